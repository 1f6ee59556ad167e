// The camera-distance draw order: a bank's objects sorted far to near into a draw row (with
// the positions of the part-blur objects in that row), and the characters' order for the
// whole-scene draw. All sorts share one top-down merge sort over 12-byte entries.
#include <bit>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/heap.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kSortAlign = 16;
constexpr uint32_t kCharacterBlockBytes = cam2obj::kBytes * character::kCount;  // 420

LogOnce said_short_list;
LogOnce said_part;
LogOnce said_table;
LogOnce said_alloc;
LogOnce said_blur_count;
LogOnce said_reference;
LogOnce said_bank;
LogOnce said_sort_list;

struct Entry {
  uint32_t w[3];
};
Entry read_entry(GuestAddr a) { return {{mem_read32(a), mem_read32(a + 4), mem_read32(a + 8)}}; }
void write_entry(GuestAddr a, const Entry& e) {
  for (uint32_t k = 0; k < 3; ++k) mem_write32(a + 4 * k, e.w[k]);
}
// The key as the FPU's compare sees it.
float key_of(const Entry& e) { return ps2_clamp(bits_float(e.w[2])); }

// Sorts n entries at list by decreasing key; the scratch list is pCam2objBuff as it reads when
// the merge starts. The second half's entry wins a tie, so equal keys come out in the reverse
// of their input order. A list that holds that pointer has it sorted over: a merge whose
// scratch list then lies outside the game's memory is left undone.
void merge_sort(GuestAddr list, int32_t n) {
  if (n < 2) return;
  const int32_t h = n / 2;
  merge_sort(list, h);
  merge_sort(list + cam2obj::kBytes * static_cast<uint32_t>(h), n - h);
  const GuestAddr scratch = pCam2objBuff.get();
  if (!game_record_present(scratch, cam2obj::kBytes, static_cast<uint32_t>(h))) {
    return log_once(said_sort_list, "draw order: a sort list outside the game's memory; left unsorted");
  }
  for (int32_t i = 0; i < h; ++i) {
    write_entry(scratch + cam2obj::kBytes * static_cast<uint32_t>(i), read_entry(list + cam2obj::kBytes * static_cast<uint32_t>(i)));
  }
  int32_t i = 0, j = h, k = 0;
  auto at = [](GuestAddr base, int32_t idx) { return base + cam2obj::kBytes * static_cast<uint32_t>(idx); };
  while (i < h && j < n) {
    const Entry s = read_entry(at(scratch, i)), t = read_entry(at(list, j));
    if (key_of(s) <= key_of(t)) {
      write_entry(at(list, k), t);
      ++j;
    } else {
      write_entry(at(list, k), s);
      ++i;
    }
    ++k;
  }
  for (; i < h; ++i, ++k) write_entry(at(list, k), read_entry(at(scratch, i)));
}

// A block outside the game's memory is no block.
GuestAddr alloc_sort_block(Ctx* ctx, uint32_t bytes) {
  call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, kSortAlign);
  return game_record_present(ctx->v0(), bytes) ? ctx->v0() : 0;
}
// Takes the sort list, then the scratch list; false when either is missing.
bool alloc_sort_blocks(Ctx* ctx, uint32_t bytes) {
  pCam2objSort = alloc_sort_block(ctx, bytes);
  pCam2objBuff = alloc_sort_block(ctx, bytes);
  if (pCam2objSort.get() != 0 && pCam2objBuff.get() != 0) return true;
  log_once(said_alloc, "draw order: no heap room for the sort lists; drawn in list order");
  return false;
}
// Frees the scratch list, then the sort list; each free clears its pointer variable.
void free_sort_blocks(Ctx* ctx) {
  call_game_args(ctx, _QelFree, kHeapJunc, pCam2objBuff.addr());
  call_game_args(ctx, _QelFree, kHeapJunc, pCam2objSort.addr());
}

float distance_sq(Ctx* ctx, GuestAddr from, GuestAddr to) {
  call_game_args(ctx, asVectorDistance, from, to);
  return ctx->f(0);
}

// The bank's object list (word +28 of its data table) up to its 0 word, at most as many as the
// caller counted and as a draw row holds.
std::vector<GuestAddr> object_list(uint32_t bank, int32_t count) {
  const GuestAddr list = mem_read32(All_table_TBL.get(bank) + bank_table::kObjectList1);
  const int32_t wanted = count - 1;
  const uint32_t limit = wanted < static_cast<int32_t>(kSortRowObjects) ? static_cast<uint32_t>(wanted) : kSortRowObjects;
  std::vector<GuestAddr> objects;
  for (uint32_t i = 0; i < limit; ++i) {
    const GuestAddr o = mem_read32(list + 4 * i);
    if (o == 0) break;
    objects.push_back(o);
  }
  if (objects.size() != static_cast<size_t>(wanted)) {
    log_once(said_short_list, "draw order: the object list and its count disagree; sorted up to its 0 word");
  }
  return objects;
}

