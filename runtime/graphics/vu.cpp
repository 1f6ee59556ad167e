// The vector units' state and the micro-program interpreter: one instruction pair per
// step, with the pipeline timing that changes results (stalls on vf hazards, delayed
// MAC/status/clipping flags, the Q and P latencies, branch and E-bit delay slots).
#include "runtime/graphics/vu.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/dma.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu_bench.h"
#include "runtime/graphics/vu_ops.h"

namespace gm3 {

using namespace vu_detail;

namespace {

// For the handlers that the block ops take in whole (they are called through pointers too).
#define GM3_VU_INLINE __attribute__((always_inline)) inline

alignas(64) uint8_t g_micro0[kVu0MemBytes];
alignas(64) uint8_t g_data0[kVu0MemBytes];
alignas(64) uint8_t g_micro1[kVu1MemBytes];
alignas(64) uint8_t g_data1[kVu1MemBytes];

VuRegs g_vu1_regs;
VuRegs g_vu0_own_regs;  // VU0's registers while no guest context is bound
VuUnit g_units[2];


// Micro memory changes only through a pointer handed out by vu_micro_memory() (the guest's
// stores through the memory map, MPG uploads, the bench's replays, the tests' installs all
// fetch one for each write) or at start-up; a program's own instructions write data memory
// only. So a block checked against micro memory needs no second check until one of those
// happens: counted up whenever vu_micro_memory() hands out a pointer, at start-up, and after
// a kick that may have run code of what received it (an XGKICK hook, an output that does not
// keep VU memory, or a GS interrupt's handler). Whoever keeps such a pointer must fetch it
// again before writing after a program has run; debug builds check that they do.
uint64_t g_micro_serial = 0;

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
// Read once; after that a load and a test per program (std::call_once goes through the
// thread library's once call every time).
const VuEnv& vu_env() {
  static const VuEnv env{std::getenv("GM3_VU_REF") != nullptr, std::getenv("GM3_VUTRACE") != nullptr};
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

// The status bits Z, S, U and O of a 16-bit MAC value.
inline uint32_t mac_status_bits(uint32_t mac) {
  uint32_t low = 0;
  if (mac & 0x000F) low |= kVuStatusZ;
  if (mac & 0x00F0) low |= kVuStatusS;
  if (mac & 0x0F00) low |= kVuStatusU;
  if (mac & 0xF000) low |= kVuStatusO;
  return low;
}

GM3_VU_INLINE void apply_update(VuUnit* u, const FlagUpdate& f) {
  if (f.kind == kFlagUpdateMac) {
    u->mac = f.mac & 0xFFFF;
    const uint32_t low = mac_status_bits(f.mac);
    // Bits 16-19: the status bits of updates the fast path merged into this one; only their
    // sticky copies are left to set.
    const uint32_t merged = (f.mac >> 16) & 0xF;
    u->status = (u->status & 0xC30u) | (u->status & 0x3C0u) | low | (low << 6) | (merged << 6);
  } else if (f.kind == kFlagUpdateClip) {
    u->vi[kVuClip] = f.clip;
  }
}

GM3_VU_INLINE void apply_due_updates(VuUnit* u) {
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
//
// Each pair of micro memory is decoded once into a pair of handlers (the upper and the
// lower operation with their registers, masks, broadcast field and immediates baked in)
// and the static parts of its write-back. Vector results are computed four lanes at a
// time; lanes outside the dest mask are computed too but never written or flagged.

struct VuDecodedPair;
using VuUpperFn = __m128i (*)(VuUnit*, const VuDecodedPair&);
using VuLowerFn = void (*)(VuUnit*, const VuDecodedPair&, VuBranch*);

// Where the upper result goes.
enum VuWbKind : uint8_t { kWbNone, kWbVf, kWbAcc, kWbClip };

// One pair of micro memory in decoded form; used only while `raw` equals the pair in memory.
struct alignas(64) VuDecodedPair {
  uint64_t raw;
  VuUpperFn up;
  VuLowerFn lo;
  uint32_t imm;     // the lower immediate: imm11, imm5, imm15 (sign- or zero-extended), imm12 or imm24
  uint16_t target;  // branch target of B, BAL and the conditional branches
  uint8_t valid, ibit, ebit;
  uint8_t wb, flags, wreg, mask;  // upper write-back: kind, MAC update, vf register, dest mask
  uint8_t fs, ft;                 // upper sources
  uint8_t lft, lfs, lfd, lmask, fsf, ftf, op2;
  uint8_t nsrc;
  VuSource src[4];
  uint8_t load_reg, load_mask;  // load_reg 0: the lower writes no tracked vf register
  uint8_t lkind;                // kLower* bits
  uint8_t latency;              // Q or P latency of kLowerStartsQ and kLowerStartsP
  uint8_t bc;                   // upper broadcast field
  uint8_t ukind;                // the upper operation for block ops (kUk*)
};
static_assert(sizeof(VuDecodedPair) == 64);

// What blocks need to know of a lower instruction.
constexpr uint8_t kLowerBranches = 1;   // B, BAL, JR, JALR, the conditional branches
constexpr uint8_t kLowerReadsMac = 2;   // FMEQ, FMAND, FMOR, FSEQ, FSSET, FSAND, FSOR
constexpr uint8_t kLowerReadsClip = 4;  // FCEQ, FCSET, FCAND, FCOR, FCGET
constexpr uint8_t kLowerStartsQ = 8;    // DIV, SQRT, RSQRT
constexpr uint8_t kLowerWaitsQ = 16;    // WAITQ
constexpr uint8_t kLowerStartsP = 32;   // the elementary functions
constexpr uint8_t kLowerWaitsP = 64;    // WAITP

uint32_t efu_latency(uint32_t op2) {
  switch (op2) {
    case 0x70: return 10;
    case 0x71: case 0x72: case 0x79: return 17;
    case 0x73: return 23;
    case 0x76: case 0x78: case 0x7A: return 11;
    case 0x7C: return 28;
    case 0x7E: return 43;
    default: return 53;  // EATANxy, EATANxz, EATAN
  }
}

// The kLower* bits of a lower instruction (and its latency).
uint8_t lower_kind(uint32_t lo, uint8_t* latency) {
  const uint32_t op = lo >> 25;
  *latency = 0;
  if ((op >= 0x20 && op <= 0x2F) && op != 0x22 && op != 0x23 && op != 0x26 && op != 0x27 && op != 0x2A && op != 0x2B)
    return kLowerBranches;
  if (op >= 0x14 && op <= 0x1B && op != 0x19) return kLowerReadsMac;
  if ((op >= 0x10 && op <= 0x13) || op == 0x1C) return kLowerReadsClip;
  if (op != 0x40 || (lo & 0x3C) != 0x3C) return 0;
  const uint32_t op2 = f_op2(lo);
  switch (op2) {
    case 0x38: case 0x39: *latency = 7; return kLowerStartsQ;
    case 0x3A: *latency = 13; return kLowerStartsQ;
    case 0x3B: return kLowerWaitsQ;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76:
    case 0x78: case 0x79: case 0x7A: case 0x7C: case 0x7D: case 0x7E:
      *latency = static_cast<uint8_t>(efu_latency(op2));
      return kLowerStartsP;
    case 0x7B: return kLowerWaitsP;
    default: return 0;
  }
}

// Upper operations as blocks run them (VuDecodedPair::ukind): 0 none of these (NOP, unknown).
constexpr uint8_t kUkArith = 1;  // + (op << 2 | operand)
constexpr uint8_t kUkOpmula = kUkArith + 28, kUkOpmsub = kUkOpmula + 1, kUkItof = kUkOpmsub + 1,
                  kUkFtoi = kUkItof + 4, kUkAbs = kUkFtoi + 4, kUkClip = kUkAbs + 1;

VuDecodedPair g_cache0[kVu0MemBytes / 8];
VuDecodedPair g_cache1[kVu1MemBytes / 8];

struct LaneMaskTable {
  alignas(16) uint32_t m[16][4];
};
constexpr LaneMaskTable make_lane_masks() {
  LaneMaskTable t{};
  for (uint32_t d = 0; d < 16; ++d)
    for (int k = 0; k < 4; ++k) t.m[d][k] = ((d >> (3 - k)) & 1u) ? 0xFFFFFFFFu : 0u;
  return t;
}
constexpr LaneMaskTable kLaneMasks = make_lane_masks();
// Lane k of a movemask to bit 3 - k, the order of dest masks and MAC groups.
constexpr uint8_t kReverse4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

inline __m128i lanes_of(uint32_t dest) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.m[dest & 15]));
}
inline __m128i ld(const VuVec& v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v)); }
inline __m128 ldf(const VuVec& v) { return _mm_castsi128_ps(ld(v)); }
inline void st(VuVec& v, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(&v), x); }
inline __m128i ld_data(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
// The dest fields of v replaced by those of x.
GM3_VU_INLINE void blend_store(VuVec& v, __m128i x, uint32_t dest) {
  const __m128i m = lanes_of(dest);
  st(v, _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, ld(v))));
}
inline void blend_store_data(uint8_t* p, __m128i x, uint32_t dest) {
  const __m128i m = lanes_of(dest);
  const __m128i old = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  _mm_store_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, old)));
}

// The float rule on four lanes (as ps2_clamp_bits).
GM3_VU_INLINE __m128i clamp4(__m128 r) {
  const __m128i b = _mm_castps_si128(r);
  const __m128i e = _mm_and_si128(b, _mm_set1_epi32(0x7F800000));
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi32(e, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(e, _mm_set1_epi32(0x7F800000)));
  const __m128i inf = _mm_cmpeq_epi32(e, _mm_set1_epi32(0x7F800000));
  const __m128i sign = _mm_and_si128(b, _mm_set1_epi32(static_cast<int>(0x80000000u)));
  __m128i out = _mm_andnot_si128(special, b);
  out = _mm_or_si128(out, _mm_and_si128(special, sign));
  return _mm_or_si128(out, _mm_and_si128(inf, _mm_set1_epi32(0x7F7FFFFF)));
}

// The MAC flags of the dest fields of a result (as mac_of).
GM3_VU_INLINE uint32_t mac4(__m128i v, uint32_t dest) {
  const __m128i mag = _mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF));
  const int z = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(mag, _mm_setzero_si128())));
  const int s = _mm_movemask_ps(_mm_castsi128_ps(v));
  const int o = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(mag, _mm_set1_epi32(0x7F7FFFFF))));
  return (kReverse4[z] & dest) | (kReverse4[s] & dest) << 4 | (kReverse4[o] & dest) << 12;
}

// ---- upper handlers ----

__m128i up_nop(VuUnit*, const VuDecodedPair&) { return _mm_setzero_si128(); }

template <uint8_t Op>
GM3_VU_INLINE __m128 arith4(__m128 a, __m128 b, const VuUnit* u) {
  if constexpr (Op == kAdd) return _mm_add_ps(a, b);
  else if constexpr (Op == kSub) return _mm_sub_ps(a, b);
  else if constexpr (Op == kMadd) return _mm_add_ps(_mm_mul_ps(a, b), ldf(*u->acc));
  else if constexpr (Op == kMsub) return _mm_sub_ps(ldf(*u->acc), _mm_mul_ps(a, b));
  else if constexpr (Op == kMax) return _mm_max_ps(a, b);
  else if constexpr (Op == kMini) return _mm_min_ps(a, b);
  else return _mm_mul_ps(a, b);
}

