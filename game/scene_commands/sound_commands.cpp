// The music, stream and sound-setting script commands: play, stop (remembering what played)
// and re-volume sequences, play, stop and re-volume streams, apply the sound settings kept in
// trigger state, and switch the costume set of the character files.
#include <algorithm>
#include <string>

#include "game/file_loading/file_loading.h"  // StackLocals, invoke
#include "game/functions.h"
#include "game/main/life_cycle.h"  // the sound setting bytes
#include "game/scene_commands/xcmd_args.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTextResumeUpper = 0x01936B28, kTextResumeLower = 0x01936B30;
constexpr GuestAddr kTextSettingsKey1 = 0x01936B18, kTextSettingsKey2 = 0x01936B20;
constexpr uint32_t kStreamNameBuffer32 = 32;
constexpr uint32_t kEventMono = 168, kVariableMusicVolume = 78, kVariableEffectVolume = 79;
constexpr uint8_t kMaxSetting = 20;

// A sequence name that stands for the music remembered by the last stop.
bool resume_alias(GuestAddr name) {
  // The first byte picks the spelling to compare, and three bytes decide. The terminator is not
  // among them, so a longer name such as "allx" counts as the alias too.
  const uint8_t first = mem_read8(name);
  if (first == 'A' && bytes_equal(name, kTextResumeUpper, 3)) return true;
  return first == 'a' && bytes_equal(name, kTextResumeLower, 3);
}

// The script's text against one of the game's keys, as far as either runs (at most 64 KiB).
bool texts_equal(GuestAddr a, GuestAddr b) { return texts_equal_n(a, b, 0xFFFF, "hhXcmd_BGM_SE_VOLUME"); }

}  // namespace

void hhXcmd_PlayMIDI(Ctx* ctx) {
  const XcmdArgs args(ctx);
  int32_t volume = 127;
  // A script volume is held to 0-127: "200" plays at 127 and "-5" at 0.
  if (args.count() >= 2) volume = std::clamp(args.number(1), 0, 127);
  const GuestAddr name = args.text(0);
  // An empty remembered name means there is nothing to resume, so the alias then goes to SSPlaySQ
  // like any other name. On a resume the script's own volume is ignored for the remembered one,
  // and the memory is kept, so the alias can be played again.
  if (mem_read8(sStopMidi.addr()) != 0 && resume_alias(name)) {
    invoke(ctx, SSPlaySQ, {sStopMidi.addr(), static_cast<uint32_t>(sStopVol.get())});
  } else {
    invoke(ctx, SSPlaySQ, {name, static_cast<uint32_t>(volume)});
  }
  ctx->set_v0(1);
}

void hhXcmd_StopMIDI(Ctx* ctx) {
  const XcmdArgs args(ctx);
  // Exactly two arguments give a fade; a third argument turns it back to 0.
  const uint32_t fade = args.count() == 2 ? static_cast<uint32_t>(args.number(1)) : 0;
  const GuestAddr slot0 = sq_load_slot(0);
  // Slot 0 is remembered before either stop call and whatever name the script gives, even if
  // nothing is stopped below. An empty slot name therefore wipes the earlier memory.
  copy_name_to_frame(sStopMidi.addr(), slot0 + sq_load::kName, kStopMidiBytes, false, "stopped sequence name");
  sStopVol = static_cast<int32_t>(mem_read32(slot0 + sq_load::kTargetVolume));
  const GuestAddr name = args.text(0);
  if (resume_alias(name)) {
    if (gPlayingChaseBGM == 0) invoke(ctx, SdStopSQAll, {fade});
  } else {
    invoke(ctx, SSStopSQ, {name, fade});
  }
  ctx->set_v0(1);
}

void hhXcmd_VolumeMIDI(Ctx* ctx) {
  const XcmdArgs args(ctx);
  // As with the stop, the fade counts at one exact argument count, here three. The volume is
  // passed on without the clamp that hhXcmd_PlayMIDI applies.
  const uint32_t fade = args.count() == 3 ? static_cast<uint32_t>(args.number(2)) : 0;
  const uint32_t volume = static_cast<uint32_t>(args.number(1));
  invoke(ctx, SSVolumeSQ, {args.text(0), volume, fade});
  ctx->set_v0(1);
}

