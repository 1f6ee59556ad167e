// The EE-side file I/O client of the console SDK: its locks and descriptor table, the file
// operations that send one request each to the I/O processor's file server and wait for its
// reply, the reply handler, and the power-off callback.
#include "game/sdk_io/fs_client.h"

#include <initializer_list>

#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

int32_t call_result(Ctx* ctx) { return ctx->v0_s32(); }

void wait_sema(Ctx* ctx, int32_t id) { call_game_args(ctx, WaitSema, id); }
void signal_sema(Ctx* ctx, int32_t id) { call_game_args(ctx, SignalSema, id); }
void release_client(Ctx* ctx) { signal_sema(ctx, _fs_semid); }

// A lock semaphore (one unit, free) or, with initial 0, a completion semaphore, made from a
// SemaParam on a stack frame of its own.
int32_t create_sema(Ctx* ctx, uint32_t initial) {
  GuestFrame frame(ctx, 32);
  mem_write32(frame.sp() + 4, 1);
  mem_write32(frame.sp() + 8, initial);
  mem_write32(frame.sp() + 20, 0);
  call_game_args(ctx, CreateSema, frame.sp());
  frame.close();
  return call_result(ctx);
}

// The bounded name copy: at most 1023 characters and always the terminator. Returns the
// name's length.
uint32_t copy_name(GuestAddr field, GuestAddr name) {
  for (uint32_t i = 0; i < 1024; ++i) {
    const uint8_t b = mem_read8(name + i);
    mem_write8(field + i, b);
    if (b == 0) return i;
  }
  mem_write8(field + 1023, 0);
  return 1023;
}

void write_back(Ctx* ctx, GuestAddr at, uint32_t bytes) { call_game_args(ctx, sceSifWriteBackDCache, at, bytes); }

struct Request {
  uint32_t function;
  uint32_t bytes;
  uint32_t write_back = 0;   // bytes of the request area written back before the call
  int32_t refused = -11;     // what a refused call gives
  uint32_t result_size = 4;
  bool no_wait = false;
  GuestAddr freed_iob = 0;   // sceDclose: the descriptor freed once the request has gone out
};

// Steps 8 to 15 of every request: with the client lock held and the fields written, make
// the completion semaphore, send, release the lock, wait for the reply and take its result.
int64_t exchange(Ctx* ctx, const Request& r) {
  GuestFrame frame(ctx, 32);
  const GuestAddr slot = frame.sp() + 16;  // the result slot, 8 bytes
  mem_write64(slot, 0);
  const int32_t id = create_sema(ctx, 0);
  mem_write32(kFsRequestArea + kRequestSema, static_cast<uint32_t>(id));
  mem_write32(kFsRequestArea + kRequestResultAddr, slot);
  mem_write32(kFsRequestArea + kRequestResultSize, r.result_size);
  if (r.no_wait) {
    wait_sema(ctx, _fs_fsq_semid);
    for (uint32_t k = 0; k < 32; ++k) {
      if (_sceFs_q.get(k) == -1) {
        _sceFs_q.set(k, id);
        mem_write32(kFsRequestArea + kRequestSema, static_cast<uint32_t>(-id));
        break;
      }
    }
    signal_sema(ctx, _fs_fsq_semid);
  }
  if (r.write_back != 0) write_back(ctx, kFsRequestArea, r.write_back);
  {
    GuestFrame args(ctx, 16);
    mem_write32(args.sp(), 0);  // the ninth argument: the end function's argument
    call_game_args(ctx, sceSifCallRpc, kFsRpcClient, r.function, 0, kFsRequestArea, r.bytes, kFsRpcResult, 4, 0);
    args.close();
  }
  int64_t result;
  if (call_result(ctx) < 0) {
    call_game_args(ctx, DeleteSema, id);
    release_client(ctx);
    result = r.refused;
  } else {
    if (r.freed_iob != 0) mem_write32(r.freed_iob + kIobMode, 0);
    const uint32_t accepted = mem_read32(kFsRpcResult | kUncached);
    release_client(ctx);
    if (accepted == 0) {
      call_game_args(ctx, DeleteSema, id);
      result = r.refused;
    } else if (r.no_wait) {
      call_game_args(ctx, DeleteSema, id);
      result = 0;
    } else {
      wait_sema(ctx, id);
      call_game_args(ctx, DeleteSema, id);
      result = r.result_size == 8 ? static_cast<int64_t>(mem_read64(slot))
                                  : static_cast<int32_t>(mem_read32(slot));
    }
  }
  frame.close();
  return result;
}

