/*
 * Checks the two generators against exact values, both the results and the state left behind, so a
 * changed constant, shift or step shows at once. Tests whose values depend on tnRandSeed or next
 * set it first, because it carries over from call to call. The rndf tests put a double in place of
 * the inner rnd call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

class RandomNumbers : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx_.clear();
  }
  // Returns all 64 bits of v0, so the sign extension of the 32-bit result is checked too.
  uint64_t tn_rand(uint32_t bound) {
    ctx_.set_a0(bound);
    call_game(&ctx_, tnRand);
    return ctx_.r64(kV0);
  }
  Ctx ctx_;
};

TEST_F(RandomNumbers, TnRandFromTheGameStartSeed) {
  tnRandSeed = kTnRandGameSeed;
  const uint32_t results[] = {39, 28, 73, 2};
  const uint32_t seeds[] = {0x49A55F6F, 0x53976440, 0x0DC87959, 0x016AF6C2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tn_rand(100), results[i]) << i;
    EXPECT_EQ(tnRandSeed.get(), seeds[i]) << i;
  }
}

TEST_F(RandomNumbers, TnRandBounds) {
  tnRandSeed = kTnRandGameSeed;
  EXPECT_EQ(tn_rand(0), 0xFFFFFFFFFFFFFFFFull);  // -1, the seed untouched
  EXPECT_EQ(tnRandSeed.get(), kTnRandGameSeed);
  EXPECT_EQ(tn_rand(1), 0u);
  EXPECT_EQ(tnRandSeed.get(), 0x49A55F6Fu);  // still advances

  // The bound and the remainder are unsigned; the 32-bit result is sign-extended.
  tnRandSeed = 0x00200000;
  // The byte swap makes 0x20000000, times 5 is 0xA0000000, and the increment gives 0xB9283765,
  // already below the bound.
  EXPECT_EQ(tn_rand(0xFFFFFFFF), 0xFFFFFFFFB9283765ull);
  EXPECT_EQ(tnRandSeed.get(), 0xB9283765u);
}

TEST_F(RandomNumbers, RndAndRndfFromAZeroState) {
  test::GameDoubles doubles;
  next = 0;
  const uint32_t values[] = {0, 6036, 1253837316, 99038550};
  for (uint32_t v : values) {
    call_game(&ctx_, rnd);
    EXPECT_EQ(ctx_.r64(kV0), v);
  }

  next = 0;
  // Runs the real rnd but records each call, which lets the count below prove one draw per float.
  doubles.stub("rnd", [](Ctx* c, test::RecordedCall&) { rnd(c); });
  const uint32_t float_bits_want[] = {0x00000000, 0x3A3CA000, 0x3EF02810, 0x3F4E6AAC};
  for (uint32_t b : float_bits_want) {
    call_game(&ctx_, rndf);
    EXPECT_EQ(ctx_.fpr[0], b);
  }
  EXPECT_EQ(doubles.calls().size(), 4u);
}

TEST_F(RandomNumbers, RndState) {
  next = 0;
  call_game(&ctx_, rnd);
  EXPECT_EQ(next.get(), 0x3039u);
  call_game(&ctx_, rnd);
  EXPECT_EQ(next.get(), 0x1794088B526Eull);
  // Modulo 2^64 from a large state; the result never has bit 31 set.
  next = 0xFFFFFFFFFFFFFFFFull;
  // The product plus 12345 wraps to 2^64 - 2099992996; its high word is all ones until the mask
  // clears bit 31.
  call_game(&ctx_, rnd);
  EXPECT_EQ(next.get(), 0xFFFFFFFF82D4A65Cull);
  EXPECT_EQ(ctx_.r64(kV0), 0x7FFFFFFFu);
}

TEST_F(RandomNumbers, RndfStaysBelowOne) {
  test::GameDoubles doubles;
  doubles.stub("rnd", 0x7FFFFFFF);
  call_game(&ctx_, rndf);
  EXPECT_EQ(ctx_.fpr[0], 0x3F7FFFFEu);  // (2^23 - 1) / 2^23
  EXPECT_LT(ctx_.f(0), 1.0f);
}

}  // namespace
}  // namespace gm3::game
