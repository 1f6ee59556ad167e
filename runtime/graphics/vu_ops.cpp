// The VU instruction set: what every upper and lower instruction computes.
#include <atomic>
#include <cmath>

#include "runtime/core/log.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vu.h"
#include "runtime/graphics/vu_bench.h"
#include "runtime/graphics/vu_ops.h"

namespace gm3 {

using namespace vu_detail;

namespace vu_detail {

namespace {
// One counter for each place that meets an unknown code: 0 upper op, 1 upper op2, 2 lower op, 3
// the low six bits of lower op 40, 4 lower op2.
constexpr int kUnknownKinds = 5;
constexpr int kUnknownLogLimit = 10;
std::atomic<int> g_unknown_counts[kUnknownKinds];
}  // namespace

// fetch_add returns the count before the addition, so calls 0 to 9 of a kind return true and later
// ones false. Asking already counts, so call it once per unknown instruction.
bool unknown_should_log(int kind) { return g_unknown_counts[kind].fetch_add(1) < kUnknownLogLimit; }

// Lists the VF registers and fields that an instruction pair reads and returns how many entries
// were filled. Each half adds at most two, so four are enough. A register read by both halves
// appears twice, with separate masks; VI registers and ACC are not listed.
int pair_sources(uint32_t upper, uint32_t lower, VuSource out[4]) {
  int n = 0;
  auto add = [&](uint32_t reg, uint32_t mask) {
    // vf0 is constant and an empty mask reads nothing, so neither gets an entry.
    if (reg != 0 && mask != 0) out[n++] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(mask)};
  };
  const uint32_t dest = f_dest(upper), fs = f_fs(upper), ft = f_ft(upper);
  const uint32_t op = upper & 0x3F;
  // Upper: standard opcodes, then the special table (its op2 mirrors the standard codes).
  uint32_t code = op;
  bool special = false;
  if (op >= 0x3C) {
    code = f_op2(upper);
    special = true;
  }
  // The special check matters: the same numbers among the standard opcodes are other instructions
  // and go through arith_of below.
  if (special && code >= 0x10 && code < 0x18) {
    add(fs, dest);  // ITOF, FTOI
  } else if (special && code == 0x1D) {
    add(fs, dest);  // ABS
  } else if (special && code == 0x1F) {
    add(fs, kMaskXyz);  // CLIP
    add(ft, kMaskW);
  } else if (code == 0x2E) {
    add(fs, kMaskXyz);  // OPMSUB, OPMULA
    add(ft, kMaskXyz);
  } else {
    uint8_t aop, operand;
    // In the special table only those arithmetic codes count that set flags; the others have no
    // mirrored form there.
    if (arith_of(code, &aop, &operand) && (!special || arith_sets_flags(aop))) {
      add(fs, dest);
      // A broadcast reads one field of ft, picked by the low two bits: with bits 01 only ft.y is
      // listed, whatever dest is. Operands of other kinds do not come from ft and add nothing.
      if (operand == kOperandBc) add(ft, field_mask(upper & 3));
      else if (operand == kOperandVec) add(ft, dest);
    }
  }
  if (upper & kUpperI) return n;
  // Lower.
  const uint32_t lop = lower >> 25;
  const uint32_t lfs = f_fs(lower), lft = f_ft(lower), ldest = f_dest(lower);
  if (lop == 0x01) {
    add(lfs, ldest);  // SQ
  } else if (lop == 0x40 && (lower & 0x3C) == 0x3C) {
    const uint32_t fsf = field_mask(f_fsf(lower)), ftf = field_mask(f_ftf(lower));
    switch (f_op2(lower)) {
      case 0x30: case 0x35: case 0x37: add(lfs, ldest); break;  // MOVE, SQI, SQD
      // MR32 takes each field from its neighbour, so dest does not name the fields read: a dest of
      // x reads y. All four are listed instead.
      case 0x31: case 0x76: add(lfs, kMaskAll); break;           // MR32, ESUM
      case 0x38: case 0x3A: add(lfs, fsf); add(lft, ftf); break;  // DIV, RSQRT
      case 0x39: add(lft, ftf); break;                            // SQRT
      // These read a single field of fs, the one chosen by fsf.
      case 0x3C: case 0x42: case 0x43: case 0x78: case 0x79: case 0x7A: case 0x7C: case 0x7D: case 0x7E:
        add(lfs, fsf);
        break;
      case 0x70: case 0x71: case 0x72: case 0x73: add(lfs, kMaskXyz); break;
      case 0x74: add(lfs, kMaskX | kMaskY); break;
      case 0x75: add(lfs, kMaskX | kMaskZ); break;
      default: break;
    }
  }
  return n;
}

// Tells which VF register and fields a lower instruction writes. On false, reg and mask are left
// unwritten, so the caller must look at the result first.
bool lower_load_target(uint32_t lower, uint8_t* reg, uint8_t* mask) {
  const uint32_t lop = lower >> 25;
  bool loads = lop == 0x00;  // LQ
  if (lop == 0x40 && (lower & 0x3C) == 0x3C) {
    switch (f_op2(lower)) {
      case 0x30: case 0x31: case 0x34: case 0x36: case 0x3D: case 0x64: case 0x40: case 0x41:
        loads = true;  // MOVE, MR32, LQI, LQD, MFIR, MFP, RNEXT, RGET
        break;
      default: break;
    }
  }
  // A write to vf0 or with an empty mask changes nothing and does not count as a load.
  if (!loads || f_ft(lower) == 0 || f_dest(lower) == 0) return false;
  *reg = static_cast<uint8_t>(f_ft(lower));
  *mask = static_cast<uint8_t>(f_dest(lower));
  return true;
}

}  // namespace vu_detail

