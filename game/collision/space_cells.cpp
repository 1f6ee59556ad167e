// The 8 x 8 space cells over a scene's ground plane: the moving hit polygons sorted into the
// dynamic cells once a frame, the cells a character's box covers, and the check list of the
// polygons in those cells that apply to the character.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/collision/collision_steps.h"
#include "game/collision/space_cells.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace collision {

CellRange cell_range(GuestAddr parts, GuestAddr hit, const float* xs, const float* zs, uint32_t n) {
  float min_x = xs[0], max_x = xs[0], min_z = zs[0], max_z = zs[0];
  for (uint32_t i = 1; i < n; ++i) {
    if (xs[i] < min_x) min_x = xs[i];
    else if (xs[i] > max_x) max_x = xs[i];
    if (zs[i] < min_z) min_z = zs[i];
    else if (zs[i] > max_z) max_z = zs[i];
  }
  const GridPlace g = grid_place(parts, hit);
  auto cell_of = [](float v, float origin, float size) { return ps2_float_to_int(fdiv(fsub(v, origin), size)); };
  CellRange r;
  r.x_begin = clamp_begin(cell_of(min_x, g.ox, g.cx));
  r.x_end = clamp_end(cell_of(max_x, g.ox, g.cx));
  r.z_begin = clamp_begin(cell_of(min_z, g.oz, g.cz));
  r.z_end = clamp_end(cell_of(max_z, g.oz, g.cz));
  return r;
}

GridPlace grid_place(GuestAddr parts, GuestAddr hit) {
  GridPlace g;
  g.ox = fadd(ps2_clamp(mem_read_f32(parts + model_part::kOffset)), ps2_clamp(mem_read_f32(hit + hit_data::kCellOffsetX)));
  g.oz = fadd(ps2_clamp(mem_read_f32(parts + model_part::kOffset + 8)), ps2_clamp(mem_read_f32(hit + hit_data::kCellOffsetZ)));
  g.cx = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeX));
  g.cz = ps2_clamp(mem_read_f32(hit + hit_data::kCellSizeZ));
  return g;
}

namespace {

// The list walks' costs from the frame's work share, ns of the optimised build, measured with
// the polygons and their parts scattered over memory (bench/hit_walks_bench.cpp): the words
// of the objectList counted for one unit; a word of the list looked at by the division (its
// polygon's kind, a moving one's part switch); a moving polygon put into its cells, and each
// cell it enters; an entry of a cell offered to the check list (the polygon's flags and part),
// and the words of the check list searched for one unit.
constexpr uint32_t kCountedWordsAUnit = 3;
constexpr uint64_t kDivideWordUnits = 75;
constexpr uint64_t kPlacedPolygonUnits = 230;
constexpr uint64_t kCellEntryUnits = 10;
constexpr uint64_t kOfferUnits = 70;
constexpr uint64_t kSearchedWordsAUnit = 10;

// The index of the first word equal to `value` among the n words at p, or n: sixteen words at
// a time, then four, then one.
uint32_t first_word_equal(const uint8_t* p, uint32_t n, uint32_t value) {
  uint32_t k = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(value));
  auto equal_at = [&](uint32_t at) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * at)), wanted);
  };
  for (; k + 16 <= n; k += 16) {
    const __m128i any = _mm_or_si128(_mm_or_si128(equal_at(k), equal_at(k + 4)), _mm_or_si128(equal_at(k + 8), equal_at(k + 12)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; k + 4 <= n; k += 4) {
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(equal_at(k)));
    if (mask != 0) return k + static_cast<uint32_t>(std::countr_zero(mask)) / 4;
  }
#endif
  for (; k < n; ++k) {
    uint32_t v;
    std::memcpy(&v, p + 4 * k, 4);
    if (v == value) break;
  }
  return k;
}

// Whether one of the `count` words at `list` is h (none for a count below 1): through a host
// pointer where the words lie in RAM or the scratchpad, word by word elsewhere.
bool listed(GuestAddr list, int32_t count, GuestAddr h) {
  if (count <= 0) return false;
  const uint32_t n = static_cast<uint32_t>(count);
  if (const uint8_t* p = guest_fast_span(list, 4 * static_cast<size_t>(n))) return first_word_equal(p, n, h) < n;
  for (uint32_t k = 0; k < n; ++k)
    if (mem_read32(list + 4 * k) == h) return true;
  return false;
}

}  // namespace

