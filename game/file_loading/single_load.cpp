// The single-file loader: up to six requests that each read one whole file into the
// caller's buffer. Entry 0 is loaded a step at a time: all sectors but the last straight into
// the buffer, the last one through a staging sector of which only the file's bytes are copied.
#include <cstring>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace pre_load_entry;

constexpr GuestAddr kHead = kPreLoad;  // entry 0
constexpr uint32_t kLastEntry = kPreLoadEntries - 1;
// The phases that have a step: 0 to 5, 10, 11 and 20.
constexpr uint32_t kPhases = 9;

int32_t handle_of(uint32_t i) { return static_cast<int32_t>(mem_read32(pre_load_entry_at(i) + kHandle)); }
GuestAddr head_dest() { return mem_read32(kHead + kDest); }
uint32_t file_handle() { return static_cast<uint32_t>(sPreLoadFileHandle.get()); }
bool open_busy(Ctx* ctx) { return invoke(ctx, FlIsExecute, {file_handle()}) != 0; }

// Copies a text into a field of `bytes`; a longer text is cut so that the field ends in NUL.
void copy_field(Ctx* ctx, GuestAddr to, GuestAddr from, uint32_t bytes, const char* what) {
  if (from == 0) {
    mem_write8(to, 0);
    return;
  }
  char text[kNameBytes] = {};
  guest_read_bytes(from, text, bytes);
  if (std::memchr(text, 0, bytes) != nullptr) {
    invoke(ctx, strcpy, {to, from});
    return;
  }
  log_printf("single-file loader: the %s %.*s... cut to %u characters", what, static_cast<int>(bytes - 1), text,
             bytes - 1);
  guest_write_bytes(to, text, bytes - 1);
  mem_write8(to + bytes - 1, 0);
}

std::string head_name() {
  char text[kNameBytes + 1] = {};
  guest_read_bytes(kHead + kName, text, kNameBytes);
  return text;
}

void report(Ctx* ctx, uint32_t line, GuestAddr title, GuestAddr format, std::initializer_list<uint32_t> values) {
  uint32_t args[8] = {kFileServerSourceText, line, title, format};
  uint32_t k = 4;
  for (uint32_t v : values) {
    if (k < 8) args[k++] = v;
  }
  invoke(ctx, fs_error, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]});
}

// A request of the open file that ended without it (its step left out): the entry is dropped
// with nothing more read or written.
bool request_ended_failed() {
  if (!request_failed(request_slot_of(file_handle()))) return false;
  log_printf("single-file loader: the read of %s ended as a failure; dropped", head_name().c_str());
  sPreLoadPhase.set(20);
  return true;
}

// Phase 11: entry 0 leaves the queue and the next one moves to the front.
void drop_head(Ctx* ctx) {
  invoke(ctx, memcpy, {pre_load_entry_at(0), pre_load_entry_at(1), kLastEntry * kBytes});
  mem_write32(pre_load_entry_at(kLastEntry) + kHandle, 0);
  sPreLoadPhase.set(0);
}

struct HeadSteps {
  int32_t handle = 0;
  uint32_t steps = 0;
} g_head_steps;

// Ends the load of entry 0 as a failure, said once a load, as a refused read ends it: its
// request closed, it leaves the queue and the next one moves to the front.
void end_head_failed(Ctx* ctx, const std::string& why) {
  log_printf("single-file loader: the load of %s ends as a failure (%s)", head_name().c_str(), why.c_str());
  if (sPreLoadFileHandle.get() != 0) {
    invoke(ctx, FlReqClose, {file_handle()});
    sPreLoadFileHandle.set(0);
  }
  drop_head(ctx);
  g_head_steps = HeadSteps{};
}

// Counts a step on entry 0; false once its load has taken more than the longest one takes.
bool head_within_bound(Ctx* ctx) {
  const int32_t handle = handle_of(0);
  if (handle == 0) {
    g_head_steps = HeadSteps{};
    return true;
  }
  if (g_head_steps.handle != handle) g_head_steps = HeadSteps{handle, 0};
  if (++g_head_steps.steps <= kSingleLoadHeadSteps) return true;
  end_head_failed(ctx, "not done within " + std::to_string(kSingleLoadHeadSteps) + " steps, its phase " +
                  std::to_string(sPreLoadPhase.get()));
  return false;
}

}  // namespace

