// The background music: sequences by name under the story branch's verdict, the per-frame music
// logic (chase music, the timed stream change, the special battle's effects, scene tracking),
// and the scene music of story branches 1 to 3.
#include "game/file_loading/file_loading.h"  // StackLocals
#include "game/main/life_cycle.h"            // MC_NOW_LOADING
#include "game/main/main_loop.h"             // pBossInfo
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "game/triggers/trigger_state.h"  // idCurrentScene, bank_info
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

uint32_t rd(GuestAddr a) { return mem_read32(a); }
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

// Frames between the last chase event and the stop of the chase music. The count is loaded when a
// chase starts and drops only in frames without either chase event: the first such frame leaves
// 14, the fifteenth reaches 0 and stops the music.
constexpr int32_t kChaseDelay = 15;
// Lengths of the timed stream change in frames, since gPlayTbreak drops by one for each call of
// battle_state after the one that arms it.
constexpr int32_t kTimedShort = 660, kTimedLong = 900;
constexpr uint32_t kBossRecordFlag = 147;  // byte of the boss battle record

bool event(Ctx* ctx, uint32_t n) { return global_event(ctx, n); }
int32_t variable(Ctx* ctx, uint32_t n) { return global_variable(ctx, n); }
// Each caller checks for 1 to 5 before indexing a branch table with this value. Any other value
// means that no branch's music rules apply.
int32_t branch(Ctx* ctx) { return variable(ctx, music_var::kBranch); }

// A name "matches" a text when their first n characters are equal.
bool match(GuestAddr name, GuestAddr text, uint32_t n = 2) { return texts_equal_n(name, text, n); }

// The BankInfo row of the current scene, or 0 when idCurrentScene names no row.
GuestAddr current_scene_row() {
  const int32_t scene = idCurrentScene;
  // Rows 0 to 85 exist. The answer 0 is not a row, so callers must test for it before adding a
  // field offset.
  if (scene < 0 || scene > 85) return 0;
  return bank_info::row(static_cast<uint32_t>(scene));
}

void play(Ctx* ctx, GuestAddr name, int32_t volume = 127) {
  // This goes through SSPlaySQ, so the branch verdict may refuse the request, and an accepted one
  // may change gPlayingStageBGM. Chase music calls SSPlaySQ2 instead to avoid both.
  invoke(ctx, SSPlaySQ, {name, static_cast<uint32_t>(volume)});
}
void stop(Ctx* ctx, GuestAddr name) {
  invoke(ctx, SSStopSQ, {name, 1});
  // The stage code is cleared whatever the branch hook answered. When one sequence replaces
  // another, stop() must therefore come before play(), or it would wipe the code the new one has
  // just stored.
  gPlayingStageBGM = 0;
}
void effect(Ctx* ctx, uint32_t type, uint32_t depth) { invoke(ctx, SdSetEffect, {1, type, depth}); }
void stop_se(Ctx* ctx, GuestAddr bank, uint32_t number, uint32_t tag) { invoke(ctx, SSStopSE, {bank, number, tag}); }

// The playing stream's characters 2 to 7 are those of the timed stream.
bool timed_stream_playing() { return texts_equal_n(gPlayADS.addr() + 1, kTextTimedStream.addr(), 6); }

// A stage verdict: the code, refused (0) while chase music plays.
int32_t stage_verdict(int32_t code) { return gPlayingChaseBGM != 0 ? 0 : code; }

