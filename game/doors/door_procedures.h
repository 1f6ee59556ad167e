// What the door procedures share: one door record as a procedure sees it, with the event,
// animation, enable and sound calls every procedure makes.
#pragma once

#include <cstdint>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/memory.h"

namespace gm3::game {

constexpr GuestAddr kDoorSoundBank = 0x01936E38;  // the door sounds' SE bank name
constexpr uint32_t kPositionalFlags = 0xD0000;    // source part, source bank, update routine
constexpr uint32_t kStillPlaying = 1;

// One door record as its procedures see it: the bank of the running door command and the record.
struct Door {
  Ctx* ctx;
  int32_t bank;
  GuestAddr rec;

  uint32_t n() const { return mem_read8(rec + door_record::kDoor); }
  uint32_t part() const { return mem_read16(rec + door_record::kDoorPart); }
  int32_t field_s16(uint32_t f) const { return static_cast<int16_t>(mem_read16(rec + f)); }
  int32_t behind() const { return field_s16(door_record::kBehindBank); }
  bool event(int32_t f, int32_t scope) const {
    call_game_args(ctx, ssTrigCheckEvent, f, scope, bank);
    return ctx->v0() != 0;
  }
  void remove(int32_t f) const { call_game_args(ctx, ssTrigRemoveEvent, f, 1, bank); }
  void range(uint32_t start, uint32_t end, uint32_t speed) const {
    call_game_args(ctx, tkXDTrg_ActorProc_AnimRangeDoor, bank, part(), start, end, speed, 0, 1, behind());
  }
  bool playing() const {
    ctx->set_r64(kA0, 0);
    ctx->set_a1(door_bank_table(bank));
    ctx->set_a2(part());
    ctx->set_a3(1);
    ctx->set_r32(kT0, 0);
    ctx->set_r32(kT1, 0);
    ctx->set_r32(kT2, 1);
    ctx->set_r32(kT3, 0);
    call_game(ctx, asCheckAnimationState_S);
    return ctx->v0() == kStillPlaying;
  }
  void set(int32_t f) const { call_game_args(ctx, ssTrigRegisterEvent, f, 1, bank); }
  bool side() const { return (mem_read16(rec + door_record::kFlags) & door_record::kSideBit) != 0; }
  bool alt_sound() const { return (mem_read16(rec + door_record::kFlags) & door_record::kFlagAlt) != 0; }
  // Plays SE se of the bank name and makes it positional at the source part of the door's bank.
  void positional_se(GuestAddr bank_name, int32_t se, int32_t source) const {
    call_game_args(ctx, SSPlaySE, bank_name, se, 1);
    const uint32_t handle = ctx->v0();
    call_game_args(ctx, SdSetParamSE, handle, kPositionalFlags, source, bank, sound_entry<&SetPositionalParam_Mari>());
    call_game_args(ctx, SetPositionalParam_Mari, handle);
  }
  void enable(uint32_t field, uint32_t on) const {
    call_game_args(ctx, ssTrigSetEnable, mem_read16(rec + field), on, 0, bank);
  }
};

}  // namespace gm3::game
