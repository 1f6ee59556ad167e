/*
 * Builds a VU1 workload as a micro program, the data it reads and its executed-pair count; they
 * share quadword addresses and the loop's length, so they must change together.
 */
#include "tests/support/vu_programs.h"

#include <cstring>
#include <random>

namespace gm3::test {

using namespace vuasm;

// The ibne at pair 19 counts from the pair after it, 20 - 13 = 7, so a pair added to the loop
// changes the offset.
VuProgram transform_and_kick_program() {
  VuProgram p;
  p.add(unop(), lq(XYZW, 1, 0, 0))
      .add(unop(), lq(XYZW, 2, 0, 1))
      .add(unop(), lq(XYZW, 3, 0, 2))
      .add(unop(), lq(XYZW, 4, 0, 3))
      .add(unop(), ilw(X, 6, 0, 10))
      .add(unop(), iaddiu(2, 0, 16))
      .add(unop(), iaddiu(3, 0, 513))
      // loop (pair 7)
      .add(unop(), lqi(XYZW, 5, 2))
      .add(uabc(kMul, FX, XYZW, 1, 5), lnop())
      .add(uabc(kMadd, FY, XYZW, 2, 5), lnop())
      .add(uabc(kMadd, FZ, XYZW, 3, 5), lnop())
      .add(ubc(kMadd, FW, XYZW, 6, 4, 5), lnop())
      .add(clip(6, 6), div(0, FW, 6, FW))
      .add(unop(), waitq())
      .add(uq(kMul, XYZ, 7, 6), iaddi(6, 6, -1))
      .add(ftoi(4, XYZW, 8, 7), lnop())
      .add(unop(), fcand(0x3F))
      .add(unop(), sqi(XYZW, 8, 3))
      .add(unop(), iadd(7, 7, 1))
      .add(unop(), ibne(6, 0, -13))
      .add(unop(), lnop())
      .add(unop(), iaddiu(5, 0, 512))
      .add(unop(), xgkick(5))
      .end();
  return p;
}

void transform_and_kick_data(uint8_t* data, uint32_t vertices, uint32_t seed) {
  auto put = [&](uint32_t qword, int k, uint32_t v) { std::memcpy(data + 16 * qword + 4 * k, &v, 4); };
  auto putf = [&](uint32_t qword, int k, float f) { std::memcpy(data + 16 * qword + 4 * k, &f, 4); };
  const float m[4][4] = {{1.2f, 0.1f, 0, 0}, {-0.1f, 1.3f, 0.2f, 0}, {0, -0.2f, 0.9f, 1}, {5, -3, 20, 1}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) putf(c, k, m[c][k]);
  put(10, 0, vertices);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-40.0f, 40.0f);
  // At 400 vertices the input ends at quadword 415, below the tag at 512.
  for (uint32_t n = 0; n < vertices; ++n) {
    putf(16 + n, 0, pos(rng));
    putf(16 + n, 1, pos(rng));
    // The matrix gives w = z + 1, so the divisor stays about 21 to 101, clear of zero.
    putf(16 + n, 2, pos(rng) + 60.0f);
    putf(16 + n, 3, 1.0f);
  }
  // GIF tag: NLOOP = vertices, EOP, PACKED, one register (XYZ2).
  put(512, 0, (vertices & 0x7FFF) | 0x8000);
  put(512, 1, 1u << 28);
  put(512, 2, 0x5);
  put(512, 3, 0);
}

// 3 vertices give 7 + 42 + 3 = 52; the loop tests its count after the body, so this needs at least
// one vertex.
uint64_t transform_and_kick_pairs(uint32_t vertices) { return 7 + 14ull * vertices + 3; }

}  // namespace gm3::test
