// Building blocks of the VU instruction set, shared by the reference executor and the
// decoded fast path of the interpreter (vu.cpp, vu_ops.cpp). Not for use outside the VU.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/core/float_rules.h"
#include "runtime/graphics/vu.h"

namespace gm3::vu_detail {

// Dest masks: x is bit 3, w bit 0.
inline bool has_field(uint32_t mask, int k) { return (mask >> (3 - k)) & 1u; }
constexpr uint8_t kMaskX = 8, kMaskY = 4, kMaskZ = 2, kMaskW = 1, kMaskXyz = 0xE, kMaskAll = 0xF;
inline uint8_t field_mask(uint32_t field) { return static_cast<uint8_t>(8u >> (field & 3)); }

inline int32_t sign_extend(uint32_t v, int bits) {
  const uint32_t m = 1u << (bits - 1);
  v &= (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

// Instruction fields.
inline uint32_t f_dest(uint32_t w) { return (w >> 21) & 0xF; }
inline uint32_t f_ft(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_fs(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_fd(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_fsf(uint32_t w) { return (w >> 21) & 3; }
inline uint32_t f_ftf(uint32_t w) { return (w >> 23) & 3; }
inline int32_t f_imm5(uint32_t w) { return sign_extend(w >> 6, 5); }
inline int32_t f_imm11(uint32_t w) { return sign_extend(w, 11); }
inline uint32_t f_imm12(uint32_t w) { return (((w >> 21) & 1) << 11) | (w & 0x7FF); }
inline uint32_t f_imm15(uint32_t w) { return (((w >> 21) & 0xF) << 11) | (w & 0x7FF); }
inline uint32_t f_imm24(uint32_t w) { return w & 0xFFFFFF; }
// The special tables' index: bits 6-10 above bits 0-1.
inline uint32_t f_op2(uint32_t w) { return (((w >> 6) & 31) << 2) | (w & 3); }

constexpr uint32_t kUpperI = 1u << 31;
constexpr uint32_t kUpperE = 1u << 30;

// Integer registers: 16 bits; vi0 reads as 0 and is never written.
inline uint32_t vi_get(const VuUnit* u, uint32_t n) { return (n & 15) ? u->vi[n & 15] & 0xFFFF : 0; }
inline void vi_set(VuUnit* u, uint32_t n, uint32_t v) {
  if (n & 15) u->vi[n & 15] = v & 0xFFFF;
}

// A quadword of data memory by index; always inside the memory.
inline uint8_t* data_qword(VuUnit* u, uint32_t index) { return u->data + ((index << 4) & u->data_mask); }
inline uint32_t load_word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_word(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline void load_fields(VuUnit* u, uint32_t ft, uint32_t mask, const uint8_t* src) {
  if (ft == 0) return;
  for (int k = 0; k < 4; ++k)
    if (has_field(mask, k)) u->vf[ft].u[k] = load_word(src + 4 * k);
}
inline void store_fields(VuUnit* u, uint32_t fs, uint32_t mask, uint8_t* dst) {
  for (int k = 0; k < 4; ++k)
    if (has_field(mask, k)) store_word(dst + 4 * k, u->vf[fs].u[k]);
}
inline void set_fields(VuUnit* u, uint32_t ft, uint32_t mask, uint32_t v) {
  if (ft == 0) return;
  for (int k = 0; k < 4; ++k)
    if (has_field(mask, k)) u->vf[ft].u[k] = v;
}

// Upper arithmetic, in the order of the broadcast opcode groups.
enum VuArith : uint8_t { kAdd, kSub, kMadd, kMsub, kMax, kMini, kMul };
enum VuOperand : uint8_t { kOperandBc, kOperandQ, kOperandI, kOperandVec };

// One field of an arithmetic operation, clamped.
inline uint32_t arith_field(uint8_t op, float a, float b, float acc) {
  float r;
  switch (op) {
    case kAdd: r = a + b; break;
    case kSub: r = a - b; break;
    case kMadd: { const float p = a * b; r = p + acc; break; }
    case kMsub: { const float p = a * b; r = acc - p; break; }
    case kMax: r = a > b ? a : b; break;
    case kMini: r = a < b ? a : b; break;
    default: r = a * b; break;
  }
  return ps2_clamp_bits(float_bits(r));
}
inline bool arith_sets_flags(uint8_t op) { return op != kMax && op != kMini; }

// The arithmetic operation of an upper code 0x00-0x2F (standard opcode or op2), or false.
inline bool arith_of(uint32_t code, uint8_t* op, uint8_t* operand) {
  if (code < 0x1C) {
    *op = static_cast<uint8_t>(code >> 2);
    *operand = kOperandBc;
    return true;
  }
  static constexpr uint8_t kOps[20] = {kMul, kMax, kMul, kMini, kAdd, kMadd, kAdd, kMadd, kSub, kMsub,
                                       kSub, kMsub, kAdd, kMadd, kMul, kMax, kSub, kMsub, 0xFF, kMini};
  static constexpr uint8_t kOperands[20] = {kOperandQ, kOperandI, kOperandI, kOperandI, kOperandQ,
                                            kOperandQ, kOperandI, kOperandI, kOperandQ, kOperandQ,
                                            kOperandI, kOperandI, kOperandVec, kOperandVec, kOperandVec,
                                            kOperandVec, kOperandVec, kOperandVec, 0xFF, kOperandVec};
  if (code >= 0x30 || kOps[code - 0x1C] == 0xFF) return false;
  *op = kOps[code - 0x1C];
  *operand = kOperands[code - 0x1C];
  return true;
}

// A decoded upper instruction.
enum VuUpperClass : uint8_t { kUpperNop, kUpperArith, kUpperOther };
struct VuUpperOp {
  uint8_t cls, op, operand, to_acc, fd, fs, ft, mask, bc;
};
inline VuUpperOp decode_upper(uint32_t w) {
  VuUpperOp d{};
  d.cls = kUpperOther;
  d.fd = static_cast<uint8_t>(f_fd(w));
  d.fs = static_cast<uint8_t>(f_fs(w));
  d.ft = static_cast<uint8_t>(f_ft(w));
  d.mask = static_cast<uint8_t>(f_dest(w));
  d.bc = static_cast<uint8_t>(w & 3);
  const uint32_t op = w & 0x3F;
  if (op < 0x3C) {
    if (op != 0x2E && arith_of(op, &d.op, &d.operand)) d.cls = kUpperArith;
    return d;
  }
  const uint32_t op2 = f_op2(w);
  if (op2 == 0x2F) {
    d.cls = kUpperNop;
  } else if (op2 < 0x2E && arith_of(op2, &d.op, &d.operand) && arith_sets_flags(d.op)) {
    d.cls = kUpperArith;
    d.to_acc = 1;
  }
  return d;
}

// The MAC flags of a result's dest fields: zero, sign and overflow (underflow never).
inline uint32_t mac_of(const uint32_t value[4], uint32_t mask) {
  uint32_t mac = 0;
  for (int k = 0; k < 4; ++k) {
    if (!has_field(mask, k)) continue;
    const uint32_t mag = value[k] & 0x7FFFFFFFu;
    if (mag == 0) mac |= 1u << (3 - k);
    if (value[k] >> 31) mac |= 1u << (7 - k);
    if (mag == 0x7F7FFFFFu) mac |= 1u << (15 - k);
  }
  return mac;
}

// Computes an arithmetic upper operation from its decoded form.
inline void exec_arith(VuUnit* u, const VuUpperOp& d, VuWriteBack* wb) {
  const VuVec& a = u->vf[d.fs];
  const VuVec& acc = *u->acc;
  float b[4];
  switch (d.operand) {
    case kOperandBc: b[0] = b[1] = b[2] = b[3] = u->vf[d.ft].f[d.bc]; break;
    case kOperandQ: b[0] = b[1] = b[2] = b[3] = *u->q; break;
    case kOperandI: b[0] = b[1] = b[2] = b[3] = *u->i; break;
    default: for (int k = 0; k < 4; ++k) b[k] = u->vf[d.ft].f[k]; break;
  }
  for (int k = 0; k < 4; ++k)
    wb->value[k] = has_field(d.mask, k) ? arith_field(d.op, a.f[k], b[k], acc.f[k]) : 0;
  wb->kind = d.to_acc ? VuWriteKind::kAcc : VuWriteKind::kVf;
  wb->reg = d.fd;
  wb->mask = d.mask;
  wb->flags = arith_sets_flags(d.op);
}

// The stall sources of a pair: a vf register and the fields it reads.
struct VuSource {
  uint8_t reg, mask;
};
// Fills up to four sources (register 0 and empty masks left out) and returns their count.
int pair_sources(uint32_t upper, uint32_t lower, VuSource out[4]);
// The vf register and fields the lower instruction loads (for its ready time), or false.
bool lower_load_target(uint32_t lower, uint8_t* reg, uint8_t* mask);

// Q and P pipelines.
inline void complete_q(VuUnit* u) {
  if (!u->q_busy) return;
  if (u->q_ready_cycle > u->cycle) u->cycle = u->q_ready_cycle;
  *u->q = u->q_pending;
  u->q_busy = 0;
}
inline void start_q(VuUnit* u, float value, uint32_t latency) {
  u->q_pending = value;
  u->q_ready_cycle = u->cycle + latency;
  u->q_busy = 1;
}
inline void complete_p(VuUnit* u) {
  if (!u->p_busy) return;
  if (u->p_ready_cycle > u->cycle) u->cycle = u->p_ready_cycle;
  *u->p = u->p_pending;
  u->p_busy = 0;
}

// The division rule of DIV and RSQRT, with its immediate status changes.
inline float divide(VuUnit* u, float num, float den) {
  const uint32_t nb = float_bits(num), db = float_bits(den);
  if ((db & 0x7FFFFFFFu) == 0) {
    if ((nb & 0x7FFFFFFFu) == 0) u->status |= kVuStatusI | kVuStatusIS;
    else u->status |= kVuStatusD | kVuStatusDS;
    return bits_float(((nb ^ db) & 0x80000000u) | 0x7F7FFFFFu);
  }
  u->status &= ~(kVuStatusI | kVuStatusD);
  return bits_float(ps2_clamp_bits(float_bits(num / den)));
}
inline void exec_div(VuUnit* u, uint32_t fs, uint32_t fsf, uint32_t ft, uint32_t ftf) {
  complete_q(u);
  start_q(u, divide(u, u->vf[fs].f[fsf], u->vf[ft].f[ftf]), 7);
}

// An elementary function (op2 0x70-0x7E) of vf[fs] into the P pipeline.
void exec_efu_op(VuUnit* u, uint32_t op2, uint32_t fs, uint32_t fsf);

// Counts one unknown instruction of a kind (0-4) and tells whether it is still logged.
bool unknown_should_log(int kind);

// CLIP's judgement of x, y, z of s against |w|: bits +x, -x, +y, -y, +z, -z from bit 0.
inline uint32_t clip_judgement(const VuVec& s, float w) {
  const float lim = std::fabs(w);
  uint32_t j = 0;
  if (s.f[0] > lim) j |= 1;
  if (s.f[0] < -lim) j |= 2;
  if (s.f[1] > lim) j |= 4;
  if (s.f[1] < -lim) j |= 8;
  if (s.f[2] > lim) j |= 16;
  if (s.f[2] < -lim) j |= 32;
  return j;
}

}  // namespace gm3::vu_detail
