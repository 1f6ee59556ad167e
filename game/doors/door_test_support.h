// What the door tests share: the door data and the scene tables placed by symbol, freshly reset,
// scene banks with room names, and readers of the door records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_strings.h"

namespace gm3::test {

class DoorTest : public XcmdTest {
 protected:
  static constexpr GuestAddr kHeads = 0x01D00000, kTop = 0x01D00100, kPool = 0x01D00200;
  static constexpr GuestAddr kMon = 0x01D01400, kMbl = 0x01D01440, kScnTbl = 0x01D01500;
  static constexpr GuestAddr kMoreSymbols = 0x01D01600;  // further symbols of a test, 64 bytes each

  void SetUp() override {
    XcmdTest::SetUp();
    symbols_ = {{kHeads, 96, 0, "DTrgHed"},           {kTop, 1, 0, "DTrgPraDorTop"},
                {kPool, 4224, 0, "DTrgPraDor"},       {kMon, 24, 0, "DTrgPraMon"},
                {kMbl, 8, 0, "DTrgPraMbl"},           {kScnTbl, 168, 0, "ScnTbl"}};
    install_guest_tables(symbols_);
    game::door_guards_reset_for_tests();
    call_game(&ctx, game::tkXcmd_DoorTrigger_Init);
  }
  void TearDown() override {
    install_guest_tables({});
    XcmdTest::TearDown();
  }
  // A further data symbol of the test at a place of its own.
  GuestAddr add_symbol(const char* name, uint32_t size = 64) {
    const GuestAddr at = kMoreSymbols + 64 * static_cast<uint32_t>(symbols_.size() - 6);
    symbols_.push_back({at, size, 0, name});
    install_guest_tables(symbols_);
    return at;
  }

  // Bank row `bank` loaded (state 1) with this name.
  static void bank(uint32_t bank, const std::string& name, int32_t state = 1) {
    const GuestAddr row = game::bank_info::row(bank);
    mem_write32(row + game::bank_info::kState, static_cast<uint32_t>(state));
    mem_write32(row + game::bank_info::kRows, 1);
    put_guest_string(row + game::bank_info::kName, name);
  }
  static GuestAddr head(uint32_t i) { return kHeads + 12 * i; }
  static GuestAddr rec(uint32_t i) { return kPool + 132 * i; }
  static int16_t s16(GuestAddr at) { return static_cast<int16_t>(mem_read16(at)); }
  // The free chain from DTrgPraDorTop, at most 40 entries.
  static std::vector<int> free_chain() {
    std::vector<int> out;
    for (uint32_t r = mem_read8(kTop); r != 255 && out.size() < 40; r = mem_read8(rec(r) + 3)) out.push_back(static_cast<int>(r));
    return out;
  }

  // The text at `at` (at most 64 bytes).
  static std::string text_at(GuestAddr at) {
    std::string s;
    for (uint32_t i = 0; i < 64; ++i) {
      const uint8_t c = mem_read8(at + i);
      if (c == 0) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }

  // Runs a door action or the character set-up form.
  uint32_t door(const std::vector<std::string>& args, int32_t in_bank = kBank) {
    return command(game::tkXcmd_DoorTrigger, args, in_bank);
  }

  std::vector<GuestSymbol> symbols_;
};

}  // namespace gm3::test
