// The player's door procedures: opening and passing a door with the player's door motion, the
// door camera of the scene behind it with the monsters hidden, and the closing behind the
// player unless a monster kind holds the door.
#include <cstdint>

#include "game/ai_framework/ai_data.h"
#include "game/doors/door_procedures.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kMotionSide = 0x01936E58;   // the player's door motion, side bit set
constexpr GuestAddr kMotionOther = 0x01936E60;  // the same, side bit clear
constexpr int32_t kOpenSe = 11, kOpenSeAlt = 14;
constexpr int32_t kEventNoOpening = 50, kEventPassing = 55, kEventDoorSound = 210, kEventCamera = 599;
constexpr int32_t kEventMonstersHeld = 54, kEventHideLocked = 204, kEventMonstersHidden = 202;
constexpr uint32_t kDoorMotionFlag = 1u << 28;
constexpr uint32_t kAiSlots = 9;
constexpr uint8_t kHold = 5;

// DIVU as the console does it: a zero divisor gives all ones.
uint32_t divu(uint32_t a, uint32_t b) { return b == 0 ? 0xFFFFFFFFu : a / b; }

// The wait of a channel: count := c, then one step of the wait on the channel's cell; false while
// it runs.
bool wait(const Door& d, uint32_t k, uint16_t count, uint32_t start) {
  mem_write16(d.rec + door_record::wait_count(k), count);
  call_game_args(d.ctx, ssTrigWaitByAnimFrame, d.rec + door_record::cell(k), start);
  return d.ctx->v0() != 0;
}
bool wait(const Door& d, uint32_t k, uint16_t count) { return wait(d, k, count, count); }
bool running_wait(const Door& d, uint32_t k) {
  if (static_cast<int32_t>(mem_read32(d.rec + door_record::cell(k))) == -1) return true;
  call_game_args(d.ctx, ssTrigWaitByAnimFrame, d.rec + door_record::cell(k), mem_read16(d.rec + door_record::wait_count(k)));
  return d.ctx->v0() != 0;
}
// A frame count of the player's door motion in timer units at the present play speed.
uint16_t scaled(uint16_t v) {
  uint16_t c = static_cast<uint16_t>(v - 1u);
  c = static_cast<uint16_t>(c * 10u);
  return static_cast<uint16_t>(divu(c * 100u, anim_play_slow.get()));
}
uint32_t finish(const Door& d, uint32_t k) {
  mem_write32(d.rec + door_record::cell(k), 0xFFFFFFFFu);
  mem_write8(d.rec + door_record::state(k), 0);
  return 1;
}

