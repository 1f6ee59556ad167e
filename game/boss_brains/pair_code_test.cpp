// The boss pair's banks and hidden times read from their brains as the cross-compiler lays them out.
#include <gtest/gtest.h>

#include <string>

#include "game/boss_brains/mergaton_m.h"
#include "game/boss_brains/mergaton_w.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

#ifdef GM3_MERGATON_PAIR_ELF
namespace gm3::game {
namespace {

class PairCode : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_memory_init();
    mergaton_w::reset_pair_code();
    load();
  }
  void TearDown() override {
    install_guest_tables({});
    mergaton_w::reset_pair_code();
  }
  void load() {
    exe_ = load_game_executable(GM3_MERGATON_PAIR_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  static std::string text(GuestAddr a) { return a == 0 ? "" : reinterpret_cast<const char*>(guest_ram_ptr(a)); }
  static std::string hide_times() {
    std::string out;
    for (int32_t r = 0; r < 8; ++r) out += (r ? " " : "") + std::to_string(mergaton_w::hide_length_of_draw(r));
    return out;
  }
  // The address of the first instruction word `w` in the loaded code.
  static GuestAddr find(uint32_t w) {
    for (GuestAddr a = 0x01880000; a < 0x01880800; a += 4)
      if (mem_read32(a) == w) return a;
    ADD_FAILURE() << std::hex << w;
    return 0;
  }
  LoadedExecutable exe_;
};

TEST_F(PairCode, TheBanksAndHiddenTimesAreThoseTheCodeUses) {
  ASSERT_TRUE(mergaton_m::derive_roar_bank());
  ASSERT_TRUE(mergaton_w::derive_second_voice_bank());
  ASSERT_TRUE(mergaton_w::derive_hide_times());
  EXPECT_EQ(text(mergaton_m::roar_bank()), "MGROA");
  EXPECT_EQ(text(mergaton_w::second_voice_bank()), "MGVOW");
  EXPECT_EQ(hide_times(), "0 150 150 300 600 600 900 900");  // draws 0..7, as the source lists them
}

TEST_F(PairCode, WhatTheCodeDoesNotShowPlainlyIsNotTaken) {
  // A case storing a time that is none of the outcomes; a bank name cut to a longer text.
  struct Case {
    const char* what;
    GuestAddr at;
    uint32_t word;
  };
  const GuestAddr li600 = find(0x24020258u);  // li v0, 600
  test::LogCapture log;
  mem_write32(li600, 0x24020259u);  // li v0, 601
  EXPECT_FALSE(mergaton_w::derive_hide_times());
  EXPECT_EQ(log.count("her hidden times are not read from the code (no switch stores them)"), 1) << log.text();
  EXPECT_EQ(hide_times(), "0 0 0 0 0 0 0 0");
  EXPECT_EQ(log.count("the table of her hidden times is not placed"), 1);
  load();
  ASSERT_TRUE(mergaton_m::derive_roar_bank());
  const GuestAddr roar = mergaton_m::roar_bank();
  mem_write8(roar + 5, 'X');
  EXPECT_FALSE(mergaton_m::derive_roar_bank());
  EXPECT_EQ(log.count("the bank of sound 33 is not read from the code (the bank is no name of that length)"), 1);
  EXPECT_EQ(mergaton_m::roar_bank(), 0u);
  // A raw image names no function: each site says so, and nothing is taken.
  load();
  install_guest_tables({});
  EXPECT_FALSE(mergaton_m::derive_roar_bank());
  EXPECT_FALSE(mergaton_w::derive_second_voice_bank());
  EXPECT_FALSE(mergaton_w::derive_hide_times());
  EXPECT_EQ(log.count("tiBrain_Trace_BOSS_MERGATON_M: the executable does not name this function's code"), 1);
  // Two readers of her code, one note.
  EXPECT_EQ(log.count("tiBrain_Attack_BOSS_MERGATON_W: the executable does not name this function's code"), 1);
  EXPECT_EQ(mergaton_w::second_voice_bank(), 0u);
}

TEST_F(PairCode, HerSecondVoiceBankIsNotTakenFromOtherCode) {
  test::LogCapture log;
  // Her voice 28 played from a name of another length.
  ASSERT_TRUE(mergaton_w::derive_second_voice_bank());
  mem_write8(mergaton_w::second_voice_bank() + 5, 'X');
  EXPECT_FALSE(mergaton_w::derive_second_voice_bank());
  EXPECT_EQ(log.count("tiBrain_Attack_BOSS_MERGATON_W: the bank of sound 28 is not read from the code (the bank is no "
                      "name of that length); that sound is not played"),
            1)
      << log.text();
  EXPECT_EQ(mergaton_w::second_voice_bank(), 0u);
  EXPECT_EQ(mergaton_w::second_voice_bank(), 0u);
  EXPECT_EQ(log.count("the name of her second voice bank is not placed; voice 28 is not played"), 1);
  // Her code playing another voice there: no call plays 28.
  load();
  mem_write32(find(0x2405001Cu), 0x2405001Du);  // li a1, 28 -> li a1, 29
  EXPECT_FALSE(mergaton_w::derive_second_voice_bank());
  EXPECT_EQ(log.count("the bank of sound 28 is not read from the code (no such call)"), 1) << log.text();
  // The roar, a site of its own, is still read.
  EXPECT_TRUE(mergaton_m::derive_roar_bank());
}

}  // namespace
}  // namespace gm3::game
#endif
