#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTables = 0x00400000, kColours = 0x00500000, kParts = 0x00600000, kFog = 0x00800000;

GuestAddr table(uint32_t b) { return kTables + 0x1000 * b; }
GuestAddr colours(uint32_t b) { return kColours + 0x1000 * b; }
GuestAddr parts(uint32_t b) { return kParts + 0x4000 * b; }
GuestAddr part(uint32_t b, uint32_t n) { return model_parts::record(parts(b), n); }
GuestAddr row(uint32_t b) { return kBankInfo + kBankInfoRowBytes * b; }
GuestAddr alpha(uint32_t b) { return kSceneAlphaAnim + scene_alpha::kBytes * b; }
GuestAddr fog_rec(uint32_t b) { return kFogAnimeBuff + kFogAnimeBuffRow * b; }

class SceneAlpha : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_scene_alpha_reports_for_tests();
    pause_ = 0;
    doubles.stub("LosHitFadeUpdate").stub("DistanceAttenuationUpdate").stub("AngleAttenuationUpdate");
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(variable11)); });
  }
  // A loaded bank of `rows` rows with `n` model parts, drawn or not, of a kind.
  void bank(uint32_t b, uint32_t n, int32_t rows = 1, bool drawn = true, int32_t kind = kBankKindScene) {
    mem_write32(row(b) + kBankState, 1);
    mem_write32(row(b) + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row(b) + kBankDrawn, drawn ? 1 : 0);
    mem_write32(row(b) + kBankKind, static_cast<uint32_t>(kind));
    for (int32_t r = 1; r < rows; ++r) {
      mem_write32(row(b + r) + kBankState, static_cast<uint32_t>(r + 1));
      mem_write32(row(b + r) + kBankDrawn, 1);
    }
    All_table_TBL.set(b, table(b));
    pModelPartsHeader.set(b, parts(b));
    mem_write32(table(b) + bank_table::kPartColours, colours(b));
    for (uint32_t i = 0; i < n; ++i) {
      mem_write8(part(b, i) + model_part::kType, 0);
      mem_write_f32(colours(b) + 16 * i + 12, 0.5f + static_cast<float>(i));
    }
    mem_write8(part(b, n) + model_part::kType, 0xFF);
    call_game_args(&ctx, AmbientAlphaInit, b);
  }
  std::vector<float> rgba(uint32_t b, uint32_t n) {
    std::vector<float> v;
    for (uint32_t k = 0; k < 4; ++k) v.push_back(mem_read_f32(colours(b) + 16 * n + 4 * k));
    return v;
  }
  void animate(uint32_t b, int32_t frames, float r, float g, float bl) {
    mem_write32(alpha(b) + scene_alpha::kActive, 1);
    mem_write32(alpha(b) + scene_alpha::kFrames, static_cast<uint32_t>(frames));
    mem_write_f32(alpha(b) + scene_alpha::kTarget, r);
    mem_write_f32(alpha(b) + scene_alpha::kTarget + 4, g);
    mem_write_f32(alpha(b) + scene_alpha::kTarget + 8, bl);
  }

  test::GameDoubles doubles;
  int32_t variable11 = -1;
};

TEST_F(SceneAlpha, InitTakesTheAuthoredAlphasAndStopsTheAnimation) {
  animate(4, 9, 1, 2, 3);
  bank(4, 3);
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(mem_read_f32(part(4, n) + model_part::kBaseAlpha), 0.5f + n);
  EXPECT_EQ(mem_read_f32(part(4, 3) + model_part::kBaseAlpha), 0.0f);  // the -1 type ends the walk
  for (uint32_t k = 0; k < 20; k += 4) EXPECT_EQ(mem_read32(alpha(4) + k), 0u);
}

