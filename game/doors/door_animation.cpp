// The door animation steps: a range of the door part's scene animation started in the door's
// scene and, when the record names the scene behind the door, on the part of the same name
// there, so that both copies of the door move together.
#include <cstdint>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint32_t kPartNameKey = 8;
constexpr uint32_t kTargetPart = 1;     // target kind: a model part of a bank
constexpr uint32_t kFurtherWords = 5;

// Percent, unsigned, as the speed factor.
float speed_factor(uint32_t percent) { return ps2_clamp(static_cast<float>(percent) / 100.0f); }

}  // namespace

GuestAddr door_bank_table(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  return All_table_TBL.get(static_cast<uint32_t>(bank));
}

uint64_t door_part_key(int32_t bank, uint32_t part) {
  const GuestAddr data = door_bank_table(bank);
  // A part table or part outside the game's memory has no key.
  const GuestAddr p =
      model_parts::record_present(bank_table::word(data, bank_table::kModelParts), part & 0xFFFFu, kPartNameKey + 8);
  if (p == 0) return 0;
  return mem_read64(p + kPartNameKey);
}

void door_scene_animation(Ctx* ctx, const DoorAnimation& a) {
  GuestStackFrame frame(ctx, 8 * kFurtherWords);
  for (uint32_t i = 0; i < kFurtherWords; ++i) mem_write64(frame.at(8 * i), a.further[i]);
  ctx->set_f(12, a.speed);
  ctx->set_r64(kA0, a.key);
  ctx->set_a1(a.table);
  ctx->set_a2(static_cast<uint32_t>(a.start));
  ctx->set_a3(static_cast<uint32_t>(a.end));
  ctx->set_r32(kT0, a.part);
  ctx->set_r32(kT1, 1);
  ctx->set_r32(kT2, 0);
  ctx->set_r32(kT3, 0);
  call_game(ctx, asSceneAnimationStart);
}

// Starts the animation on the door part of the door's bank and, when there is a scene behind
// the door, on the part of the same name there (found by its key).
static void in_both_scenes(Ctx* ctx, DoorAnimation a, int32_t bank, int16_t other) {
  door_scene_animation(ctx, a);
  if (other == -1) return;
  a.key = door_part_key(bank, a.part);
  a.table = door_bank_table(other);
  a.part = 0;
  door_scene_animation(ctx, a);
}

// tkXDTrg_ActorProc_AnimRangeDoor(bank, part, start, end, speed, play bit 1, play bit 0, other
// bank): positions in tens of frames, speed in percent
void tkXDTrg_ActorProc_AnimRangeDoor(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const uint32_t part = ctx->a1();
  DoorAnimation a;
  a.table = door_bank_table(bank);
  a.start = static_cast<int32_t>(ctx->a2() * 10u);
  a.end = static_cast<int32_t>(ctx->a3() * 10u);
  a.part = part;
  a.speed = speed_factor(ctx->t0());
  a.further[0] = ctx->t1();
  a.further[1] = 0;
  a.further[2] = ctx->t2();
  a.further[3] = kTargetPart;
  a.further[4] = 0;
  const int16_t other = static_cast<int16_t>(ctx->t3());
  in_both_scenes(ctx, a, bank, other);
}

// tkXDTrg_ActorProc_AnimToFrameDoor(bank, part, position, speed, flag A, flag B, other bank):
// the door part runs from where it stands to the position, here and behind the door
void tkXDTrg_ActorProc_AnimToFrameDoor(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const uint32_t part = ctx->a1() & 0xFFFFu;
  DoorAnimation a;
  a.table = door_bank_table(bank);
  a.start = -1;
  a.end = static_cast<int32_t>(ctx->a2() * 10u);
  a.part = part;
  a.speed = speed_factor(ctx->a3());
  a.further[0] = 0;
  a.further[1] = ctx->t0();
  a.further[2] = ctx->t1();
  a.further[3] = 1;
  a.further[4] = 0;
  const int16_t other = static_cast<int16_t>(ctx->t2());
  in_both_scenes(ctx, a, bank, other);
}

}  // namespace gm3::game
