// Character banks: queueing a character's shape and behaviour files (with the companion scene
// of characters 2 to 6), binding the loaded banks to its record and releasing them again.
#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr GuestAddr kActressMP = 0x01942380;       // ActressMP (game/main/main_loop.h)
constexpr GuestAddr kPlayerPartName = 0x01934FC0;
constexpr GuestAddr kNamedPartNames[kNamedPartCount] = {0x01934FD0, 0x01934FE0, 0x01934FF0, 0x01935000,
                                                        0x01935008, 0x01935018, 0x01935028, 0x01935038};
constexpr uint32_t kBrainKind = 590;  // s16 of the BrainInfo record
constexpr uint32_t kMonsterAiStopped = 1u << 3;
constexpr int32_t kPipeJointCharacter = 3;

struct Companion {
  GuestAddr scene;
  int32_t bank, rows;
};
// The companion scene of characters 2 to 6; scene 0 for the others.
Companion companion_of(int32_t n) {
  switch (n) {
    case 2: return {0x01934FA0, 39, 1};
    case 3: return {0x01934FA8, 30, 1};
    case 4: return {0x01934FB0, 30, 1};
    case 5:
    case 6: return {0x01934FB8, 34, 2};
    default: return {0, 0, 0};
  }
}

// Copies the file name into a 10-byte field of the record, cut after 9 characters.
void copy_file_name(GuestAddr field, GuestAddr file) {
  uint32_t i = 0;
  for (; i + 1 < kFileNameBytes; ++i) {
    const uint8_t c = mem_read8(file + i);
    mem_write8(field + i, c);
    if (c == 0) return;
  }
  mem_write8(field + i, 0);
}

// FSMltLoadEndWaitFile when FSMltLoadStatus says the file is loaded, loading or queued; the
// bank that holds it, or the bank given when it is nowhere.
int32_t wait_for(Ctx* ctx, int32_t bank, GuestAddr file) {
  call_game_args(ctx, FSMltLoadStatus, bank, file);
  if (ctx->v0() == 0) return bank;
  call_game_args(ctx, FSMltLoadEndWaitFile, bank, file);
  return ctx->v0_s32();
}

void load(Ctx* ctx, GuestAddr format, uint32_t kind) {
  const GuestAddr name = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  const int32_t rows = ctx->s32(kA3);
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, format, name);
  call_game_args(ctx, FSMltLoad, file, kind, bank, rows);
}

uint64_t hash_of(Ctx* ctx, GuestAddr text) {
  call_game_args(ctx, ahGetHash, text);
  return ctx->r64(kV0);
}

void free_cell(Ctx* ctx, GuestAddr cell) { call_game_args(ctx, _QelFree, kHeapJunc, cell); }

}  // namespace

// TrgCharacterShapeLoad(n, name, bank, rows): the shape file queued, and n's companion scene
void TrgCharacterShapeLoad(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  load(ctx, bank_texts::kSceneFormat, 2);
  const Companion c = companion_of(n);
  if (c.scene != 0) call_game_args(ctx, TrgSceneLoad, c.scene, c.bank, c.rows);
}

// TrgCharacterBehaviorLoad(n, name, bank, rows): the behaviour file queued
void TrgCharacterBehaviorLoad(Ctx* ctx) { load(ctx, bank_texts::kBehaviorFormat, 3); }

// TrgCharacterShapeSet(n, name, bank, roomFlag, placement): the shape bank bound to record n,
// drawn, and the character set up
void TrgCharacterShapeSet(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  int32_t bank = ctx->s32(kA2);
  const uint32_t room_flag = ctx->a3();
  const uint32_t placement = ctx->t0();
  if (!valid(n)) return;  // guard: characters 0..34 only
  const GuestAddr r = record(static_cast<uint32_t>(n));
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kSceneFormat, name);
  bank = wait_for(ctx, bank, file);
  if (!valid_bank(bank)) {  // guard: a file that is nowhere, given bank -1
    log_printf("TrgCharacterShapeSet: character %d: no bank holds the shape, nothing bound\n", n);
    return;
  }
  copy_file_name(r + kShapeFile, file);
  call_game_args(ctx, FSMltSetDrawBank, bank, r + kShapeFile, 1);
  mem_write16(r + kShapeBank, static_cast<uint16_t>(bank));
  call_game_args(ctx, Character_Init, n, placement, room_flag);
  const Companion c = companion_of(n);
  if (c.scene != 0) call_game_args(ctx, TrgSceneDraw, 1, 0, -1, c.scene, c.bank);
  const uint32_t b = static_cast<uint32_t>(bank);
  if (n == 0) {
    const uint64_t key = hash_of(ctx, kPlayerPartName);
    const GuestAddr table = All_table_TBL.get(b);
    // A data table outside the game's memory names no parts.
    ctx->set_a0(bank_table::word(table, bank_table::kModelParts));
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelParts);
    mem_write32(kActressMP, ctx->v0());
  }
  const GuestAddr parts = pModelPartsHeader.get(b);
  for (uint32_t k = 0; k < kNamedPartCount; ++k) {
    const uint64_t key = hash_of(ctx, kNamedPartNames[k]);
    ctx->set_a0(parts);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    const int32_t i = ctx->v0_s32();
    // guard: a part the shape lacks, or one outside the game's memory, gives entry 0
    mem_write32(r + kNamedParts + 4 * k, i < 0 ? 0 : model_parts::record_present(parts, static_cast<uint32_t>(i)));
  }
  if (n == kPipeJointCharacter) call_game_args(ctx, tiPipeJointInit, bank);
  for (uint32_t k = 0; k < kOmniEffectSlots; ++k) mem_write16(kCharOmniEffect + 16 * static_cast<uint32_t>(n) + 2 * k, 0xFFFF);
  if ((TrgCharStopFlag.get() & kMonsterAiStopped) != 0) call_game_args(ctx, MonsterAIUpdate, 1);
}

