// What the rest of the game asks of the multi-load system: loaded banks by name or handle, the
// status of a file or a load, the drawn flag of a bank, the wait for one file, and taking
// requests back out of the queue (the head included, whose file may be half read).
#include <cstring>
#include <string>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;

constexpr uint32_t kCancelNameBytes = 64;
// fVibTimer, not 0 while a timed pad vibration runs (game/main/main_loop.h names it too; that
// header's bank constants clash with bank_info.h).
constexpr GuestGlobal<uint8_t> kVibTimerRunning{0x0193F768};

int32_t row_s32(int32_t row, uint32_t field) { return static_cast<int32_t>(mem_read32(bank_info_row(row) + field)); }
bool in_table(int32_t row) { return row >= 0 && row < kBankInfoRowCount; }
int32_t entry_s32(uint32_t i, uint32_t field) { return static_cast<int32_t>(mem_read32(que_entry(i) + field)); }
bool occupied(uint32_t i) { return mem_read8(que_entry(i) + kName) != 0; }
bool same_text(Ctx* ctx, GuestAddr a, GuestAddr b) { return invoke_s32(ctx, strcmp, {a, b}) == 0; }

// The rows of a bank from its first row, cut at the table's end.
int32_t bank_end(int32_t first, int32_t rows) {
  const int32_t room = kBankInfoRowCount - first;
  return first + (rows < room ? rows : room);
}

// The bank walk: the first rows of loaded banks, each bank's later rows skipped. Returns the
// first row that passes the test, or -1.
template <typename Test>
int32_t walk_loaded_banks(Test test) {
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (int64_t step = 0; step < kBankInfoRowCount;) {  // 64 bits: a huge row count steps past the end
    const int32_t r = static_cast<int32_t>(step);
    if (row_s32(r, kBankState) != 1) {
      ++step;
      continue;
    }
    if (test(r)) return r;
    const int32_t rows = row_s32(r, kBankRows);
    step += rows >= 1 ? rows : 1;  // a broken row count must not stall the walk
  }
  return -1;
}

int32_t find_bank(Ctx* ctx, GuestAddr name) { return invoke_s32(ctx, FSMltFindBank, {name}); }

}  // namespace

// FSMltFindBank(name) -> the loaded bank of that name, or -1
void FSMltFindBank(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  ctx->set_v0(static_cast<uint32_t>(
      walk_loaded_banks([&](int32_t r) { return same_text(ctx, bank_info_row(r) + kBankName, name); })));
}

// FSMltFindBankHandle(handle) -> the loaded bank that this load reserved, or -1
void FSMltFindBankHandle(Ctx* ctx) {
  const int32_t handle = ctx->s32(kA0);
  ctx->set_v0(static_cast<uint32_t>(walk_loaded_banks([&](int32_t r) { return row_s32(r, kBankHandle) == handle; })));
}

// FSMltLoadEnd(handle) -> -1 while queued, the bank once loaded, else -2
void FSMltLoadEnd(Ctx* ctx) {
  const int32_t handle = ctx->s32(kA0);
  if (handle != 0) {
    for (uint32_t i = 0; i < kFQueEntries; ++i) {
      spin_point(ctx, kSpinSiteLoadEnd);
      if (occupied(i) && entry_s32(i, kHandle) == handle) {
        ctx->set_v0(static_cast<uint32_t>(-1));
        return;
      }
    }
  }
  const int32_t bank = invoke_s32(ctx, FSMltFindBankHandle, {static_cast<uint32_t>(handle)});
  ctx->set_v0(static_cast<uint32_t>(bank >= 0 ? bank : -2));
}

// IsQueWaiting(bank, name) -> 0 not queued, 1 queued for this bank, 2 for another
void IsQueWaiting(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  // bound: a fixed table's size (the 20 entries of the queue)
  for (uint32_t i = 0; i < kFQueEntries && occupied(i); ++i) {
    if (same_text(ctx, que_entry(i) + kName, name)) {
      ctx->set_v0(entry_s32(i, kBank) == bank ? 1 : 2);
      return;
    }
  }
  ctx->set_v0(0);
}

// FSMltLoadStatus(bank or negative, name) -> 0 none, 1 loaded, 2 loading into the row, 3 queued
void FSMltLoadStatus(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  if (bank < 0) {
    const int32_t b = find_bank(ctx, name);
    if (b >= 0) {
      ctx->set_v0(1);
      return;
    }
    ctx->set_v0(invoke(ctx, IsQueWaiting, {static_cast<uint32_t>(b), name}) != 0 ? 3 : 0);
    return;
  }
  // A row number past the table holds no name.
  const int32_t s = in_table(bank) ? row_s32(bank, kBankState) : 0;
  if (s != 0 && same_text(ctx, bank_info_row(bank) + kBankName, name)) {
    ctx->set_v0(s == 1 ? 1 : s == -1 ? 2 : 0);
    return;
  }
  ctx->set_v0(invoke_s32(ctx, IsQueWaiting, {static_cast<uint32_t>(bank), name}) == 1 ? 3 : 0);
}

// FSMltSetDrawBank(bank or negative, name, flag)
void FSMltSetDrawBank(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  const uint32_t flag = ctx->a2();
  int32_t target = -1;
  if (in_table(bank) && row_s32(bank, kBankState) == 1 && same_text(ctx, bank_info_row(bank) + kBankName, name)) {
    target = bank;
  } else {
    target = find_bank(ctx, name);
    if (!in_table(target)) {  // -1, or a row outside the bank table: no such bank
      if (flag != 0) invoke(ctx, fs_error, {kFileServerSourceText, kDrawBankLine, kMsgDrawBankTitle, kMsgDrawBankFormat, name});
      return;
    }
  }
  const int32_t end = bank_end(target, row_s32(target, kBankRows));
  // bound: a fixed table's size (the 86 rows of the bank table: end is cut at its end)
  for (int32_t r = target; r < end; ++r) mem_write32(bank_info_row(r) + kBankDrawn, flag);
}

