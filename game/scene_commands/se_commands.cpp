// The sound-effect script commands: load and purge effect banks, play and stop effects by bank
// name (with bank waits and positional sources), change the volume, pan or pitch of playing
// effects, set a core's reverb, and start and stop the special slot's repeating effects.
#include <cstdint>

#include "game/file_loading/file_loading.h"  // StackLocals, invoke
#include "game/functions.h"
#include "game/main/life_cycle.h"            // DemoSkip
#include "game/scene_commands/se_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/sdk_system/kernel_library.h"  // GuestEntry
#include "game/sound/bank_parts.h"              // kBankLoadPolls
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr uint32_t kBankNameBytes = 32;
constexpr int32_t kFootStepNumber = 84010;
constexpr int32_t kTagWaitForBank = 10000, kTagKeepName = 1000;
constexpr int32_t kFirstSceneBank = 6;
constexpr int32_t kFullVolumeFactor = 10;
constexpr uint32_t kEventNoScriptEffects = music_ev::kNoSpecialSlot;  // 150
constexpr int32_t kMaxEffectDepth = 127;

// SdSetParamSE / SdSetParamSESDT flag words.
constexpr uint32_t kParamName = 0x00028000;
constexpr uint32_t kParamSource = 0x000D0000;
constexpr uint32_t kParamSourceAndFactor = 0x100D0000;
constexpr uint32_t kChangeVolume = 0x80000000, kChangePan = 0x40000000, kChangePitch = 0x20000000;

// The command's bank name: argument 0 copied into a 32-byte buffer of the command's guest
// frame and upper-cased there. A longer name is cut to the buffer (logged).
class BankName {
 public:
  BankName(Ctx* ctx, const XcmdArgs& args) : frame_(ctx, kBankNameBytes) {
    copy_name_to_frame(addr(), args.text(0), kBankNameBytes, true, "effect bank name");
  }
  GuestAddr addr() const { return frame_.base(); }

 private:
  GuestStackFrame frame_;
};

uint32_t argc_of(const XcmdArgs& args) { return static_cast<uint32_t>(args.count()); }

// Holds the game until the bank of that name has loaded, keeping the file loader and the
// sound pump running and waiting one vertical blank per pass. A bank whose load was never
// requested would hold it for ever: the wait gives up after one pass then. One not loaded
// within the longest a bank's load takes, whatever its record holds, is cancelled: its load
// ends as a failure and the command goes on.
void wait_for_bank(Ctx* ctx, GuestAddr name) {
  // The pass at the longest a load takes ends the wait (below), so no pass comes after it.
  for (uint32_t polls = 1; polls <= bank_parts::kBankLoadPolls; ++polls) {
    if (invoke_s32(ctx, IsPlaySEReady, {name}) >= 0) return;
    call_game(ctx, FlProc);
    call_game(ctx, SdProc);
    invoke(ctx, sceGsSyncV, {0});
    const int32_t record = invoke_s32(ctx, SdFindLoadSEInfo, {2, name});
    if (record < 0) {
      log_printf("sound: effect bank \"%s\" was never requested; no wait for it\n", guest_text(name, 32).c_str());
      return;
    }
    const uint32_t state = mem_read32(se_load_record(static_cast<uint32_t>(record)) + se_load::kState);
    const bool no_step = !se_load_state_has_step(state);
    if (no_step || polls >= bank_parts::kBankLoadPolls) {
      if (no_step) {
        log_printf("sound: effect bank \"%s\" is in state %u, which no step has; its load ends as a failure",
                   guest_text(name, 32).c_str(), state);
      } else {
        log_printf("sound: effect bank \"%s\" not loaded within %u polls; its load ends as a failure",
                   guest_text(name, 32).c_str(), bank_parts::kBankLoadPolls);
      }
      invoke(ctx, SdReqLoadSECancel, {static_cast<uint32_t>(record)});
      return;
    }
  }
}

void change_family(Ctx* ctx, uint32_t flag) {
  const XcmdArgs args(ctx);
  const BankName name(ctx, args);
  const int32_t index = invoke_s32(ctx, SdFindLoadSEInfo, {2, name.addr()});
  if (index >= 0) {
    const uint32_t jls = mem_read32(se_load_record(static_cast<uint32_t>(index)) + se_load::kJls);
    const uint32_t number = static_cast<uint32_t>(args.number(1));
    const uint32_t tag = static_cast<uint32_t>(args.number(2));
    const uint32_t value = static_cast<uint32_t>(args.number(3));
    invoke(ctx, SdSetParamSESDT, {jls, number, tag, flag, value});
  }
  ctx->set_v0(1);
}

}  // namespace

int32_t volume_factor_text(GuestAddr text) {
  const int32_t tens = static_cast<int8_t>(mem_read8(text)) - '0';
  const int32_t ones = static_cast<int8_t>(mem_read8(text + 2)) - '0';
  return 10 * tens + ones;
}

uint32_t positional_callback_entry(GuestFn callback) {
  static GuestEntry mari(SetPositionalParam_Mari), cam(SetPositionalParam_Cam);
  return callback == SetPositionalParam_Cam ? cam.get() : mari.get();
}

void hhXcmd_LoadSE(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const BankName name(ctx, args);
  const uint32_t mode = argc_of(args) >= 2 ? static_cast<uint32_t>(args.number(1)) : 0;
  invoke(ctx, SSLoadSE, {name.addr(), mode});
  ctx->set_v0(1);
}

