// The SIF between the EE and the IOP: remote procedure calls in both directions and the
// DMA copies between guest memory and IOP memory. The EE side is reached through the core's
// SIF replacements, the IOP side through the sifman and sifcmd exports. Every call is
// synchronous; data crosses by byte copies at the moment of the call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_kernel.h"
#include "runtime/iop/iop_machine.h"

namespace gm3 {
namespace {

constexpr uint64_t kServerWaitStep = kIopCyclesPerMs;       // 1 ms steps
constexpr uint64_t kWaitLeadCycles = 54 * kIopCyclesPerMs;  // how far ahead of host time
constexpr uint64_t kWaitRunCycles = 3686;                   // about 0.1 ms
constexpr uint32_t kWaitSleepUs = 200;
constexpr uint32_t kServerStackGap = 256;
constexpr uint32_t kRpcLogMaxBytes = 176;
// One side of every copy is IOP memory: a longer copy would only go round it again.
constexpr uint32_t kMaxCopyBytes = kIopRamSize;
static_assert(kSifDmaCallMaxBytes == kGuestRamBytes, "a call moves at most what guest memory holds");
static_assert(kMaxCopyBytes == 0x200000, "sif_dma_to_iop's default limit is one copy's most");
constexpr uint32_t kBoundClientWord = 0x1001;
constexpr uint32_t kIopClientServerId = 4, kIopClientBound = 36;

struct IopRpcServer {
  uint32_t function, buffer, cfunction, cbuffer, queue, gp;
};

struct EeRpcServer {
  uint32_t function, buffer, gp;
};

// GM3_RPCLOG, read at the first call of its direction.
struct LogSwitch {
  bool read = false;
  bool on = false;
  bool get() {
    if (!read) {
      read = true;
      on = std::getenv("GM3_RPCLOG") != nullptr;
    }
    return on;
  }
};

struct SifState {
  std::map<uint32_t, IopRpcServer> iop_servers;
  std::map<uint32_t, int32_t> queue_threads;
  std::map<uint32_t, EeRpcServer> ee_servers;
  IopUnansweredSet unregistered_reported;  // ids from IOP memory: a bounded set
  // Server threads that did not answer an EE call: calls to their servers fail at once until
  // the thread is back in its loop.
  std::set<int32_t> unanswering;
  // Servers that a wait for their registration did not see: not waited for again.
  std::set<uint32_t> waited_in_vain;
  uint32_t next_dma_id = 1;
  LogSwitch log_ee_to_iop, log_iop_to_ee;
  bool long_copy_reported = false;
  bool long_call_reported = false;
};

SifState& sif() {
  static SifState s;
  return s;
}

uint32_t copy_length(uint32_t size) {
  if (size <= kMaxCopyBytes) return size;
  SifState& s = sif();
  if (!s.long_copy_reported) {
    s.long_copy_reported = true;
    log_printf("IOP: SIF copy of %u bytes cut to %u", size, kMaxCopyBytes);
  }
  return kMaxCopyBytes;
}

// The bytes from a guest address to the end of the main RAM or scratchpad it lies in (what
// guest_fast_ptr reaches from there in one block); 0 elsewhere.
uint32_t guest_fast_run(uint32_t addr) {
  const uint32_t segment = addr >> 28, offset = addr & 0x0FFFFFFFu;
  if (((kRamSegmentMask >> segment) & 1u) && offset < kGuestRamBytes) return kGuestRamBytes - offset;
  const uint32_t spr = addr - kScratchpadBase;
  return spr < kScratchpadBytes ? kScratchpadBytes - spr : 0;
}

// Says once per call that a copy touched IOP space that nothing answers.
void report_unanswered(bool* reported, uint32_t iop, uint32_t n) {
  if (*reported) return;
  *reported = true;
  log_printf("IOP: SIF copy of %u bytes at IOP %08X reaches space that nothing answers", n, iop);
}

// Copies n bytes between guest memory at ee and IOP memory at iop: where both sides are plain
// memory for a stretch the bytes move as one block; IOP space that nothing answers reads as
// zeros and takes writes as nothing, also in one block; elsewhere the bytes go one at a time
// through the routing (SPU2 registers, hardware registers, unmapped guest space), as the byte
// accesses would.
//
// The copy takes its cost from the work share as it goes (a block by its bytes at memcpy's
// pace, a routed byte at the routing's): where the share cannot pay, the rest is not copied.
// The bytes copied.
constexpr uint64_t kBlockBytesPerUnit = 16;
constexpr uint64_t kRoutedByteUnits = 20;
constexpr const char* kCopyRoutine = "a SIF copy";
bool pay_block(uint32_t bytes) {
  return work_take((uint64_t{bytes} + kBlockBytesPerUnit - 1) / kBlockBytesPerUnit, kCopyRoutine);
}

template <bool kToIop>
uint32_t copy_bytes(uint32_t ee, uint32_t iop, uint32_t n, bool* reported) {
  const uint32_t asked = n;
  while (n > 0) {
    uint8_t* iop_at = nullptr;
    const uint32_t iop_run = iop_ram_run(iop, &iop_at);
    uint8_t* ee_at = guest_fast_ptr(ee);
    const uint32_t run = ee_at ? std::min({n, iop_run, guest_fast_run(ee)}) : 0;
    if (run > 0) {
      if (!pay_block(run)) break;
      if (kToIop) std::memcpy(iop_at, ee_at, run);
      else std::memcpy(ee_at, iop_at, run);
      ee += run;
      iop += run;
      n -= run;
      continue;
    }
    if (const uint32_t blank = std::min(n, iop_unanswered_run(iop)); blank > 0) {
      report_unanswered(reported, iop, n);
      uint32_t step = blank;
      if (!kToIop) {
        // Zeros into guest space off RAM go a byte at a time through the slow paths, at a routed
        // byte's units.
        step = ee_at ? std::min(blank, guest_fast_run(ee)) : 1;
        if (!(ee_at ? pay_block(step) : work_take(kRoutedByteUnits, kCopyRoutine))) break;
        if (ee_at) std::memset(ee_at, 0, step);
        else mem_write8(ee, 0);
      }
      ee += step;
      iop += step;
      n -= step;
      continue;
    }
    if (!work_take(kRoutedByteUnits, kCopyRoutine)) break;
    if (kToIop) iop_write_u8(iop, mem_read8(ee));
    else mem_write8(ee, iop_read_u8(iop));
    ++ee;
    ++iop;
    --n;
  }
  return asked - n;
}

uint32_t copy_guest_to_iop(uint32_t ee_src, uint32_t iop_dst, uint32_t size, uint32_t limit = kMaxCopyBytes,
                           bool* reported = nullptr) {
  bool said = false;
  return copy_bytes<true>(ee_src, iop_dst, std::min(copy_length(size), limit), reported ? reported : &said);
}

uint32_t copy_iop_to_guest(uint32_t iop_src, uint32_t ee_dst, uint32_t size, uint32_t limit = kMaxCopyBytes,
                           bool* reported = nullptr) {
  bool said = false;
  return copy_bytes<false>(ee_dst, iop_src, std::min(copy_length(size), limit), reported ? reported : &said);
}

// Sets the busy flag for a scope and restores its earlier value.
class BusyScope {
 public:
  BusyScope() : was_(g_iop_run.busy) { g_iop_run.busy = true; }
  ~BusyScope() { g_iop_run.busy = was_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool was_;
};

bool valid_thread(int32_t id) { return id > 0 && static_cast<size_t>(id) < g_iop.threads.size(); }

bool in_rpc_wait(int32_t id) {
  const IopThread& t = g_iop.threads[static_cast<size_t>(id)];
  return t.status == kIopWaiting && t.wait_kind == kIopWaitRpc;
}

std::string hex_bytes(uint32_t addr, uint32_t count) {
  std::string s;
  char two[3];
  for (uint32_t k = 0; k < count; ++k) {
    std::snprintf(two, sizeof two, "%02X", mem_read8(addr + k));
    s += two;
  }
  return s;
}

void dump_unfinished_call(uint32_t sid, uint32_t fno, int32_t id) {
  const IopMachine& m = g_iop;
  const IopThread& t = m.threads[static_cast<size_t>(id)];
  log_printf(
      "IOP: RPC %08X/%u (fno 0x%X) did not finish: server thread %d status %d wait %d pc %08X ra %08X; "
      "DMA4 chcr %08X madr %08X bcr %08X, DMA7 chcr %08X madr %08X bcr %08X, intr pending %llX off %d",
      sid, fno, fno >> 16, id, static_cast<int>(t.status), static_cast<int>(t.wait_kind), t.regs.pc,
      t.regs.gpr[kIopRa], m.dma_chcr[0], m.dma_madr[0], m.dma_bcr[0], m.dma_chcr[1], m.dma_madr[1], m.dma_bcr[1],
      static_cast<unsigned long long>(m.intr_pending), m.intr_off ? 1 : 0);
  for (size_t i = 1; i < m.threads.size(); ++i) {
    const IopThread& o = m.threads[i];
    if (!o.in_use || o.status == kIopDormant) continue;
    log_printf("IOP:   thread %d prio %d status %d wait %d/%d pc %08X ra %08X", static_cast<int>(i), o.priority,
               static_cast<int>(o.status), static_cast<int>(o.wait_kind), static_cast<int>(o.wait_id), o.regs.pc,
               o.regs.gpr[kIopRa]);
  }
}

}  // namespace

void iop_reset_sif() { sif() = SifState{}; }

bool iop_rpc_wait_step() {
  const uint64_t limit = iop_host_cycle() + kWaitLeadCycles;
  if (g_iop.cycle < limit) {
    TimedScope section(TimedSection::kSoundCpu);
    return iop_run_until(std::min(limit, g_iop.cycle + kWaitRunCycles));
  }
  if (work_share_spent()) return false;
  TimedScope section(TimedSection::kSoundRpcWait);
  host_sleep_us(kWaitSleepUs);
  return true;
}

uint32_t iop_rpc_server_function(uint32_t server_id) {
  const auto it = sif().iop_servers.find(server_id);
  return it == sif().iop_servers.end() ? 0 : it->second.function;
}

bool iop_rpc_server_ready(uint32_t server_id) {
  return g_iop_run.enabled && sif().iop_servers.count(server_id) != 0;
}

bool iop_wait_rpc_server(uint32_t server_id) {
  if (!g_iop_run.enabled) return false;
  if (iop_rpc_server_ready(server_id)) return true;
  if (iop_loaded_modules().empty()) return false;
  // EE code that the IOP runs (an EE server called from the IOP) must not drive it again.
  if (g_iop_run.busy) return false;
  SifState& s = sif();
  if (s.waited_in_vain.count(server_id) != 0) return false;
  BusyScope busy;
  IopWorkShare share;
  // A registration has the bound of a call.
  const uint64_t deadline = g_iop.cycle + kIopCallLimitCycles;
  while (!iop_rpc_server_ready(server_id) && g_iop.cycle < deadline) {
    if (!iop_run_until(g_iop.cycle + kServerWaitStep)) return false;  // the share is spent: not its fault
  }
  if (iop_rpc_server_ready(server_id)) return true;
  s.waited_in_vain.insert(server_id);
  log_printf("IOP: RPC server %08X not registered within %llu ms of IOP time; not waited for again", server_id,
             static_cast<unsigned long long>(kIopCallLimitCycles / kIopCyclesPerMs));
  return false;
}

namespace {

// The call could not be answered: a thread that has the call placed on it, or that did not
// reach its loop, is not waited for again until it is back there (said once).
bool give_up(int32_t id, bool spent) {
  SifState& s = sif();
  if (!s.unanswering.insert(id).second) return false;
  if (spent) {
    log_printf("IOP: RPC server thread %d left without its answer: the frame's share of work is spent; calls to "
               "its servers fail at once until it answers",
               id);
  } else {
    log_printf("IOP: RPC server thread %d did not answer within %llu ms of IOP time; calls to its servers fail at "
               "once until it answers",
               id, static_cast<unsigned long long>(kIopCallLimitCycles / kIopCyclesPerMs));
  }
  return false;
}

}  // namespace

bool iop_call_rpc(uint32_t sid, uint32_t fno, uint32_t send_addr, uint32_t send_size, uint32_t recv_addr,
                  uint32_t recv_size) {
  SifState& s = sif();
  if (!g_iop_run.enabled) return false;
  const auto server_it = s.iop_servers.find(sid);
  if (server_it == s.iop_servers.end()) return false;
  const IopRpcServer server = server_it->second;

  if (s.log_ee_to_iop.get()) {
    log_printf("EE->IOP RPC %08X fno=%08X send=%u [%s] recv=%u", sid, fno, send_size,
               hex_bytes(send_addr, std::min(send_size, kRpcLogMaxBytes)).c_str(), recv_size);
  }

  // A call from EE code that the IOP is running right now (an EE server called by an IOP
  // thread) would drive the IOP from inside one of its own kernel calls: it is refused, and the
  // caller answers it as a call that no server takes (its zero reply, as for every call that is
  // not answered).
  if (g_iop_run.busy) {
    log_printf("IOP: RPC %08X/%u made while the IOP runs EE code: refused (zero reply)", sid, fno);
    return false;
  }

  const auto bound = s.queue_threads.find(server.queue);
  if (bound == s.queue_threads.end() || !valid_thread(bound->second)) {
    log_printf("IOP: RPC server %08X has no thread", sid);
    return false;
  }
  const int32_t id = bound->second;
  if (s.unanswering.count(id) != 0) {
    if (!in_rpc_wait(id)) return false;  // still not back in its loop: failed at once
    s.unanswering.erase(id);
    log_printf("IOP: RPC server thread %d answers again", id);
  }

  // The whole call, the wait for the thread's loop and the server function, has one bound in
  // IOP time, which a valid call of the sound modules stays far inside.
  BusyScope busy;
  IopWorkShare share;
  const uint64_t deadline = g_iop.cycle + kIopCallLimitCycles;
  while (!in_rpc_wait(id)) {
    if (g_iop.cycle >= deadline) {
      log_printf("IOP: RPC server thread %d not ready", id);
      return give_up(id, false);
    }
    if (!iop_rpc_wait_step()) return false;  // the share is spent before the call was placed
  }

  if (send_size != 0 && server.buffer != 0) copy_guest_to_iop(send_addr, server.buffer, send_size);

  IopThread& t = g_iop.threads[static_cast<size_t>(id)];
  t.rpc_saved_regs = t.regs;
  t.rpc_active = 1;
  t.regs.gpr[kIopA0] = fno;
  t.regs.gpr[kIopA1] = server.buffer;
  t.regs.gpr[kIopA2] = send_size;
  t.regs.gpr[kIopGp] = server.gp;
  t.regs.gpr[kIopSp] = t.rpc_saved_regs.gpr[kIopSp] - kServerStackGap;
  t.regs.gpr[kIopRa] = kIopReturnRpc;
  t.regs.pc = server.function;
  t.regs.next_pc = server.function + 4;
  t.status = kIopReady;
  t.wait_kind = kIopWaitNone;
  t.ready_stamp = ++g_iop.ready_counter;
  g_iop.threads_awake_end = std::max(g_iop.threads_awake_end, static_cast<size_t>(id) + 1);
  g_iop.need_reschedule = true;

  // The call stays placed on the thread when it is given up: it completes whenever the server
  // function returns, and the thread answers again from then on.
  while (g_iop.threads[static_cast<size_t>(id)].rpc_active == 1) {
    if (g_iop.cycle >= deadline) {
      dump_unfinished_call(sid, fno, id);
      return give_up(id, false);
    }
    if (!iop_rpc_wait_step()) return give_up(id, true);
  }
  const IopThread& done = g_iop.threads[static_cast<size_t>(id)];
  if (recv_addr != 0 && recv_size != 0 && done.rpc_reply != 0) copy_iop_to_guest(done.rpc_reply, recv_addr, recv_size);
  return true;
}

bool iop_rpc_server_answering(uint32_t sid) {
  if (!g_iop_run.enabled) return true;  // the runtime answers in the IOP's place
  SifState& s = sif();
  const auto server_it = s.iop_servers.find(sid);
  if (server_it == s.iop_servers.end()) return s.waited_in_vain.count(sid) == 0;
  const auto bound = s.queue_threads.find(server_it->second.queue);
  if (bound == s.queue_threads.end() || !valid_thread(bound->second)) return false;
  return s.unanswering.count(bound->second) == 0 || in_rpc_wait(bound->second);
}

uint32_t sif_dma_to_iop(uint32_t ee_src, uint32_t iop_dst, uint32_t size, uint32_t limit) {
  return copy_guest_to_iop(ee_src, iop_dst, size, limit);
}

void register_ee_rpc_server(uint32_t server_id, uint32_t function, uint32_t buffer, uint32_t gp) {
  sif().ee_servers[server_id] = EeRpcServer{function, buffer, gp};
  log_printf("EE RPC server %08X registered (function %08X)", server_id, function);
}

namespace iopk {
namespace {

uint32_t a(const IopRegs& r, int k) { return r.gpr[kIopA0 + k]; }
// The k-th argument word on the caller's stack (k = 0 is sp + 16).
uint32_t stack_arg(const IopRegs& r, int k) { return iop_read_u32(r.gpr[kIopSp] + 16 + 4 * static_cast<uint32_t>(k)); }
void ret(IopRegs& r, uint32_t v) { r.gpr[kIopV0] = v; }

constexpr uint32_t kDescriptorBytes = 16;

}  // namespace

void sceSifSetDma(IopRegs& r) {
  SifState& s = sif();
  const uint32_t list = a(r, 0);
  // A negative count moves nothing; the descriptors lie in IOP memory, so no more of them can be
  // real than fit between the list's start and the end of that memory.
  uint8_t* list_at = nullptr;
  const uint32_t fit = iop_ram_run(list, &list_at) / kDescriptorBytes;
  const uint32_t asked = static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(a(r, 1)), 0));
  const uint32_t count = std::min(asked, fit);
  if (count < asked)
    log_printf("IOP: SIF DMA list at %08X of %u descriptors cut to the %u that IOP memory holds", list, asked, count);
  bool unanswered_reported = false;
  uint32_t left = kSifDmaCallMaxBytes;
  for (uint32_t k = 0; k < count; ++k) {
    // Each descriptor read takes its cost from the work share, and its copy by its bytes.
    if (!work_take(kSifDescriptorUnits, "a SIF DMA list")) break;
    const uint32_t d = list + k * kDescriptorBytes;
    const uint32_t size = iop_read_u32(d + 8);
    if (size > left) {
      if (!s.long_call_reported) {
        s.long_call_reported = true;
        log_printf("IOP: SIF DMA of more than %u bytes in one call cut", kSifDmaCallMaxBytes);
      }
      if (left == 0) break;
    }
    const uint32_t moved = copy_iop_to_guest(iop_read_u32(d), iop_read_u32(d + 4), size, left, &unanswered_reported);
    left -= moved;
    // The transfer takes the IOP's time by its size: a descriptor and its bytes.
    iop_pass_cycles(kDescriptorBytes + moved);
  }
  ret(r, s.next_dma_id++);
}

void sceSifBindRpc(IopRegs& r) {
  iop_write_u32(a(r, 0) + kIopClientServerId, a(r, 1));
  iop_write_u32(a(r, 0) + kIopClientBound, kBoundClientWord);
  ret(r, 0);
}

void sceSifRegisterRpc(IopRegs& r) {
  const uint32_t sid = a(r, 1);
  sif().iop_servers[sid] = IopRpcServer{a(r, 2), a(r, 3), stack_arg(r, 0), stack_arg(r, 1), stack_arg(r, 2),
                                        r.gpr[kIopGp]};
  log_printf("IOP: RPC server %08X registered (function %08X)", sid, a(r, 2));
  ret(r, 0);
}

void sceSifSetRpcQueue(IopRegs& r) {
  sif().queue_threads[a(r, 0)] = static_cast<int32_t>(a(r, 1));
  ret(r, 0);
}

void sceSifRpcLoop(IopRegs& r) {
  ret(r, 0);
  IopMachine& m = g_iop;
  if (m.current_thread == 0 || m.nested_depth != 0) {
    log_printf("IOP: blocking call (wait %d) outside a thread ignored", static_cast<int>(kIopWaitRpc));
    return;
  }
  IopThread& t = m.threads[static_cast<size_t>(m.current_thread)];
  t.status = kIopWaiting;
  t.wait_kind = kIopWaitRpc;
  t.wait_id = a(r, 0);
  m.yield = true;
  m.need_reschedule = true;
}

void sceSifCallRpc(IopRegs& r) {
  SifState& s = sif();
  const uint32_t client = a(r, 0), fno = a(r, 1), send_addr = a(r, 3);
  const uint32_t send_size = stack_arg(r, 0), recv_addr = stack_arg(r, 1), recv_size = stack_arg(r, 2);
  const uint32_t end_function = stack_arg(r, 3), end_arg = stack_arg(r, 4);
  const uint32_t gp = r.gpr[kIopGp];
  const uint32_t sid = iop_read_u32(client + kIopClientServerId);

  const auto it = s.ee_servers.find(sid);
  if (it == s.ee_servers.end()) {
    if (iop_first_said(s.unregistered_reported, sid, "IOP: RPCs to EE servers that are not registered")) {
      log_printf("IOP: RPC to EE server %08X which is not registered", sid);
    }
  } else {
    const EeRpcServer server = it->second;
    if (s.log_iop_to_ee.get()) {
      log_printf("IOP->EE RPC %08X fno=%08X send=%u recv=%u", sid, fno, send_size, recv_size);
    }
    copy_iop_to_guest(send_addr, server.buffer, send_size);
    const uint32_t reply = run_guest_callback(server.function, server.gp, fno, server.buffer, send_size);
    if (recv_addr != 0 && reply != 0) copy_guest_to_iop(reply, recv_addr, recv_size);
  }
  if (end_function != 0) iop_nested_call(end_function, end_arg, gp);
  ret(r, 0);
}

}  // namespace iopk
}  // namespace gm3