// FSLoad(dir, name, dest) -> handle, or -1 when all six entries are taken
void FSLoad(Ctx* ctx) {
  const GuestAddr dir = ctx->a0(), name = ctx->a1();
  const uint32_t dest = ctx->a2();
  uint32_t i = 0;
  // bound: a fixed table's size (the 6 entries of the single-file queue)
  while (i < kPreLoadEntries && handle_of(i) != 0) ++i;
  if (i == kPreLoadEntries) {
    report(ctx, kPreLoadFullLine, kMsgPreLoadFullTitle, kMsgPreLoadNameFormat, {name});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (i == 0) g_head_steps = HeadSteps{};
  const GuestAddr e = pre_load_entry_at(i);
  const int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(sPreLoadHandleCounter.get()) + 1);
  sPreLoadHandleCounter.set(handle);
  mem_write32(e + kHandle, static_cast<uint32_t>(handle));
  mem_write32(e + kDest, dest);
  copy_field(ctx, e + kDir, dir, kDirBytes, "directory");
  copy_field(ctx, e + kName, name, kNameBytes, "file name");
  ctx->set_v0(mem_read32(e + kHandle));
}

// One step of the loader on entry 0.
void FSLoadProc(Ctx* ctx) {
  if (!head_within_bound(ctx)) return;
  // A phase goes straight on only to a later one (2 or 5 to 3, 4 to 10 to 11, a failed request
  // to 20), and 3, 11 and 20 end the step: a step makes fewer passes than there are phases.
  // bound: a fixed table's size (the 9 phases of the loader)
  for (uint32_t pass = 0; pass < kPhases; ++pass) {
    switch (sPreLoadPhase.get()) {
      case 0:
        if (handle_of(0) == 0) return;
        sPreLoadPhase.set(1);
        continue;
      case 1: {
        const int32_t size = invoke_s32(ctx, FlGetLen, {kHead + kDir, kHead + kName, 1});
        sPreLoadSize.set(size);
        if (size < 0) {
          report(ctx, kPreLoadNoSizeLine, kMsgPreLoadNoSizeTitle, kMsgPreLoadNameFormat, {kHead + kName});
          sPreLoadPhase.set(20);
          return;
        }
        // An empty file has no sector to read: it is dropped with nothing read or written.
        if (size == 0) {
          log_printf("single-file loader: %s is empty; nothing is read", head_name().c_str());
          sPreLoadPhase.set(20);
          return;
        }
        sPreLoadSects.set(size / static_cast<int32_t>(kSectorBytes) + (size % kSectorBytes != 0 ? 1 : 0));
        sPreLoadNowSects.set(0);
        sPreLoadFileHandle.set(invoke_s32(ctx, FlReqOpen, {kHead + kDir, kHead + kName}));
        if (sPreLoadFileHandle.get() == 0) {
          report(ctx, kPreLoadOpenLine, kMsgPreLoadOpenTitle, kMsgPreLoadOpenFormat, {kHead + kDir, kHead + kName});
          sPreLoadPhase.set(20);
          return;
        }
        sPreLoadPhase.set(2);
        return;
      }
      case 2:
        if (open_busy(ctx)) return;
        if (request_ended_failed()) continue;
        sPreLoadPhase.set(3);
        continue;
      case 3: {
        const int32_t rest = wrap_sub(sPreLoadSects.get(), sPreLoadNowSects.get());
        sPreRsects_914.set(rest);
        int32_t refused;
        if (rest == 1) {
          refused = invoke_s32(ctx, FlReqRead, {file_handle(), kBufLastSector, static_cast<uint32_t>(-1), 1});
          sPreLoadPhase.set(4);
        } else {
          sPreRsects_914.set(rest - 1);
          const uint32_t to = head_dest() + static_cast<uint32_t>(sPreLoadNowSects.get()) * kSectorBytes;
          refused = invoke_s32(ctx, FlReqRead,
                               {file_handle(), to, static_cast<uint32_t>(-1), static_cast<uint32_t>(rest - 1)});
          sPreLoadPhase.set(5);
        }
        if (refused != 0) {
          report(ctx, kPreLoadReadLine, kMsgPreLoadReadTitle, kMsgPreLoadNameFormat, {kHead + kName});
          sPreLoadPhase.set(20);
        }
        return;
      }
      case 4: {
        if (open_busy(ctx)) return;
        if (request_ended_failed()) continue;
        const uint32_t done = static_cast<uint32_t>(sPreLoadNowSects.get()) * kSectorBytes;
        invoke(ctx, memcpy, {head_dest() + done, kBufLastSector, static_cast<uint32_t>(sPreLoadSize.get()) - done});
        sPreLoadPhase.set(10);
        continue;
      }
      case 5:
        if (open_busy(ctx)) return;
        if (request_ended_failed()) continue;
        sPreLoadNowSects.set(sPreRsects_914.get());
        sPreLoadPhase.set(3);
        continue;
      case 10:
        invoke(ctx, FlReqClose, {file_handle()});
        sPreLoadFileHandle.set(0);
        sPreLoadPhase.set(11);
        continue;
      case 11:
        drop_head(ctx);
        return;
      case 20:
        if (sPreLoadFileHandle.get() != 0) {
          invoke(ctx, FlReqClose, {file_handle()});
          sPreLoadFileHandle.set(0);
        }
        sPreLoadPhase.set(11);
        return;
      default:
        // A phase with no step: the load ends as a failure and the next one is handed on.
        end_head_failed(ctx, "its phase " + std::to_string(sPreLoadPhase.get()) + " has no step");
        return;
    }
  }
}

