// The bow's state: building and releasing the arrow records' life, the held-arrow list and
// the queries on the current arrow (the first record, in array order, on the bow: nocked or
// drawn). The current arrow is looked up anew by every call.
#include <algorithm>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

constinit LogOnceGroup g_arrow_reports;

void reset_arrow_reports_for_tests() { g_arrow_reports.reset(); }

namespace {

bool bow_in_use() { return mem_read8(kArrowInfo + arrow_info::kInUse) != 0; }
uint32_t record_count() { return mem_read8(kArrowInfo + arrow_info::kCount); }

bool on_the_bow(uint8_t state) { return state == arrow::kStateNocked || state == arrow::kStateDrawn; }

// The current arrow's record, or 0 (also when the records lie outside the game's memory).
GuestAddr current_arrow() {
  if (!bow_in_use() || !arrow_records_present(record_count())) return 0;
  // bound: a byte count (the bow record's u8 arrow count)
  for (uint32_t i = 0, n = record_count(); i < n; ++i) {
    const GuestAddr r = arrow_record(i);
    if (on_the_bow(mem_read8(r + arrow::kState))) return r;
  }
  return 0;
}

void clear_bow_fields() {
  mem_write32(kArrowInfo + arrow_info::kRecords, 0);
  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  mem_write8(kArrowInfo + arrow_info::kBank, 0);
  mem_write8(kArrowInfo + arrow_info::kCount, 0);
}

// BankHitData of a scene bank: its attack hits of the frame.
constexpr uint32_t kSceneAtkHitCount = 688;
constexpr uint32_t kSceneAtkHits = 692;
constexpr uint32_t kAtkHitBytes = 32;
constexpr uint32_t kAtkHitAttacker = 16;  // u32: the scene attack object that hit
constexpr uint32_t kAtkHitStruck = 24;    // u32: the damage volume struck, 0 = none
constexpr uint32_t kAttackObjectPart = 218;  // s16: the model part the attack object belongs to
// An entry of the arrow bank's attack hits looked at by the search for the one that struck a
// volume: its struck word read, the entries in a row (bench/object_list_walks_bench.cpp
// BM_AttackedArrowSearch: 3.6-3.9 ns an entry over 400,000 entries, the caches emptied
// first), rounded up.
constexpr uint64_t kAttackHitEntryUnits = 4;

}  // namespace

void asInitArrowInfo(Ctx*) { clear_bow_fields(); }

void asDestroyArrowInfo(Ctx* ctx) {
  if (mem_read32(kArrowInfo + arrow_info::kRecords) != 0)
    call_game_args(ctx, _QelFree, kHeapJunc, kArrowInfo + arrow_info::kRecords);
  clear_bow_fields();
}

// a0 = kind: the front entry leaves the held-arrow list (the whole list moves down one),
// the count of that kind drops by one and global event 273 tells the scripts.
void asUseArrow(Ctx* ctx) {
  const int32_t kind = ctx->s32(kA0);
  mem_write32(kArrowList, 0);
  for (uint32_t i = 1; i < kArrowListEntries; ++i) {
    mem_write32(kArrowList + 4 * (i - 1), mem_read32(kArrowList + 4 * i));
    mem_write32(kArrowList + 4 * i, 0);
  }
  // A kind past the three counts (a script's number) has no count to lower.
  if (kind >= 0 && kind < static_cast<int32_t>(kArrowDataKinds)) {
    const GuestAddr held = kArrowData + 4 * static_cast<uint32_t>(kind);
    mem_write32(held, mem_read32(held) - 1);
  } else {
    static GroupLogOnce logged{g_arrow_reports};
    if (logged.first()) log_printf("asUseArrow: arrow kind %d has no count; none lowered", kind);
  }
  set_global_event(ctx, kEventArrowUsed, true);
}

