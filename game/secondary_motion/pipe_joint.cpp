// The pipe joint of character slot 3: a two-segment chain from a base part through a joint
// part towards a target part. Every frame the joint is placed like an elbow, 35.0 from the
// base and bent so that the target lies 55.0 from it, then pushed by a velocity that lags
// behind the target's own movement; the joint's local matrix carries the new position for one
// rebuild and is then put back to the set-up copy.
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

constexpr float kLength1 = 35.0f, kLength2 = 55.0f;
constexpr float kMaxStep = 20.0f;
constexpr uint32_t kLead = 0x3F99999A;  // 1.2f

LogOnce said_unbound;
LogOnce said_missing;

// Whether a record can lie at a: wholly in the game's memory.
bool readable(GuestAddr a, uint32_t n) { return game_record_present(a, n); }

}  // namespace

void reset_pipe_joint_reports_for_tests() {
  said_unbound.reset();
  said_missing.reset();
}

// a0 = the shape bank bound to slot 3: the three named parts, the joint's parent matrix and
// its local matrix as it stands, and the segment lengths. The lag velocity is kept.
void tiPipeJointInit(Ctx* ctx) {
  const uint32_t b = ctx->a0();
  const GuestAddr table = b < kBankCount ? pModelPartsHeader.get(b) : 0;
  GuestAddr parts[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    call_game_args(ctx, ahGetHash, kPipePartNames[i]);
    const uint64_t key = ctx->r64(kV0);
    ctx->set_a0(table);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    const int32_t id = ctx->v0_s32();
    // A part the table holds outside the game's memory (a cached index the file gave) is none.
    parts[i] = id < 0 ? 0 : model_parts::record_present(table, static_cast<uint32_t>(id));
  }
  if (parts[0] == 0 || parts[1] == 0 || parts[2] == 0) {
    // A shape without the three parts has no pipe: the joint is left to its animation.
    if (said_missing.first()) log_printf("pipe joint: bank %u lacks a part of the pipe; the pipe is unbound", b);
    pPipe_Base = 0;
    pPipe_Joint = 0;
    pPipe_Target = 0;
    return;
  }
  pPipe_Base = parts[0];
  pPipe_Joint = parts[1];
  pPipe_Target = parts[2];
  matParent = mem_read32(parts[1] + model_part::kParentMatrix);
  util::copy_quads(kPrevMatrix, parts[1] + model_part::kLocalMatrix, 4);
  length1 = kLength1;
  length2 = kLength2;
}

// Places the joint between base and target, lagging behind the target's movement, for one
// rebuild of slot 3's matrices.
void tiPipeJointUpdate(Ctx* ctx) {
  const Vec bend = util::load_vec(kPipeBendRef), rest = util::load_vec(kPipeRestOffset);
  const GuestAddr chr = character::record(kPipeJointCharacter);
  if ((mem_read32(chr + character::kCharFlags) >> 30) != 3u) return;
  const GuestAddr base = pPipe_Base.get(), joint = pPipe_Joint.get(), target = pPipe_Target.get();
  const GuestAddr parent = matParent.get();
  if (base == 0 || joint == 0 || target == 0 || !readable(base, model_parts::kRecordBytes) || !readable(joint, model_parts::kRecordBytes) ||
      !readable(target, model_parts::kRecordBytes) || !readable(parent, kFMatrixSize)) {
    if (said_unbound.first()) log_printf("pipe joint: slot 3 is shown but its pipe is not bound; left as animated");
    return;
  }
  mem_write8(joint + model_part::kBuildFlags, 1);
  const float l1 = ps2_clamp(length1.get()), l2 = ps2_clamp(length2.get());
  const Vec from = util::load_vec(base + model_part::kWorldPos), at = util::load_vec(target + model_part::kWorldPos);
  const Vec u = util::sub_xyz(at, from);
  const float d = util::unit_length(u);
  Vec dir = util::normalise(u);
  dir.w = 0.0f;
  const float c = fdiv(fsub(fadd(fmul(l1, l1), fmul(d, d)), fmul(l2, l2)), fmul(fmul(d, 2.0f), l1));
  util::Frame frame(ctx, 16 + 4 * kFMatrixSize);
  const GuestAddr axis = frame.at(0), r = frame.at(16), m = frame.at(80), n1 = frame.at(144), n2 = frame.at(208);
  util::store_vec(axis, util::cross(bend, dir));
  call_game_args(ctx, asMakeRotMatrixByQuartanion, r, axis, util::arc_cos(ctx, c));
  const Vec turned = util::transform(dir, r);
  Vec p = util::add_xyz(from, util::scale_xyz(turned, l1));
  p.w = 1.0f;
  // The target's movement since the previous frame, at most 20.0 long, drives the lag.
  Vec step = util::sub_xyz(util::load_vec(target + model_part::kPrevWorldPos), at);
  if (util::unit_length(step) > kMaxStep) step = util::scale_xyz(util::normalise(step), kMaxStep);
  const Vec lead = util::scale_xyz(step, bits_float(kLead));
  Vec vel = util::load_vec(kPipeVel);
  Vec t = util::sub_xyz(step, vel);
  t = util::sub_xyz(t, rest);
  t = util::add_xyz(lead, t);
  t = util::scale_xyz(t, 0.5f);
  vel = util::add_xyz(vel, t);
  for (uint32_t i = 0; i < 3; ++i) mem_write_f32(kPipeVel + 4 * i, util::field(vel, i));
  p = util::add_xyz(p, vel);
  // The draw matrix wanted: the joint's draw rotation with the translation at p.
  const GuestAddr draw = joint + model_part::kWorldMatrix;
  util::store_vec(draw + kFMatrixRow3, {0.0f, 0.0f, 0.0f, 1.0f});
  util::copy_quads(m, draw, 3);
  util::store_vec(m + kFMatrixRow3, p);
  util::matrix_call(ctx, gaInversMatrix, n1, joint + model_part::kPreMatrix);
  util::mul_matrix_ga_order(ctx, m, m, n1);  // N1 x M
  util::matrix_call(ctx, gaInversMatrix, n2, parent);
  util::mul_matrix_ga_order(ctx, joint + model_part::kLocalMatrix, n2, m);  // N1 x M x N2
  call_game_args(ctx, BuildMatrixTree, static_cast<int16_t>(mem_read16(chr + character::kShapeBank)), 2, 0);
  util::copy_quads(joint + model_part::kLocalMatrix, kPrevMatrix, 4);
}

}  // namespace gm3::game
