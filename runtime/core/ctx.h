// The register state of the emulated Emotion Engine, one record per guest thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace gm3 {

using GuestAddr = uint32_t;

// One 128-bit general register. 64-bit instructions use the low doubleword,
// the multimedia instructions all four words.
union Reg128 {
  uint64_t ud[2];
  int64_t sd[2];
  uint32_t uw[4];
  int32_t sw[4];
  uint16_t uh[8];
  uint8_t ub[16];
};
static_assert(sizeof(Reg128) == 16);

// One VU0 vector register: x, y, z, w.
union VuVec {
  float f[4];
  uint32_t u[4];
};
static_assert(sizeof(VuVec) == 16);

inline uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// MIPS register numbers.
enum GprIndex : int {
  kZero = 0, kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7,
  kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kT5 = 13, kT6 = 14, kT7 = 15,
  kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kS4 = 20, kS5 = 21, kS6 = 22, kS7 = 23,
  kT8 = 24, kT9 = 25, kK0 = 26, kK1 = 27, kGp = 28, kSp = 29, kFp = 30, kRa = 31,
};

// VU0 control register numbers as CFC2/CTC2 name them.
enum VuCtrlIndex : int {
  kVuStatus = 16, kVuMac = 17, kVuClip = 18, kVuR = 20, kVuI = 21, kVuQ = 22,
  kVuTpc = 26, kVuCmsar0 = 27, kVuFbrst = 28, kVuVpuStat = 29, kVuCmsar1 = 31,
};

struct alignas(16) Ctx {
  Reg128 gpr[32];
  uint64_t hi, hi1;
  uint64_t lo, lo1;
  uint64_t sa;
  uint32_t fpr[32];
  uint32_t fpu_acc;
  uint32_t fcr31;
  VuVec vf[32];
  uint32_t vi[32];
  VuVec vu_acc;
  float q;
  float i;
  float p;
  uint32_t r;
  uint32_t cop0[32];
  uint32_t pc;
  uint32_t thread_id;

  // The cleared state every creator of a context starts from: all zero, vf0.w = 1.0.
  void clear() {
    std::memset(static_cast<void*>(this), 0, sizeof(Ctx));
    vf[0].u[3] = 0x3F800000u;
  }

  // General registers: low 64 bits, and the 32-bit view that guest addresses use.
  uint64_t r64(int n) const { return gpr[n].ud[0]; }
  uint32_t r32(int n) const { return gpr[n].uw[0]; }
  int32_t s32(int n) const { return gpr[n].sw[0]; }
  void set_r64(int n, uint64_t v) { if (n != 0) gpr[n].ud[0] = v; }
  // A 32-bit result, sign-extended to 64 bits as the R5900 stores it.
  void set_r32(int n, uint32_t v) { set_r64(n, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))); }

  uint32_t a0() const { return r32(kA0); }
  uint32_t a1() const { return r32(kA1); }
  uint32_t a2() const { return r32(kA2); }
  uint32_t a3() const { return r32(kA3); }
  uint32_t t0() const { return r32(kT0); }
  uint32_t t1() const { return r32(kT1); }
  uint32_t t2() const { return r32(kT2); }
  uint32_t t3() const { return r32(kT3); }
  uint32_t v0() const { return r32(kV0); }
  uint32_t v1() const { return r32(kV1); }
  int32_t v0_s32() const { return s32(kV0); }
  uint32_t sp() const { return r32(kSp); }
  uint32_t gp() const { return r32(kGp); }
  uint32_t ra() const { return r32(kRa); }
  void set_a0(uint32_t v) { set_r32(kA0, v); }
  void set_a1(uint32_t v) { set_r32(kA1, v); }
  void set_a2(uint32_t v) { set_r32(kA2, v); }
  void set_a3(uint32_t v) { set_r32(kA3, v); }
  void set_v0(uint32_t v) { set_r32(kV0, v); }
  void set_v1(uint32_t v) { set_r32(kV1, v); }
  void set_v0_64(uint64_t v) { set_r64(kV0, v); }
  void set_sp(uint32_t v) { set_r32(kSp, v); }
  void set_gp(uint32_t v) { set_r32(kGp, v); }
  void set_ra(uint32_t v) { set_r32(kRa, v); }

  // FPU registers as floats and as bit patterns.
  float f(int n) const { return bits_float(fpr[n]); }
  void set_f(int n, float v) { fpr[n] = float_bits(v); }
};

static_assert(alignof(Ctx) == 16);
static_assert(sizeof(Ctx) % 16 == 0);

}  // namespace gm3
