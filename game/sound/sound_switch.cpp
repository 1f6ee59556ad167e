// Sound off and on around a full-screen movie: the driver layer stops everything that plays and
// parks the command queue, then brings the queue, the stream set-up, the effects and the music
// master volume back; the game layer keeps the repeating effects and restarts the stage music.
#include <vector>

#include "game/file_loading/file_loading.h"  // gADSOpenSync
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int kStreamStopFrames = 100;
constexpr int kFramesAfterSoundOn = 7;

void frame(Ctx* ctx) { invoke(ctx, sceGsSyncV, {0}); }

void copy_table(GuestAddr to, GuestAddr from) { copy_guest_bytes(to, from, kPlaySESp1Bytes); }

// The stage music of a number, for the story branch that uses it; 0 when the pair is unknown.
GuestAddr stage_music(int32_t branch, int32_t stage) {
  switch (branch) {
    case 2: return stage == 2 ? kText70.addr() : stage == 3 ? kText72.addr() : 0;
    case 3: return stage == 4 ? kText67.addr() : stage == 5 ? kText69.addr() : 0;
    case 4:
      switch (stage) {
        case 6: return kText74.addr();
        case 7: return kText71.addr();
        case 8: return kText68.addr();
        case 9: return kText73.addr();
        default: return 0;
      }
    case 5: return stage == 9 ? kText73.addr() : 0;
    default: return 0;
  }
}

}  // namespace

void SdSoundDisable(Ctx* ctx) {
  if (gSdADSPhase != 0) {
    invoke(ctx, SdStopStream, {0});
    // bound: a fixed table's size (the kStreamStopFrames frames a stream has to stop)
    for (int k = 0; k < kStreamStopFrames && gSdADSPhase != 0; ++k) {
      invoke(ctx, SdProc);
      frame(ctx);
    }
    const StatusPolls stopped = poll_status("SdSoundDisable", [ctx] { return invoke(ctx, SdIsPlayingStream) == 0; });
    if (!stopped.answered)
      log_printf("sound: the stream still plays after %d polls; the sound goes off anyway", stopped.polls);
  }
  zero_guest_bytes(gPlayADS.addr(), play_ads::kBytes);
  gSdADSPhase = 0;
  gADSOpenSync = 0;
  gSdADSStop = 0;
  invoke(ctx, SdStopSQAllNow);
  invoke(ctx, SdStopSEAllSp1);
  zero_guest_bytes(gSdSE.addr(), kSdSEBytes);
  invoke(ctx, SdStopSECH, {kAllVoices, 0});
  queue_command(ctx, sd_cmd::kSoundOff, 0, 0);
  wait_sema(ctx, fss_sid);
  queue_command(ctx, sd_cmd::kSoundOff2, gTransADS.addr(), 0);
  signal_sema(ctx, fss_sid);
  invoke(ctx, SdSetEffectDontSave, {1, 0, 0});
  invoke(ctx, SdSetEffectDontSave, {0, 0, 0});
  invoke(ctx, FSS_Thread_Sync);
  invoke(ctx, SuspendThread, {static_cast<uint32_t>(fss_tid.get())});
}

void SdSoundEnable(Ctx* ctx) {
  invoke(ctx, ResumeThread, {static_cast<uint32_t>(fss_tid.get())});
  queue_command(ctx, sd_cmd::kSoundOn, 0, 0);
  wait_sema(ctx, fss_sid);
  const GuestAddr status = ee_stat_address(ctx) + ee_stat::kStreamStatus;
  if (game_record_present(status)) mem_write32(status, mem_read32(status) & ~ee_stat::kStreamSetUpDone);
  queue_command(ctx, sd_cmd::kStreamSetUp, gTransADS.addr(), 0);
  wait_stream_set_up(ctx, "SdSoundEnable");
  signal_sema(ctx, fss_sid);
  for (uint32_t core : {0u, 1u}) {
    invoke(ctx, SdSetEffectDontSave, {core, mem_read32(gSdEffectType.addr() + 4 * core),
                                      mem_read32(gSdEffectDepth.addr() + 4 * core)});
  }
  invoke(ctx, SdMasterVolumeSetSQ, {static_cast<uint32_t>(gMasterVolSQ.get())});
  for (int k = 0; k < kFramesAfterSoundOn; ++k) frame(ctx);
}

void SSSoundDisable(Ctx* ctx) {
  copy_table(gSavePlaySESp1.addr(), gPlaySESp1.addr());
  gPlayingChaseBGM = 0;
  invoke(ctx, SdSoundDisable);
}

void SSSoundEnable(Ctx* ctx) {
  invoke(ctx, SdSoundEnable);
  copy_table(gPlaySESp1.addr(), gSavePlaySESp1.addr());
  const int32_t stage = gPlayingStageBGM;
  if (stage == 0) return;
  const int32_t branch = global_variable(ctx, music_var::kBranch);
  const GuestAddr name = stage_music(branch, stage);
  if (name != 0) invoke(ctx, SSPlaySQ2, {name, 127});
}

}  // namespace gm3::game
