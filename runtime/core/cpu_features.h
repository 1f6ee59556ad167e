#pragma once
// What the processor offers beyond SSE2 (every x86-64 processor has SSE2), and the attributes
// that let one function use more than the build's baseline. Code built with these attributes
// runs only after the matching question here said yes; each answer is asked once and kept.

#define GM3_SSSE3 __attribute__((target("ssse3")))
#define GM3_AVX2 __attribute__((target("avx2")))
#define GM3_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace gm3 {

bool cpu_has_ssse3();
bool cpu_has_avx2();
// AVX-512 BW, VL and VBMI (the forms GM3_AVX512 allows), with the operating system saving the
// opmask and ZMM registers.
bool cpu_has_avx512();

}  // namespace gm3
