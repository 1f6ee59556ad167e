// What the script-command tests share: a context with a guest stack, the argument texts and
// their array as the interpreter lays them out, readable call records, and the game texts
// known by symbol placed at addresses of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::test {

class XcmdTest : public GuestCallTest {
 protected:
  static constexpr GuestAddr kArgv = 0x00190000, kArgTexts = 0x00190100;
  static constexpr GuestAddr kSymbolTexts = 0x00198000;  // game texts known by symbol
  // The bank the commands run for, with trigger state of its own (set_up_bank_state).
  static constexpr int32_t kBank = 20;
  static constexpr GuestAddr kOther = 0x00300000, kVariables = 0x00300100, kFlags = 0x00300400;
  using Lines = std::vector<std::string>;

  void TearDown() override {
    if (!symbols_.empty()) install_guest_tables({});
  }

  // Places the game texts (symbol, contents) in guest memory and installs their symbols.
  void texts(std::initializer_list<std::pair<const char*, const char*>> named) {
    GuestAddr at = kSymbolTexts + 64 * static_cast<uint32_t>(symbols_.size());
    for (const auto& [name, contents] : named) {
      put_guest_string(at, contents);
      symbols_.push_back({at, 64, 0, name});
      at += 64;
    }
    install_guest_tables(symbols_);
  }

  // Runs the command with these argument texts for `bank`; the result register's value.
  uint32_t command(GuestFn fn, const std::vector<std::string>& args, int32_t bank = 20) {
    GuestAddr at = kArgTexts;
    for (uint32_t i = 0; i < args.size(); ++i) {
      put_guest_string(at, args[i]);
      mem_write32(kArgv + 4 * i, at);
      at += static_cast<uint32_t>(args[i].size() + 1);
    }
    ctx.set_a0(static_cast<uint32_t>(args.size()));
    ctx.set_a1(kArgv);
    ctx.set_a2(static_cast<uint32_t>(bank));
    lines.clear();
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // kBank with 32 variables and 64 event flags of its own.
  static void set_up_bank_state() {
    mem_write16(kOther + game::other_section::kNumVariables, 32);
    mem_write16(kOther + game::other_section::kNumEventFlags, 64);
    game::OthData.set(kBank, kOther);
    game::TempVariable.set(kBank, kVariables);
    game::TempEventFlag.set(kBank, kFlags);
  }
  static int32_t local(uint32_t i) { return static_cast<int32_t>(mem_read32(kVariables + 4 * i)); }
  static void local(uint32_t i, int32_t v) { mem_write32(kVariables + 4 * i, static_cast<uint32_t>(v)); }
  // Event flag n of kBank (scope 0) or the global one.
  bool event(int32_t n, int32_t scope = 1) {
    call_game_args(&ctx, game::ssTrigCheckEvent, n, scope, kBank);
    return ctx.v0() != 0;
  }
  void set_event(int32_t n, bool on, int32_t scope = 1) {
    call_game_args(&ctx, on ? game::ssTrigRegisterEvent : game::ssTrigRemoveEvent, n, scope, kBank);
  }

  GuestAddr arg_text(uint32_t i) const { return mem_read32(kArgv + 4 * i); }

  // Records each call of `name` into `lines` as "name a0 a1 ..." (args words, signed), then
  // sets v0 = result.
  void record(const char* name, int args, uint32_t result = 0) {
    const std::string shown = name;
    doubles.stub(name, [this, shown, args, result](Ctx* c, RecordedCall&) {
      static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
      std::string s = shown;
      for (int i = 0; i < args; ++i) s += " " + std::to_string(c->s32(kRegs[i]));
      lines.push_back(s);
      c->set_v0(result);
    });
  }

  GameDoubles doubles;
  Lines lines;

 private:
  std::vector<GuestSymbol> symbols_;
};

}  // namespace gm3::test
