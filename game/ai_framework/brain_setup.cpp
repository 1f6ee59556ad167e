// The brain set-up command: a scene script gives a monster its brain record, filled from the
// command's arguments, the character record and the brain parameter data of its bank, with
// its room, presence event and shadows, and hands it to its brain type's initialiser.
#include <cstdint>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr uint32_t kMinArgs = 4;
constexpr uint32_t kRoomArgs = 6;
constexpr int32_t kEntryFromVariable = 200;
constexpr uint64_t kNoRoomKey = 0x083060C1;  // the name key of AAAA
constexpr int16_t kInNoRoom = -2;

int32_t number_arg(Ctx* ctx, GuestAddr args, uint32_t i) {
  call_game_args(ctx, atoi, mem_read32(args + 4 * i));
  return ctx->v0_s32();
}

void copy_word(GuestAddr b, uint32_t to, GuestAddr p, uint32_t from) { mem_write32(b + to, mem_read32(p + from)); }
void copy_byte(GuestAddr b, uint32_t to, GuestAddr p, uint32_t from) { mem_write8(b + to, param_low_byte(p + from)); }
void copy_half(GuestAddr b, uint32_t to, GuestAddr p, uint32_t from) { mem_write16(b + to, param_low_half(p + from)); }

// Every word of the BrainParam but the appearance time, as the record takes it.
void fill_from_param(GuestAddr b, GuestAddr p) {
  copy_byte(b, brain::kPostStrikeChance, p, brain_param::kTuning387);
  for (uint32_t i = 0; i < 6; ++i) copy_word(b, brain::kNearDist + 4 * i, p, brain_param::kPanicBands + 4 * i);
  for (uint32_t i = 0; i < 8; ++i) copy_word(b, brain::kAttackReach + 4 * i, p, brain_param::kTuningFloats + 4 * i);
  copy_word(b, brain::kViewAngle, p, brain_param::kViewAngle);
  copy_byte(b, brain::kHearingRate, p, brain_param::kHearingRate);
  copy_word(b, brain::kSceneTimeBase, p, brain_param::kTuning476);
  copy_word(b, brain::kTravelSpeed, p, brain_param::kTuning492);
  copy_word(b, brain::kTraceSpeed, p, brain_param::kTuning504);
  mem_write32(b + brain::kTime520, param_times5(p + brain_param::kTime520));
  mem_write32(b + brain::kAttackInterval, param_times5(p + brain_param::kTime532));
  copy_word(b, brain::kSearchFrames, p, brain_param::kTime536);
  for (uint32_t i = 0; i < brain_param::kIndexCount; ++i) copy_byte(b, brain::kBrainType + i, p, brain_param::kIndexBytes + 4 * i);
  copy_word(b, brain::kTurnStep, p, brain_param::kTuning624);
  copy_word(b, brain::kFarRange, p, brain_param::kAttackPickDist);
  for (uint32_t i = 0; i < brain::kMotionCount; ++i) copy_half(b, brain::kMotions + 2 * i, p, brain_param::kMotions + 4 * i);
  copy_byte(b, brain::kNearPlayRate + 3, p, brain_param::kTuning559);
  copy_word(b, brain::kNoReactionSeconds, p, brain_param::kNoReactionSeconds);
  copy_word(b, brain::kHiddenTimeBase, p, brain_param::kTuning480);
  for (uint32_t i = 0; i < 3; ++i) copy_byte(b, brain::kNearPlayRate + i, p, brain_param::kTuningBytes + 4 * i);
  copy_word(b, brain::kPanicFactor, p, brain_param::kPanicFactor);
  mem_write32(b + brain::kPullOpenFrame, param_times5(p + brain_param::kDoorFrame584));
  mem_write32(b + brain::kPushOpenFrame, param_times5(p + brain_param::kDoorFrame586));
  copy_byte(b, brain::kHearingRateEv151, p, brain_param::kHearingRate151);
}

void fill_attack(GuestAddr a, GuestAddr s) {
  mem_write32(a + brain_attack::kWord0, 0);
  mem_write32(a + brain_attack::kTime, param_times5(s + brain_attack_param::kTime));
  copy_word(a, brain_attack::kFloat8, s, brain_attack_param::kFloat0);
  copy_word(a, brain_attack::kFloat12, s, brain_attack_param::kFloat4);
  for (uint32_t i = 0; i < 3; ++i) copy_half(a, brain_attack::kHalf16 + 2 * i, s, brain_attack_param::kHalves + 4 * i);
  for (uint32_t i = 0; i < 3; ++i) copy_byte(a, brain_attack::kByte22 + i, s, brain_attack_param::kBytes20 + 4 * i);
  for (uint32_t i = 0; i < 2; ++i) copy_byte(a, brain_attack::kByte25 + i, s, brain_attack_param::kBytes56 + 4 * i);
  for (uint32_t i = 0; i < 5; ++i) copy_byte(a, brain_attack::kByte27 + i, s, brain_attack_param::kBytes32 + 4 * i);
}

