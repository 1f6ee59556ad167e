// The vector units' state and the micro-program interpreter: one instruction pair per
// step, with the pipeline timing that changes results (stalls on vf hazards, delayed
// MAC/status/clipping flags, the Q and P latencies, branch and E-bit delay slots).
#include "runtime/graphics/vu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu_bench.h"
#include "runtime/graphics/vu_ops.h"

namespace gm3 {

using namespace vu_detail;

namespace {

alignas(64) uint8_t g_micro0[kVu0MemBytes];
alignas(64) uint8_t g_data0[kVu0MemBytes];
alignas(64) uint8_t g_micro1[kVu1MemBytes];
alignas(64) uint8_t g_data1[kVu1MemBytes];

VuRegs g_vu1_regs;
VuRegs g_vu0_own_regs;  // VU0's registers while no guest context is bound
VuUnit g_units[2];

// The lower operations the fast path runs from their decoded form; the rest go through
// vu_exec_lower.
enum LowerClass : uint8_t {
  kLowerOther, kLowerNop, kLowerIadd, kLowerIsub, kLowerIaddi, kLowerIand, kLowerIor,
  kLowerIaddiu, kLowerIsubiu, kLowerLq, kLowerSq, kLowerLqi, kLowerSqi, kLowerLqd, kLowerSqd,
  kLowerIlw, kLowerIsw, kLowerMove, kLowerMr32, kLowerMtir, kLowerMfir, kLowerDiv, kLowerWaitq,
  kLowerB, kLowerBal, kLowerJr, kLowerJalr, kLowerIbeq, kLowerIbne, kLowerIbltz, kLowerIbgtz,
  kLowerIblez, kLowerIbgez,
};

// One pair of micro memory in decoded form; used only while `raw` equals the pair in memory.
struct alignas(64) VuDecodedPair {
  uint64_t raw;
  uint32_t upper, lower;
  VuUpperOp up;
  uint8_t valid, ibit, ebit, lcls;
  uint8_t lft, lfs, lfd, lmask, fsf, ftf;
  uint8_t nsrc;
  VuSource src[4];
  uint8_t load_reg, load_mask;  // load_reg 0: the lower writes no tracked vf register
  int16_t imm;                  // imm11, imm5 or the low half of imm15
  uint16_t target;              // branch target of B, BAL and the conditional branches
};
static_assert(sizeof(VuDecodedPair) == 64);

VuDecodedPair g_cache0[kVu0MemBytes / 8];
VuDecodedPair g_cache1[kVu1MemBytes / 8];

int g_executor_override = -1;  // -1: GM3_VU_REF decides; 0 fast; 1 reference
uint64_t g_pair_limit = kVuPairLimit;
// The open work scopes and what their programs have used (main thread only).
int g_scope_depth = 0;
uint64_t g_scope_pairs = 0;
bool g_scope_cut = false;

struct VuEnv {
  bool reference;
  bool trace;
};
const VuEnv& vu_env() {
  static std::once_flag once;
  static VuEnv env;
  std::call_once(once, [] {
    env.reference = std::getenv("GM3_VU_REF") != nullptr;
    env.trace = std::getenv("GM3_VUTRACE") != nullptr;
  });
  return env;
}
int g_traced_programs = 0;

void point_views(VuUnit* u, VuVec* vf, uint32_t* vi, VuVec* acc, float* q, float* i, float* p, uint32_t* r) {
  u->vf = vf;
  u->vi = vi;
  u->acc = acc;
  u->q = q;
  u->i = i;
  u->p = p;
  u->r = r;
}

void clear_regs(VuRegs* regs) {
  std::memset(static_cast<void*>(regs), 0, sizeof *regs);
  regs->vf[0].u[3] = 0x3F800000u;
}

// ---- the pipeline ------------------------------------------------------------------

void apply_update(VuUnit* u, const FlagUpdate& f) {
  if (f.kind == kFlagUpdateMac) {
    u->mac = f.mac & 0xFFFF;
    uint32_t low = 0;
    if (f.mac & 0x000F) low |= kVuStatusZ;
    if (f.mac & 0x00F0) low |= kVuStatusS;
    if (f.mac & 0x0F00) low |= kVuStatusU;
    if (f.mac & 0xF000) low |= kVuStatusO;
    u->status = (u->status & 0xC30u) | (u->status & 0x3C0u) | low | (low << 6);
  } else if (f.kind == kFlagUpdateClip) {
    u->vi[kVuClip] = f.clip;
  }
}

inline void apply_due_updates(VuUnit* u) {
  while (u->ring_count != 0 && u->flag_ring[u->ring_head].due <= u->cycle) {
    apply_update(u, u->flag_ring[u->ring_head]);
    u->ring_head = (u->ring_head + 1) % kVuFlagRingSize;
    --u->ring_count;
  }
}

void apply_all_updates(VuUnit* u) {
  while (u->ring_count != 0) {
    apply_update(u, u->flag_ring[u->ring_head]);
    u->ring_head = (u->ring_head + 1) % kVuFlagRingSize;
    --u->ring_count;
  }
}

inline void queue_update(VuUnit* u, uint8_t kind, uint32_t mac, uint32_t clip) {
  if (u->ring_count == kVuFlagRingSize) {  // full: the oldest pending update is lost
    u->ring_head = (u->ring_head + 1) % kVuFlagRingSize;
    --u->ring_count;
  }
  FlagUpdate& f = u->flag_ring[(u->ring_head + u->ring_count) % kVuFlagRingSize];
  f.due = u->cycle + 4;
  f.mac = mac;
  f.clip = clip;
  f.kind = kind;
  ++u->ring_count;
}

inline void mark_written(VuUnit* u, uint32_t reg, uint32_t mask) {
  if (reg == 0 || mask == 0) return;
  const uint64_t ready = u->cycle + 4;
  for (int k = 0; k < 4; ++k)
    if (has_field(mask, k)) u->field_ready[reg][k] = ready;
  u->reg_ready[reg] = ready;
}

// Step 1 of a pair: wait for the fields it reads, then let ready Q and P results in.
inline void stall_and_commit(VuUnit* u, const VuSource* src, int n, bool use_reg_ready) {
  uint64_t start = u->cycle;
  for (int s = 0; s < n; ++s) {
    const uint32_t r = src[s].reg;
    if (use_reg_ready && u->reg_ready[r] <= start) continue;
    for (int k = 0; k < 4; ++k)
      if (has_field(src[s].mask, k) && u->field_ready[r][k] > start) start = u->field_ready[r][k];
  }
  u->cycle = start;
  if (u->q_busy && u->cycle >= u->q_ready_cycle) {
    *u->q = u->q_pending;
    u->q_busy = 0;
  }
  if (u->p_busy && u->cycle >= u->p_ready_cycle) {
    *u->p = u->p_pending;
    u->p_busy = 0;
  }
}

inline void write_back(VuUnit* u, const VuWriteBack& wb) {
  switch (wb.kind) {
    case VuWriteKind::kVf:
      if (wb.reg != 0) {
        for (int k = 0; k < 4; ++k)
          if (has_field(wb.mask, k)) u->vf[wb.reg].u[k] = wb.value[k];
        mark_written(u, wb.reg, wb.mask);
      }
      break;
    case VuWriteKind::kAcc:
      for (int k = 0; k < 4; ++k)
        if (has_field(wb.mask, k)) u->acc->u[k] = wb.value[k];
      break;
    case VuWriteKind::kClip:
      u->clip_shift = ((u->clip_shift << 6) | (wb.value[0] & 0x3F)) & 0xFFFFFF;
      queue_update(u, kFlagUpdateClip, 0, u->clip_shift);
      break;
    case VuWriteKind::kNone:
      break;
  }
  if (wb.flags) queue_update(u, kFlagUpdateMac, mac_of(wb.value, wb.mask), 0);
}

// ---- the reference executor ----------------------------------------------------------

inline uint32_t micro_word(const VuUnit* u, uint32_t addr) { return load_word(u->micro + addr); }

// One pair at u->pc; returns the pair's branch and sets *ebit.
VuBranch step_reference(VuUnit* u, bool* ebit, bool trace) {
  const uint32_t lower = micro_word(u, u->pc), upper = micro_word(u, u->pc + 4);
  if (trace) {
    log_printf("  %04X: U=%08X L=%08X  vi1-7=%u %u %u %u %u %u %u", u->pc, upper, lower, u->vi[1], u->vi[2],
               u->vi[3], u->vi[4], u->vi[5], u->vi[6], u->vi[7]);
  }
  VuSource src[4];
  const int n = pair_sources(upper, lower, src);
  stall_and_commit(u, src, n, false);
  VuWriteBack wb;
  vu_exec_upper(u, upper, &wb);
  apply_due_updates(u);
  VuBranch br{false, 0};
  const bool ibit = (upper & kUpperI) != 0;
  if (!ibit) vu_exec_lower(u, lower, &br);
  write_back(u, wb);
  if (ibit) {
    *u->i = bits_float(lower);
  } else {
    uint8_t reg, mask;
    if (lower_load_target(lower, &reg, &mask)) mark_written(u, reg, mask);
  }
  *ebit = (upper & kUpperE) != 0;
  return br;
}

// ---- the fast path -------------------------------------------------------------------

void decode_pair(VuDecodedPair* d, uint64_t raw, uint32_t pc, uint32_t micro_mask) {
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->raw = raw;
  d->lower = static_cast<uint32_t>(raw);
  d->upper = static_cast<uint32_t>(raw >> 32);
  d->valid = 1;
  const uint32_t up = d->upper, lo = d->lower;
  d->up = decode_upper(up);
  d->ibit = (up & kUpperI) != 0;
  d->ebit = (up & kUpperE) != 0;
  d->nsrc = static_cast<uint8_t>(pair_sources(up, lo, d->src));
  if (d->ibit || !lower_load_target(lo, &d->load_reg, &d->load_mask)) {
    d->load_reg = 0;
    d->load_mask = 0;
  }
  d->lft = static_cast<uint8_t>(f_ft(lo));
  d->lfs = static_cast<uint8_t>(f_fs(lo));
  d->lfd = static_cast<uint8_t>(f_fd(lo));
  d->lmask = static_cast<uint8_t>(f_dest(lo));
  d->fsf = static_cast<uint8_t>(f_fsf(lo));
  d->ftf = static_cast<uint8_t>(f_ftf(lo));
  d->imm = static_cast<int16_t>(f_imm11(lo));
  d->target = static_cast<uint16_t>((pc + 8 + static_cast<uint32_t>(f_imm11(lo)) * 8) & micro_mask);
  d->lcls = kLowerOther;
  if (d->ibit) {
    d->lcls = kLowerNop;
    return;
  }
  const uint32_t op = lo >> 25;
  switch (op) {
    case 0x00: d->lcls = kLowerLq; return;
    case 0x01: d->lcls = kLowerSq; return;
    case 0x04: d->lcls = kLowerIlw; return;
    case 0x05: d->lcls = kLowerIsw; return;
    case 0x08: d->lcls = kLowerIaddiu; d->imm = static_cast<int16_t>(f_imm15(lo)); return;
    case 0x09: d->lcls = kLowerIsubiu; d->imm = static_cast<int16_t>(f_imm15(lo)); return;
    case 0x20: d->lcls = kLowerB; return;
    case 0x21: d->lcls = kLowerBal; return;
    case 0x24: d->lcls = kLowerJr; return;
    case 0x25: d->lcls = kLowerJalr; return;
    case 0x28: d->lcls = kLowerIbeq; return;
    case 0x29: d->lcls = kLowerIbne; return;
    case 0x2C: d->lcls = kLowerIbltz; return;
    case 0x2D: d->lcls = kLowerIbgtz; return;
    case 0x2E: d->lcls = kLowerIblez; return;
    case 0x2F: d->lcls = kLowerIbgez; return;
    case 0x40: break;
    default: return;
  }
  switch (lo & 0x3F) {
    case 0x30: d->lcls = kLowerIadd; return;
    case 0x31: d->lcls = kLowerIsub; return;
    case 0x32: d->lcls = kLowerIaddi; d->imm = static_cast<int16_t>(f_imm5(lo)); return;
    case 0x34: d->lcls = kLowerIand; return;
    case 0x35: d->lcls = kLowerIor; return;
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: break;
    default: return;
  }
  switch (f_op2(lo)) {
    case 0x30: d->lcls = (d->lft == 0 || d->lmask == 0) ? kLowerNop : kLowerMove; return;
    case 0x31: d->lcls = kLowerMr32; return;
    case 0x34: d->lcls = kLowerLqi; return;
    case 0x35: d->lcls = kLowerSqi; return;
    case 0x36: d->lcls = kLowerLqd; return;
    case 0x37: d->lcls = kLowerSqd; return;
    case 0x38: d->lcls = kLowerDiv; return;
    case 0x3B: d->lcls = kLowerWaitq; return;
    case 0x3C: d->lcls = kLowerMtir; return;
    case 0x3D: d->lcls = kLowerMfir; return;
    default: return;
  }
}

inline void exec_lower_decoded(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  switch (d.lcls) {
    case kLowerNop: return;
    case kLowerIadd: vi_set(u, d.lfd, vi_get(u, d.lfs) + vi_get(u, d.lft)); return;
    case kLowerIsub: vi_set(u, d.lfd, vi_get(u, d.lfs) - vi_get(u, d.lft)); return;
    case kLowerIaddi: vi_set(u, d.lft, vi_get(u, d.lfs) + static_cast<uint32_t>(d.imm)); return;
    case kLowerIand: vi_set(u, d.lfd, vi_get(u, d.lfs) & vi_get(u, d.lft)); return;
    case kLowerIor: vi_set(u, d.lfd, vi_get(u, d.lfs) | vi_get(u, d.lft)); return;
    case kLowerIaddiu: vi_set(u, d.lft, vi_get(u, d.lfs) + static_cast<uint16_t>(d.imm)); return;
    case kLowerIsubiu: vi_set(u, d.lft, vi_get(u, d.lfs) - static_cast<uint16_t>(d.imm)); return;
    case kLowerLq:
      load_fields(u, d.lft, d.lmask, data_qword(u, vi_get(u, d.lfs) + static_cast<uint32_t>(d.imm)));
      return;
    case kLowerSq:
      store_fields(u, d.lfs, d.lmask, data_qword(u, vi_get(u, d.lft) + static_cast<uint32_t>(d.imm)));
      return;
    case kLowerLqi: {
      const uint32_t base = vi_get(u, d.lfs);
      load_fields(u, d.lft, d.lmask, data_qword(u, base));
      vi_set(u, d.lfs, base + 1);
      return;
    }
    case kLowerSqi: {
      const uint32_t base = vi_get(u, d.lft);
      store_fields(u, d.lfs, d.lmask, data_qword(u, base));
      vi_set(u, d.lft, base + 1);
      return;
    }
    case kLowerLqd:
      vi_set(u, d.lfs, vi_get(u, d.lfs) - 1);
      load_fields(u, d.lft, d.lmask, data_qword(u, vi_get(u, d.lfs)));
      return;
    case kLowerSqd:
      vi_set(u, d.lft, vi_get(u, d.lft) - 1);
      store_fields(u, d.lfs, d.lmask, data_qword(u, vi_get(u, d.lft)));
      return;
    case kLowerIlw: {
      const uint8_t* q = data_qword(u, vi_get(u, d.lfs) + static_cast<uint32_t>(d.imm));
      for (int k = 0; k < 4; ++k)
        if (has_field(d.lmask, k)) {
          vi_set(u, d.lft, load_word(q + 4 * k));
          return;
        }
      return;
    }
    case kLowerIsw: {
      uint8_t* q = data_qword(u, vi_get(u, d.lfs) + static_cast<uint32_t>(d.imm));
      for (int k = 0; k < 4; ++k)
        if (has_field(d.lmask, k)) store_word(q + 4 * k, vi_get(u, d.lft));
      return;
    }
    case kLowerMove:
      for (int k = 0; k < 4; ++k)
        if (has_field(d.lmask, k)) u->vf[d.lft].u[k] = u->vf[d.lfs].u[k];
      return;
    case kLowerMr32: {
      const VuVec s = u->vf[d.lfs];
      if (d.lft != 0)
        for (int k = 0; k < 4; ++k)
          if (has_field(d.lmask, k)) u->vf[d.lft].u[k] = s.u[(k + 1) & 3];
      return;
    }
    case kLowerMtir: vi_set(u, d.lft, u->vf[d.lfs].u[d.fsf]); return;
    case kLowerMfir:
      set_fields(u, d.lft, d.lmask,
                 static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(vi_get(u, d.lfs)))));
      return;
    case kLowerDiv: exec_div(u, d.lfs, d.fsf, d.lft, d.ftf); return;
    case kLowerWaitq: complete_q(u); return;
    case kLowerB:
      br->taken = true;
      br->target = d.target;
      return;
    case kLowerBal:
      vi_set(u, d.lft, (u->pc + 16) >> 3);
      br->taken = true;
      br->target = d.target;
      return;
    case kLowerJr: case kLowerJalr:
      br->taken = true;
      br->target = (vi_get(u, d.lfs) << 3) & u->micro_mask;
      if (d.lcls == kLowerJalr) vi_set(u, d.lft, (u->pc + 16) >> 3);
      return;
    case kLowerIbeq: case kLowerIbne: case kLowerIbltz: case kLowerIbgtz: case kLowerIblez: case kLowerIbgez: {
      const uint32_t s = vi_get(u, d.lfs);
      const int16_t ss = static_cast<int16_t>(s);
      bool taken;
      switch (d.lcls) {
        case kLowerIbeq: taken = s == vi_get(u, d.lft); break;
        case kLowerIbne: taken = s != vi_get(u, d.lft); break;
        case kLowerIbltz: taken = ss < 0; break;
        case kLowerIbgtz: taken = ss > 0; break;
        case kLowerIblez: taken = ss <= 0; break;
        default: taken = ss >= 0; break;
      }
      if (taken) {
        br->taken = true;
        br->target = d.target;
      }
      return;
    }
    default: vu_exec_lower(u, d.lower, br); return;
  }
}

