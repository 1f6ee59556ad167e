// The snapshot of the running game into a McGameData record: its counters and scene ids,
// its lists and trigger state, the loaded banks, the 35 characters, the panic state and the
// AI timers. Nothing else of the record is written: reserved areas, the rows after the end
// row and the fields a row does not carry keep what the record held.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/inventory.h"
#include "game/libc/guest_bytes.h"
#include "game/main/game_state.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "game/camera/cam_record.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using memcard::Guard;

constexpr uint32_t kPanicInfoBytes = 48;

// The stored fields of a Character record, as [begin, end) byte ranges; they do not overlap.
struct Span {
  uint32_t begin, end;
};
constexpr Span kCharFields[] = {
    {0, 1},         // slot state
    {2, 24},        // shape bank id, ten extra bank ids
    {24, 134},      // a byte per extra bank, then their ten names
    {136, 140},     // flags word
    {144, 162},     // room key, 64-bit word, room object number
    {176, 240},     // stored, current position, a vector, four words
    {248, 259},     // a word, brain pointer, s16, a byte
    {784, 816},     // two vectors
    {832, 858},     // a vector, motion-info table, a float, a byte, posture code
    {908, 944},     // per motion track: two s16, two bytes
    {944, 1136},    // the motion request queue's two arrays, a word per motion track
    {1232, 1236},
    {1248, 1264},
    {1316, 1324},   // hit points, maximum hit points
};

void copy(GuestAddr dst, GuestAddr src, uint32_t n) { libc::guest_move("McGameData", dst, src, n); }

// The game's lists, record offset and game address; the save copies them in this order and
// the restore copies them back in the same order.
struct List {
  uint32_t offset;
  GuestAddr game;
  uint32_t bytes;
};
constexpr List kLists[] = {
    {save_record::kItemList, kItemList, 12 * 4},
    {save_record::kItemData, kItemData, kItemDataRecords * kItemDataRecordBytes},
    {save_record::kKeyItemList, kKeyItemList, 24 * 4},
    {save_record::kLetterList, kLetterList, 50 * 4},
    {save_record::kLetterData, inventory::kLetterData, 100 * 12},
    {save_record::kArrowList, kArrowList, 50 * 4},
    {save_record::kArrowData, kArrowData, 3 * 4},
    {save_record::kGlobalEventFlag, GlobalEventFlag.addr(), kGlobalEventFlagBytes},
    {save_record::kGlobalVariable, GlobalVariable.addr(), kGlobalVariableCount * 4},
};

// The placement of bank b from its model-part table, when it has one.
void store_position(GuestAddr row, int32_t b) {
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(b));
  // A table that does not hold the position in the game's memory is none.
  if (!game_record_present(table, kModelPartsPosition + 16)) {
    if (memcard::first_time(Guard::kNoModelTable))
      log_printf("data_save_set: bank %d has no model-part table; its saved position is left as it was", b);
    return;
  }
  copy(row + save_bank_row::kPosition, table + kModelPartsPosition, 16);
}

// Fills the common fields of record row `row` from BankInfo row b.
void store_row(GuestAddr row, int32_t b) {
  const GuestAddr info = kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b);
  mem_write32(row + save_bank_row::kBankNumber, static_cast<uint32_t>(b));
  mem_write32(row + save_bank_row::kCharNumber, 0xFFFFFFFFu);
  // strcpy of the row's name: the name field holds at most 15 characters and the NUL.
  for (uint32_t i = 0; i < save_bank_row::kBankNameBytes; ++i) {
    const uint8_t ch = mem_read8(info + kBankName + i);
    mem_write8(row + save_bank_row::kBankName + i, ch);
    if (ch == 0) break;
  }
  mem_write32(row + save_bank_row::kBankType, mem_read32(info + kBankKind));
  mem_write32(row + save_bank_row::kDrawn, mem_read32(info + kBankDrawn));
}

int32_t bank_state(int32_t b) {
  return static_cast<int32_t>(mem_read32(kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b) + kBankState));
}