// The presence event of a character number, 0 for none.
uint32_t presence_event(int32_t n) {
  if (n == 31) return 207;
  if (n == 30) return 206;
  if (n == 29) return 205;
  if ((n >= 1 && n <= 6) || n == 32) return 201;
  return 0;
}

void drop_brain(Ctx* ctx, GuestAddr c, const char* why) {
  log_printf("test_ssXcmd_BrainSet4: %s; the character is left without a brain", why);
  call_game_args(ctx, ssAI_BrainFree, c);
}

}  // namespace

// test_ssXcmd_BrainSet4(count, args, bank): character, parameter entry, first mode, start
// motion [, room, door]; v0 = 1 always
void test_ssXcmd_BrainSet4(Ctx* ctx) {
  const uint32_t count = ctx->a0();
  const GuestAddr args = ctx->a1();
  const int32_t calling_bank = ctx->s32(kA2);
  ctx->set_v0(1);
  if (count < kMinArgs) {  // guard: the first four arguments are always read
    log_printf("test_ssXcmd_BrainSet4: %u arguments, four needed", count);
    ctx->set_v0(1);
    return;
  }
  // 1-3. The character, its old record freed (not ended), a new one.
  const int32_t n = number_arg(ctx, args, 0);
  if (!valid(n)) {
    log_printf("test_ssXcmd_BrainSet4: no character %d", n);
    ctx->set_v0(1);
    return;
  }
  const GuestAddr c = record(static_cast<uint32_t>(n));
  if (mem_read32(c + kBrain) != 0) call_game_args(ctx, ssAI_BrainFree, c);
  call_game_args(ctx, _QelAlloc, kHeapJunc, brain::kBytes, brain::kAlign);
  // A block outside the game's memory is no block, as when the heap is full.
  const GuestAddr b = game_record_present(ctx->v0(), brain::kBytes) ? ctx->v0() : 0;
  mem_write32(c + kBrain, b);
  if (b == 0) {  // the heap reported its failure
    log_printf("test_ssXcmd_BrainSet4: no brain record for character %d", n);
    ctx->set_v0(1);
    return;
  }
  // 4-5. The parameter entry of the character's bank.
  const int32_t bank = static_cast<int16_t>(mem_read16(c + kShapeBank));
  const GuestAddr data = valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  const GuestAddr table = data == 0 ? 0 : mem_read32(data + bank_table::kBrainParams);
  int32_t e = number_arg(ctx, args, 1);
  if (e == kEntryFromVariable) {
    call_game_args(ctx, ssTrigGetVariable, kEntryFromVariable, 1, calling_bank);
    e = ctx->v0_s32();
  }
  if (table == 0 || e < 0) {
    drop_brain(ctx, c, table == 0 ? "its bank has no brain parameter table" : "a negative parameter entry");
    ctx->set_v0(1);
    return;
  }
  const GuestAddr entry = mem_read32(table + brain_param_table::kEntries) + brain_param_entry::kBytes * static_cast<uint32_t>(e);
  const GuestAddr p = mem_read32(entry + brain_param_entry::kParam);
  // 6. The head of the record.
  const int32_t mode = number_arg(ctx, args, 2);
  mem_write8(b + brain::kMode, static_cast<uint8_t>(mode));
  mem_write8(b + brain::kSubState, 0);
  mem_write8(b + brain::kShown, (mem_read32(c + kCharFlags) & kDrawn) != 0 ? 1 : 0);
  mem_write8(b + brain::kDamageReacting, 0);
  mem_write16(b + brain::kKeptMotion, 0xFFFF);
  mem_write16(b + brain::kTargetGroup, 0xFFFF);
  mem_write16(b + brain::kPoleGroup, mem_read16(c + kGroupNo));
  mem_write8(b + brain::kSceneBank, mem_read8(c + kSceneNo));
  mem_write32(b + brain::kRoomHash, mem_read32(c + kRoomKey));
  for (uint32_t f : {brain::kPlayerGroup, brain::kTargetPole, brain::kTargetPoleGroup, brain::kGlinkPole, brain::kScnlinkPole}) {
    mem_write16(b + f, 0xFFFF);
  }
  mem_write8(b + brain::kShadowPolId, 255);
  // 7. The values of the parameter block (the heap does not clear its blocks: the work byte too).
  fill_from_param(b, p);
  mem_write8(b + brain::kChainPending, 0);
  for (uint32_t f : {brain::kRunTicks, brain::kAttackTimer, brain::kWork544, brain::kWork632}) mem_write32(b + f, 0);
  mem_write32(b + brain::kWork628, 0xFFFFFFFFu);
  mem_write16(b + brain::kStartMotion, static_cast<uint16_t>(number_arg(ctx, args, 3)));
  const int32_t appearance = static_cast<int32_t>(mem_read32(p + brain_param::kAppearanceSeconds));
  // 8. The attack entries.
  const int32_t attacks = static_cast<int32_t>(mem_read32(entry + brain_param_entry::kAttackCount));
  mem_write8(b + brain::kAttackCount, static_cast<uint8_t>(attacks));
  int32_t filled = attacks;
  if (filled > static_cast<int32_t>(brain::kAttackSlots)) {  // guard: a ninth would run into +384
    log_printf("test_ssXcmd_BrainSet4: %d attack entries, 8 kept", attacks);
    filled = brain::kAttackSlots;
    mem_write8(b + brain::kAttackCount, brain::kAttackSlots);
  }
  const GuestAddr items = mem_read32(entry + brain_param_entry::kAttackItems);
  // bound: a fixed table's size (the 8 attack slots of the brain record)
  for (int32_t i = 0; i < filled; ++i) {
    const GuestAddr src = mem_read32(items + brain_param_entry::kItemBytes * static_cast<uint32_t>(i) + brain_param_entry::kItemParam);
    fill_attack(brain_attack::entry(b, static_cast<uint32_t>(i)), src);
  }
  // 9. The room, with six arguments only.
  if (count == kRoomArgs) {
    mem_write32(b + brain::kRoomHash, 0);
    call_game_args(ctx, ahGetHash, mem_read32(args + 16));
    const uint64_t key = ctx->r64(kV0);
    mem_write64(c + kRoomKey, key);
    mem_write8(b + brain::kDoorNo, static_cast<uint8_t>(number_arg(ctx, args, 5)));
    if (key == kNoRoomKey) {
      mem_write16(c + kSceneNo, static_cast<uint16_t>(kInNoRoom));
      call_game_args(ctx, ssAI_MonsterDraw, c, 0);
      mem_write8(b + brain::kShown, 0);
    } else {
      call_game_args(ctx, ssAI_GetScnBankID, static_cast<uint32_t>(key));
      const int32_t room = ctx->v0_s32();
      mem_write16(c + kSceneNo, static_cast<uint16_t>(room));
      // A room that is not loaded (-1) counts as not drawn.
      const bool drawn = valid_bank(room) && mem_read32(bank_info::row(static_cast<uint32_t>(room)) + bank_info::kDrawn) != 0;
      if (!drawn) {
        mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) & ~kDrawn);
        mem_write8(b + brain::kShown, 0);
      }
    }
  }
  // 10. Shown; a return motion playing ends the new brain at once.
  if (mem_read8(b + brain::kShown) != 0) call_game_args(ctx, ssAI_MonsterDraw, c, 1);
  const bool alive = mem_read32(c + kBrain) == b;
  // 11-13. Appearance time, the presence event, the shadows of character 0's bank.
  if (appearance != 0) call_game_args(ctx, ssAI_SetAppearanceTimer, appearance);
  if (const uint32_t ev = presence_event(n)) ai::raise_event(ctx, ev);
  ai::remove_event(ctx, 212);
  call_game_args(ctx, asCopyShadowInformation, static_cast<int8_t>(mem_read8(c + kSlotNo)), 0);
  // 14. The brain type's initialiser; -1 refuses the brain.
  if (alive) {
    const uint32_t type = mem_read8(b + brain::kBrainType);
    if (type >= ssAI_BrainInit.entries) {  // guard: the table's six entries
      log_printf("test_ssXcmd_BrainSet4: brain type %u has no initialiser", type);
    } else {
      ctx->set_a0(c);
      call_guest_from_data(ctx, mem_read32(ssAI_BrainInit.addr() + 4 * type), "test_ssXcmd_BrainSet4");
      if (ctx->v0_s32() == -1) call_game_args(ctx, ssAI_BrainEnd, c, static_cast<int16_t>(mem_read16(b + brain::kEndArg)));
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