void vu_reset_unknown_counts_for_tests() {
  for (auto& c : vu_detail::g_unknown_counts) c = 0;
}

namespace {

// Casting a float outside the int32 range is undefined in C++, so both ends are settled before the
// cast: 3e9 gives 7FFFFFFF and -3e9 gives 80000000.
int32_t float_to_int(float f) {
  if (f >= 2147483520.0f) return 0x7FFFFFFF;
  // Written as a negated comparison because every comparison with NaN is false; f <=
  // -2147483648.0f would let NaN through to the cast.
  if (!(f > -2147483648.0f)) return static_cast<int32_t>(0x80000000u);  // also NaN
  return static_cast<int32_t>(f);
}

// Indexed by op2 & 3, for 0, 4, 12 and 15 fraction bits. With 4 bits, 1.5 becomes the integer 24,
// and 24 becomes 1.5 again.
constexpr float kFixedScale[4] = {1.0f, 16.0f, 4096.0f, 32768.0f};

// The elementary functions: single-precision host library results, clamped, into P.
void exec_efu(VuUnit* u, uint32_t op2, uint32_t fs, uint32_t fsf) {
  const VuVec& v = u->vf[fs];
  const float x = v.f[0], y = v.f[1], z = v.f[2], w = v.f[3], s = v.f[fsf];
  float r;
  uint32_t latency;
  switch (op2) {
    case 0x70: r = (x * x + y * y) + z * z; latency = 10; break;                              // ESADD
    case 0x71: r = 1.0f / ((x * x + y * y) + z * z); latency = 17; break;                     // ERSADD
    case 0x72: r = std::sqrt((x * x + y * y) + z * z); latency = 17; break;                   // ELENG
    case 0x73: r = 1.0f / std::sqrt((x * x + y * y) + z * z); latency = 23; break;            // ERLENG
    case 0x74: r = std::atan2(y, x); latency = 53; break;                                     // EATANxy
    case 0x75: r = std::atan2(z, x); latency = 53; break;                                     // EATANxz
    case 0x76: r = ((x + y) + z) + w; latency = 11; break;                                    // ESUM
    case 0x78: r = std::sqrt(std::fabs(s)); latency = 11; break;                              // ESQRT
    case 0x79: r = 1.0f / std::sqrt(std::fabs(s)); latency = 17; break;                       // ERSQRT
    case 0x7A: r = 1.0f / s; latency = 11; break;                                             // ERCPR
    case 0x7C: r = std::sin(s); latency = 28; break;                                          // ESIN
    case 0x7D: r = std::atan(s); latency = 53; break;                                         // EATAN
    default: r = std::exp(-s); latency = 43; break;                                           // EEXP
  }
  // The unit has room for one pending P, so an earlier result has to be completed before the three
  // fields below are overwritten.
  complete_p(u);
  // Divisions by zero above may give infinity or NaN; the clamp is applied once, to the final
  // result.
  u->p_pending = bits_float(ps2_clamp_bits(float_bits(r)));
  // The value is computed now but is due only after the latency: an ESADD at cycle 100 is ready at
  // cycle 110.
  u->p_ready_cycle = u->cycle + latency;
  u->p_busy = 1;
}

void exec_lower_special(VuUnit* u, uint32_t w, VuBranch*) {
  const uint32_t op2 = f_op2(w);
  const uint32_t ft = f_ft(w), fs = f_fs(w), mask = f_dest(w);
  const uint32_t fsf = f_fsf(w), ftf = f_ftf(w);
  switch (op2) {
    case 0x30:  // MOVE
      if (ft != 0)
        for (int k = 0; k < 4; ++k)
          if (has_field(mask, k)) u->vf[ft].u[k] = u->vf[fs].u[k];
      return;
    case 0x31: {  // MR32
      // A copy, because ft may be the same register as fs. (1, 2, 3, 4) must become (2, 3, 4, 1);
      // rotating in place would read the new x for w and give 2 there.
      const VuVec s = u->vf[fs];
      if (ft != 0)
        for (int k = 0; k < 4; ++k)
          if (has_field(mask, k)) u->vf[ft].u[k] = s.u[(k + 1) & 3];
      return;
    }
    case 0x34: {  // LQI
      // The old address is used and then increased by 1, which is one quadword and not one byte.
      const uint32_t base = vi_get(u, fs);
      load_fields(u, ft, mask, data_qword(u, base));
      vi_set(u, fs, base + 1);
      return;
    }
    case 0x35: {  // SQI
      // In the stores the roles are swapped: ft is the VI address register and fs the VF register
      // that is stored.
      const uint32_t base = vi_get(u, ft);
      store_fields(u, fs, mask, data_qword(u, base));
      vi_set(u, ft, base + 1);
      return;
    }
    case 0x36:  // LQD
      // Decrement first, then load through the new address: a register holding 5 loads quadword 4
      // and ends as 4.
      vi_set(u, fs, vi_get(u, fs) - 1);
      load_fields(u, ft, mask, data_qword(u, vi_get(u, fs)));
      return;
    case 0x37:  // SQD
      vi_set(u, ft, vi_get(u, ft) - 1);
      store_fields(u, fs, mask, data_qword(u, vi_get(u, ft)));
      return;
    case 0x38: exec_div(u, fs, fsf, ft, ftf); return;  // DIV
    case 0x39:                                          // SQRT: not clamped, flags kept
      // Like P, Q has one pending result, so the earlier one is completed before start_q puts in
      // the next.
      complete_q(u);
      start_q(u, std::sqrt(std::fabs(u->vf[ft].f[ftf])), 7);
      return;
    case 0x3A:  // RSQRT
      complete_q(u);
      start_q(u, divide(u, u->vf[fs].f[fsf], std::sqrt(std::fabs(u->vf[ft].f[ftf]))), 13);
      return;
    case 0x3B: complete_q(u); return;  // WAITQ
    // Takes the raw bits of the field; no float is converted to an integer here.
    case 0x3C: vi_set(u, ft, u->vf[fs].u[fsf]); return;  // MTIR
    case 0x3D:  // MFIR
      // The 16-bit register is sign-extended and stored as an integer, not as a float: FFFE
      // becomes FFFFFFFE.
      set_fields(u, ft, mask, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(vi_get(u, fs)))));
      return;
    case 0x3E: case 0x3F: {  // ILWR, ISWR
      uint8_t* q = data_qword(u, vi_get(u, fs));
      // ISWR writes the register to every selected field, while ILWR below takes the first
      // selected field, in the order x, y, z, w, and stops. With an empty mask both do nothing.
      if (op2 == 0x3F) {
        for (int k = 0; k < 4; ++k)
          if (has_field(mask, k)) store_word(q + 4 * k, vi_get(u, ft));
        return;
      }
      for (int k = 0; k < 4; ++k)
        if (has_field(mask, k)) {
          vi_set(u, ft, load_word(q + 4 * k));
          return;
        }
      return;
    }
    case 0x40: {  // RNEXT
      // A 23-bit shift register: the low bits move up by one and bit 4 XOR bit 22 enters at the
      // bottom. The shifted value stays below 800000, so the addition only puts back the exponent
      // and R stays a float in [1, 2). Example: 3F800010 becomes 3F800021.
      const uint32_t r = *u->r;
      *u->r = (((r & 0x3FFFFF) << 1) | (((r >> 4) ^ (r >> 22)) & 1)) + 0x3F800000u;
      set_fields(u, ft, mask, *u->r);
      return;
    }
    case 0x41: set_fields(u, ft, mask, *u->r); return;  // RGET
    // Only the 23 mantissa bits come from the source; the fixed exponent keeps R in the form that
    // RNEXT expects.
    case 0x42: *u->r = (u->vf[fs].u[fsf] & 0x7FFFFF) | 0x3F800000u; return;  // RINIT
    case 0x43: *u->r = ((u->vf[fs].u[fsf] ^ *u->r) & 0x7FFFFF) | 0x3F800000u; return;  // RXOR
    case 0x64: set_fields(u, ft, mask, float_bits(*u->p)); return;  // MFP
    case 0x68: vi_set(u, ft, u->top); return;                        // XTOP
    case 0x69: vi_set(u, ft, u->itop); return;                       // XITOP
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: {                    // XGKICK
      if (u->index != 1) return;
      // The register counts quadwords; the mask wraps the byte address inside the 16 KB of data
      // memory: 0405 gives 4050 and then 0050.
      const uint32_t addr = (vi_get(u, fs) << 4) & 0x3FF0;
      // The hook gets the packet in bench mode too and before the GS does; without it a re-run
      // would have no output to hash.
      if (VuXgkickHook hook = vu_xgkick_hook()) hook(u->data, addr);
      if (!vu_bench_mode()) vu1_xgkick(u->data, addr);
      return;
    }
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76:
    case 0x78: case 0x79: case 0x7A: case 0x7C: case 0x7D: case 0x7E:
      exec_efu(u, op2, fs, fsf);
      return;
    case 0x7B: complete_p(u); return;  // WAITP
    default:
      if (unknown_should_log(4))
        log_printf("VU%d: unknown lower op2 %02X (%08X) at %04X", static_cast<int>(u->index), op2, w, u->pc);
      return;
  }
}