uint32_t object_list_length(GuestAddr hit, uint32_t limit, const char* routine) {
  const GuestAddr list = mem_read32(hit + hit_data::kObjectList);
  // The list has no count: it ends at its 0 word, or where it leaves game memory. A scene's list
  // holds thousands of entries and is counted for every check list: the parts of it in main RAM
  // or the scratchpad are scanned through a host pointer, a piece at a time.
  constexpr uint32_t kPiece = 1024;
  uint32_t n = 0;
  while (n < limit) {
    const GuestAddr at = list + 4 * n;
    const uint32_t piece = static_cast<uint32_t>(game_records_present(at, 4, std::min(kPiece, limit - n)));
    if (piece == 0) break;
    if (routine != nullptr && !work_take(piece / kCountedWordsAUnit + 1, routine)) break;
    if (const uint8_t* p = guest_fast_span(at, 4 * piece)) {
      const uint32_t k = first_word_equal(p, piece, 0);
      n += k;
      if (k < piece) break;
    } else {
      if (mem_read32(at) == 0) break;
      ++n;
    }
  }
  return n;
}

GuestAddr cell_entry_object(GuestAddr hit, uint32_t list_length, GuestAddr cell_array, uint32_t j) {
  if (cell_array == 0) {
    static LogOnce logged;
    if (logged.first()) log_printf("space cells: a cell with entries has no entry array; passed over");
    return 0;
  }
  const uint32_t index = mem_read16(cell_array + 2 * j);
  if (index >= list_length) {
    static LogOnce logged;
    if (logged.first())
      log_printf("space cells: entry %u lies past the object list's %u entries; passed over", index, list_length);
    return 0;
  }
  return mem_read32(mem_read32(hit + hit_data::kObjectList) + 4 * index);
}

}  // namespace collision

namespace {

using namespace collision;
namespace ho = hit_object;
namespace obb = hit_obb;

}  // namespace

// a0 = parts base, a1 = scene HitData: every moving polygon of a switched-on part into the
// dynamic cells its four corners span, by its index in objectList.
void ssDivideHitDataToSpaceCell(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  if (!game_record_present(hit, hit_data::kSceneBytes)) return;  // no HitData: no cells to fill
  const GuestAddr list = mem_read32(hit + hit_data::kObjectList);
  // The list has no count: it ends at its 0 word, or where it leaves game memory. A cell names
  // a polygon by a 16-bit index, so the first 65,536 entries are all a cell can hold: a
  // polygon after them is left out, as its index would name another. Once the frame's share
  // of work is spent the walk ends where it stands: the cells hold the polygons before it.
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kDivideWordUnits, "ssDivideHitDataToSpaceCell")) return;
    const GuestAddr h = list_word(list, i);
    if (h == 0) return;
    if (i == kHitWalkLimit) {
      static LogOnce logged;
      if (logged.first())
        log_printf("ssDivideHitDataToSpaceCell: object list at %08X holds more than %u polygons; the rest left out of the cells",
                   list, kHitWalkLimit);
      return;
    }
    if (!game_record_present(h, ho::kBytes)) continue;  // an entry naming no polygon of the game's memory
    if (static_cast<int8_t>(mem_read8(h + ho::kKind)) != ho::kKindMoving) continue;
    if (!part_on(object_part(parts, h))) continue;
    float xs[4], zs[4];
    for (uint32_t k = 0; k < 4; ++k) {
      xs[k] = ps2_clamp(mem_read_f32(h + ho::kWorldVertex + 16 * k));
      zs[k] = ps2_clamp(mem_read_f32(h + ho::kWorldVertex + 16 * k + 8));
    }
    const CellRange range = cell_range(parts, hit, xs, zs, 4);
    const uint64_t cells = static_cast<uint64_t>(range.x_end - range.x_begin) * static_cast<uint64_t>(range.z_end - range.z_begin);
    if (!work_take(kPlacedPolygonUnits + cells * kCellEntryUnits, "ssDivideHitDataToSpaceCell")) return;
    for_each_cell(range, [&](uint32_t cell) {
      const GuestAddr count_at = hit + hit_data::kDynamicCellCount + cell;
      const uint32_t n = mem_read8(count_at);
      const GuestAddr entries = mem_read32(hit + hit_data::kDynamicCell + 4 * cell);
      // An array of 0, or one outside the game's memory, is none.
      if (n == 255 || !game_record_present(entries, 2, n + 1)) {
        static LogOnce logged;
        if (logged.first())
          log_printf("ssDivideHitDataToSpaceCell: dynamic cell %u is full or has no array; polygon %u left out", cell,
                     i);
        return;
      }
      mem_write8(count_at, static_cast<uint8_t>(n + 1));
      mem_write16(entries + 2 * n, static_cast<uint16_t>(i));
    });
  }
}