// Steps 2 and 3: the client lock, and the client's initialisation while it is not done.
void lock_client(Ctx* ctx, uint32_t code) {
  call_game_args(ctx, _sceFsWaitS, code);
  if (_fs_init == 0) call_game(ctx, sceFsInit);
}

void set_result(Ctx* ctx, int64_t v) { ctx->set_v0_64(static_cast<uint64_t>(v)); }
void set_result32(Ctx* ctx, int64_t v) { ctx->set_v0(static_cast<uint32_t>(v)); }

// A request that carries only a name.
int32_t call_code(Ctx* ctx, GuestAddr name, uint32_t code) {
  lock_client(ctx, code);
  const uint32_t length = copy_name(kFsRequestArea + 12, name);
  return static_cast<int32_t>(exchange(ctx, {code, 13 + length}));
}

// Copies n argument bytes one at a time (sceFormat, sceMount).
void copy_bytes(GuestAddr to, GuestAddr from, int32_t n) {
  for (int32_t i = 0; i < n; ++i) mem_write8(to + static_cast<uint32_t>(i), mem_read8(from + static_cast<uint32_t>(i)));
}

// The descriptor operations that refuse while the client is not initialised: steps 1 and 2,
// -1 while _fs_init is 0, -9 for a free or unknown descriptor. Returns the record, or 0 with
// the result already in v0.
GuestAddr open_descriptor(Ctx* ctx, uint32_t fd, uint32_t code) {
  call_game_args(ctx, get_iob, fd);
  const GuestAddr iob = ctx->v0();
  call_game_args(ctx, _sceFsWaitS, code);
  if (_fs_init == 0) {
    release_client(ctx);
    set_result32(ctx, -1);
    return 0;
  }
  if (iob == 0 || mem_read32(iob + kIobMode) == 0) {
    release_client(ctx);
    set_result32(ctx, -9);
    return 0;
  }
  return iob;
}

// The room of a reply's two byte runs in its buffer: 64 bytes at +36, then the buffer's rest
// from +100.
constexpr int32_t kFirstRunRoom = 64;
constexpr int32_t kSecondRunRoom = static_cast<int32_t>(kFsReplyBufferBytes) - 100;
LogOnce g_long_run_said;
// The bytes of a run copied: none for a count of 0 or below, at most its room.
uint32_t run_length(int32_t count, int32_t room) {
  return static_cast<uint32_t>(count <= 0 ? 0 : count < room ? count : room);
}
void note_long_run(int run, int32_t count, int32_t room) {
  if (g_long_run_said.first())
    log_printf("file I/O client: a reply gives run %d %d bytes; the %d its buffer holds are copied", run, count, room);
}

}  // namespace

// ---- State and locks ------------------------------------------------------------------------

void _sceFsSemInit(Ctx* ctx) {
  if (_fs_semid == -1) _fs_semid = create_sema(ctx, 1);
  ctx->set_v0(static_cast<uint32_t>(_fs_semid.get()));
}

void _sceFsWaitS(Ctx* ctx) {
  call_game(ctx, _sceFsSemInit);
  wait_sema(ctx, _fs_semid);
  ctx->set_v0(0);
}

void _sceFsSigSema(Ctx* ctx) { signal_sema(ctx, _fs_semid); }

void _sceFsIobSemaMK(Ctx* ctx) {
  if (_fs_iob_semid != -1) return;
  _fs_iob_semid = create_sema(ctx, 1);
  _fs_fsq_semid = create_sema(ctx, 1);
}

void new_iob(Ctx* ctx) {
  call_game(ctx, _sceFsIobSemaMK);
  wait_sema(ctx, _fs_iob_semid);
  GuestAddr found = 0;
  for (uint32_t k = 0; k < kFsIobCount; ++k) {
    const GuestAddr iob = kFsIobTable + 16 * k;
    if (mem_read32(iob + kIobMode) == 0) {
      mem_write32(iob + kIobMode, kIobReserved);
      found = iob;
      break;
    }
  }
  signal_sema(ctx, _fs_iob_semid);
  ctx->set_v0(found);
}

void get_iob(Ctx* ctx) {
  const uint32_t fd = ctx->a0();
  call_game(ctx, _sceFsIobSemaMK);
  wait_sema(ctx, _fs_iob_semid);
  const GuestAddr iob = fd < kFsIobCount ? kFsIobTable + 16 * fd : 0;
  signal_sema(ctx, _fs_iob_semid);
  ctx->set_v0(iob);
}

