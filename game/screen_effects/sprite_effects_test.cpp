/*
 * Checks the sprite routines and the hazy, blur and ultima effects by the exact GS words they
 * leave in the one shared sprite packet. The register routines and the post-render set-ups are
 * tested on their own first; the effects then run with the queueing call stubbed. Because a sprite
 * overwrites the packet of the one before, that stub copies the corner words at the moment of
 * sending, and the tests compare the collected list. Colour words are read after the effect
 * returns, so they show the last value set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/ga/ga_types.h"
#include "game/functions.h"
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "game/screen_effects/effect_test_calls.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using effect_test::record_slots;
using effect_test::register_args;

using Names = std::vector<std::string>;
using Slots = std::vector<uint64_t>;

uint64_t packet(uint32_t offset) { return mem_read64(kSsDrawSprite + offset); }


// The sprite draw control's stack slots: FIX; TEST_1; ALPHA_1; FBA_1; TEX1_1; TEXA.
const Slots kSpriteCtrlSlots = {0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0};

class SpritePacket : public test::GuestCallTest {};

TEST_F(SpritePacket, RoutinesWriteTheRegisterWordsOfTheSharedPacket) {
  call_game_args(&ctx, ssSetSpriteCol, 128, 128, 128, 32);
  EXPECT_EQ(packet(sprite_packet::kRgbaq), 0x3F80000020808080ull);
  // A value past 255 spills into the next field, never into Q.
  call_game_args(&ctx, ssSetSpriteCol, 256, 0, 0, 258);
  // Red 256 sets bit 8 and so reads as green 1; alpha 258 shifted by 24 is 0x102000000, and the
  // cut to 32 bits leaves 0x02 in the alpha field.
  EXPECT_EQ(packet(sprite_packet::kRgbaq), 0x3F80000002000100ull);

  call_game_args(&ctx, ssSetSpriteUV, 0, 0, 512, 448);
  // A coordinate is stored in sixteenths of a texel plus 15, V in the upper half: 0 gives 0x000F,
  // 512 gives 8192 + 15 = 0x200F and 448 gives 7168 + 15 = 0x1C0F.
  EXPECT_EQ(packet(sprite_packet::kUv0), 0x000F000Full);
  EXPECT_EQ(packet(sprite_packet::kUv1), 0x1C0F200Full);

  struct Case {
    float x0, y0, x1, y1, z;
    uint64_t first, second;
  };
  // x 0 becomes 0.45 x 16 = 7.2, cut to 7 on the offset 0x8000; y 0 becomes 6.4, cut to 6. For x
  // -2 the product is -1.55 x 16 = -24.8, cut to -24 and so 0x7FE8, where rounding down would give
  // 0x7FE7. Depth 16777222 is 0x1000006, so 6 remains.
  const Case cases[] = {
      {0, 0, 512, 448, 0, 0x80068007, 0x9C06A007},
      {-2.0f, -1.16f, 0, 0, 0, 0x7FF47FE8, 0x80068007},            // negative corners truncate toward zero
      {0, 0, 0, 0, 16777216.0f, 0x80068007, 0x80068007},           // depth 2^24: low 24 bits
      {0, 0, 0, 0, 16777222.0f, 0x0000000680068007, 0x0000000680068007},
      {0, 0, 0, 0, -3.0f, 0x80068007, 0x80068007},                 // a negative depth is 0
      {0, 0, 0, 0, 1000.7f, 0x000003E880068007, 0x000003E880068007},
  };
  for (const Case& c : cases) {
    ctx.set_f(12, c.x0);
    ctx.set_f(13, c.y0);
    ctx.set_f(14, c.x1);
    ctx.set_f(15, c.y1);
    ctx.set_f(16, c.z);
    call_game(&ctx, ssSetSpritePos);
    EXPECT_EQ(packet(sprite_packet::kXyz0), c.first) << c.x0 << "," << c.y0 << " z " << c.z;
    EXPECT_EQ(packet(sprite_packet::kXyz1), c.second) << c.x1 << "," << c.y1 << " z " << c.z;
  }
}

class PostRender : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    ga_draw_fbuf_address = 0x00000;
    ga_disp_fbuf_address = 0x46000;
    // The packet address and the first seven values travel in registers, the rest on the stack: 11
    // - 7 = 4 slots for the texture, 29 - 7 = 22 for the draw control and 14 - 7 = 7 for the draw
    // buffer.
    doubles.stub("qelSetupTBufferData", record_slots(4));
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
    doubles.stub("qelBGT_ExecTBufferData_VIF1");
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    doubles.stub("gaBGT_ExecDBufferData_VIF1");
    doubles.stub("gaSetupDBufferData", record_slots(7));
  }
  test::GameDoubles doubles;
};

TEST_F(PostRender, EachMemberTexturesItsFrameBufferAndQueuesTheSpriteDrawControl) {
  struct Case {
    GuestFn fn;
    const char* name;
    bool displayed;
    uint32_t iip, abe;
  };
  const Case cases[] = {
      {ssBGT_HazySetDrawEnvPostRend, "hazy", false, 0, 1},
      {ssBGT_UltimaSetDrawEnvPostRend, "ultima", true, 0, 0},
      {ssBGT_BlurSetDrawEnvPostRend, "blur", true, 0, 1},
      {ssBGT_VaselineSetDrawEnvPostRend, "vaseline", false, 1, 1},
      {ssBGT_WaveSetDrawEnvPostRend, "wave", false, 1, 1},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    call_game(&ctx, c.fn);
    // The texture is queued before the draw control is built. This is an ASSERT because the lines
    // below index the four recorded calls.
    ASSERT_EQ(doubles.names(), (Names{"qelSetupTBufferData", "qelBGT_ExecTBufferData_VIF1", "gaSetupDrawCtrlData",
                                      "gaBGT_ExecDrawCtrlData_VIF1"}))
        << c.name;
    const auto& tex = doubles.calls()[0];
    EXPECT_EQ(tex.args(8), (test::Words{kSsTexbuffer, kSsDofTextureAttr,
                                        c.displayed ? ga_disp_fbuf_address.get() : ga_draw_fbuf_address.get(),
                                        kEffectClutArea, 0, 0, 0, 0}))
        << c.name;
    EXPECT_EQ(tex.extra, (Slots{0, 0, 0, 0})) << c.name;
    EXPECT_EQ(doubles.calls()[1].a[0], kSsTexbuffer);
    const auto& ctrl = doubles.calls()[2];
    EXPECT_EQ(ctrl.a[0], kDrawCtrlSsSprite);
    EXPECT_EQ(register_args(ctrl), (test::Words{c.iip, 1, 0, c.abe, 0, 1, 0})) << c.name;
    // The eighth control value, FIX, is the first that no longer fits in a register, so the stack
    // slots begin with it and not with TEST_1.
    EXPECT_EQ(ctrl.extra, kSpriteCtrlSlots) << c.name;
    EXPECT_EQ(doubles.calls()[3].a[0], kDrawCtrlSsSprite);
  }
}

// ---- Hazy, blur and ultima ------------------------------------------------------------------

struct Sprite {
  uint64_t first, second;
  bool operator==(const Sprite&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Sprite& s) {
  return o << std::hex << s.first << "-" << s.second << std::dec;
}

class SpriteEffects : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->a0(), kSsDrawSprite);
      sent.push_back({packet(sprite_packet::kXyz0), packet(sprite_packet::kXyz1)});
    });
  }
  test::GameDoubles doubles;
  std::vector<Sprite> sent;
};

// The hazy screen's three sprites at level 1: up-left, up-right, down.
const std::vector<Sprite> kLevelOneSprites = {
    {0x7FF47FE8, 0x9BF39FE7}, {0x7FF48027, 0x9BF3A027}, {0x80208007, 0x9C20A007}};
const Sprite kWholeFrame = {0x80068007, 0x9C06A007};

// At level 1 the offsets are 2, 1.16 and 1.6. The first sprite's right edge is (510 + 0.45) x 16 =
// 8167.2, cut to 0x1FE7 and so 0x9FE7; the third's top edge is (1.6 + 0.4) x 16 = 32, so 0x8020.
TEST_F(SpriteEffects, HazyDrawsNineSpritesOfThreeOffsetsAtAlpha32) {
  call_game_args(&ctx, ssBGT_HazyDrawSprite, 1, 0);
  std::vector<Sprite> nine;
  for (int pass = 0; pass < 3; ++pass) nine.insert(nine.end(), kLevelOneSprites.begin(), kLevelOneSprites.end());
  EXPECT_EQ(sent, nine);
  EXPECT_EQ(packet(sprite_packet::kRgbaq), 0x3F80000020808080ull);
  EXPECT_EQ(packet(sprite_packet::kUv0), 0x000F000Full);
  EXPECT_EQ(packet(sprite_packet::kUv1), 0x1C0F200Full);

  sent.clear();
  call_game_args(&ctx, ssBGT_HazyDrawSprite, 0, 0);
  EXPECT_EQ(sent, std::vector<Sprite>(9, kWholeFrame));
}

TEST_F(SpriteEffects, HazyTransitionShrinksTheSpreadAndEndsItselfAfterItsTicks) {
  // The tick counter outlives a call, so it has to start from a known 0. Time 1 lasts 15 x 1 x 20
  // / 10 = 30 ticks; at 5 ticks a frame the counter reaches 30 in the sixth call.
  passTicks_274 = 0;
  gNextTicksInterval = 5;
  doubles.stub("ssTrigHazyScreenEnd");
  std::vector<size_t> per_frame;
  for (int frame = 0; frame < 7; ++frame) {
    sent.clear();
    call_game_args(&ctx, ssBGT_HazyDrawSprite, 4, 1);
    per_frame.push_back(sent.size());
    if (frame == 5) {
      // 30 of 30 ticks: no spread left.
      EXPECT_EQ(sent, std::vector<Sprite>(9, kWholeFrame));
    }
  }
  // The effect ends only once the counter exceeds 30, so the sixth call still draws; the seventh
  // brings it to 35 and sends nothing.
  EXPECT_EQ(per_frame, (std::vector<size_t>{9, 9, 9, 9, 9, 9, 0}));
  EXPECT_EQ(doubles.calls_of("ssTrigHazyScreenEnd").size(), 1u);
  EXPECT_EQ(passTicks_274.get(), 0);
}

// Mode 5 is hazy and 3 is blur. A start over either one changes neither the mode nor the stored
// level and time, and an end clears the mode only when it is its own.
TEST_F(SpriteEffects, StartAndEndKeepToTheDrawModeProtocol) {
  struct Case {
    const char* what;
    uint32_t mode_before;
    GuestFn fn;
    uint32_t a0, a1;
    uint32_t mode_after;
    int32_t level, time;  // ScreenHazyLevel / HazeTransTime, or ScreenBlurLevel and -
  };
  const Case hazy[] = {
      {"hazy start from 0", 0, ssTrigHazyScreenStart, 7, 40, 5, 7, 40},
      {"hazy start over blur", 3, ssTrigHazyScreenStart, 7, 40, 3, 1, 2},
      {"hazy start twice", 5, ssTrigHazyScreenStart, 7, 40, 5, 1, 2},
      {"hazy end own", 5, ssTrigHazyScreenEnd, 0, 0, 0, 1, 2},
      {"hazy end other", 3, ssTrigHazyScreenEnd, 0, 0, 3, 1, 2},
  };
  for (const Case& c : hazy) {
    ScreenHazyLevel = 1;
    HazeTransTime = 2;
    DrawMode = c.mode_before;
    call_game_args(&ctx, c.fn, c.a0, c.a1);
    EXPECT_EQ(DrawMode.get(), c.mode_after) << c.what;
    EXPECT_EQ(ScreenHazyLevel.get(), c.level) << c.what;
    EXPECT_EQ(HazeTransTime.get(), c.time) << c.what;
  }
  const Case blur[] = {
      {"blur start from 0", 0, ssTrigScreenBlurStart, 9, 0, 3, 9, 0},
      {"blur start over hazy", 5, ssTrigScreenBlurStart, 9, 0, 5, 1, 0},
      {"blur start twice", 3, ssTrigScreenBlurStart, 9, 0, 3, 1, 0},
      {"blur end own", 3, ssTrigScreenBlurEnd, 0, 0, 0, 1, 0},
      {"blur end other", 8, ssTrigScreenBlurEnd, 0, 0, 8, 1, 0},
  };
  for (const Case& c : blur) {
    ScreenBlurLevel = 1;
    DrawMode = c.mode_before;
    call_game_args(&ctx, c.fn, c.a0);
    EXPECT_EQ(DrawMode.get(), c.mode_after) << c.what;
    EXPECT_EQ(ScreenBlurLevel.get(), c.level) << c.what;
  }
}

TEST_F(SpriteEffects, BlurLaysOneWholeFrameSpriteAtFiveTimesTheLevelPlus48) {
  struct Case {
    int32_t level;
    uint64_t rgbaq;
  };
  // Level 16 gives 5 x 16 + 48 = 128, or 0x80. Level 42 gives 258 = 0x102, whose top bit falls off
  // the 32-bit word, so the alpha drops to 0x02.
  for (const Case& c : {Case{0, 0x3F80000030808080}, Case{16, 0x3F80000080808080}, Case{42, 0x3F80000002808080}}) {
    sent.clear();
    call_game_args(&ctx, ssBGT_BlurDrawSprite, c.level);
    EXPECT_EQ(sent, std::vector<Sprite>{kWholeFrame}) << c.level;
    EXPECT_EQ(packet(sprite_packet::kRgbaq), c.rgbaq) << c.level;
    EXPECT_EQ(packet(sprite_packet::kUv1), 0x1C0F200Full);
  }
}

TEST_F(SpriteEffects, UltimaMovesEachStripByTheChangeOfItsDisplacement) {
  // Strip 80 turns fastest: 64 units a frame. Give its first two angles sines of 0.25 and 0.5.
  ga_sincos_table.set(16, float_bits(0.25f));
  ga_sincos_table.set(32, float_bits(0.5f));
  // If 77 survived, strip 0, whose new displacement is 0, would get the top edge -(0 - 77) = 77.
  for (uint32_t i = 0; i < kUltimaStrips; ++i) dy_243.set(i, 77);  // cleared at the cycle's first frame
  std::vector<uint64_t> uvs;
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [&](Ctx*, test::RecordedCall&) {
    sent.push_back({packet(sprite_packet::kXyz0), packet(sprite_packet::kXyz1)});
    uvs.push_back(packet(sprite_packet::kUv0) | packet(sprite_packet::kUv1) << 32);
  });
  constexpr GuestAddr kCounter = 0x01300000;
  mem_write32(kCounter, 6);
  call_game_args(&ctx, ssBGT_UltimaDrawSprite, kCounter);
  ASSERT_EQ(sent.size(), kUltimaStrips);
  EXPECT_EQ(dy_243.get(80), 250);
  EXPECT_EQ(dy_243.get(0), 0);
  // Strip 80: x 320 to 324, top edge -250, bottom 448.
  EXPECT_EQ(sent[80], (Sprite{0x70679407, 0x9C069447}));
  // The strip samples the same columns it covers: 320 x 16 + 15 = 0x140F and 324 x 16 + 15 =
  // 0x144F, with the second corner's word in the upper half.
  EXPECT_EQ(uvs[80], 0x1C0F144F000F140Full);
  EXPECT_EQ(sent[0], (Sprite{0x80068007, 0x9C068047}));
  EXPECT_EQ(mem_read32(kCounter), 6u);

  sent.clear();
  mem_write32(kCounter, 7);
  call_game_args(&ctx, ssBGT_UltimaDrawSprite, kCounter);
  EXPECT_EQ(dy_243.get(80), 500);
  EXPECT_EQ(sent[80].first, 0x70679407u);  // -(500 - 250)

  // The cycle ends at 263, since 263 - 6 = 257 reaches its length; 262 gives 256 and the count is
  // left as it is.
  for (uint32_t c : {262u, 263u}) {
    mem_write32(kCounter, c);
    call_game_args(&ctx, ssBGT_UltimaDrawSprite, kCounter);
    EXPECT_EQ(mem_read32(kCounter), c == 263 ? 0u : c);
  }
}

// A frame counter outside the game's memory is none: no strips are drawn and nothing is written.
TEST_F(SpriteEffects, UltimaWithoutAFrameCounterDrawsNothing) {
  // 263 is a count that makes the effect write 0 back, so a low address wrongly taken for a
  // counter would show up as a changed word.
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 263);
  for (const GuestAddr counter : {0x0u, 0x40u, 0x01FFFFFEu, 0xFFFFFFFCu}) {
    call_game_args(&ctx, ssBGT_UltimaDrawSprite, counter);
    EXPECT_TRUE(sent.empty()) << counter;
  }
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 263u) << a;
}

}  // namespace
}  // namespace gm3::game