// a0 = character, a1 = parts base, a2 = scene HitData: the cells its box's corners span,
// appended to the box's cell list.
void ssGetCharSpaceCell(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), parts = ctx->a1(), hit = ctx->a2();
  if (!game_record_present(c, character::kBytes)) return;  // no character: no box
  const GuestAddr box = c + character::kHitObb;
  float xs[8], zs[8];
  for (uint32_t k = 0; k < 8; ++k) {
    xs[k] = ps2_clamp(mem_read_f32(box + obb::kCorner + 16 * k));
    zs[k] = ps2_clamp(mem_read_f32(box + obb::kCorner + 16 * k + 8));
  }
  for_each_cell(cell_range(parts, hit, xs, zs, 8), [&](uint32_t cell) {
    const uint32_t n = mem_read8(box + obb::kCellCount);
    if (n >= space_cells::kCells) return;  // only a count left from before can get here
    mem_write8(box + obb::kCellList + n, static_cast<uint8_t>(cell));
    mem_write8(box + obb::kCellCount, static_cast<uint8_t>(n + 1));
  });
}

// a0 = character, a1 = parts base, a2 = scene HitData, a3 = with the dynamic lists: the check
// list of the polygons in the box's cells that apply to this character, each once.
void ssAddHitDataToCheckList(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), parts = ctx->a1(), hit = ctx->a2();
  const bool with_dynamic = ctx->a3() != 0;
  if (!game_record_present(c, character::kBytes) || !game_record_present(hit, hit_data::kSceneBytes)) return;
  const GuestAddr box = c + character::kHitObb;
  const bool player = static_cast<int32_t>(static_cast<int8_t>(mem_read8(c + character::kSlotNo))) == Player_BankID.get();
  const GuestAddr check = mem_read32(hit + hit_data::kCheckList);
  if (!game_record_present(check)) return;  // guard: a check list naming no record takes nothing
  const uint32_t length = object_index_room(hit, "ssAddHitDataToCheckList");

  // Each offer takes its cost from the frame's work share, its search by the entries listed
  // before it; once the share is spent the gathering ends where it stands, the list holding
  // what it took before.
  bool spent = false;
  auto offer = [&](GuestAddr h) {
    if (!game_record_present(h, ho::kBytes)) return;  // 0, or no polygon of the game's memory
    const uint32_t flags = mem_read32(h + ho::kFlags);
    if ((flags & (ho::kFlagNeverListed | ho::kFlagInProcess)) != 0) return;
    if (!part_on(object_part(parts, h))) return;
    if ((flags & ho::kFlagNotPlayer) != 0 && player) return;
    if ((flags & ho::kFlagPlayerOnly) != 0 && !player) return;
    const int32_t count = static_cast<int32_t>(mem_read32(hit + hit_data::kCheckCount));
    // guard: the list holds each object once, so a count past the object list's length (or
    // below 0) is no count of it, and the list takes no more
    if (static_cast<uint32_t>(count) > length) return;
    if (!work_take(static_cast<uint32_t>(count) / kSearchedWordsAUnit, "ssAddHitDataToCheckList")) {
      spent = true;
      return;
    }
    if (listed(check, count, h)) return;
    mem_write32(hit + hit_data::kCheckCount, static_cast<uint32_t>(count + 1));
    mem_write32(check + 4 * static_cast<uint32_t>(count), h);
  };

  // An entry of a cell offered: false once the share is spent.
  auto entry = [&](GuestAddr cell_array, uint32_t j) {
    if (spent || !work_take(kOfferUnits, "ssAddHitDataToCheckList")) return false;
    offer(cell_entry_object(hit, length, cell_array, j));
    return !spent;
  };
  const uint32_t cells = mem_read8(box + obb::kCellCount);
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t cell = mem_read8(box + obb::kCellList + i);
    const GuestAddr statics = mem_read32(hit + hit_data::kStaticCell + 4 * cell);
    const uint32_t n_static = mem_read8(hit + hit_data::kStaticCellCount + cell);
    for (uint32_t j = 0; j < n_static; ++j)
      if (!entry(statics, j)) return;
    if (!with_dynamic) continue;
    const GuestAddr dynamics = mem_read32(hit + hit_data::kDynamicCell + 4 * cell);
    const uint32_t n_dynamic = mem_read8(hit + hit_data::kDynamicCellCount + cell);
    for (uint32_t j = 0; j < n_dynamic; ++j)
      if (!entry(dynamics, j)) return;
  }
}

}  // namespace gm3::game
