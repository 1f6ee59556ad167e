// Positional sound: angles, distance steps and pans by direction, the source look-up with its
// guards, and the updaters' choices of listener, step and stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/character.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;

void put_vec(GuestAddr at, float x, float y, float z) {
  mem_write32(at, float_bits(x));
  mem_write32(at + 4, float_bits(y));
  mem_write32(at + 8, float_bits(z));
  mem_write32(at + 12, float_bits(1.0f));
}

class Positional : public test::SoundTest {
 protected:
  float angle(float x, float z) {
    main_ctx.set_f(12, x);
    main_ctx.set_f(13, z);
    call_game(&main_ctx, SSGetAngle);
    return main_ctx.f(0);
  }
  // Volume and pan of a distance and relative direction with step k.
  std::pair<int32_t, int32_t> to_volume_pan(float d, float a, int32_t k) {
    constexpr GuestAddr kOut = 0x00480000;
    main_ctx.set_f(12, d);
    main_ctx.set_f(13, a);
    run(SSGetPositionalTo0_64_127, {kOut, kOut + 4, static_cast<uint32_t>(k)});
    return {static_cast<int32_t>(mem_read32(kOut)), static_cast<int32_t>(mem_read32(kOut + 4))};
  }
};

TEST_F(Positional, AnglesRunFromPlusXThroughPlusZ) {
  struct Case {
    float x, z, degrees;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 0, 90}, Case{-1, 0, 180}, Case{0, -1, 270}, Case{0, 1, 90},
                        Case{1, 1, 45}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
    EXPECT_NEAR(angle(c.x, c.z), c.degrees, 1e-3);
  }
}

TEST_F(Positional, VolumeFallsInStepsOf55UnitsAndPanFollowsTheDirection) {
  struct Dist {
    float d;
    int32_t k, volume;
  };
  for (const Dist& c : {Dist{54.9f, 3, 127}, Dist{55, 3, 124}, Dist{110, 3, 121}, Dist{2310, 3, 1},
                        Dist{2365, 3, 0}, Dist{100000, 3, 0}, Dist{5000, 0, 127}}) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(to_volume_pan(c.d, 0, c.k).first, c.volume);
  }
  struct Dir {
    float a;
    int32_t pan;
  };
  for (const Dir& c : {Dir{0, 63}, Dir{45, 31}, Dir{90, 0}, Dir{180, 64}, Dir{269.9f, 127}, Dir{270, 127},
                       Dir{315, 95}, Dir{359.9f, 64}, Dir{360.0f, 63}}) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(to_volume_pan(10, c.a, 3).second, c.pan);
  }
}

class PositionalSource : public Positional {
 protected:
  static constexpr int32_t kBank = 12;
  static constexpr GuestAddr kTable = 0x00500000;
  void SetUp() override {
    Positional::SetUp();
    const GuestAddr row = bank_info_row(kBank);
    mem_write32(row + kBankState, 1);
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, 1);
    pModelPartsHeader.set(kBank, kTable);
    mem_write16(kTable + model_parts::kPartCount, 4);
    put_vec(model_parts::record(kTable, 2) + model_part::kWorldPos, 100, 0, 0);  // the source
    Player_BankID = 0;
    put_vec(character_record(0) + 176, 0, 0, -110);
  }
  // The camera at the origin looking along +z (heading 90).
  void stub_camera(test::GameDoubles& d) {
    d.stub("CameraMatrix2CameraPos", [](Ctx* c, test::RecordedCall&) { put_vec(c->a0(), 0, 0, 0); });
    d.stub("CameraMatrix2CameraTrg3m", [](Ctx* c, test::RecordedCall&) { put_vec(c->a0(), 0, 0, 300); });
  }
  int32_t positional(int32_t part, uint32_t listener) {
    mem_write32(kOut, 0xAAAA);
    mem_write32(kOut + 4, 0xBBBB);
    return run_s32(SSGetPositional, {static_cast<uint32_t>(kBank), static_cast<uint32_t>(part), kOut, kOut + 4, listener, 3});
  }
  static constexpr GuestAddr kOut = 0x00480000;
};

