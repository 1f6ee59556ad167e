// Small helpers for putting test data into guest memory and reading it back.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/memory.h"

namespace gm3::test {

inline void put_guest_string(uint32_t addr, const std::string& s) {
  guest_write_bytes(addr, s.data(), s.size());
  mem_write8(addr + static_cast<uint32_t>(s.size()), 0);
}

inline std::string guest_bytes(uint32_t addr, size_t n) {
  std::string s(n, '\0');
  guest_read_bytes(addr, s.data(), n);
  return s;
}

}  // namespace gm3::test
