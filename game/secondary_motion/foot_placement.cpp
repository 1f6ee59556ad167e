// Foot placement: the feet of shown characters whose motion allows it are set onto the marked
// ground under them. A short vertical ray through each animated foot point finds the ground;
// the two-bone leg solver turns the hip and then the knee so that the foot point lies on it.
// The bent local matrices live only for one matrix build, so every frame bends the freshly
// animated pose again.
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::Vec;

constexpr uint32_t kLegParts = 4;  // hip joint, knee joint, intermediate part, foot point
constexpr uint32_t kHip = 0, kKnee = 1, kMiddle = 2, kFoot = 3;
constexpr float kRayAbove = 50.0f, kRayBelow = 1.0f;
constexpr uint32_t kGroundBit = 0x00100000;  // hit polygon +404: feet are placed on it
constexpr uint32_t kPolygonAttributes = 404;
constexpr uint32_t kLosQueryBytes = 64;

LogOnce said_leg;

// A pointer of the bank data that leads to n bytes in the game's memory (not the kernel's).
bool readable(GuestAddr a, uint64_t n) { return game_record_present(a, n); }

// Rot(axis, angle) into out.
void rotation(Ctx* ctx, GuestAddr out, GuestAddr axis, int32_t angle) {
  call_game_args(ctx, asMakeRotMatrixByQuartanion, out, axis, angle);
}
int32_t acos_of_dot(Ctx* ctx, GuestAddr a, GuestAddr b) { return util::arc_cos(ctx, util::inner_product(ctx, a, b)); }

// The part record a leg entry names, when it is one of the records of the shape's part table.
bool is_part_of(GuestAddr part, uint32_t bank) {
  if (bank >= kBankCount) return false;
  const GuestAddr table = pModelPartsHeader.get(bank);
  if (!model_parts::header_present(table) || part < table + model_parts::kFirstRecord ||
      !readable(part, model_parts::kRecordBytes))
    return false;
  const uint32_t offset = part - table - model_parts::kFirstRecord;
  return offset % model_parts::kRecordBytes == 0 && offset / model_parts::kRecordBytes < mem_read16(table + model_parts::kPartCount);
}

// Turns part p's local matrix so that, in p's own frame (inv), the direction from its pivot
// to `from` comes onto the direction to `to`: L(p) = Rot(to' x from', Acos(from' . to')) x L(p).
void turn_towards(Ctx* ctx, const util::Frame& frame, GuestAddr p, GuestAddr inv, const Vec& from, const Vec& to) {
  const Vec pivot = util::load_vec(p + model_part::kRefPoint);
  const Vec u_from = util::normalise(util::sub_xyz(util::transform(from, inv), pivot));
  const Vec u_to = util::normalise(util::sub_xyz(util::transform(to, inv), pivot));
  const GuestAddr a = frame.at(0), b = frame.at(16), axis = frame.at(32), r = frame.at(64);
  util::store_vec(a, u_from);
  util::store_vec(b, u_to);
  util::store_vec(axis, util::cross(u_to, u_from));
  rotation(ctx, r, axis, acos_of_dot(ctx, a, b));
  util::mul_matrix_ga_order(ctx, p + model_part::kLocalMatrix, p + model_part::kLocalMatrix, r);
}

}  // namespace

void reset_foot_placement_reports_for_tests() { said_leg.reset(); }

// a0..a3 = hip joint, knee joint, intermediate part, foot point; t0 = ground point H ->
// v0 = 1 when the hip and knee were turned to bring the foot point onto H, 0 when H is
// beyond the leg's reach (nothing changed).
void tiCalc_FootPos(Ctx* ctx) {
  const GuestAddr h = ctx->a0(), k = ctx->a1(), m = ctx->a2(), f = ctx->a3();
  const Vec ground = util::load_vec(ctx->t0());
  const Vec p0 = util::load_vec(h + model_part::kWorldPos), p1 = util::load_vec(k + model_part::kWorldPos);
  const Vec p3 = util::load_vec(f + model_part::kWorldPos);
  const Vec to_ground = util::sub_xyz(ground, p0);
  const float dh = util::unit_length(to_ground);
  const Vec dn = util::normalise(to_ground);
  const float lt = util::unit_length(util::sub_xyz(p1, p0)), ls = util::unit_length(util::sub_xyz(p3, p1));
  if (fadd(lt, ls) < dh) {
    ctx->set_v0(0);
    return;
  }
  const float c = fdiv(fsub(fadd(fmul(dh, dh), fmul(lt, lt)), fmul(ls, ls)), fmul(fmul(2.0f, dh), lt));
  util::Frame frame(ctx, 128 + 5 * kFMatrixSize);
  const GuestAddr m0 = frame.at(128), m1 = m0 + 64, m2 = m0 + 128, m3 = m0 + 192, m4 = m0 + 256;
  // The knee wanted: dn turned by the hip angle about the hip's row-1 axis, at thigh length.
  rotation(ctx, m0, h + model_part::kWorldMatrix + 16, util::arc_cos(ctx, c));
  const Vec knee = util::add_xyz(p0, util::scale_xyz(util::transform(dn, m0), lt));
  util::matrix_call(ctx, gaInversMatrix, m0, h + model_part::kWorldMatrix);
  turn_towards(ctx, frame, h, m0, p1, knee);
  // The foot point after the swing, down the chain hip, knee, intermediate part, foot point.
  util::mul_matrix_ga_order(ctx, m1, mem_read32(h + model_part::kParentMatrix), h + model_part::kLocalMatrix);  // W0
  util::mul_matrix_ga_order(ctx, m2, m1, k + model_part::kLocalMatrix);                                         // W1
  util::mul_matrix_ga_order(ctx, m3, m2, m + model_part::kLocalMatrix);                                         // W2
  util::mul_matrix_ga_order(ctx, m1, m3, f + model_part::kLocalMatrix);                                         // W3
  util::mul_matrix_ga_order(ctx, m1, m1, f + model_part::kPreMatrix);
  const Vec foot = util::transform(util::load_vec(f + model_part::kRefPoint), m1);
  // The knee's new draw matrix and its inverse.
  util::mul_matrix_ga_order(ctx, m4, m2, k + model_part::kPreMatrix);
  util::matrix_call(ctx, gaInversMatrix, m4, m4);
  turn_towards(ctx, frame, k, m4, foot, ground);
  ctx->set_v0(1);
}