TEST_F(SceneAlpha, ColoursMoveToTheTargetAndAlphasStartFromTheirBase) {
  bank(2, 2);
  mem_write_f32(colours(2) + 12, 0.125f);  // changed by someone since the scene start
  animate(2, 1, 10, 20, 30);
  call_game(&ctx, AmbientAlphaUpdate);
  EXPECT_EQ(rgba(2, 0), (std::vector<float>{10, 20, 30, 0.5f}));
  EXPECT_EQ(rgba(2, 1), (std::vector<float>{10, 20, 30, 1.5f}));
  EXPECT_EQ(mem_read32(alpha(2) + scene_alpha::kFrames), 0u);
  mem_write_f32(colours(2), 4.0f);
  call_game(&ctx, AmbientAlphaUpdate);  // frames 0 holds the target
  EXPECT_EQ(rgba(2, 0)[0], 10.0f);
  // Over four frames: 1/4, then 1/3 of the rest, ...
  animate(2, 4, 0, 0, 0);
  std::vector<float> reds;
  for (int f = 0; f < 4; ++f) {
    call_game(&ctx, AmbientAlphaUpdate);
    reds.push_back(rgba(2, 1)[0]);
  }
  EXPECT_EQ(reds, (std::vector<float>{7.5f, 5.0f, 2.5f, 0.0f}));
}

TEST_F(SceneAlpha, AColourTableThatEndsWithGuestMemoryIsWrittenOnlyInsideIt) {
  // Three parts, a colour table whose first entry is memory's last 16 bytes: the entries after
  // it would wrap round into the kernel's memory, and are not written.
  bank(2, 3);
  constexpr GuestAddr kLast = 0x01FFFFF0;
  mem_write32(table(2) + bank_table::kPartColours, kLast);
  for (uint32_t k = 0; k < 32; ++k) mem_write8(k, 0x3C);
  animate(2, 0, 10, 20, 30);
  call_game(&ctx, AmbientAlphaUpdate);
  EXPECT_EQ(mem_read_f32(kLast), 10.0f);
  EXPECT_EQ(mem_read_f32(kLast + 12), 0.5f);
  for (uint32_t k = 0; k < 32; ++k) ASSERT_EQ(mem_read8(k), 0x3Cu) << k;
}

// Each part of the colour pass takes its cost from the frame's work share: every bank drawn
// over one table of 20,000 parts ends where a small share is spent (the parts it did not reach
// keep their colours), and a share that holds them steps every part of every bank.
TEST_F(SceneAlpha, ThePartsOfEveryBankTakeFromTheShare) {
  constexpr uint32_t kMany = 20000;
  constexpr GuestAddr kManyParts = 0x00900000, kManyColours = 0x01800000;
  for (uint32_t b = 0; b < kBankCount; ++b) {
    mem_write32(row(b) + kBankState, 1);
    mem_write32(row(b) + kBankRows, 1);
    mem_write32(row(b) + kBankDrawn, 1);
    mem_write32(row(b) + kBankKind, static_cast<uint32_t>(kBankKindScene));
    All_table_TBL.set(b, table(0));
    pModelPartsHeader.set(b, kManyParts);
  }
  mem_write32(table(0) + bank_table::kPartColours, kManyColours);
  mem_write8(model_parts::record(kManyParts, kMany) + model_part::kType, 0xFF);
  // Bank 0's colour animation, with no frames left, sets each part's red to its target, 1.
  auto red = [&](uint32_t n) { return mem_read_f32(kManyColours + 16 * n); };
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole share" : "small share");
    for (uint32_t n = 0; n < kMany; ++n) mem_write_f32(kManyColours + 16 * n, 0.0f);
    animate(0, 0, 1, 0, 0);
    work_share_open(whole ? kWorkShareUnits : 200'000);
    call_game(&ctx, AmbientAlphaUpdate);
    EXPECT_EQ(work_share_spent(), !whole);
    EXPECT_EQ(red(0), 1.0f);
    EXPECT_EQ(red(kMany - 1), whole ? 1.0f : 0.0f);
  }
  work_share_open();
}

