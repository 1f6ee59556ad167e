// The thrown axe's flight: the throw set-up, the start at a part of the thrower, the per-frame
// path (spin, homing on the player, straight flight and a gravity arc) and the end of the
// throw, through the shared AxeInfo record.
#include <bit>
#include <cmath>
#include <cstdlib>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/axe.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::fdiv;
using util::fmul;
using util::Frame;
using util::Vec;

constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kRow2 = 32;

GuestAddr thrower() { return character::record(axe::kThrowerSlot); }

// One correction into 0..0xFFFF; values further out stay as they are.
int32_t wrap_angle(int32_t a) {
  if (a < 0) return a + 0x10000;
  if (a >= 0x10000) return a - 0x10000;
  return a;
}

// The 1/60-second fields the frame lasted.
float frame_factor() {
  const int32_t ticks = gGlobalNextTicksInterval.get();
  return ticks >= 0 ? fdiv(static_cast<float>(ticks), 5.0f) : 0.0f;
}

// vDir turned by the rotation the builder makes for the angle (a row transform).
void turn_dir(Ctx* ctx, GuestFn builder, int32_t angle) {
  Frame frame(ctx, kMatrixBytes);
  call_game_args(ctx, builder, frame.at(0), angle);
  util::store_vec(kAxeInfo + axe::kDir, util::transform(util::load_vec(kAxeInfo + axe::kDir), frame.at(0)));
}

// Part n of a bank's model-part table; 0 when the bank has no table or the part lies outside
// the game's memory.
GuestAddr part_of_bank(int32_t bank, int32_t n) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (table == 0) return 0;
  const GuestAddr part = model_parts::record(table, static_cast<uint32_t>(n));
  return game_record_present(part, model_parts::kRecordBytes) ? part : 0;
}

// yaw16(v): the heading of v in 65536ths of a turn, low 16 bits.
int32_t yaw16(Ctx* ctx, GuestAddr v) {
  call_game_args(ctx, ssRadianByO, v, 1);
  const double radians = std::bit_cast<double>(ctx->r64(kV0));
  return ps2_double_to_int(radians * 65536.0 / 6.283185307179586) & 0xFFFF;
}

// The turn of one homing step towards the player: d the angle between, step the most.
int32_t homing_turn(int32_t d, int32_t step) {
  if (std::abs(d) < step || std::abs(d) > 0x10000 - step) return d > 0 ? d : d + 0x10000;
  if (d > 0) return d < 0x8001 ? step : 0x10000 - step;
  return d < -0x8000 ? step : 0x10000 - step;
}

}  // namespace

namespace axe_detail {
// Every used rebound slot's part is switched back on and the slot freed (its part number kept).
void release_rebound_slots(Ctx* ctx) {
  for (uint32_t i = 0; i < axe::kHitObjSlots; ++i) {
    const GuestAddr slot = axe::hit_slot(i);
    const int32_t bank = static_cast<int32_t>(mem_read32(slot + axe::kHitBank));
    if (bank == 0) continue;
    call_game_args(ctx, ssTrigSetEnable, mem_read32(slot + axe::kHitObjNo) & 0xFFFF, 1, 0, bank);
    mem_write32(slot + axe::kHitBank, 0);
  }
}
}  // namespace axe_detail

void ssAI_AXE_Init(Ctx*) {
  util::store_vec(kAxeInfo + axe::kDir, {0.0f, 0.0f, 0.0f, 1.0f});
  for (uint32_t i = 0; i < axe::kHitObjSlots; ++i) mem_write32(axe::hit_slot(i) + axe::kHitBank, 0);
  mem_write32(kAxeInfo + axe::kTicks, 0);
  mem_write_f32(kAxeInfo + axe::kSpeed, 0.0f);
  mem_write_f32(kAxeInfo + axe::kGravity, 0.0f);
  mem_write32(kAxeInfo + axe::kThrowState, 0);
}

// a0 = character record: v0 = the throw state when it is the thrower's, else 0.
void ssAI_AXE_IsThrowing(Ctx* ctx) {
  const int8_t slot = static_cast<int8_t>(mem_read8(ctx->a0() + character::kSlotNo));
  ctx->set_v0(slot == axe::kThrowerSlot ? mem_read32(kAxeInfo + axe::kThrowState) : 0);
}

// [0] speed, [1] gravity, [2] pitch, [3] yaw offset: the start direction is the thrower's
// facing turned by the offset and tilted by the pitch.
void ssXcmd_AXE_InitParam(Ctx* ctx) {
  const XcmdArgs args(ctx);
  int32_t yaw = static_cast<int32_t>(mem_read32(thrower() + character::kFacing));
  const int32_t offset = args.number(3);
  if (offset != 0) yaw = wrap_angle(yaw + offset);
  {
    Frame frame(ctx, kMatrixBytes);
    call_game_args(ctx, gaSetRotMatrixY, frame.at(0), yaw);
    util::copy_quad(kAxeInfo + axe::kDir, frame.at(kRow2));
  }
  const int32_t pitch = args.number(2);
  if (pitch != 0) turn_dir(ctx, gaSetRotMatrixX, wrap_angle(pitch));
  mem_write32(kAxeInfo + axe::kTicks, 0);
  mem_write_f32(kAxeInfo + axe::kSpeed, args.amount(0));
  mem_write_f32(kAxeInfo + axe::kGravity, args.amount(1));
  mem_write32(kAxeInfo + axe::kThrowState, 0);
  axe_detail::release_rebound_slots(ctx);
  ctx->set_v0(1);
}