// Operand: kOperandBc (the broadcast field of vf[ft], d.bc), kOperandQ, kOperandI or
// kOperandVec (all of vf[ft]).
template <uint8_t Op, uint8_t Operand>
GM3_VU_INLINE __m128i up_arith(VuUnit* u, const VuDecodedPair& d) {
  const __m128 a = ldf(u->vf[d.fs]);
  __m128 b;
  if constexpr (Operand == kOperandBc) b = _mm_set1_ps(u->vf[d.ft].f[d.bc]);
  else if constexpr (Operand == kOperandQ) b = _mm_set1_ps(*u->q);
  else if constexpr (Operand == kOperandI) b = _mm_set1_ps(*u->i);
  else b = ldf(u->vf[d.ft]);
  return clamp4(arith4<Op>(a, b, u));
}

template <uint8_t Op>
VuUpperFn arith_handler(uint8_t operand) {
  switch (operand) {
    case kOperandBc: return up_arith<Op, kOperandBc>;
    case kOperandQ: return up_arith<Op, kOperandQ>;
    case kOperandI: return up_arith<Op, kOperandI>;
    default: return up_arith<Op, kOperandVec>;
  }
}
VuUpperFn arith_handler_of(uint8_t op, uint8_t operand) {
  switch (op) {
    case kAdd: return arith_handler<kAdd>(operand);
    case kSub: return arith_handler<kSub>(operand);
    case kMadd: return arith_handler<kMadd>(operand);
    case kMsub: return arith_handler<kMsub>(operand);
    case kMax: return arith_handler<kMax>(operand);
    case kMini: return arith_handler<kMini>(operand);
    default: return arith_handler<kMul>(operand);
  }
}

// OPMULA and OPMSUB: fs.yzx times ft.zxy.
GM3_VU_INLINE __m128 outer_product(const VuUnit* u, const VuDecodedPair& d) {
  const __m128 s = ldf(u->vf[d.fs]), t = ldf(u->vf[d.ft]);
  return _mm_mul_ps(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 0, 2, 1)), _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 0, 2)));
}
GM3_VU_INLINE __m128i up_opmula(VuUnit* u, const VuDecodedPair& d) { return clamp4(outer_product(u, d)); }
GM3_VU_INLINE __m128i up_opmsub(VuUnit* u, const VuDecodedPair& d) {
  return clamp4(_mm_sub_ps(ldf(*u->acc), outer_product(u, d)));
}

constexpr float kFixedScales[4] = {1.0f, 16.0f, 4096.0f, 32768.0f};
GM3_VU_INLINE __m128i itof4(__m128i v, float scale) {
  return _mm_castps_si128(_mm_div_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(scale)));
}
GM3_VU_INLINE __m128i ftoi4(__m128 v, float scale) {
  const __m128 p = _mm_mul_ps(v, _mm_set1_ps(scale));
  const __m128i big = _mm_castps_si128(_mm_cmpge_ps(p, _mm_set1_ps(2147483520.0f)));
  const __m128i r = _mm_cvttps_epi32(p);  // NaN and too negative give 0x80000000
  return _mm_or_si128(_mm_andnot_si128(big, r), _mm_and_si128(big, _mm_set1_epi32(0x7FFFFFFF)));
}
template <int N>
GM3_VU_INLINE __m128i up_itof(VuUnit* u, const VuDecodedPair& d) {
  return itof4(ld(u->vf[d.fs]), kFixedScales[N]);
}
template <int N>
GM3_VU_INLINE __m128i up_ftoi(VuUnit* u, const VuDecodedPair& d) {
  return ftoi4(ldf(u->vf[d.fs]), kFixedScales[N]);
}
GM3_VU_INLINE __m128i up_abs(VuUnit* u, const VuDecodedPair& d) {
  return _mm_and_si128(ld(u->vf[d.fs]), _mm_set1_epi32(0x7FFFFFFF));
}
// CLIP (as clip_judgement): the x, y, z comparisons four lanes at a time, their bits spread
// to the judgement's order.
constexpr uint8_t kSpread3[8] = {0, 1, 4, 5, 16, 17, 20, 21};
GM3_VU_INLINE __m128i up_clip(VuUnit* u, const VuDecodedPair& d) {
  const __m128 s = ldf(u->vf[d.fs]);
  const __m128 lim = _mm_castsi128_ps(_mm_and_si128(_mm_set1_epi32(static_cast<int>(u->vf[d.ft].u[3])),
                                                    _mm_set1_epi32(0x7FFFFFFF)));
  const __m128 neg = _mm_castsi128_ps(_mm_xor_si128(_mm_castps_si128(lim), _mm_set1_epi32(static_cast<int>(0x80000000u))));
  const int above = _mm_movemask_ps(_mm_cmpgt_ps(s, lim)) & 7, below = _mm_movemask_ps(_mm_cmplt_ps(s, neg)) & 7;
  return _mm_cvtsi32_si128(kSpread3[above] | kSpread3[below] << 1);
}
__m128i up_unknown(VuUnit* u, const VuDecodedPair& d) {
  VuWriteBack wb;
  vu_exec_upper(u, static_cast<uint32_t>(d.raw >> 32), &wb);  // logs it; no result
  return _mm_setzero_si128();
}

// ---- lower handlers ----

inline void load_vf(VuUnit* u, uint32_t ft, uint32_t mask, const uint8_t* src) {
  if (ft != 0) blend_store(u->vf[ft], ld_data(src), mask);
}
inline void store_vf(VuUnit* u, uint32_t fs, uint32_t mask, uint8_t* dst) { blend_store_data(dst, ld(u->vf[fs]), mask); }
inline void set_vf(VuUnit* u, uint32_t ft, uint32_t mask, uint32_t v) {
  if (ft != 0) blend_store(u->vf[ft], _mm_set1_epi32(static_cast<int>(v)), mask);
}
// ILW and ILWR: the first dest field's word (the dest mask is nonzero).
inline void load_vi_first(VuUnit* u, const VuDecodedPair& d, const uint8_t* q) {
  vi_set(u, d.lft, load_word(q + 4 * (__builtin_clz(static_cast<uint32_t>(d.lmask)) - 28)));
}
inline void store_vi_fields(VuUnit* u, const VuDecodedPair& d, uint8_t* q) {
  blend_store_data(q, _mm_set1_epi32(static_cast<int>(vi_get(u, d.lft))), d.lmask);
}

void lo_nop(VuUnit*, const VuDecodedPair&, VuBranch*) {}
void lo_lq(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  load_vf(u, d.lft, d.lmask, data_qword(u, vi_get(u, d.lfs) + d.imm));
}
void lo_sq(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  store_vf(u, d.lfs, d.lmask, data_qword(u, vi_get(u, d.lft) + d.imm));
}
void lo_ilw(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  load_vi_first(u, d, data_qword(u, vi_get(u, d.lfs) + d.imm));
}
void lo_isw(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  store_vi_fields(u, d, data_qword(u, vi_get(u, d.lfs) + d.imm));
}
void lo_iaddiu(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, vi_get(u, d.lfs) + d.imm); }
void lo_isubiu(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, vi_get(u, d.lfs) - d.imm); }
void lo_fceq(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, 1, (u->vi[kVuClip] & 0xFFFFFF) == d.imm); }
void lo_fcset(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  u->vi[kVuClip] = d.imm;
  u->clip_shift = d.imm;
}
void lo_fcand(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, 1, (u->vi[kVuClip] & d.imm) != 0); }
void lo_fcor(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  vi_set(u, 1, ((u->vi[kVuClip] & 0xFFFFFF) | d.imm) == 0xFFFFFF);
}
void lo_fseq(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, (u->status & 0xFFF) == d.imm); }
void lo_fsset(VuUnit* u, const VuDecodedPair& d, VuBranch*) { u->status = (d.imm & ~0x3Fu) | (u->status & 0x3F); }
void lo_fsand(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->status & d.imm); }
void lo_fsor(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->status | d.imm); }
void lo_fmeq(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, (u->mac & 0xFFFF) == vi_get(u, d.lfs)); }
void lo_fmand(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->mac & vi_get(u, d.lfs)); }
void lo_fmor(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->mac | vi_get(u, d.lfs)); }
void lo_fcget(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->vi[kVuClip] & 0xFFF); }
void lo_b(VuUnit*, const VuDecodedPair& d, VuBranch* br) {
  br->taken = true;
  br->target = d.target;
}
void lo_bal(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  vi_set(u, d.lft, (u->pc + 16) >> 3);
  br->taken = true;
  br->target = d.target;
}
void lo_jr(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  br->taken = true;
  br->target = (vi_get(u, d.lfs) << 3) & u->micro_mask;
}
void lo_jalr(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  br->taken = true;
  br->target = (vi_get(u, d.lfs) << 3) & u->micro_mask;
  vi_set(u, d.lft, (u->pc + 16) >> 3);
}
template <uint32_t Op>
void lo_branch(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  const uint32_t s = vi_get(u, d.lfs);
  const int16_t ss = static_cast<int16_t>(s);
  bool taken;
  if constexpr (Op == 0x28) taken = s == vi_get(u, d.lft);
  else if constexpr (Op == 0x29) taken = s != vi_get(u, d.lft);
  else if constexpr (Op == 0x2C) taken = ss < 0;
  else if constexpr (Op == 0x2D) taken = ss > 0;
  else if constexpr (Op == 0x2E) taken = ss <= 0;
  else taken = ss >= 0;
  if (taken) {
    br->taken = true;
    br->target = d.target;
  }
}
void lo_iadd(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lfd, vi_get(u, d.lfs) + vi_get(u, d.lft)); }

