// The player-control functions over a character, input or motion record that is not there (a
// null or low pointer): the absent case's result, and nothing written into the kernel's low
// memory.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kLowBytes = 0x1000;

class AbsentCharacter : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t a = 0; a < kLowBytes; ++a) mem_write8(a, 0x5A);
  }
  bool low_untouched() const {
    for (uint32_t a = 0; a < kLowBytes; ++a)
      if (mem_read8(a) != 0x5A) return false;
    return true;
  }
};

// a0 (and a1 for the key handlers' input record) name no record.
TEST_F(AbsentCharacter, NullRecordsGiveTheAbsentResultAndWriteNothing) {
  struct Case {
    const char* what;
    GuestFn fn;
    bool reads_result;
    uint32_t absent_result;
  };
  const Case cases[] = {
      {"asCharacterAnimationExecute", asCharacterAnimationExecute, true, 0},  // no motion ended
      {"asPIA0_KEY_TBL_CATWALK", asPIA0_KEY_TBL_CATWALK, true, 1},
      {"asPIA0_KEY_TBL_PULLED", asPIA0_KEY_TBL_PULLED, true, 1},
      {"asSetCharacterIdentity", asSetCharacterIdentity, false, 0},
      {"asClearBehaviorChangeFlag", asClearBehaviorChangeFlag, false, 0},
      {"asRequestExecute", asRequestExecute, false, 0},
      {"asCharacterMoveByPadUD", asCharacterMoveByPadUD, false, 0},
      {"asResetCharacterPosition", asResetCharacterPosition, false, 0},
      {"asCharacterAutoAiming", asCharacterAutoAiming, false, 0},
      {"asCharacterOperate", asCharacterOperate, false, 0},
      {"asPIA0_KEY_TBL_HAIHAI", asPIA0_KEY_TBL_HAIHAI, false, 0},
  };
  for (GuestAddr r : {0u, 0x20u, 0x000FF000u}) {
    for (const Case& k : cases) {
      SetUp();
      ctx.set_a0(r);
      ctx.set_a1(r);
      ctx.set_a2(1);
      ctx.set_a3(1);
      ctx.set_v0(0x77);
      call_game(&ctx, k.fn);
      if (k.reads_result) EXPECT_EQ(ctx.v0(), k.absent_result) << k.what << " at " << r;
      EXPECT_TRUE(low_untouched()) << k.what << " at " << r;
    }
  }
}

}  // namespace
}  // namespace gm3::game
