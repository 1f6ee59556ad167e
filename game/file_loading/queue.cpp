// The multi-load queue: requests, their handles and placement, the start-up and reset of the
// file server, and the per-frame pump.
#include <cstring>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;

constexpr uint32_t kSpinSiteQueueScan = 0x0FF16030;
LogOnce g_cancel_budget_said;

int32_t entry_s32(uint32_t i, uint32_t field) { return static_cast<int32_t>(mem_read32(que_entry(i) + field)); }
bool occupied(uint32_t i) { return mem_read8(que_entry(i) + kName) != 0; }

void copy_entry(GuestAddr to, GuestAddr from) {
  for (uint32_t k = 0; k < kBytes; k += 8) mem_write64(to + k, mem_read64(from + k));
}

bool overlaps(uint32_t i, int32_t bank, int32_t rows) {
  const int32_t eb = entry_s32(i, kBank), en = entry_s32(i, kRows);
  if (bank >= eb) return bank - eb < en;
  return eb - bank < rows;
}

}  // namespace

void reset_mlt_load_said() { g_cancel_budget_said.reset(); }

// FSMltLoad(name, kind, bank, rows) -> handle, or -1 when the queue is full
void FSMltLoad(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const int32_t kind = static_cast<int32_t>(ctx->a1());
  int32_t bank = static_cast<int32_t>(ctx->a2());
  int32_t rows = static_cast<int32_t>(ctx->a3());
  if (kind == kBankKindResident) {
    rows = 1;
    if (bank >= kBankFirstSlotRow) {
      invoke(ctx, fs_error, {kFileServerSourceText, kResidentBankLine, kMsgResidentBankTitle, kMsgResidentBankFormat,
                             name, static_cast<uint32_t>(bank)});
      bank = 0;
    }
  }
  if (bank >= 0 && rows > 0) {
    // A cancel takes its entry out of the queue, so the queue's twenty entries are cancelled
    // at most twenty times; an entry still there after that is looked past.
    uint32_t cancels = 0;
    // bound: a fixed table's size (the 20 entries of the queue, each cancelled at most once)
    for (uint32_t i = 0; i < kFQueEntries && occupied(i);) {
      if (overlaps(i, bank, rows) &&
          (i > 0 || invoke_s32(ctx, strcmp, {que_entry(0) + kName, name}) != 0)) {
        if (cancels < kFQueEntries) {
          invoke(ctx, FSMltLoadCancelIdxQue, {i});
          ++cancels;
          continue;  // the later entries moved up: look at index i again
        }
        if (g_cancel_budget_said.first()) {
          log_printf("file server: queue entry %u is still there after %u cancels; it is not cancelled", i,
                     kFQueEntries);
        }
      }
      ++i;
    }
  }

  StackLocals frame(ctx, kBytes);
  const GuestAddr work = frame.at(0);
  // A name longer than the entry's field is cut to its first 31 characters.
  char text[kNameBytes] = {};
  guest_read_bytes(name, text, kNameBytes - 1);
  if (std::memchr(text, 0, kNameBytes - 1) != nullptr) {
    invoke(ctx, strcpy, {work + kName, name});
  } else {
    log_printf("file server: the file name %.31s... cut to 31 characters", text);
    guest_write_bytes(work + kName, text, kNameBytes);
  }
  mem_write32(work + kKind, static_cast<uint32_t>(kind));
  mem_write32(work + kBank, static_cast<uint32_t>(bank));
  mem_write32(work + kRows, static_cast<uint32_t>(rows));
  uint32_t handle = static_cast<uint32_t>(HandleCounter.get()) + 1;
  if (handle == 0) handle = 1;
  HandleCounter.set(static_cast<int32_t>(handle));
  mem_write32(work + kHandle, handle);

  uint32_t free_index = kFQueEntries;
  for (uint32_t i = 0; i < kFQueEntries; ++i) {
    if (!occupied(i)) {
      free_index = i;
      break;
    }
  }
  if (free_index == kFQueEntries) {
    invoke(ctx, fs_error, {kFileServerSourceText, kQueueFullLine, kMsgQueueFullTitle, kMsgQueueFullFormat});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (kind == kBankKindResident) {
    invoke(ctx, FSMltInsertQuePriority, {work});
  } else {
    copy_entry(que_entry(free_index), work);
  }
  ctx->set_v0(handle);
}

// FSMltInsertQuePriority(entry) -> index where it was placed
void FSMltInsertQuePriority(Ctx* ctx) {
  const GuestAddr record = ctx->a0();
  if (!occupied(0)) {
    copy_entry(que_entry(0), record);
    ctx->set_v0(0);
    return;
  }
  uint32_t i = 1;
  // bound: a fixed table's size (the 20 entries of the queue)
  while (i < kFQueEntries && occupied(i) && entry_s32(i, kKind) == kBankKindResident) {
    spin_point(ctx, kSpinSiteQueueScan);
    ++i;
  }
  // A queue of twenty resident requests has no room: nothing is placed (the caller has
  // checked for a free entry, so this does not happen).
  if (i < kFQueEntries) {
    if (occupied(i)) {
      for (uint32_t k = kFQueEntries - 1; k > i; --k) copy_entry(que_entry(k), que_entry(k - 1));
    }
    copy_entry(que_entry(i), record);
  }
  ctx->set_v0(i);
}

void FSMltInit(Ctx* ctx) {
  invoke(ctx, memset, {kBankInfo, 0, kBankInfoRowCount * kBankInfoRowBytes});
  const uint32_t base = gGlobalBankArea.get();
  for (int32_t r = kBankFirstSlotRow; r < kBankInfoRowCount; ++r) {
    mem_write32(bank_info_row(r) + kBankDataAddress,
                base + kBankSlotBaseOffset + static_cast<uint32_t>(r - kBankFirstSlotRow) * kBankSlotBytes);
  }
  invoke(ctx, memset, {kFQue, 0, kFQueEntries * kBytes});
  Phase.set(0);
  if (FH.get() != 0) invoke(ctx, FlReqClose, {static_cast<uint32_t>(FH.get())});
  FH.set(0);
}

void FSInit(Ctx* ctx) { call_game(ctx, FSMltInit); }

void FS_work_init(Ctx* ctx) {
  call_game(ctx, FSMltLoadCancelAll);
  sErrCount.set(0);
  for (int32_t r = 0; r < kBankInfoRowCount; ++r) mem_write32(bank_info_row(r) + kBankDrawn, 0);
  call_game(ctx, FSMltInit);
}

void FSMltLoadCancelAll(Ctx* ctx) {
  invoke(ctx, memset, {kFQue, 0, kFQueEntries * kBytes});
  call_game(ctx, FSMltLoadEndWaitAll);
}

void FsIsQueExisting(Ctx* ctx) {
  for (uint32_t i = 0; i < kFQueEntries; ++i) {
    if (occupied(i)) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

void IsMltLoading(Ctx* ctx) { call_game(ctx, FsIsQueExisting); }

void FileSoundServer(Ctx* ctx) {
  call_game(ctx, FlProc);
  call_game(ctx, FSMltLoadProc);
  call_game(ctx, FSLoadProc);
  call_game(ctx, SdProc);
  call_game(ctx, SSProc);
}

void FileSoundServer_DontMltLoad(Ctx* ctx) {
  call_game(ctx, FlProc);
  call_game(ctx, FSLoadProc);
  call_game(ctx, SdProc);
  call_game(ctx, SSProc);
}

// The game's body behind the runtime's wrapper: the file server's steps, a frame at a time,
// until the queue is empty and the single-file loader idle, or the frame's work share is spent
// (the wait ends there, the queue as it stands).
void FSMltLoadEndWaitAllBody(Ctx* ctx) {
  while ((invoke(ctx, IsFSLoading) != 0 || invoke(ctx, FsIsQueExisting) != 0) &&
         work_take(kLoadWaitStepUnits, "FSMltLoadEndWaitAll")) {
    call_game(ctx, FlProc);
    call_game(ctx, FSMltLoadProc);
    call_game(ctx, FSLoadProc);
    invoke(ctx, sceGsSyncV, {0});
  }
}

}  // namespace gm3::game
