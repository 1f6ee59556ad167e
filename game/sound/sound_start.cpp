// The game sound's start and end for one game, the reset of the game-level state, and the
// player's sound settings turned into the driver's master volumes and output mode.
#include "game/main/life_cycle.h"  // the sound setting bytes
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// SdSetEffect takes these with core 0 in Sound_system_init; Sound_system_end makes its own call
// for core 1 instead.
constexpr uint32_t kResidentEffectType = 3, kResidentEffectDepth = 0x3FFF;

// A setting 0-20 as a master volume 0-255.
int32_t master_volume(uint8_t setting) { return setting * 255 / 20; }

// Waits for a vertical sync, which puts the volume commands around it into different frames.
void frame(Ctx* ctx) { invoke(ctx, sceGsSyncV, {0}); }

}  // namespace

constinit LogOnceGroup g_sound_reports;

void reset_sound_reports_for_tests() { g_sound_reports.reset(); }

namespace {
GroupLogOnce g_said_bank_not_requested{g_sound_reports};
}  // namespace

// Each bank is waited for before the next one is requested, so this loop has no two loads open at
// once.
void Sound_system_init(Ctx* ctx) {
  invoke(ctx, SSInitClearValiable);
  gBfoScene = kSceneBefore;
  gNowScene = kSceneNone;
  invoke(ctx, SdSetEffect, {0, kResidentEffectType, kResidentEffectDepth});
  const GuestAddr banks[4] = {kTextBank372.addr(), kTextResidentBank.addr(), kTextBranch1Bank,
                              kTextBankCommon.addr()};
  for (GuestAddr bank : banks) {
    // A handle of 0 means there is nothing to wait for: with handles 7, 8, 0 and 10, the waits are
    // for 7, 8 and 10.
    const uint32_t handle = invoke(ctx, SSLoadSE, {bank, 0});
    if (handle == 0) {
      if (g_said_bank_not_requested.first())
        log_printf("sound: bank %s could not be requested", guest_text(bank, kBankNameBuffer - 1).c_str());
      continue;
    }
    invoke(ctx, SdLoadSEEndWait, {handle});
  }
}

// Effects are stopped before the open bank loads are waited for. The state reset comes last, after
// sequences and stream have been told to stop.
void Sound_system_end(Ctx* ctx) {
  invoke(ctx, EventSoundEnd);
  invoke(ctx, SdStopSEAllSp1);
  invoke(ctx, SdStopSEAll);
  invoke(ctx, SdLoadSEEndWaitAll);
  invoke(ctx, SdStopSQAllNow);
  invoke(ctx, SdStopStream, {0});
  invoke(ctx, SdSetEffect, {1, 0, 0});
  invoke(ctx, SSInitClearValiable);
}

void SSInitClearValiable(Ctx* ctx) {
  invoke(ctx, ssTrigSetVariable, {music_var::kNoChase, 0, 1, 0});
  gPlayingChaseBGM = 0;
  // The variable and gBgmControl are cleared together, so the next SSProc finds the control
  // inactive and restores nothing.
  invoke(ctx, ssTrigSetVariable, {music_var::kVolumeControl, 0, 1, 0});
  gBgmControl = 0;
  gBgmControlSaveVol = 0;
  // A zero first byte makes the name empty, which SSReturnVolumeMidi takes as nothing saved.
  mem_write8(gBgmControlSaveFile.addr(), 0);
  mem_write8(gPlayMidiDemo.addr(), 0);
  gPlayMidiDemoVol = 0;
  invoke(ctx, hhXcmd_InitPlayStopMIDI);
  gPlayingStageBGM = 0;
  gPlayingChaseBGM = 0;
  gPlayTbreak = 0;
  gBossMariDead = 0;
  gDemoStartFlg = 0;
}

void Sound_data_load_set(Ctx* ctx) { invoke(ctx, SSInitClearValiable); }

void SSSetSoundMode(Ctx* ctx) {
  switch (ctx->a0()) {
    case 0:
      // Each setting is applied by a nested call with a frame after it. Mode 2 waits one more
      // frame inside, so four pass in all.
      for (uint32_t mode : {1u, 2u, 3u}) {
        invoke(ctx, SSSetSoundMode, {mode});
        frame(ctx);
      }
      break;
    case 1:
      gStereo = SOUND_STEREO_MONAURAL_BUFF == 0 ? 1 : 0;
      invoke(ctx, SdChangeStereoMono, {static_cast<uint32_t>(gStereo.get())});
      break;
    case 2:
      // The division drops the fraction and nothing is clamped: 10 gives 127, and 21 would give
      // 267.
      gMasterVolSQ = master_volume(BGM_MASTER_VOLUME_BUFF);
      invoke(ctx, SdMasterVolumeSetSQ, {static_cast<uint32_t>(gMasterVolSQ.get())});
      frame(ctx);
      gMasterVolADS = master_volume(BGM_MASTER_VOLUME_BUFF);
      invoke(ctx, SdMasterVolSetADS, {static_cast<uint32_t>(gMasterVolADS.get())});
      break;
    case 3:
      gMasterVolSE = master_volume(SE_MASTER_VOLUME_BUFF);
      invoke(ctx, SdMasterVolumeSetSE, {static_cast<uint32_t>(gMasterVolSE.get())});
      break;
    default: break;
  }
}

void SdMasterVolumeSetSE(Ctx* ctx) {
  const uint32_t volume = ctx->a0();
  // The semaphore is held from the write into the shared argument block until the command is
  // queued, so another holder cannot change the volume in between.
  wait_sema(ctx, fss_sid);
  mem_write32(gTransJSLCOM.addr() + 8, volume);
  queue_command(ctx, sd_cmd::kMasterVolumeSE, gTransJSLCOM.addr(), 0);
  signal_sema(ctx, fss_sid);
}

void Sound_FirstInitialization(Ctx*) {}
void SSInit(Ctx*) {}

}  // namespace gm3::game