// Sets no result: the interpreter's call leaves the command's own address in v0.
void hhXcmd_InitPlayStopMIDI(Ctx*) {
  // Clearing the first byte is enough, since hhXcmd_PlayMIDI tests that byte before it resumes.
  mem_write8(sStopMidi.addr(), 0);
  sStopVol = 0;
}

void hhXcmd_PlayADS(Ctx* ctx) {
  const XcmdArgs args(ctx);
  // The name is upper-cased in a frame copy so that the script's text stays as written. The 32
  // bytes hold 31 characters and the terminator; longer names are cut.
  StackLocals frame(ctx, kStreamNameBuffer32);
  const GuestAddr buffer = frame.at(0);
  copy_name_to_frame(buffer, args.text(0), kStreamNameBuffer32, true, "stream name");
  const uint32_t volume = args.count() >= 2 ? static_cast<uint32_t>(args.number(1)) : 255;
  const uint32_t third = args.count() >= 3 ? static_cast<uint32_t>(args.number(2)) : 1;
  invoke(ctx, SSPlayADS, {buffer, volume, third});
  ctx->set_v0(1);
}

void hhXcmd_StopADS(Ctx* ctx) {
  invoke(ctx, SSStopADS, {0, 1});
  ctx->set_v0(1);
}

void hhXcmd_VolumeADS(Ctx* ctx) {
  const XcmdArgs args(ctx);
  // The volume is the second argument; the first is not read.
  const uint32_t volume = static_cast<uint32_t>(args.number(1));
  invoke(ctx, SSVolumeADS, {0, volume});
  ctx->set_v0(1);
}

void hhXcmd_BGM_SE_VOLUME(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr key = args.text(0);
  uint32_t mode = 0;
  if (texts_equal(key, kTextSettingsKey1) || texts_equal(key, kTextSettingsKey2)) {
    SOUND_STEREO_MONAURAL_BUFF = static_cast<uint8_t>(invoke(ctx, ssTrigCheckEvent, {kEventMono, 1, 0}));
    const uint8_t music = static_cast<uint8_t>(invoke(ctx, ssTrigGetVariable, {kVariableMusicVolume, 1, 0}));
    const uint8_t effects = static_cast<uint8_t>(invoke(ctx, ssTrigGetVariable, {kVariableEffectVolume, 1, 0}));
    // The variables were narrowed to 8 bits before this cap: 300 becomes 44 and then 20, -1
    // becomes 255 and then 20.
    BGM_MASTER_VOLUME_BUFF = std::min(music, kMaxSetting);
    SE_MASTER_VOLUME_BUFF = std::min(effects, kMaxSetting);
    mode = static_cast<uint32_t>(args.number(1));
  } else {
    SOUND_STEREO_MONAURAL_BUFF = 0;
    BGM_MASTER_VOLUME_BUFF = 20;
    SE_MASTER_VOLUME_BUFF = 18;
  }
  // Both branches write the bytes back, so event 168 and variables 78 and 79 end up agreeing with
  // them. A music variable of 300 reads 20 afterwards.
  invoke(ctx, SOUND_STEREO_MONAURAL_BUFF != 0 ? ssTrigRegisterEvent : ssTrigRemoveEvent, {kEventMono, 1, 0});
  invoke(ctx, ssTrigSetVariable, {kVariableMusicVolume, BGM_MASTER_VOLUME_BUFF.get(), 1, 0});
  invoke(ctx, ssTrigSetVariable, {kVariableEffectVolume, SE_MASTER_VOLUME_BUFF.get(), 1, 0});
  invoke(ctx, SSSetSoundMode, {mode});
  ctx->set_v0(1);
}

void hhXcmd_DressUp(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t variable = static_cast<uint32_t>(args.number(0));
  // The argument names a global variable, not the set itself: with variable 12 holding 4, the
  // argument "12" passes 4 on.
  const uint32_t value = invoke(ctx, ssTrigGetVariable, {variable, 1, 0});
  invoke(ctx, Round2ChangeChar, {value});
  ctx->set_v0(1);
}

}  // namespace gm3::game
