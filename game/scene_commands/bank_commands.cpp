// Script commands that act on banks: restarting another bank's scene logic, switching its
// objects on and off by name, giving back the memory of loaded banks, and choosing the banks
// whose memory the movie player may borrow.
#include <algorithm>
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/movie/movie.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

DataSymbol bank_file_format{"@1571"};  // the bank file name made from a scene name
DataSymbol end_bank_keyword{"@1680"};  // "end the bank as well"

GuestAddr row_of(int32_t bank) { return bank_info::row(static_cast<uint32_t>(bank)); }
int32_t rows_of(int32_t bank) { return static_cast<int32_t>(mem_read32(row_of(bank) + bank_info::kRows)); }
bool drawn(int32_t bank) { return mem_read32(row_of(bank) + bank_info::kDrawn) != 0; }

// Guards: bank and character numbers come from script text.
bool bank_in_table(const char* command, int32_t bank) {
  if (valid_bank(bank)) return true;
  log_printf("%s: bank %d is not a BankInfo row, nothing done\n", command, bank);
  return false;
}
bool character_in_table(const char* command, int32_t c) {
  if (character::valid(c)) return true;
  log_printf("%s: character %d is not a Character record, nothing done\n", command, c);
  return false;
}

void end_bank(Ctx* ctx, int32_t bank) { call_game_args(ctx, SceneEndBank, bank, rows_of(bank)); }

// Whether bank is one of the ten behaviour banks of character c.
bool has_behavior_bank(int32_t c, int32_t bank) {
  const GuestAddr rec = character::record(static_cast<uint32_t>(c));
  for (uint32_t i = 0; i < character::kBhvBankSlots; ++i)
    if (static_cast<int16_t>(mem_read16(rec + character::kBhvBank + 2 * i)) == bank) return true;
  return false;
}

}  // namespace

// wideXcmd_TriggerInit(bank name) -> 1: the named bank's trigger state back to its start
void wideXcmd_TriggerInit(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssGetBankID, args.text(0));
  const int32_t bank = ctx->v0_s32();
  if (bank != -1) call_game_args(ctx, Trigger_reset, bank);
  ctx->set_v0(1);
}

// wideXcmd_GlobalSetEnable(bank name, mode, object names...) -> 1: each named object of the
// bank switched off (0), on (1) or over (2)
void wideXcmd_GlobalSetEnable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssGetBankID, args.text(0));
  const int32_t bank = ctx->v0_s32();
  if (bank == -1) {
    ctx->set_v0(1);
    return;
  }
  const uint32_t mode = static_cast<uint32_t>(args.number(1)) & 0xFFu;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  // The names follow the bank name and the mode; a count of 2 or less names none.
  const uint32_t texts =
      args.count() > 2 ? args.texts_to_read(static_cast<uint32_t>(args.count()), "wideXcmd_GlobalSetEnable") : 2;
  for (uint32_t i = 0; i + 2 < texts; ++i) {
    call_game_args(ctx, ahGetHash, args.text(2 + i));
    const uint64_t key = ctx->r64(kV0);
    ctx->set_a0(table);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindModelPartsID);
    const int32_t index = ctx->v0_s32();
    if (index != -1) call_game_args(ctx, ssTrigSetEnable, static_cast<uint32_t>(index) & 0xFFFFu, mode, 0, bank);
  }
  ctx->set_v0(1);
}