// The loaded banks: bank 2, then the loaded banks among 6 to 85, then the end row. The record
// holds 34 rows and the end row; further banks are not stored.
void store_banks(Ctx* ctx, GuestAddr record) {
  constexpr uint32_t kStoredRows = save_record::kBankRowCount - 1;
  uint32_t n = 0;
  auto next_row = [&](int32_t b) -> GuestAddr {
    if (n < kStoredRows) return save_record::bank_row(record, n++);
    if (memcard::first_time(Guard::kTooManyBanks))
      log_printf("data_save_set: more than %u banks are loaded; bank %d and later ones are not saved", kStoredRows, b);
    return 0;
  };
  if (bank_state(2) > 0) {
    if (const GuestAddr row = next_row(2)) {
      store_row(row, 2);
      store_position(row, 2);
    }
  }
  // bound: a fixed table's size (the 86 rows of the bank table)
  for (int32_t b = kBankFirstSlotRow; b < kBankInfoRowCount; ++b) {
    if (bank_state(b) <= 0) continue;
    const GuestAddr info = kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b);
    if (const GuestAddr row = next_row(b)) {
      store_row(row, b);
      const int32_t type = static_cast<int32_t>(mem_read32(info + kBankKind));
      if (type == kBankKindBehaviour || type == kBankKindShape) {
        call_game_args(ctx, BankID_TO_CharID, b);
        const int32_t c = ctx->v0_s32();
        mem_write32(row + save_bank_row::kCharNumber, static_cast<uint32_t>(c));
        if (c < 0) mem_write32(row + save_bank_row::kDrawn, 0);
      } else if (type == kBankKindScene) {
        store_position(row, b);
      }
    }
    // The bank occupies k rows and the next bank is examined k rows on. A count below 1
    // would examine this bank or an earlier one again (for ever); it is taken as one row. A
    // count that reaches past the table ends the walk.
    const int32_t k = static_cast<int32_t>(mem_read32(info + kBankRows));
    if (k < 0 && memcard::first_time(Guard::kBankRowCount))
      log_printf("data_save_set: bank %d gives %d as its row count; taken as one row", b, k);
    const int32_t rows = k < 1 ? 1 : k;
    if (rows >= kBankInfoRowCount - b) break;
    b += rows - 1;
  }
  mem_write32(save_record::bank_row(record, n) + save_bank_row::kBankNumber, 0xFFFFFFFFu);
}

}  // namespace

namespace memcard {

bool whole_record(const char* function, GuestAddr record) {
  if (game_record_present(record, save_record::kBytes)) return true;
  if (first_time(Guard::kRecordOutside))
    log_printf("%s: the record at %08X does not lie in guest memory; nothing done", function, record);
  return false;
}

void copy_lists(GuestAddr record, bool to_record) {
  for (const List& l : kLists) {
    if (to_record) copy(record + l.offset, l.game, l.bytes);
    else copy(l.game, record + l.offset, l.bytes);
  }
}

void copy_panic_info(GuestAddr dst, GuestAddr src) { copy(dst, src, kPanicInfoBytes); }

}  // namespace memcard

// a0 = destination record, a1 = source record (1,408 bytes each): the stored fields of a
// Character record; the direction is the order of the arguments.
void mc_char_set(Ctx* ctx) {
  const GuestAddr dst = ctx->a0();
  const GuestAddr src = ctx->a1();
  if (!game_record_present(dst, character::kBytes)) return;  // no record to fill
  for (const Span& s : kCharFields) copy(dst + s.begin, src + s.begin, s.end - s.begin);
}

// a0 = the record to fill.
void data_save_set(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!memcard::whole_record("data_save_set", r)) return;
  call_game(ctx, FSMltLoadEndWaitAll);
  mem_write32(r + save_record::kSaveCount, save_count.get());
  mem_write32(r + save_record::kProgressTime, progress_time.get());
  call_game_args(ctx, GetAreaNumber, 0);
  mem_write32(r + save_record::kAreaNumber, ctx->v0());
  mem_write32(r + save_record::kIdNextScene, static_cast<uint32_t>(idNextScene.get()));
  mem_write32(r + save_record::kIdCurrentScene, static_cast<uint32_t>(idCurrentScene.get()));
  mem_write32(r + save_record::kIdCameraScene, static_cast<uint32_t>(idCameraScene.get()));
  call_game_args(ctx, asCheckBankID, static_cast<uint32_t>(idCameraScene.get()));
  const uint32_t cam = Cam.addr(0) + cam_record::kBytes * ctx->v0() + cam_record::kCameraNo;
  mem_write32(r + save_record::kCameraId,
              static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(cam)))));
  memcard::copy_lists(r, true);
  store_banks(ctx, r);
  for (uint32_t i = 0; i < character::kCount; ++i)
    call_game_args(ctx, mc_char_set, save_record::char_block(r, i), character::record(i));
  memcard::copy_panic_info(r + save_record::kPanicInfoData, kPanicInfoData);
  call_game_args(ctx, ssAI_MemSaveData, r);
  call_game_args(ctx, tkXcmd_DoorFlagClear, r + save_record::kGlobalEventFlag);
}

// The snapshot into continue_backup.
void ContinueBackupSet(Ctx* ctx) { call_game_args(ctx, data_save_set, kContinueBackup); }

}  // namespace gm3::game
