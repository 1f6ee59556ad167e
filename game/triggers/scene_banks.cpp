// Scene and global banks: requesting their loads, switching their drawing on (after the
// wait for the file) and off, placing them, switching a character's drawing with the
// player's companion scene, and ending a bank from a script command.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int8_t kJointPartType = 27;
constexpr int32_t kCompanionBank = 47;
constexpr int32_t kCompanionHoldFlag = 182;
constexpr uint32_t kSearchRowBytes = 0x40000;
// The game's own limit: a global scene heap used into its 80th block of 256 KB searches no rows.
constexpr int32_t kSearchRowLimit = 80;
// The bytes of a part record up to the end of its offset vector (x, y, z), the most placing reads
// or writes of one.
constexpr uint32_t kOriginEnd = model_part::kOffset + 12;

int32_t scene_of(uint32_t n) { return static_cast<int16_t>(mem_read16(record(n) + kSceneNo)); }

void set_origin(GuestAddr origin, float x, float y, float z) {
  mem_write_f32(origin, x);
  mem_write_f32(origin + 4, y);
  mem_write_f32(origin + 8, z);
}

void joint_result(Ctx* ctx) {
  const uint32_t r = ctx->v0();
  if (r == 1 || r == 2) call_game_args(ctx, printf, bank_texts::kJointFailed);
}

// Places bank b's origin as placeMode says.
void place(Ctx* ctx, int32_t b, int32_t place_bank, int32_t mode) {
  const GuestAddr origin = bank_origin(b);
  if (origin == 0) {  // guard: a bank without a part table
    log_printf("TrgSceneDraw: bank %d has no part table to place\n", b);
    return;
  }
  if (mode == -2) {
    const uint64_t key = DrawOnPosSetHashTemp.get();
    if (key == 0) {
      const GuestAddr v = kDrawOnPosSetVectorTemp;
      set_origin(origin, trig::read_float(v), trig::read_float(v + 4), trig::read_float(v + 8));
      return;
    }
    ctx->set_a0(kDrawOnPosSetMatrixTemp);
    ctx->set_a1(kDrawOnPosSetVectorTemp);
    ctx->set_a2(static_cast<uint32_t>(b));
    ctx->set_r64(kA3, key);
    call_game(ctx, asJointParts_byMatrix);
    joint_result(ctx);
    return;
  }
  if (mode < 0) {
    set_origin(origin, 0.0f, 0.0f, 0.0f);
    return;
  }
  // The placing part and the placing bank's origin (record 0's offset) are read: a table or
  // part outside the game's memory places nothing, as a missing one.
  const GuestAddr table = valid_bank(place_bank) ? pModelPartsHeader.get(static_cast<uint32_t>(place_bank)) : 0;
  const GuestAddr part = model_parts::counted_record(table, mode, kOriginEnd);
  if (part == 0 || model_parts::record_present(table, 0, kOriginEnd) == 0) {
    log_printf("TrgSceneDraw: bank %d has no part %d to place bank %d by\n", place_bank, mode, b);  // guard
    return;
  }
  if (static_cast<int8_t>(mem_read8(part + model_part::kType)) == kJointPartType) {
    ctx->set_a0(static_cast<uint32_t>(place_bank));
    ctx->set_a1(static_cast<uint32_t>(b));
    ctx->set_r64(kA2, mem_read64(part + model_part::kNameKey));
    call_game(ctx, asJointParts);
    joint_result(ctx);
    return;
  }
  const GuestAddr from = model_parts::record(table, 0) + model_part::kOffset;
  const GuestAddr offset = part + model_part::kOffset;
  const float x = trig::fadd(trig::read_float(from), trig::read_float(offset));
  const float y = trig::fadd(trig::read_float(from + 4), trig::read_float(offset + 4));
  const float z = trig::fadd(trig::read_float(from + 8), trig::read_float(offset + 8));
  set_origin(origin, x, y, z);
}

bool global_or_below(int32_t bank) { return bank < -1 || (bank >= 0 && bank < kGlobalBankCount); }

}  // namespace

void format_bank_file(Ctx* ctx, GuestAddr buffer, GuestAddr format, GuestAddr name) {
  call_game_args(ctx, sprintf, buffer, format, name);
  mem_write8(buffer + kFileNameBuffer - 1, 0);  // guard: at most 15 characters
}