TEST_F(SceneAlpha, FadesRunPerDrawnBankAndExtraRowsAreSteppedOver) {
  bank(0, 1, 3);  // rows 0-2
  bank(3, 1);
  bank(4, 1, 2, true, kBankKindBehaviour);  // its row 5 must not count as a bank of its own
  mem_write32(row(5) + kBankKind, kBankKindScene);
  bank(6, 1, 1, false);
  bank(85, 1);
  animate(4, 0, 7, 7, 7);
  animate(6, 0, 7, 7, 7);
  doubles.clear_calls();
  call_game(&ctx, AmbientAlphaUpdate);
  std::string order;
  for (const auto& c : doubles.calls()) order += c.name.substr(0, 3) + std::to_string(c.a[0]) + "," + std::to_string(c.a[1]) + " ";
  EXPECT_EQ(order, "Los0,0 Dis0,0 Ang0,0 Los3,0 Dis3,0 Ang3,0 Los85,0 Dis85,0 Ang85,0 ");
  EXPECT_EQ(rgba(4, 0)[0], 0.0f);  // the behaviour bank and the undrawn bank are left alone
  EXPECT_EQ(rgba(6, 0)[0], 0.0f);
}

// A drawn bank without a colour table moves no colours and resets no alphas (they were
// written at guest 0 + 16n), but its animation still counts down and its fades still run.
TEST_F(SceneAlpha, ABankWithoutAColourTableTouchesNoColours) {
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x3F000000);  // 0.5
  bank(7, 3);
  mem_write32(table(7) + bank_table::kPartColours, 0);
  animate(7, 4, 10, 20, 30);
  doubles.clear_calls();
  call_game(&ctx, AmbientAlphaUpdate);
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x3F000000u) << a;
  EXPECT_EQ(mem_read32(alpha(7) + scene_alpha::kFrames), 3u);
  EXPECT_EQ(doubles.calls().size(), 3u);
}