uint32_t mbl_open(const Door& d) {
  using namespace door_record;
  constexpr uint32_t k = door_channel::kMblOpen;
  const GuestAddr state_at = d.rec + state(k);
  const GuestAddr mbl = DTrgPraMbl.addr();
  if (mem_read8(state_at) != kHold && !running_wait(d, k)) return 0;
  switch (mem_read8(state_at)) {
    case 0:
      if (d.event(kEventNoOpening, 1)) return finish(d, k);
      mem_write8(state_at, 10);
      [[fallthrough]];
    case 10: {
      call_game_args(d.ctx, PlayerControlUpdate, 1);
      d.set(kEventPassing);
      d.set(door_open_flag(d.n()));
      call_game_args(d.ctx, tkBri_DoorDraw, '1');
      {
        GuestStackFrame frame(d.ctx, 16);
        mem_write8(frame.at(0), 0);  // an empty room text: the running bank
        call_game_args(d.ctx, WarpObject, frame.at(0), 1, 0, d.field_s16(kWarpPart), d.bank);
      }
      call_game_args(d.ctx, ahGetHash, d.side() ? kMotionSide : kMotionOther);
      DoorAnimation motion;
      motion.key = d.ctx->r64(kV0);
      motion.table = door_bank_table(d.bank);
      motion.start = 0;
      motion.end = 0;
      motion.part = 0;
      motion.speed = 1.0f;
      const uint32_t further[5] = {0, 0, 0, 2, 0};  // target kind 2: character 0
      for (uint32_t i = 0; i < 5; ++i) motion.further[i] = further[i];
      door_scene_animation(d.ctx, motion);
      const GuestAddr flags = character_record(0) + character::kCharFlags;
      mem_write32(flags, mem_read32(flags) | kDoorMotionFlag);
      mem_write8(state_at, 1);
      if (!wait(d, k, 1, 10)) return 0;
      [[fallthrough]];
    }
    case 1: {
      call_game_args(d.ctx, tkXDTrg_ActorProc_MblCam, d.bank, d.rec);
      if ((d.ctx->v0() & 0xFFu) == 0) return 0;
      mem_write8(state_at, 2);
      const uint16_t v = d.side() ? static_cast<uint16_t>(mem_read16(mbl + door_mbl::kFramesSide) - 1u)
                                  : static_cast<uint16_t>(mem_read16(mbl + door_mbl::kFrames) - 6u);
      if (!wait(d, k, scaled(v))) return 0;
      [[fallthrough]];
    }
    case 2:
      if (!d.event(d.field_s16(kHoldFlag), 0)) return finish(d, k);
      call_game_args(d.ctx, SSPlaySE, kDoorSoundBank, d.alt_sound() ? kOpenSeAlt : kOpenSe, 1);
      d.set(kEventDoorSound);
      mem_write8(state_at, 3);
      if (!wait(d, k, scaled(d.side() ? 1 : 6))) return 0;
      [[fallthrough]];
    case 3: {
      d.set(door_opening_flag(d.n()));
      const uint32_t speed = mem_read8(mbl + (d.side() ? door_mbl::kSpeedSide : door_mbl::kSpeed));
      call_game_args(d.ctx, tkXDTrg_ActorProc_AnimRangeDoor, d.bank, d.part(), 0, 10, speed, 0, 0, d.behind());
      mem_write8(state_at, 4);
      [[fallthrough]];
    }
    case 4:
      if (d.playing()) return 0;
      d.set(door_full_flag(d.n()));
      d.remove(kEventPassing);
      call_game_args(d.ctx, PlayerControlUpdate, 0);
      return finish(d, k);
    default:
      return 0;
  }
}

uint32_t mbl_camera(const Door& d) {
  using namespace door_record;
  constexpr uint32_t k = door_channel::kMblCamera;
  const GuestAddr state_at = d.rec + state(k);
  if (!running_wait(d, k)) return 0;
  switch (mem_read8(state_at)) {
    case 0:
      call_game_args(d.ctx, tkXDTrg_ActorProc_ChangeCamera, d.bank, d.rec + kCameraScene, d.field_s16(kCamera), 1, 0);
      d.enable(kScenePart, 0);
      d.set(kEventCamera);
      mem_write8(state_at, 1);
      if (!wait(d, k, 1, 10)) return 0;
      [[fallthrough]];
    case 1:
      call_game_args(d.ctx, tkXDTrg_MonDraw, 0);
      return finish(d, k);
    default:
      return 0;
  }
}

uint32_t mbl_close(const Door& d) {
  using namespace door_record;
  constexpr uint32_t k = door_channel::kMblClose;
  const GuestAddr state_at = d.rec + state(k), countdown = d.rec + cell(k);
  const auto done = [&] {
    mem_write32(countdown, 0);
    mem_write8(state_at, 0);
    return 1u;
  };
  const int32_t c = static_cast<int32_t>(mem_read32(countdown));
  if (c != 0) {
    mem_write32(countdown, static_cast<uint32_t>(c) - 1u);
    return 0;
  }
  switch (mem_read8(state_at)) {
    case 0:
      call_game_args(d.ctx, tkXDTrg_MonDraw, 1);
      d.remove(kEventCamera);
      d.enable(kScenePart, 1);
      for (uint32_t kind_k = 0; kind_k < kMonsterKinds; ++kind_k) {
        const int32_t e = d.field_s16(kind(kind_k) + kKindFlag);
        if (e != -1 && d.event(e, 0)) return done();
      }
      mem_write8(state_at, 1);
      [[fallthrough]];
    case 1:
      call_game_args(d.ctx, tkXDTrg_ActorProc_CmnClo, d.bank, d.rec);
      {
        const uint32_t r = d.ctx->v0() & 0xFFu;
        d.set(kEventDoorSound);
        return r != 0 ? done() : 0u;
      }
    default:
      return 0;
  }
}

}  // namespace