bool bank_holds_file(int32_t bank, GuestAddr file) {
  if (!valid_bank(bank)) return false;
  const GuestAddr row = bank_info::row(static_cast<uint32_t>(bank));
  if (static_cast<int32_t>(mem_read32(row + bank_info::kState)) != 1) return false;
  for (uint32_t i = 0; i < kFileNameBuffer; ++i) {
    const uint8_t a = mem_read8(row + bank_info::kName + i), c = mem_read8(file + i);
    if (a != c) return false;
    if (a == 0) return true;
  }
  return false;
}

GuestAddr bank_origin(int32_t bank) {
  if (!valid_bank(bank)) return 0;
  // A table whose record 0 does not reach its origin inside the game's memory has none.
  const GuestAddr part0 =
      model_parts::record_present(pModelPartsHeader.get(static_cast<uint32_t>(bank)), 0, kOriginEnd);
  return part0 == 0 ? 0 : part0 + model_part::kOffset;
}

// TrgSceneLoad(sceneName, bank, rows) -> the load handle; banks 6 and up and -1 as scene banks
void TrgSceneLoad(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  const int32_t rows = ctx->s32(kA2);
  if (!(bank >= kGlobalBankCount || bank == -1)) {
    call_game_args(ctx, TrgGLBLSceneLoad, name, bank, rows);
    return;
  }
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kSceneFormat, name);
  call_game_args(ctx, FSMltLoad, file, 1, bank, rows);
}

// TrgGLBLSceneLoad(sceneName, bank, rows) -> the load handle of a one-row global bank
void TrgGLBLSceneLoad(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kSceneFormat, name);
  call_game_args(ctx, FSMltLoad, file, 0, bank, 1);
}

// TrgSceneDraw(on, placeBank, placeMode, sceneName, bank) -> the bank worked on
void TrgSceneDraw(Ctx* ctx) {
  const uint32_t on = ctx->a0();
  const int32_t place_bank = ctx->s32(kA1);
  const int32_t mode = ctx->s32(kA2);
  const GuestAddr name = ctx->a3();
  const int32_t bank = ctx->s32(kT0);
  if (global_or_below(bank)) {
    call_game_args(ctx, TrgGLBLSceneDraw, on, name, bank);
    ctx->set_v0(static_cast<uint32_t>(bank));
    return;
  }
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kSceneFormat, name);
  if (on == 0) {
    call_game_args(ctx, FSMltSetDrawBank, bank, file, 0);
    const GuestAddr player = record(0);
    const uint32_t flags = mem_read32(player + kCharFlags);
    if (scene_of(0) == bank && (flags & kDrawn) != 0) {
      Maribel_Draw_Off_Check.set(1);
      mem_write32(player + kCharFlags, flags & ~kDrawn);
    }
    for (uint32_t n = 1; n < kCount; ++n) {
      if (scene_of(n) == bank) mem_write32(record(n) + kCharFlags, mem_read32(record(n) + kCharFlags) & ~kDrawn);
    }
    ctx->set_v0(static_cast<uint32_t>(bank));
    return;
  }
  call_game_args(ctx, FSMltLoadEndWaitFile, bank, file);
  const int32_t b = ctx->v0_s32();
  if (!bank_holds_file(b, file)) {
    // The file was neither loaded nor queued: the file server has said so; bank 0 stays as it is.
    log_printf("TrgSceneDraw: no bank holds the file, nothing drawn\n");
    ctx->set_v0(static_cast<uint32_t>(b));
    return;
  }
  call_game_args(ctx, FSMltSetDrawBank, b, file, 1);
  place(ctx, b, place_bank, mode);
  call_game_args(ctx, scene_draw_init, b);
  if (scene_of(0) == b && Maribel_Draw_Off_Check.get() != 0) {
    Maribel_Draw_Off_Check.set(0);
    mem_write32(record(0) + kCharFlags, mem_read32(record(0) + kCharFlags) | kDrawn);
  }
  ctx->set_v0(static_cast<uint32_t>(b));
}

// TrgGLBLSceneDraw(on, sceneName, bank): a global bank switched off, or on at the origin with
// its cameras set up
void TrgGLBLSceneDraw(Ctx* ctx) {
  const uint32_t on = ctx->a0();
  const GuestAddr name = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_texts::kSceneFormat, name);
  if (on == 0) {
    call_game_args(ctx, FSMltSetDrawBank, bank, file, 0);
    return;
  }
  call_game_args(ctx, FSMltLoadEndWaitFile, bank, file);
  if (!bank_holds_file(ctx->v0_s32(), file)) {
    log_printf("TrgGLBLSceneDraw: no bank holds the file, nothing drawn\n");
    return;
  }
  call_game_args(ctx, FSMltSetDrawBank, bank, file, 1);
  const GuestAddr origin = bank_origin(bank);
  if (origin != 0) set_origin(origin, 0.0f, 0.0f, 0.0f);
  call_game_args(ctx, scene_draw_init, bank);
  call_game_args(ctx, camera_init0, bank, 0);
  call_game_args(ctx, CamChange_S, bank, 0, 0, 0);
}