// FSLoadCancelQue(handle): removes a waiting request (never the one being loaded).
void FSLoadCancelQue(Ctx* ctx) {
  const int32_t handle = ctx->s32(kA0);
  for (uint32_t i = 1; i < kPreLoadEntries; ++i) {
    if (handle_of(i) != handle) continue;
    if (i < kLastEntry) invoke(ctx, memcpy, {pre_load_entry_at(i), pre_load_entry_at(i + 1), (kLastEntry - i) * kBytes});
    mem_write32(pre_load_entry_at(kLastEntry) + kHandle, 0);
    return;
  }
}

// FSLoadEnd(handle) -> -1 for a negative handle, 0 while queued or loading, else 1
void FSLoadEnd(Ctx* ctx) {
  const int32_t handle = ctx->s32(kA0);
  if (handle < 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  // 0 marks a free entry: it is no handle that was given out, and never queued.
  // bound: a fixed table's size (the 6 entries of the single-file queue)
  for (uint32_t i = 0; i < kPreLoadEntries && handle != 0; ++i) {
    if (handle_of(i) == handle) {
      ctx->set_v0(0);
      return;
    }
  }
  ctx->set_v0(1);
}

// FSLoadEndWait(handle) -> -1 for a negative handle, else 0 once the load has ended
void FSLoadEndWait(Ctx* ctx) {
  const int32_t handle = ctx->s32(kA0);
  if (handle < 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const int32_t kept = ga_main_timer.get();
  // Each load ahead of it and its own ends within its bound; a wait past all six ends its load.
  for (uint32_t steps = 0; invoke(ctx, FSLoadEnd, {static_cast<uint32_t>(handle)}) == 0; ++steps) {
    if (steps > kPreLoadEntries * (kSingleLoadHeadSteps + 1)) {
      if (handle_of(0) == handle) {
        end_head_failed(ctx, "its wait outlasted six loads");
      } else {
        log_printf("single-file loader: the wait for load %d outlasted six loads; it is cancelled", handle);
        invoke(ctx, FSLoadCancelQue, {static_cast<uint32_t>(handle)});
      }
      break;
    }
    // Each poll pays for its look; its blank gives the frame a fresh share, so the count of polls
    // bounds the wait and a spent share changes nothing here. Were this take gone: at most
    // 6 x 2,240 + 1 = 13,441 polls, none reading guest memory itself (its callees take for their
    // own work), 0 accesses and 336,025 units of time a call, below every judge's floor (32,768
    // accesses and 4 million units a call).
    (void)work_take(kIopPollUnits, "FSLoadEndWait");
    call_game(ctx, FileSoundServer_DontMltLoad);
    invoke(ctx, sceGsSyncV, {0});
  }
  ga_main_timer = kept;
  ctx->set_v0(0);
}

void IsFSLoading(Ctx* ctx) { ctx->set_v0(sPreLoadPhase.get() != 0 ? 1 : 0); }

}  // namespace gm3::game
