// The file-request loader: twenty request slots, each read as one run of whole sectors by a
// state machine that serves one slot per call.
#include <array>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace fl_request;

constexpr uint32_t kWorkBytes = 64;
constexpr uint32_t kUncached = 0x20000000;
// About five seconds of frames: a CD read refused this many times in a row is reported.
constexpr uint32_t kReadFailReportAfter = 300;

uint32_t rd(GuestAddr a) { return mem_read32(a); }
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }
void wrs(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(v)); }
void set_state(GuestAddr slot, int16_t s) { mem_write16(slot + kState, static_cast<uint16_t>(s)); }

// The slot whose handle is h (0 matches nothing), or -1.
int32_t find_slot(uint32_t handle) {
  if (handle == 0) return -1;
  for (uint32_t i = 0; i < kRequestSlots; ++i) {
    if (rd(request_slot(i) + kHandle) == handle) return static_cast<int32_t>(i);
  }
  return -1;
}

// The start index of both slot searches.
uint32_t search_start() {
  const uint32_t i = static_cast<uint32_t>(IR.get());
  return i >= kRequestSlots ? 0 : i;
}

bool plain_file_missing(GuestAddr slot) {
  return rds(slot + kPackIndex) == -1 && rds(slot + kSize) < 0 && rds(slot + kFileSector) == 0;
}

// A count kept for each request slot, and the handle it belongs to: refused CD reads in a row,
// and polls of the loader since the slot's request was opened or given its read, while it has
// work.
struct SlotCount {
  uint32_t handle = 0;
  uint32_t count = 0;
};
enum class Counted { kRefusedReads, kPendingPolls };
std::array<SlotCount, kRequestSlots>& slot_counts(Counted what) {
  static std::array<std::array<SlotCount, kRequestSlots>, 2> tables;
  return tables[static_cast<size_t>(what)];
}

std::string slot_name(GuestAddr slot) {
  if (mem_read8(slot + kPath) != 0) return guest_read_string(slot + kPath);
  const int32_t e = rds(slot + kPackIndex);
  if (e >= 0 && static_cast<uint32_t>(e) < kFlPackEntries) return guest_read_string(pack_entry(e) + fl_pack_entry::kName);
  return "?";
}

void note_read_failure(uint32_t index, GuestAddr slot, uint32_t sector, int32_t count) {
  SlotCount& f = slot_counts(Counted::kRefusedReads)[index];
  const uint32_t handle = rd(slot + kHandle);
  if (f.handle != handle) f = SlotCount{handle, 0};
  if (++f.count == kReadFailReportAfter) {
    log_printf("file loader: the disc keeps refusing %s, sectors %u to %u; still trying", slot_name(slot).c_str(), sector,
               sector + static_cast<uint32_t>(count) - 1);
  }
}

void start_polls(uint32_t index, uint32_t handle) {
  slot_counts(Counted::kPendingPolls)[index] = SlotCount{handle, 0};
}

// Ends a slot's request as the abort ends it, without its file (its size below 0, as for a file
// the disc does not have, so that a load of it fails), and hands the loader on to the next slot.
// Every wait on the request then ends. Said once a request: an idle one that ended already may
// pass here again and again.
void end_failed(uint32_t index, GuestAddr slot, const std::string& why) {
  if (rd(slot + kHandle) == 0) return;  // a free slot holds no request
  if ((rd(slot + kFlags) & 3u) != 0 || rds(slot + kSize) >= 0) {
    log_printf("file loader: the request for %s ends as a failure (%s)", slot_name(slot).c_str(), why.c_str());
  }
  wr(slot + kFlags, rd(slot + kFlags) & ~3u);
  wrs(slot + kSize, -1);
  set_state(slot, 4);
  IR = static_cast<int32_t>(index + 1 == kRequestSlots ? 0 : index + 1);
}

std::string state_text(GuestAddr slot) {
  return std::to_string(static_cast<int16_t>(mem_read16(slot + kState)));
}

// A state whose table word names no code leaves its step out, and nothing else would end the
// request: it ends as a failure and the loader goes on with the next slot.
void end_left_out_request(uint32_t index, GuestAddr slot) {
  end_failed(index, slot, "the step of its state " + state_text(slot) + " is left out");
}

