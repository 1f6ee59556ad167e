#include <gtest/gtest.h>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/secondary_motion/pendulum_test_chain.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace pendulum_test;

constexpr GuestAddr kPoint = 0x00480000, kSrc = 0x00480010, kDst = 0x00480020;

class PendulumHits : public PendulumTest {
 protected:
  uint32_t test(GuestFn fn, GuestAddr s, const V& p) {
    put(kPoint, p);
    call_game_args(&ctx, fn, kPoint, s);
    return ctx.v0();
  }
};

// A point or vector that is no record is not written: no hit, and a length of 0.
TEST_F(PendulumHits, APointThatIsNoRecordIsNotPushed) {
  const GuestAddr s = kShapes;
  put(s + hs::kWorldA, {0, 0, 0, 1});
  put(s + hs::kWorldB, {0, 1, 0, 0});
  put(kSrc, {3, 0, 4, 1});
  for (const GuestAddr none : {0u, 0x10u}) {
    for (GuestAddr a = 0; a < 0x100; a += 4) mem_write32(a, 0xA5A5A5A5u);
    for (const GuestFn fn : {GuestFn(game::tiCheckHit_Face), GuestFn(game::tiCheckHit_Capsule)}) {
      call_game_args(&ctx, fn, none, s);
      EXPECT_EQ(ctx.v0(), 0u);
    }
    call_game_args(&ctx, game::gaNormalizeVectorXYZ, none, kSrc);
    ctx.set_f(0, 9.0f);
    call_game_args(&ctx, game::gaNormalizeVector3XYZ, none, kSrc);
    EXPECT_EQ(ctx.f(0), 0.0f);
    for (GuestAddr a = 0; a < 0x100; a += 4) ASSERT_EQ(mem_read32(a), 0xA5A5A5A5u) << a;
  }
}

