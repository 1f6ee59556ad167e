// A monster whose brain pointer names no record (null, or the kernel's low memory): the brain's
// mode setters refuse the mode (-1) and nothing is written there.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/monster_brains/brain1_fixture.h"

namespace gm3::game {
namespace {

using namespace test_brain1;

constexpr uint32_t kLowBytes = 0x1000;

class AbsentBrain : public Brain1Test {
 protected:
  void fill_low() {
    for (uint32_t a = 0; a < kLowBytes; ++a) mem_write8(a, 0x5A);
  }
  bool low_untouched() const {
    for (uint32_t a = 0; a < kLowBytes; ++a)
      if (mem_read8(a) != 0x5A) return false;
    return true;
  }
};

TEST_F(AbsentBrain, ModeSettersRefuseAndWriteNothing) {
  struct Case {
    const char* what;
    GuestFn fn;
  };
  const Case cases[] = {
      {"ssAI_SetSearchMode", ssAI_SetSearchMode},     {"ssAI_SetApproachMode", ssAI_SetApproachMode},
      {"ssAI_SetTraceMode", ssAI_SetTraceMode},       {"ssAI_SetAttackMode", ssAI_SetAttackMode},
      {"ssAI_SetSpecialAttack", ssAI_SetSpecialAttack}, {"ssAI_SetHideAtkMode", ssAI_SetHideAtkMode},
      {"ssAI_SearchToReturnMode", ssAI_SearchToReturnMode}, {"ssBrain_Init1", ssBrain_Init1},
  };
  for (GuestAddr brain : {0u, 0x40u, 0x000FFF00u}) {
    for (const Case& k : cases) {
      SetUp();
      mem_write32(c + character::kBrain, brain);
      fill_low();
      run(k.fn);
      EXPECT_EQ(result(), -1) << k.what << " brain " << brain;
      EXPECT_TRUE(low_untouched()) << k.what << " brain " << brain;
    }
  }
}

// Character numbers outside the table: before it, one past its end, far past it, and the two
// whose record address wraps round onto the record before the table and onto record 0.
constexpr int32_t kNoCharacter[] = {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN};

std::vector<uint8_t> brain_bytes() {
  std::vector<uint8_t> out(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) out[i] = mem_read8(kBrain + i);
  return out;
}

// A mode aimed at a target number (a halfword) that names no character record is refused,
// the brain record left as it was.
TEST_F(AbsentBrain, ModesAimedAtNoCharacterAreRefused) {
  struct Case {
    const char* what;
    GuestFn fn;
  };
  const Case cases[] = {{"ssAI_SetApproachMode", ssAI_SetApproachMode},
                        {"ssAI_SetAttackMode", ssAI_SetAttackMode},
                        {"ssAI_SetSpecialAttack", ssAI_SetSpecialAttack}};
  for (const Case& k : cases) {
    for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFF, -0x8000}) {
      SetUp();
      const std::vector<uint8_t> before = brain_bytes();
      run(k.fn, static_cast<uint32_t>(n));
      EXPECT_EQ(result(), -1) << k.what << " target " << n;
      EXPECT_EQ(brain_bytes(), before) << k.what << " target " << n;
    }
  }
}

// With a Player_BankID that names no character record the frames that watch the player wait:
// the brain record stays as it was and no way, turn or motion is asked for.
TEST_F(AbsentBrain, FramesWithoutAPlayerRecordWait) {
  struct Case {
    const char* what;
    GuestFn fn;
  };
  const Case cases[] = {{"ssBrain_Approach1", ssBrain_Approach1},       {"ssBrain_Trace1", ssBrain_Trace1},
                        {"ssBrain_ChgApproach1", ssBrain_ChgApproach1}, {"ssBrain_ChgAttack1", ssBrain_ChgAttack1},
                        {"ssBrain_ChgSearch1", ssBrain_ChgSearch1},     {"ssBrain_ChgTrace1", ssBrain_ChgTrace1},
                        {"ssBrain_Damage1", ssBrain_Damage1},           {"ssBrain_Attack1", ssBrain_Attack1}};
  for (const Case& k : cases) {
    for (int32_t n : kNoCharacter) {
      SetUp();
      drawn(0, true);
      Player_BankID.set(n);
      const std::vector<uint8_t> before = brain_bytes();
      run(k.fn);
      EXPECT_EQ(brain_bytes(), before) << k.what << " player " << n;
      for (const char* asked : {"ssAI_CompCharaDir", "asCharacterMortionChangeRequest", "ssAI_GetScnLinkPoleID",
                                "ssAI_SetTraceMode", "ssAI_SetApproachMode", "ssAI_SetAttackMode"})
        EXPECT_EQ(count(asked), 0u) << k.what << " player " << n << " asked " << asked;
    }
  }
  Player_BankID.set(0);
}

}  // namespace
}  // namespace gm3::game