// The object list of a bank about to be sorted; empty when there is nothing to sort (the row
// then gets only its 0). A count below 1, a bank past the bank table or a row outside the
// game's memory leaves the row alone.
bool start_bank_sort(uint32_t bank, int32_t count, GuestAddr out, std::vector<GuestAddr>& objects) {
  if (count < 1) {
    log_once(said_short_list, "draw order: the object list and its count disagree; sorted up to its 0 word");
    return false;
  }
  if (bank >= kBankCount) {
    log_once(said_bank, "draw order: a bank past the bank table; its row is left alone");
    return false;
  }
  const uint32_t rows = static_cast<uint32_t>(count) < kSortRowObjects + 1 ? static_cast<uint32_t>(count) : kSortRowObjects + 1;
  if (!game_record_present(out, 4, rows)) {
    log_once(said_sort_list, "draw order: a draw row outside the game's memory; left alone");
    return false;
  }
  const GuestAddr list = mem_read32(All_table_TBL.get(bank) + bank_table::kObjectList1);
  if (mem_read32(list) == 0) {
    mem_write32(out, 0);
    return false;
  }
  objects = object_list(bank, count);
  return true;
}

// Model part n of the bank; a number outside the table gives part 0, and a table or record
// outside the game's memory none (0).
GuestAddr part_record(uint32_t bank, int32_t n) {
  const GuestAddr table = pModelPartsHeader.get(bank);
  if (!model_parts::header_present(table)) {
    log_once(
        said_table,
        "draw order: a bank's part table lies outside the game's memory; its objects are measured from the origin");
    return 0;
  }
  const int32_t parts = mem_read16(table + model_parts::kPartCount);
  if (n < 0 || n >= parts) {
    log_once(said_part, "draw order: an object names a part outside its bank's part table; measured from part 0");
    n = 0;
  }
  return model_parts::record_present(table, static_cast<uint32_t>(n));
}

// The entries of the objects, the sort, and the object pointers written in sorted order; the
// ending 0 follows. Returns the sorted source positions (list order when unsorted).
std::vector<int32_t> sort_objects(Ctx* ctx, uint32_t bank, const std::vector<GuestAddr>& objects, int32_t count,
                                  bool object_points) {
  const uint32_t m = static_cast<uint32_t>(objects.size());
  const uint32_t rows = static_cast<uint32_t>(count) < kSortRowObjects + 1 ? static_cast<uint32_t>(count) : kSortRowObjects + 1;
  std::vector<int32_t> order(m);
  for (uint32_t i = 0; i < m; ++i) order[i] = static_cast<int32_t>(i);
  if (!alloc_sort_blocks(ctx, rows * cam2obj::kBytes)) return order;

  const GuestAddr list = pCam2objSort.get();
  GuestStackFrame frame(ctx, 16);
  for (uint32_t i = 0; i < m; ++i) {
    const int32_t part = static_cast<int32_t>(mem_read32(objects[i] + qel_object::kPartIndex));
    const GuestAddr r = part_record(bank, part);
    GuestAddr point = r + model_part::kWorldPos;
    if (r == 0) {  // no part to measure from: the origin
      util::store_vec(frame.at(0), util::Vec{});
      point = frame.at(0);
    } else if (object_points && (mem_read32(r + model_part::kFlags) & kPartSortByObjectPoint) != 0) {
      const GuestAddr ga = mem_read32(objects[i] + qel_object::kDrawRecord);
      util::store_vec(frame.at(0), util::transform(util::load_vec(ga + ga_object::kCentre), r + model_part::kWorldMatrix));
      point = frame.at(0);
    }
    const GuestAddr e = list + cam2obj::kBytes * i;
    mem_write32(e + cam2obj::kSrcIdx, i);
    mem_write32(e + cam2obj::kId, static_cast<uint32_t>(part));
    mem_write_f32(e + cam2obj::kDistSq, distance_sq(ctx, kCameraPos, point));
  }
  call_game_args(ctx, SortAlphaObjects, m, list);
  for (uint32_t k = 0; k < m; ++k) {
    const int32_t src = static_cast<int32_t>(mem_read32(list + cam2obj::kBytes * k + cam2obj::kSrcIdx));
    order[k] = src >= 0 && static_cast<uint32_t>(src) < m ? src : 0;
  }
  return order;
}

}  // namespace

