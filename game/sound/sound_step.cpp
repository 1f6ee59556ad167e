// The game-level sound step of every frame, the music and effect volume control that scripts
// steer with variable 88, and the music lowered while a letterbox demo runs.
#include <vector>

#include "game/file_loading/file_loading.h"  // StackLocals
#include "game/sound/game_sound.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace se = sd_se;
uint32_t rd(GuestAddr a) { return mem_read32(a); }
// Signed reading, for volumes that are compared with signed levels.
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

// Marks kWord40 as holding a saved value in its lower 31 bits: a volume of 100 is stored as
// 0x80000064. Without the mark SSReturnVolumeSE leaves the slot alone.
constexpr uint32_t kSaved = 0x80000000;
constexpr uint32_t kLoopNameBuffer = 32;
constexpr int32_t kControlLevel = 40, kDemoLevel = 40;

bool event(Ctx* ctx, uint32_t n) { return global_event(ctx, n); }
int32_t variable(Ctx* ctx, uint32_t n) { return global_variable(ctx, n); }

GuestAddr slot0_name() { return sq_load_slot(0) + sq_load::kName; }
bool slot0_holds_sequence() { return mem_read8(slot0_name()) != 0; }


// The control's music lowering for a value of variable 88: silence with a fade for 2, else 40.
void lower_music(Ctx* ctx, int32_t v88) {
  if (v88 == 2) invoke(ctx, SSSaveVolumeMidi, {0, 1});
  else invoke(ctx, SSSaveVolumeMidi, {static_cast<uint32_t>(kControlLevel), 0});
}

}  // namespace

// gBgmControl remembers whether the lowering is active. A positive variable 88 starts it and only
// 0 ends it; a negative value starts nothing, but holds a control that is already active at level
// 40.
void SSProc(Ctx* ctx) {
  if (event(ctx, music_ev::kNoSpecialSlot)) invoke(ctx, SdStopSEAllSp1);
  const int32_t v88 = variable(ctx, music_var::kVolumeControl);
  if (gBgmControl != 1) {
    if (v88 > 0) {
      lower_music(ctx, v88);
      invoke(ctx, SSSaveVolumeSE);
      gBgmControl = 1;
    }
  } else if (v88 == 0) {
    invoke(ctx, SSReturnVolumeMidi);
    invoke(ctx, SSReturnVolumeSE);
    gBgmControl = 0;
  } else {
    const int32_t level = v88 == 2 ? 0 : kControlLevel;
    // A sequence whose target differs from the level is lowered again, for instance after variable
    // 88 went from 2 to 1. That passes through SSSaveVolumeMidi, so the target of that moment
    // replaces the saved volume.
    if (slot0_holds_sequence() && rds(sq_load_slot(0) + sq_load::kTargetVolume) != level) lower_music(ctx, v88);
  }
  invoke(ctx, SSBGMProc);
}

void SSSaveVolumeMidi(Ctx* ctx) {
  const uint32_t volume = ctx->a0(), fade = ctx->a1();
  if (!slot0_holds_sequence()) {
    mem_write8(gBgmControlSaveFile.addr(), 0);
    gBgmControlSaveVol = 0;
    return;
  }
  copy_guest_bytes(gBgmControlSaveFile.addr(), slot0_name(), sq_load::kTextBytes);
  // Read before SdVolumeSQ runs, since that call changes the target volume.
  gBgmControlSaveVol = rds(sq_load_slot(0) + sq_load::kTargetVolume);
  invoke(ctx, SdVolumeSQ, {slot0_name(), volume, fade != 0 ? 1u : 0u});
}

void SSReturnVolumeMidi(Ctx* ctx) {
  // The saved name serves only as a sign that something was saved; the volume goes to the sequence
  // slot 0 holds now. A saved 0 is not sent.
  if (mem_read8(gBgmControlSaveFile.addr()) == 0 || gBgmControlSaveVol == 0) return;
  invoke(ctx, SdVolumeSQ, {slot0_name(), static_cast<uint32_t>(gBgmControlSaveVol.get()), 1});
}

void SSSaveVolumeSE(Ctx* ctx) {
  // Copied before the loop sets kPause, so that the restore brings the records back unpaused.
  copy_guest_bytes(gSavePlaySESp1.addr(), gPlaySESp1.addr(), kPlaySESp1Bytes);
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr e = se_sp1_record(i);
    if (rd(e + se_sp1::kJls) == 0) continue;
    invoke(ctx, SdStopSE, {rd(e + se_sp1::kHandle)});
    wr(e + se_sp1::kPause, 1);
  }
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr s = sd_se_slot(i);
    const uint32_t handle = rd(s + se::kHandle);
    if (handle == 0) continue;
    // An effect without a source part is silenced by a command. One with a source part only has
    // its scale set to 1, and its old scale is what gets saved.
    if (rd(s + se::kSourcePart) == 0) {
      wr(s + se::kWord40, rd(s + se::kVolume) | kSaved);
      invoke(ctx, SdSetParamSE, {handle, se::kVolumeChanged, 0});
    } else {
      wr(s + se::kWord40, rd(s + se::kVolumeScale) | kSaved);
      wr(s + se::kVolumeScale, 1);
    }
  }
}

