// The behaviour controller of a character record: its initialisation, the motion-request
// queue, the play-rate setters, the per-track change flags and the player-input switch.
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/player_control/motion_info.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace player {

// Works out the address of motion m in the record's table and returns it only if a whole entry
// fits in the game's memory. Otherwise it logs and returns 0, which callers must test before
// reading or writing the entry.
GuestAddr checked_motion_entry(const char* who, GuestAddr r, int32_t m) {
  const GuestAddr e = mi::entry(mem_read32(r + chr::kMotionInfo), m);
  if (!game_record_present(e, mi::kBytes)) {
    log_printf("%s: motion %d of character %d lies outside the game's memory (%08X)", who, m,
               static_cast<int8_t>(mem_read8(r + chr::kSlotNo)), e);
    return 0;
  }
  return e;
}

// Returns the bank number, or -1 if it cannot be used as an index. A negative bank counts as
// having none and is not logged; one at or above kBankCount is logged.
int32_t checked_bank(const char* who, GuestAddr r) {
  const int32_t bank = static_cast<int16_t>(mem_read16(r + chr::kShapeBank));
  if (bank < 0) return -1;
  if (bank >= static_cast<int32_t>(kBankCount)) {
    log_printf("%s: character %d names bank %d, outside 0..%u", who,
               static_cast<int8_t>(mem_read8(r + chr::kSlotNo)), bank, kBankCount - 1);
    return -1;
  }
  return bank;
}

namespace {

// Whether the record's name equals the no-blend-in name (byte-wise up to the NUL).
bool has_no_blend_in_name(GuestAddr r) {
  for (uint32_t i = 0; i < kNoBlendInNameBytes; ++i) {
    const uint8_t a = mem_read8(r + chr::kShapeFile + i), b = mem_read8(kNoBlendInName + i);
    if (a != b) return false;
    // Both bytes are equal here, so a NUL means that both names end together. A shorter or longer
    // name already failed on the line above, where its letter met the other's NUL.
    if (a == 0) return true;
  }
  return true;
}

// The character number that is given no motion table, even if its bank is valid.
constexpr int32_t kNoTableCharacter = 34;
constexpr uint16_t kInitialTurnSpeed = 1536;

}  // namespace
}  // namespace player

using namespace player;

// The slot number, shape bank and shape file name are read here, so they must be in the record
// before the call. All tracks and the queue are emptied first, then the motion table is looked up.
void asInitPlayerBehaviorControler(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, chr::kBytes)) return;  // no character record to set up
  for (uint32_t i = 0; i < 32; i += 4) mem_write32(r + chr::kPrevRootPos + i, 0);
  mem_write32(r + chr::kPadMoveWord, 1);
  mem_write8(r + chr::kRootMotionSwitch, 1);
  mem_write8(r + chr::kPostureCode, kNoPosture);
  mem_write16(r + chr::kTurnSpeed, kInitialTurnSpeed);
  for (uint32_t t = 0; t < kTracks; ++t) {
    // 0xFFFF reads back as -1 in 16 bits, the mark for a track without a motion and for a free
    // queue slot.
    mem_write16(track_s16(r, chr::kPrevMotion, t), 0xFFFF);
    mem_write16(track_s16(r, chr::kCurrentMotion, t), 0xFFFF);
    mem_write8(r + chr::kMotionEnded + t, 0);
    mem_write8(r + chr::kBehaviorChangeFlag + t, 0);
    // Seven slots are cleared per track, so six tracks cover slots 0 to 41. This is just a way to
    // split the loop: requests share one queue and are not tied to the slots of a track.
    for (uint32_t i = 7 * t; i < 7 * t + 7; ++i) {
      mem_write16(track_s16(r, chr::kMotionRequests0, i), 0xFFFF);
      mem_write16(track_s16(r, chr::kMotionRequests1, i), 0xFFFF);
    }
    mem_write32(track_s32(r, chr::kBlendLen, t), 0);
    mem_write32(track_s32(r, chr::kBlendCount, t), 0);
    mem_write32(track_s32(r, chr::kPlayPos, t), 0);
    mem_write32(track_s32(r, chr::kPlayLen, t), 0);
  }
  const int32_t bank = checked_bank("asInitPlayerBehaviorControler", r);
  const int32_t n = static_cast<int8_t>(mem_read8(r + chr::kSlotNo));
  GuestAddr table = 0;
  // The table stays 0 for a bad bank or the excluded number, and checked_bank must come first
  // because the bank indexes All_table_TBL.
  if (bank >= 0 && n != kNoTableCharacter) {
    table = mem_read32(All_table_TBL.get(static_cast<uint32_t>(bank)) + bank_table::kMotionInfo);
  }
  mem_write32(r + chr::kMotionInfo, table);
  mem_write32(r + chr::kAimPartNo, 0);
  mem_write32(r + chr::kScriptMotion, 0xFFFFFFFF);
  if (table != 0 && has_no_blend_in_name(r)) {
    if (game_record_present(table, mi::kBytes)) {
      // Changes the first entry of the bank's own table, not a copy, so other characters using
      // that table also lose this blend.
      mem_write16(table + mi::kBlendIn, 0);
    } else {
      log_printf("asInitPlayerBehaviorControler: motion table %08X lies outside the game's memory", table);
    }
  }
}