// f0 = how far the current arrow points along the game's reference direction (0.0 without
// one); at 0.5 or more the arrow becomes kind 3.
void asGetTheArrowRad(Ctx* ctx) {
  const GuestAddr r = current_arrow();
  if (r == 0) {
    ctx->set_f(0, 0.0f);
    return;
  }
  call_game_args(ctx, gaInnerProductXYZ, kArrowRadReference, r + arrow::kDir);
  const float product = ctx->f(0);
  if (product >= 0.5f) mem_write8(r + arrow::kKind, 3);
  ctx->set_f(0, product);
}

// v0 = the current arrow's power level, -1 without one.
void asGetTheArrowLevel(Ctx* ctx) {
  const GuestAddr r = current_arrow();
  ctx->set_v0(r == 0 ? static_cast<uint32_t>(-1) : mem_read8(r + arrow::kLevel));
}

// a0 = arrow id (low 16 bits): v0 = the first record with that id, 0 when none. It works
// over `count` records whatever the bow's state.
void asArrowInformation(Ctx* ctx) {
  const uint16_t id = static_cast<uint16_t>(ctx->a0());
  // bound: a byte count (the bow record's u8 arrow count)
  for (uint32_t i = 0, n = record_count(); i < n; ++i) {
    const GuestAddr r = arrow_record(i);
    if (mem_read16(r + arrow::kArrowId) == id) {
      ctx->set_v0(r);
      return;
    }
  }
  ctx->set_v0(0);
}

// a0 = a damage volume: v0 = the record of the arrow whose attack struck it this frame, 0 when
// no arrow attack of the arrow bank did.
void asAttackedArrowInformation(Ctx* ctx) {
  const GuestAddr volume = ctx->a0();
  const uint32_t bank = mem_read8(kArrowInfo + arrow_info::kBank);
  if (bank >= kBankCount) {
    static GroupLogOnce logged{g_arrow_reports};
    if (logged.first()) {
      log_printf("asAttackedArrowInformation: arrow bank %u is outside the bank table", bank);
    }
    ctx->set_v0(0);
    return;
  }
  const GuestAddr header = All_table_TBL.get(bank);
  const GuestAddr hits = header == 0 ? 0 : mem_read32(header + bank_table::kHitData);
  if (hits == 0) {
    ctx->set_v0(0);
    return;
  }
  const int32_t count = static_cast<int32_t>(mem_read32(hits + kSceneAtkHitCount));
  const GuestAddr entries = mem_read32(hits + kSceneAtkHits);
  const uint32_t n = hit_list_walk(entries, kAtkHitBytes, count);
  for (uint32_t i = 0; i < n; ++i) {
    // The count is the bank data's: a search the frame's work share ends finds no arrow.
    if (!work_take(kAttackHitEntryUnits, "asAttackedArrowInformation")) break;
    const GuestAddr e = entries + kAtkHitBytes * i;
    if (mem_read32(e + kAtkHitStruck) != volume) continue;
    const GuestAddr attacker = mem_read32(e + kAtkHitAttacker);
    call_game_args(ctx, asArrowInformation,
                   static_cast<int32_t>(static_cast<int16_t>(mem_read16(attacker + kAttackObjectPart))));
    return;
  }
  ctx->set_v0(0);
}

// a0 = new state: v0 = the index of the first record on the bow whose state differs from it,
// -1 when none (or no arrows). State 1 only asks; any other value moves that record to it.
void asChangeTheArrowState(Ctx* ctx) {
  const int32_t wanted = ctx->s32(kA0);
  if (bow_in_use() && arrow_records_present(record_count())) {
    // bound: a byte count (the bow record's u8 arrow count)
    for (uint32_t i = 0, n = record_count(); i < n; ++i) {
      const GuestAddr r = arrow_record(i);
      const uint8_t state = mem_read8(r + arrow::kState);
      if (!on_the_bow(state) || state == wanted) continue;
      if (wanted != 1) {
        mem_write8(r + arrow::kState, static_cast<uint8_t>(wanted));
        mem_write32(r + arrow::kStateTicks, 0);
        mem_write16(r + arrow::kStateFrames, 0);
      }
      ctx->set_v0(i);
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

}  // namespace gm3::game
