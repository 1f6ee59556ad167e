// The replacement mechanism's shared helpers and the SIF, IOP-memory and sound-remote
// replacements.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/host_time.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "runtime/iop/iop.h"

namespace gm3 {
namespace {

// With the sound emulation off, the one looping block transfer of core 0's sound-data input
// (the movie sound ring) is kept as a position that moves with the host clock, so that its
// feeder sees the ring being played and the movie keeps its pace without sound.
struct SoundInputTransfer {
  bool running = false;
  uint32_t ring = 0, length = 0;
  uint32_t start_offset = 0;  // offset in the ring where it started
  uint64_t started_us = 0;
  uint32_t reached = 0;       // the address it stopped at (0 before any start)
};

struct SifState {
  uint32_t bump = kIopBumpStart;
  uint32_t next_module_id = 1;
  uint32_t next_dma_id = 1;
  bool long_dma_reported = false, unhandled_rpcs_full_said = false;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> unhandled_rpcs;  // kUnhandledRpcsKept at most
  SoundInputTransfer sound_input;
};

SifState& sif() {
  static SifState state;
  return state;
}

uint32_t round_up(uint32_t v, uint32_t unit) { return (v + unit - 1) & ~(unit - 1); }

bool game_server(uint32_t sid) { return sid >= kGameServerFirst && sid <= kGameServerLast; }

// The zero reply of a call that no server answered, over the receive buffer the guest named:
// never past the end of the 32 MB stretch of the address space the buffer starts in (which is
// where RAM ends in each of RAM's segments), so that a size the guest got wrong neither takes
// minutes, nor wraps onto low memory, nor carries an address past 0xFFFFFFFF round to 0. In
// plain memory the zeros go at once as one fill, at a plain byte's units (kFileBytesAUnit bytes
// a unit); elsewhere (the hardware's windows and registers, unmapped space) a byte at a time
// through the slow paths, at a slow byte's units (kFileSlowByteUnits). The units are taken from
// the open work share first, and a reply the share cannot give is not written.
void zero_guest(uint32_t addr, uint32_t n) {
  n = std::min<uint32_t>(n, kGuestRamBytes - (addr & (kGuestRamBytes - 1)));
  if (!work_take(file_bytes_units(addr, n), "a zero reply")) return;
  if (uint8_t* direct = guest_fast_span(addr, n)) {
    count_host_bytes(n);
    std::memset(direct, 0, n);
    return;
  }
  for (uint32_t k = 0; k < n; ++k) mem_write8(addr + k, 0);
}

void load_module(Ctx* ctx, const std::string& path, const std::string& args, bool with_args) {
  const bool loaded = iop_load_module(path.c_str(), args.data(), args.size());
  std::string shown = args;
  std::replace(shown.begin(), shown.end(), '\0', ' ');
  if (loaded && with_args) log_printf("IOP module: %s [%s] (emulated)", path.c_str(), shown.c_str());
  else if (loaded) log_printf("IOP module: %s (emulated)", path.c_str());
  else log_printf("IOP module: %s (HLE, not loaded)", path.c_str());
  ctx->set_v0(sif().next_module_id++);
}

// The sound library's commands the model answers.
constexpr uint32_t kSdBlockTransfer = 0x80E0, kSdBlockTransferStatus = 0x8100, kSdStopTransfer = 0x8180;
constexpr uint32_t kSdBlockStop = 2, kSdBlockLoopFromAddress = 0x13;
// 48,000 stereo frames of 16-bit samples a second, counted in whole 1024-byte units.
constexpr uint64_t kSdInputBytesPerSecond = 192000, kSdInputUnit = 1024;

// The IOP address the transfer is playing now.
uint32_t sound_input_address(const SoundInputTransfer& t) {
  if (!t.running) return t.reached;
  const uint64_t now = host_time_us();
  const uint64_t elapsed = now > t.started_us ? now - t.started_us : 0;
  // Whole seconds apart from the rest, so that no running time overflows.
  const uint64_t bytes =
      elapsed / 1000000u * kSdInputBytesPerSecond + elapsed % 1000000u * kSdInputBytesPerSecond / 1000000u;
  const uint64_t played = bytes / kSdInputUnit * kSdInputUnit;
  const uint64_t offset = (uint64_t{t.start_offset} + played % t.length) % t.length;
  return t.ring + static_cast<uint32_t>(offset);
}

uint32_t sound_remote_without_iop(uint32_t command, uint32_t channel, uint32_t mode, uint32_t ring, uint32_t length,
                                  uint32_t start) {
  SoundInputTransfer& t = sif().sound_input;
  if (channel != 0) return 0;
  if (command == kSdBlockTransfer && mode == kSdBlockLoopFromAddress) {
    if (length == 0) return 0;  // nothing to loop over: no transfer
    t.running = true;
    t.ring = ring;
    t.length = length;
    t.start_offset = (start - ring) % length;
    t.started_us = host_time_us();
    return 0;
  }
  if (command == kSdBlockTransfer && mode == kSdBlockStop) {
    t.reached = sound_input_address(t);
    t.running = false;
    return t.reached;
  }
  if (command == kSdBlockTransferStatus) return sound_input_address(t);
  if (command == kSdStopTransfer) {
    t.reached = sound_input_address(t);
    t.running = false;
  }
  return 0;
}

}  // namespace

std::string guest_read_string(uint32_t addr) {
  std::string s;
  for (size_t k = 0; k < kGuestStringMax; ++k) {
    const char c = static_cast<char>(mem_read8(addr + static_cast<uint32_t>(k)));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

bool hle_trace() { return startup_options().trace_hle; }

void hle_sceSifRebootIop(Ctx* ctx) {
  if (hle_trace()) log_printf("sceSifRebootIop(%s)", guest_read_string(ctx->a0()).c_str());
  ctx->set_v0(1);
}

void hle_sceSifAllocIopHeap(Ctx* ctx) {
  if (iop_emulation_enabled()) {
    ctx->set_v0(iop_alloc(ctx->a0()));
    return;
  }
  SifState& s = sif();
  ctx->set_v0(s.bump);
  s.bump += round_up(ctx->a0(), 64);
}

void hle_sceSifFreeIopHeap(Ctx* ctx) {
  if (iop_emulation_enabled()) iop_free(ctx->a0());
  ctx->set_v0(0);
}

void hle_sceSifAllocSysMemory(Ctx* ctx) {
  SifState& s = sif();
  const uint32_t size = round_up(ctx->a1(), 256);
  if (iop_emulation_enabled()) {
    // The range is reserved in the IOP heap, so that no module or buffer lands on it: at the
    // bump pointer when that is free, else from the top of the heap.
    const uint32_t at = iop_alloc_sys_memory(ctx->a1(), kIopAllocAtAddress, s.bump);
    if (at != 0) {
      ctx->set_v0(at);
      s.bump += size;
    } else {
      ctx->set_v0(iop_alloc_sys_memory(ctx->a1(), kIopAllocHighest, 0));
    }
    return;
  }
  ctx->set_v0(s.bump);
  s.bump += size;
}

void hle_sceSifQueryMaxFreeMemSize(Ctx* ctx) { ctx->set_v0(0x180000); }
void hle_sceSifQueryTotalFreeMemSize(Ctx* ctx) { ctx->set_v0(0x180000); }
void hle_sceSifQueryMemSize(Ctx* ctx) { ctx->set_v0(0x200000); }

void hle_sceSifLoadModule(Ctx* ctx) {
  const std::string path = guest_read_string(ctx->a0());
  const uint32_t length = std::min<uint32_t>(ctx->a1(), 256);
  std::string args;
  for (uint32_t k = 0; k < length; ++k) {
    args.push_back(static_cast<char>(mem_read8(ctx->a2() + k)));
  }
  load_module(ctx, path, args, true);
}

void hle_sceSifLoadStartModule(Ctx* ctx) { load_module(ctx, guest_read_string(ctx->a0()), std::string(), false); }

void hle_sceSifSetDma(Ctx* ctx) {
  if (iop_emulation_enabled()) {
    // The descriptors lie in guest memory, so no more of them can be real.
    const uint32_t count = std::min<uint32_t>(ctx->a1(), kGuestRamBytes / 16);
    uint32_t left = kSifDmaCallMaxBytes;
    for (uint32_t k = 0; k < count; ++k) {
      if (!work_take(kSifDescriptorUnits, "a SIF DMA list")) break;  // the share spent: the list ends
      const uint32_t d = ctx->a0() + 16 * k;
      const uint32_t size = mem_read32(d + 8);
      if (size > left) {
        if (!sif().long_dma_reported) {
          sif().long_dma_reported = true;
          log_printf("SIF DMA of more than %u bytes in one call cut", kSifDmaCallMaxBytes);
        }
        if (left == 0) break;
      }
      left -= sif_dma_to_iop(mem_read32(d), mem_read32(d + 4), size, left);
    }
  }
  ctx->set_v0(sif().next_dma_id++);
}

void hle_sceSifDmaStat(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(-1)); }

void hle_sceSifBindRpc(Ctx* ctx) {
  const uint32_t client = ctx->a0(), sid = ctx->a1();
  if (hle_trace()) log_printf("sceSifBindRpc(sid=%08X)", sid);
  mem_write32(client + 16, sid);
  if (iop_emulation_enabled() && !game_server(sid)) iop_wait_rpc_server(sid);
  mem_write32(client + 36, 4096);
  ctx->set_v0(0);
}

namespace {
// The calls no server takes, each said once by its server and function: at most this many are
// kept, for damaged data naming a new pair each call would grow the list without end; the first
// new call past them is said with the cap, and the later new ones are answered but not said.
constexpr size_t kUnhandledRpcsKept = 256;

void say_unhandled_rpc(uint32_t sid, uint32_t fno, uint32_t send_size, uint32_t recv_size) {
  SifState& s = sif();
  const auto known = s.unhandled_rpcs.find({sid, fno});
  if (known != s.unhandled_rpcs.end()) {
    ++known->second;
    return;
  }
  if (s.unhandled_rpcs.size() >= kUnhandledRpcsKept) {
    if (!s.unhandled_rpcs_full_said)
      log_printf("IOP RPC sid=%08X fno=%u (unhandled, zero reply): %zu distinct unhandled calls said; later new ones are not",
                 sid, fno, kUnhandledRpcsKept);
    s.unhandled_rpcs_full_said = true;
    return;
  }
  s.unhandled_rpcs.emplace(std::make_pair(sid, fno), 1);
  log_printf("IOP RPC sid=%08X fno=%u send=%u bytes recv=%u bytes (unhandled, zero reply)", sid, fno, send_size, recv_size);
}
}  // namespace

void hle_sceSifCallRpc(Ctx* ctx) {
  const uint32_t sid = mem_read32(ctx->a0() + 16);
  const uint32_t fno = ctx->a1();
  const uint32_t send = ctx->a3(), send_size = ctx->t0();
  const uint32_t recv = ctx->t1(), recv_size = ctx->t2();
  const uint32_t end_fn = ctx->t3();
  const uint32_t end_arg = mem_read32(ctx->sp());

  if (iop_emulation_enabled() && !game_server(sid)) iop_wait_rpc_server(sid);
  const bool emulated = iop_rpc_server_ready(sid);
  // A call that the emulated server did not answer (its thread busy past the call's bound, or
  // the IOP unable to run) is answered as a call that no server takes: a zero reply, and the
  // sound driver's acknowledgements below, so that the game's waits for it end.
  const bool answered = emulated && iop_call_rpc(sid, fno, send, send_size, recv, recv_size);
  if (emulated) {
    if (!answered && recv != 0 && recv_size != 0) zero_guest(recv, recv_size);
  } else if (recv != 0 && recv_size >= 4 && sid == kFileServerGetSize && fno == kFileServerGetSize) {
    const std::string path = guest_read_string(send);
    uint32_t lsn = 0, size = 0;
    const bool found = disc_find_file(path, &lsn, &size);
    zero_guest(recv, recv_size);
    mem_write32(recv, found ? size : 0xFFFFFFFFu);
    if (recv_size >= 8) mem_write32(recv + 4, found ? lsn : 0);
    if (hle_trace()) log_printf("FSYS get size %s -> %s %u", path.c_str(), found ? "ok" : "missing", found ? size : 0u);
  } else {
    say_unhandled_rpc(sid, fno, send_size, recv_size);
    if (recv != 0 && recv_size != 0) zero_guest(recv, recv_size);
  }

  if ((sid & 0xFFFFFFF0u) == 0x77777770u && !answered) {
    const uint32_t callback_word = ctx->gp() + kGpVtEeIopCallBack;
    mem_write32(callback_word, mem_read32(callback_word) & ~3u);
    if (sid == 0x77777777u && fno == 0x2B0000u) {
      const uint32_t status_word = ctx->gp() + kGpEeStat + 0x40;
      mem_write32(status_word, mem_read32(status_word) | 2u);
      if (hle_trace()) log_printf("sound driver: ADS stream start acknowledged");
    }
  }

  if (end_fn != 0) {
    alignas(16) Ctx saved = *ctx;
    ctx->set_a0(end_arg);
    call_guest_from_data(ctx, end_fn, "sceSifCallRpc's end function");
    *ctx = saved;
  }
  ctx->set_v0(0);
}

void hle_sceSifRegisterRpc(Ctx* ctx) {
  register_ee_rpc_server(ctx->a1(), ctx->a2(), ctx->a3(), ctx->gp());
  ctx->set_v0(0);
}

void hle_sceSifRpcLoop(Ctx*) {
  for (;;) sleep_current_thread();
}

void hle_sceSdRemoteInit(Ctx* ctx) {
  if (iop_emulation_enabled()) return run_wrapped_body(WrappedBody::kSdRemoteInit, ctx);
  ctx->set_v0(0);
}

void hle_sceSdRemote(Ctx* ctx) {
  if (iop_emulation_enabled()) {
    const uint32_t command = ctx->a1(), channel = ctx->a2();
    run_wrapped_body(WrappedBody::kSdRemote, ctx);
    // The IOP plays ahead of host time: the status tells where the transfer stands now, at
    // the host's present moment, as the pictures' clock runs.
    if (command == kSdBlockTransferStatus) ctx->set_v0(iop_dma_address_at_host_time(channel, ctx->v0()));
    return;
  }
  ctx->set_v0(sound_remote_without_iop(ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0(), ctx->t1(), ctx->t2()));
}

void hle_sceSdTransToIOP(Ctx* ctx) {
  if (iop_emulation_enabled()) return run_wrapped_body(WrappedBody::kSdTransToIop, ctx);
  ctx->set_v0(0);
}

void hle_reset_sif_for_tests() { sif() = SifState{}; }

}  // namespace gm3