// TrgCharacterDraw(on, n): bits 31 and 30 together; the player takes scene bank 47 along
// unless event flag 182 holds it back
void TrgCharacterDraw(Ctx* ctx) {
  const uint32_t on = ctx->a0();
  const int32_t n = ctx->s32(kA1);
  if (!valid(n)) return;  // guard: characters 0..34 only
  const GuestAddr flags = record(static_cast<uint32_t>(n)) + kCharFlags;
  mem_write32(flags, on == 0 ? mem_read32(flags) & 0x3FFFFFFFu : mem_read32(flags) | 0xC0000000u);
  if (n != 0) return;
  call_game_args(ctx, ssTrigCheckEvent, kCompanionHoldFlag, 1, 0);
  if (ctx->v0() != 0) return;
  call_game_args(ctx, TrgSceneDraw, on != 0 ? 1 : 0, 0, -1, bank_texts::kCompanionScene47, kCompanionBank);
}

// aaXcmd_SceneEndBank(argc, argv, bank) -> 1: ends the bank named by a keyword and number or
// by its name
void aaXcmd_SceneEndBank(Ctx* ctx) {
  const int32_t argc = ctx->s32(kA0);
  const GuestAddr argv = ctx->a1();
  if (argc <= 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr first = mem_read32(argv);
  call_game_args(ctx, aa_to_big, first);
  bool keyword = false;
  if (argc >= 2) {
    call_game_args(ctx, strcmp, first, bank_texts::kEndBankKeyword1);
    keyword = ctx->v0() == 0;
    if (!keyword) {
      call_game_args(ctx, strcmp, first, bank_texts::kEndBankKeyword2);
      keyword = ctx->v0() == 0;
    }
  }
  if (keyword) call_game_args(ctx, atoi, mem_read32(argv + 4));
  else call_game_args(ctx, aa_search, first);
  int32_t b = ctx->v0_s32();
  if (valid_bank(b)) {
    const int32_t s = static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(b)) + bank_info::kState));
    if (s >= 2) b -= s - 1;
    if (b >= 0) {  // guard: a row state reaching below row 0
      const int32_t rows = static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(b)) + bank_info::kRows));
      call_game_args(ctx, SceneEndBank, b, rows);
    }
  }
  ctx->set_v0(1);
}

// aa_search(bankName) -> the first row of the loaded bank of that name above the global
// scene heap's rows, -1 when none
void aa_search(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  call_game_args(ctx, QelAllocUsedBorderCheck, kHeapGlobalScene);
  const uint32_t border = ctx->v0();
  const uint32_t start = mem_read32(kHeapGlobalScene + 8);
  int32_t n = static_cast<int32_t>(border - start + (kSearchRowBytes - 1)) / static_cast<int32_t>(kSearchRowBytes);
  if (n >= kSearchRowLimit) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  if (n < 0) n = 0;  // guard: a border below the heap's start
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (int32_t r = n + kGlobalBankCount; r < static_cast<int32_t>(kBankCount); ++r) {
    const GuestAddr row = bank_info::row(static_cast<uint32_t>(r));
    if (static_cast<int32_t>(mem_read32(row + bank_info::kState)) != 1) continue;
    if (mem_read8(row + bank_info::kName) != 0) {
      call_game_args(ctx, strcmp, row + bank_info::kName, name);
      if (ctx->v0() == 0) {
        ctx->set_v0(static_cast<uint32_t>(r));
        return;
      }
    }
    const int32_t rows = static_cast<int32_t>(mem_read32(row + bank_info::kRows));
    // guard: a row count below 1 steps as 1; the step in 64 bits, so that a huge count ends
    // the walk instead of wrapping it backwards
    if (rows > 1) r = static_cast<int32_t>(std::min<int64_t>(int64_t{r} + rows - 1, kBankCount));
  }
  ctx->set_v0(0xFFFFFFFFu);
}

}  // namespace gm3::game