TEST_F(PositionalSource, TheCameraOrThePlayerHearsTheSourceAgainstTheCamerasHeading) {
  test::GameDoubles d;
  stub_camera(d);
  // From the camera: 100 units along +x, a quarter turn off the heading.
  EXPECT_EQ(positional(2, 0), 0);
  EXPECT_EQ(mem_read32(kOut), 124u);     // 100 units: one step
  EXPECT_EQ(mem_read32(kOut + 4), 127u);  // relative 270: 360 - 90
  // From the player at z = -110: the distance is the player's (about 148.7: two steps).
  EXPECT_EQ(positional(2, 1), 0);
  EXPECT_EQ(mem_read32(kOut), 121u);
}

TEST_F(PositionalSource, AnUnusableSourceGivesMinusOne) {
  test::GameDoubles d;
  stub_camera(d);
  test::LogCapture log;
  EXPECT_EQ(positional(7, 0), -1);  // past the table's four parts
  EXPECT_EQ(log.count("outside its model-part table"), 1);
  mem_write32(bank_info_row(kBank) + kBankDrawn, 0);
  EXPECT_EQ(positional(2, 0), -1);
  EXPECT_EQ(mem_read32(kOut), 0xAAAAu);  // nothing written
  EXPECT_EQ(run_s32(SSGetPositional, {90, 2, kOut, kOut + 4, 0, 3}), -1);

  // A character bank without the fixed part: 0 and 0, before the drawn test.
  mem_write32(bank_info_row(kBank) + kBankKind, 2);
  uint64_t key = 0;
  d.stub("asFindModelPartsID", [&](Ctx* c, test::RecordedCall&) {
    key = c->gpr[kA1].ud[0];
    c->set_v0(static_cast<uint32_t>(-1));
  });
  EXPECT_EQ(positional(0, 0), -1);
  EXPECT_EQ(key, 0x3161C34C2ull);
  EXPECT_EQ(mem_read32(kOut), 0u);
  EXPECT_EQ(mem_read32(kOut + 4), 0u);
}

// A character bank without the fixed part gives 0 and 0 through the caller's words only where
// they are records of the game's memory: a word in the kernel's memory (directly or through
// kseg0) or one running past memory's end is left as it is, and the other word is still given.
TEST_F(PositionalSource, AMissingFixedPartWritesOnlyOutputWordsOfTheGamesMemory) {
  test::GameDoubles d;
  stub_camera(d);
  d.stub("asFindModelPartsID", static_cast<uint32_t>(-1));
  mem_write32(bank_info_row(kBank) + kBankKind, 2);
  struct Case {
    GuestAddr volume, pan;
  };
  constexpr GuestAddr kKernel = 0x100, kKernelKseg0 = 0x80000100, kEnd = 0x01FFFFFE;
  for (const Case& c : {Case{kKernel, kOut + 4}, Case{kOut, kKernelKseg0}, Case{kEnd, kOut + 4}, Case{kOut, kEnd + 1},
                        Case{kKernelKseg0, kEnd}, Case{kOut, kOut + 4}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.volume << " " << c.pan);
    mem_write32(kKernel, 0x5A5A5A5A);
    mem_write32(0, 0x5A5A5A5A);
    mem_write32(0x01FFFFFC, 0x5A5A5A5A);
    mem_write32(kOut, 0xAAAA);
    mem_write32(kOut + 4, 0xBBBB);
    EXPECT_EQ(run_s32(SSGetPositional, {static_cast<uint32_t>(kBank), 0, c.volume, c.pan, 0, 3}), -1);
    EXPECT_EQ(mem_read32(kKernel), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0x01FFFFFC), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(kOut), c.volume == kOut ? 0u : 0xAAAAu);
    EXPECT_EQ(mem_read32(kOut + 4), c.pan == kOut + 4 ? 0u : 0xBBBBu);
  }
}