VuBranch step_fast(VuUnit* u, VuDecodedPair* cache, bool* ebit) {
  uint64_t raw;
  std::memcpy(&raw, u->micro + u->pc, 8);
  VuDecodedPair& d = cache[u->pc >> 3];
  if (!d.valid || d.raw != raw) decode_pair(&d, raw, u->pc, u->micro_mask);
  stall_and_commit(u, d.src, d.nsrc, true);
  VuWriteBack wb;
  if (d.up.cls == kUpperArith) {
    exec_arith(u, d.up, &wb);
  } else if (d.up.cls == kUpperNop) {
    wb.kind = VuWriteKind::kNone;
    wb.flags = false;
  } else {
    vu_exec_upper(u, d.upper, &wb);
  }
  apply_due_updates(u);
  VuBranch br{false, 0};
  exec_lower_decoded(u, d, &br);
  write_back(u, wb);
  if (d.ibit) *u->i = bits_float(d.lower);
  else if (d.load_reg != 0) mark_written(u, d.load_reg, d.load_mask);
  *ebit = d.ebit != 0;
  return br;
}

}  // namespace

// ---- state ---------------------------------------------------------------------------

namespace {
// Both unit records with their views, registers and pipelines reset; memories untouched.
void reset_units() {
  clear_regs(&g_vu1_regs);
  g_vu1_regs.r = 0x3F800000u;
  clear_regs(&g_vu0_own_regs);
  for (int n = 0; n < 2; ++n) std::memset(static_cast<void*>(&g_units[n]), 0, sizeof g_units[n]);

  VuUnit& u0 = g_units[0];
  u0.index = 0;
  u0.data = g_data0;
  u0.micro = g_micro0;
  u0.data_mask = u0.micro_mask = kVu0MemBytes - 1;
  vu0_bind_registers(nullptr);

  VuUnit& u1 = g_units[1];
  u1.index = 1;
  u1.data = g_data1;
  u1.micro = g_micro1;
  u1.data_mask = u1.micro_mask = kVu1MemBytes - 1;
  VuRegs& r = g_vu1_regs;
  point_views(&u1, r.vf, r.vi, &r.acc, &r.q, &r.i, &r.p, &r.r);
}
}  // namespace