// tkXDTrg_ActorProc_MblOpn(bank, record) -> 1 once the player has opened the door
void tkXDTrg_ActorProc_MblOpn(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  ctx->set_v0(mbl_open(Door{ctx, ctx->s32(kA0), ctx->a1()}));
}

// tkXDTrg_ActorProc_MblCam(bank, record) -> 1 once the door camera is in and the monsters hidden
void tkXDTrg_ActorProc_MblCam(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  ctx->set_v0(mbl_camera(Door{ctx, ctx->s32(kA0), ctx->a1()}));
}

// tkXDTrg_ActorProc_MblClo(bank, record) -> 1 once the door has shut behind the player or a
// monster kind holds it
void tkXDTrg_ActorProc_MblClo(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), door_record::kBytes)) return ctx->set_v0(1);  // no door record: done
  ctx->set_v0(mbl_close(Door{ctx, ctx->s32(kA0), ctx->a1()}));
}

// tkXDTrg_ActorProc_ChangeCamera(bank, scene name, camera, flag, time)
void tkXDTrg_ActorProc_ChangeCamera(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0), camera = ctx->s32(kA2), flag = ctx->s32(kA3), time = ctx->s32(kT0);
  const GuestAddr name = ctx->a1();
  call_game_args(ctx, asShadowAllDisable, 3);
  if (idCameraScene.get() != bank) {
    idCameraScene = bank;
    call_game_args(ctx, tkXDTrg_GetSceneHash, name);
    haCameraRoom = static_cast<uint64_t>(ctx->v0());
  }
  const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(time) * 300u) / 1000;
  call_game_args(ctx, CamChange_S, bank, camera, flag, scaled);
}

// tkXDTrg_GetSceneHash(text) -> the name key of its first four characters in capitals, 32 bits
void tkXDTrg_GetSceneHash(Ctx* ctx) {
  const GuestAddr text = ctx->a0();
  GuestStackFrame frame(ctx, 16);
  const GuestAddr buffer = frame.at(0);
  for (uint32_t i = 0; i < 4; ++i) mem_write8(buffer + i, mem_read8(text + i));
  mem_write8(buffer + 4, 0);
  call_game_args(ctx, UpperCase, buffer);
  call_game_args(ctx, ahGetHash, buffer);
  ctx->set_v0(static_cast<uint32_t>(ctx->r64(kV0)));
}

// tkXDTrg_MonDraw(on): the monsters of the AI slots shown (1) or hidden (0), the AI let run or
// stopped
void tkXDTrg_MonDraw(Ctx* ctx) {
  const int32_t on = ctx->s32(kA0);
  const GuestAddr slots = ssAtkCharaList2.addr();
  for (uint32_t i = 0; i < kAiSlots; ++i) {
    const int32_t c = static_cast<int16_t>(mem_read16(slots + 2 * i));
    // Mended: an index past the character records is skipped instead of read past them.
    if (c < 0 || c >= static_cast<int32_t>(character::kCount)) {
      door_guard_log(DoorGuard::kAiSlot, "tkXDTrg_MonDraw: an AI slot names no character record; it is skipped");
      continue;
    }
    const GuestAddr chr = character_record(c);
    if (mem_read32(chr + character::kBrain) != 0) call_game_args(ctx, ssAI_MonsterDraw, chr, on);
  }
  const auto global_event = [ctx](int32_t f) {
    call_game_args(ctx, ssTrigCheckEvent, f, 1, -1);
    return ctx->v0() != 0;
  };
  if (!global_event(kEventMonstersHeld)) call_game_args(ctx, MonsterAIUpdate, on == 1 ? 0 : 1);
  if (!global_event(kEventHideLocked))
    call_game_args(ctx, on == 1 ? ssTrigRemoveEvent : ssTrigRegisterEvent, kEventMonstersHidden, 1, -1);
}

}  // namespace gm3::game
