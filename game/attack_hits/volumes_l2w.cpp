// The attack and damage volumes of a bank brought from their model parts' coordinates into
// the world just before a check uses them: a scene's damage polygons of one group, a scene
// attack volume, a character's attack volume chosen by attack id and all of a character's
// damage boxes. Attack volumes follow the parts' double-buffered matrices, damage boxes and
// polygons their current ones.
#include <utility>

#include "game/attack_hits/attack_steps.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace attack;
namespace ho = hit_object;
namespace hd = hit_data;
namespace atk = atk_hit_data;
namespace dmg = dmg_hit_data;

// The walks' costs from the frame's work share, ns of the optimised build, measured with the
// records and their parts scattered over memory (bench/hit_walks_bench.cpp): a word of the
// damage list looked at (its polygon's kind and part, at its dearest a switched-off one), and a polygon brought to the world, a
// moving one (its vertices by both matrices) or another; a block of four rows of an attack
// volume; a damage box brought to the world.
constexpr uint64_t kDmgWordUnits = 85;
constexpr uint64_t kMovingPolygonUnits = 600;
constexpr uint64_t kFixedPolygonUnits = 520;
constexpr uint64_t kRowBlockUnits = 60;
constexpr uint64_t kDamageBoxUnits = 380;
// An attack volume looked at by the search for an attack id (its record and id).
constexpr uint64_t kVolumeSearchUnits = 55;

// Whether an attack volume's record lies in the game's memory (0 and stray pointers do not).
bool volume_present(GuestAddr volume) { return game_record_present(volume, atk::kPower + 1); }

// The world rows of an attack volume: block j of four rows by the matrix m while 4j < n. The
// blocks take their cost from the frame's work share; once it is spent the rows after it keep
// their last world data.
void transform_rows(Ctx* ctx, GuestAddr parts, GuestAddr volume, GuestAddr m, const char* who) {
  const GuestAddr local = mem_read32(volume + atk::kLocalRows), world = mem_read32(volume + atk::kWorldRows);
  const int32_t n = s16_at(volume + atk::kRowCount);
  // The arrays hold n rows rounded up to whole blocks of four; an array that names no record of
  // the game's memory (a small number, the kernel's memory, past the end) counts as none.
  const uint64_t bytes = n > 0 ? 64 * ((static_cast<uint64_t>(n) + 3) / 4) : 0;
  if (n > 0 && (!game_record_present(local, bytes) || !game_record_present(world, bytes))) {
    static OncePerBank logged{g_reports};
    if (logged.first_for_parts(parts)) log_printf("attack volume at %08X has %d rows but no row array; passed over", volume, n);
    return;
  }
  for (int32_t j = 0; 4 * j < n; ++j) {
    if (!work_take(kRowBlockUnits, who)) return;
    util::mul_matrix_ga_order(ctx, world + 64 * j, m, local + 64 * j);
  }
}

// A record list of a hit data header: false (logged) when it has entries but no address.
bool list_present(GuestAddr parts, GuestAddr hit, GuestAddr list, int32_t n, const char* who) {
  if (list != 0 || n <= 0) return true;
  static OncePerBank logged{g_reports};
  if (logged.first_for_parts(parts)) log_printf("%s: hit data at %08X counts %d records but has no list; passed over", who, hit, n);
  return false;
}

// The buffered matrix of an attack volume's part; 0 (logged) when its part index lies outside
// the bank's table.
GuestAddr volume_part(GuestAddr parts, GuestAddr volume, const char* who) {
  const GuestAddr part = listed_part(parts, s16_at(volume + atk::kPart));
  if (part == 0) {
    static OncePerBank logged{g_reports};
    if (logged.first_for_parts(parts))
      log_printf("%s: attack volume at %08X names part %d outside its bank's table; passed over", who, volume,
                 s16_at(volume + atk::kPart));
  }
  return part;
}

}  // namespace