// TrgCharacterBehaviorSet(n, name, bank): the behaviour bank bound to a slot of record n
void TrgCharacterBehaviorSet(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  int32_t bank = ctx->s32(kA2);
  if (!valid(n)) return;  // guard
  const GuestAddr r = record(static_cast<uint32_t>(n));
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kBehaviorFormat, name);
  bank = wait_for(ctx, bank, file);
  if (!valid_bank(bank)) {  // guard
    log_printf("TrgCharacterBehaviorSet: character %d: no bank holds the behaviour, nothing bound\n", n);
    return;
  }
  int32_t slot = -1;
  for (uint32_t k = 0; k < kBhvBankSlots && slot < 0; ++k) {
    if (static_cast<int16_t>(mem_read16(r + kBhvBank + 2 * k)) == bank) slot = static_cast<int32_t>(k);
  }
  for (uint32_t k = 0; k < kBhvBankSlots && slot < 0; ++k) {
    if (static_cast<int16_t>(mem_read16(r + kBhvBank + 2 * k)) == -1) slot = static_cast<int32_t>(k);
  }
  if (slot < 0) {  // guard: all ten slots hold other banks
    log_printf("TrgCharacterBehaviorSet: character %d: all behaviour slots taken, bank %d not bound\n", n, bank);
    return;
  }
  const uint32_t k = static_cast<uint32_t>(slot);
  const GuestAddr field = r + kBhvFile + kFileNameBytes * k;
  copy_file_name(field, file);
  call_game_args(ctx, FSMltSetDrawBank, bank, field, 1);
  mem_write16(r + kBhvBank + 2 * k, static_cast<uint16_t>(bank));
}

// TrgCharacterShapeFree(n): record n's shape released (hidden, brain ended, undrawn)
void TrgCharacterShapeFree(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  if (!valid(n)) return;  // guard
  const GuestAddr r = record(static_cast<uint32_t>(n));
  const int32_t shape = static_cast<int16_t>(mem_read16(r + kShapeBank));
  if (shape < 0) return;
  if ((mem_read32(r + kCharFlags) & (kInPlay | kDrawn)) != 0) call_game_args(ctx, TrgCharacterDraw, 0, n);
  wait_for(ctx, shape, r + kShapeFile);
  const GuestAddr brain = mem_read32(r + kBrain);
  if (brain != 0) {
    call_game_args(ctx, ssAI_BrainEnd, r, static_cast<int32_t>(static_cast<int16_t>(mem_read16(brain + kBrainKind))));
  }
  call_game_args(ctx, FSMltSetDrawBank, shape, r + kShapeFile, 0);
  const Companion c = companion_of(n);
  if (c.scene != 0) {
    TrigFrame frame(ctx, kFileNameFrame);
    const GuestAddr file = frame.at(0);
    format_bank_file(ctx, file, bank_texts::kSceneFormat, c.scene);
    wait_for(ctx, c.bank, file);
    call_game_args(ctx, TrgSceneDraw, 0, 0, -1, c.scene, c.bank);
  }
  call_game_args(ctx, asForceOperateAnimation_Character, n, 0);
  mem_write16(r + kShapeBank, 0xFFFF);
}

// TrgCharacterBehaviorFree(n, bank): the slot of record n that holds bank released
void TrgCharacterBehaviorFree(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const int32_t bank = ctx->s32(kA1);
  if (!valid(n)) return;  // guard
  const GuestAddr r = record(static_cast<uint32_t>(n));
  for (uint32_t k = 0; k < kBhvBankSlots; ++k) {
    if (static_cast<int16_t>(mem_read16(r + kBhvBank + 2 * k)) != bank) continue;
    const GuestAddr field = r + kBhvFile + kFileNameBytes * k;
    wait_for(ctx, bank, field);
    call_game_args(ctx, FSMltSetDrawBank, bank, field, 0);
    mem_write16(r + kBhvBank + 2 * k, 0xFFFF);
    return;
  }
}

// CharacterAllFree: every character's banks numbered above 0 released, then its ghost pole
void CharacterAllFree(Ctx* ctx) {
  for (uint32_t n = 0; n < kCount; ++n) {
    const GuestAddr r = record(n);
    for (uint32_t k = 0; k < kBhvBankSlots; ++k) {
      const int32_t bank = static_cast<int16_t>(mem_read16(r + kBhvBank + 2 * k));
      if (bank > 0) call_game_args(ctx, TrgCharacterBehaviorFree, n, bank);
    }
    if (static_cast<int16_t>(mem_read16(r + kShapeBank)) > 0) call_game_args(ctx, TrgCharacterShapeFree, n);
    const GuestAddr pole = mem_read32(r + kGhostPole);
    if (pole != 0) {
      free_cell(ctx, pole + ghost_pole::kBlock);
      free_cell(ctx, r + kGhostPole);
    }
  }
}

}  // namespace gm3::game