void vu_state_init() {
  std::memset(g_micro0, 0, sizeof g_micro0);
  std::memset(g_data0, 0, sizeof g_data0);
  std::memset(g_micro1, 0, sizeof g_micro1);
  std::memset(g_data1, 0, sizeof g_data1);
  std::memset(static_cast<void*>(g_cache0), 0, sizeof g_cache0);
  std::memset(static_cast<void*>(g_cache1), 0, sizeof g_cache1);
  reset_units();
}

uint8_t* vu_micro_memory(int unit) { return unit == 0 ? g_micro0 : g_micro1; }
uint8_t* vu_data_memory(int unit) { return unit == 0 ? g_data0 : g_data1; }
VuUnit* vu_unit(int unit) { return &g_units[unit == 0 ? 0 : 1]; }
VuRegs* vu1_registers() { return &g_vu1_regs; }

void vu0_bind_registers(Ctx* ctx) {
  VuUnit* u = &g_units[0];
  if (ctx == nullptr) {
    VuRegs& r = g_vu0_own_regs;
    point_views(u, r.vf, r.vi, &r.acc, &r.q, &r.i, &r.p, &r.r);
    return;
  }
  point_views(u, ctx->vf, ctx->vi, &ctx->vu_acc, &ctx->q, &ctx->i, &ctx->p, &ctx->r);
}