// Equality compares the values as they are, while the tests against zero need the signed 16-bit
// view: FFFF is -1, so code 2C branches. The default serves 2F, the one remaining code the caller
// passes.
bool branch_taken(uint32_t op, uint32_t s, uint32_t t) {
  const int16_t ss = static_cast<int16_t>(s);
  switch (op) {
    case 0x28: return s == t;
    case 0x29: return s != t;
    case 0x2C: return ss < 0;
    case 0x2D: return ss > 0;
    case 0x2E: return ss <= 0;
    default: return ss >= 0;
  }
}

}  // namespace

namespace vu_detail {
// Gives code outside this file access to exec_efu, which is local to it.
void exec_efu_op(VuUnit* u, uint32_t op2, uint32_t fs, uint32_t fsf) { exec_efu(u, op2, fs, fsf); }
}  // namespace vu_detail

// The operations computed in this function only read the unit and leave their result in wb;
// storing it, with the mask and flags given there, is up to the caller.
void vu_exec_upper(VuUnit* u, uint32_t w, VuWriteBack* wb) {
  // Cleared first because a NOP or an unknown code returns without touching wb again; a reused wb
  // would otherwise repeat the last write.
  wb->kind = VuWriteKind::kNone;
  wb->flags = false;
  wb->mask = 0;
  wb->reg = 0;
  const VuUpperOp d = decode_upper(w);
  if (d.cls == kUpperNop) return;
  if (d.cls == kUpperArith) {
    exec_arith(u, d, wb);
    return;
  }
  const VuVec& s = u->vf[d.fs];
  const VuVec& t = u->vf[d.ft];
  const VuVec& acc = *u->acc;
  const uint32_t op = w & 0x3F;
  if (op < 0x3C) {
    // Second half of a cross product: ACC minus the product of the crossed fields. After OPMULA
    // with a, b comes OPMSUB with b, a. For a = (1, 0, 0) and b = (0, 1, 0), z is 1 * 1 - 0 * 0 =
    // 1.
    if (op == 0x2E) {  // OPMSUB
      wb->kind = VuWriteKind::kVf;
      wb->reg = d.fd;
      wb->mask = kMaskXyz;
      wb->flags = true;
      wb->value[0] = arith_field(kMsub, s.f[1], t.f[2], acc.f[0]);
      wb->value[1] = arith_field(kMsub, s.f[2], t.f[0], acc.f[1]);
      wb->value[2] = arith_field(kMsub, s.f[0], t.f[1], acc.f[2]);
      wb->value[3] = 0;
      return;
    }
    if (unknown_should_log(0))
      log_printf("VU%d: unknown upper op %08X at %04X", static_cast<int>(u->index), w, u->pc);
    return;
  }
  const uint32_t op2 = f_op2(w);
  if (op2 >= 0x10 && op2 < 0x18) {  // ITOF, FTOI: not clamped
    wb->kind = VuWriteKind::kVf;
    wb->reg = d.ft;
    wb->mask = d.mask;
    const float scale = kFixedScale[op2 & 3];
    // All four fields are computed whatever the mask is; wb->mask decides which of them count.
    // FTOI results are integer bits in the same value array.
    for (int k = 0; k < 4; ++k) {
      if (op2 < 0x14) wb->value[k] = float_bits(static_cast<float>(static_cast<int32_t>(s.u[k])) / scale);
      else wb->value[k] = static_cast<uint32_t>(float_to_int(s.f[k] * scale));
    }
    return;
  }
  switch (op2) {
    case 0x1D:  // ABS
      wb->kind = VuWriteKind::kVf;
      wb->reg = d.ft;
      wb->mask = d.mask;
      // Clears the sign on the raw bits, so no float arithmetic can alter the value, and wb->flags
      // stays false.
      for (int k = 0; k < 4; ++k) wb->value[k] = s.u[k] & 0x7FFFFFFFu;
      return;
    case 0x1F: {  // CLIP
      const uint32_t j = clip_judgement(s, t.f[3]);
      wb->kind = VuWriteKind::kClip;
      wb->value[0] = j;
      return;
    }
    case 0x2E:  // OPMULA
      wb->kind = VuWriteKind::kAcc;
      wb->mask = kMaskXyz;
      wb->flags = true;
      wb->value[0] = arith_field(kMul, s.f[1], t.f[2], 0);
      wb->value[1] = arith_field(kMul, s.f[2], t.f[0], 0);
      wb->value[2] = arith_field(kMul, s.f[0], t.f[1], 0);
      wb->value[3] = 0;
      return;
    default:
      if (unknown_should_log(1))
        log_printf("VU%d: unknown upper op2 %02X (%08X) at %04X", static_cast<int>(u->index), op2, w, u->pc);
      return;
  }
}

