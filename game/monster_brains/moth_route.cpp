// The moths' route search: the straight segment from the start to the target if it is clear,
// else the same segment turned about its start on cones of growing half-angle around the
// blocked direction, roll position after roll position, until one clears the scene.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/moth.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using util::Vec;

constexpr GuestAddr kReference1 = 0x019386C0;  // C1 and C2: two axes that are not parallel
constexpr GuestAddr kReference2 = 0x019386D0;
constexpr float kNearReference = 0.9f;
constexpr uint32_t kHalfTurn = 0x8000;
constexpr uint32_t kTurn = 65536;

// The work area in the guest stack frame.
constexpr uint32_t kQuery = 0;     // CheckLOS: +0 from, +16 to, +32 the nearest hit, +48 its reference
constexpr uint32_t kC1 = 64, kC2 = 80;
constexpr uint32_t kN = 96, kU = 112;
constexpr uint32_t kM1 = 128, kM2 = 192;
constexpr uint32_t kFrameBytes = 256;

constexpr const char* kWho = "asMothRouteSearch";

bool blocked(Ctx* ctx, uint32_t bank, GuestAddr query) {
  call_game_args(ctx, CheckLOS, bank, query);
  return ctx->v0() != 0;
}

void rotation(Ctx* ctx, GuestAddr out, GuestAddr axis, uint32_t angle) {
  call_game_args(ctx, asMakeRotMatrixByQuartanion, out, axis, angle);
}

}  // namespace

// a0 = the bank tested, a1 = start, a2 = target, a3 = result, t0 = roll step, t1 = tilt step
// (Angle16, low 16 bits). v0 = 0 with a clear end point in the result, 1 with none.
void asMothRouteSearch(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const GuestAddr start = ctx->a1(), target = ctx->a2(), result = ctx->a3();
  const uint32_t roll_step = ctx->t0() & 0xFFFF, tilt_step = ctx->t1() & 0xFFFF;
  if (!game_record_present(result, 16)) {
    ctx->set_v0(1);  // nowhere to put an end point: none found
    return;
  }
  util::Frame frame(ctx, kFrameBytes);
  const GuestAddr query = frame.at(kQuery);
  util::copy_quad(frame.at(kC1), kReference1);
  util::copy_quad(frame.at(kC2), kReference2);
  util::copy_quad(query + 0, start);
  util::copy_quad(query + 16, target);
  if (!blocked(ctx, bank, query)) {
    util::copy_quad(result, target);
    ctx->set_v0(0);
    return;
  }
  util::copy_quad(result, query + 32);

  const Vec from = util::load_vec(start);
  const Vec hit = util::load_vec(query + 32);
  const Vec d = {util::fsub(hit.x, from.x), util::fsub(hit.y, from.y), util::fsub(hit.z, from.z),
                 util::fsub(hit.w, from.w)};
  const Vec n = util::normalise(d);
  util::store_vec(frame.at(kN), n);
  const float c = util::inner_product(ctx, frame.at(kN), frame.at(kC1));
  const bool near_c1 = c >= kNearReference || c <= -kNearReference;
  const Vec reference = util::load_vec(frame.at(near_c1 ? kC2 : kC1));
  util::store_vec(frame.at(kU), util::normalise(util::cross(n, reference)));
  const Vec to = util::load_vec(target);
  const Vec seg = {util::fsub(to.x, from.x), util::fsub(to.y, from.y), util::fsub(to.z, from.z),
                   util::fsub(to.w, from.w)};

  if (roll_step == 0 || tilt_step == 0) {
    // Such a step would never end the cones; the game itself never passes one.
    log_printf("asMothRouteSearch: roll step %u, tilt step %u: no search", roll_step, tilt_step);
    ctx->set_v0(1);
    return;
  }
  uint32_t roll = 0;
  for (uint32_t tilt = tilt_step; tilt < kHalfTurn; tilt += tilt_step) {
    // Every cone tries at least one roll position (the roll loop's first pass always runs), whose
    // take below pays 120 units. Were this take gone, that take would pay for the cone's own
    // rotation and transform as well: 8 accesses of the cone's and 14 of the segment's, 22 of the
    // 960 its units allow, and 155 ns for 120 units at the dearest (bench/object_list_walks_bench.cpp
    // BM_MothRouteCones, one roll position a cone: 1.3 ns a unit), inside every sweep judge's
    // allowance a unit; the unit test of the share's end sees it.
    if (!work_take(kMothSegmentUnits, kWho)) break;  // the share is spent: no end point found
    rotation(ctx, frame.at(kM1), frame.at(kU), tilt);
    const Vec tilted = util::transform(seg, frame.at(kM1));
    // Roll positions on this cone, starting where the last cone's pattern carried on.
    bool spent = false;
    for (uint32_t rho = roll; rho < kTurn + 1 - roll_step || rho == roll; rho += roll_step) {
      if (!work_take(kMothSegmentUnits, kWho)) {
        spent = true;
        break;
      }
      rotation(ctx, frame.at(kM2), frame.at(kN), rho);
      const Vec candidate = util::transform(tilted, frame.at(kM2));
      util::store_vec(query + 16, util::add_xyz(from, candidate));
      mem_write_f32(query + 16 + 12, util::fadd(from.w, candidate.w));
      if (!blocked(ctx, bank, query)) {
        util::copy_quad(result, query + 16);
        ctx->set_v0(0);
        return;
      }
    }
    if (spent) break;
    uint32_t next = roll;
    // bound: a 16-bit count (the roll step's 16 bits, at least 1, to a turn of 65,536)
    do next += roll_step;
    while (next < kTurn + 1);
    roll = next - kTurn;
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
