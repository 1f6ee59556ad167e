// Vectors and matrices in guest memory for the secondary motion's tests: floats written and
// read back, unit and translation matrices, and a component-wise near comparison.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/memory.h"

namespace gm3::game::motion_test {

using V = std::vector<float>;

inline void put(GuestAddr a, const V& v) {
  for (size_t i = 0; i < v.size(); ++i) mem_write_f32(a + 4 * static_cast<uint32_t>(i), v[i]);
}
inline V got(GuestAddr a, uint32_t n = 4) {
  V v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}
inline void unit(GuestAddr m) {
  for (uint32_t i = 0; i < 16; ++i) mem_write_f32(m + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}
inline void translation(GuestAddr m, float x, float y, float z) {
  unit(m);
  put(m + 48, {x, y, z, 1});
}
inline void expect_near(const V& a, const V& b, float tol, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " [" << i << "]";
}

}  // namespace gm3::game::motion_test