// Forms decoded for the common case: the integer registers named are not vi0 (so reads need
// no check), and loads and stores move whole quadwords into a register other than vf0.
inline uint32_t vi_of(const VuUnit* u, uint32_t n) { return u->vi[n & 15] & 0xFFFF; }
inline void vi_put(VuUnit* u, uint32_t n, uint32_t v) { u->vi[n & 15] = v & 0xFFFF; }
void lo_iadd_regs(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_put(u, d.lfd, vi_of(u, d.lfs) + vi_of(u, d.lft)); }
void lo_iaddi_regs(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_put(u, d.lft, vi_of(u, d.lfs) + d.imm); }
void lo_lq_whole(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  st(u->vf[d.lft], ld_data(data_qword(u, vi_get(u, d.lfs) + d.imm)));
}
void lo_sq_whole(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  _mm_store_si128(reinterpret_cast<__m128i*>(data_qword(u, vi_get(u, d.lft) + d.imm)), ld(u->vf[d.lfs]));
}
void lo_lqi_whole(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const uint32_t base = vi_of(u, d.lfs);
  st(u->vf[d.lft], ld_data(data_qword(u, base)));
  vi_put(u, d.lfs, base + 1);
}
void lo_sqi_whole(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const uint32_t base = vi_of(u, d.lft);
  _mm_store_si128(reinterpret_cast<__m128i*>(data_qword(u, base)), ld(u->vf[d.lfs]));
  vi_put(u, d.lft, base + 1);
}
void lo_isub(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lfd, vi_get(u, d.lfs) - vi_get(u, d.lft)); }
void lo_iaddi(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, vi_get(u, d.lfs) + d.imm); }
void lo_iand(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lfd, vi_get(u, d.lfs) & vi_get(u, d.lft)); }
void lo_ior(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lfd, vi_get(u, d.lfs) | vi_get(u, d.lft)); }
void lo_move(VuUnit* u, const VuDecodedPair& d, VuBranch*) { blend_store(u->vf[d.lft], ld(u->vf[d.lfs]), d.lmask); }
void lo_mr32(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const __m128i s = ld(u->vf[d.lfs]);
  blend_store(u->vf[d.lft], _mm_shuffle_epi32(s, _MM_SHUFFLE(0, 3, 2, 1)), d.lmask);
}
void lo_lqi(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const uint32_t base = vi_get(u, d.lfs);
  load_vf(u, d.lft, d.lmask, data_qword(u, base));
  vi_set(u, d.lfs, base + 1);
}
void lo_sqi(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const uint32_t base = vi_get(u, d.lft);
  store_vf(u, d.lfs, d.lmask, data_qword(u, base));
  vi_set(u, d.lft, base + 1);
}
void lo_lqd(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  vi_set(u, d.lfs, vi_get(u, d.lfs) - 1);
  load_vf(u, d.lft, d.lmask, data_qword(u, vi_get(u, d.lfs)));
}
void lo_sqd(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  vi_set(u, d.lft, vi_get(u, d.lft) - 1);
  store_vf(u, d.lfs, d.lmask, data_qword(u, vi_get(u, d.lft)));
}
void lo_div(VuUnit* u, const VuDecodedPair& d, VuBranch*) { exec_div(u, d.lfs, d.fsf, d.lft, d.ftf); }
void lo_sqrt(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  complete_q(u);
  start_q(u, std::sqrt(std::fabs(u->vf[d.lft].f[d.ftf])), 7);
}
void lo_rsqrt(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  complete_q(u);
  start_q(u, divide(u, u->vf[d.lfs].f[d.fsf], std::sqrt(std::fabs(u->vf[d.lft].f[d.ftf]))), 13);
}
void lo_waitq(VuUnit* u, const VuDecodedPair&, VuBranch*) { complete_q(u); }
void lo_mtir(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->vf[d.lfs].u[d.fsf]); }
void lo_mfir(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  set_vf(u, d.lft, d.lmask, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(vi_get(u, d.lfs)))));
}
void lo_ilwr(VuUnit* u, const VuDecodedPair& d, VuBranch*) { load_vi_first(u, d, data_qword(u, vi_get(u, d.lfs))); }
void lo_iswr(VuUnit* u, const VuDecodedPair& d, VuBranch*) { store_vi_fields(u, d, data_qword(u, vi_get(u, d.lfs))); }
void lo_rnext(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  const uint32_t r = *u->r;
  *u->r = (((r & 0x3FFFFF) << 1) | (((r >> 4) ^ (r >> 22)) & 1)) + 0x3F800000u;
  set_vf(u, d.lft, d.lmask, *u->r);
}
void lo_rget(VuUnit* u, const VuDecodedPair& d, VuBranch*) { set_vf(u, d.lft, d.lmask, *u->r); }
void lo_rinit(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  *u->r = (u->vf[d.lfs].u[d.fsf] & 0x7FFFFF) | 0x3F800000u;
}
void lo_rxor(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  *u->r = ((u->vf[d.lfs].u[d.fsf] ^ *u->r) & 0x7FFFFF) | 0x3F800000u;
}
void lo_mfp(VuUnit* u, const VuDecodedPair& d, VuBranch*) { set_vf(u, d.lft, d.lmask, float_bits(*u->p)); }
void lo_xtop(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->top); }
void lo_xitop(VuUnit* u, const VuDecodedPair& d, VuBranch*) { vi_set(u, d.lft, u->itop); }
void lo_xgkick(VuUnit* u, const VuDecodedPair& d, VuBranch*) {
  if (u->index != 1) return;
  const uint32_t addr = (vi_get(u, d.lfs) << 4) & 0x3FF0;
  const VuXgkickHook hook = vu_xgkick_hook();
  if (hook) hook(u->data, addr);
  const bool changed = !vu_bench_mode() && vu1_xgkick_in_program(u->data, addr);
  if (hook || changed) ++g_micro_serial;  // blocks are checked against micro memory again
}
void lo_efu(VuUnit* u, const VuDecodedPair& d, VuBranch*) { exec_efu_op(u, d.op2, d.lfs, d.fsf); }
void lo_waitp(VuUnit* u, const VuDecodedPair&, VuBranch*) { complete_p(u); }
void lo_unknown(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  vu_exec_lower(u, static_cast<uint32_t>(d.raw), br);  // logs it
}

// ---- decoding ----

void decode_upper_into(VuDecodedPair* d, uint32_t w) {
  const VuUpperOp op = decode_upper(w);
  d->fs = op.fs;
  d->ft = op.ft;
  d->mask = op.mask;
  d->bc = op.bc;
  d->wb = kWbNone;
  d->flags = 0;
  d->up = up_unknown;
  if (op.cls == kUpperNop) {
    d->up = up_nop;
    return;
  }
  if (op.cls == kUpperArith) {
    d->up = arith_handler_of(op.op, op.operand);
    d->ukind = static_cast<uint8_t>(kUkArith + (op.op << 2 | op.operand));
    d->wb = op.to_acc ? kWbAcc : kWbVf;
    d->wreg = op.fd;
    d->flags = arith_sets_flags(op.op);
    return;
  }
  const uint32_t code = w & 0x3F;
  if (code < 0x3C) {
    if (code == 0x2E) {  // OPMSUB
      d->up = up_opmsub;
      d->ukind = kUkOpmsub;
      d->wb = kWbVf;
      d->wreg = op.fd;
      d->mask = kMaskXyz;
      d->flags = 1;
    }
    return;
  }
  const uint32_t op2 = f_op2(w);
  if (op2 >= 0x10 && op2 < 0x18) {
    static constexpr VuUpperFn kConversions[8] = {up_itof<0>, up_itof<1>, up_itof<2>, up_itof<3>,
                                                  up_ftoi<0>, up_ftoi<1>, up_ftoi<2>, up_ftoi<3>};
    d->up = kConversions[op2 - 0x10];
    d->ukind = static_cast<uint8_t>(kUkItof + (op2 - 0x10));
    d->wb = kWbVf;
    d->wreg = op.ft;
    return;
  }
  switch (op2) {
    case 0x1D:
      d->up = up_abs;
      d->ukind = kUkAbs;
      d->wb = kWbVf;
      d->wreg = op.ft;
      return;
    case 0x1F:
      d->up = up_clip;
      d->ukind = kUkClip;
      d->wb = kWbClip;
      return;
    case 0x2E:
      d->up = up_opmula;
      d->ukind = kUkOpmula;
      d->wb = kWbAcc;
      d->mask = kMaskXyz;
      d->flags = 1;
      return;
    default: return;
  }
}

VuLowerFn lower_special_handler(VuDecodedPair* d, uint32_t lo) {
  const uint32_t op2 = f_op2(lo);
  d->op2 = static_cast<uint8_t>(op2);
  switch (op2) {
    case 0x30: return (d->lft == 0 || d->lmask == 0) ? lo_nop : lo_move;
    case 0x31: return d->lft == 0 ? lo_nop : lo_mr32;
    case 0x34: return d->lmask == kMaskAll && d->lft != 0 && (d->lfs & 15) != 0 ? lo_lqi_whole : lo_lqi;
    case 0x35: return d->lmask == kMaskAll && (d->lft & 15) != 0 ? lo_sqi_whole : lo_sqi;
    case 0x36: return lo_lqd;
    case 0x37: return lo_sqd;
    case 0x38: return lo_div;
    case 0x39: return lo_sqrt;
    case 0x3A: return lo_rsqrt;
    case 0x3B: return lo_waitq;
    case 0x3C: return lo_mtir;
    case 0x3D: return lo_mfir;
    case 0x3E: return d->lmask == 0 ? lo_nop : lo_ilwr;
    case 0x3F: return lo_iswr;
    case 0x40: return lo_rnext;
    case 0x41: return lo_rget;
    case 0x42: return lo_rinit;
    case 0x43: return lo_rxor;
    case 0x64: return lo_mfp;
    case 0x68: return lo_xtop;
    case 0x69: return lo_xitop;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return lo_xgkick;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76:
    case 0x78: case 0x79: case 0x7A: case 0x7C: case 0x7D: case 0x7E:
      return lo_efu;
    case 0x7B: return lo_waitp;
    default: return lo_unknown;
  }
}

VuLowerFn lower_handler(VuDecodedPair* d, uint32_t lo) {
  d->imm = static_cast<uint32_t>(f_imm11(lo));
  switch (lo >> 25) {
    case 0x00: return d->lmask == kMaskAll && d->lft != 0 ? lo_lq_whole : lo_lq;
    case 0x01: return d->lmask == kMaskAll ? lo_sq_whole : lo_sq;
    case 0x04: return d->lmask == 0 ? lo_nop : lo_ilw;
    case 0x05: return lo_isw;
    case 0x08: d->imm = f_imm15(lo); return lo_iaddiu;
    case 0x09: d->imm = f_imm15(lo); return lo_isubiu;
    case 0x10: d->imm = f_imm24(lo); return lo_fceq;
    case 0x11: d->imm = f_imm24(lo); return lo_fcset;
    case 0x12: d->imm = f_imm24(lo); return lo_fcand;
    case 0x13: d->imm = f_imm24(lo); return lo_fcor;
    case 0x14: d->imm = f_imm12(lo); return lo_fseq;
    case 0x15: d->imm = f_imm12(lo); return lo_fsset;
    case 0x16: d->imm = f_imm12(lo); return lo_fsand;
    case 0x17: d->imm = f_imm12(lo); return lo_fsor;
    case 0x18: return lo_fmeq;
    case 0x1A: return lo_fmand;
    case 0x1B: return lo_fmor;
    case 0x1C: return lo_fcget;
    case 0x20: return lo_b;
    case 0x21: return lo_bal;
    case 0x24: return lo_jr;
    case 0x25: return lo_jalr;
    case 0x28: return lo_branch<0x28>;
    case 0x29: return lo_branch<0x29>;
    case 0x2C: return lo_branch<0x2C>;
    case 0x2D: return lo_branch<0x2D>;
    case 0x2E: return lo_branch<0x2E>;
    case 0x2F: return lo_branch<0x2F>;
    case 0x40: break;
    default: return lo_unknown;
  }
  switch (lo & 0x3F) {
    case 0x30: return (d->lfd & 15) == 0 ? lo_nop : (d->lfs & 15) && (d->lft & 15) ? lo_iadd_regs : lo_iadd;
    case 0x31: return lo_isub;
    case 0x32:
      d->imm = static_cast<uint32_t>(f_imm5(lo));
      return (d->lft & 15) == 0 ? lo_nop : (d->lfs & 15) ? lo_iaddi_regs : lo_iaddi;
    case 0x34: return lo_iand;
    case 0x35: return lo_ior;
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: return lower_special_handler(d, lo);
    default: return lo_unknown;
  }
}

// Counts the decodes; a block built before the latest one checks its pairs again.
uint64_t g_decode_epoch = 0;

void decode_pair(VuDecodedPair* d, uint64_t raw, uint32_t pc, uint32_t micro_mask) {
  ++g_decode_epoch;
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->raw = raw;
  d->valid = 1;
  const uint32_t lo = static_cast<uint32_t>(raw), up = static_cast<uint32_t>(raw >> 32);
  decode_upper_into(d, up);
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
  d->target = static_cast<uint16_t>((pc + 8 + static_cast<uint32_t>(f_imm11(lo)) * 8) & micro_mask);
  d->lo = d->ibit ? lo_nop : lower_handler(d, lo);
  if (!d->ibit) d->lkind = lower_kind(lo, &d->latency);
}

