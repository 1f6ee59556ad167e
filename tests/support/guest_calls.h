// Calls and lookups by an address a test computed (a row of a table it walks, a word it wrote,
// an address found by a symbol). The dispatcher's calls by address take only addresses the code
// names (CodeAddr), so a test that runs or looks up the function at a computed address goes
// through these: the table's own row, and a test that fails where no function starts there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ios>

#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"

namespace gm3::test {

// The row of the table in force that starts at addr, or null.
inline const GuestFunction* guest_row_at(uint32_t addr) {
  const auto table = guest_function_table();
  const auto it = std::lower_bound(table.begin(), table.end(), addr, [](const GuestFunction& f, uint32_t a) {
    return static_cast<uint32_t>(f.guest_addr) < a;
  });
  if (it == table.end() || static_cast<uint32_t>(it->guest_addr) != addr) return nullptr;
  return &*it;
}

// Runs the function of the table that starts at addr; the test fails where none does.
inline void call_guest_at(Ctx* ctx, uint32_t addr) {
  const GuestFunction* f = guest_row_at(addr);
  if (f == nullptr) {
    ADD_FAILURE() << "no function starts at " << std::hex << addr;
    return;
  }
  call_game(ctx, f->fn);
}

}  // namespace gm3::test
