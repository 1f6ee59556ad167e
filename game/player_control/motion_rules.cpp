// The player's motion rules, run by the motion function operation for the player after its
// own steps, on the values that operation read at its start: death by falling, the end of a
// forced stand-up, the motion event flag, the pad-move step, the scene part of a few motions,
// the trigger flags and variables that follow the motion, the mashing test's life, the run
// counter of the boss battle, idle motions, the panic start and end, the invincibility around
// the release motions, the holds and the catch, and death at the end of a held motion.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/motion_functions.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace player {
namespace {

constexpr const char* kWho = "asCharacterMortionFunctionOperation";

// The event flag of the last player frame's forced stand-up, the run counter and the frames
// left in the catch sequence.
inline constexpr GuestGlobal<int32_t> ForceStandup{0x01944964};
inline constexpr GuestGlobal<int32_t> MoveFrame{0x01944A84};
inline constexpr GuestGlobal<int32_t> iCatchLoop{0x019449CC};

constexpr float kFallLimit = -30000.0f;
constexpr int32_t kAllHitPoints = 100000000;
constexpr int32_t kRunBoost = 30, kRunFrames = 5;
constexpr uint32_t kBossRunCounter = 68;  // BossInfo s32
constexpr int32_t kIdleTicks = 3000;
constexpr int32_t kDeathFrame = 660;
constexpr GuestAddr kDeathSoundBank = 0x01937288;  // the bank's name (game data)
constexpr int32_t kDeathEffect = 5;

constexpr uint64_t kScenePartKey = 0x0001D3ACFE1972CBull;  // in the player's room bank
constexpr uint64_t kHoldPartKey = 0x70E586BD2A900B2Bull;   // in the holder's shape bank


// Events.
constexpr int32_t kEventBossFight = 154, kEventBossCatch = 135, kEventForceStandup = 176, kEventMotion = 85,
                  kEventSubKind1 = 75, kEventScenePart = 76, kEventFuncKind12 = 77, kEventFuncKind17 = 138,
                  kEventLockedQuiet = 73;

void req(Ctx* ctx, int32_t motion) { request_motion(ctx, kChange, motion); }
void set_event(Ctx* ctx, int32_t n, bool on) {
  call_game_args(ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, 0);
}
int32_t variable(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, 0);
  return ctx->v0_s32();
}
void cancel_mashing(Ctx* ctx) { call_game_args(ctx, asRapidLeverChangeOperate, 1, 0, 0, 0, 0); }
int32_t panic_history(Ctx* ctx) {
  call_game_args(ctx, asPanicStatusCheck, 1);
  return ctx->v0_s32();
}
float draw(Ctx* ctx) {
  call_game(ctx, rndf);
  return ctx->f(0);
}
// The model-part table of bank b; 0 (logged once per caller) for a bank outside the table.
GuestAddr bank_parts(int32_t bank, const char* what, LogOnce& logged) {
  if (valid_bank(bank)) return pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (logged.first()) {
    log_printf("%s: %s names bank %d, outside the bank table; its part is left alone", kWho, what, bank);
  }
  return 0;
}
GuestAddr find_part(Ctx* ctx, GuestAddr table, uint64_t key) {
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelParts);
  return ctx->v0();
}
// A part found outside the game's memory (0 included) is no part: nothing is switched.
void switch_part(GuestAddr part, bool off) {
  if (!game_record_present(part, model_parts::kRecordBytes)) return;
  const uint32_t w = mem_read32(part + model_part::kFlags);
  mem_write32(part + model_part::kFlags, off ? w | model_part::kOffBit : w & ~model_part::kOffBit);
}
// Writes the loop-blend field of c's motion m; a motion entry outside the game's memory takes
// nothing.
void set_loop_blend(GuestAddr c, int32_t m, uint16_t v) {
  const GuestAddr e = checked_motion_entry(kWho, c, m);
  if (e != 0) mem_write16(e + mi::kLoopBlend, v);
}