// Every request with work counts the loader's polls; one that has not ended within the longest a
// request takes ends as a failure, whatever its state word holds (one the table has no step for,
// 0, which no turn serves, or one that loops).
void bound_pending_requests() {
  for (uint32_t i = 0; i < kRequestSlots; ++i) {
    const GuestAddr slot = request_slot(i);
    const uint32_t handle = rd(slot + kHandle);
    SlotCount& p = slot_counts(Counted::kPendingPolls)[i];
    if (handle == 0 || (rd(slot + kFlags) & 3u) == 0) {
      p = SlotCount{};
      continue;
    }
    if (p.handle != handle) p = SlotCount{handle, 0};
    if (++p.count <= kRequestWaitPolls) continue;
    end_failed(i, slot, "not done within " + std::to_string(kRequestWaitPolls) + " polls of the loader, its state " +
                            state_text(slot));
    p = SlotCount{};
  }
}

}  // namespace

GuestAddr request_slot_of(uint32_t handle) {
  const int32_t index = find_slot(handle);
  return index < 0 ? 0 : request_slot(static_cast<uint32_t>(index));
}

bool end_request_failed(uint32_t handle, const char* why) {
  const int32_t index = find_slot(handle);
  if (index < 0) return false;
  end_failed(static_cast<uint32_t>(index), request_slot(static_cast<uint32_t>(index)), why);
  start_polls(static_cast<uint32_t>(index), 0);
  return true;
}