void _fs_version(Ctx* ctx) {
  const auto equal = [ctx](GuestAddr a, GuestAddr b) {
    call_game_args(ctx, memcmp, a, b, 4);
    return ctx->v0() == 0;
  };
  const GuestAddr wildcard = _fswildcard;
  uint32_t result;
  if (equal(kFsServerVersion, kFsClientVersion) || equal(kFsServerVersion, wildcard)) {
    result = 0;
  } else {
    result = equal(kFsClientVersion, wildcard) ? 0 : 1;
  }
  ctx->set_v0(result);
}

// ---- The operations ------------------------------------------------------------------------

void sceIoctl2(Ctx* ctx) {
  const uint32_t fd = ctx->a0(), req = ctx->a1(), arg = ctx->a2(), arglen = ctx->a3();
  const uint32_t buf = ctx->r32(kT0), buflen = ctx->r32(kT1);
  call_game_args(ctx, get_iob, fd);
  const GuestAddr iob = ctx->v0();
  lock_client(ctx, 26);
  if (iob == 0 || mem_read32(iob + kIobMode) == 0) {
    release_client(ctx);
    return set_result32(ctx, -9);
  }
  if (arglen >= 1025 || buflen >= 1025) {
    release_client(ctx);
    return set_result32(ctx, -22);
  }
  if (arg != 0) call_game_args(ctx, memcpy, kFsRequestArea + 20, arg, arglen);
  mem_write32(kFsRequestArea + 12, mem_read32(iob + kIobServerFd));
  mem_write32(kFsRequestArea + 16, req);
  mem_write32(kFsRequestArea + 1052, arglen);
  mem_write32(kFsRequestArea + 1048, buflen);
  mem_write32(kFsRequestArea + 1044, buf);
  set_result32(ctx, exchange(ctx, {26, 1056, 1056}));
}

void _sceCallCode(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), ctx->a1())); }

void sceRemove(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), 6)); }
void sceRmdir(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), 8)); }
void sceDelDrv(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), 16)); }
void sceChdir(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), 18)); }
void sceUmount(Ctx* ctx) { set_result32(ctx, call_code(ctx, ctx->a0(), 21)); }

void sceMkdir(Ctx* ctx) {
  const uint32_t name = ctx->a0(), mode = ctx->a1();
  lock_client(ctx, 7);
  mem_write32(kFsRequestArea + 12, mode);
  const uint32_t length = copy_name(kFsRequestArea + 16, name);
  set_result32(ctx, exchange(ctx, {7, 17 + length}));
}

void sceChstat(Ctx* ctx) {
  const uint32_t name = ctx->a0(), stat = ctx->a1(), word = ctx->a2();
  lock_client(ctx, 13);
  mem_write32(kFsRequestArea + 12, word);
  uint8_t record[64];
  guest_read_bytes(stat, record, sizeof record);  // any alignment
  guest_write_bytes(kFsRequestArea + 16, record, sizeof record);
  const uint32_t length = copy_name(kFsRequestArea + 80, name);
  set_result32(ctx, exchange(ctx, {13, 81 + length, 1104}));
}

// sceFormat and sceMount: two names, then the argument bytes behind a length test.
static void format_or_mount(Ctx* ctx, bool mount) {
  const uint32_t first = ctx->a0(), second = ctx->a1();
  const uint32_t flag = mount ? ctx->a2() : 0;
  const uint32_t arg = mount ? ctx->a3() : ctx->a2();
  const int32_t arglen = mount ? ctx->s32(kT0) : ctx->s32(kA3);
  const uint32_t code = mount ? 20 : 14;
  lock_client(ctx, code);
  copy_name(kFsRequestArea + 12, first);
  if (!mount && second == 0) {
    mem_write8(kFsRequestArea + 1036, 0);
  } else {
    copy_name(kFsRequestArea + 1036, second);
  }
  if (arglen > 1024) {
    release_client(ctx);
    return set_result32(ctx, -7);
  }
  if (arglen > 0) copy_bytes(kFsRequestArea + 2060, arg, arglen);
  if (mount) {
    mem_write32(kFsRequestArea + 3084, flag);
    mem_write32(kFsRequestArea + 3088, static_cast<uint32_t>(arglen));
    set_result32(ctx, exchange(ctx, {20, 3092, 3092}));
  } else {
    mem_write32(kFsRequestArea + 3084, static_cast<uint32_t>(arglen));
    set_result32(ctx, exchange(ctx, {14, 3088, 3088}));
  }
}

void sceFormat(Ctx* ctx) { format_or_mount(ctx, false); }
void sceMount(Ctx* ctx) { format_or_mount(ctx, true); }

void sceAddDrv(Ctx* ctx) {
  const uint32_t drv = ctx->a0();
  lock_client(ctx, 15);
  mem_write32(kFsRequestArea + 12, drv);
  Request r{15, 16};
  r.refused = -1;
  set_result32(ctx, exchange(ctx, r));
}