VuBranch step_fast(VuUnit* u, VuDecodedPair* cache, bool* ebit) {
  uint64_t raw;
  std::memcpy(&raw, u->micro + u->pc, 8);
  VuDecodedPair& d = cache[u->pc >> 3];
  if (d.raw != raw || !d.valid) decode_pair(&d, raw, u->pc, u->micro_mask);
  stall_and_commit(u, d.src, d.nsrc, true);
  const __m128i value = d.up(u, d);
  apply_due_updates(u);
  VuBranch br{false, 0};
  d.lo(u, d, &br);
  switch (d.wb) {
    case kWbVf:
      if (d.wreg != 0) {
        blend_store(u->vf[d.wreg], value, d.mask);
        mark_written(u, d.wreg, d.mask);
      }
      break;
    case kWbAcc: blend_store(*u->acc, value, d.mask); break;
    case kWbClip:
      u->clip_shift = ((u->clip_shift << 6) | static_cast<uint32_t>(_mm_cvtsi128_si32(value))) & 0xFFFFFF;
      queue_update(u, kFlagUpdateClip, 0, u->clip_shift);
      break;
    default: break;
  }
  if (d.flags) queue_update(u, kFlagUpdateMac, mac4(value, d.mask), 0);
  if (d.ibit) *u->i = bits_float(static_cast<uint32_t>(d.raw));
  else if (d.load_reg != 0) mark_written(u, d.load_reg, d.load_mask);
  *ebit = d.ebit != 0;
  return br;
}


// ---- straight-line blocks ----------------------------------------------------------------
//
// A block is a run of pairs entered from its first pair that ends with the pair after the
// first pair holding the E bit (with the E pair itself when either of the two branches), or
// with the delay slot of the first pair holding a branch (the branch
// pair itself when its delay slot branches or holds the E bit), or after kBlockMaxPairs.
// When the block starts with nothing pending that it waits for (no register it reads still
// in flight, no Q or P result on the way), its whole timing is fixed: the start cycle of each
// pair, the ready cycles it leaves in `field_ready`, and the due cycle of each of its flag
// updates are worked out once, when the block is built. A MAC or clipping update that a
// later update of the same block overwrites, with no instruction reading those flags in
// between, is then never queued; its sticky status bits travel with the update that replaces
// it. Blocks that start with something pending run pair by pair through step_fast.
//
// A block runs as a list of ops, with no per-pair bookkeeping: a pair whose lower
// instruction leaves the upper one's operands alone becomes a lower op (when it does
// something) followed by an upper op that computes, writes back and queues or drops its flag
// update in one go; any other pair becomes one op that runs it whole as step_fast would.
// Due flag updates are applied only where they can be seen: before a lower instruction that
// reads or sets the flags, and at the end of the block; the values seen are the same as if
// they were applied at every pair, since nothing else reads them.

constexpr int kBlockMaxPairs = 32;
constexpr uint32_t kBlockRingRoom = kVuFlagRingSize - kBlockMaxPairs;
constexpr int kBlockMaxOps = 2 * kBlockMaxPairs;
// Relative to a block's start, the cycle by which every register written before the block is
// ready.
constexpr uint32_t kReadyByConstruction = 3;

struct VuBlockRead {
  uint8_t reg;
  uint16_t rel;  // the register must be ready by block start + rel
};
// The ready cycles the block leaves in a register it writes (the fields in `mask`), relative
// to the block start.
struct VuBlockWrite {
  uint16_t rel[4];
  uint16_t reg_rel;
  uint8_t reg, mask;
};
// Field masks as lanes of 64 bits: x and y, then z and w.
struct FieldLaneTable {
  alignas(16) uint64_t m[16][4];
};
constexpr FieldLaneTable make_field_lanes() {
  FieldLaneTable t{};
  for (uint32_t d = 0; d < 16; ++d)
    for (int k = 0; k < 4; ++k) t.m[d][k] = ((d >> (3 - k)) & 1u) ? ~0ull : 0ull;
  return t;
}
constexpr FieldLaneTable kFieldLanes = make_field_lanes();

// One op of a block. Most ops are called (kOpCall): they have the lower handlers' signature,
// and the branch record they get is the first member of the running block's VuRun, which
// tells them which op they are. The plain lower instructions that programs are mostly made of
// (loads, stores, integer arithmetic, MTIR, IBEQ, IBNE, B) run inside the block's loop instead (kOpLq ...),
// with their fields in the op: two registers a and b, the low 16 bits of their immediate (all
// that reaches a 16-bit register or a data memory address) and x, the dest mask, the field or
// a third register. So do the conversions ITOF and FTOI, which have no flag update.
struct VuOp {
  VuLowerFn fn;   // kOpCall: the handler; else the lower handler the op stands for
  uint16_t pair;  // the pair's index in the decode cache (its pc / 8)
  union {
    uint16_t rel;  // called lower and whole-pair ops: the pair's start cycle; upper ops: the
                   // due cycle of the flag update they queue (relative to the block start)
    uint8_t regs[2];  // in-loop ops: a and b
  };
  union {
    uint16_t act;  // whole-pair ops: the pair's kDrop*, kCommit* and kAct* bits
    uint16_t imm;  // in-loop ops
  };
  uint8_t kind;  // kOpCall or a kOp* instruction run in the loop
  uint8_t x;
};
static_assert(sizeof(VuOp) == 16);
enum VuOpKind : uint8_t {
  kOpLq,        // LQ: vf[a] dest fields = data[vi[b] + imm]
  kOpLqWhole,   // LQ of all fields into a register other than vf0
  kOpSq,        // SQ: data[vi[b] + imm] dest fields = vf[a]
  kOpSqWhole,
  kOpIlw,       // ILW: vi[a] = the first dest field of data[vi[b] + imm]
  kOpIsw,       // ISW: data[vi[b] + imm] dest fields = vi[a]
  kOpIaddImm,   // IADDIU and IADDI: vi[a] = vi[b] + imm
  kOpIsubiu,    // vi[a] = vi[b] - imm
  kOpIadd,      // vi[a] = vi[b] + vi[x]
  kOpMtir,      // vi[a] = field x of vf[b]
  kOpIbeq,      // branch to imm when vi[a] == vi[b]
  kOpIbne,      // branch to imm when vi[a] != vi[b]
  kOpB,         // branch to imm
  kOpEnd = 14,   // the block's last op is done
  kOpCall = 15,  // the op's handler is called
  kOpItof = 16,  // ITOF0/4/12/15 into a register other than vf0: vf[a] dest fields = the fixed
                 // point values of vf[b] with the fraction bits of kFixedScales[imm]
  kOpFtoi,       // FTOI0/4/12/15, the other way round
  kOpKinds
};

struct VuBlock {
  uint64_t raw[kBlockMaxPairs];
  uint64_t epoch;    // g_decode_epoch when the block was built or checked
  uint64_t checked;  // g_micro_serial when the block was last checked against micro memory
  VuOp ops[kBlockMaxOps + 1];  // and a kOpEnd op
  uint16_t end_rel;   // cycle after the last pair, relative
  uint16_t last_rel;  // start cycle of the last pair, relative
  uint8_t valid, len, nreads, nwrites, nops;
  uint8_t delay;  // the last pair is the delay slot of a branch before it
  uint8_t ends;   // the last pair is the one after the E pair: the program ends with the block
  uint8_t ebit;   // the last pair has the E bit
  uint8_t nwhole, nqueued, napplied, ndropped, ntransforms;  // for the tests' statistics
  VuBlockRead reads[32];
  VuBlockWrite writes[31];
};
// What a pair of a block does besides its instructions: its MAC or clipping update is not
// queued; the pending Q or P result enters its register at the pair's start. And what of the
// pair there is to do: its upper and lower handlers (NOP halves are skipped), its MAC update,
// its I bit and where the upper result goes (a write to vf0 goes nowhere).
constexpr uint16_t kDropMac = 1, kDropClip = 2, kCommitQ = 4, kCommitP = 8;
constexpr uint16_t kActUpper = 16, kActLower = 32, kActFlags = 64, kActIbit = 128;
constexpr int kActWbShift = 8;
// The pair's flag update is applied where it is made (upper ops only): no instruction reads
// the flags from there until the update is due, and it is due inside the block.
constexpr uint16_t kApplyNow = 1u << 12;
// Write-backs of whole registers in blocks, beside the kWb* kinds.
constexpr uint8_t kWbVfWhole = 4, kWbAccWhole = 5;

VuBlock g_blocks0[kVu0MemBytes / 8];
VuBlock g_blocks1[kVu1MemBytes / 8];
VuBlockStats g_block_stats;
bool g_block_stats_on = false;  // counted from the tests' first reset on

// The state a running block's ops share.
struct VuRun {
  VuBranch br;  // first: the ops get its address
  const VuOp* op;
  uint64_t c0;  // the block's start cycle
  // Lanes of dropped MAC updates' results that were zero, negative or the largest value: their
  // sticky status bits go with the next queued update.
  __m128i dropped_zero, dropped_sign, dropped_over;
  bool dropped;
};
static_assert(offsetof(VuRun, br) == 0);
inline VuRun& run_of(VuBranch* br) { return *reinterpret_cast<VuRun*>(br); }

GM3_VU_INLINE void queue_at(VuUnit* u, uint8_t kind, uint32_t mac, uint32_t clip, uint64_t due) {
  if (u->ring_count == kVuFlagRingSize) {  // full: the oldest pending update is lost
    u->ring_head = (u->ring_head + 1) % kVuFlagRingSize;
    --u->ring_count;
  }
  FlagUpdate& f = u->flag_ring[(u->ring_head + u->ring_count) % kVuFlagRingSize];
  f.due = due;
  f.mac = mac;
  f.clip = clip;
  f.kind = kind;
  ++u->ring_count;
}

GM3_VU_INLINE void drop_mac(VuRun& run, __m128i value, uint32_t dest) {
  const __m128i lanes = lanes_of(dest);
  const __m128i mag = _mm_and_si128(value, _mm_set1_epi32(0x7FFFFFFF));
  run.dropped_zero = _mm_or_si128(run.dropped_zero, _mm_and_si128(lanes, _mm_cmpeq_epi32(mag, _mm_setzero_si128())));
  run.dropped_sign = _mm_or_si128(run.dropped_sign, _mm_and_si128(lanes, value));
  run.dropped_over =
      _mm_or_si128(run.dropped_over, _mm_and_si128(lanes, _mm_cmpeq_epi32(mag, _mm_set1_epi32(0x7F7FFFFF))));
  run.dropped = true;
}
// The MAC update of a result, carrying the sticky bits of the updates dropped before it.
GM3_VU_INLINE uint32_t mac_with_dropped(VuRun& run, __m128i value, uint32_t dest) {
  uint32_t mac = mac4(value, dest);
  if (run.dropped) {
    uint32_t carried = 0;
    if (_mm_movemask_ps(_mm_castsi128_ps(run.dropped_zero))) carried |= kVuStatusZ;
    if (_mm_movemask_ps(_mm_castsi128_ps(run.dropped_sign))) carried |= kVuStatusS;
    if (_mm_movemask_ps(_mm_castsi128_ps(run.dropped_over))) carried |= kVuStatusO;
    mac |= carried << 16;
    run.dropped_zero = run.dropped_sign = run.dropped_over = _mm_setzero_si128();
    run.dropped = false;
  }
  return mac;
}

// ---- block ops ----

