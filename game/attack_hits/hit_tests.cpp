// Whether a boxed attack volume strikes a character (its whole-body box first, then every
// damage box it overlaps) or a scene's damage polygons (the first one met, with the point
// where the attack's line meets its plane).
#include "game/attack_hits/attack_steps.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace attack;
namespace rq = attack_request;
namespace hd = hit_data;
namespace ho = hit_object;
namespace dmg = dmg_hit_data;
namespace ch = character;

const float kStillSquare = bits_float(0x3C23D70A);  // 0.01

// The tests' costs from the frame's work share, ns of the optimised build, measured with the
// records and their parts scattered over memory (bench/hit_walks_bench.cpp): a word of the
// damage list looked at (its part, and a fixed polygon's facing), and a polygon's box test at
// its dearest (a box edge through the plane, the sides tested, the crossing point's corner
// angles).
constexpr uint64_t kSceneWordUnits = 110;
constexpr uint64_t kSceneTestUnits = 600;
// A damage box of a struck character's list looked at, tested and, when struck, recorded (the
// search of the hit records takes its own).
constexpr uint64_t kBoxTestUnits = 1000;

// The ModelPart records of a bank given by a request field; 0 outside the bank table.
GuestAddr parts_of_bank(int32_t bank) { return valid_bank(bank) ? bank_parts(bank) : 0; }

}  // namespace

// a0 = attack volume, a1 = the target's CharHitData, a2 = request (its target names the
// character), a3 = the attacking character's CharHitData or 0, t0 = the attacking scene's
// ScnHitData or 0: v0 = 1 when a damage box was struck; every one struck is recorded.
void ssHitCheckAttack(Ctx* ctx) {
  const GuestAddr volume = ctx->a0(), hit = ctx->a1(), r = ctx->a2(), attacker_hit = ctx->a3(), attacker_scene = ctx->t0();
  ctx->set_v0(0);
  const int32_t t = s16_at(r + rq::kTarget);
  if (!ch::valid(t)) return;
  const GuestAddr parts = parts_of_bank(s16_at(ch::record(static_cast<uint32_t>(t)) + ch::kShapeBank));
  const GuestAddr body = mem_read32(hit + hd::kWholeBodyBox);
  // A body box, list or damage box that names no record of the game's memory (a small number,
  // the kernel's memory, past the end) is taken for the 0 the game tests for.
  if (parts == 0 || !game_record_present(body, obb::kBoxBytes)) return;

  call_game_args(ctx, game::ssHitCheckOBB_OBB, volume, body);
  if (ctx->v0() == 0) return;
  const GuestAddr list = mem_read32(hit + hd::kDamageVolumes);
  const uint32_t n = list == 0 ? 0 : static_cast<uint32_t>(game_records_present(list, 4, mem_read8(hit + hd::kDamageCount)));
  uint32_t result = 0;
  // Once the frame's share of work is spent the test ends where it stands, with the boxes
  // struck so far.
  for (uint32_t i = 0; i < n && work_take(kBoxTestUnits, "ssHitCheckAttack"); ++i) {
    const GuestAddr box = mem_read32(list + 4 * i);
    if (!game_record_present(box, dmg::kPart + 2)) continue;
    const GuestAddr part = listed_part(parts, s16_at(box + dmg::kPart));
    if (part == 0 || part_switched_off(part)) continue;
    call_game_args(ctx, game::ssHitCheckOBB_OBB, volume, box + dmg::kWorldBox);
    if (ctx->v0() == 0) continue;
    result = 1;
    call_game_args(ctx, game::ssHit_information, r, volume, box, hit, attacker_hit, attacker_scene);
  }
  ctx->set_v0(result);
}

// a0 = attack volume, a1 = the tested scene's ScnHitData, a2 = the attacking character's
// CharHitData or 0, a3 = request (its sceneBank names the scene): v0 = 1 when a polygon was
// struck. Polygons that do not move (group other than 2) count only when they face the
// attack's movement; the first polygon struck is recorded and ends the test.
void ssHitCheckAttackToScn(Ctx* ctx) {
  const GuestAddr volume = ctx->a0(), hit = ctx->a1(), attacker_hit = ctx->a2(), r = ctx->a3();
  ctx->set_v0(0);
  const GuestAddr parts = parts_of_bank(s16_at(r + rq::kSceneBank));
  const GuestAddr list = mem_read32(hit + hd::kDmgObjectList);
  if (parts == 0 || list == 0) return;

  Frame frame(ctx, 32);
  const GuestAddr u_at = frame.at(0), h_at = frame.at(16);
  const Vec n_pos = load_vec(ssHitNPos), b_pos = load_vec(ssHitBPos);
  const Vec d = sub_xyz(n_pos, b_pos);
  const float square = square_sum(d);
  const Vec u = scale_xyz(d, ps2_rsqrt(1.0f, square));
  store_vec(u_at, u);

  const int32_t count = static_cast<int32_t>(mem_read32(hit + hd::kDmgObjectCount));
  // The count is a signed word: the walk takes it whole, up to where the list leaves game memory.
  const int32_t n = count <= 0 ? 0 : static_cast<int32_t>(game_records_present(list, 4, static_cast<uint32_t>(count)));
  // Once the frame's share of work is spent the test ends where it stands, as with no polygon
  // struck.
  for (int32_t i = 0; i < n; ++i) {
    if (!work_take(kSceneWordUnits, "ssHitCheckAttackToScn")) return;
    const GuestAddr p = mem_read32(list + 4 * static_cast<uint32_t>(i));
    if (!game_record_present(p, ho::kBytes)) continue;  // 0, or no polygon of the game's memory
    const GuestAddr part = listed_part(parts, s16_at(p + ho::kPartIndex));
    if (part == 0 || part_switched_off(part)) continue;
    if (s8_at(p + ho::kKind) != ho::kKindMoving && !(inner_product(ctx, p + ho::kWorldNormal, u_at) < 0.0f)) continue;
    if (!work_take(kSceneTestUnits, "ssHitCheckAttackToScn")) return;
    call_game_args(ctx, game::ssHitCheckOneObject, volume, p, 0, 0, 0);
    if (ctx->v0() == 0) continue;

    if (square <= kStillSquare) {
      copy_quad(h_at, ssHitNPos);
    } else {
      const float f = inner_product(ctx, p + ho::kWorldNormal, u_at);
      const float g = inner_product(ctx, p + ho::kWorldNormal, ssHitBPos);
      const float s = fdiv(fsub(ps2_clamp(mem_read_f32(p + ho::kPlaneDist)), g), f);
      store_vec(h_at, {fadd(b_pos.x, fmul(u.x, s)), fadd(b_pos.y, fmul(u.y, s)), fadd(b_pos.z, fmul(u.z, s)), n_pos.w});
    }
    call_game_args(ctx, game::ssHit_informationScn, r, volume, p, hit, attacker_hit, h_at);
    ctx->set_v0(1);
    return;
  }
}

}  // namespace gm3::game