void sceRename(Ctx* ctx) {
  const uint32_t old_name = ctx->a0(), new_name = ctx->a1();
  lock_client(ctx, 17);
  copy_name(kFsRequestArea + 12, old_name);
  copy_name(kFsRequestArea + 1036, new_name);
  set_result32(ctx, exchange(ctx, {17, 2060, 2060}));
}

void sceSymlink(Ctx* ctx) {
  const uint32_t existing = ctx->a0(), new_name = ctx->a1();
  lock_client(ctx, 24);
  copy_name(kFsRequestArea + 12, existing);
  copy_name(kFsRequestArea + 1036, new_name);
  set_result32(ctx, exchange(ctx, {24, 2060}));
}

void sceSync(Ctx* ctx) {
  const uint32_t dev = ctx->a0(), flag = ctx->a1();
  lock_client(ctx, 19);
  mem_write32(kFsRequestArea + 16, flag);
  copy_name(kFsRequestArea + 20, dev);
  set_result32(ctx, exchange(ctx, {19, 1044}));
}

void sceReadlink(Ctx* ctx) {
  const uint32_t path = ctx->a0(), buf = ctx->a1();
  uint32_t buflen = ctx->a2();
  lock_client(ctx, 25);
  copy_name(kFsRequestArea + 20, path);
  if (buflen >= 1024) buflen = 1023;
  mem_write32(kFsRequestArea + 16, buf);
  mem_write32(kFsRequestArea + 12, buflen);
  write_back(ctx, buf, buflen);
  set_result32(ctx, exchange(ctx, {25, 2060}));
}

void sceDopen(Ctx* ctx) {
  const uint32_t name = ctx->a0();
  lock_client(ctx, 9);
  release_client(ctx);
  call_game(ctx, new_iob);
  const GuestAddr d = ctx->v0();
  if (d == 0) return set_result32(ctx, -19);
  const int32_t r = call_code(ctx, name, 9);
  wait_sema(ctx, _fs_iob_semid);
  if (r < 0) {
    mem_write32(d + kIobMode, 0);
  } else {
    mem_write32(d + kIobServerFd, static_cast<uint32_t>(r));
  }
  signal_sema(ctx, _fs_iob_semid);
  set_result32(ctx, r < 0 ? r : static_cast<int32_t>((d - kFsIobTable) / 16));
}

void sceDclose(Ctx* ctx) {
  const GuestAddr iob = open_descriptor(ctx, ctx->a0(), 10);
  if (iob == 0) return;
  mem_write32(kFsRequestArea + 12, mem_read32(iob + kIobServerFd));
  Request r{10, 20};
  r.freed_iob = iob;
  const int64_t result = exchange(ctx, r);
  set_result32(ctx, result < 0 ? result : 0);
}

void sceDread(Ctx* ctx) {
  const uint32_t entry = ctx->a1();
  const GuestAddr iob = open_descriptor(ctx, ctx->a0(), 11);
  if (iob == 0) return;
  mem_write32(kFsRequestArea + 12, mem_read32(iob + kIobServerFd));
  mem_write32(kFsRequestArea + 16, entry);
  set_result32(ctx, exchange(ctx, {11, 32}));
}

void sceLseek64(Ctx* ctx) {
  const uint32_t fd = ctx->a0();
  const uint64_t offset = ctx->r64(kA1);
  const uint32_t whence = ctx->a2();
  const GuestAddr iob = open_descriptor(ctx, fd, 22);
  if (iob == 0) {
    set_result(ctx, ctx->v0_s32());
    return;
  }
  mem_write32(kFsRequestArea + 12, mem_read32(iob + kIobServerFd));
  mem_write64(kFsRequestArea + 16, offset);
  mem_write32(kFsRequestArea + 24, whence);
  mem_write32(kFsRequestArea + 28, (iob - kFsIobTable) / 16);
  Request r{22, 32};
  r.result_size = 8;
  r.no_wait = (mem_read32(iob + kIobMode) & kIobNoWait) != 0;
  set_result(ctx, exchange(ctx, r));
}

// ---- The reply handler and the power-off callback ----------------------------------------

