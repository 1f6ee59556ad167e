// The fixture of the sound tests: the kernel library fixture (the test body is guest thread 1
// with a guest stack) with a symbol table that places every function known only by name and
// every sound global known only by its symbol, and the game's global pointer; the sound code's
// data that only its code gives is read from the sound sites fixture's code first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/sound_sites_fixture.h"
#include "tests/support/sound_symbols.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::test {

class SoundTest : public KernelLibraryTest {
 protected:
  static constexpr uint32_t kGp = 0x0193F5F0;
  static constexpr uint32_t kFirstDataSymbol = 0x01D00000;

  void SetUp() override {
    KernelLibraryTest::SetUp();
    game::reset_sound_reports_for_tests();
    main_ctx.set_gp(kGp);
    sites_read_ = read_sound_sites_from_fixture();
    install_sound_tables();
  }
  void TearDown() override {
    game::sound_sites::reset();
    KernelLibraryTest::TearDown();
  }
  // Whether the sound sites were read from the fixture's code (see sound_sites_fixture.h).
  bool sites_read() const { return sites_read_; }

  // The kernel library fixture's table (every name-only function at kFirstLocalEntry + 16 x its
  // index) with the sound globals from kFirstDataSymbol on and the globals `more` from more_at
  // on (each 16-byte aligned). The symbols are given again as a whole: the table keeps its own
  // copies of the names.
  void install_sound_tables(const std::vector<SoundSymbol>& more = {}, uint32_t more_at = 0) {
    std::vector<GuestSymbol> symbols = local_symbols();
    const auto place = [&symbols](const std::vector<SoundSymbol>& list, uint32_t data) {
      for (const SoundSymbol& s : list) {
        symbols.push_back({data, s.size, 0, s.name});
        data += (s.size + 15u) & ~15u;
      }
    };
    place(sound_data_symbols(), kFirstDataSymbol);
    place(more, more_at);
    install_guest_tables(std::move(symbols));
  }

  uint32_t run(GuestFn fn, std::initializer_list<uint32_t> args = {}) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    int k = 0;
    for (uint32_t v : args) main_ctx.set_r32(kRegs[k++], v);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }
  int32_t run_s32(GuestFn fn, std::initializer_list<uint32_t> args = {}) {
    return static_cast<int32_t>(run(fn, args));
  }

 private:
  bool sites_read_ = false;
};

}  // namespace gm3::test