// A lower instruction that uses its pair's cycle (the Q and P pipelines) or pc (BAL, JALR,
// the message of an unknown word).
template <VuLowerFn F>
void op_timed(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  const VuRun& run = run_of(br);
  u->pc = static_cast<uint32_t>(run.op->pair) << 3;
  u->cycle = run.c0 + run.op->rel;
  F(u, d, br);
}
// A lower instruction that reads or sets the flags: the updates due by its pair first.
template <VuLowerFn F>
void op_flags(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  const VuRun& run = run_of(br);
  u->cycle = run.c0 + run.op->rel;
  apply_due_updates(u);
  F(u, d, br);
}
VuLowerFn block_lower_op(VuLowerFn lo) {
  static constexpr struct {
    VuLowerFn plain, op;
  } kWrapped[] = {
      {lo_div, op_timed<lo_div>},       {lo_sqrt, op_timed<lo_sqrt>},       {lo_rsqrt, op_timed<lo_rsqrt>},
      {lo_waitq, op_timed<lo_waitq>},   {lo_efu, op_timed<lo_efu>},         {lo_waitp, op_timed<lo_waitp>},
      {lo_bal, op_timed<lo_bal>},       {lo_jalr, op_timed<lo_jalr>},       {lo_unknown, op_timed<lo_unknown>},
      {lo_fceq, op_flags<lo_fceq>},     {lo_fcset, op_flags<lo_fcset>},     {lo_fcand, op_flags<lo_fcand>},
      {lo_fcor, op_flags<lo_fcor>},     {lo_fseq, op_flags<lo_fseq>},       {lo_fsset, op_flags<lo_fsset>},
      {lo_fsand, op_flags<lo_fsand>},   {lo_fsor, op_flags<lo_fsor>},       {lo_fmeq, op_flags<lo_fmeq>},
      {lo_fmand, op_flags<lo_fmand>},   {lo_fmor, op_flags<lo_fmor>},       {lo_fcget, op_flags<lo_fcget>},
  };
  for (const auto& w : kWrapped)
    if (w.plain == lo) return w.op;
  return lo;
}

// What an upper op does with its flag update: nothing (it has none), queue it, drop it, or
// apply it at once (after the updates queued before it).
constexpr uint8_t kFlNone = 0, kFlQueue = 1, kFlDrop = 2, kFlApply = 3;

// An upper instruction with its write-back and its flag update.
template <VuUpperFn F, uint8_t Wb, uint8_t Fl>
void op_upper(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  const __m128i v = F(u, d);
  if constexpr (Wb == kWbVf) blend_store(u->vf[d.wreg], v, d.mask);
  else if constexpr (Wb == kWbVfWhole) st(u->vf[d.wreg], v);
  else if constexpr (Wb == kWbAcc) blend_store(*u->acc, v, d.mask);
  else if constexpr (Wb == kWbAccWhole) st(*u->acc, v);
  if constexpr (Wb == kWbClip) {
    u->clip_shift = ((u->clip_shift << 6) | static_cast<uint32_t>(_mm_cvtsi128_si32(v))) & 0xFFFFFF;
    if constexpr (Fl == kFlQueue) {
      const VuRun& run = run_of(br);
      queue_at(u, kFlagUpdateClip, 0, u->clip_shift, run.c0 + run.op->rel);
    } else if constexpr (Fl == kFlApply) {
      if (u->ring_count != 0) apply_all_updates(u);
      u->vi[kVuClip] = u->clip_shift;
    }
  } else if constexpr (Fl == kFlQueue) {
    VuRun& run = run_of(br);
    queue_at(u, kFlagUpdateMac, mac_with_dropped(run, v, d.mask), 0, run.c0 + run.op->rel);
  } else if constexpr (Fl == kFlApply) {
    if (u->ring_count != 0) apply_all_updates(u);
    apply_update(u, FlagUpdate{0, mac_with_dropped(run_of(br), v, d.mask), 0, kFlagUpdateMac});
  } else if constexpr (Fl == kFlDrop) {
    drop_mac(run_of(br), v, d.mask);
  }
}

// The vertex transform that recurs in VU1 programs, four pairs with nothing in their lower
// halves: ACC = fs0 x ft0.bc, ACC += fs1 x ft1.bc, ACC += fs2 x ft2.bc (all fields, MAC
// updates dropped), then fd = ACC + fs3 x ft3.bc (its dest fields; or all of ACC, or nothing
// for vf0) with the last
// pair's flag update. The four pairs' results as they compute them, ACC kept in a register.
template <uint8_t Wb, uint8_t Fl>
void op_transform(VuUnit* u, const VuDecodedPair& first, VuBranch* br) {
  const VuDecodedPair* d = &first;
  VuRun& run = run_of(br);
  const VuVec* vf = u->vf;
  const __m128 a1 = _mm_castsi128_ps(clamp4(_mm_mul_ps(ldf(vf[d[0].fs]), _mm_set1_ps(vf[d[0].ft].f[d[0].bc]))));
  const __m128 a2 = _mm_castsi128_ps(
      clamp4(_mm_add_ps(_mm_mul_ps(ldf(vf[d[1].fs]), _mm_set1_ps(vf[d[1].ft].f[d[1].bc])), a1)));
  const __m128 a3 = _mm_castsi128_ps(
      clamp4(_mm_add_ps(_mm_mul_ps(ldf(vf[d[2].fs]), _mm_set1_ps(vf[d[2].ft].f[d[2].bc])), a2)));
  const __m128i r = clamp4(_mm_add_ps(_mm_mul_ps(ldf(vf[d[3].fs]), _mm_set1_ps(vf[d[3].ft].f[d[3].bc])), a3));
  drop_mac(run, _mm_castps_si128(a1), kMaskAll);
  drop_mac(run, _mm_castps_si128(a2), kMaskAll);
  drop_mac(run, _mm_castps_si128(a3), kMaskAll);
  if constexpr (Wb == kWbAccWhole) {
    st(*u->acc, r);
  } else {
    st(*u->acc, _mm_castps_si128(a3));
    if constexpr (Wb == kWbVfWhole) st(u->vf[d[3].wreg], r);
    else if constexpr (Wb == kWbVf) blend_store(u->vf[d[3].wreg], r, d[3].mask);
  }
  if constexpr (Fl == kFlQueue) {
    queue_at(u, kFlagUpdateMac, mac_with_dropped(run, r, d[3].mask), 0, run.c0 + run.op->rel);
  } else if constexpr (Fl == kFlApply) {
    if (u->ring_count != 0) apply_all_updates(u);
    apply_update(u, FlagUpdate{0, mac_with_dropped(run, r, d[3].mask), 0, kFlagUpdateMac});
  } else {
    drop_mac(run, r, d[3].mask);
  }
}
template <uint8_t Wb>
VuLowerFn transform_op_fl(uint8_t fl) {
  switch (fl) {
    case kFlDrop: return op_transform<Wb, kFlDrop>;
    case kFlApply: return op_transform<Wb, kFlApply>;
    default: return op_transform<Wb, kFlQueue>;
  }
}
VuLowerFn transform_op(uint8_t wb, uint8_t fl) {
  switch (wb) {
    case kWbVfWhole: return transform_op_fl<kWbVfWhole>(fl);
    case kWbVf: return transform_op_fl<kWbVf>(fl);
    case kWbAccWhole: return transform_op_fl<kWbAccWhole>(fl);
    default: return transform_op_fl<kWbNone>(fl);
  }
}

// The write-backs an upper op can have, as bits of a template argument.
constexpr unsigned kWbsVf = 1u << kWbNone | 1u << kWbVf | 1u << kWbVfWhole;
constexpr unsigned kWbsAcc = 1u << kWbAcc | 1u << kWbAccWhole;
constexpr unsigned kWbsClip = 1u << kWbClip;

template <VuUpperFn F, uint8_t Fl, unsigned Wbs>
VuLowerFn upper_op_wb(uint8_t wb) {
  if constexpr ((Wbs >> kWbVf) & 1) if (wb == kWbVf) return op_upper<F, kWbVf, Fl>;
  if constexpr ((Wbs >> kWbVfWhole) & 1) if (wb == kWbVfWhole) return op_upper<F, kWbVfWhole, Fl>;
  if constexpr ((Wbs >> kWbAcc) & 1) if (wb == kWbAcc) return op_upper<F, kWbAcc, Fl>;
  if constexpr ((Wbs >> kWbAccWhole) & 1) if (wb == kWbAccWhole) return op_upper<F, kWbAccWhole, Fl>;
  if constexpr ((Wbs >> kWbClip) & 1) if (wb == kWbClip) return op_upper<F, kWbClip, Fl>;
  if constexpr ((Wbs >> kWbNone) & 1) if (wb == kWbNone) return op_upper<F, kWbNone, Fl>;
  return nullptr;
}
// An upper op for an operation that always queues a flag update (fl: queue or drop) or never.
template <VuUpperFn F, bool Flags, unsigned Wbs>
VuLowerFn upper_op_of(uint8_t wb, uint8_t fl) {
  if constexpr (!Flags) {
    return upper_op_wb<F, kFlNone, Wbs>(wb);
  } else {
    switch (fl) {
      case kFlDrop: return upper_op_wb<F, kFlDrop, Wbs>(wb);
      case kFlApply: return upper_op_wb<F, kFlApply, Wbs>(wb);
      default: return upper_op_wb<F, kFlQueue, Wbs>(wb);
    }
  }
}
using VuUpperOpPick = VuLowerFn (*)(uint8_t wb, uint8_t fl);
template <size_t I>
VuLowerFn arith_op(uint8_t wb, uint8_t fl) {
  constexpr uint8_t kOp = I >> 2, kOperand = I & 3;
  constexpr bool kFlags = kOp != kMax && kOp != kMini;
  return upper_op_of<up_arith<kOp, kOperand>, kFlags, kFlags ? (kWbsVf | kWbsAcc) : kWbsVf>(wb, fl);
}
template <size_t... I>
constexpr std::array<VuUpperOpPick, sizeof...(I)> make_arith_ops(std::index_sequence<I...>) {
  return {arith_op<I>...};
}
constexpr std::array<VuUpperOpPick, 28> kArithOps = make_arith_ops(std::make_index_sequence<28>());

// The upper op of a pair (null: the pair runs whole).
VuLowerFn block_upper_op(const VuDecodedPair& d, uint8_t wb, uint8_t fl) {
  const uint8_t k = d.ukind;
  if (k >= kUkArith && k < kUkArith + 28) return kArithOps[k - kUkArith](wb, fl);
  if (k == kUkOpmula) return upper_op_of<up_opmula, true, kWbsAcc>(wb, fl);
  if (k == kUkOpmsub) return upper_op_of<up_opmsub, true, kWbsVf>(wb, fl);
  if (k == kUkAbs) return upper_op_of<up_abs, false, kWbsVf>(wb, fl);
  if (k == kUkClip) return upper_op_of<up_clip, true, kWbsClip>(wb, fl);
  if (k >= kUkItof && k < kUkItof + 8) {
    static constexpr VuLowerFn (*kConversions[8])(uint8_t, uint8_t) = {
        upper_op_of<up_itof<0>, false, kWbsVf>, upper_op_of<up_itof<1>, false, kWbsVf>,
        upper_op_of<up_itof<2>, false, kWbsVf>, upper_op_of<up_itof<3>, false, kWbsVf>,
        upper_op_of<up_ftoi<0>, false, kWbsVf>, upper_op_of<up_ftoi<1>, false, kWbsVf>,
        upper_op_of<up_ftoi<2>, false, kWbsVf>, upper_op_of<up_ftoi<3>, false, kWbsVf>};
    return kConversions[k - kUkItof](wb, fl);
  }
  return nullptr;
}