TEST_F(PendulumHits, FaceMovesAPointBehindThePlaneOntoIt) {
  const GuestAddr s = kShapes;
  put(s + hs::kWorldA, {0, 0, 0, 1});
  put(s + hs::kWorldB, {0, 1, 0, 0});
  struct Case {
    V p;
    uint32_t v0;
    V after;
  } cases[] = {
      {{1, -2, 3, 7}, 1, {1, 0, 3, 7}},
      {{1, 0, 3, 7}, 1, {1, 0, 3, 7}},
      {{1, 0.5f, 3, 7}, 0, {1, 0.5f, 3, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test(tiCheckHit_Face, s, c.p), c.v0);
    EXPECT_EQ(got(kPoint), c.after);
  }
  // The w of the point is its own, bit for bit.
  put(kPoint, {1, -2, 3, 0});
  mem_write32(kPoint + 12, 0x00000001);
  call_game_args(&ctx, tiCheckHit_Face, kPoint, s);
  EXPECT_EQ(mem_read32(kPoint + 12), 0x00000001u);
}

TEST_F(PendulumHits, CapsulePushesOutOfTheSideStrictlyAndTheEndsInclusively) {
  const GuestAddr s = shape(0, 1, 0, {}, {}, 2);
  put(s + hs::kWorldA, {0, 0, 0, 1});
  put(s + hs::kWorldB, {0, 10, 0, 2});
  struct Case {
    V p;
    uint32_t v0;
    V after;
  } cases[] = {
      {{1, 5, 0, 9}, 1, {2, 5, 0, 1}},      // t 0.5: the side
      {{2, 5, 0, 9}, 0, {2, 5, 0, 9}},      // on the side surface: no contact
      {{0, -2, 0, 9}, 1, {0, -2, 0, 1}},    // t -0.2: on A's cap counts
      {{0, 11, 0, 9}, 1, {0, 12, 0, 2}},    // t 1.1: pushed out of B's cap, B's w
      {{0, 13, 0, 9}, 0, {0, 13, 0, 9}},    // t 1.3, beyond the cap
      {{0, 0, 0, 9}, 1, {0, 0, 0, 1}},      // on the axis at t 0: left where it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test(tiCheckHit_Capsule, s, c.p), c.v0);
    EXPECT_EQ(got(kPoint), c.after);
  }
  // With both ends at one point it is a sphere: 0 / 0 makes t the largest float, its sign that
  // of the zero dot product (B's w for +, A's for -).
  put(s + hs::kWorldB, {0, 0, 0, 3});
  EXPECT_EQ(test(tiCheckHit_Capsule, s, {0, 2, 0, 9}), 1u);
  EXPECT_EQ(got(kPoint), (V{0, 2, 0, 3}));
  EXPECT_EQ(test(tiCheckHit_Capsule, s, {0, -1, 0, 9}), 1u);
  EXPECT_EQ(got(kPoint), (V{0, -2, 0, 3}));
  EXPECT_EQ(test(tiCheckHit_Capsule, s, {-1, -1, -1, 9}), 1u);
  EXPECT_NEAR(got(kPoint)[0], -1.1547f, 1e-4f);
  EXPECT_EQ(got(kPoint)[3], 1.0f);
  EXPECT_EQ(test(tiCheckHit_Capsule, s, {0, 2.5f, 0, 9}), 0u);
}

TEST_F(PendulumHits, NormalisersAndTheLibraryCopyGiveTheSameBytes) {
  struct Case {
    V v;
    uint32_t x, y, z, w;
    float length;
  } cases[] = {
      {{3, 4, 0, 7}, 0x3F19999A, 0x3F4CCCCD, 0, float_bits(7.0f), 5.0f},
      {{0, -0.0f, 0, 1}, 0, 0x80000000, 0, float_bits(1.0f), 0.0f},
  };
  for (const Case& c : cases) {
    for (GuestFn fn : {gaNormalizeVectorXYZ, gaNormalizeVector3XYZ}) {
      put(kSrc, c.v);
      call_game_args(&ctx, fn, kDst, kSrc);
      EXPECT_EQ(mem_read32(kDst), c.x);
      EXPECT_EQ(mem_read32(kDst + 4), c.y);
      EXPECT_EQ(mem_read32(kDst + 8), c.z);
      EXPECT_EQ(mem_read32(kDst + 12), c.w);
    }
    EXPECT_EQ(ctx.f(0), c.length);  // gaNormalizeVector3XYZ's length
    put(kSrc, c.v);
    ctx.set_a0(kSrc);
    ctx.set_a1(kSrc);
    call_guest(&ctx, 0x018A77A4);
    EXPECT_EQ(mem_read32(kSrc), c.x);
    EXPECT_EQ(mem_read32(kSrc + 4), c.y);
    EXPECT_EQ(mem_read32(kSrc + 12), c.w);
  }
  EXPECT_EQ(find_guest_function(0x01891570)->fn, &gaNormalizeVectorXYZ);
}

// Which banks' shapes the frame's update places: bank b's part 0 carries a translation (b, 0, 0)
// and its shape's world point starts at -1.
class PendulumHitUpdate : public PendulumTest {
 protected:
  static constexpr GuestAddr kBankTables = 0x00500000, kBankParts = 0x00540000, kBankShapes = 0x00580000;
  static GuestAddr bank_shape(uint32_t b) { return kBankShapes + 0x400 * b; }
  void bank(uint32_t b, int32_t drawn, int32_t kind, int32_t rows, uint32_t flags = 0) {
    const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
    mem_write32(row + kBankDrawn, static_cast<uint32_t>(drawn));
    mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row + kBankFlags, flags);
  }
  void shapes_everywhere() {
    for (uint32_t b = 0; b < 12; ++b) {
      const GuestAddr table = kBankTables + 0x400 * b, parts = kBankParts + 0x400 * b, s = bank_shape(b);
      All_table_TBL.set(b, table);
      translation(parts + model_part::kBufferedL2W, static_cast<float>(b), 0, 0);
      mem_write32(table + bank_table::kHitShapes, table + 0x200);
      mem_write32(table + 0x200, s);
      mem_write16(s + hs::kKind, hs::kFace);
      mem_write32(s + hs::kEnableWord, parts + model_part::kFlags);
      mem_write32(s + hs::kMatrix, parts + model_part::kBufferedL2W);
      mem_write32(s + hs::kSource, s + 0x100);
      mem_write32(s + hs::kNormalSource, s + 0x110);
      put(s + 0x100, {0, 0, 0, 1});
      put(s + 0x110, {0, 1, 0, 0});
      put(s + hs::kWorldA, {-1, -1, -1, -1});
    }
  }
  std::vector<uint32_t> placed() const {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < 12; ++b) {
      if (mem_read_f32(bank_shape(b) + hs::kWorldA) != -1.0f) out.push_back(b);
    }
    return out;
  }
};