// [0] part name in the thrower's model, [1] axe part of the calling bank: the axe starts at
// that part (turned to the thrower's facing for the game's named part); it is now thrown.
void ssXcmd_AXE_SetStartPos(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = ctx->s32(kA2);
  const GuestAddr name = args.text(0);
  const int32_t thrower_bank = static_cast<int16_t>(mem_read16(thrower() + character::kShapeBank));
  call_game_args(ctx, ahGetHash, name);
  const uint64_t key = ctx->r64(kV0);
  ctx->set_a0(pModelPartsHeader.get(static_cast<uint32_t>(thrower_bank)));
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelParts);
  const GuestAddr source = ctx->v0();
  if (source == 0) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("ssXcmd_AXE_SetStartPos: the thrower's model has no such part; the axe stays where it is");
    }
  }

  call_game_args(ctx, strcmp, name, axe::kTurnedStartPartName);
  const bool turned = ctx->v0() == 0;
  const GuestAddr part = part_of_bank(bank, args.number(1));
  if (part != 0) mem_write8(part + model_part::kBuildFlags, 3);
  if (part != 0 && turned) {
    Frame frame(ctx, 2 * kMatrixBytes);
    const GuestAddr y = frame.at(0), z = frame.at(kMatrixBytes);
    call_game_args(ctx, gaSetRotMatrixY, y, mem_read32(thrower() + character::kFacing));
    call_game_args(ctx, gaSetRotMatrixZ, z, 0x4000);
    call_game_args(ctx, gaMulMatrix, part + model_part::kLocalMatrix, y, z);
  }
  if (part != 0 && source != 0) util::copy_quad(part + model_part::kOffset, source + model_part::kWorldPos);

  call_game_args(ctx, ssTrigCheckEvent, axe::kEventThrowRelease, 1, 0);
  if (ctx->v0() != 0) call_game_args(ctx, ssTrigSetVariable, axe::kVarThrowReleased, 1, 1, 0);
  mem_write32(kAxeInfo + axe::kThrowState, 1);
  ctx->set_v0(1);
}

// [0] axe part, [1] gravity on, [2] spin rate, [3] homing rate (Angle16 per 1/30 s): one
// frame of the flight.
void ssXcmd_AXE_SetPath(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = ctx->s32(kA2);
  const GuestAddr part = part_of_bank(bank, args.number(0));
  if (part == 0) return ctx->set_v0(1);  // no axe part: nothing flies this frame
  const int32_t gravity_on = args.number(1);
  const int32_t spin = args.number(2);
  const int32_t homing = args.number(3);
  const GuestAddr pos_at = part + model_part::kOffset;
  const float f = frame_factor();

  if (spin != 0) {
    const int32_t a = ps2_float_to_int(fdiv(fmul(static_cast<float>(spin), f), 2.0f));
    turn_dir(ctx, gaSetRotMatrixY, wrap_angle(a));
  }
  if (homing != 0) {
    Frame frame(ctx, 16);
    const GuestAddr t_at = frame.at(0);
    Vec t = util::sub_xyz(util::load_vec(character::record(axe::kTargetSlot) + character::kPos), util::load_vec(pos_at));
    t = util::scale_xyz(t, fdiv(1.0f, ps2_sqrt(util::square_sum(t))));
    util::store_vec(t_at, t);
    const int32_t a = 0x10000 - yaw16(ctx, kAxeInfo + axe::kDir);
    const int32_t b = 0x10000 - yaw16(ctx, t_at);
    const int32_t step = ps2_float_to_int(fdiv(fmul(static_cast<float>(homing), f), 2.0f));
    turn_dir(ctx, gaSetRotMatrixY, homing_turn(b - a, step));
  }

  const Vec dir = util::load_vec(kAxeInfo + axe::kDir);
  const float distance = fmul(f, mem_read_f32(kAxeInfo + axe::kSpeed));
  Vec v{fmul(dir.x, distance), fmul(dir.y, distance), fmul(dir.z, distance), fmul(dir.w, distance)};
  if (gravity_on != 0) {
    const int32_t k = static_cast<int32_t>(mem_read32(kAxeInfo + axe::kTicks)) / 5;
    v.y = util::fsub(v.y, fmul(static_cast<float>(2 * k + 1), mem_read_f32(kAxeInfo + axe::kGravity)));
  }
  util::store_vec(pos_at, util::add_xyz(util::load_vec(pos_at), v));
  mem_write8(part + model_part::kBuildFlags, 3);
  mem_write32(kAxeInfo + axe::kTicks, mem_read32(kAxeInfo + axe::kTicks) + static_cast<uint32_t>(gNextTicksInterval.get()));
  ctx->set_v0(1);
}

// The end of the throw: the rebound parts back on, the axe stopped, the thrower reset.
void ssXcmd_AXE_ThrowEnd(Ctx* ctx) {
  axe_detail::release_rebound_slots(ctx);
  mem_write32(thrower() + character::kAttackLanded, 1);
  mem_write_f32(kAxeInfo + axe::kSpeed, 0.0f);
  mem_write32(kAxeInfo + axe::kThrowState, 0);
  const GuestAddr brain = mem_read32(thrower() + character::kBrain);
  if (game_record_present(brain, brain::kBytes)) {
    mem_write8(brain + axe::kBrainChosenAttack, 0xFF);
    mem_write8(brain + axe::kBrainAxeState, 0);
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