// FSMltLoadEndWaitFile(bank or negative, name or 0) -> the bank once the file is in it; -1
// when nothing is queued for the bank; 0 (after a report) when the named file is nowhere
void FSMltLoadEndWaitFile(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr name = ctx->a1();
  const int32_t kept = ga_main_timer.get();
  for (;;) {
    bool arrived;
    int32_t result = bank;
    if (bank < 0) {
      result = find_bank(ctx, name);
      arrived = result >= 0;
    } else {
      arrived = in_table(bank) && row_s32(bank, kBankState) == 1 &&
                (name == 0 || same_text(ctx, bank_info_row(bank) + kBankName, name));
    }
    if (arrived) {
      ga_main_timer = kept;
      ctx->set_v0(static_cast<uint32_t>(result));
      return;
    }
    bool queued = false;
    // bound: a fixed table's size (the 20 entries of the queue)
    for (uint32_t i = 0; i < kFQueEntries && !queued; ++i) {
      if (!occupied(i)) continue;
      queued = name != 0 ? same_text(ctx, que_entry(i) + kName, name) : entry_s32(i, kBank) == bank;
    }
    // A wait that has spent the frame's share ends as one whose file left the queue without
    // arriving.
    if (queued && !work_take(kLoadWaitFileRoundUnits, "FSMltLoadEndWaitFile")) {
      log_printf("file server: the wait for %s ended with the frame's share of work; taken as not queued",
                 name != 0 ? guest_read_string(name).c_str() : ("bank " + std::to_string(bank)).c_str());
      queued = false;
    }
    if (!queued) {
      if (name == 0) {
        ga_main_timer = kept;
        ctx->set_v0(static_cast<uint32_t>(-1));
        return;
      }
      if (bank < 0) {
        invoke(ctx, fs_error, {kFileServerSourceText, kWaitFileLine, kMsgWaitFileTitle, kMsgWaitFileFormat, name});
      } else {
        invoke(ctx, fs_error, {kFileServerSourceText, kWaitFileBankLine, kMsgWaitFileTitle, kMsgWaitFileBankFormat, name,
                               static_cast<uint32_t>(bank)});
      }
      ctx->set_v0(0);
      return;
    }
    call_game(ctx, FileSoundServer);
    invoke(ctx, sceGsSyncV, {0});
    if (kVibTimerRunning.get() != 0) call_game(ctx, tiVibrationTimer);
  }
}

// FSMltLoadCancelIdxQue(index): removes entry index of the queue; for the head, the load in
// progress is abandoned and the state machine starts again on the next entry.
void FSMltLoadCancelIdxQue(Ctx* ctx) {
  const int32_t index = ctx->s32(kA0);
  if (index < 0 || index >= static_cast<int32_t>(kFQueEntries)) {
    log_printf("file server: no queue entry %d to cancel", index);
    return;
  }
  if (index == 0) {
    if (FH.get() != 0) invoke(ctx, FlReqClose, {static_cast<uint32_t>(FH.get())});
    FH.set(0);
    const int32_t b = entry_s32(0, kBank);
    mem_write8(kOpenFile, 0);
    if (in_table(b) && row_s32(b, kBankState) < 0) {
      const int32_t end = bank_end(b, row_s32(b, kBankRows));
      // bound: a fixed table's size (the 86 rows of the bank table: end is cut at its end)
      for (int32_t r = b; r < end; ++r) {
        const GuestAddr row = bank_info_row(r);
        mem_write32(row + kBankHandle, 0);
        mem_write32(row + kBankDrawn, 0);
        mem_write32(row + kBankRows, 0);
        mem_write32(row + kBankState, 0);
        mem_write8(row + kBankName, 0);
        mem_write32(row + kBankFlags, 0);
      }
    }
    Phase.set(0);
  }
  const uint32_t i = static_cast<uint32_t>(index);
  if (i < kFQueEntries - 1) invoke(ctx, memcpy, {que_entry(i), que_entry(i + 1), (kFQueEntries - 1 - i) * kBytes});
  mem_write8(que_entry(kFQueEntries - 1) + kName, 0);
}

// FSMltLoadCancelQue(name): cancels the first waiting request (not the head) for the file.
void FSMltLoadCancelQue(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  StackLocals frame(ctx, kCancelNameBytes);
  const GuestAddr upper = frame.at(0);
  // A name longer than the buffer is cut (no queued name is that long).
  char text[kCancelNameBytes] = {};
  guest_read_bytes(name, text, kCancelNameBytes - 1);
  if (std::memchr(text, 0, kCancelNameBytes - 1) != nullptr) {
    invoke(ctx, strcpy, {upper, name});
  } else {
    log_printf("file server: the file name %.63s... cut to 63 characters", text);
    guest_write_bytes(upper, text, kCancelNameBytes);
  }
  invoke(ctx, strupr, {upper});
  for (uint32_t i = 1; i < kFQueEntries; ++i) {
    if (occupied(i) && same_text(ctx, que_entry(i) + kName, upper)) {
      invoke(ctx, FSMltLoadCancelIdxQue, {i});
      return;
    }
  }
}

}  // namespace gm3::game
