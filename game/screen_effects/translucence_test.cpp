/*
 * Checks the translucent and edge-shading passes through the calls they make, in order, and the
 * words they leave in character records and packets. The fixture stubs the GS set-up and queueing
 * calls, and the edge fixture adds recorded calls that still run the real cosine, absolute value
 * and vertex packing, so corner words come from real arithmetic. The switches, the taken effect
 * buffer, refused characters and the vertex packing have tests of their own. Drawing is redirected
 * through one global frame address, which the tests follow as it changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/screen_effects/effect_test_calls.h"
#include "game/screen_effects/screen_effects.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using effect_test::record_slots;
using effect_test::register_args;

using Names = std::vector<std::string>;
using Slots = std::vector<uint64_t>;


constexpr uint32_t kChr = 4;
GuestAddr chr() { return character::record(kChr); }

class Translucence : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The refusal is logged once per process, so a refusal in an earlier test would otherwise keep
    // the log test from seeing its line.
    reset_translucence_reports_for_tests();
    EffectBuffer_Use = 0;
    pause_ = 0;
    ga_draw_fbuf_address = 0x46000;
    test::set_exact_quarter_turns();
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
    doubles.stub("qelSetupTBufferData", record_slots(4));
    for (const char* n : {"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "qelBGT_ExecTBufferData_VIF1",
                          "gaBGT_ExecDrawCommandData_VIF1"})
      doubles.stub(n);
    // Keeps the frame address as it stood when the draw buffer was queued, which shows that the
    // address was changed before the call and not after it.
    doubles.stub("gaBGT_ExecDBufferData_VIF1",
                 [](Ctx*, test::RecordedCall& r) { r.extra = {ga_draw_fbuf_address.get()}; });
    doubles.stub("tiVRAMViewer", [](Ctx* c, test::RecordedCall& r) {
      for (int f = 12; f <= 15; ++f) r.extra.push_back(static_cast<uint64_t>(c->f(f)));
    });
  }
  test::GameDoubles doubles;
};

TEST_F(Translucence, SwitchesStoreOneModeAndResetTheFields) {
  struct Case {
    GuestFn fn;
    uint8_t mode_before;
    uint32_t flags;
    uint8_t mode_after;
    float opacity_after;
  };
  // Bit 0 of the flags wins when both are set: ON with 3 over mode 2 stores 1, and OFF with 3
  // clears only bit 0, so mode 2 stays. Flags 0 leave the mode alone, yet the opacity is still
  // stored or reset.
  const Case cases[] = {
      {tiSet_CharaTranslucenceON, 2, 3, 1, 60.0f},  {tiSet_CharaTranslucenceON, 1, 2, 2, 60.0f},
      {tiSet_CharaTranslucenceON, 2, 0, 2, 60.0f},  {tiSet_CharaTranslucenceOFF, 2, 3, 2, 0.0f},
      {tiSet_CharaTranslucenceOFF, 3, 2, 1, 0.0f},  {tiSet_CharaTranslucenceOFF, 3, 0, 3, 0.0f},
  };
  for (const Case& c : cases) {
    mem_write8(chr() + character::kTranslucenceMode, c.mode_before);
    mem_write_f32(chr() + character::kTranslucenceOpacity, 5.0f);
    mem_write8(chr() + character::kEdgeWidth, 9);
    for (uint32_t k = 0; k < character::kEdgeHalfCount; ++k) mem_write16(chr() + character::kEdgeHalves + 2 * k, 7);
    const bool on = c.fn == tiSet_CharaTranslucenceON;
    if (on) call_game_args(&ctx, c.fn, kChr, 60, c.flags);
    else call_game_args(&ctx, c.fn, kChr, c.flags);
    EXPECT_EQ(mem_read8(chr() + character::kTranslucenceMode), c.mode_after) << on << " flags " << c.flags;
    EXPECT_EQ(mem_read_f32(chr() + character::kTranslucenceOpacity), c.opacity_after);
    EXPECT_EQ(mem_read8(chr() + character::kEdgeWidth), on ? 9u : 0u);
    EXPECT_EQ(mem_read16(chr() + character::kEdgeSwellY), on ? 7u : 0u);
  }
}

TEST_F(Translucence, SwitchesRefuseACharacterThatIsNone) {
  test::LogCapture log;
  const GuestAddr past = character::record(35);
  mem_write8(past + character::kTranslucenceMode, 0x55);
  // Flag 1 would replace the 0x55 with mode 1 if 35 were accepted. The second call passes -1 as an
  // unsigned word; it is refused too, but only the first refusal is logged.
  call_game_args(&ctx, tiSet_CharaTranslucenceON, 35, 60, 1);
  call_game_args(&ctx, tiSet_CharaTranslucenceOFF, 0xFFFFFFFF, 1);
  EXPECT_EQ(mem_read8(past + character::kTranslucenceMode), 0x55u);
  EXPECT_EQ(log.count("for character 35 refused"), 1);
}

TEST_F(Translucence, TranslucentPassCopiesTheFrameAndBlendsItBackAtTheOpacity) {
  call_game(&ctx, tiChara_Translucence_Start);
  ASSERT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDBufferData_VIF1", "tiVRAMViewer"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0u);
  EXPECT_EQ(doubles.calls()[1].a[0], kDrawBuffer0);
  EXPECT_EQ(doubles.calls()[1].extra, (Slots{kEffectBufferAddress}));
  EXPECT_EQ(doubles.calls()[2].args(8), (test::Words{0x46000, 512, 448, 9, 9, 0, 4, 128}));
  EXPECT_EQ(doubles.calls()[2].extra, (Slots{0, 0, 512, 448}));

  struct Case {
    float opacity;
    uint32_t fix;
  };
  // The blend is opacity x 128 / 100, truncated: 33 gives 42.24 and so 42.
  for (const Case& c : {Case{100.0f, 128}, Case{50.0f, 64}, Case{33.0f, 42}}) {
    doubles.clear_calls();
    // The opacity comes in f12 and not from the character record. Viewing the frame then reuses
    // f12 for the left edge, 0, so it must be set again before each call.
    ctx.set_f(12, c.opacity);
    call_game_args(&ctx, tiChara_Translucence_End, 0x46000);
    ASSERT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDBufferData_VIF1", "tiVRAMViewer"}));
    EXPECT_EQ(doubles.calls()[1].extra, (Slots{0x46000}));
    EXPECT_EQ(doubles.calls()[2].args(8), (test::Words{kEffectBufferAddress, 512, 448, 9, 9, 0, 4, c.fix}))
        << c.opacity;
    EXPECT_EQ(doubles.calls()[2].extra, (Slots{0, 0, 512, 448}));
  }
}

TEST_F(Translucence, EdgeStartDrawsIntoTheClearedEffectBuffer) {
  call_game(&ctx, tiChara_Translucence_Start2);
  // The draw control is built first but queued only after drawing points at the effect buffer.
  // Queued along with the flush before that switch, the black would land on the frame itself.
  ASSERT_EQ(doubles.names(), (Names{"gaSetupDrawCtrlData", "FlushCache", "gaBGT_ExecDBufferData_VIF1",
                                    "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  const auto& ctrl = doubles.calls()[0];
  EXPECT_EQ(ctrl.a[0], kEdgeStartDrawCtrl);
  EXPECT_EQ(register_args(ctrl), (test::Words{0, 0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(ctrl.extra, (Slots{0, 1, 0, 0, 1, 0, 0, 1, 1, 2, 2, 2, 2, 0, 0, 1, 2, 1, 1, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[2].extra, (Slots{kEffectBufferAddress}));
  EXPECT_EQ(doubles.calls()[3].a[0], kEdgeStartDrawCtrl);
  EXPECT_EQ(doubles.calls()[4].a[0], kSpriteEffectFlush);
}

class EdgeEnd : public Translucence {
 protected:
  void SetUp() override {
    Translucence::SetUp();
    // These three are recorded and then run for real, so the call order can be checked along with
    // the numbers they produce.
    doubles.stub("tiDR_XYZF2", [](Ctx* c, test::RecordedCall&) { tiDR_XYZF2(c); });
    doubles.stub("ahCos", [](Ctx* c, test::RecordedCall&) { ahCos(c); });
    doubles.stub("absf", [](Ctx* c, test::RecordedCall&) { absf(c); });
    mem_write_f32(chr() + character::kTranslucenceOpacity, 100.0f);
    mem_write8(chr() + character::kEdgeWidth, 4);
    mem_write64(kSpriteEffectDraw2 + edge_packet::kUv0, 0xAAAA);
    mem_write64(kSpriteEffectDraw2 + edge_packet::kUv1, 0xBBBB);
  }
  std::vector<uint64_t> corners() const {
    std::vector<uint64_t> out;
    for (const auto& c : edge_packet::kCorner)
      for (uint32_t off : c) out.push_back(mem_read64(kSpriteEffectDraw2 + off));
    return out;
  }
  void end2() { call_game_args(&ctx, tiChara_Translucence_End2, 0x46000, kChr); }
};

// With no swell the edges are the plain frame shifted by the width 4. The first sprite runs from x
// 4 (64 = 0x40, so 0x8040) to 4 + 511 = 515 (8240 = 0x2030, so 0xA030), and the third from y 4 to
// 451. These corners get no 0.45 or 0.4 added, unlike the shared sprite's.
TEST_F(EdgeEnd, ThreeShiftedCopiesOfTheEffectBufferAtHalfTheOpacity) {
  end2();
  Names expected = {"gaSetupDrawCtrlData", "qelSetupTBufferData", "FlushCache", "gaBGT_ExecDBufferData_VIF1",
                    "gaBGT_ExecDrawCtrlData_VIF1", "qelBGT_ExecTBufferData_VIF1", "ahCos", "absf", "ahCos", "absf"};
  expected.insert(expected.end(), 6, "tiDR_XYZF2");
  expected.push_back("gaBGT_ExecDrawCommandData_VIF1");
  ASSERT_EQ(doubles.names(), expected);
  const auto& ctrl = doubles.calls()[0];
  EXPECT_EQ(ctrl.a[0], kEdgeEndDrawCtrl);
  EXPECT_EQ(register_args(ctrl), (test::Words{0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(ctrl.extra, (Slots{0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 2, 1, 1, 0, 0, 0}));
  const auto& tex = doubles.calls()[1];
  EXPECT_EQ(tex.args(8), (test::Words{kEdgeTbuffer, kEdgeTexAttr, kEffectBufferAddress, 0, 0, 1, 1, 0}));
  EXPECT_EQ(tex.extra, (Slots{0, 0, 0, 0}));
  EXPECT_EQ(doubles.calls()[3].extra, (Slots{0x46000}));
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0x46000u);
  EXPECT_EQ(doubles.calls().back().a[0], kSpriteEffectDraw2);

  // Opacity 100 gives alpha 100 x 64 / 100 = 64 = 0x40, half of the 128 that would replace the
  // frame.
  EXPECT_EQ(mem_read64(kSpriteEffectDraw2 + edge_packet::kRgbaq), 0x3F80000040808080ull);
  // Right by 4, left by 4, down by 4 over the whole frame.
  EXPECT_EQ(corners(), (std::vector<uint64_t>{0x80008040, 0x9BF0A030, 0x80007FC0, 0x9BF09FB0, 0x80408000,
                                              0x9C309FF0}));
  for (uint32_t s = 1; s < 3; ++s) {
    EXPECT_EQ(mem_read64(kSpriteEffectDraw2 + edge_packet::kUvCopy[s][0]), 0xAAAAu);
    EXPECT_EQ(mem_read64(kSpriteEffectDraw2 + edge_packet::kUvCopy[s][1]), 0xBBBBu);
  }

  // 1 x 64 / 100 = 0.64 is truncated to alpha 0; the sprites are still sent.
  mem_write_f32(chr() + character::kTranslucenceOpacity, 1.0f);
  end2();
  EXPECT_EQ(mem_read64(kSpriteEffectDraw2 + edge_packet::kRgbaq), 0x3F80000000808080ull);
}

TEST_F(EdgeEnd, SwellsGrowTheSpritesAndThePhasesMoveOnlyWhileRunning) {
  mem_write8(chr() + character::kEdgeWidth, 0);
  mem_write16(chr() + character::kEdgeSwellX, 3);
  // The swell is read back as a signed half, so -2 pulls the top and bottom edges inward by 2
  // instead of growing the sprite.
  mem_write16(chr() + character::kEdgeSwellY, static_cast<uint16_t>(-2));
  mem_write16(chr() + character::kEdgeSpeedX, 100);
  mem_write16(chr() + character::kEdgeSpeedY, static_cast<uint16_t>(-1));
  mem_write16(chr() + character::kEdgeAngleX, 65500);
  mem_write16(chr() + character::kEdgeAngleY, 0);
  pause_ = 1;
  end2();
  EXPECT_EQ(mem_read16(chr() + character::kEdgeAngleX), 65500u);
  EXPECT_EQ(doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1").size(), 1u);  // still drawn

  // Phases at 0 (both cosines 1): grown by the full swell, x by 3 and y by -2.
  mem_write16(chr() + character::kEdgeAngleX, 0);
  mem_write16(chr() + character::kEdgeSpeedX, 0);
  mem_write16(chr() + character::kEdgeSpeedY, 0);
  end2();
  // -3 x 16 = -48 gives 0x7FD0 and 2 x 16 = 32 gives 0x8020; the far corner is 511 + 3 = 514 and
  // 447 - 2 = 445.
  EXPECT_EQ(corners()[0], 0x80207FD0u);  // (-3, 2)
  EXPECT_EQ(corners()[1], 0x9BD0A020u);  // (514, 445)

  pause_ = 0;
  mem_write16(chr() + character::kEdgeAngleX, 65500);
  mem_write16(chr() + character::kEdgeSpeedX, 100);
  mem_write16(chr() + character::kEdgeSpeedY, static_cast<uint16_t>(-1));
  end2();
  // The phase wraps at 16 bits: 65500 + 100 = 65600, less 65536, is 64. Speed -1 likewise takes 0
  // to 65535.
  EXPECT_EQ(mem_read16(chr() + character::kEdgeAngleX), 64u);
  EXPECT_EQ(mem_read16(chr() + character::kEdgeAngleY), 65535u);
}

// A character number that names no record: no edge is laid over the frame and nothing is
// written where such a record would be, but drawing goes back to the frame area.
TEST_F(EdgeEnd, ACharacterOfNoRecordLaysNoEdgeButDrawsIntoTheFrameAgain) {
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN}) {
    SCOPED_TRACE(n);
    const GuestAddr at = character::record(static_cast<uint32_t>(n));
    // Some of these numbers put the record outside the game's memory, where there is nothing to
    // fill or compare.
    const bool present = game_record_present(at, character::kBytes);
    if (present) {
      mem_write16(at + character::kEdgeSpeedX, 100);
      mem_write16(at + character::kEdgeAngleX, 7);
    }
    doubles.clear_calls();
    // Differs from the address passed in, so the return to the frame area is visible.
    ga_draw_fbuf_address = 0x12000;
    call_game_args(&ctx, tiChara_Translucence_End2, 0x46000, n);
    EXPECT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDBufferData_VIF1"}));
    EXPECT_EQ(ga_draw_fbuf_address.get(), 0x46000u);
    if (present) {
      EXPECT_EQ(mem_read16(at + character::kEdgeAngleX), 7u);
    }
  }
}

TEST_F(Translucence, ATakenEffectBufferLeavesEveryPassOut) {
  EffectBuffer_Use = 1;
  // The buffer check comes before the phase step; the other way round, the angle would end at 100.
  mem_write16(chr() + character::kEdgeSpeedX, 100);
  ctx.set_f(12, 50.0f);
  call_game(&ctx, tiChara_Translucence_Start);
  call_game_args(&ctx, tiChara_Translucence_End, 0x12000);
  call_game(&ctx, tiChara_Translucence_Start2);
  call_game_args(&ctx, tiChara_Translucence_End2, 0x12000, kChr);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0x46000u);
  EXPECT_EQ(mem_read16(chr() + character::kEdgeAngleX), 0u);
}

TEST_F(Translucence, TiDrXyzf2PacksOneVertexAsTheGsXyzf2Word) {
  constexpr GuestAddr kVec = 0x01300000, kOut = 0x01300100;
  // x -1 packs as -16 on 0x8000 = 0x7FF0 and y 0.5 as 8, so 0x8008. Depth 2^24 has no low 24 bits
  // left, and fog 300 = 0x12C keeps only 0x2C.
  const float v[4] = {-1.0f, 0.5f, 16777216.0f, 300.0f};
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(kVec + 4 * k, v[k]);
  call_game_args(&ctx, tiDR_XYZF2, kOut, kVec + 4);  // the low four bits of the address are ignored
  EXPECT_EQ(mem_read64(kOut), 0x2C00000080087FF0ull);
  mem_write_f32(kVec + 8, 1234.9f);
  mem_write_f32(kVec + 12, -1.0f);
  call_game_args(&ctx, tiDR_XYZF2, kOut, kVec);
  // Depth 1234.9 is cut to 1234 = 0x4D2. A negative fog is masked and not clamped to 0, so -1
  // becomes 0xFF.
  EXPECT_EQ(mem_read64(kOut), 0xFF0004D280087FF0ull);
}

// A packet word outside the game's memory is none: nothing is written.
TEST_F(Translucence, TiDrXyzf2WritesNoWordOutsideTheGamesMemory) {
  constexpr GuestAddr kVec = 0x01300000;
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(kVec + 4 * k, 10.0f);
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
  mem_write32(0x01FFFFFC, 0x77);
  // The word is eight bytes long, so one starting at 0x01FFFFFC would run past 0x02000000 even
  // though its first half fits; the 0x77 there shows that not even that half is written.
  for (const GuestAddr out : {0x0u, 0x40u, 0x01FFFFFCu, 0xFFFFFFF8u}) call_game_args(&ctx, tiDR_XYZF2, out, kVec);
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
  EXPECT_EQ(mem_read32(0x01FFFFFC), 0x77u);
}

}  // namespace
}  // namespace gm3::game