// Every shown character's legs that its motion lets be placed and that find reachable marked
// ground are bent for one rebuild of the character's matrices.
void tiCharaFootAdjust(Ctx* ctx) {
  util::Frame frame(ctx, kLosQueryBytes + 4 * kFMatrixSize);
  const GuestAddr query = frame.at(0), saved = frame.at(kLosQueryBytes);
  for (uint32_t n = 0; n < character::kCount; ++n) {
    const GuestAddr chr = character::record(n);
    if ((mem_read32(chr + character::kCharFlags) >> 30) != 3u) continue;
    const uint8_t legs = mem_read8(chr + character::kFootBits);
    const int32_t bank = static_cast<int16_t>(mem_read16(chr + character::kShapeBank));
    const int32_t scene = static_cast<int16_t>(mem_read16(chr + character::kSceneNo));
    if (scene < kBankFirstSlotRow || scene >= kBankInfoRowCount) continue;  // no scene to stand on
    bool bent[2] = {false, false};
    GuestAddr parts[2][kLegParts] = {};
    for (uint32_t leg = 0; leg < 2; ++leg) {
      if ((legs & (1u << leg)) == 0) continue;
      bool whole = true;
      for (uint32_t i = 0; i < kLegParts; ++i) {
        parts[leg][i] = mem_read32(chr + character::kNamedParts + 4 * (kLegParts * leg + i));
        whole = whole && is_part_of(parts[leg][i], static_cast<uint32_t>(bank));
      }
      if (!whole) {
        if (said_leg.first())
          log_printf("foot placement: character %u's leg %u names a part its shape lacks; leg left", n, leg + 1);
        continue;
      }
      const Vec p = util::load_vec(parts[leg][kFoot] + model_part::kWorldPos);
      util::store_vec(query + los_query::kStart, {p.x, fadd(p.y, kRayAbove), p.z, p.w});
      util::store_vec(query + los_query::kEnd, {p.x, fsub(p.y, kRayBelow), p.z, p.w});
      call_game_args(ctx, CheckLOS, scene, query);
      if (ctx->v0() == 0) continue;
      const GuestAddr polygon = mem_read32(query + los_query::kHitObject);
      if (!readable(polygon + kPolygonAttributes, 4) || (mem_read32(polygon + kPolygonAttributes) & kGroundBit) == 0) continue;
      util::copy_quads(saved + 128 * leg, parts[leg][kHip] + model_part::kLocalMatrix, 4);
      util::copy_quads(saved + 128 * leg + 64, parts[leg][kKnee] + model_part::kLocalMatrix, 4);
      call_game_args(ctx, tiCalc_FootPos, parts[leg][kHip], parts[leg][kKnee], parts[leg][kMiddle], parts[leg][kFoot],
                     query + los_query::kHitPoint);
      bent[leg] = (ctx->v0() & 0xFFu) != 0;
    }
    if (!bent[0] && !bent[1]) continue;
    for (uint32_t leg = 0; leg < 2; ++leg) {
      if (!bent[leg]) continue;
      mem_write8(parts[leg][kHip] + model_part::kBuildFlags, 1);
      mem_write8(parts[leg][kKnee] + model_part::kBuildFlags, 1);
    }
    call_game_args(ctx, BuildMatrixTree, bank, 2, 0);
    for (uint32_t leg = 0; leg < 2; ++leg) {
      if (!bent[leg]) continue;
      util::copy_quads(parts[leg][kHip] + model_part::kLocalMatrix, saved + 128 * leg, 4);
      util::copy_quads(parts[leg][kKnee] + model_part::kLocalMatrix, saved + 128 * leg + 64, 4);
    }
  }
}

}  // namespace gm3::game