// BankUseCheck(first, count) -> 1 when one of the banks first .. first + count - 1 is drawn
void BankUseCheck(Ctx* ctx) {
  const int32_t first = ctx->s32(kA0), count = ctx->s32(kA1);
  // guard: rows before row 0 are skipped at once (a first row near -2^31 asks no long walk),
  // and a count from data past row 85 ends at the table's end
  const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + count, kBankCount);
  // bound: a fixed table's size (the 86 rows of the bank table)
  for (int64_t b = std::max<int64_t>(first, 0); b < end; ++b) {
    if (drawn(static_cast<int32_t>(b))) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

// tnXcmd_BankFree(scene name, bank) -> 1: the bank's loads cancelled and waited for, its user
// released by the bank's kind, the bank ended
void tnXcmd_BankFree(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(1);
  if (!bank_in_table("tnXcmd_BankFree", n)) {
    ctx->set_v0(1);
    return;
  }
  TrigFrame frame(ctx, kFileNameFrame);
  const GuestAddr file = frame.at(0);
  format_bank_file(ctx, file, bank_file_format.addr(), args.text(0));
  for (uint32_t i = 0; i < 4; ++i) {
    if (mem_read8(row_of(n) + bank_info::kName + i) != mem_read8(file + i)) {
      log_printf("tnXcmd_BankFree: bank %d holds another file than the name given; freed all the same\n", n);
      break;
    }
  }
  call_game_args(ctx, FSMltLoadCancelQue, file);
  call_game_args(ctx, FSMltLoadEndWaitFile, n, 0);
  if (drawn(n)) {
    switch (static_cast<int32_t>(mem_read32(row_of(n) + bank_info::kKind))) {
      case 3: {
        call_game_args(ctx, BankID_TO_CharID, n);
        const int32_t c = ctx->v0_s32();
        if (c != -1) call_game_args(ctx, TrgCharacterBehaviorFree, c, n);
        break;
      }
      case 2: {
        call_game_args(ctx, BankID_TO_CharID, n);
        const int32_t c = ctx->v0_s32();
        if (c != -1) {
          call_game_args(ctx, TrgCharacterDraw, 0, c);
          call_game_args(ctx, TrgCharacterShapeFree, c);
        }
        break;
      }
      case 1: call_game_args(ctx, TrgSceneDraw, 0, 0, 0, args.text(0), n); break;
      case 0: call_game_args(ctx, TrgGLBLSceneDraw, 0, args.text(0), n); break;
      default: break;
    }
  }
  end_bank(ctx, n);
  ctx->set_v0(1);
}

// tnXcmd_BehaviorFree(character, bank[, keyword]) -> 1: the character's use of a behaviour
// bank released; with a third argument the bank ended too
void tnXcmd_BehaviorFree(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0), b = args.number(1);
  if (!character_in_table("tnXcmd_BehaviorFree", c) || !bank_in_table("tnXcmd_BehaviorFree", b)) {
    ctx->set_v0(1);
    return;
  }
  if (args.count() == 3 && args.equals(2, end_bank_keyword.addr()) && !has_behavior_bank(c, b)) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, TrgCharacterBehaviorFree, c, b);
  if (args.count() == 3) end_bank(ctx, b);
  ctx->set_v0(1);
}

// tnXcmd_ShapeFree(character[, keyword]) -> 1: the character's shape bank released; with the
// keyword the bank ended too
void tnXcmd_ShapeFree(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (!character_in_table("tnXcmd_ShapeFree", c)) {
    ctx->set_v0(1);
    return;
  }
  const int32_t a = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(c)) + character::kShapeBank));
  if (a < 0) {
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, TrgCharacterShapeFree, c);
  if (args.count() == 2 && args.equals(1, end_bank_keyword.addr()) && bank_in_table("tnXcmd_ShapeFree", a))
    end_bank(ctx, a);
  ctx->set_v0(1);
}

// tnXcmd_SetMovieWorkBuff(six banks) -> 1: the first bank of each AA_MovieUseBank entry; all
// -1 (the movie player chooses) when any entry's banks are drawn
void tnXcmd_SetMovieWorkBuff(Ctx* ctx) {
  const XcmdArgs args(ctx);
  bool conflict = false;
  for (uint32_t i = 0; i < movie_use_bank::kEntries; ++i) {
    const GuestAddr entry = movie_use_bank::entry(i);
    const int32_t n = args.number(i);
    call_game_args(ctx, BankUseCheck, n, mem_read32(entry + movie_use_bank::kRows));
    if (ctx->v0() == 1) conflict = true;
    mem_write32(entry + movie_use_bank::kFirstRow, static_cast<uint32_t>(n));
  }
  if (conflict) {
    for (uint32_t i = 0; i < movie_use_bank::kEntries; ++i)
      mem_write32(movie_use_bank::entry(i) + movie_use_bank::kFirstRow, 0xFFFFFFFFu);
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