void reset_draw_order_reports_for_tests() {
  for (LogOnce* said :
       {&said_short_list, &said_part, &said_alloc, &said_blur_count, &said_reference, &said_bank, &said_sort_list})
    said->reset();
}

// ns one entry of one level of the merge (n x ceil(log2 n) of them a sort) on the optimised
// build, over a million entries of shuffled keys (light_walks_bench BM_AlphaSortStep:
// 17.8-18.4 ns), rounded up.
constexpr uint64_t kSortStepUnits = 19;

// ns one slot of one sorted object's search for its part-blur record on the optimised build:
// 499 objects each passing 47 live slots whose records lie scattered over 16 MiB
// (light_walks_bench BM_BlurMatchStep: 2.34-2.40 ns), rounded up with room for a loaded machine.
constexpr uint64_t kBlurMatchStepUnits = 4;

// a0 = n, a1 = list of n Cam2objEntry: sorted in place, farthest first.
// A list or scratch list outside the game's memory is left unsorted, and so is one whose sort
// the frame's work share cannot give whole (its cost is taken before it begins).
void SortAlphaObjects(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  if (n < 2) return;
  const uint64_t bytes = uint64_t{cam2obj::kBytes} * static_cast<uint32_t>(n);
  if (!game_record_present(ctx->a1(), bytes) || !game_record_present(pCam2objBuff.get(), bytes / 2)) {
    return log_once(said_sort_list, "draw order: a sort list outside the game's memory; left unsorted");
  }
  const uint64_t levels = static_cast<uint64_t>(std::bit_width(static_cast<uint32_t>(n) - 1));
  if (!work_take(static_cast<uint64_t>(n) * levels, kSortStepUnits, "the alpha objects' sort")) return;
  merge_sort(ctx->a1(), n);
}

// a0 = bank, a1 = count (objects + 1), a2 = out: the bank's objects far to near, then 0.
void objSort(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const int32_t count = ctx->s32(kA1);
  const GuestAddr out = ctx->a2();
  std::vector<GuestAddr> objects;
  if (!start_bank_sort(bank, count, out, objects)) return;
  const std::vector<int32_t> order = sort_objects(ctx, bank, objects, count, true);
  // bound: a fixed table's size (the 499 objects of a draw row)
  for (size_t k = 0; k < order.size(); ++k) mem_write32(out + 4 * static_cast<uint32_t>(k), objects[static_cast<size_t>(order[k])]);
  mem_write32(out + 4 * static_cast<uint32_t>(order.size()), 0);
  free_sort_blocks(ctx);
}

// The same sort measured from the parts' positions only; each set-1 part-blur record of the
// bank learns the sorted position of its object (+276), and aftSortALLpartBlurObj lists the
// records met, in sorted order, ended by a 0 at index m (the record count).
void objSortWithBlurIdx(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const int32_t count = ctx->s32(kA1);
  const GuestAddr out = ctx->a2();
  std::vector<GuestAddr> objects;
  if (!start_bank_sort(bank, count, out, objects)) return;
  const std::vector<int32_t> order = sort_objects(ctx, bank, objects, count, false);

  uint32_t m = NumPartBlurObj.get(part_blur_count_index(1, bank));
  if (m > part_blur::kRowEntries) {
    log_once(said_blur_count, "draw order: a bank lists more part-blur records than its row holds; 47 used");
    m = part_blur::kRowEntries;
  }
  const GuestAddr slots = part_blur_row(1, bank);
  uint32_t saved[part_blur::kRowWords] = {};
  // bound: a fixed table's size (the 47 records of a part-blur row)
  for (uint32_t j = 0; j < m; ++j) saved[j] = mem_read32(slots + 4 * j);

  // The next non-zero slot at or after j, or m.
  auto next_live = [&](uint32_t j) {
    // bound: a fixed table's size (the 47 records of a part-blur row)
    while (j < m && mem_read32(slots + 4 * j) == 0) ++j;
    return j;
  };
  // The match is bounded work (at most 499 x 48 steps) that runs whole whatever the share
  // gives, but says what it costs: each sorted object's search passes each of the m slots at
  // most once (its word, and a live slot's word again and its record's object index), then
  // meets its record (a step).
  static_assert(uint64_t{kSortRowObjects} * (part_blur::kRowEntries + 1) * kBlurMatchStepUnits < (uint64_t{1} << 32));
  (void)work_take(static_cast<uint64_t>(order.size()) * (m + 1), kBlurMatchStepUnits, "objSortWithBlurIdx");
  bool none_left = false;
  uint32_t a = 0;
  // bound: a fixed table's size (the 499 objects of a draw row)
  for (size_t k = 0; k < order.size(); ++k) {
    const int32_t src = order[k];
    mem_write32(out + 4 * static_cast<uint32_t>(k), objects[static_cast<size_t>(src)]);
    if (none_left) continue;
    uint32_t j = next_live(0);
    if (j == m) {
      none_left = true;
      continue;
    }
    // bound: a fixed table's size (the 47 records of a part-blur row)
    while (j < m && static_cast<int32_t>(mem_read32(mem_read32(slots + 4 * j) + blur_draw_obj::kObjIndex)) < src) {
      j = next_live(j + 1);
    }
    if (j == m) continue;
    const GuestAddr rec = mem_read32(slots + 4 * j);
    if (static_cast<int32_t>(mem_read32(rec + blur_draw_obj::kObjIndex)) == src &&
        game_record_present(rec, blur_draw_obj::kBytes)) {
      mem_write32(rec + blur_draw_obj::kDrawIndex, static_cast<uint32_t>(k));
      aftSortALLpartBlurObj.set(a++, rec);
      mem_write32(slots + 4 * j, 0);
    }
  }
  aftSortALLpartBlurObj.set(m, 0);
  // bound: a fixed table's size (the 47 records of a part-blur row)
  for (uint32_t j = 0; j < m; ++j) mem_write32(slots + 4 * j, saved[j]);
  mem_write32(out + 4 * static_cast<uint32_t>(order.size()), 0);
  free_sort_blocks(ctx);
}

