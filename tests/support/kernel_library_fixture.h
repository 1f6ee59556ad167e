// Tests of the guest kernel library's routines: the kernel fixture (the test body runs as
// guest thread 1 on main_ctx) with a guest stack, and a symbol table that places every
// function known only by name at an address of its own, so that their entries are known.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/kernel_fixture.h"

namespace gm3::test {

class KernelLibraryTest : public KernelTest {
 protected:
  static constexpr uint32_t kStackTop = 0x01F00000;
  static constexpr uint32_t kFirstLocalEntry = 0x01C00000;

  void SetUp() override {
    KernelTest::SetUp();
    main_ctx.set_sp(kStackTop);
    install_with_locals({});
  }
  void TearDown() override {
    install_guest_tables({});
    KernelTest::TearDown();
  }

  // A symbol for every name-only function, at kFirstLocalEntry + 16 x its index.
  static std::vector<GuestSymbol> local_symbols() {
    std::vector<GuestSymbol> symbols;
    uint32_t addr = kFirstLocalEntry;
    for (const GuestLocal& l : build_time_local_functions()) {
      symbols.push_back({addr, 16, 1, l.name});
      addr += 16;
    }
    return symbols;
  }

  // The table: the build-time rows, the name-only functions' symbols and the test's own rows.
  void install_with_locals(std::vector<GuestFunction> extra) {
    install_guest_tables(local_symbols());
    std::vector<GuestFunction> rows(guest_function_table().begin(), guest_function_table().end());
    rows.insert(rows.end(), extra.begin(), extra.end());
    install_guest_function_table(std::move(rows));
  }

  // The address the table gives a name-only function (0 when it has none).
  static uint32_t local_entry(std::string_view name) {
    const GuestSymbol* s = find_guest_symbol_by_name(name);
    return s ? s->guest_addr : 0;
  }
};

}  // namespace gm3::test