// A bank data table in the kernel's memory, or one whose words lie past the end of memory, is no
// table: the scene start takes no alphas, the frame moves no colours and runs no fades, and
// nothing is read there. A colour table in the kernel's memory gives the scene start no alphas.
TEST_F(SceneAlpha, ATableOutsideTheGameMemoryIsNone) {
  constexpr GuestAddr kLow = 0x1000;
  struct Case {
    const char* what;
    GuestAddr table, colours;  // colours 0: the bank's own colour table
  };
  const Case cases[] = {
      {"data table in the kernel's memory", kLow, 0},
      {"data table past the end of memory", kGuestRamBytes - 8, 0},
      {"colour table in the kernel's memory", table(3), kLow + 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bank(3, 2);
    animate(3, 0, 10, 20, 30);
    for (uint32_t n = 0; n < 2; ++n) mem_write_f32(part(3, n) + model_part::kBaseAlpha, 7.0f);
    const GuestAddr colour_table = c.colours != 0 ? c.colours : colours(3);
    if (c.table < kGameMemoryBase) mem_write32(c.table + bank_table::kPartColours, colour_table);
    if (c.colours != 0) {
      mem_write32(c.table + bank_table::kPartColours, c.colours);
      for (uint32_t n = 0; n < 2; ++n) mem_write_f32(c.colours + 16 * n + 12, 3.0f);
    }
    All_table_TBL.set(3, c.table);
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    call_game_args(&ctx, AmbientAlphaInit, 3);
    for (uint32_t n = 0; n < 2; ++n) EXPECT_EQ(mem_read_f32(part(3, n) + model_part::kBaseAlpha), 7.0f) << n;
    if (c.colours == 0) {
      animate(3, 0, 10, 20, 30);
      call_game(&ctx, AmbientAlphaUpdate);
      EXPECT_EQ(rgba(3, 0), (std::vector<float>{0, 0, 0, 0.5f}));
      EXPECT_TRUE(doubles.calls_of("LosHitFadeUpdate").empty());
    }
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

class FogAnimation : public SceneAlpha {
 protected:
  void SetUp() override {
    SceneAlpha::SetUp();
    bank(9, 1, 3);
    FogCtrlAddr.set(9, kFog);
  }
  void start(uint8_t scene_mask, int16_t frames) {
    mem_write8(fog_rec(9) + fog_anime::kSceneMask, scene_mask);
    mem_write16(fog_rec(9) + fog_anime::kSceneFrames, static_cast<uint16_t>(frames));
  }
  std::vector<uint32_t> words(GuestAddr a, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(mem_read32(a + 4 * k));
    return v;
  }
};

TEST_F(FogAnimation, ColoursStepInTruncatedEqualStepsAndTheLastUpdateCopies) {
  const uint32_t target[3] = {255, 128, 64};
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write32(fog_rec(9) + fog_anime::kSceneColour + 4 * k, target[k]);
    mem_write32(fog_rec(9) + fog_anime::kBackground + 4 * k, target[k]);
  }
  mem_write_f32(fog_rec(9) + fog_anime::kSceneParams, 100.0f);
  start(0x08 | 0x10 | 0x01, 4);
  std::vector<std::vector<uint32_t>> steps;
  for (int f = 0; f < 4; ++f) {
    call_game(&ctx, FogAnimeUpdate);
    steps.push_back(words(kFog + fog_record::kSceneColour, 3));
  }
  EXPECT_EQ(steps, (std::vector<std::vector<uint32_t>>{{63, 32, 16}, {127, 64, 32}, {191, 96, 48}, {255, 128, 64}}));
  EXPECT_EQ(mem_read_f32(kFog + fog_record::kSceneFloats), 100.0f);
  EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x3F800000804080FFull);
  EXPECT_EQ(mem_read8(fog_rec(9) + fog_anime::kSceneMask), 0x19);
  mem_write32(kFog + fog_record::kSceneColour, 1);
  call_game(&ctx, FogAnimeUpdate);  // the fifth update copies exactly and ends the animation
  EXPECT_EQ(mem_read32(kFog + fog_record::kSceneColour), 255u);
  EXPECT_EQ(mem_read8(fog_rec(9) + fog_anime::kSceneMask), 0u);
}

TEST_F(FogAnimation, PauseVariableElevenAndTheChannelsGateTheSteps) {
  mem_write_f32(fog_rec(9) + fog_anime::kCharParams + 8, 8.0f);
  mem_write8(fog_rec(9) + fog_anime::kCharMask, 0x04);
  mem_write16(fog_rec(9) + fog_anime::kCharFrames, 2);
  mem_write_f32(fog_rec(9) + fog_anime::kSceneParams + 4, 3.0f);
  start(0x02, 1);
  mem_write64(kDrawComFrameClear + 56, 0x1234);
  pause_ = 1;
  call_game(&ctx, FogAnimeUpdate);
  variable11 = 0;
  pause_ = 2;
  call_game(&ctx, FogAnimeUpdate);
  EXPECT_EQ(mem_read_f32(kFog + fog_record::kCharaFloats + 8), 0.0f);  // frozen both times
  variable11 = -1;
  call_game(&ctx, FogAnimeUpdate);  // paused with bit 1 set: runs
  EXPECT_EQ(mem_read_f32(kFog + fog_record::kCharaFloats + 8), 4.0f);
  EXPECT_EQ(mem_read_f32(kFog + fog_record::kSceneFloats + 4), 3.0f);
  EXPECT_EQ(mem_read16(fog_rec(9) + fog_anime::kCharFrames), 1u);
  EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x1234u);  // no background bit: clear colour kept
  // A bank without fog settings is left alone.
  FogCtrlAddr.set(9, 0);
  call_game(&ctx, FogAnimeUpdate);
  EXPECT_EQ(mem_read16(fog_rec(9) + fog_anime::kCharFrames), 1u);
}

}  // namespace
}  // namespace gm3::game