// Puts a request into the first free slot and returns 0, or 1 if the queue is full or the number
// names no character. A motion of -1 also returns 0, but its slot still counts as free and is
// reused by the next request.
void asCharacterMortionChangeRequest(Ctx* ctx) {
  const GuestAddr r = character::record(ctx->a0());
  const uint16_t kind = static_cast<uint16_t>(ctx->a1());
  const uint16_t motion = static_cast<uint16_t>(ctx->a2());
  if (!character::valid(ctx->s32(kA0))) return ctx->set_v0(1);  // no character: nothing queued
  for (uint32_t i = 0; i < kQueue; ++i) {
    // The motion field alone decides whether a slot is free; the kind beside it may be left over
    // from an earlier request.
    if (static_cast<int16_t>(mem_read16(track_s16(r, chr::kMotionRequests0, i))) != kNoMotion) continue;
    mem_write16(track_s16(r, chr::kMotionRequests0, i), motion);
    mem_write16(track_s16(r, chr::kMotionRequests1, i), kind);
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(1);
}

// Number and kind are saved before the 64-bit key moves from a2 to a1, where the look-up expects
// it, because that move overwrites the kind. Returns 1 for an unknown key and 0 otherwise, even if
// the queue was full and nothing was queued.
void asCharacterMortionChangeRequestHash(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  const uint32_t kind = ctx->a1();
  ctx->set_r64(kA1, ctx->r64(kA2));
  call_game(ctx, asFindMotionID);
  const int32_t m = ctx->v0_s32();
  if (m == -1) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, asCharacterMortionChangeRequest, n, kind, m);
  ctx->set_v0(0);
}

// The motion is read when the request is made, not when the queue is drained. The result in v0 is
// the one left by the queue call.
void asCharacterMortionStopRequest(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  if (!character::valid(static_cast<int32_t>(n))) return ctx->set_v0(1);  // no character: nothing queued
  const int16_t m = cur_motion(character::record(n), ctx->a1());
  call_game_args(ctx, asCharacterMortionChangeRequest, n, static_cast<int32_t>(kStop), m);
}

// Sets the rate in the motion table, which affects characters sharing the table. An animation that
// is already running keeps its speed.
void asChangeCharacterMotionSettingPlayRate(Ctx* ctx) {
  if (!character::valid(ctx->s32(kA0))) return;  // no character: no motion entry to set
  const GuestAddr r = character::record(ctx->a0());
  const GuestAddr e = checked_motion_entry("asChangeCharacterMotionSettingPlayRate", r, ctx->s32(kA1));
  if (e != 0) mem_write8(e + mi::kPlayRate, static_cast<uint8_t>(ctx->a2()));
}

// The counterpart for a running animation: it leaves the table alone and returns 1 unless one of
// the character's tracks is playing the motion. Once the motion is found the result is 0, even if
// no behaviour exists to change.
void asChangeCharacterMotionPlayRate(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  const int16_t m = static_cast<int16_t>(ctx->a1());
  const uint32_t rate = ctx->a2() & 0xFF;
  if (!character::valid(static_cast<int32_t>(n))) return ctx->set_v0(1);  // no character plays the motion
  const GuestAddr r = character::record(n);
  bool current = false;
  // bound: a fixed table's size (the 6 motion tracks of a character)
  for (uint32_t t = 0; t < kTracks && !current; ++t) current = cur_motion(r, t) == m;
  if (!current) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr e = checked_motion_entry("asChangeCharacterMotionPlayRate", r, m);
  if (e != 0) {
    ctx->set_a0(n);
    ctx->set_r64(kA1, mem_read64(e + mi::kBehavior));
    call_game(ctx, asFindBehaviorByCharacter);
    const GuestAddr beh = ctx->v0();
    if (beh != 0) call_game_args(ctx, asChangeBehaviorAnimationPlayRate, beh, rate);
  }
  ctx->set_v0(0);
}

void asClearBehaviorChangeFlag(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, chr::kBytes)) return;  // no character: no flags
  for (uint32_t t = 0; t < kTracks; ++t) mem_write8(r + chr::kBehaviorChangeFlag + t, 0);
}

// Either skip state overrides the switch and gives 0. Otherwise the stored value is returned as it
// is, so a switch set to 5 reads as 5.
void asCharacterKeyEnable(Ctx* ctx) {
  if (SkipMain.get() != 0 || DemoSkip.get() != 0) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(static_cast<uint32_t>(bCharKeyEnable.get()));
}

void asSetCharacterKeyEnable(Ctx* ctx) { bCharKeyEnable.set(ctx->s32(kA0)); }

void ChrMoveControllerMode_init(Ctx* ctx) {
  (void)ctx;
  controller_type.set(2);
}

}  // namespace gm3::game
