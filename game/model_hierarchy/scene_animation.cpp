// Scene animation start and stop: the four operations on one track, and the start, stop and
// auto-start of the tracks of a scene model part or of a character's motions.
#include "game/functions.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"

namespace gm3::game {

namespace {
using namespace anim_control;

constexpr int32_t kOpenEnd = 0x7FFFFFFF;
constexpr uint8_t kKindScenePart = 1;
constexpr uint8_t kKindCharacter = 2;
constexpr uint32_t kRequestStill = 3;  // request kind of a still frame
constexpr uint32_t kRequestPlay = 0;
constexpr uint32_t kNormalRate = 100;

// The stack arguments of asSceneAnimationStart: 64-bit slots, the low byte used.
uint8_t stack_byte(Ctx* ctx, uint32_t slot) { return mem_read8(ctx->sp() + 8 * slot); }

void character_start(Ctx* ctx, uint32_t chr, uint64_t name, bool still, uint32_t frame) {
  if (chr >= character::kCount) {  // guard: a request would be queued past the character table
    log_printf("asSceneAnimationStart: no character %u", chr);
    ctx->set_v0(1);
    return;
  }
  if (!still) {
    ctx->set_a0(chr);
    ctx->set_a1(kRequestPlay);
    ctx->set_r64(kA2, name);
    call_game(ctx, game::asCharacterMortionChangeRequestHash);
    return;
  }
  // The motion's index and the name of its behaviour. A name missing from the table would
  // request the terminating record; such a start is refused. The table ends at its record of
  // name 0; one that reaches the end of game memory first (or starts outside it) has no
  // such motion either, so the walk reads each record once, each taking its cost from the frame's
  // work share.
  uint32_t index = 0;
  uint64_t behaviour_name = 0;
  for (;; ++index) {
    if (!work_take(kWalkVisitUnits, "asSceneAnimationStart")) {
      ctx->set_v0(1);
      return;
    }
    const GuestAddr rec = motion_record(chr, index);
    if (!game_record_present(rec, mortion_info::kBytes)) {
      log_printf("asSceneAnimationStart: motion table of character %u leaves game memory", chr);
      ctx->set_v0(1);
      return;
    }
    const uint64_t n = mem_read64(rec + mortion_info::kName);
    if (n == 0) {
      static LogOnce logged;
      if (logged.first())
        log_printf("asSceneAnimationStart: character %u has no motion %016llX; still start refused", chr,
                   static_cast<unsigned long long>(name));
      ctx->set_v0(1);
      return;
    }
    if (n == name) {
      behaviour_name = mem_read64(rec + mortion_info::kBehavior);
      break;
    }
  }
  ctx->set_a0(chr);
  ctx->set_r64(kA1, behaviour_name);
  call_game(ctx, game::asFindBehaviorByCharacter);
  const GuestAddr b = ctx->v0();
  call_game_args(ctx, game::asChangeBehaviorAnimationCurrent, b, frame);
  call_game_args(ctx, game::asCharacterMortionChangeRequest, chr, kRequestStill, index);
}
// A track address that is no record of the game (a null or garbage pointer) is no track:
// the four track operations do nothing.
bool track_present(GuestAddr t) { return game_record_present(t, at::kBytes); }
}  // namespace

// a0 = track.
void asStartAnimation(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  if (!track_present(t)) return;
  const bool reverse = (mem_read8(t + at::kMode) & at::kModeReverse) != 0;
  mem_write16(t + at::kHint, reverse ? mem_read16(t + at::kKeyCount) : 1);
  mem_write8(t + at::kState, at::kPlaying);
  if (mem_read32(t + at::kPosition) == mem_read32(t + at::kStop) * 100u) mem_write8(t + at::kRate, 0);
}

// a0 = track, a1 = reset flag (clears the frame-pass window).
void asStartAnimationFromTop(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  if (!track_present(t)) return;
  mem_write16(t + at::kHint, 1);
  mem_write8(t + at::kState, at::kPlaying);
  mem_write32(t + at::kPosition, 0);
  if (ctx->a1() != 0) mem_write32(t + at::kFrameHistory, 0);
}

// a0 = track, a1 = start frame (negative keeps start and position), a2 = end (negative = open).
void asChangePlayRange(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  const int32_t start = ctx->s32(kA1), end = ctx->s32(kA2);
  if (!track_present(t)) return;
  if (start >= 0) {
    mem_write32(t + at::kRestart, static_cast<uint32_t>(start));
    mem_write32(t + at::kPosition, static_cast<uint32_t>(start) * 100u);
  }
  mem_write32(t + at::kStop, static_cast<uint32_t>(end >= 0 ? end : kOpenEnd));
}

// a0 = track, a1 = frame (negative = the window's current frame): both halves := frame.
void asResetPassCheckarameter(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  int32_t frame = ctx->s32(kA1);
  if (!track_present(t)) return;
  if (frame < 0) frame = static_cast<int32_t>(mem_read32(t + at::kFrameHistory) & 0xFFFFu);
  const uint32_t f = static_cast<uint32_t>(frame);
  mem_write32(t + at::kFrameHistory, (f << 16) + f);
}

// a0 = name (64 bits), a1 = BankDataHeader, a2 = start, a3 = end, t0 = part number, t1 group-A
// flag, t2 group-B flag (low bytes), t3 part-0 flag, f12 = rate; on the stack loop, still,
// reverse, target kind and character number. v0 = 0 started, 1 nothing done.
void asSceneAnimationStart(Ctx* ctx) {
  const uint64_t name = ctx->r64(kA0);
  const GuestAddr header = ctx->a1();
  const int32_t start = ctx->s32(kA2), end = ctx->s32(kA3);
  const uint16_t part_given = static_cast<uint16_t>(ctx->r32(kT0));
  const Selection sel_flags{(ctx->r32(kT1) & 0xFFu) != 0, (ctx->r32(kT2) & 0xFFu) != 0, ctx->r64(kT3) != 0, part_given};
  const float f12 = ctx->f(12);
  const int8_t loop = static_cast<int8_t>(stack_byte(ctx, 0));
  const int8_t still = static_cast<int8_t>(stack_byte(ctx, 1));
  const uint8_t reverse = stack_byte(ctx, 2), kind = stack_byte(ctx, 3), chr = stack_byte(ctx, 4);
  if (header == 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr record = mem_read32(header + bank_table::kBehavior);
  const float rate = ps2_clamp(ps2_clamp(f12) * (still == 0 ? 1.0f : 0.0f));
  if (kind == kKindCharacter) {
    character_start(ctx, chr, name, still != 0, static_cast<uint32_t>(end));
    return;
  }
  if (kind != kKindScenePart || record == 0) {
    ctx->set_v0(1);
    return;
  }
  const uint16_t part = part_by_number_or_name(ctx, part_given, name, header);
  const uint8_t rate_byte = static_cast<uint8_t>(ps2_float_to_int(ps2_clamp(rate * 100.0f)));
  bool started = false;
  walk_tracks("asSceneAnimationStart", record, kSceneStartVisitUnits, [&](GuestAddr entry, GuestAddr t) {
    if (!entry_selected(entry, part, sel_flags.part0) || !picked(t, sel_flags)) return true;
    started = true;
    call_game_args(ctx, game::asChangePlayRange, t, start, end);
    uint8_t flags = static_cast<uint8_t>((mem_read8(t + at::kMode) & 0xFEu) | reverse);
    flags = static_cast<uint8_t>((flags & 0xFDu) | ((static_cast<uint32_t>(loop) * 2u) & 0xFFu));
    mem_write8(t + at::kMode, flags);
    mem_write8(t + at::kRate, rate_byte);
    call_game_args(ctx, game::asResetPassCheckarameter, t, start);
    call_game_args(ctx, game::asStartAnimation, t);
    return true;
  });
  ctx->set_v0(started ? 0 : 1);
}

// a0 = name, a1 = BankDataHeader, a2 = part number, a3 group-A, t0 group-B, t1 part-0 flag,
// t2 target kind, t3 character number. v0 = 0 stopped, 1 nothing done.
void asSceneAnimationStop_S(Ctx* ctx) {
  const uint64_t name = ctx->r64(kA0);
  const GuestAddr header = ctx->a1();
  const uint16_t part_given = static_cast<uint16_t>(ctx->r32(kA2));
  const Selection sel_flags{ctx->r64(kA3) != 0, ctx->r64(kT0) != 0, ctx->r64(kT1) != 0, part_given};
  const uint8_t kind = static_cast<uint8_t>(ctx->r32(kT2)), chr = static_cast<uint8_t>(ctx->r32(kT3));
  if (header == 0) {
    ctx->set_v0(1);
    return;
  }
  if (kind == kKindCharacter) {
    if (chr >= character::kCount || !character_active(chr)) {
      ctx->set_v0(1);
      return;
    }
    for (uint32_t t = 0; t < kMotionTracks; ++t) {
      const int16_t m = current_motion(chr, t);
      if (m < 0) continue;
      const bool match = mem_read64(motion_record(chr, static_cast<uint32_t>(m)) + mortion_info::kName) == name;
      if (match || name == 0) call_game_args(ctx, game::asCharacterMortionStopRequest, chr, t);
      if (match) {
        ctx->set_v0(0);
        return;
      }
    }
    ctx->set_v0(1);
    return;
  }
  const GuestAddr record = kind == kKindScenePart ? mem_read32(header + bank_table::kBehavior) : 0;
  if (record == 0) {
    ctx->set_v0(1);
    return;
  }
  const uint16_t part = part_by_number_or_name(ctx, part_given, name, header);
  bool stopped = false;
  walk_tracks("asSceneAnimationStop_S", record, [&](GuestAddr entry, GuestAddr t) {
    if (!entry_selected(entry, part, sel_flags.part0)) return true;
    if (track_state(t) == 0 || !picked(t, sel_flags)) return true;
    mem_write8(t + at::kState, at::kSceneStopped);
    stopped = true;
    return true;
  });
  ctx->set_v0(stopped ? 0 : 1);
}

// a0 = a scene bank's BehaviorRecord: the auto-start tracks play, looping, from the top;
// every track gets the normal rate.
void asSceneAutoStartAnimation(Ctx* ctx) {
  walk_tracks("asSceneAutoStartAnimation", ctx->a0(), kStartVisitUnits, [&](GuestAddr, GuestAddr t) {
    const uint8_t flags = mem_read8(t + at::kMode);
    if ((flags & at::kModeAutoStart) != 0) {
      mem_write8(t + at::kMode, static_cast<uint8_t>(flags | at::kModeLoop));
      call_game_args(ctx, game::asStartAnimationFromTop, t, 1);
    }
    mem_write8(t + at::kRate, kNormalRate);
    return true;
  });
}

}  // namespace gm3::game