// Rules 1 to 16: in every player frame.
void frame_rules(Ctx* ctx, GuestAddr c, const MotionFunctions& f) {
  if (mem_read_f32(c + chr::kPos + 4) < kFallLimit) {
    req(ctx, 102);
    call_game_args(ctx, PlayerDamage, kAllHitPoints);
  }
  if (global_event(ctx, kEventBossFight) && global_event(ctx, kEventBossCatch)) set_event(ctx, kEventBossCatch, false);
  const int32_t standup = global_event(ctx, kEventForceStandup) ? 1 : 0;
  if (ForceStandup.get() != 0 && standup == 0) {
    req(ctx, 0);
    cancel_mashing(ctx);
  }
  ForceStandup = standup;
  set_event(ctx, kEventMotion, f.event_kind == 4);

  uint16_t step = 1536;
  if (f.func_kind == 16) step = 2048;
  else if (f.func_kind == 15 || f.func_kind == 3) step = (f.m == 193 || f.m == 181 || f.m == 190 || f.m == 145) ? 128 : 256;
  else if (f.func_kind == 12) step = 16384;
  mem_write16(c + chr::kTurnSpeed, step);

  static LogOnce room_logged;
  GuestAddr part = 0;
  const int32_t room = static_cast<int16_t>(mem_read16(character::record(0) + chr::kSceneNo));
  if (room >= 0) {
    const GuestAddr table = bank_parts(room, "the player's room", room_logged);
    if (table != 0) part = find_part(ctx, table, kScenePartKey);
  }
  switch_part(part, true);
  set_event(ctx, kEventSubKind1, f.sub_kind == 1);
  if (f.sub_kind == 1) switch_part(part, false);
  set_event(ctx, kEventScenePart, false);
  if (f.sub_kind == 3 || f.func_kind == 4) {
    set_event(ctx, kEventScenePart, true);
    switch_part(part, false);
  }
  set_event(ctx, kEventFuncKind12, f.func_kind == 12);
  set_event(ctx, kEventFuncKind17, f.func_kind == 17 || (f.func_kind == 3 && global_event(ctx, kEventBossCatch)));
  call_game_args(ctx, asCatWalkEventOperation, f.posture == 24 ? 1 : 0);
  if (f.p == 81 && f.m != 81) call_game_args(ctx, ssTrigSetVariable, 52, 2, 1, 0);

  bool keep = false;
  if (f.m == 232) {
    keep = true;
  } else if (f.p == 232) {
    const int32_t v = variable(ctx, 82);
    if (v == 4) call_game_args(ctx, ssTrigSetVariable, 82, 5, 1, 0);
    else if (v == 14) call_game_args(ctx, ssTrigSetVariable, 82, 15, 1, 0);
    cancel_mashing(ctx);
  }
  if ((f.m == 96 || f.m == 95) && global_event(ctx, kEventLockedQuiet)) req(ctx, 123);
  if (f.m == 65) keep = true;
  else if (f.p == 65) cancel_mashing(ctx);
  if (f.posture != 23 && !keep) cancel_mashing(ctx);

  MoveFrame = (f.posture == 5 || f.posture == 4) ? wrap_add(MoveFrame.get(), 1) : 0;
  if (MoveFrame.get() >= kRunFrames) {
    if (pBossInfo.get() != 0 && game_record_present(pBossInfo.get() + kBossRunCounter)) {
      const GuestAddr counter = pBossInfo.get() + kBossRunCounter;
      mem_write32(counter, mem_read32(counter) + kRunBoost);
    }
    MoveFrame = 0;
  }
}

// The panic reset and update cases of the two panic switches.
void panic_reset(Ctx* ctx) {
  call_game_args(ctx, asPanicEventOperation, 1, 0);
  if ((panic_history(ctx) & 3) == 3) req(ctx, 162);
}
void panic_update(Ctx* ctx, const MotionFunctions& f, bool running_has_own_end) {
  call_game_args(ctx, asPanicEventOperation, 0, f.func_kind);
  if ((panic_history(ctx) & 1) != 0) return;
  if (f.func_kind == 15) req(ctx, 13);
  else if (f.func_kind == 14 && running_has_own_end) req(ctx, 2);
  else req(ctx, 0);
}

