// Bank, character, motion and model-part lookups, and the player's damage. Every search is
// a linear walk; the first match wins.
#include <algorithm>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/mortion_info.h"
#include "game/triggers/character.h"
#include "game/utilities/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

// The rows a name search steps over after a bank's first row. A damaged count below 1 steps
// one row, so the walk always moves on.
int32_t bank_step(GuestAddr row) {
  const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
  return rows > 1 ? rows : 1;
}

// The row before the next bank's first one (the loop steps one more), in 64 bits so that a huge
// row count ends the walk instead of wrapping it backwards.
int32_t next_bank_row(int32_t r, int32_t rows) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{r} + rows - 1, kBankInfoRowCount));
}

// The four part keys whose record index a part table caches, by cache slot.
constexpr uint64_t kCachedPartKeys[4] = {0x00000003161C34C2ull, 0x74DDA77D0CBCF0C2ull, 0x61E97F0F3932CF98ull,
                                         0xE5E77F0F38F20AD1ull};
constexpr int32_t kCacheUnknown = 0;
constexpr int32_t kCacheAbsent = -1;
// The records a part search takes for at a time.
constexpr uint32_t kPartSearchRun = 256;

}  // namespace

// a0, a1 = four bytes each: v0 = 1 when they are equal as one 32-bit word.
void ssStrCmp4Byte(Ctx* ctx) { ctx->set_v0(mem_read32(ctx->a0()) == mem_read32(ctx->a1()) ? 1 : 0); }

