// Turning towards a target: the facing moved one step towards a direction, the shorter way
// round, and the character's turning motion asked for when the turn is large.
#include <cstdint>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kTurn = 65536;
constexpr int32_t kHalfTurn = 32768;

// The turning motion of a difference d: +618 for 16385..32767 and -49151..-32769, +616 for
// 32768..49151 and -32768..-16385, none (0) otherwise.
uint32_t turn_motion_field(int32_t d) {
  if ((d >= 16385 && d <= 32767) || (d >= -49151 && d <= -32769)) return brain::kTurnMotionNarrow;
  if ((d >= 32768 && d <= 49151) || (d >= -32768 && d <= -16385)) return brain::kTurnMotionWide;
  return 0;
}

int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

LogOnce g_no_brain_said;

}  // namespace

// ssAI_CompCharaDir(c, direction, step, no_motion): c's facing one step towards the
// direction (or onto it within a step); with no_motion 0 a turning motion for large turns
void ssAI_CompCharaDir(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr v = ctx->a1();
  const int32_t step = ctx->s32(kA2);
  const uint32_t no_motion = ctx->a3();
  if (!game_record_present(c, kCharacterBytes)) return;  // no character to turn
  const GuestAddr b = mem_read32(c + kBrain);
  const int32_t target = kTurn - static_cast<int32_t>(ai::direction_units(ctx, v));
  int32_t f = static_cast<int32_t>(mem_read32(c + kFacing));
  if (f < 0) {
    f = add(f, kTurn);
    mem_write32(c + kFacing, static_cast<uint32_t>(f));
  } else if (f >= kTurn) {
    f = sub(f, kTurn);
    mem_write32(c + kFacing, static_cast<uint32_t>(f));
  }
  const int32_t d = sub(target, f);
  const int32_t r = d < 0 ? sub(0, d) : d;
  if (r < step || r > sub(kTurn, step)) {
    mem_write32(c + kFacing, static_cast<uint32_t>(target));
  } else {
    const bool increase = d <= 0 ? d < -kHalfTurn : d <= kHalfTurn;
    int32_t next;
    if (increase) {
      next = add(f, step);
      if (next >= kTurn + 1) next = sub(next, kTurn);
    } else {
      next = sub(f, step);
      if (next < 0) next = add(next, kTurn);
    }
    mem_write32(c + kFacing, static_cast<uint32_t>(next));
  }
  if (no_motion != 0) return;
  call_game_args(ctx, ssAI_IsRotationPlaying, c);
  if (ctx->v0() != 0) return;
  const uint32_t field = turn_motion_field(d);
  if (field == 0) return;
  if (!game_record_present(b, brain::kBytes)) {  // guard: the turning motions live in the brain record
    ai::log_once(g_no_brain_said, "ssAI_CompCharaDir: no turning motion for a character without a brain record");
    return;
  }
  const int32_t n = static_cast<int8_t>(mem_read8(c + kSlotNo));
  const int32_t motion = static_cast<int16_t>(mem_read16(b + field));
  const int32_t now = static_cast<int16_t>(mem_read16(c + kCurrentMotion));
  call_game_args(ctx, asCharacterMortionChangeRequest, n, 0, motion);
  call_game_args(ctx, asChangeMortionInfo_NextMortion, n, motion, now, -1);
}

}  // namespace gm3::game