// Step 2 of the music logic: the special battle state's effects and the timed stream change.
void battle_state(Ctx* ctx, int32_t br) {
  // This part runs in each frame while the event holds. It stops the two effects under tag 0, and
  // battle_effects stops the same two under tag 1 later in the frame.
  if (event(ctx, music_ev::kBossDown)) {
    stop_se(ctx, kTextBank380.addr(), 15, 0);
    stop_se(ctx, kTextBank372.addr(), 75, 0);
    const GuestAddr stream = gPlayADS.addr();
    if (match(stream, kText1627.addr()) || match(stream, kText1628.addr()) || match(stream, kText1629.addr()))
      invoke(ctx, SdStopStream, {1});
  }
  // Zero means that no countdown is armed. Arming needs the timed stream to be playing and one of
  // the two variables to be 1; if both are, the shorter time wins.
  if (gPlayTbreak == 0) {
    if (!timed_stream_playing()) return;
    if (variable(ctx, music_var::kTimed660) == 1) {
      gPlayTbreak = kTimedShort;
    } else if (variable(ctx, music_var::kTimed900) == 1) {
      gPlayTbreak = kTimedLong;
    } else {
      return;
    }
    stop_se(ctx, kTextBank380.addr(), 15, 0);
    stop_se(ctx, kTextBankEffect27, 27, 0);
    stop_se(ctx, kTextBank372.addr(), 75, 0);
    return;
  }
  // The arming frame returned before this step, so a count of 660 runs out in the 660th call after
  // it.
  gPlayTbreak = gPlayTbreak - 1;
  if (gPlayTbreak > 0) return;
  // The stream may have changed during the countdown, so it is checked again, and only the timed
  // stream is stopped here.
  if (timed_stream_playing()) invoke(ctx, SdStopStream, {0});
  // Either event suppresses the effect and the new stream, but the countdown still ends below.
  if (!event(ctx, music_ev::kNoSpecialSlot) && !event(ctx, music_ev::kBossDown)) {
    // A missing boss record costs only effect 27 and one log line. The replacement stream does not
    // depend on it.
    const GuestAddr boss = pBossInfo;
    if (boss == 0) {
      static GroupLogOnce said{g_sound_reports};
      if (said.first()) log_printf("sound: the timed stream change ran out without a boss record");
    } else if (mem_read8(boss + kBossRecordFlag) != 0) {
      // Number 27 of this bank was stopped under tag 0 when the countdown was armed; it starts
      // here under tag 1.
      invoke(ctx, SSPlaySE, {kTextBankEffect27, 27, 1});
    }
    if (br == 5) {
      invoke(ctx, SSPlayADS, {kTextStreamAfter5.addr(), 255, 1});
    } else if (br >= 1 && br <= 4) {
      invoke(ctx, SSPlayADS, {kTextStreamAfter14.addr(), 255, 1});
    }
  }
  // Back at 0, the countdown can be armed again by a later frame that meets the conditions.
  gPlayTbreak = 0;
}

// Step 3: follow the current scene and run the branch's scene logic.
void scene_tracking(Ctx* ctx, int32_t br) {
  // Scenes below 6, negative numbers included, leave both scene codes as they are.
  if (idCurrentScene < 6) return;
  const GuestAddr row = current_scene_row();
  // Until the row is both loaded and drawn, gNowScene and gBfoScene keep their values. The change
  // is thus reported in the first frame in which the new scene counts as present, not when
  // idCurrentScene moves.
  if (row == 0 || rds(row + bank_info::kState) != 1 || rds(row + bank_info::kDrawn) != 1) return;
  // The first four characters of the name are read as one word, the same form scene_code builds,
  // so scenes compare as integers.
  gNowScene = rd(row + bank_info::kName);
  const bool changed = gNowScene.get() != gBfoScene.get();
  static constexpr GuestFn kProcs[5] = {Branch1BGMProc, Branch2BGMProc, Branch3BGMProc, Branch4BGMProc,
                                        Branch5BGMProc};
  // The branch procedure runs in every frame with a present scene, not just on a change, because
  // some music waits for an event while the player stays in the scene.
  if (br >= 1 && br <= 5) invoke(ctx, kProcs[br - 1], {changed ? 1u : 0u});
  // This must follow the call above: the procedures read gBfoScene as the previous scene, and an
  // earlier update would make it equal to the new one. The code also advances when no branch
  // applies.
  if (changed) gBfoScene = gNowScene.get();
}