void FlSetProcessIndex(Ctx* ctx) {
  uint32_t i = search_start();
  for (uint32_t n = 0; n < kRequestSlots; ++n, i = (i + 1) % kRequestSlots) {
    if (rd(request_slot(i) + kHandle) == 0) {
      ctx->set_v0(i);
      return;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(-1));
}

void FlGetProcessIndex(Ctx* ctx) {
  uint32_t i = search_start();
  for (uint32_t n = 0; n < kRequestSlots; ++n, i = (i + 1) % kRequestSlots) {
    const GuestAddr s = request_slot(i);
    if (rd(s + kHandle) != 0 && mem_read16(s + kState) != 0) {
      ctx->set_v0(i);
      return;
    }
  }
  ctx->set_v0(0);
}

void FlReqOpen(Ctx* ctx) {
  GuestAddr dir = ctx->a0();
  const GuestAddr name = ctx->a1();
  const int32_t index = invoke_s32(ctx, FlSetProcessIndex);
  if (index < 0 || index >= static_cast<int32_t>(kRequestSlots)) {  // no slot of the table is free
    invoke(ctx, printf, {kMsgSlotsFull, name});
    ctx->set_v0(0);
    return;
  }
  if (text_length_within<kWorkBytes>(name) >= kWorkBytes) {
    log_printf("file loader: the name %s does not fit %u bytes; not opened", guest_read_string(name).c_str(), kWorkBytes);
    ctx->set_v0(0);
    return;
  }
  const GuestAddr slot = request_slot(static_cast<uint32_t>(index));
  StackLocals frame(ctx, 2 * kWorkBytes);
  const GuestAddr upper_name = frame.at(0), built = frame.at(kWorkBytes);
  invoke(ctx, strcpy, {upper_name, name});
  invoke(ctx, strupr, {upper_name});
  const int32_t entry = invoke_s32(ctx, FlFindPacked, {upper_name});
  if (entry >= 0) {
    wr(slot + kSize, rd(pack_entry(static_cast<uint32_t>(entry)) + fl_pack_entry::kSize));
    wrs(slot + kPackIndex, entry);
    mem_write8(slot + kPath, 0);
  } else {
    if (dir == 0) dir = kEmptyDirText;
    const uint32_t dir_len = text_length_within<kWorkBytes>(dir), name_len = text_length_within<kWorkBytes>(upper_name);
    const uint32_t suffix_len = text_length_within<kWorkBytes>(kPathSuffixText);
    const uint32_t prefix_len = text_length_within<kPathBytes>(kPathPrefixText);
    const uint32_t body_len = dir_len + name_len + suffix_len;
    if (body_len >= kWorkBytes || prefix_len + body_len >= kPathBytes) {
      log_printf("file loader: the path of %s does not fit %u bytes; not opened", guest_read_string(upper_name).c_str(),
                 kPathBytes);
      ctx->set_v0(0);
      return;
    }
    wrs(slot + kSize, -1);
    wrs(slot + kPackIndex, -1);
    invoke(ctx, strcpy, {built, dir});
    invoke(ctx, strupr, {built});
    invoke(ctx, strcat, {built, upper_name});
    // bound: a fixed table's size (the 64-byte work buffer: the lengths were checked against it)
    for (uint32_t k = 0; k < dir_len + name_len; ++k) {
      if (mem_read8(built + k) == '/') mem_write8(built + k, '\\');
    }
    invoke(ctx, strcat, {built, kPathSuffixText});
    invoke(ctx, strcpy, {slot + kPath, kPathPrefixText});
    invoke(ctx, strcat, {slot + kPath, built});
  }
  wr(slot + kFlags, kOpenPending);
  uint32_t handle = gHandleCounter.get() + 1;
  if (handle == 0) handle = 1;  // 0 marks a free slot
  gHandleCounter = handle;
  wr(slot + kHandle, handle);
  start_polls(static_cast<uint32_t>(index), handle);
  set_state(slot, 1);
  wrs(slot + kPosition, 0);
  ctx->set_v0(handle);
}

void FlReqRead(Ctx* ctx) {
  const uint32_t handle = ctx->a0(), dest = ctx->a1();
  const int32_t start = ctx->s32(kA2), count = ctx->s32(kA3);
  const int32_t index = find_slot(handle);
  if (index < 0) {
    invoke(ctx, printf, {kMsgReadUnknownHandle, handle});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr slot = request_slot(static_cast<uint32_t>(index));
  start_polls(static_cast<uint32_t>(index), handle);
  wr(slot + kFlags, rd(slot + kFlags) | kReadPending);
  wr(slot + kBuffer, dest);
  const int32_t pack_index = rds(slot + kPackIndex);
  if (pack_index == -1) {
    wrs(slot + kReadSector, start);
    if (start >= 0) wrs(slot + kPosition, start);
    wrs(slot + kReadCount, count);
  } else {
    const GuestAddr e = pack_entry(static_cast<uint32_t>(pack_index));
    if (start >= 0) wrs(slot + kPosition, start);
    const int32_t file_sector = rds(e + fl_pack_entry::kStartSector);
    wrs(slot + kFileSector, file_sector);
    const int32_t from = start >= 0 ? start : rds(slot + kPosition);
    wrs(slot + kReadSector, static_cast<int32_t>(static_cast<uint32_t>(file_sector) + static_cast<uint32_t>(from)));
    wrs(slot + kReadCount, count == -1 ? rds(e + fl_pack_entry::kSectorCount) - from : count);
  }
  ctx->set_v0(0);
}

void FlIsExecute(Ctx* ctx) {
  const uint32_t handle = ctx->a0();
  const int32_t index = find_slot(handle);
  if (index < 0) {
    invoke(ctx, printf, {kMsgExecuteUnknownHandle, handle});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  ctx->set_v0((rd(request_slot(static_cast<uint32_t>(index)) + kFlags) & 3u) != 0 ? 1 : 0);
}

void FlReqClose(Ctx* ctx) {
  const uint32_t handle = ctx->a0();
  const int32_t index = find_slot(handle);
  if (index < 0) {
    invoke(ctx, printf, {kMsgCloseUnknownHandle, handle});
    return;
  }
  if (index == IR.get() && invoke_s32(ctx, FlIsExecute, {handle}) != 0) invoke(ctx, sceCdBreak);
  invoke(ctx, memset, {request_slot(static_cast<uint32_t>(index)), 0, kBytes});
}

void GetNowReadIdx(Ctx* ctx) {
  const int32_t ir = IR;
  if (ir < 0 || ir >= static_cast<int32_t>(kRequestSlots)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr slot = request_slot(static_cast<uint32_t>(ir));
  const bool busy = rd(slot + kHandle) != 0 && (rd(slot + kFlags) & 3u) != 0;
  ctx->set_v0(busy ? static_cast<uint32_t>(ir) : static_cast<uint32_t>(-1));
}

void IOPGetFileSize(Ctx* ctx) {
  const uint32_t mode = ctx->a0(), path = ctx->a1(), reply = ctx->a2();
  invoke(ctx, strcpy, {kFileNameToIOP, path});
  // The end argument goes in the first word of the caller's argument area.
  StackLocals frame(ctx, 16);
  wr(frame.at(0), 0);
  const int32_t r = invoke_s32(ctx, sceSifCallRpc,
                               {kSCDFileServer, kFileServerId, mode, kFileNameToIOP, kSizeQuerySendBytes, reply,
                                kSizeQueryReplyBytes, 0});
  if (r < 0) {
    invoke(ctx, printf, {kMsgSizeQueryFailed, static_cast<uint32_t>(r)});
    ctx->set_v0(static_cast<uint32_t>(r));
    return;
  }
  ctx->set_v0(0);
}

void FlProcBody(Ctx* ctx) {
  bound_pending_requests();
  IR = invoke_s32(ctx, FlGetProcessIndex);
  const uint32_t index = static_cast<uint32_t>(IR.get());
  const GuestAddr s = request_slot(index);
  const int32_t state = static_cast<int16_t>(mem_read16(s + kState));
  // A state past the table's end or below 0 has no step: the request ends, rather than hold
  // the loader's turn for ever.
  if (static_cast<uint32_t>(state) >= kFlProcStates) {
    if (index < kRequestSlots && rd(s + kHandle) != 0) end_failed(index, s, "its state " + state_text(s) + " has no step");
    return;
  }
  uint32_t handler = rd(kFlProcStateTable + 4 * static_cast<uint32_t>(state));
  namespace h = flproc_handler;
  // A pass goes straight on only to a later handler (size reply, idle, resolve, set-up, issue),
  // so a step makes fewer passes than the table has states.
  // bound: a fixed table's size (the 22 states of the step table)
  for (uint32_t pass = 0; pass < kFlProcStates; ++pass) {
    switch (handler) {
      case h::kOpen:
        if (rds(s + kSize) > 0) {
          wr(s + kFlags, rd(s + kFlags) & ~kOpenPending);
          set_state(s, 4);
        } else {
          set_state(s, 2);
        }
        return;
      case h::kSizeQuery:
        if (invoke(ctx, IOPComSync, {kSCDFileServer}) != 0) return;
        invoke(ctx, IOPGetFileSize, {1, s + kPath, kValIOPGetFileLen});
        set_state(s, 3);
        return;
      case h::kSizeReply:
        if (invoke(ctx, IOPComSync, {kSCDFileServer}) != 0) return;
        wr(s + kSize, rd(kValIOPGetFileLen));
        wr(s + kFileSector, rd(kValIOPGetFileLen + 4));
        wr(s + kFlags, rd(s + kFlags) & ~kOpenPending);
        set_state(s, 4);
        if (plain_file_missing(s)) {
          log_printf("file loader: %s is not on the disc", guest_read_string(s + kPath).c_str());
        }
        handler = h::kIdle;
        continue;
      case h::kIdle:
        if ((rd(s + kFlags) & kReadPending) == 0) {
          set_state(s, 5);
          return;
        }
        if (mem_read8(s + kPath) == 0) {
          set_state(s, 11);
          handler = h::kSetup;
        } else {
          set_state(s, 10);
          handler = h::kResolve;
        }
        continue;
      case h::kYield: {
        set_state(s, 4);
        const int32_t next = IR.get() + 1;
        IR = next == static_cast<int32_t>(kRequestSlots) ? 0 : next;
        return;
      }
      case h::kResolve: {
        const int32_t read_sector = rds(s + kReadSector);
        const int32_t base = read_sector == -1 ? rds(s + kPosition) : read_sector;
        wrs(s + kReadSector, static_cast<int32_t>(static_cast<uint32_t>(base) + rd(s + kFileSector)));
        if (rds(s + kReadCount) == -1) {
          const int64_t size = rds(s + kSize);
          wrs(s + kReadCount, static_cast<int32_t>((size + 2047) / 2048) - rds(s + kPosition));
        }
        set_state(s, 11);
        handler = h::kSetup;
        continue;
      }
      case h::kSetup:
        // A file that is not on the disc has no sectors to read (its first sector would be
        // disc sector 0), and a negative count reads nothing.
        if (rds(s + kReadCount) < 0 || plain_file_missing(s)) wrs(s + kReadCount, 0);
        wr(s + kXferSector, rd(s + kReadSector));
        wr(s + kXferRemaining, rd(s + kReadCount));
        wr(s + kXferBuffer, rd(s + kBuffer));
        set_state(s, 12);
        handler = h::kIssue;
        continue;
      case h::kIssue: {
        if (gADSOpenSync.get() != 0) return;
        if (invoke(ctx, sceCdSync, {0}) != 0) return;
        sReadSect_231 = rds(s + kXferRemaining);
        const GuestAddr status = invoke(ctx, VtGetEEIOPStatus);
        if (rd(status + kEEStatDiscBusy) != 0) return;
        const uint32_t sector = rd(s + kXferSector);
        const int32_t count = sReadSect_231;
        if (invoke(ctx, sceCdRead, {sector, static_cast<uint32_t>(count), rd(s + kXferBuffer) | kUncached, kCdMode_230}) ==
            0) {
          note_read_failure(index, s, sector, count);
          return;
        }
        slot_counts(Counted::kRefusedReads)[index] = SlotCount{};
        set_state(s, 13);
        return;
      }
      case h::kComplete: {
        if (invoke(ctx, sceCdSync, {1}) != 0) return;
        const int32_t n = sReadSect_231;
        const uint32_t bytes = static_cast<uint32_t>(n) * kSectorBytes;
        const uint32_t buffer = rd(s + kXferBuffer);
        invoke(ctx, SyncDCache, {buffer, buffer + bytes});
        wr(s + kXferSector, rd(s + kXferSector) + static_cast<uint32_t>(n));
        wrs(s + kXferRemaining, rds(s + kXferRemaining) - n);
        wr(s + kXferBuffer, rd(s + kXferBuffer) + bytes);
        set_state(s, rds(s + kXferRemaining) <= 0 ? 20 : 14);
        return;
      }
      case h::kPause:
        sDivReadWait_232 = 4;
        set_state(s, 15);
        return;
      case h::kCountDown: {
        const int32_t left = sDivReadWait_232.get() - 1;
        sDivReadWait_232 = left;
        if (left > 0) return;
        set_state(s, 12);
        return;
      }
      case h::kDone:
        wrs(s + kPosition, rds(s + kPosition) + rds(s + kReadCount));
        wr(s + kFlags, rd(s + kFlags) & ~kReadPending);
        set_state(s, 4);
        return;
      case h::kAbort:
        wr(s + kFlags, rd(s + kFlags) & ~3u);
        set_state(s, 4);
        return;
      case h::kNothing:
        return;
      default:
        if (!call_guest_from_data(ctx, handler, "FlProcBody")) end_left_out_request(index, s);
        return;
    }
  }
}

void FlLoad(Ctx* ctx) {
  const uint32_t dir = ctx->a0(), name = ctx->a1(), dest = ctx->a2();
  const uint32_t handle = invoke(ctx, FlReqOpen, {dir, name});
  if (handle == 0) {
    ctx->set_v0(0);
    return;
  }
  if (invoke_s32(ctx, FlReqRead, {handle, dest, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)}) < 0) {
    invoke(ctx, FlReqClose, {handle});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  // The wait ends when the read is done, or when the slot is gone (closed by another caller);
  // the loader ends a request that outlasts the longest one, and so does the wait.
  uint32_t polls = 0;
  do {
    // Each poll pays for its look; its blank gives the frame a fresh share, so the count of polls
    // bounds the wait and a spent share changes nothing here. Were this take gone: at most 742
    // polls, none reading guest memory itself (its callees take for their own work), 0 accesses
    // and 18,550 units of time a call, below every judge's floor (32,768 accesses and 4 million
    // units a call).
    (void)work_take(kIopPollUnits, "FlLoad");
    call_game(ctx, FlProc);
    invoke(ctx, sceGsSyncV, {0});
    if (++polls > kRequestWaitPolls && invoke_s32(ctx, FlIsExecute, {handle}) == 1) {
      end_request_failed(handle, "its load waited the longest a request takes");
      break;
    }
  } while (invoke_s32(ctx, FlIsExecute, {handle}) == 1);
  const GuestAddr slot = request_slot_of(handle);
  const uint32_t size = slot == 0 ? static_cast<uint32_t>(-1) : rd(slot + kSize);
  invoke(ctx, FlReqClose, {handle});
  ctx->set_v0(size);
}

void FlGetLen(Ctx* ctx) {
  const uint32_t dir = ctx->a0(), name = ctx->a1(), use_pack = ctx->a2();
  StackLocals frame(ctx, 2 * kWorkBytes);
  const GuestAddr a = frame.at(0), path = frame.at(kWorkBytes);
  const uint32_t name_len = text_length_within<kWorkBytes>(name);
  const uint32_t dir_len = dir == 0 ? 0 : text_length_within<kWorkBytes>(dir);
  if (use_pack != 0 && name_len < kWorkBytes) {
    invoke(ctx, strcpy, {a, name});
    invoke(ctx, strupr, {a});
    const int32_t entry = invoke_s32(ctx, FlFindPacked, {a});
    if (entry >= 0) {
      ctx->set_v0(rd(pack_entry(static_cast<uint32_t>(entry)) + fl_pack_entry::kSize));
      return;
    }
  }
  const uint32_t a_len = dir_len + name_len;
  const uint32_t suffix_len = text_length_within<kWorkBytes>(kPathSuffixText);
  const uint32_t device_len = text_length_within<kWorkBytes>(kDeviceName);
  const uint32_t prefix_len = text_length_within<kWorkBytes>(kPathPrefixText);
  auto refuse = [&] {
    log_printf("file loader: the path of %s does not fit %u bytes", guest_read_string(name).c_str(), kWorkBytes);
    ctx->set_v0(static_cast<uint32_t>(-1));
  };
  if (a_len >= kWorkBytes) return refuse();
  if (dir != 0) {
    invoke(ctx, strcpy, {a, dir});
    invoke(ctx, strcat, {a, name});
  } else {
    invoke(ctx, strcpy, {a, name});
  }
  uint32_t colon = a_len;
  // bound: a fixed table's size (the 64-byte work buffer: a_len was checked against it)
  for (uint32_t k = 0; k < a_len; ++k) {
    if (mem_read8(a + k) == ':') {
      colon = k;
      break;
    }
  }
  uint32_t name_part;
  if (colon == a_len) {
    if (device_len + prefix_len + a_len + suffix_len >= kWorkBytes) return refuse();
    invoke(ctx, strcpy, {path, kDeviceName});
    invoke(ctx, strcat, {path, kPathPrefixText});
    invoke(ctx, strcat, {path, a});
    name_part = device_len + prefix_len;
  } else {
    if (a_len + suffix_len >= kWorkBytes) return refuse();
    invoke(ctx, strcpy, {path, a});
    name_part = colon + 1;
  }
  invoke(ctx, strupr, {path + name_part});
  const uint32_t total = text_length_within<kWorkBytes>(path);
  // bound: a fixed table's size (the 64-byte work buffer: total is counted up to it)
  for (uint32_t k = name_part + 1; k < total; ++k) {
    if (mem_read8(path + k) == '/') mem_write8(path + k, '\\');
  }
  invoke(ctx, strcat, {path, kPathSuffixText});
  const int32_t fd = invoke_s32(ctx, sceOpen, {path, 1});
  if (fd < 0) {
    invoke(ctx, printf, {kMsgCannotOpen, path});
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint32_t size = invoke(ctx, sceLseek, {static_cast<uint32_t>(fd), 0, 2});
  invoke(ctx, sceClose, {static_cast<uint32_t>(fd)});
  ctx->set_v0(size);
}

}  // namespace gm3::game
