// What a panic sounds and looks like: the heartbeat at five levels with a pad pulse per beat,
// the held panic sound, the invisibility and recovery sounds, and the translucent screen
// filter that fades in during a panic and out after it.
#include "game/code_data/sound_sites.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_transfer.h"
#include "game/main/draw_calls.h"
#include "game/main/game_state.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace panic_info;

constexpr uint32_t kBeatParamMask = 0xA0000000u;  // bit 31: the beat parameter, bit 29: L / 2

int32_t word(const DataSymbol& s) { return static_cast<int32_t>(mem_read32(s.addr())); }
void set_word(const DataSymbol& s, int32_t v) { mem_write32(s.addr(), static_cast<uint32_t>(v)); }

bool event_set(Ctx* ctx, int32_t e) { return global_event(ctx, static_cast<uint32_t>(e)) != 0; }
int32_t play_se(Ctx* ctx, int32_t se) {
  call_game_args(ctx, game::SdReqPlaySE, kPanicSeBank, se, 1);
  return ctx->s32(kV0);
}
void stop_handle(Ctx* ctx, const DataSymbol& handle) {
  if (word(handle) == 0) return;
  call_game_args(ctx, game::SdStopSE, word(handle));
  set_word(handle, 0);
}
void stop_held_panic_sound(Ctx* ctx) {
  if (word(sHandleKeyONFinFin) == 0) return;
  call_game_args(ctx, game::SdStopSESDT, kPanicSeBank, kSeHeldPanic, 1);
  set_word(sHandleKeyONFinFin, 0);
}
bool pad_vibrating() { return mem_read8(act_small.addr()) != 0 || mem_read8(act_large.addr()) != 0; }
bool panicking() { return (mem_read8(kPanicInfoData + kFlag) & kPanicking) != 0; }

// A sound held while its event is set, stopped when it is clear.
void event_sound(Ctx* ctx, int32_t event, int32_t se, const DataSymbol& handle) {
  const bool on = event_set(ctx, event);
  if (word(handle) == 0 && on) {
    set_word(handle, play_se(ctx, se));
  } else if (word(handle) != 0 && !on) {
    stop_handle(ctx, handle);
  }
}

}  // namespace

// a0 = run: the three sounds run for a non-zero run; a 0 after a 0 stops what they hold.
void EventSoundUpdate(Ctx* ctx) {
  const int32_t run = ctx->s32(kA0);
  if (run != 0) {
    call_game(ctx, game::PanicSound);
    call_game(ctx, game::InvisibleSound);
    call_game(ctx, game::LavenderSound);
  } else if (word(sPanicBeforeFlg) == 0) {
    stop_handle(ctx, sHandleKeyONFinFin);
    stop_handle(ctx, sHandleKeyONInvisible);
    stop_handle(ctx, sHandleKeyONLavender);
  }
  set_word(sPanicBeforeFlg, run);
}

void EventSoundEnd(Ctx* ctx) {
  // Without the bank file's name the three are not stopped by it here.
  const GuestAddr bank = sound_sites::panic_sound_bank_file();
  set_word(sPanicBeforeFlg, 1);
  set_word(sBeatCount, 0);
  set_word(sHandleKeyONFinFin, 0);
  if (bank != 0) call_game_args(ctx, game::SSStopSE, bank, kSeHeldPanic, 1);
  set_word(sHandleKeyONLavender, 0);
  if (bank != 0) call_game_args(ctx, game::SSStopSE, bank, kSeLavender, 1);
  set_word(sHandleKeyONInvisible, 0);
  if (bank != 0) call_game_args(ctx, game::SSStopSE, bank, kSeInvisible, 1);
}

void PanicSound(Ctx* ctx) {
  const float value = ps2_clamp(mem_read_f32(kPanicInfoData + kValue));
  const float max = ps2_clamp(mem_read_f32(kPanicInfoData + kMax));
  const float end = ps2_clamp(mem_read_f32(Panicdef.addr() + panic_def::kPanicEnd));
  if (value < end) {
    stop_held_panic_sound(ctx);
    return;
  }
  int32_t level = ps2_float_to_int(fsteps::fdiv(fsteps::fmul(5.0f, fsteps::fsub(value, end)), fsteps::fsub(max, end)));
  if (panicking() || level >= 5) level = 4;
  // A level below 0 cannot come from a value at or above the end; guard the table anyway.
  const uint32_t row = level < 0 ? 0 : static_cast<uint32_t>(level);

  const int32_t now = ga_main_timer.get();
  const int32_t since = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(word(sBeatCount)));
  // Without the heartbeat tables no beat sounds.
  const GuestAddr intervals = sound_sites::beat_interval_table(), params = sound_sites::beat_param_table();
  if (intervals != 0 && params != 0 && since > static_cast<int32_t>(mem_read32(intervals + 4 * row))) {
    const int32_t handle = play_se(ctx, kSeHeartbeat);
    call_game_args(ctx, game::SdSetParamSE, handle, kBeatParamMask, mem_read32(params + 4 * row), level / 2);
    set_word(sBeatCount, now);
    if (!pad_vibrating()) call_game_args(ctx, game::tiVibrationOn, 0, 1, 4 * level + 10, 5);
  }

  if (!panicking()) {
    stop_held_panic_sound(ctx);
  } else if (word(sHandleKeyONFinFin) == 0) {
    set_word(sHandleKeyONFinFin, play_se(ctx, kSeHeldPanic));
  }
}

void InvisibleSound(Ctx* ctx) { event_sound(ctx, kEventInvisible, kSeInvisible, sHandleKeyONInvisible); }

void LavenderSound(Ctx* ctx) { event_sound(ctx, kEventRecovery, kSeLavender, sHandleKeyONLavender); }

// Draws the panic filter at its level, then steps the level: up while panicking, down after.
void PanicFilter(Ctx* ctx) {
  const int32_t level = static_cast<int32_t>(mem_read32(kPanicInfoData + kFilterLevel));
  if (pause_.get() != 0 || event_set(ctx, 38) || event_set(ctx, 0) || !event_set(ctx, 72) || level < 0) return;

  {
    util::Frame frame(ctx, 176);  // the draw set-up's arguments past the registers
    call_with_slots(ctx, game::gaSetupDrawCtrlData, kScreenFilterDrawCtrl,
                    {1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 127, 1, 0, 0, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, 1, 4, 0, 0, 0});
  }
  constexpr uint64_t kQOne = static_cast<uint64_t>(0x3F800000u) << 32;
  mem_write64(kScreenFilterObj + 56, kQOne | (100u << 16));
  const uint64_t colour = kQOne | (static_cast<uint64_t>(static_cast<uint32_t>(level) << 24)) | (23u << 16);
  for (uint32_t off : {72u, 88u, 104u, 120u, 136u}) mem_write64(kScreenFilterObj + off, colour);
  call_game_args(ctx, game::gaBGT_ExecDrawCtrlData_VIF1, kScreenFilterDrawCtrl);
  call_game_args(ctx, game::gaBGT_ExecDrawCommandData_VIF1, kScreenFilterObj);

  const GuestAddr def = Panicdef.addr();
  const uint32_t level_now = mem_read32(kPanicInfoData + kFilterLevel);
  if (!panicking()) {
    mem_write32(kPanicInfoData + kFilterLevel, level_now - mem_read32(def + panic_def::kFilterDown));
  } else if (static_cast<int32_t>(level_now) < static_cast<int32_t>(mem_read32(def + panic_def::kFilterMax))) {
    mem_write32(kPanicInfoData + kFilterLevel, level_now + mem_read32(def + panic_def::kFilterUp));
  }
}

}  // namespace gm3::game