// Step 4 without event 154: chase music.
void chase(Ctx* ctx, int32_t br) {
  if (event(ctx, music_ev::kChaseA) || event(ctx, music_ev::kChaseB)) {
    // Variable 77 at 1 drops the chase state without stopping a sequence, and the stop delay is
    // left alone.
    if (variable(ctx, music_var::kNoChase) == 1) {
      gPlayingChaseBGM = 0;
      return;
    }
    // A chase already under way returns before the delay is loaded again. If the events pause for
    // 10 frames and come back, 5 frames remain for the next pause.
    if (gPlayingChaseBGM != 0) return;
    if (br == 1 || br == 2) {
      // SSPlaySQ2 skips the branch verdict, so gPlayingStageBGM still names the stage music to
      // bring back after the chase.
      invoke(ctx, SSPlaySQ2, {kTextChase12, 127});
      gPlayingChaseBGM = br;
    } else if (br == 3 || br == 4) {
      invoke(ctx, SSPlaySQ2, {kTextChase34.addr(), 127});
      gPlayingChaseBGM = br;
    }
    gChaseStopDelay = kChaseDelay;
    return;
  }
  // The count goes on below 0 while nothing is chasing, which is why the next test treats any
  // value up to 0 as run out.
  gChaseStopDelay = gChaseStopDelay - 1;
  if (gChaseStopDelay > 0 || gPlayingChaseBGM == 0) return;
  // Copied before SSStopSQ runs the branch's stop hook, because a hook may clear gPlayingStageBGM,
  // as Branch2SSStopSQ does.
  const int32_t stage = gPlayingStageBGM;
  switch (br) {
    case 1:
      invoke(ctx, SSStopSQ, {kTextChase12, 1});
      // The chase state must be 0 before play(): Branch1SSPlaySQ refuses the stage music while it
      // is set. The other cases keep the same order.
      gPlayingChaseBGM = 0;
      if (variable(ctx, music_var::kNoChase) != 1) {
        // Variable 38 is both switch and volume: 70 restarts the stage music at 70, while 0 or
        // less leaves it silent.
        const int32_t restart = variable(ctx, music_var::kBranch1Restart);
        if (restart > 0) play(ctx, kTextBranch1Stage, restart);
      }
      break;
    case 2:
      invoke(ctx, SSStopSQ, {kTextChase12, 1});
      gPlayingChaseBGM = 0;
      variable(ctx, music_var::kNoChase);  // read, and nothing restarts
      break;
    case 3:
      invoke(ctx, SSStopSQ, {kTextChase34.addr(), 1});
      gPlayingChaseBGM = 0;
      if (variable(ctx, music_var::kNoChase) != 1) {
        // Codes 5 and 4 are those Branch3SSPlaySQ gives for these two texts, so the stage music
        // from before the chase returns.
        if (stage == 5) play(ctx, kText69.addr());
        else if (stage == 4) play(ctx, kText67.addr());
      }
      break;
    case 4:
      invoke(ctx, SSStopSQ, {kTextChase34.addr(), 1});
      gPlayingChaseBGM = 0;
      if (variable(ctx, music_var::kNoChase) != 1) {
        if (stage == 9) play(ctx, kText73.addr());
        else if (stage == 8) play(ctx, kText68.addr());
        else if (stage == 7) play(ctx, kText71.addr());
        else if (stage == 6) play(ctx, kText74.addr());
      }
      break;
    case 5:
      if (variable(ctx, music_var::kNoChase) != 1 && stage == 9) play(ctx, kText73.addr());
      break;
    default: break;
  }
}