void vu_set_reference_executor_for_tests(bool reference) { g_executor_override = reference ? 1 : 0; }
void vu_set_pair_limit_for_tests(uint64_t limit) { g_pair_limit = limit ? limit : kVuPairLimit; }

// ---- running a program -----------------------------------------------------------------

VuWorkScope::VuWorkScope() {
  if (g_scope_depth++ == 0) {
    g_scope_pairs = 0;
    g_scope_cut = false;
  }
}
VuWorkScope::~VuWorkScope() { --g_scope_depth; }

void vu_run_micro(VuUnit* u, uint32_t start) {
  // The pairs this program may run: the pair limit, and within a work scope what is left of it.
  uint64_t limit = g_pair_limit;
  if (g_scope_depth > 0) {
    const uint64_t budget = kVuTransferLimitFactor * g_pair_limit;
    const uint64_t left = budget > g_scope_pairs ? budget - g_scope_pairs : 0;
    if (left == 0) {
      if (!g_scope_cut) {
        g_scope_cut = true;
        log_printf("VU%d: the programs of one transfer ran %llu pairs; the rest of its programs are skipped",
                   static_cast<int>(u->index), static_cast<unsigned long long>(g_scope_pairs));
      }
      return;
    }
    limit = std::min(limit, left);
  }
  TimedScope timed(TimedSection::kVu);
  if (u->micro == nullptr) reset_units();  // a program before start-up set the units up
  const bool vu1 = u->index == 1;
  const bool bench = vu_bench_mode();
  if (!bench) {
    // TOP and ITOP as the interfaces hold them when the program starts.
    u->itop = vif_itop(static_cast<int>(u->index));
    if (vu1) u->top = vif_top(1);
    if (vu1) vu_bench_record_start(u, start);
  }
  const VuEnv& env = vu_env();
  const bool reference = g_executor_override >= 0 ? g_executor_override == 1 : env.reference;
  bool trace = false;
  if (reference && env.trace && vu1 && g_traced_programs < 3) {
    ++g_traced_programs;
    trace = true;
    log_printf("VU1 start %04X top=%u itop=%u", start & u->micro_mask, u->top, u->itop);
  }
  VuDecodedPair* cache = vu1 ? g_cache1 : g_cache0;

  // Pairs are 8-byte aligned, so both words of a pair always lie inside micro memory.
  const uint32_t pc_mask = u->micro_mask & ~7u;
  u->pc = start & pc_mask;
  bool prev_branch = false, prev_e = false;
  uint32_t prev_target = 0;
  uint64_t n = 0;
  for (;;) {
    const uint32_t pc = u->pc;
    bool ebit;
    const VuBranch br = reference ? step_reference(u, &ebit, trace && n < 40) : step_fast(u, cache, &ebit);
    ++n;
    ++u->cycle;
    u->pc = prev_branch ? prev_target : (pc + 8) & pc_mask;
    if (prev_e) {
      // A branch in the E pair's delay slot still sets where a later MSCNT continues.
      if (br.taken) u->pc = br.target & pc_mask;
      break;
    }
    if (n >= limit) {
      if (n >= g_pair_limit)
        log_printf("VU%d: program at %04X did not end after %llu pairs, stopping", static_cast<int>(u->index),
                   start, static_cast<unsigned long long>(n));
      break;
    }
    prev_branch = br.taken;
    prev_target = br.target & pc_mask;
    prev_e = ebit;
  }

  apply_all_updates(u);
  complete_q(u);
  complete_p(u);
  u->pairs += n;
  if (g_scope_depth > 0) g_scope_pairs += n;
  if (vu1 && !bench) vu_bench_record_end(u);
}

void vu_run_micro_at(int unit, uint32_t byte_addr) { vu_run_micro(vu_unit(unit), byte_addr); }

uint32_t vu_next_pc(int unit) { return vu_unit(unit)->pc; }

}  // namespace gm3

namespace gm3 {
uint64_t vu_pairs_executed(int unit) { return vu_unit(unit)->pairs; }
}  // namespace gm3
