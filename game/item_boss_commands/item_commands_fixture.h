// What the tests of the inventory, status and effect commands share: the running bank with
// variables and flags of its own, the game texts and tables known only by symbol placed at
// addresses of the test's choosing, and the once-notes made to speak again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/inventory.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::test {

class ItemCommandTest : public XcmdTest {
 protected:
  static constexpr GuestAddr kKeyItemData = 0x00500000;
  static constexpr GuestAddr kTexts = 0x00510000;

  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    game::command_values::Note::reset_all_for_tests();
    symbols_ = {{kKeyItemData, 2400, 0, "KeyItemData"}};
    install_guest_tables(symbols_);
  }
  void TearDown() override {
    install_guest_tables({});
    game::command_values::letter_keywords().reset();
    game::command_values::compare_operators().reset();
    game::command_values::chara_data_keywords().reset();
    XcmdTest::TearDown();
  }
  // The keyword texts a command's code would name, placed at addresses of the test's choosing.
  void keyword_texts(game::command_values::KeywordTexts& texts, const std::vector<const char*>& contents) {
    std::vector<GuestAddr> at;
    for (const char* c : contents) {
      at.push_back(kTexts + 0x800 + 32 * next_keyword_);
      put_guest_string(at.back(), c);
      ++next_keyword_;
    }
    texts.place(at);
  }
  // Game texts by symbol, added to those installed.
  void game_texts(const std::vector<std::pair<const char*, const char*>>& named) {
    for (const auto& [name, contents] : named) {
      const GuestAddr at = kTexts + 64 * static_cast<uint32_t>(symbols_.size());
      put_guest_string(at, contents);
      symbols_.push_back({at, 64, 0, name});
    }
    install_guest_tables(symbols_);
  }
  // Further symbols (tables and words the game names), added to those installed.
  void add_symbols(const std::vector<GuestSymbol>& more) {
    symbols_.insert(symbols_.end(), more.begin(), more.end());
    install_guest_tables(symbols_);
  }
  static int32_t global(uint32_t i) { return game::GlobalVariable.get(i); }
  static void global(uint32_t i, int32_t v) { game::GlobalVariable.set(i, v); }
  static void words(GuestAddr at, const std::vector<int32_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) mem_write32(at + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(values[i]));
  }
  static std::vector<int32_t> read_words(GuestAddr at, uint32_t n) {
    std::vector<int32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(mem_read32(at + 4 * i));
    return v;
  }

 private:
  std::vector<GuestSymbol> symbols_;
  uint32_t next_keyword_ = 0;
};

// The recorded asSceneAnimationStart calls as "a0 a1 a2 a3 t0 t1 t2 t3 | f12 | five stack words".
class SceneAnimationCallTest : public ItemCommandTest {
 protected:
  static constexpr GuestAddr kSceneTable = 0x00520000;
  void SetUp() override {
    ItemCommandTest::SetUp();
    game::All_table_TBL.set(kBank, kSceneTable);
    doubles.stub("asSceneAnimationStart", [this](Ctx* c, RecordedCall&) {
      std::string s = std::to_string(c->r64(kA0));
      for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
      s += " | " + std::to_string(c->f(12)) + " |";
      for (uint32_t k = 0; k < 5; ++k) s += " " + std::to_string(mem_read64(c->sp() + 8 * k));
      lines.push_back(s);
      c->set_v0(0);
    });
  }
  static std::string call(int32_t end, int32_t part, const char* groups) {
    return "0 " + std::to_string(kSceneTable) + " -1 " + std::to_string(end) + " " + std::to_string(part) + " " + groups +
           " | 1.000000 | 0 1 0 1 0";
  }
};

}  // namespace gm3::test