void SSReturnVolumeSE(Ctx* ctx) {
  copy_guest_bytes(gPlaySESp1.addr(), gSavePlaySESp1.addr(), kPlaySESp1Bytes);
  for (uint32_t i = 0; i < kSdSESlots; ++i) {
    const GuestAddr s = sd_se_slot(i);
    const uint32_t handle = rd(s + se::kHandle), saved = rd(s + se::kWord40);
    // An effect started while the control was active has no mark and keeps its volume.
    if (handle == 0 || (saved & kSaved) == 0) continue;
    const uint32_t v = saved & ~kSaved;
    if (rd(s + se::kSourcePart) != 0) {
      wr(s + se::kVolumeScale, v);
    } else if (v == static_cast<uint32_t>(se::kNotSet)) {
      // An effect never given a volume has nothing to go back to. A looping one is requested anew
      // before the old handle is stopped; a one-shot is just stopped.
      if (invoke_s32(ctx, SSReturnVolumeSE_CheckLoopSE, {rd(s + se::kJls), rd(s + se::kSeNumber)}) == 1)
        invoke(ctx, SdReqPlaySE, {rd(s + se::kJls), rd(s + se::kSeNumber), rd(s + se::kGroup)});
      invoke(ctx, SdStopSE, {handle});
    } else {
      invoke(ctx, SdSetParamSE, {handle, se::kVolumeChanged, v & 127});
    }
    // Clearing the word removes the mark, so a second restore skips the slot.
    wr(s + se::kWord40, 0);
  }
}

// Returns 1 when the loaded bank's name is in sLoopSE and its list holds the number, otherwise 0.
void SSReturnVolumeSE_CheckLoopSE(Ctx* ctx) {
  const uint32_t jls = ctx->a0(), number = ctx->a1();
  StackLocals frame(ctx, kLoopNameBuffer);
  const GuestAddr buffer = frame.at(0);
  for (uint32_t b = 0; b < kSELdRecords; ++b) {
    const GuestAddr r = se_load_record(b);
    if (rd(r + se_load::kHandle) == 0 || rd(r + se_load::kJls) != jls) continue;
    copy_name_to_frame(buffer, r + se_load::kName, kLoopNameBuffer, true, "looping effect bank name");
    for (uint32_t k = 0; k < loop_se::kSearched; ++k) {
      const GuestAddr rec = sLoopSE.addr() + k * loop_se::kBytes;
      const uint32_t name = rd(rec + loop_se::kBankName);
      if (name == 0 || !texts_equal_n(name, buffer, kLoopNameBuffer)) continue;
      for (uint32_t n = 0; n < loop_se::kNumberCount; ++n) {
        const uint32_t listed = rd(rec + loop_se::kNumbers + 4 * n);
        // The end mark closes the list early: in 3, 255, 7 the 7 is never reached.
        if (static_cast<int32_t>(listed) == loop_se::kEnd) return ctx->set_v0(0);
        if (listed == number) return ctx->set_v0(1);
      }
      // The first record with the bank's name decides; later ones are not tried.
      return ctx->set_v0(0);
    }
  }
  ctx->set_v0(0);
}

void MidiControl_DemoStart(Ctx* ctx) {
  gDemoStartFlg = 1;
  // SSSaveVolumeSE uses the same save area, so whichever copy was made last is the one restored.
  copy_guest_bytes(gSavePlaySESp1.addr(), gPlaySESp1.addr(), kPlaySESp1Bytes);
  for (uint32_t i = 0; i < kPlaySESp1Records; ++i) {
    const GuestAddr e = se_sp1_record(i);
    if (rd(e + se_sp1::kJls) != 0) wr(e + se_sp1::kVolumeScale, 2);
  }
  // The special effects are already turned down here; below branch 2 only the music is left alone.
  if (variable(ctx, music_var::kBranch) < 2 || !slot0_holds_sequence()) return;
  if (gPlayingChaseBGM == 0) {
    copy_guest_bytes(gPlayMidiDemo.addr(), slot0_name(), sq_load::kTextBytes);
    gPlayMidiDemoVol = rds(sq_load_slot(0) + sq_load::kVolume);
    invoke(ctx, SSVolumeSQ, {slot0_name(), static_cast<uint32_t>(kDemoLevel), 1});
  } else {
    // The empty name tells MidiControl_DemoEnd that no volume is to be given back, and it clears
    // the variable set here instead.
    mem_write8(gPlayMidiDemo.addr(), 0);
    gPlayingChaseBGM = 0;
    invoke(ctx, ssTrigSetVariable, {music_var::kNoChase, 1, 1, 0});
    invoke(ctx, SSVolumeSQ, {slot0_name(), 0, 1});
    invoke(ctx, SdStopSQ, {slot0_name()});
  }
}

void MidiControl_DemoEnd(Ctx* ctx) {
  gDemoStartFlg = 0;
  // The whole table is put back, so changes made to these records during the demo are lost.
  copy_guest_bytes(gPlaySESp1.addr(), gSavePlaySESp1.addr(), kPlaySESp1Bytes);
  if (variable(ctx, music_var::kBranch) < 2) return;
  if (mem_read8(gPlayMidiDemo.addr()) == 0) {
    invoke(ctx, ssTrigSetVariable, {music_var::kNoChase, 0, 1, 0});
  } else {
    invoke(ctx, SSVolumeSQ, {gPlayMidiDemo.addr(), static_cast<uint32_t>(gPlayMidiDemoVol.get()), 1});
    mem_write8(gPlayMidiDemo.addr(), 0);
  }
}

}  // namespace gm3::game