// Unlike the upper half this writes the unit directly. br is touched only when a branch is taken,
// and taken is never set to false here, so the caller must pass it cleared.
void vu_exec_lower(VuUnit* u, uint32_t w, VuBranch* br) {
  const uint32_t op = w >> 25;
  const uint32_t it = f_ft(w), is = f_fs(w), mask = f_dest(w);
  switch (op) {
    case 0x00:  // LQ
      load_fields(u, it, mask, data_qword(u, vi_get(u, is) + f_imm11(w)));
      return;
    case 0x01:  // SQ
      store_fields(u, is, mask, data_qword(u, vi_get(u, it) + f_imm11(w)));
      return;
    case 0x04: {  // ILW
      const uint8_t* q = data_qword(u, vi_get(u, is) + f_imm11(w));
      // An integer register holds one value, so only the first selected field is loaded.
      for (int k = 0; k < 4; ++k)
        if (has_field(mask, k)) {
          vi_set(u, it, load_word(q + 4 * k));
          return;
        }
      return;
    }
    case 0x05: {  // ISW
      uint8_t* q = data_qword(u, vi_get(u, is) + f_imm11(w));
      for (int k = 0; k < 4; ++k)
        if (has_field(mask, k)) store_word(q + 4 * k, vi_get(u, it));
      return;
    }
    case 0x08: vi_set(u, it, vi_get(u, is) + f_imm15(w)); return;  // IADDIU
    case 0x09: vi_set(u, it, vi_get(u, is) - f_imm15(w)); return;  // ISUBIU
    case 0x10: vi_set(u, 1, (u->vi[kVuClip] & 0xFFFFFF) == f_imm24(w)); return;  // FCEQ
    case 0x11:                                                                    // FCSET
      // The readable clip flags and clip_shift are set together, so the two agree after FCSET.
      u->vi[kVuClip] = f_imm24(w);
      u->clip_shift = f_imm24(w);
      return;
    case 0x12: vi_set(u, 1, (u->vi[kVuClip] & f_imm24(w)) != 0); return;                       // FCAND
    // Gives 1 when flags and immediate together fill all 24 bits: flags FFFF00 with 0000FF do,
    // with 00007F they do not.
    case 0x13: vi_set(u, 1, ((u->vi[kVuClip] & 0xFFFFFF) | f_imm24(w)) == 0xFFFFFF); return;  // FCOR
    case 0x14: vi_set(u, it, (u->status & 0xFFF) == f_imm12(w)); return;                       // FSEQ
    // Only the sticky bits 6 to 11 are replaced; the low six, the flags of the latest result, stay
    // as they are.
    case 0x15: u->status = (f_imm12(w) & ~0x3Fu) | (u->status & 0x3F); return;                 // FSSET
    case 0x16: vi_set(u, it, u->status & f_imm12(w)); return;                                  // FSAND
    case 0x17: vi_set(u, it, u->status | f_imm12(w)); return;                                  // FSOR
    case 0x18: vi_set(u, it, (u->mac & 0xFFFF) == vi_get(u, is)); return;                      // FMEQ
    case 0x1A: vi_set(u, it, u->mac & vi_get(u, is)); return;                                  // FMAND
    case 0x1B: vi_set(u, it, u->mac | vi_get(u, is)); return;                                  // FMOR
    case 0x1C: vi_set(u, it, u->vi[kVuClip] & 0xFFF); return;                                  // FCGET
    case 0x20: case 0x21:  // B, BAL
      // The link skips the branch and its delay slot and counts 8-byte pairs: at pc 0100 it is
      // 0110 >> 3 = 22.
      if (op == 0x21) vi_set(u, it, (u->pc + 16) >> 3);
      br->taken = true;
      // The offset counts pairs from the one after the branch: at pc 0100 an immediate of 3 leads
      // to 0120 and -1 back to 0100. Negative offsets work through unsigned wrap-around, and the
      // mask keeps the target inside micro memory.
      br->target = (u->pc + 8 + static_cast<uint32_t>(f_imm11(w)) * 8) & u->micro_mask;
      return;
    case 0x24: case 0x25:  // JR, JALR
      br->taken = true;
      // The target is read before the link is written, since JALR may name the same register for
      // both.
      br->target = (vi_get(u, is) << 3) & u->micro_mask;
      if (op == 0x25) vi_set(u, it, (u->pc + 16) >> 3);
      return;
    case 0x28: case 0x29: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
      if (branch_taken(op, vi_get(u, is), vi_get(u, it))) {
        br->taken = true;
        br->target = (u->pc + 8 + static_cast<uint32_t>(f_imm11(w)) * 8) & u->micro_mask;
      }
      return;
    // Op 40 holds many instructions, told apart below by the low six bits of the word.
    case 0x40:
      break;
    default:
      if (unknown_should_log(2))
        log_printf("VU%d: unknown lower op %02X (%08X) at %04X", static_cast<int>(u->index), op, w, u->pc);
      return;
  }
  const uint32_t id = f_fd(w);
  switch (w & 0x3F) {
    case 0x30: vi_set(u, id, vi_get(u, is) + vi_get(u, it)); return;  // IADD
    case 0x31: vi_set(u, id, vi_get(u, is) - vi_get(u, it)); return;  // ISUB
    case 0x32: vi_set(u, it, vi_get(u, is) + f_imm5(w)); return;      // IADDI
    // The immediate form puts its result in it, where the register forms around it use id.
    case 0x34: vi_set(u, id, vi_get(u, is) & vi_get(u, it)); return;  // IAND
    case 0x35: vi_set(u, id, vi_get(u, is) | vi_get(u, it)); return;  // IOR
    case 0x3C: case 0x3D: case 0x3E: case 0x3F: exec_lower_special(u, w, br); return;
    default:
      if (unknown_should_log(3))
        log_printf("VU%d: unknown lower op %08X at %04X", static_cast<int>(u->index), w, u->pc);
      return;
  }
}

}  // namespace gm3