// Step 4 with event 154: the special battle's effects.
void battle_effects(Ctx* ctx) {
  // Both events also cancel a countdown that battle_state armed earlier in the same frame.
  if (event(ctx, music_ev::kBattleEnd)) {
    stop_se(ctx, kTextBank380.addr(), 15, 1);
    stop_se(ctx, kTextBank372.addr(), 75, 1);
    gPlayTbreak = 0;
  }
  if (event(ctx, music_ev::kBossDown)) {
    // The event can stay set for many frames, so this flag lets effect 59 start once. BranchSELoad
    // clears it for the next game.
    if (gBossMariDead == 0) {
      invoke(ctx, SSPlaySE, {kTextBank372.addr(), 59, 1});
      gBossMariDead = 1;
    }
    stop_se(ctx, kTextBank380.addr(), 15, 1);
    stop_se(ctx, kTextBank372.addr(), 75, 1);
    gPlayTbreak = 0;
  }
}

}  // namespace

// ---- Sequences by name -----------------------------------------------------------------------------

void SSFindSQSPU2(Ctx* ctx) {
  // The upper-cased copy lives in this call's frame, so the caller's text stays unchanged. Table
  // names are compared as stored, which means that only upper-case entries can match a name with
  // letters.
  StackLocals frame(ctx, kBankNameBuffer);
  const GuestAddr buffer = frame.at(0);
  copy_name_to_frame(buffer, ctx->a0(), kBankNameBuffer, true, "sequence name");
  for (uint32_t i = 0; i < file_sq::kRecords; ++i) {
    const uint32_t name = rd(gFileSQ.addr() + i * file_sq::kBytes + file_sq::kName);
    // A record with a null name ends the table early, and records after it are not searched.
    if (name == 0) break;
    // The compare includes the terminating NUL, so a mere prefix does not match. With duplicate
    // names the first record wins.
    if (texts_equal_n(name, buffer, kBankNameBuffer)) return ctx->set_v0(i);
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

void SSPlaySQ2(Ctx* ctx) {
  const uint32_t name = ctx->a0(), volume = ctx->a1();
  // No branch is asked here, so a direct call plays in any branch and leaves gPlayingStageBGM
  // alone.
  const int32_t i = invoke_s32(ctx, SSFindSQSPU2, {name});
  if (i < 0) {
    invoke(ctx, printf, {kTextUnknownSequence.addr(), name});
    return;
  }
  const GuestAddr r = gFileSQ.addr() + static_cast<uint32_t>(i) * file_sq::kBytes;
  invoke(ctx, SdPlaySQ, {kTextSoundDataFile.addr(), name, rd(r + file_sq::kThird), volume, 0,
                         rd(r + file_sq::kEffectType), rd(r + file_sq::kEffectDepth)});
}

void SSPlaySQ(Ctx* ctx) {
  const uint32_t name = ctx->a0(), volume = ctx->a1();
  static constexpr GuestFn kVerdicts[5] = {Branch1SSPlaySQ, Branch2SSPlaySQ, Branch3SSPlaySQ, Branch4SSPlaySQ,
                                           Branch5SSPlaySQ};
  const int32_t br = branch(ctx);
  // Outside branches 1 to 5 the verdict is 0 and nothing plays.
  const int32_t verdict = br >= 1 && br <= 5 ? invoke_s32(ctx, kVerdicts[br - 1], {name}) : 0;
  if (verdict == 0) return;
  invoke(ctx, SSPlaySQ2, {name, volume});
  // The verdict is stored even if SSPlaySQ2 found no record for the name, since that call reports
  // nothing back. Code 99 plays the sequence but keeps the old code.
  if (verdict != kPlayAndKeepCode) gPlayingStageBGM = verdict;
}

void SSStopSQ(Ctx* ctx) {
  const uint32_t name = ctx->a0(), fade = ctx->a1();
  static constexpr GuestFn kHooks[5] = {Branch1SSStopSQ, Branch2SSStopSQ, Branch3SSStopSQ, Branch4SSStopSQ,
                                        Branch5SSStopSQ};
  const int32_t br = branch(ctx);
  // The hook runs before any sound call and may itself change the stage code. Without a branch the
  // request ends here, volume included.
  const int32_t allowed = br >= 1 && br <= 5 ? invoke_s32(ctx, kHooks[br - 1], {name}) : 0;
  if (allowed == 0) return;
  if (fade != 0) invoke(ctx, SSVolumeSQ, {name, 0, 1});
  invoke(ctx, SdStopSQ, {name});
}

void SSVolumeSQ(Ctx* ctx) { invoke(ctx, SdVolumeSQ, {ctx->a0(), ctx->a1(), ctx->a2()}); }

void SSVolumeAdjustSQ(Ctx* ctx) { ctx->set_v0(ctx->a1()); }

// ---- Branch verdicts and stop hooks ---------------------------------------------------------------

void Branch1SSPlaySQ(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  // The stage text needs two equal characters, the other two texts four. A name matching none of
  // them is accepted before any chase or event check.
  if (!match(name, kTextBranch1Stage) && !match(name, kText1472.addr(), 4) && !match(name, kText1473.addr(), 4))
    return ctx->set_v0(1);
  if (gPlayingChaseBGM != 0) return ctx->set_v0(0);
  // Event 945 accepts the stage music before events 954, 957 and 959 are looked at, but it cannot
  // override a chase.
  if (event(ctx, 945)) return ctx->set_v0(1);
  // Event 954 allows the stage music only in the scene named by @1474, and a missing row counts as
  // another scene. Passing this test still leaves 957 and 959 to refuse.
  if (event(ctx, 954)) {
    const GuestAddr row = current_scene_row();
    if (row == 0 || !bytes_equal(row + bank_info::kName, kText1474.addr(), 4)) return ctx->set_v0(0);
  }
  if (event(ctx, 959) || event(ctx, 957)) return ctx->set_v0(0);
  ctx->set_v0(1);
}

void Branch2SSPlaySQ(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  // Names that match neither text play even during a chase and leave the stage code alone.
  int32_t v = kPlayAndKeepCode;
  if (match(name, kText70.addr())) v = stage_verdict(2);
  else if (match(name, kText72.addr())) v = stage_verdict(3);
  ctx->set_v0(static_cast<uint32_t>(v));
}

void Branch3SSPlaySQ(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  int32_t v = kPlayAndKeepCode;
  if (match(name, kText67.addr())) v = stage_verdict(4);
  else if (match(name, kText69.addr())) v = stage_verdict(5);
  ctx->set_v0(static_cast<uint32_t>(v));
}

void Branch1SSStopSQ(Ctx* ctx) { ctx->set_v0(1); }

void Branch2SSStopSQ(Ctx* ctx) {
  // Five characters are compared here but two in the verdict, so a name that was given code 3 does
  // not necessarily clear it when stopped.
  if (match(ctx->a0(), kText72.addr(), 5)) gPlayingStageBGM = 0;
  ctx->set_v0(1);
}

void Branch3SSStopSQ(Ctx* ctx) { ctx->set_v0(1); }

// ---- Scene music of branches 1 to 3 ------------------------------------------------------------------

void Branch1BGMProc(Ctx* ctx) {
  const bool changed = ctx->a0() != 0;
  const uint32_t scene = gNowScene, prev = gBfoScene;
  const GuestAddr stage = kTextBranch1Stage;
  if (!changed) {
    // Covers event 945 becoming set while the scene stays the same. Once the verdict has stored
    // code 1, the last test keeps later frames from starting the music again.
    if (scene == scene_code("1A04") && event(ctx, 945) && gPlayingStageBGM != 1) {
      // The sequence starts at volume 0 and is then sent to 90, so the start has to come first.
      play(ctx, stage, 0);
      invoke(ctx, SdVolumeSQ, {stage, 90, 1});
    }
    return;
  }
  if (prev == kSceneBefore) {
    if (scene == scene_code("1B01")) {
      play(ctx, stage, 100);
    } else if (scene == scene_code("1A11")) {
      if (!event(ctx, 1045)) play(ctx, stage, 70);
    } else if (scene == scene_code("1A02")) {
      if (event(ctx, 952) && !event(ctx, 1045)) play(ctx, stage, 70);
    }
    return;
  }
  // Between two scenes of the branch the running sequence only changes volume; nothing is started
  // here.
  if (scene == scene_code("1B04")) {
    invoke(ctx, SdVolumeSQ, {stage, 127, 1});
  } else if (scene == scene_code("1B01")) {
    invoke(ctx, SdVolumeSQ, {stage, 110, 1});
  }
}

void Branch2BGMProc(Ctx* ctx) {
  // Unlike branches 1 and 3, this branch does nothing in frames without a scene change.
  if (ctx->a0() == 0) return;
  const uint32_t scene = gNowScene, prev = gBfoScene;
  const GuestAddr s70 = kText70.addr(), s72 = kText72.addr();
  if (prev == kSceneBefore) {
    if (scene == scene_code("2D02")) {
      effect(ctx, 3, 127);
    } else if (scene == scene_code("2A01")) {
      if (!event(ctx, 1167)) play(ctx, s70);
    } else if (scene == scene_code("0A17")) {
      if (event(ctx, 1427)) {
        play(ctx, s72);
      } else {
        invoke(ctx, SdStopSQAll, {1});
        // SdStopSQAll does not pass through stop(), so the stage code has to be cleared by hand.
        gPlayingStageBGM = 0;
      }
    } else if (scene == scene_code("0B01")) {
      play(ctx, s72);
    }
    return;  // "2A02" after the start does nothing either
  }
  if (scene == scene_code("2A02")) {
    if (prev == scene_code("2B05")) stop(ctx, s70);
  } else if (scene == scene_code("2B05")) {
    if (!event(ctx, 969)) play(ctx, s70);
  } else if (scene == scene_code("0A17")) {
    if (prev == scene_code("2A01")) {
      // Code 2 belongs to @70, so the stop is sent only when that is the recorded stage music. It
      // precedes play() so that code 3 survives.
      if (gPlayingStageBGM == 2) stop(ctx, s70);
      if (event(ctx, 1427)) play(ctx, s72);
    }
  } else if (scene == scene_code("2A01")) {
    if (prev == scene_code("0A17") && !event(ctx, 1427)) {
      play(ctx, s70);
    } else if (gPlayingStageBGM == 3) {
      stop(ctx, s72);
    }
  } else if (scene == scene_code("2D01")) {
    effect(ctx, 0, 0);
    zero_guest_bytes(gPlaySESp1.addr(), kPlaySESp1Bytes);
    zero_guest_bytes(gSavePlaySESp1.addr(), kPlaySESp1Bytes);
  } else if (scene == scene_code("2D03")) {
    effect(ctx, 3, 127);
  } else if (scene == scene_code("0A01")) {
    effect(ctx, 0, 0);
  }
}

void Branch3BGMProc(Ctx* ctx) {
  const bool changed = ctx->a0() != 0;
  const uint32_t scene = gNowScene, prev = gBfoScene;
  const GuestAddr s67 = kText67.addr(), s69 = kText69.addr();
  if (!changed) {
    if (scene == scene_code("3D03")) {
      // Event 996 may arrive after the scene was entered, so it is polled here. Code 5 shows that
      // @69 has already been accepted.
      if (!event(ctx, 943) && !event(ctx, 982) && gPlayingStageBGM != 5 && event(ctx, 996)) play(ctx, s69);
    } else if (scene == scene_code("3A01")) {
      if (gPlayingStageBGM != 4 && event(ctx, 977)) play(ctx, s67);
    }
    return;
  }
  if (prev == kSceneBefore) {
    if (scene == scene_code("3E01")) {
      effect(ctx, 3, 120);
      play(ctx, s69);
    } else if (scene == scene_code("3D03")) {
      if (!event(ctx, 943) && !event(ctx, 982)) play(ctx, s69);
    } else if (scene == scene_code("3C05")) {
      effect(ctx, 0, 0);
    } else if (scene == scene_code("3A01")) {
      // Only the effect is set on arrival; the music waits for event 977 in a later frame of the
      // same scene.
      effect(ctx, 3, 120);
    }
    return;
  }
  if (scene == scene_code("3D01")) {
    stop(ctx, s69);
  } else if (scene == scene_code("BT31")) {
    stop(ctx, s67);
  } else if (scene == scene_code("3F01")) {
    effect(ctx, 0, 0);
    stop(ctx, s69);
    play(ctx, s67);
  } else if (scene == scene_code("3D05")) {
    effect(ctx, 3, 120);
  } else if (scene == scene_code("3E01")) {
    effect(ctx, 3, 120);
    play(ctx, s69);
  } else if (scene == scene_code("3D03")) {
    effect(ctx, 0, 0);
    // Event 943 leaves the music as it is. Without it, event 982 ends @67, and otherwise @69 needs
    // event 996, which a first scene of 3D03 does not ask for.
    if (!event(ctx, 943)) {
      if (!event(ctx, 982)) {
        if (event(ctx, 996)) play(ctx, s69);
      } else {
        stop(ctx, s67);
      }
    }
  } else if (scene == scene_code("3C06")) {
    effect(ctx, 0, 0);
    stop(ctx, s67);
  } else if (scene == scene_code("3C05")) {
    effect(ctx, 0, 0);
  } else if (scene == scene_code("3A02")) {
    effect(ctx, 3, 120);
    play(ctx, s67);
  } else if (scene == scene_code("3A01")) {
    effect(ctx, 3, 120);
  }
}

// ---- The per-frame music logic and the state after a load -------------------------------------------

void SSBGMProc(Ctx* ctx) {
  // One branch value serves the whole frame, so all steps follow the same rules even if a call
  // changes variable 29.
  const int32_t br = branch(ctx);
  if (event(ctx, kEventNoSoundEffects)) invoke(ctx, SdStopSEAll);
  if (event(ctx, music_ev::kBattle)) battle_state(ctx, br);
  scene_tracking(ctx, br);
  // A load holds back only the chase and battle effects; the countdown and the scene tracking
  // above have already run.
  if (MC_NOW_LOADING != 0) return;
  if (!event(ctx, music_ev::kBattle)) {
    // Either event freezes the chase logic: no chase starts, and the stop delay does not count
    // down.
    if (event(ctx, music_ev::kNoSpecialSlot) || event(ctx, music_ev::kBossDown)) return;
    chase(ctx, br);
  } else {
    battle_effects(ctx);
  }
}

void BranchSELoad(Ctx* ctx) {
  const int32_t br = branch(ctx);
  // These two banks are requested for any branch value, and the branch's own bank comes third if
  // there is one.
  invoke(ctx, SSLoadSE, {kTextBank372.addr(), 0});
  invoke(ctx, SSLoadSE, {kTextBankCommon.addr(), 0});
  GuestAddr own = 0;
  switch (br) {
    case 1: own = kTextBranch1Bank; break;
    case 2: own = kTextBranch2Bank; break;
    case 3: own = kTextMonsterBankB.addr(); break;
    case 4: own = kTextBranch4Bank.addr(); break;
    case 5: own = kTextBankEffect27; break;
    default: break;
  }
  if (own != 0) invoke(ctx, SSLoadSE, {own, 0});
  // Clearing variable 77 lets chase music start again in the loaded game.
  invoke(ctx, ssTrigSetVariable, {music_var::kNoChase, 0, 1, 0});
  gPlayTbreak = 0;
  gBossMariDead = 0;
  gPlayMidiDemoVol = 0;
  // A zero first byte makes the saved name an empty text; the other bytes stay as they were.
  mem_write8(gPlayMidiDemo.addr(), 0);
}

}  // namespace gm3::game