TEST_F(PendulumHitUpdate, WalksTheDrawnBanksByTheirRowsAndSparesTheHeldOnes) {
  struct Case {
    uint32_t pause;
    std::vector<uint32_t> placed;
  } cases[] = {
      {0, {0, 4, 9, 10}}, {1, {0, 4}}, {2, {0, 4, 9, 10}}, {3, {0, 4, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    guest_memory_init();
    PendulumTest::SetUp();
    shapes_everywhere();
    bank(0, 1, 1, 1);
    bank(2, 0, 1, 1);                  // not drawn
    bank(3, 1, kBankKindBehaviour, 1);
    bank(4, 1, 1, 3);                  // rows 4 to 6
    bank(6, 1, 1, 1);
    bank(7, 1, 1, 2, kBankFlagForceAnim1);  // held; rows 7 and 8
    bank(8, 1, 1, 1);
    bank(9, 1, 1, 0);                  // a drawn row of no rows steps one
    bank(10, 1, 1, 1);
    pause_ = c.pause;
    test::LogCapture log;
    call_game(&ctx, tiHurikoHitUpdate);
    EXPECT_EQ(placed(), c.placed);
    EXPECT_EQ(log.count("counts 0 rows"), c.pause == 1 ? 0 : 1);
  }
}

TEST_F(PendulumHitUpdate, PlacesFacesAndCapsulesByTheirPartsMatrixUnlessSwitchedOff) {
  shapes_everywhere();
  bank(0, 1, 1, 1);
  bank(1, 1, 1, 1);
  bank(2, 1, 1, 1);
  // Bank 0: a face, its normal turned (w 0: no translation). Bank 1: a capsule, ends at the
  // source and 16 bytes on. Bank 2: switched off.
  const GuestAddr capsule = bank_shape(1);
  mem_write16(capsule + hs::kKind, 1);
  put(capsule + 0x110, {0, 3, 0, 1});
  mem_write32(kBankParts + 0x800 + model_part::kFlags, 1);
  pause_ = 0;
  call_game(&ctx, tiHurikoHitUpdate);
  EXPECT_EQ(got(bank_shape(0) + hs::kWorldA), (V{0, 0, 0, 1}));
  EXPECT_EQ(got(bank_shape(0) + hs::kWorldB), (V{0, 1, 0, 0}));
  EXPECT_EQ(got(capsule + hs::kWorldA), (V{1, 0, 0, 1}));
  EXPECT_EQ(got(capsule + hs::kWorldB), (V{1, 3, 0, 1}));
  EXPECT_EQ(got(bank_shape(2) + hs::kWorldA), (V{-1, -1, -1, -1}));
  // A shape whose matrix pointer leads nowhere is left and reported once.
  mem_write32(bank_shape(0) + hs::kMatrix, 0x40000000);
  put(bank_shape(0) + hs::kWorldA, {-1, -1, -1, -1});
  test::LogCapture log;
  call_game(&ctx, tiHurikoHitUpdate);
  call_game(&ctx, tiHurikoHitUpdate);
  EXPECT_EQ(got(bank_shape(0) + hs::kWorldA), (V{-1, -1, -1, -1}));
  EXPECT_EQ(log.count("leads outside guest memory"), 1);
}

// A placed shape is charged for its placing, its two points through its part's matrix, beside
// its list word and checks: a list naming one enabled face 200,000 times takes more from the
// frame's share than the same list naming it switched off, and a share between the two ends the
// placing before the list's end, the shape after the namings left where the last frame left it.
TEST_F(PendulumHitUpdate, PlacingShapesNamedAgainAndAgainTakesItsCostFromTheShare) {
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kNamings = 200'000;
  const GuestAddr flags = kBankParts + model_part::kFlags, last = bank_shape(1);
  auto set_up = [&](bool enabled) {
    guest_memory_init();
    PendulumTest::SetUp();
    shapes_everywhere();
    bank(0, 1, 1, 1);
    for (uint32_t i = 0; i < kNamings; ++i) mem_write32(kLong + 4 * i, bank_shape(0));
    mem_write32(kLong + 4 * kNamings, last);
    mem_write32(kLong + 4 * (kNamings + 1), 0);
    mem_write32(kBankTables + bank_table::kHitShapes, kLong);
    mem_write32(flags, enabled ? 0 : model_part::kOffBit);
    pause_ = 0;
  };
  uint64_t taken[2] = {};
  for (const bool enabled : {false, true}) {
    set_up(enabled);
    work_share_open();
    call_game(&ctx, tiHurikoHitUpdate);
    taken[enabled] = kWorkShareUnits - work_share_left();
    EXPECT_NE(got(last + hs::kWorldA), (V{-1, -1, -1, -1}));
  }
  EXPECT_GT(taken[true], taken[false]);
  set_up(true);
  work_share_open((taken[false] + taken[true]) / 2);
  call_game(&ctx, tiHurikoHitUpdate);
  EXPECT_TRUE(work_share_spent());
  work_share_reset_for_tests();
  EXPECT_EQ(got(last + hs::kWorldA), (V{-1, -1, -1, -1}));
  EXPECT_EQ(got(bank_shape(0) + hs::kWorldA), (V{0, 0, 0, 1}));
}

}  // namespace
}  // namespace gm3::game