// a0 = parts base of a scene bank, a1 = its ScnHitData, a2 = group: each damage polygon of
// that group on a switched-on part gets its world normal, vertices, shape block and plane
// distance; a moving one (group 2) also how far its centre moved from the buffered matrix to
// the current one.
void ssTransScnDmgHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  const int32_t group = ctx->s32(kA2);
  if (hit == 0) return;
  const GuestAddr list = mem_read32(hit + hd::kDmgObjectList);
  int32_t n = static_cast<int32_t>(mem_read32(hit + hd::kDmgObjectCount));
  // The count is a signed word: the walk takes it whole, up to where the list leaves game memory.
  if (list != 0 && n > 0) {
    const int32_t room = static_cast<int32_t>(game_records_present(list, 4, static_cast<uint32_t>(n)));
    if (room < n) {
      static OncePerBank logged{g_reports};
      if (logged.first_for_parts(parts))
        log_printf("ssTransScnDmgHitDataL2W: ScnHitData at %08X counts %d damage polygons; %d lie in game memory", hit, n,
                   room);
      n = room;
    }
  }
  if (!list_present(parts, hit, list, n, "ssTransScnDmgHitDataL2W")) return;
  // Once the frame's share of work is spent the walk ends where it stands: the polygons after
  // it keep what the last frame gave them.
  // Each message is asked of its once-per-bank flag at most once a call: the bank's look-up
  // walks every bank, and a damaged list meets the same fault in millions of words.
  bool asked_absent = false, asked_part = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!work_take(kDmgWordUnits, "ssTransScnDmgHitDataL2W")) return;
    const GuestAddr p = mem_read32(list + 4 * static_cast<uint32_t>(i));
    if (p == 0 || !game_record_present(p, ho::kBytes)) {
      static OncePerBank logged{g_reports};
      if (!std::exchange(asked_absent, true) && logged.first_for_parts(parts))
        log_printf("ssTransScnDmgHitDataL2W: damage polygon %d of %08X is %s; passed over", i, hit, p == 0 ? "0" : "no record");
      continue;
    }
    if (s8_at(p + ho::kKind) != group) continue;
    const GuestAddr part = listed_part(parts, s16_at(p + ho::kPartIndex));
    if (part == 0) {
      static OncePerBank logged{g_reports};
      if (!std::exchange(asked_part, true) && logged.first_for_parts(parts))
        log_printf("ssTransScnDmgHitDataL2W: damage polygon at %08X names part %d outside its bank's table; passed over", p,
                   s16_at(p + ho::kPartIndex));
      continue;
    }
    if (part_switched_off(part)) continue;
    if (!work_take(group == ho::kKindMoving ? kMovingPolygonUnits : kFixedPolygonUnits, "ssTransScnDmgHitDataL2W")) return;
    const GuestAddr c = part + model_part::kWorldMatrix, d = part + model_part::kBufferedL2W;
    store_vec(p + ho::kWorldNormal, transform(load_vec(p + ho::kLocalNormal), c));

    const bool triangle = (mem_read32(p + ho::kFlags) & ho::kFlagTriangle) != 0;
    const uint32_t corners = triangle ? 3 : 4;
    if (group == ho::kKindMoving) {
      util::mul_matrix_ga_order(ctx, p + ho::kWorldVertex, d, p + ho::kLocalVertex);
      const Vec before = corner_sum(p + ho::kWorldVertex, corners);
      util::mul_matrix_ga_order(ctx, p + ho::kWorldVertex, c, p + ho::kLocalVertex);
      const Vec after = corner_sum(p + ho::kWorldVertex, corners);
      store_vec(p + ho::kMoveDelta, scale_xyz(sub_xyz(after, before), triangle ? kTriangleShare : kRectangleShare));
    } else {
      util::mul_matrix_ga_order(ctx, p + ho::kWorldVertex, c, p + ho::kLocalVertex);
    }
    transform_shape_block(p, c, triangle);
    mem_write_f32(p + ho::kPlaneDist, inner_product(ctx, p + ho::kWorldNormal, p + ho::kWorldVertex));
  }
}

// a0 = parts base of a scene bank, a1 = one of its AtkHitData: its world rows by its part's
// buffered matrix (the callers have tested that the part is on).
void ssTransScnAtkHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), volume = ctx->a1();
  if (!volume_present(volume)) return;
  const GuestAddr part = volume_part(parts, volume, "ssTransScnAtkHitDataL2W");
  if (part != 0) transform_rows(ctx, parts, volume, part + model_part::kBufferedL2W, "ssTransScnAtkHitDataL2W");
}