// Heard by the player, a source needs the player's record: a player number that names none
// gives -1 with nothing written and no camera asked; the camera still hears the source.
TEST_F(PositionalSource, APlayerNumberOfNoRecordHearsNothing) {
  test::GameDoubles d;
  stub_camera(d);
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, INT32_MIN, 0x7FFFFFFF}) {
    SCOPED_TRACE(n);
    Player_BankID = n;
    d.clear_calls();
    EXPECT_EQ(positional(2, 1), -1);
    EXPECT_EQ(mem_read32(kOut), 0xAAAAu);
    EXPECT_EQ(mem_read32(kOut + 4), 0xBBBBu);
    EXPECT_TRUE(d.calls().empty());
    EXPECT_EQ(positional(2, 0), 0);
    EXPECT_EQ(mem_read32(kOut), 124u);
  }
}

TEST_F(PositionalSource, TheUpdatersSetVolumeAndPanOrStopTheSound) {
  struct Case {
    const char* updater;
    uint32_t listener, step;
    const char* stop;
  };
  for (const Case& c : {Case{"SetPositionalParam_Mari", 1, 3, "SdStopSE"}, Case{"SetPositionalParam_Cam", 0, 3, "SdStopSE"},
                        Case{"SetPositionalParam_Mari_Sp1", 1, 9, "SdStopSESp1ByHandle"}}) {
    SCOPED_TRACE(c.updater);
    for (int32_t r : {0, -1}) {
      test::GameDoubles d;
      const GuestAddr slot = sd_se_slot(4);
      mem_write32(slot + sd_se::kHandle, 55);
      mem_write32(slot + sd_se::kSourceBank, 12);
      mem_write32(slot + sd_se::kSourcePart, 2);
      mem_write32(slot + sd_se::kDistanceStep, 9);
      mem_write32(slot + sd_se::kPitch, r == 0 ? 999 : 40);
      d.stub("SSGetPositional", [r](Ctx* ctx, test::RecordedCall&) {
        mem_write32(ctx->a2(), 70);
        mem_write32(ctx->a3(), 20);
        ctx->set_v0(static_cast<uint32_t>(r));
      });
      d.stub("SdSetParamSE").stub("SdStopSE").stub("SdStopSESp1ByHandle");
      main_ctx.set_a0(55);
      call_game(&main_ctx, find_game_function_by_name(c.updater));
      const auto pos = d.calls_of("SSGetPositional").at(0);
      EXPECT_EQ((Words{pos.a[0], pos.a[1], pos.t[0], pos.t[1]}), (Words{12, 2, c.listener, c.step}));
      if (r == -1) {
        EXPECT_EQ(d.calls_of(c.stop).size(), 1u);
        EXPECT_TRUE(d.calls_of("SdSetParamSE").empty());
      } else {
        const auto set = d.calls_of("SdSetParamSE").at(0);
        EXPECT_EQ((Words{set.a[0], set.a[1], set.a[2], set.a[3]}), (Words{55, 0xC0000000, 70, 20}));
      }
    }
  }
  // Another pitch is given again with volume and pan; handle 0 does nothing.
  test::GameDoubles d;
  mem_write32(sd_se_slot(4) + sd_se::kPitch, 40);
  d.stub("SSGetPositional", 0).stub("SdSetParamSE");
  run(SetPositionalParam_Cam, {55});
  EXPECT_EQ(d.calls_of("SdSetParamSE").at(0).a[1], 0xE0000000u);
  EXPECT_EQ(d.calls_of("SdSetParamSE").at(0).t[0], 40u);
  run(SetPositionalParam_Cam, {0});
  EXPECT_EQ(d.calls_of("SSGetPositional").size(), 1u);
}

}  // namespace
}  // namespace gm3::game
