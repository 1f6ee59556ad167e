#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;

constexpr GuestAddr kBoss = 0x00400000, kBrain = 0x00410000, kChainBytes = 0x00420000;

class DamageBrainTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_sp(0x01F00000);
    pBossInfo = kBoss;
    Player_BankID = 0;
    boss = character::record(2);
    mem_write8(boss + character::kSlotNo, 2);
    mem_write16(boss + character::kShapeBank, -1);
    mem_write32(boss + character::kBrain, kBrain);
    mem_write8(kBoss + boss_info::kSlot, 2);
    for (uint32_t k = 0; k < 23; ++k) mem_write16(kBrain + 576 + 2 * k, static_cast<uint16_t>(100 + k));  // motion numbers
    mem_write32(character::record(0) + character::kHp, 800);
    mem_write32(boss + character::kHp, 1750);
    put_vec(character::record(0) + character::kPos, 0, 0, 256, 1);
    for (const char* name : {"tiGetCharaDirection", "ssAI_IsDownPlaying", "ssTrigSetVariable", "ssTrigCheckEvent",
                             "ssAI_IsDamagePlaying", "tiSetChainFlag", "SSStopSE", "SSPlaySE",
                             "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion", "tiCalcPlayerHitPoint"})
      doubles.stub(name);
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(c->a0() == 83 ? var83 : c->a0() == 5 ? var5 : -1));
    });
  }
  uint32_t run() {
    doubles.clear_calls();
    ctx.set_a0(boss);
    call_guest(&ctx, 0x0186EC40);
    return ctx.v0();
  }
  Ctx ctx;
  test::GameDoubles doubles;
  GuestAddr boss = 0;
  int32_t var83 = -1, var5 = -1;
};

TEST_F(DamageBrainTest, QuietFrame) {
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tiGetCharaDirection", "ssAI_IsDownPlaying", "ssTrigGetVariable",
                                                       "ssTrigSetVariable", "ssTrigCheckEvent", "ssTrigGetVariable",
                                                       "ssAI_IsDamagePlaying", "ssAI_IsDamagePlaying"}));
  EXPECT_EQ(doubles.calls_of("ssTrigGetVariable")[0].a[0], 5u);
  const auto set5 = doubles.calls_of("ssTrigSetVariable")[0];
  EXPECT_EQ((std::vector<uint32_t>{set5.a[0], set5.a[1], set5.a[2], set5.a[3]}), (std::vector<uint32_t>{5, 0xFFFFFFFFu, 1, 0}));
  EXPECT_EQ(doubles.calls_of("ssTrigCheckEvent")[0].a[0], 80u);
  EXPECT_EQ(doubles.calls_of("ssTrigGetVariable")[1].a[0], 83u);
}

TEST_F(DamageBrainTest, SetOneReleasesWhenTheTimerPassesTheThreshold) {
  gNextTicksInterval = 10;
  mem_write8(kBoss + boss_info::kChainSetSize1, 3);
  mem_write8(kBoss + boss_info::kChainsAttached1, 1);
  mem_write32(kBoss + boss_info::kChainBytes1, kChainBytes);
  mem_write8(kChainBytes + 1, 1);
  mem_write32(kBoss + boss_info::kReleaseThresholds, 5400);
  mem_write32(kBoss + boss_info::kChainTimer1, 5390);
  run();
  EXPECT_EQ(mem_read32(kBoss + boss_info::kChainTimer1), 5400u);  // not past it yet
  EXPECT_TRUE(doubles.calls_of("tiSetChainFlag").empty());
  run();
  EXPECT_EQ(mem_read32(kBoss + boss_info::kChainTimer1), 0u);
  EXPECT_EQ(mem_read32(kBoss + boss_info::kChainLevel), 1u);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached1), 0u);
  EXPECT_EQ(doubles.calls_of("tiSetChainFlag").size(), 3u);
  EXPECT_EQ(doubles.calls_of("SSStopSE").size(), 2u);
  EXPECT_EQ(mem_read8(kChainBytes + 1), 0u);
}

TEST_F(DamageBrainTest, ReturnBrainAsksForMotionZero) {
  mem_write16(boss + character::kCurrentMotion, 0);
  ctx.set_a0(boss);
  doubles.clear_calls();
  call_guest(&ctx, 0x0186EC10);
  EXPECT_TRUE(doubles.calls().empty());
  mem_write16(boss + character::kCurrentMotion, 7);
  call_guest(&ctx, 0x0186EC10);
  ASSERT_EQ(doubles.calls().size(), 1u);
  const auto req = doubles.calls()[0];
  EXPECT_EQ((std::vector<uint32_t>{req.a[0], req.a[1], req.a[2]}), (std::vector<uint32_t>{2, 0, 0}));
}

}  // namespace
}  // namespace gm3::game