// Rules 21 to 23: the panic switches, unless the player is dead.
void panic_switches(Ctx* ctx, const MotionFunctions& f) {
  if (static_cast<int32_t>(mem_read32(character::record(0) + chr::kHp)) <= 0) return;
  bool handled = false;
  const uint32_t pi = static_cast<uint32_t>(f.posture + 1);
  if (pi < kPanicPostureWords) {
    const GuestAddr word = mem_read32(kPanicPostureTable + 4 * pi);
    if (word == kPostureReset) {
      panic_reset(ctx);
      handled = true;
    } else if (word == kPostureUpdate) {
      panic_update(ctx, f, true);
      handled = true;
    } else if (word == kPostureHandled1 || word == kPostureHandled2) {
      handled = true;
    } else if (word != kPostureNotHandled) {
      call_guest_from_data(ctx, word, "asCharacterMortionFunctionOperation");
    }
  }
  if (handled) return;
  const uint32_t ki = static_cast<uint32_t>(static_cast<int32_t>(f.func_kind));
  if (ki >= kPanicKindWords) return;
  const GuestAddr word = mem_read32(kPanicKindTable + 4 * ki);
  if (word == kKindReset) panic_reset(ctx);
  else if (word == kKindUpdate) panic_update(ctx, f, false);
  else if (word != kKindNothing) call_guest_from_data(ctx, word, "asCharacterMortionFunctionOperation");
}

// Rule 27: glues the player to the holder's hold part; turns it toward the holder on the
// first of the n frames.
void catch_step(Ctx* ctx, GuestAddr c, uint32_t holder, int32_t n) {
  if (iCatchLoop.get() == 0) return;
  static LogOnce bank_logged, part_logged;
  const GuestAddr h = character::record(holder);
  const GuestAddr table = bank_parts(static_cast<int16_t>(mem_read16(h + chr::kShapeBank)), "the holder", bank_logged);
  const GuestAddr found = table == 0 ? 0 : find_part(ctx, table, kHoldPartKey);
  const GuestAddr part = game_record_present(found, model_parts::kRecordBytes) ? found : 0;  // none outside the game's memory
  if (part == 0) {
    if (table != 0 && part_logged.first()) {
      log_printf("%s: holder %u has no hold part; the catch step is left out", kWho, holder);
    }
    return;
  }
  const GuestAddr pos = c + chr::kPos;
  if (iCatchLoop.get() == n) {
    mh::copy_quad(pos, part + model_part::kWorldPos);
    mh::Frame frame(ctx, 32);
    mh::store_vec(frame.at(0), mh::sub4(mh::load_vec(h + chr::kPos), mh::load_vec(pos)));
    mh::store_vec(frame.at(16), {0.0f, 0.0f, 1.0f, 1.0f});
    call_game_args(ctx, asRadianByVectors, frame.at(0), frame.at(16), 1);
    mem_write32(c + chr::kFacing, ctx->v0() & 0xFFFF);
  } else {
    mem_write32(pos, mem_read32(part + model_part::kWorldPos));
    mem_write32(pos + 8, mem_read32(part + model_part::kWorldPos + 8));
  }
  iCatchLoop = wrap_sub(iCatchLoop.get(), 1);
}

void arm_boss_muteki() { vsBossMuteki = kMutekiArmed; }