// A pair run whole, as step_fast runs it (its stall worked out when the block was built).
void op_pair(VuUnit* u, const VuDecodedPair& d, VuBranch* br) {
  VuRun& run = run_of(br);
  const uint32_t act = run.op->act;
  u->pc = static_cast<uint32_t>(run.op->pair) << 3;
  u->cycle = run.c0 + run.op->rel;
  if (act & kCommitQ) {
    *u->q = u->q_pending;
    u->q_busy = 0;
  }
  if (act & kCommitP) {
    *u->p = u->p_pending;
    u->p_busy = 0;
  }
  __m128i value = _mm_setzero_si128();
  if (act & kActUpper) value = d.up(u, d);
  apply_due_updates(u);
  if (act & kActLower) d.lo(u, d, br);
  switch ((act >> kActWbShift) & 7) {
    case kWbVfWhole: st(u->vf[d.wreg], value); break;
    case kWbVf: blend_store(u->vf[d.wreg], value, d.mask); break;
    case kWbAccWhole: st(*u->acc, value); break;
    case kWbAcc: blend_store(*u->acc, value, d.mask); break;
    case kWbClip:
      u->clip_shift = ((u->clip_shift << 6) | static_cast<uint32_t>(_mm_cvtsi128_si32(value))) & 0xFFFFFF;
      if (!(act & kDropClip)) queue_at(u, kFlagUpdateClip, 0, u->clip_shift, u->cycle + 4);
      break;
    default: break;
  }
  if (act & kActFlags) {
    if (act & kDropMac) drop_mac(run, value, d.mask);
    else queue_at(u, kFlagUpdateMac, mac_with_dropped(run, value, d.mask), 0, u->cycle + 4);
  }
  if (act & kActIbit) *u->i = bits_float(static_cast<uint32_t>(d.raw));
}

// Whether the lower instruction changes what the upper one reads (a vf register, or Q).
bool lower_changes_upper_operands(const VuDecodedPair& d) {
  if (d.load_reg != 0 && (d.load_reg == d.fs || d.load_reg == d.ft)) return true;
  const bool reads_q = d.ukind >= kUkArith && d.ukind < kUkArith + 28 && ((d.ukind - kUkArith) & 3) == kOperandQ;
  return reads_q && (d.lkind & (kLowerStartsQ | kLowerWaitsQ)) != 0;
}

inline VuDecodedPair& decoded_at(VuUnit* u, VuDecodedPair* cache, uint32_t pc) {
  uint64_t raw;
  std::memcpy(&raw, u->micro + pc, 8);
  VuDecodedPair& d = cache[pc >> 3];
  if (d.raw != raw || !d.valid) decode_pair(&d, raw, pc, u->micro_mask);
  return d;
}

// The in-loop form of a lower op (kOpCall: it is called).
VuOp inline_lower_op(const VuDecodedPair& d, uint16_t index) {
  const auto make = [&](uint8_t kind, uint8_t a, uint8_t b, uint32_t imm, uint8_t x) {
    VuOp op{d.lo, index, {}, {}, kind, x};
    op.regs[0] = a;
    op.regs[1] = b;
    op.imm = static_cast<uint16_t>(imm);
    return op;
  };
  if (d.lo == lo_lq) return make(kOpLq, d.lft, d.lfs, d.imm, d.lmask);
  if (d.lo == lo_lq_whole) return make(kOpLqWhole, d.lft, d.lfs, d.imm, 0);
  if (d.lo == lo_sq) return make(kOpSq, d.lfs, d.lft, d.imm, d.lmask);
  if (d.lo == lo_sq_whole) return make(kOpSqWhole, d.lfs, d.lft, d.imm, 0);
  if (d.lo == lo_ilw) return make(kOpIlw, d.lft, d.lfs, d.imm, d.lmask);
  if (d.lo == lo_isw) return make(kOpIsw, d.lft, d.lfs, d.imm, d.lmask);
  if (d.lo == lo_iaddiu || d.lo == lo_iaddi || d.lo == lo_iaddi_regs) return make(kOpIaddImm, d.lft, d.lfs, d.imm, 0);
  if (d.lo == lo_isubiu) return make(kOpIsubiu, d.lft, d.lfs, d.imm, 0);
  if (d.lo == lo_iadd || d.lo == lo_iadd_regs) return make(kOpIadd, d.lfd, d.lfs, 0, d.lft);
  if (d.lo == lo_mtir) return make(kOpMtir, d.lft, d.lfs, 0, d.fsf);
  if (d.lo == lo_branch<0x28>) return make(kOpIbeq, d.lfs, d.lft, d.target, 0);
  if (d.lo == lo_branch<0x29>) return make(kOpIbne, d.lfs, d.lft, d.target, 0);
  if (d.lo == lo_b) return make(kOpB, 0, 0, d.target, 0);
  return VuOp{block_lower_op(d.lo), index, {}, {}, kOpCall, 0};
}

// The in-loop form of an upper op, or the called op `fn`.
VuOp upper_loop_op(const VuDecodedPair& d, uint8_t wb, VuLowerFn fn, uint16_t index, uint16_t due) {
  const uint8_t k = d.ukind;
  if (k >= kUkItof && k < kUkItof + 8 && (wb == kWbVf || wb == kWbVfWhole)) {
    VuOp op{fn, index, {}, {}, static_cast<uint8_t>(k < kUkItof + 4 ? kOpItof : kOpFtoi), d.mask};
    op.regs[0] = d.wreg;
    op.regs[1] = d.fs;
    op.imm = static_cast<uint16_t>((k - kUkItof) & 3);
    return op;
  }
  return VuOp{fn, index, due, 0, kOpCall, 0};
}

// Builds the block starting at pc (its pairs decoded on the way).
void build_block(VuUnit* u, VuDecodedPair* cache, VuBlock* b, uint32_t pc) {
  const uint32_t pc_mask = u->micro_mask & ~7u;
  const uint32_t start_pc = pc;
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  uint32_t fr[32][4] = {};  // internal ready cycles; 0: not written in the block
  uint32_t reg_rel[32] = {};
  int8_t read_index[32];
  std::memset(read_index, -1, sizeof read_index);
  uint32_t c = 0, qready = 0, pready = 0;
  bool qbusy = false, pbusy = false;
  struct Update { uint32_t pair, due; uint8_t kind; };
  Update updates[2 * kBlockMaxPairs];
  int nupdates = 0;
  uint16_t off[kBlockMaxPairs] = {};   // start cycle of each pair, relative
  uint16_t due[kBlockMaxPairs] = {};   // due cycle of each pair's flag update, relative
  uint16_t act[kBlockMaxPairs] = {};
  int len = 0;
  for (;;) {
    const VuDecodedPair& d = decoded_at(u, cache, pc);
    b->raw[len] = d.raw;
    uint32_t start = c;
    for (int s = 0; s < d.nsrc; ++s)
      for (int k = 0; k < 4; ++k)
        if (has_field(d.src[s].mask, k) && fr[d.src[s].reg][k] > start) start = fr[d.src[s].reg][k];
    c = start;
    off[len] = static_cast<uint16_t>(c);
    for (int s = 0; s < d.nsrc; ++s) {
      const uint32_t r = d.src[s].reg;
      bool external = false;
      for (int k = 0; k < 4; ++k)
        if (has_field(d.src[s].mask, k) && fr[r][k] == 0) external = true;
      // A register written before the block is ready by kReadyByConstruction after its
      // start (a write is ready 4 cycles after its pair starts, and the last pair before the
      // block started a cycle before it at the latest); vf0 is never written.
      if (external && read_index[r] < 0 && r != 0 && c < kReadyByConstruction) {
        read_index[r] = static_cast<int8_t>(b->nreads);
        b->reads[b->nreads++] = {static_cast<uint8_t>(r), static_cast<uint16_t>(c)};
      }
    }
    if (qbusy && c >= qready) {
      qbusy = false;
      act[len] |= kCommitQ;
    }
    if (pbusy && c >= pready) {
      pbusy = false;
      act[len] |= kCommitP;
    }
    if (d.lkind & (kLowerStartsQ | kLowerWaitsQ)) {
      if (qbusy) {
        if (qready > c) c = qready;
        qbusy = false;
      }
      if (d.lkind & kLowerStartsQ) {
        qready = c + d.latency;
        qbusy = true;
      }
    } else if (d.lkind & (kLowerStartsP | kLowerWaitsP)) {
      if (pbusy) {
        if (pready > c) c = pready;
        pbusy = false;
      }
      if (d.lkind & kLowerStartsP) {
        pready = c + d.latency;
        pbusy = true;
      }
    }
    auto mark = [&](uint32_t reg, uint32_t mask) {
      if (reg == 0 || mask == 0) return;
      for (int k = 0; k < 4; ++k)
        if (has_field(mask, k)) fr[reg][k] = c + 4;
      reg_rel[reg] = c + 4;
    };
    if (d.wb == kWbVf) mark(d.wreg, d.mask);
    due[len] = static_cast<uint16_t>(c + 4);
    if (d.wb == kWbClip) updates[nupdates++] = {static_cast<uint32_t>(len), c + 4, kFlagUpdateClip};
    if (d.flags) updates[nupdates++] = {static_cast<uint32_t>(len), c + 4, kFlagUpdateMac};
    mark(d.load_reg, d.load_mask);
    c += 1;
    ++len;
    pc = (pc + 8) & pc_mask;
    if (b->delay || b->ends || len == kBlockMaxPairs || pc == 0) break;  // blocks do not wrap around
    if (d.ebit) {
      // The pair after the E pair runs before the program ends: it joins the block unless
      // the E pair or it branches (a branch there still sets where pc continues).
      if (d.lkind & kLowerBranches) break;
      const VuDecodedPair& next = decoded_at(u, cache, pc);
      if (next.lkind & kLowerBranches) break;
      b->ends = 1;
      continue;
    }
    if (d.lkind & kLowerBranches) {
      // The delay slot joins the block unless it branches or ends the program itself.
      const VuDecodedPair& next = decoded_at(u, cache, pc);
      if (next.ebit || (next.lkind & kLowerBranches)) break;
      b->delay = 1;
    }
  }
  b->len = static_cast<uint8_t>(len);
  b->end_rel = static_cast<uint16_t>(c);
  b->last_rel = off[len - 1];
  auto pair_at = [&](int k) -> const VuDecodedPair& {
    return cache[((start_pc + 8u * static_cast<uint32_t>(k)) & pc_mask) >> 3];
  };
  b->ebit = pair_at(len - 1).ebit;
  for (int k = 0; k < len; ++k) {
    const VuDecodedPair& d = pair_at(k);
    uint16_t a = 0;
    if (d.up != up_nop) a |= kActUpper;
    if (d.lo != lo_nop) a |= kActLower;
    if (d.flags) a |= kActFlags;
    if (d.ibit) a |= kActIbit;
    uint8_t wb = d.wb == kWbVf && d.wreg == 0 ? static_cast<uint8_t>(kWbNone) : d.wb;
    if (d.mask == kMaskAll && wb == kWbVf) wb = kWbVfWhole;
    if (d.mask == kMaskAll && wb == kWbAcc) wb = kWbAccWhole;
    act[k] |= static_cast<uint16_t>(a | wb << kActWbShift);
  }
  for (uint32_t r = 1; r < 32; ++r) {
    // Ready cycles the block's end has reached are left out: every later reader compares
    // them with a cycle at or after it, where the older ready cycle the register keeps (no
    // later than the new one) gives the same answer.
    if (reg_rel[r] <= c) continue;
    VuBlockWrite& w = b->writes[b->nwrites++];
    w.reg = static_cast<uint8_t>(r);
    for (int k = 0; k < 4; ++k)
      if (fr[r][k] != 0) {
        w.mask |= static_cast<uint8_t>(8u >> k);
        w.rel[k] = static_cast<uint16_t>(fr[r][k]);
      }
    w.reg_rel = static_cast<uint16_t>(reg_rel[r]);
  }
  // The pair at which an update due at `due` is applied (len: not inside the block).
  auto applied_at = [&](uint32_t at) {
    int k = 0;
    while (k < len && off[k] < at) ++k;
    return k;
  };
  // Drop an update when the next one of its kind is applied inside the block and no pair
  // from its own application up to that one reads the flags.
  for (int i = 0; i < nupdates; ++i) {
    int j = i + 1;
    while (j < nupdates && updates[j].kind != updates[i].kind) ++j;
    if (j == nupdates) continue;
    const int from = applied_at(updates[i].due), to = applied_at(updates[j].due);
    if (to >= len) continue;
    bool read = false;
    const uint8_t readers = updates[i].kind == kFlagUpdateMac ? kLowerReadsMac : kLowerReadsClip;
    for (int k = from; k < to; ++k)
      if (pair_at(k).lkind & readers) read = true;
    if (!read) act[updates[i].pair] |= updates[i].kind == kFlagUpdateMac ? kDropMac : kDropClip;
  }
  // Apply an update where it is made when it is due inside the block and no pair after it
  // up to its application reads or sets flags of either kind (it applies the updates queued
  // before it too).
  for (int i = 0; i < nupdates; ++i) {
    const int k = static_cast<int>(updates[i].pair), from = applied_at(updates[i].due);
    if (from >= len) continue;
    bool read = false;
    for (int p = k + 1; p < from; ++p)
      if (pair_at(p).lkind & (kLowerReadsMac | kLowerReadsClip)) read = true;
    if (!read) act[k] |= kApplyNow;
  }
  // The ops.
  auto wb_of = [&](int k) { return static_cast<uint8_t>((act[k] >> kActWbShift) & 7); };
  auto fl_of = [&](int k) {
    const uint16_t a = act[k];
    const uint8_t keep = (a & kApplyNow) ? kFlApply : kFlQueue;
    return wb_of(k) == kWbClip ? ((a & kDropClip) ? kFlDrop : keep)
           : (a & kActFlags)   ? ((a & kDropMac) ? kFlDrop : keep)
                               : kFlNone;
  };
  // Pairs k to k + 3 make the transform of op_transform.
  auto transform_at = [&](int k) {
    if (k + 3 >= len) return false;
    constexpr uint8_t kMulBc = kUkArith + (kMul << 2 | kOperandBc), kMaddBc = kUkArith + (kMadd << 2 | kOperandBc);
    for (int n = 0; n < 4; ++n) {
      const uint16_t a = act[k + n];
      if ((a & (kActLower | kCommitQ | kCommitP | kActIbit)) || !(a & kActUpper)) return false;
      if (pair_at(k + n).ukind != (n == 0 ? kMulBc : kMaddBc)) return false;
      if (n < 3 && (wb_of(k + n) != kWbAccWhole || fl_of(k + n) != kFlDrop)) return false;
    }
    const uint8_t last = wb_of(k + 3);
    return last == kWbVfWhole || last == kWbVf || last == kWbAccWhole || last == kWbNone;
  };
  for (int k = 0; k < len; ++k) {
    const VuDecodedPair& d = pair_at(k);
    const uint16_t a = act[k];
    const uint16_t index = static_cast<uint16_t>(((start_pc + 8u * static_cast<uint32_t>(k)) & pc_mask) >> 3);
    if (transform_at(k)) {
      b->ops[b->nops++] = {transform_op(wb_of(k + 3), fl_of(k + 3)), index, due[k + 3], 0, kOpCall, 0};
      ++b->ntransforms;
      k += 3;
      continue;
    }
    const bool upper = (a & kActUpper) != 0, lower = (a & kActLower) != 0;
    const uint8_t wb = wb_of(k);
    const uint8_t fl = fl_of(k);
    VuLowerFn up_op = upper ? block_upper_op(d, wb, fl) : nullptr;
    const bool whole = (a & (kCommitQ | kCommitP | kActIbit)) != 0 || (upper && up_op == nullptr) ||
                       (upper && lower && lower_changes_upper_operands(d));
    if (whole) {
      b->ops[b->nops++] = {op_pair, index, off[k], a, kOpCall, 0};
      ++b->nwhole;
      continue;
    }
    b->nqueued += fl == kFlQueue;
    b->napplied += fl == kFlApply;
    b->ndropped += fl == kFlDrop;
    if (lower) {
      VuOp op = inline_lower_op(d, index);
      if (op.kind == kOpCall) op.rel = off[k];
      b->ops[b->nops++] = op;
    }
    if (upper) b->ops[b->nops++] = upper_loop_op(d, wb, up_op, index, due[k]);
  }
  b->ops[b->nops] = VuOp{nullptr, 0, {}, {}, kOpEnd, 0};
  b->valid = 1;
  b->epoch = g_decode_epoch;
}

