// The vector steps against their field-by-field definitions, bit for bit, over the values the
// float rules treat apart (zeros of both signs, denormals, the smallest and largest normals,
// infinities, a NaN) and many more drawn at random over every exponent.
#include "game/utilities/vector_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/guest_fixture.h"

namespace gm3::game::util {
namespace {

float f(uint32_t bits) { return bits_float(bits); }
// The references wrap each single operation in this, not just the final one, because a product or
// partial sum held to the rules early can change the bits of the result.
float c(float v) { return ps2_clamp(v); }

// The steps as their fields define them.
Vec ref_sub(const Vec& a, const Vec& b) { return {c(a.x - b.x), c(a.y - b.y), c(a.z - b.z), a.w}; }
Vec ref_add(const Vec& a, const Vec& b) { return {c(a.x + b.x), c(a.y + b.y), c(a.z + b.z), a.w}; }
Vec ref_scale(const Vec& v, float s) { return {c(v.x * s), c(v.y * s), c(v.z * s), v.w}; }
// The grouping is part of the definition: x and y are added first, then z, since another order can
// round to other bits.
float ref_square_sum(const Vec& v) { return c(c(c(v.x * v.x) + c(v.y * v.y)) + c(v.z * v.z)); }
Vec ref_cross(const Vec& u, const Vec& w) {
  return {c(c(u.y * w.z) - c(w.y * u.z)), c(c(u.z * w.x) - c(w.z * u.x)), c(c(u.x * w.y) - c(w.x * u.y)), 0.0f};
}
// Takes rows that load_vec has already held to the rules, while transform loads its own from guest
// memory. The lambda's parameters skip the name c, which would hide the clamp function.
Vec ref_transform(const Vec& v, const Vec r[4]) {
  auto lane = [&](float a, float b, float d, float e) {
    return c(c(c(c(a * v.x) + c(b * v.y)) + c(d * v.z)) + c(e * v.w));
  };
  return {lane(r[0].x, r[1].x, r[2].x, r[3].x), lane(r[0].y, r[1].y, r[2].y, r[3].y), lane(r[0].z, r[1].z, r[2].z, r[3].z),
          lane(r[0].w, r[1].w, r[2].w, r[3].w)};
}

// Compares bit patterns, not values: 0.0 and -0.0 are equal as floats but differ here, and a NaN
// matches an identical NaN. EXPECT instead of ASSERT lets all four fields of a case be reported.
void expect_same(const Vec& got, const Vec& want, const char* step, int k) {
  EXPECT_EQ(float_bits(got.x), float_bits(want.x)) << step << " case " << k << " x";
  EXPECT_EQ(float_bits(got.y), float_bits(want.y)) << step << " case " << k << " y";
  EXPECT_EQ(float_bits(got.z), float_bits(want.z)) << step << " case " << k << " z";
  EXPECT_EQ(float_bits(got.w), float_bits(want.w)) << step << " case " << k << " w";
}

// Operand values: the special ones first, then random bit patterns (no NaN: with two NaN
// operands the one a product passes on depends on the operand order the compiler chose).
std::vector<float> operand_values() {
  std::vector<float> v;
  // The last four put squares at the edges of the normal range: 2^-64 squared is 2^-128, a
  // denormal; 2^-63 squared is 2^-126, the smallest normal; just under 2^64 squared stays just
  // finite.
  for (uint32_t bits : {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x80800000u, 0x7F7FFFFFu,
                        0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x3F800000u, 0xBFC00000u, 0x1F800000u, 0x9F000001u,
                        0x5F7FFFFFu, 0x20000000u})
    v.push_back(f(bits));
  // A fixed seed gives the same values on each run, so a case number in a failure message can be
  // reproduced.
  std::mt19937 rng(230);
  while (v.size() < 400) {
    const uint32_t bits = rng();
    // All exponent bits set with a nonzero mantissa is a NaN; an infinity has a zero mantissa and
    // is kept.
    if ((bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0) continue;
    v.push_back(f(bits));
  }
  return v;
}

#if defined(__SSE2__)
TEST(VectorStepsTest, LaneClampIsTheScalarRuleOnEveryLane) {
  std::vector<uint32_t> bits;
  for (uint32_t sign : {0u, 0x80000000u})
    for (uint32_t exponent : {0u, 1u, 2u, 0x7Fu, 0xFEu, 0xFFu})
      for (uint32_t mantissa : {0u, 1u, 0x400000u, 0x7FFFFFu}) bits.push_back(sign | exponent << 23 | mantissa);
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; ++k) bits.push_back(rng());
  // The start moves by one pattern, so each vector mixes unlike neighbours and a lane that leaked
  // into another would show. The offsets 5 and 11 run past the end at the last starts, hence the
  // modulo.
  for (size_t k = 0; k + 4 <= bits.size(); k += 1) {
    uint32_t in[4] = {bits[k], bits[(k + 1) % bits.size()], bits[(k + 5) % bits.size()], bits[(k + 11) % bits.size()]};
    __m128 v;
    std::memcpy(&v, in, 16);
    uint32_t out[4];
    const __m128 r = fsteps::lanes::clamp(v);
    std::memcpy(out, &r, 16);
    for (int j = 0; j < 4; ++j) ASSERT_EQ(out[j], ps2_clamp_bits(in[j])) << std::hex << in[j];
  }
}
#endif

TEST(VectorStepsTest, StepsMatchTheirFieldByFieldForms) {
  const std::vector<float> vals = operand_values();
  const size_t n = vals.size();
  // The strides 1, 7, 13 and 31 share no factor with the 400 values, so each field can reach all
  // of them. For k = 0 the indices are 0, 1, 5 and 3: both zeros, the negative smallest normal and
  // a negative denormal.
  auto vec_at = [&](size_t k) { return Vec{vals[k % n], vals[(k * 7 + 1) % n], vals[(k * 13 + 5) % n], vals[(k * 31 + 3) % n]}; };
  for (int k = 0; k < 4000; ++k) {
    const Vec a = vec_at(static_cast<size_t>(k)), b = vec_at(static_cast<size_t>(k) * 17 + 11);
    const float s = vals[(static_cast<size_t>(k) * 5 + 2) % n];
    expect_same(sub_xyz(a, b), ref_sub(a, b), "sub_xyz", k);
    expect_same(add_xyz(a, b), ref_add(a, b), "add_xyz", k);
    expect_same(scale_xyz(a, s), ref_scale(a, s), "scale_xyz", k);
    expect_same(cross(a, b), ref_cross(a, b), "cross", k);
    EXPECT_EQ(float_bits(square_sum(a)), float_bits(ref_square_sum(a))) << "square_sum case " << k;
    // Stops after the first bad case, once all of its steps have been reported.
    if (HasFailure()) return;
  }
  // One quiet NaN among clamped operands.
  const Vec nan_vec{f(0x7FC00000u), f(0xFFC00001u), 1.0f, f(0x7FC00000u)};
  // Holds no NaN, so each operation below meets at most one and operand order cannot matter.
  // sub_xyz must return the NaN w of its first operand untouched, and add_xyz must keep 4.0
  // although the other w is a NaN.
  const Vec plain{2.0f, -3.0f, f(0x7F7FFFFFu), 4.0f};
  expect_same(sub_xyz(nan_vec, plain), ref_sub(nan_vec, plain), "sub_xyz nan", 0);
  expect_same(add_xyz(plain, nan_vec), ref_add(plain, nan_vec), "add_xyz nan", 0);
  expect_same(scale_xyz(plain, f(0x7FC00000u)), ref_scale(plain, f(0x7FC00000u)), "scale_xyz nan", 0);
}

class VectorStepsMemoryTest : public test::GuestCallTest {};

TEST_F(VectorStepsMemoryTest, LoadsAndTransformsMatchTheirFieldByFieldForms) {
  const std::vector<float> vals = operand_values();
  const size_t n = vals.size();
  constexpr GuestAddr kRows = 0x00100000;
  for (int k = 0; k < 600; ++k) {
    const size_t base = static_cast<size_t>(k) * 19;
    // Twenty floats: sixteen for the four matrix rows, then the vector at +64.
    for (uint32_t i = 0; i < 20; ++i) mem_write_f32(kRows + 4 * i, vals[(base + i * 23) % n]);
    // A loaded field is the stored one held to the rules.
    const Vec row = load_vec(kRows);
    expect_same(row, {c(mem_read_f32(kRows)), c(mem_read_f32(kRows + 4)), c(mem_read_f32(kRows + 8)), c(mem_read_f32(kRows + 12))},
                "load_vec", k);
    const Vec r[4] = {load_vec(kRows), load_vec(kRows + 16), load_vec(kRows + 32), load_vec(kRows + 48)};
    const Vec v = load_vec(kRows + 64);
    expect_same(transform(v, kRows), ref_transform(v, r), "transform", k);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace gm3::game::util