// The characters in the picture (in play and drawn: the two flags TrgCharacterDraw sets and
// the whole-scene draw tests) that have a bank, far to near from the camera, as s16 indexes
// into CharacterSortBuff, then -1.
void CharacterSort(Ctx* ctx) {
  const bool sorted = alloc_sort_blocks(ctx, kCharacterBlockBytes);
  GuestStackFrame frame(ctx, 32);
  const GuestAddr camera = frame.at(0), point = frame.at(16);
  call_game_args(ctx, CameraMatrix2CameraPos, camera);

  std::vector<Entry> entries;
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr chr = character::record(i);
    const uint32_t flags = mem_read32(chr + character::kCharFlags);
    const int32_t bank = static_cast<int16_t>(mem_read16(chr + character::kShapeBank));
    constexpr uint32_t kInPicture = character::kInPlay | character::kDrawn;
    if ((flags & kInPicture) != kInPicture || bank < 0) continue;
    if (bank >= static_cast<int32_t>(kBankCount)) {
      log_once(said_bank, "draw order: a character names a bank past the bank table; left out");
      continue;
    }
    // A data table outside the game's memory names no parts (asFindModelParts checks the table).
    const GuestAddr parts = bank_table::word(All_table_TBL.get(static_cast<uint32_t>(bank)), bank_table::kModelParts);
    ctx->set_a0(parts);
    ctx->set_r64(kA1, kCharacterReferenceKey);
    call_game(ctx, asFindModelParts);
    const GuestAddr q = ctx->v0();
    float d = 0.0f;
    if (q == 0) {
      log_once(said_reference, "draw order: a character's model has no reference part; drawn as nearest");
    } else {
      util::store_vec(point, util::transform(util::load_vec(q + model_part::kRefPoint), q + model_part::kBufferedL2W));
      d = distance_sq(ctx, camera, point);
    }
    const uint32_t c = static_cast<uint32_t>(entries.size());
    entries.push_back({{c, i, float_bits(d)}});
  }

  const uint32_t c = static_cast<uint32_t>(entries.size());
  if (sorted) {
    const GuestAddr list = pCam2objSort.get();
    // bound: a fixed table's size (the 35 slots of the character table)
    for (uint32_t k = 0; k < c; ++k) write_entry(list + cam2obj::kBytes * k, entries[k]);
    if (c >= 2) call_game_args(ctx, SortAlphaObjects, c, list);
    // bound: a fixed table's size (the 35 slots of the character table)
    for (uint32_t k = 0; k < c; ++k) entries[k] = read_entry(list + cam2obj::kBytes * k);
  }
  // The 36th slot (the two alignment bytes after the array) takes the -1 of a full list.
  const GuestArray<int16_t> slots{CharacterSortBuff.addr(), character::kCount + 1};
  // bound: a fixed table's size (the 35 slots of the character table)
  for (uint32_t k = 0; k < c; ++k) slots.set(k, static_cast<int16_t>(entries[k].w[1]));
  slots.set(c, -1);
  free_sort_blocks(ctx);
}

}  // namespace gm3::game