// Whether micro memory still holds the block's pairs: a word at a time, inline (the C
// library's memcmp of the Windows build goes through msvcrt, which Wine does byte by byte).
inline bool same_pairs(const uint8_t* micro, const uint64_t* raw, uint32_t n) {
  uint32_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(micro + 8 * k));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + k));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, r)) != 0xFFFF) return false;
  }
  if (k < n) {
    uint64_t w;
    std::memcpy(&w, micro + 8 * k, 8);
    if (w != raw[k]) return false;
  }
  return true;
}

// Runs the block at the unit's pc when nothing it waits for is pending and returns its
// length in pairs; returns 0 (and changes nothing) otherwise. A block that ends with a
// branch's delay slot is followed by the block at the branch's target while the pair budget
// (`room`) lasts and that block can run; the pairs of all of them are returned. When the last
// block run ended with such a delay slot, *jumped is set and `pc` is the target, where the
// program goes on; otherwise `pc` is the last block's last pair, *br the branch of its pairs,
// *ebit the last pair's E bit and *ends whether it was the pair after the E pair (the program
// ends). `cycle` is the cycle after the last block.
// Kept out of vu_run_micro so that its loop has the registers to itself.
__attribute__((noinline)) uint32_t run_block(VuUnit* u, VuDecodedPair* cache, VuBlock* blocks, uint64_t room,
                                             VuBranch* br, bool* ebit, bool* ends, bool* jumped) {
  const uint32_t pc_mask = u->micro_mask & ~7u;
  uint64_t total = 0;
  *jumped = false;
  for (;;) {
    const uint32_t start = u->pc;
    VuBlock& b = blocks[start >> 3];
#ifndef NDEBUG
    if (b.valid != 0 && b.checked == g_micro_serial && !same_pairs(u->micro + start, b.raw, b.len)) {
      log_printf("VU%d: micro memory at %04X changed through a kept pointer (fetch vu_micro_memory() again)",
                 static_cast<int>(u->index), start);
      std::abort();
    }
#endif
    if (b.valid == 0 || b.checked != g_micro_serial) {
      bool fresh = b.valid != 0 && same_pairs(u->micro + start, b.raw, b.len);
      if (fresh && b.epoch != g_decode_epoch) {
        // Pairs were decoded since: the block's decoded pairs must still be the ones it was built from.
        for (uint32_t k = 0; k < b.len; ++k)
          if (cache[(start >> 3) + k].raw != b.raw[k] || !cache[(start >> 3) + k].valid) fresh = false;
        if (fresh) b.epoch = g_decode_epoch;
      }
      if (!fresh) build_block(u, cache, &b, start);
      b.checked = g_micro_serial;
    }
    if (b.len > room - total || u->ring_count > kBlockRingRoom) return static_cast<uint32_t>(total);
    const uint64_t c0 = u->cycle;
    if ((u->q_busy && u->q_ready_cycle > c0) || (u->p_busy && u->p_ready_cycle > c0)) return static_cast<uint32_t>(total);
    for (uint32_t n = 0; n < b.nreads; ++n)
      if (u->reg_ready[b.reads[n].reg] > c0 + b.reads[n].rel) return static_cast<uint32_t>(total);
    if (u->q_busy) {
      *u->q = u->q_pending;
      u->q_busy = 0;
    }
    if (u->p_busy) {
      *u->p = u->p_pending;
      u->p_busy = 0;
    }

    VuRun run;
    run.br = {false, 0};  // only one pair of a block branches
    run.c0 = c0;
    run.dropped_zero = run.dropped_sign = run.dropped_over = _mm_setzero_si128();
    run.dropped = false;
    // The views of the registers and data memory stay put while a block runs (nothing an op
    // calls binds VU0's registers: only VU1 kicks).
    // They are read again after a called op rather than kept across the call.
    VuVec* vf = u->vf;
    uint32_t* vi = u->vi;
    uint8_t* data = u->data;
    uint32_t data_mask = u->data_mask;
    const auto vi_at = [&vi](uint32_t n) { return (n & 15) ? vi[n & 15] & 0xFFFF : 0; };
    const auto vi_put = [&vi](uint32_t n, uint32_t v) {
      if (n & 15) vi[n & 15] = v & 0xFFFF;
    };
    const auto qword = [&data, &data_mask](uint32_t index) { return data + ((index << 4) & data_mask); };
    // The ops end with a kOpEnd op. Where the compiler has label addresses, each op goes
    // straight on to the next one's code (one indirect jump per op, each with its own
    // history for the branch predictor); elsewhere the switch runs in a loop.
#if defined(__GNUC__)
    static const void* const kOpCode[kOpKinds] = {
        &&op_lq,   &&op_lq_whole, &&op_sq,   &&op_sq_whole, &&op_ilw,  &&op_isw, &&op_iadd_imm, &&op_isubiu,
        &&op_iadd, &&op_mtir,     &&op_ibeq, &&op_ibne,     &&op_b,    &&op_call, &&op_end,     &&op_call,
        &&op_itof, &&op_ftoi};
#define GM3_VU_OP(kind, name) \
  case kind:                  \
  name:
#define GM3_VU_NEXT() \
  do {                \
    ++op;             \
    goto* kOpCode[op->kind]; \
  } while (0)
#else
#define GM3_VU_OP(kind, name) case kind:
#define GM3_VU_NEXT() \
  do {                \
    ++op;             \
    continue;         \
  } while (0)
#endif
    for (const VuOp* op = b.ops;;) {
      switch (op->kind) {
        GM3_VU_OP(kOpLq, op_lq)
        if (op->regs[0] != 0) blend_store(vf[op->regs[0]], ld_data(qword(vi_at(op->regs[1]) + op->imm)), op->x);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpLqWhole, op_lq_whole)
        st(vf[op->regs[0]], ld_data(qword(vi_at(op->regs[1]) + op->imm)));
        GM3_VU_NEXT();
        GM3_VU_OP(kOpSq, op_sq)
        blend_store_data(qword(vi_at(op->regs[1]) + op->imm), ld(vf[op->regs[0]]), op->x);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpSqWhole, op_sq_whole)
        _mm_store_si128(reinterpret_cast<__m128i*>(qword(vi_at(op->regs[1]) + op->imm)), ld(vf[op->regs[0]]));
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIlw, op_ilw)
        vi_put(op->regs[0], load_word(qword(vi_at(op->regs[1]) + op->imm) + 4 * (__builtin_clz(uint32_t{op->x}) - 28)));
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIsw, op_isw)
        blend_store_data(qword(vi_at(op->regs[1]) + op->imm), _mm_set1_epi32(static_cast<int>(vi_at(op->regs[0]))),
                         op->x);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIaddImm, op_iadd_imm)
        vi_put(op->regs[0], vi_at(op->regs[1]) + op->imm);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIsubiu, op_isubiu)
        vi_put(op->regs[0], vi_at(op->regs[1]) - op->imm);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIadd, op_iadd)
        vi_put(op->regs[0], vi_at(op->regs[1]) + vi_at(op->x));
        GM3_VU_NEXT();
        GM3_VU_OP(kOpMtir, op_mtir)
        vi_put(op->regs[0], vf[op->regs[1]].u[op->x & 3]);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpItof, op_itof)
        blend_store(vf[op->regs[0]], itof4(ld(vf[op->regs[1]]), kFixedScales[op->imm]), op->x);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpFtoi, op_ftoi)
        blend_store(vf[op->regs[0]], ftoi4(ldf(vf[op->regs[1]]), kFixedScales[op->imm]), op->x);
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIbeq, op_ibeq)
        if (vi_at(op->regs[0]) == vi_at(op->regs[1])) run.br = {true, op->imm};
        GM3_VU_NEXT();
        GM3_VU_OP(kOpIbne, op_ibne)
        if (vi_at(op->regs[0]) != vi_at(op->regs[1])) run.br = {true, op->imm};
        GM3_VU_NEXT();
        GM3_VU_OP(kOpB, op_b)
        run.br = {true, op->imm};
        GM3_VU_NEXT();
        case 13: default:
        op_call:
        run.op = op;
        op->fn(u, cache[op->pair], &run.br);
        vf = u->vf;
        vi = u->vi;
        data = u->data;
        data_mask = u->data_mask;
        GM3_VU_NEXT();
        GM3_VU_OP(kOpEnd, op_end)
        break;
      }
      break;
    }