// Rules 26 and 27: the reactions to being held.
void hold_rules(Ctx* ctx, GuestAddr c, const MotionFunctions& f) {
  call_game_args(ctx, asMaribelLockedByAnything, 1);
  const uint32_t lock = ctx->v0();
  const uint32_t holder = lock & 0xFF00, kind = lock & 0xFF;
  const int16_t m = f.m;
  if (lock == 0) {
    if (m == 179) {
      req(ctx, 0);
      call_game(ctx, asDualShockVibrationOff);
    }
    if (m == 226 || m == 35) {
      req(ctx, 227);
      arm_boss_muteki();
    }
    if (m == 230 || m == 229) {
      req(ctx, 231);
      arm_boss_muteki();
    }
    iCatchLoop = 0;
    return;
  }
  struct Holder {
    uint32_t record;
    int32_t catch_frames;
    int16_t held_motions[4];
    int16_t pinned, pinned_too, caught_light, caught;
  };
  static constexpr Holder kBoss{32, 46, {229, 230, 46, 229}, 64, 64, 46, 229};
  static constexpr Holder kMonster{2, 25, {35, 58, 41, 226}, 44, 45, 58, 35};
  const Holder* by = holder == 0x200 ? &kBoss : holder == 0x100 ? &kMonster : nullptr;
  if (by != nullptr) {
    if (kind == 3) {
      if (m != by->pinned && m != by->pinned_too) req(ctx, by->pinned);
    } else if (kind == 2) {
      if (m != 123) req(ctx, 123);
    } else if (kind == 1) {
      bool held = false;
      for (int16_t x : by->held_motions) held = held || x == m;
      if (!held) {
        req(ctx, f.sub_kind == 1 ? by->caught_light : by->caught);
        iCatchLoop = by->catch_frames;
      }
      catch_step(ctx, c, by->record, by->catch_frames);
    }
    return;
  }
  if (holder != 0 || kind == 0) return;
  if (global_event(ctx, kEventFuncKind12) || global_event(ctx, kEventFuncKind17)) return;
  if (kind == 2) {
    if (m != 24 && m != 25) {
      req(ctx, 24);
      call_game(ctx, asDualShockVibrationOff);
    }
  } else if (kind == 1) {
    if (m != 179) {
      req(ctx, 179);
      call_game_args(ctx, asDualShockVibrationOn_Light, 30000);
    }
  }
}

}  // namespace

void player_motion_rules(Ctx* ctx, GuestAddr c, const MotionFunctions& f) {
  frame_rules(ctx, c, f);
  if (static_cast<int32_t>(mem_read32(c + chr::kScriptMotion)) != -1) return;

  if (f.m == 0 && static_cast<int32_t>(mem_read32(c + chr::kIdleTicks)) >= kIdleTicks &&
      (FrameCounter.get() & 31) == 0 && draw(ctx) > 0.8f && !global_event(ctx, kEventBossFight)) {
    req(ctx, draw(ctx) > 0.5f ? 1 : 154);
  }
  if (f.m == 137) AfterPanicStartMuteki = kMutekiArmed;
  if ((panic_history(ctx) & 3) == 1) {
    set_loop_blend(character::record(0), 137, 0xFFFF);
    req(ctx, 137);
  } else {
    panic_switches(ctx, f);
    if (f.m == 164 && (FrameCounter.get() & 3) == 0) {
      const uint16_t blend = draw(ctx) <= 0.3f ? 0xFFFF : 0;
      set_loop_blend(c, f.m, blend);
    }
  }
  if (f.m == 227 || f.m == 231) arm_boss_muteki();
  hold_rules(ctx, c, f);
  call_game_args(ctx, asMaribelLockedByAnything, 2);

  const int32_t player = Player_BankID.get();
  if (f.m == 24 && f.frame >= kDeathFrame && character::valid(player) &&
      static_cast<int32_t>(mem_read32(character::record(static_cast<uint32_t>(player)) + chr::kHp)) > 0) {
    call_game_args(ctx, PlayerDamage, kAllHitPoints);
    call_game_args(ctx, SSPlaySE, kDeathSoundBank, kDeathEffect, 1);
  }
  if (f.posture != 27) mem_write32(c + chr::kAimMode, 0);
}

}  // namespace player
}  // namespace gm3::game
