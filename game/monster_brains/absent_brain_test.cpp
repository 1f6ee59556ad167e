// A monster whose brain pointer names no record (null, or the kernel's low memory): the brain's
// mode setters refuse the mode (-1) and nothing is written there.
#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace gm3::game