#undef GM3_VU_OP
#undef GM3_VU_NEXT
    *br = run.br;
    *ebit = b.ebit != 0;
    // The updates due by the last pair, as if applied pair by pair.
    if (u->ring_count != 0) {
      u->cycle = c0 + b.last_rel;
      apply_due_updates(u);
    }

    const __m128i base = _mm_set1_epi64x(static_cast<long long>(c0));
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t n = 0, count = b.nwrites; n < count; ++n) {
      const VuBlockWrite& w = b.writes[n];
      uint64_t* const ready = u->field_ready[w.reg];
      const __m128i rel32 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w.rel)), zero);
      const __m128i rel64[2] = {_mm_unpacklo_epi32(rel32, zero), _mm_unpackhi_epi32(rel32, zero)};
      if (w.mask == kMaskAll) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ready), _mm_add_epi64(base, rel64[0]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ready + 2), _mm_add_epi64(base, rel64[1]));
        u->reg_ready[w.reg] = c0 + w.reg_rel;
        continue;
      }
      for (int half = 0; half < 2; ++half) {
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(kFieldLanes.m[w.mask] + 2 * half));
        const __m128i now = _mm_add_epi64(base, rel64[half]);
        __m128i* const at = reinterpret_cast<__m128i*>(ready + 2 * half);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(m, now), _mm_andnot_si128(m, _mm_loadu_si128(at))));
      }
      u->reg_ready[w.reg] = c0 + w.reg_rel;
    }
    u->pc = start + 8 * (b.len - 1u);  // blocks do not wrap around
    if (g_block_stats_on) {
      g_block_stats.pairs += b.len;
      g_block_stats.whole += b.nwhole;
      g_block_stats.queued += b.nqueued;
      g_block_stats.applied += b.napplied;
      g_block_stats.dropped += b.ndropped;
      g_block_stats.transforms += b.ntransforms;
    }
    u->cycle = c0 + b.end_rel;
    total += b.len;
    if (b.delay != 0) {
      // The branch and its delay slot ran: on to the target.
      u->pc = run.br.taken ? run.br.target & pc_mask : (u->pc + 8) & pc_mask;
      *jumped = true;
      if (total < room) continue;
      return static_cast<uint32_t>(total);
    }
    *jumped = false;
    *ends = b.ends != 0;
    return static_cast<uint32_t>(total);
  }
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
  for (VuBlock& b : g_blocks0) b.valid = 0;
  for (VuBlock& b : g_blocks1) b.valid = 0;
  ++g_micro_serial;
  reset_units();
}

uint8_t* vu_micro_memory(int unit) {
  ++g_micro_serial;  // the caller may write through it
  return unit == 0 ? g_micro0 : g_micro1;
}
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

VuBlockStats vu_block_stats_for_tests() { return g_block_stats; }
void vu_reset_block_stats_for_tests() {
  g_block_stats = {};
  g_block_stats_on = true;
}

void vu_set_reference_executor_for_tests(bool reference) { g_executor_override = reference ? 1 : 0; }
void vu_set_pair_limit_for_tests(uint64_t limit) { g_pair_limit = limit ? limit : kVuPairLimit; }

// ---- running a program -----------------------------------------------------------------

void vu_work_scope_enter() {
  if (g_scope_depth++ == 0) {
    g_scope_pairs = 0;
    g_scope_cut = false;
  }
}
void vu_work_scope_leave() { --g_scope_depth; }

namespace {
LogOnce g_end_unknown_said;

// Where a program the share stopped before its end would have ended, walking on from where it
// stopped (pc, with the branch and the E bit of the pair before it still pending) over the
// unit's micro memory as the program runs while its course does not depend on its registers:
// straight on, and through B and BAL, whose targets are fixed. The end is where MSCNT goes on:
// after the pair that follows the E pair, the target of that pair's branch or else of the E
// pair's. False at a branch whose course the registers decide (a conditional branch, JR,
// JALR), or when a walk over the whole micro memory meets no end.
bool find_program_end(const VuUnit* u, uint32_t pc, bool branch_pending, uint32_t target, bool e_pending,
                      uint32_t* end) {
  const uint32_t pc_mask = u->micro_mask & ~7u;
  // Each pair once, and the one after the E pair.
  const uint32_t pairs = (u->micro_mask + 1) / 8 + 1;
  for (uint32_t k = 0; k < pairs; ++k) {
    const uint32_t lower = micro_word(u, pc), upper = micro_word(u, pc + 4);
    bool taken = false;
    uint32_t to = 0;
    uint8_t latency;
    if (!(upper & kUpperI) && (lower_kind(lower, &latency) & kLowerBranches)) {
      const uint32_t op = lower >> 25;
      if (op != 0x20 && op != 0x21) return false;  // B and BAL go where they say
      taken = true;
      to = (pc + 8 + static_cast<uint32_t>(f_imm11(lower)) * 8) & pc_mask;
    }
    const uint32_t next = branch_pending ? target : (pc + 8) & pc_mask;
    if (e_pending) {
      *end = taken ? to : next;
      return true;
    }
    branch_pending = taken;
    target = to;
    e_pending = (upper & kUpperE) != 0;
    pc = next;
  }
  return false;
}
}  // namespace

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
  // And what the frame's work share can still give: the pairs take their units from it in one
  // take when the program stops (the bench tool's replays, outside any frame, take none).
  const bool charged = !vu_bench_mode();
  const char* const routine = u->index == 0 ? "a VU0 micro program" : "a VU1 micro program";
  bool share_bound = false;
  if (charged) {
    const uint64_t left = work_share_left();
    const uint64_t share_pairs = left > kVuProgramUnits ? (left - kVuProgramUnits) / kVuPairUnits : 0;
    if (share_pairs < limit) {
      limit = share_pairs;
      share_bound = true;
    }
    if (limit == 0) {
      work_take(kVuProgramUnits + kVuPairUnits, routine);  // cannot: spent, said with the frame's other cut walks
      return;
    }
  }
  TimedScope timed(TimedSection::kVu);
  const GifKickBatch kicks;  // the program's packets go to the GS at its end, in one bracket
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
  const uint32_t last_end = u->pc;
  u->pc = start & pc_mask;
  bool prev_branch = false, prev_e = false;
  uint32_t prev_target = 0;
  uint64_t n = 0;
  bool cut = false;
  // The pairs take their units as the program runs, a slice at a time (a long program's work
  // is paid around where it is done), the rest at its end; the share was asked for them all
  // before it started.
  uint64_t taken_pairs = 0;
  const auto take_as_it_runs = [&] {
    if (!charged || n - taken_pairs < kVuPairsATake) return;
    work_take((n - taken_pairs) * kVuPairUnits, routine);
    taken_pairs = n;
  };
  VuBlock* blocks = vu1 ? g_blocks1 : g_blocks0;
  const auto limit_reached = [&] {
    if (n < limit) return false;
    cut = true;
    if (n >= g_pair_limit)
      log_printf("VU%d: program at %04X did not end after %llu pairs, stopping", static_cast<int>(u->index), start,
                 static_cast<unsigned long long>(n));
    return true;
  };
  for (;;) {
    if (!reference && !prev_branch && !prev_e) {
      // A straight-line block in one go when nothing it waits for is pending.
      VuBranch br;
      bool ebit, ends, jumped;
      // A slice at most: the blocks a loop chains run on inside run_block, and their units are
      // taken between slices.
      const uint32_t ran = run_block(u, cache, blocks, std::min<uint64_t>(limit - n, kVuPairsATake), &br, &ebit, &ends, &jumped);
      if (ran != 0) {
        n += ran;
        take_as_it_runs();
        if (jumped) {
          // The last block ran a branch and its delay slot; pc is the target.
          prev_branch = false;
          prev_e = false;
          if (limit_reached()) break;
          continue;
        }
        if (ends) {
          // The block ran the E pair and the one after it (neither branches).
          u->pc = (u->pc + 8) & pc_mask;
          break;
        }
        u->pc = (u->pc + 8) & pc_mask;
        prev_branch = br.taken;
        prev_target = br.target & pc_mask;
        prev_e = ebit;
        if (limit_reached()) break;
        continue;
      }
    }
    const uint32_t pc = u->pc;
    bool ebit;
    const VuBranch br = reference ? step_reference(u, &ebit, trace && n < 40) : step_fast(u, cache, &ebit);
    ++n;
    ++u->cycle;
    take_as_it_runs();
    u->pc = prev_branch ? prev_target : (pc + 8) & pc_mask;
    if (prev_e) {
      // A branch in the E pair's delay slot still sets where a later MSCNT continues.
      if (br.taken) u->pc = br.target & pc_mask;
      break;
    }
    prev_branch = br.taken;
    prev_target = br.target & pc_mask;
    prev_e = ebit;
    if (limit_reached()) break;
  }

  apply_all_updates(u);
  complete_q(u);
  complete_p(u);
  u->pairs += n;
  if (g_scope_depth > 0) g_scope_pairs += n;
  if (charged) {
    // A program the share stopped leaves less than a pair's units: the share is spent.
    if (!work_take((n - taken_pairs) * kVuPairUnits + kVuProgramUnits, routine) || (cut && share_bound))
      work_take(kVuPairUnits, routine);
  }
  // A program the share stopped did not end: MSCNT goes on where the whole program would have
  // ended, found by its E bit, as after a frame that ran it whole. Where the walk cannot know
  // that end (a branch the registers decide comes first), MSCNT goes on where the last program
  // that ended stopped, never from inside this one. The walk is bounded by the micro memory
  // and met once a share: the spent share starts no further program.
  if (cut && share_bound) {
    uint32_t end;
    if (find_program_end(u, u->pc, prev_branch, prev_target, prev_e, &end)) {
      u->pc = end;
    } else {
      if (g_end_unknown_said.first())
        log_printf("VU%d: the end of the program at %04X that the frame's share stopped is not known; the next "
                   "MSCNT goes on where the program before it ended",
                   static_cast<int>(u->index), start & pc_mask);
      u->pc = last_end;
    }
  }
  if (vu1 && !bench) vu_bench_record_end(u);
}

void vu_run_micro_at(int unit, uint32_t byte_addr) { vu_run_micro(vu_unit(unit), byte_addr); }

void vu_reset_cut_reports_for_tests() { g_end_unknown_said.reset(); }

uint32_t vu_next_pc(int unit) { return vu_unit(unit)->pc; }

}  // namespace gm3

namespace gm3 {
uint64_t vu_pairs_executed(int unit) { return vu_unit(unit)->pairs; }
}  // namespace gm3