void hhXcmd_PurgeSE(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const BankName name(ctx, args);
  invoke(ctx, SSPurgeSE, {name.addr()});
  ctx->set_v0(1);
}

void hhXcmd_PlaySE(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (DemoSkip != 0) return ctx->set_v0(1);
  if (global_event(ctx, kEventNoScriptEffects) && args.bank() >= kFirstSceneBank) return ctx->set_v0(1);
  const uint32_t argc = argc_of(args);
  const BankName name(ctx, args);
  const int32_t number = args.number(1);
  int32_t tag = 1, part = 0, factor = 0;
  GuestFn callback = SetPositionalParam_Mari;
  if (argc >= 3) {
    tag = args.number(2);
    if (tag >= kTagWaitForBank && number != kFootStepNumber) wait_for_bank(ctx, name.addr());
  }
  if (argc >= 4) part = args.number(3);
  if (argc >= 5) factor = volume_factor_text(args.text(4));
  if (argc >= 6) {
    const uint8_t letter = mem_read8(args.text(5));
    if (letter == 'C' || letter == 'c') callback = SetPositionalParam_Cam;
  }
  const uint32_t bank = static_cast<uint32_t>(args.bank());
  if (number == kFootStepNumber) {
    invoke(ctx, FootSEConversion,
           {name.addr(), static_cast<uint32_t>(tag), static_cast<uint32_t>(part), bank, static_cast<uint32_t>(factor)});
    return ctx->set_v0(1);
  }
  const uint32_t handle = invoke(ctx, SSPlaySE, {name.addr(), static_cast<uint32_t>(number), static_cast<uint32_t>(tag)});
  if (tag >= kTagKeepName) invoke(ctx, SdSetParamSE, {handle, kParamName, name.addr()});
  if (argc >= 4) {
    const uint32_t entry = positional_callback_entry(callback);
    if (argc >= 5 && factor != kFullVolumeFactor) {
      invoke(ctx, SdSetParamSE,
             {handle, kParamSourceAndFactor, static_cast<uint32_t>(factor), static_cast<uint32_t>(part), bank, entry});
    } else {
      invoke(ctx, SdSetParamSE, {handle, kParamSource, static_cast<uint32_t>(part), bank, entry});
    }
    invoke(ctx, callback, {handle});
  }
  ctx->set_v0(1);
}

void hhXcmd_StopSE(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const BankName name(ctx, args);
  const uint32_t number = static_cast<uint32_t>(args.number(1));
  const uint32_t tag = static_cast<uint32_t>(args.number(2));
  invoke(ctx, SSStopSE, {name.addr(), number, tag});
  ctx->set_v0(1);
}

void hhXcmd_VolumeChangeSE(Ctx* ctx) { change_family(ctx, kChangeVolume); }
void hhXcmd_PanChangeSE(Ctx* ctx) { change_family(ctx, kChangePan); }
void hhXcmd_PitchChangeSE(Ctx* ctx) { change_family(ctx, kChangePitch); }

void hhXcmd_EffectSE(Ctx* ctx) {
  const XcmdArgs args(ctx);
  int32_t depth = kMaxEffectDepth, core = 1;
  if (argc_of(args) == 3) {
    depth = args.number(1);
    core = args.number(2);
  } else if (argc_of(args) == 2) {
    depth = args.number(1);
  }
  if (depth >= 128) depth = kMaxEffectDepth;
  const uint32_t type = static_cast<uint32_t>(args.number(0));
  invoke(ctx, SdSetEffect, {static_cast<uint32_t>(core), type, static_cast<uint32_t>(depth)});
  ctx->set_v0(1);
}

void hhXcmd_PlaySESp1(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (DemoSkip != 0) return ctx->set_v0(1);
  if (global_event(ctx, kEventNoScriptEffects)) return ctx->set_v0(1);
  const uint32_t argc = argc_of(args);
  const BankName name(ctx, args);
  const int32_t tag = args.number(2);
  if (tag >= kTagWaitForBank) wait_for_bank(ctx, name.addr());
  int32_t part = 0, factor = 0, attenuation = 10;
  if (argc >= 6) part = args.number(5);
  if (argc >= 7) factor = volume_factor_text(args.text(6));
  if (argc >= 8) attenuation = args.number(7);
  const uint32_t base = static_cast<uint32_t>(args.number(1));
  const uint32_t count = static_cast<uint32_t>(args.number(3));
  const uint32_t interval = static_cast<uint32_t>(args.number(4));
  GuestStackFrame out(ctx, 16);  // the ninth value goes in the first stack word
  mem_write64(out.at(0), static_cast<uint64_t>(static_cast<int64_t>(attenuation)));
  invoke(ctx, SSPlaySESp1,
         {name.addr(), base, static_cast<uint32_t>(tag), count, interval, static_cast<uint32_t>(part),
          static_cast<uint32_t>(args.bank()), static_cast<uint32_t>(factor)});
  ctx->set_v0(1);
}

void hhXcmd_StopSESp1(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const BankName name(ctx, args);
  const uint32_t base = static_cast<uint32_t>(args.number(1));
  const uint32_t tag = static_cast<uint32_t>(args.number(2));
  invoke(ctx, SSStopSESp1, {name.addr(), base, tag});
  ctx->set_v0(1);
}

}  // namespace gm3::game
