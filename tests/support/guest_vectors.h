// FVectors in guest memory for tests: write four floats, read them back.
#pragma once

#include <vector>

#include "runtime/core/memory.h"

namespace gm3::test {

inline void put_vec(GuestAddr at, float x, float y, float z, float w) {
  mem_write_f32(at, x);
  mem_write_f32(at + 4, y);
  mem_write_f32(at + 8, z);
  mem_write_f32(at + 12, w);
}
// The first n floats at `at`.
inline std::vector<float> read_vec(GuestAddr at, int n = 4) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(at + 4u * static_cast<uint32_t>(i)));
  return v;
}

}  // namespace gm3::test