void _sceFs_Rcv_Intr(Ctx* ctx) {
  const uint32_t index = _fs_rcv_bufdbl != 0 ? mem_read32(ctx->a0() + 12) : 0;
  ee_retbuf_sel = static_cast<int32_t>(index);
  const GuestAddr buffer = (kFsReplyArea + kFsReplyBufferBytes * index) | kUncached;
  const int32_t sema = static_cast<int32_t>(mem_read32(buffer + kReplySema));
  const int32_t code = static_cast<int32_t>(mem_read32(buffer + kReplyCode));
  const uint32_t result_addr = mem_read32(buffer + kReplyResultAddr);
  const uint32_t result_size = mem_read32(buffer + kReplyResultSize);
  if (sema >= 0) call_game_args(ctx, memcpy, result_addr, buffer + kReplyResult, result_size);
  if (static_cast<uint32_t>(code) - 2 < 25) {
    const uint32_t action = mem_read32(kFsReplyDispatch + 4 * (static_cast<uint32_t>(code) - 2));
    switch (action) {
      case 0x0181E368: {  // two byte runs
        // Each run is at most what the reply buffer holds of it: 64 bytes for the first, the
        // buffer's rest for the second; a longer count copies what is there.
        const int32_t count1 = static_cast<int32_t>(mem_read32(buffer + 20));
        const uint32_t run1 = run_length(count1, kFirstRunRoom);
        if (count1 > kFirstRunRoom) note_long_run(1, count1, kFirstRunRoom);
        // bound: a fixed table's size (the 64 bytes of the first run in the reply buffer)
        for (uint32_t i = 0; i < run1; ++i)
          mem_write8(mem_read32(buffer + 28) + i, mem_read8(buffer + 36 + i));
        const int32_t count2 = static_cast<int32_t>(mem_read32(buffer + 24));
        const uint32_t run2 = run_length(count2, kSecondRunRoom);
        if (count2 > kSecondRunRoom) note_long_run(2, count2, kSecondRunRoom);
        // bound: a fixed table's size (the rest of the 1088-byte reply buffer from the second run)
        for (uint32_t i = 0; i < run2; ++i)
          mem_write8(mem_read32(buffer + 32) + i, mem_read8(buffer + 100 + i));
        break;
      }
      case 0x0181E3F0:  // a 324-byte record
      case 0x0181E4BC: {  // a 64-byte record
        const uint32_t bytes = action == 0x0181E3F0 ? 324 : 64;
        const GuestAddr to = mem_read32(buffer + 20);
        // bound: a fixed table's size (the 324- or 64-byte record of the reply)
        for (uint32_t k = 0; k < bytes; ++k) mem_write8(to + k, mem_read8(buffer + 24 + k));
        break;
      }
      case 0x0181E558: {  // counted bytes, at most 1024
        uint32_t count = mem_read32(buffer + 24);
        if (count > 1024) count = 1024;
        call_game_args(ctx, memcpy, mem_read32(buffer + 20), buffer + 28, count);
        break;
      }
      case 0x0181E5A0:  // no extra copy
        break;
      default:
        // The code the word names runs in the rest's place. A word that names no code copies
        // nothing more, and the reply ends as one without an extra copy: its waiter is woken (or
        // its queued request freed), where ending here would leave the waiter waiting for good.
        if (call_guest_from_data(ctx, action, "_sceFs_Rcv_Intr")) return;
        break;
    }
  }
  if (sema >= 0) {
    call_game_args(ctx, iSignalSema, sema);
    return;
  }
  // The request id is the word negated, in unsigned arithmetic: 0x80000000 has no negative
  // in 32 bits (and matches no real request id either way).
  const int32_t id = static_cast<int32_t>(0u - static_cast<uint32_t>(sema));
  for (uint32_t k = 0; k < 32; ++k) {
    if (_sceFs_q.get(k) == id) {
      _sceFs_q.set(k, -1);
      break;
    }
  }
}

void scePowerOffHandler(Ctx* ctx) {
  const uint32_t func = ctx->a0(), arg = ctx->a1();
  lock_client(ctx, 27);
  call_game(ctx, DIntr);
  const uint32_t were_enabled = ctx->v0();
  const uint32_t previous = mem_read32(kFsPoweroffCallback);
  mem_write32(kFsPoweroffCallback + 4, arg);
  mem_write32(kFsPoweroffCallback + 0, func);
  if (were_enabled != 0) call_game(ctx, EIntr);
  release_client(ctx);
  ctx->set_v0(previous);
}

void _sceFs_Poff_Intr(Ctx* ctx) {
  const GuestAddr record = ctx->a1();
  const uint32_t fn = mem_read32(record);
  if (fn != 0) {
    ctx->set_a0(mem_read32(record + 4));
    call_guest_from_data(ctx, fn, "_sceFs_Poff_Intr");
  }
  ctx->cop0[kCop0Status] |= kStatusEIE;  // as `ei` does
}

}  // namespace gm3::game