// a0 = bank name: v0 = the first bank whose name begins with the same four bytes, whatever
// its rows' states, or -1. The name is copied into a zeroed 16-byte buffer, at most 15
// characters, so its first four bytes are one aligned word (a short name compares zeros).
void ssGetBankID(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  util::Frame frame(ctx, 16);
  const GuestAddr buffer = frame.at(0);
  for (uint32_t i = 0; i < 16; ++i) mem_write8(buffer + i, 0);
  for (uint32_t i = 0; i < 15; ++i) {
    const uint8_t b = mem_read8(name + i);
    if (b == 0) break;
    mem_write8(buffer + i, b);
  }
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (int32_t r = 0; r < kBankInfoRowCount; ++r) {
    const GuestAddr row = bank_info_row(r);
    ctx->set_a0(row + kBankName);
    ctx->set_a1(buffer);
    call_game(ctx, game::ssStrCmp4Byte);
    if (ctx->v0() == 1) {
      ctx->set_v0(static_cast<uint32_t>(r));
      return;
    }
    if (mem_read32(row + kBankRows) != 0) r = next_bank_row(r, bank_step(row));
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// a0 = bank name: v0 = the first occupied bank whose stored name begins with the name's first
// four characters upper-cased, or -1.
void GetBankID(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  util::Frame frame(ctx, 16);
  const GuestAddr buffer = frame.at(0);
  ctx->set_a0(buffer);
  ctx->set_a1(name);
  ctx->set_a2(4);
  call_game(ctx, game::memcpy);
  mem_write8(buffer + 4, 0);
  ctx->set_a0(buffer);
  call_game(ctx, game::UpperCase);
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (int32_t r = 0; r < kBankInfoRowCount; ++r) {
    const GuestAddr row = bank_info_row(r);
    if (mem_read32(row + kBankState) == 0) continue;
    ctx->set_a0(row + kBankName);
    ctx->set_a1(buffer);
    ctx->set_a2(4);
    call_game(ctx, game::memcmp);
    if (ctx->v0() == 0) {
      ctx->set_v0(static_cast<uint32_t>(r));
      return;
    }
    r = next_bank_row(r, bank_step(row));
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// a0 = bank number: v0 = a0 below 6 (negative numbers too), else 6.
void asCheckBankID(Ctx* ctx) {
  const int64_t bank = static_cast<int64_t>(ctx->r64(kA0));
  ctx->set_r64(kV0, static_cast<uint64_t>(bank < 6 ? bank : 6));
}

// a0 = bank number: v0 = 1 for a bank of 6 or more (scenes, shapes, behaviours), else 0.
void asCheckBankType(Ctx* ctx) { ctx->set_v0(static_cast<int64_t>(ctx->r64(kA0)) >= 6 ? 1 : 0); }

// a0 = bank number: v0 = the first character whose main bank or one of its ten further banks
// it is, or -1.
void BankID_TO_CharID(Ctx* ctx) {
  const int64_t bank = static_cast<int64_t>(ctx->r64(kA0));
  for (int32_t c = 0; c < static_cast<int32_t>(kCharacterCount); ++c) {
    const GuestAddr chr = character_record(c);
    bool uses = static_cast<int16_t>(mem_read16(chr + kCharShapeBank)) == bank;
    // bound: a fixed table's size (the character's kCharBhvBankCount behaviour banks)
    for (uint32_t i = 0; !uses && i < kCharBhvBankCount; ++i)
      uses = static_cast<int16_t>(mem_read16(chr + kCharBhvBank + 2 * i)) == bank;
    if (uses) {
      ctx->set_v0(static_cast<uint32_t>(c));
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// a0 = character: v0 = the first occupied bank row (every row is tested) whose room key is
// the character's room key, or -1. A room key of 0 matches nothing, nor does a character
// number that names no record.
void CharID_TO_BankID(Ctx* ctx) {
  const int32_t c = static_cast<int32_t>(ctx->a0());
  if (!character::valid(c)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint64_t room = mem_read64(character_record(c) + kCharRoomKey);
  for (int32_t r = 0; r < kBankInfoRowCount; ++r) {
    const GuestAddr row = bank_info_row(r);
    ctx->set_a0(row + kBankName);
    call_game(ctx, game::GetRoomName_file);
    const uint64_t key = ctx->r64(kV0);
    if (room == key && room != 0 && mem_read32(row + kBankState) != 0) {
      ctx->set_v0(static_cast<uint32_t>(r));
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

// a0 = character record: v0 = a0.
void asFindCharacterStruct(Ctx* ctx) { ctx->set_r64(kV0, ctx->r64(kA0)); }


// a0 = character, a1 = 64-bit motion key: v0 = the motion's index in the character's
// motion-info table (ended by a key of 0), -1 when absent, 0 for a character without a model
// (and so for a character number that names no record).
void asFindMotionID(Ctx* ctx) {
  const int32_t c = static_cast<int32_t>(ctx->a0());
  if (!character::valid(c)) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr chr = character_record(c);
  const uint64_t wanted = ctx->r64(kA1);
  if (static_cast<int16_t>(mem_read16(chr + kCharShapeBank)) < 0) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr table = mem_read32(chr + kCharMortionInfo);
  // The table has no count: it ends at a key of 0, or where it leaves memory. Each entry takes
  // its cost from the frame's work share, and a search the share ends finds nothing (-1, as for
  // a name the table does not hold).
  for (uint32_t i = 0;; ++i) {
    if (!work_take(mortion_info::kRecordLookUnits, "asFindMotionID")) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    const GuestAddr entry = table + 48 * i;
    const uint64_t key = guest_fast_ptr(entry) ? mem_read64(entry) : 0;  // the end of memory ends the table
    if (key == 0) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    if (key == wanted) {
      ctx->set_v0(i);
      return;
    }
  }
}

// a0 = model-part table (0 allowed), a1 = 64-bit part key: v0 = the record index or -1. Four
// keys have a cache slot in the table's header: 0 not looked up yet (also after finding
// record 0), -1 known absent, above 0 the index found.
void asFindModelPartsID(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  const uint64_t wanted = ctx->r64(kA1);
  // A table whose header (count and cache) is not in the game's memory holds no parts, as a
  // null one: nothing is read or cached there.
  if (!model_parts::header_present(table)) {
    if (table != 0) {
      static LogOnce said;
      log_once(said, "asFindModelPartsID: a model-part table at %08X lies outside the game's memory; no part found",
               table);
    }
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  GuestAddr slot = 0;
  int32_t cached = 0;
  for (uint32_t s = 0; s < 4; ++s) {
    if (wanted != kCachedPartKeys[s]) continue;
    slot = table + kPartTableCacheSlot0 + 4 * s;
    cached = static_cast<int32_t>(mem_read32(slot));
    if (cached == kCacheAbsent || cached > 0) {
      ctx->set_v0(static_cast<uint32_t>(cached));
      return;
    }
    break;
  }
  // The records take their cost from the frame's work share a run at a time before the run is
  // read (at most the 16-bit count's largest, each a record's cache miss); a search the share
  // cannot give finds no part and caches nothing.
  const uint16_t count = mem_read16(table + kPartTableCount);
  int32_t found = -1;
  for (uint32_t i = 0; i < count && found < 0; ++i) {
    if (i % kPartSearchRun == 0 &&
        !work_take(std::min<uint32_t>(kPartSearchRun, count - i), model_parts::kRecordReadUnits, "asFindModelPartsID")) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    // The records end where the game's memory does: the rest of the count names none.
    const GuestAddr part = model_parts::record(table, i);
    if (part == 0) break;
    if (mem_read64(part + kPartKey) == wanted) found = static_cast<int32_t>(i);
  }
  if (slot != 0 && cached == kCacheUnknown) mem_write32(slot, static_cast<uint32_t>(found < 0 ? kCacheAbsent : found));
  ctx->set_v0(static_cast<uint32_t>(found));
}

// a0 = model-part table, a1 = 64-bit part key: v0 = the ModelPart record, or 0. A record that
// would not lie wholly in the game's memory (a cached index the table's file gave) is none.
void asFindModelParts(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  call_game(ctx, game::asFindModelPartsID);
  const int32_t i = ctx->v0_s32();
  ctx->set_v0(i < 0 ? 0 : model_parts::record(table, static_cast<uint32_t>(i)));
}

// a0 = damage: the player's hit points drop by it (32-bit, wrapping); v0 = 1 when they reached
// 0 or less, which then become 0, else 0. A player number outside the character table names no
// record: nothing is taken and v0 = 0.
void PlayerDamage(Ctx* ctx) {
  const uint32_t damage = ctx->a0();
  if (!character::valid(Player_BankID)) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr hp = character_record(Player_BankID) + kCharHp;
  mem_write32(hp, mem_read32(hp) - damage);
  const GuestAddr again = character_record(Player_BankID) + kCharHp;
  if (static_cast<int32_t>(mem_read32(again)) > 0) {
    ctx->set_v0(0);
    return;
  }
  mem_write32(again, 0);
  ctx->set_v0(1);
}

}  // namespace gm3::game
