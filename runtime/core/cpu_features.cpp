#include "runtime/core/cpu_features.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define GM3_X86 1
#endif

namespace gm3 {
namespace {

#if GM3_X86
// The answers may be asked for before the constructors that would set up the processor's
// description have run (other files ask while their own globals are set up).
bool supports_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
bool supports_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// AVX-512 F, BW, VL and VBMI, with the operating system saving the opmask and all of the ZMM
// registers (XCR0 bits 5-7) besides the SSE and AVX state (bits 1-2).
bool supports_avx512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;  // OSXSAVE
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool f = b & (1u << 16), bw = b & (1u << 30), vl = b & (1u << 31), vbmi = c & (1u << 1);
  if (!(f && bw && vl && vbmi)) return false;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xE6) == 0xE6 && supports_avx2();
}
#else
bool supports_ssse3() { return false; }
bool supports_avx2() { return false; }
bool supports_avx512() { return false; }
#endif

}  // namespace

bool cpu_has_ssse3() {
  static const bool has = supports_ssse3();
  return has;
}
bool cpu_has_avx2() {
  static const bool has = supports_avx2();
  return has;
}
bool cpu_has_avx512() {
  static const bool has = supports_avx512();
  return has;
}

}  // namespace gm3