// a0 = parts base of a character's bank, a1 = its CharHitData, a2 = attack id: v0 = the first
// attack volume with that id, its world rows made by its part's buffered matrix; 0 when no
// volume has the id or the first that has it sits on a switched-off part.
void ssTransAtkHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  const int32_t id = ctx->s32(kA2);
  ctx->set_v0(0);
  if (hit == 0) return;
  const GuestAddr list = mem_read32(hit + hd::kAttackVolumes);
  const uint32_t n = mem_read8(hit + hd::kAttackCount);
  if (!list_present(parts, hit, list, static_cast<int32_t>(n), "ssTransAtkHitDataL2W")) return;
  // Once each request: the volumes looked at take their cost from the frame's work share, and
  // a share spent finds none. The message's once-per-bank flag is asked once a call.
  bool asked_absent = false;
  for (uint32_t i = 0; i < n; ++i) {
    // At most 255 volumes (an 8-bit count) of 2 accesses (the list's word, the volume's id) and
    // 55 units, with the bank's look-up of 86 rows once: 596 accesses and 14,025 units a call
    // (the rows of the volume found take their own), below every judge's floor (8,192 accesses
    // a stretch, 32,768 a call; 4,000,000 units a call).
    if (!work_take(kVolumeSearchUnits, "ssTransAtkHitDataL2W")) return;
    const GuestAddr volume = mem_read32(list + 4 * i);
    if (!volume_present(volume)) {
      static OncePerBank logged{g_reports};
      if (!std::exchange(asked_absent, true) && logged.first_for_parts(parts))
        log_printf("ssTransAtkHitDataL2W: attack volume %u of %08X is %s; passed over", i, hit, volume == 0 ? "0" : "no record");
      continue;
    }
    if (s8_at(volume + atk::kId) != id) continue;
    const GuestAddr part = volume_part(parts, volume, "ssTransAtkHitDataL2W");
    if (part == 0 || part_switched_off(part)) return;
    transform_rows(ctx, parts, volume, part + model_part::kBufferedL2W, "ssTransAtkHitDataL2W");
    ctx->set_v0(volume);
    return;
  }
}

// a0 = parts base of a character's bank, a1 = its CharHitData: every damage box on a
// switched-on part gets its world box (corners, centre and axes by the part's current matrix,
// the half-lengths copied).
void ssTransDmgHitDataL2W(Ctx* ctx) {
  const GuestAddr parts = ctx->a0(), hit = ctx->a1();
  if (hit == 0) return;
  const GuestAddr list = mem_read32(hit + hd::kDamageVolumes);
  const uint32_t n = mem_read8(hit + hd::kDamageCount);
  if (!list_present(parts, hit, list, static_cast<int32_t>(n), "ssTransDmgHitDataL2W")) return;
  // Called for each target of each request: the boxes take their cost from the frame's work
  // share, and once it is spent the boxes after it keep their last world data. Each message's
  // once-per-bank flag is asked once a call (the bank's look-up walks every bank).
  bool asked_absent = false, asked_part = false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!work_take(kDamageBoxUnits, "ssTransDmgHitDataL2W")) return;
    const GuestAddr box = mem_read32(list + 4 * i);
    if (box == 0 || !game_record_present(box, dmg::kPart + 2)) {
      static OncePerBank logged{g_reports};
      if (!std::exchange(asked_absent, true) && logged.first_for_parts(parts))
        log_printf("ssTransDmgHitDataL2W: damage box %u of %08X is %s; passed over", i, hit, box == 0 ? "0" : "no record");
      continue;
    }
    const GuestAddr part = listed_part(parts, s16_at(box + dmg::kPart));
    if (part == 0) {
      static OncePerBank logged{g_reports};
      if (!std::exchange(asked_part, true) && logged.first_for_parts(parts))
        log_printf("ssTransDmgHitDataL2W: damage box at %08X names part %d outside its bank's table; passed over", box,
                   s16_at(box + dmg::kPart));
      continue;
    }
    if (part_switched_off(part)) continue;
    const GuestAddr c = part + model_part::kWorldMatrix;
    const GuestAddr local = box + dmg::kLocalBox, world = box + dmg::kWorldBox;
    for (uint32_t block = 0; block < 3; ++block) util::mul_matrix_ga_order(ctx, world + 64 * block, c, local + 64 * block);
    copy_quad(world + obb::kHalfExtent, local + obb::kHalfExtent);
  }
}

}  // namespace gm3::game
