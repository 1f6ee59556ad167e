// Output effects: the depth encoding, the remembered pair that suppresses repeats, the block
// that goes to the driver under fss_sid, and stereo or mono.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/executable.h"
#include "runtime/core/symbol_lookups.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

class Effects : public test::SoundTest {
 protected:
  // The queue double keeps each command with the words 8-24 of its block at queueing time.
  void stub_queue(test::GameDoubles& d) {
    d.stub("WaitSema").stub("SignalSema");
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      Words w{c->a0()};
      for (uint32_t off = 8; off <= 24; off += 4) w.push_back(mem_read32(c->a1() + off));
      queued.push_back(w);
    });
  }
  void remember(uint32_t core, uint32_t type, uint32_t e) {
    mem_write32(gSdEffectType.addr() + 4 * core, type);
    mem_write32(gSdEffectDepth.addr() + 4 * core, e);
  }
  std::vector<Words> queued;
};

TEST_F(Effects, DepthsAreEncodedAndCappedAt127) {
  struct Case {
    int32_t depth;
    uint32_t e;
  };
  for (const Case& c : {Case{0, 0x7F}, Case{64, 0x207F}, Case{127, 0x3FFF}, Case{200, 0x3FFF},
                        Case{-1, 0xFFFFFFFF}}) {
    SCOPED_TRACE(c.depth);
    test::GameDoubles d;
    stub_queue(d);
    queued.clear();
    remember(0, 9, 9);
    run(SdSetEffect, {0, 5, static_cast<uint32_t>(c.depth)});
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0][3], c.e);  // below 0x4000 as a signed value: sent as it is
    EXPECT_EQ(mem_read32(gSdEffectDepth.addr()), c.e);
  }
}

TEST_F(Effects, OnlyAChangedPairIsSentAndRemembered) {
  test::GameDoubles d;
  stub_queue(d);
  remember(0, 0, 0);
  remember(1, 0, 0);
  run(SdSetEffect, {0, 5, 200});
  EXPECT_EQ(queued, (std::vector<Words>{{0x150000, 0, 5, 0x3FFF, 0x3FFF, 1}}));
  EXPECT_EQ(d.names(), (Names{"WaitSema", "VtCall_IOPSndDriver_FIFO", "SignalSema"}));
  EXPECT_EQ(mem_read32(gSdEffectType.addr()), 5u);
  EXPECT_EQ(mem_read32(gSdEffectDepth.addr()), 0x3FFFu);

  run(SdSetEffect, {0, 5, 200});
  EXPECT_EQ(queued.size(), 1u);
  run(SdSetEffect, {0, 5, 64});
  EXPECT_EQ(queued.back(), (Words{0x150000, 0, 5, 0x207F, 0x207F, 0}));

  // Sent but not remembered; a depth of 0x4000 or more goes as 0.
  run(SdSetEffectDontSave, {0, 5, 0x4000});
  EXPECT_EQ(queued.back(), (Words{0x150000, 0, 5, 0, 0, 0}));
  run(SdSetEffectDontSave, {1, 3, 0x7F});
  EXPECT_EQ(queued.back(), (Words{0x150000, 1, 3, 0x7F, 0x7F, 1}));
  EXPECT_EQ(mem_read32(gSdEffectDepth.addr()), 0x207Fu);
  EXPECT_EQ(mem_read32(gSdEffectType.addr() + 4), 0u);
}

TEST_F(Effects, ACoreOutsideTheChipsTwoIsRefused) {
  test::GameDoubles d;
  stub_queue(d);
  test::LogCapture log;
  run(SdSetEffect, {2, 5, 10});
  run(SdSetEffectDontSave, {0xFFFFFFFF, 5, 10});
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(log.count("refused (the chip has cores 0 and 1)"), 2);
}

#ifdef GM3_SD_EFFECT_FIXTURES
// Core 1's types read from the effect command as the cross-compiler lays it out: as a switch
// through a jump table, and as a table of the types to send.
class Core1TypesFromCode : public Effects, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    reset_core1_effect_types();
    Effects::TearDown();
  }
  // Loads the fixture's code and reads it under the fixture's own symbols, then gives the
  // sound tables back.
  bool read(const std::function<void()>& damage = {}) {
    const LoadedExecutable exe =
        load_game_executable(std::string(GM3_SD_EFFECT_FIXTURES) + "/sd_effect_" + GetParam() + ".elf");
    EXPECT_TRUE(exe.ok);
    install_guest_tables(exe.symbols);
    if (damage) damage();
    const bool read = derive_core1_effect_types();
    install_sound_tables();
    return read;
  }
};

TEST_P(Core1TypesFromCode, TypesOneFourSevenAndNineGoAsThree) {
  ASSERT_TRUE(read());
  std::string sent;
  for (uint32_t t = 0; t < 12; ++t) sent += std::to_string(core1_effect_type(t)) + " ";
  EXPECT_EQ(sent, "0 3 2 3 3 5 6 3 8 3 10 11 ");
  test::GameDoubles d;
  stub_queue(d);
  remember(1, 0, 0);
  run(SdSetEffectDontSave, {1, 7, 0x7F});
  run(SdSetEffectDontSave, {0, 7, 0x7F});
  EXPECT_EQ(queued, (std::vector<Words>{{0x150000, 1, 3, 0x7F, 0x7F, 1}, {0x150000, 0, 7, 0x7F, 0x7F, 1}}));
}

TEST_P(Core1TypesFromCode, AnythingButThreeOrTheTypeIsNotTaken) {
  // The type 1 entry or case made to send 4: neither its type nor 3.
  const auto damage = [] {
    for (GuestAddr a = 0x01880000; a < 0x01880400; a += 4) {
      const uint32_t w = mem_read32(a);
      if ((w & 0xFFE0FFFFu) == 0x24000003u) mem_write32(a, w + 1);  // li rt, 3 -> li rt, 4
    }
    const SymbolLookupCapture fixture_names;  // the fixture's own name, not a name the game asks
    const GuestSymbol* table = find_guest_symbol_by_name("core1_types");
    if (table != nullptr) mem_write32(table->guest_addr + 4, 4);
  };
  test::LogCapture log;
  EXPECT_FALSE(read(damage));
  EXPECT_EQ(log.count("SdSetEffectDontSave: core 1's effect types are not read from the code"), 1) << log.text();
  EXPECT_EQ(core1_effect_type(1), 1u);
  // No symbols: the command's code cannot be found.
  install_guest_tables({});
  EXPECT_FALSE(derive_core1_effect_types());
  EXPECT_EQ(log.count("SdSetEffectDontSave: the executable does not name this function's code"), 1);
  install_sound_tables();
}

INSTANTIATE_TEST_SUITE_P(SwitchAndTable, Core1TypesFromCode, ::testing::Values("switch", "table"));
#endif

TEST_F(Effects, StereoIsSentAsOneAndMonoAsZero) {
  for (uint32_t flag : {2u, 1u, 0u}) {
    SCOPED_TRACE(flag);
    test::GameDoubles d;
    stub_queue(d);
    queued.clear();
    run(SdChangeStereoMono, {flag});
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0][0], 0x160000u);
    EXPECT_EQ(queued[0][1], flag != 0 ? 1u : 0u);
    EXPECT_EQ(d.calls_of("VtCall_IOPSndDriver_FIFO")[0].a[1], gTransJSLCOM.addr());
    EXPECT_EQ(d.names(), (Names{"WaitSema", "VtCall_IOPSndDriver_FIFO", "SignalSema"}));
  }
}

}  // namespace
}  // namespace gm3::game
