// The boss functions whose result callers read, over a record that is not there (a null or
// low pBossInfo, a boss without a brain, a null arrow or result byte): the absent case's result
// and nothing written into the kernel's low memory.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kBoss = 0x00400000;
constexpr GuestAddr kBrain = 0x00410000;
constexpr GuestAddr kArrow = 0x00420000;
constexpr GuestAddr kResult = 0x00430000;
constexpr uint32_t kLowBytes = 0x1000;

class AbsentBattle : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t a = 0; a < kLowBytes; ++a) mem_write8(a, 0x5A);
    // Every boss slot a battle record may name, with a brain.
    for (uint32_t slot = 0; slot < character::kCount; ++slot)
      mem_write32(character::record(slot) + character::kBrain, kBrain);
  }
  bool low_untouched() const {
    for (uint32_t a = 0; a < kLowBytes; ++a)
      if (mem_read8(a) != 0x5A) return false;
    return true;
  }
};

struct Case {
  const char* what;
  GuestFn fn;
  uint32_t absent_result;
};

// No battle record: no boss has earned its special action.
TEST_F(AbsentBattle, SpecialModesEarnNothingWithoutABattleRecord) {
  const Case cases[] = {{"AXE2", tiSetSpecialMode_AXE2, 0},       {"AXE1", tiSetSpecialMode_AXE1, 0},
                        {"ORVANE", tiSetSpecialMode_ORVANE, 0},   {"MERGATON_M", tiSetSpecialMode_MERGATON_M, 0},
                        {"SELDRAN", tiSetSpecialMode_SELDRAN, 0}, {"BRUK", tiSetSpecialMode_BRUK, 0}};
  for (GuestAddr b : {0u, 0x10u, 0x000FFF00u}) {
    for (const Case& k : cases) {
      SetUp();
      pBossInfo = b;
      ctx.set_v0(0x77);
      call_game(&ctx, k.fn);
      EXPECT_EQ(ctx.v0(), k.absent_result) << k.what << " pBossInfo " << b;
      EXPECT_TRUE(low_untouched()) << k.what << " pBossInfo " << b;
    }
  }
}

// A boss without a brain, or an arrow or result byte that is not there: no guard (v0 0).
TEST_F(AbsentBattle, DefenceModesDoNotGuardWithoutTheirRecords) {
  const Case cases[] = {{"AXE", tiDefenseMode_AXE, 0},
                        {"ORVANE", tiDefenseMode_ORVANE, 0},
                        {"MERGATON_MAN", tiDefenseMode_MERGATON_MAN, 0}};
  struct Records {
    GuestAddr brain, arrow, result;
  };
  const Records absent[] = {{0, kArrow, kResult}, {kBrain, 0, kResult}, {kBrain, kArrow, 0x20}};
  for (const Records& r : absent) {
    for (const Case& k : cases) {
      SetUp();
      pBossInfo = kBoss;
      const GuestAddr boss = character::record(4);
      mem_write32(boss + character::kBrain, r.brain);
      ctx.set_a0(boss);
      ctx.set_a1(r.arrow);
      ctx.set_a2(r.result);
      ctx.set_v0(0x77);
      call_game(&ctx, k.fn);
      EXPECT_EQ(ctx.v0(), k.absent_result) << k.what;
      EXPECT_TRUE(low_untouched()) << k.what;
    }
  }
}

// No action byte to write: no special motion is chosen and none is barred (v0 1).
TEST_F(AbsentBattle, SpecialMotionChoicesChooseNothingWithoutAnActionByte) {
  const Case cases[] = {{"MERGATON_M", tiSelSPMotion_MERGATON_M, 1},
                        {"AXE2", tiSelSPMotion_AXE2, 1},
                        {"AXE1", tiSelSPMotion_AXE1, 1},
                        {"SELDRAN", tiSelSPMotion_SELDRAN, 1}};
  for (const Case& k : cases) {
    SetUp();
    pBossInfo = kBoss;
    ctx.set_a0(0x9);
    ctx.set_v0(0x77);
    call_game(&ctx, k.fn);
    EXPECT_EQ(ctx.v0(), k.absent_result) << k.what;
    EXPECT_TRUE(low_untouched()) << k.what;
  }
}

}  // namespace
}  // namespace gm3::game
