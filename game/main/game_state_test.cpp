/*
 * Checks that system_init and system_end make their calls in a fixed order and leave the right
 * bytes in guest memory. Callees are stubbed and recorded, and the fixture turns trigger calls
 * into short strings, so one list shows calls, variables and events together. The memory test
 * instead scribbles over the guest data first, then looks both at what was written and at
 * neighbours that must keep the scribble. Option bytes are set before the call, because
 * system_init reads them as input.
 */
#include "game/main/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

// Covers the callees of both functions. tiItemInit is left out on purpose of the memory test: it
// runs for real, its clears can be checked, and it does not show up in the recorded order.
const char* const kCallees[] = {
    "Shadow_OnceInit", "ChrMoveControllerMode_init", "camera_init", "ExecuteAnimationHistory_init",
    "ssHitGlobalInit", "ssPartMotionBlurGlobalInit", "TriggerGlobalInit", "ssAI_GlobalInit", "PanicModeInit",
    "asPanicStatusCheck", "asMonsterDistanceStack_inPanic", "ControllerClatteringInit", "asResetCharacterRotation",
    "asInitArrowInfo", "asInitMothInfo", "asXcmd_AddForLockToTargChara", "asMaribelLockedByAnything",
    "asRapidLeverChangeOperate", "asKatchuKekkaiCheck", "Sound_system_init", "SSSetSoundMode",
    "SelfDiscardSceneLoadInit", "WarpObjectUpdateInit", "FS_work_init", "Character_All_Init", "tiWindEnd_All",
    "Sound_system_end", "tiFreeBossData", "ExecuteAnimationHistory_Free", "asDestroyArrowInfo",
    "asDestroyMothInfo", "tiVibrationOff"};

class GameStateTest : public test::GuestCallTest {
 protected:
  // The base fixture is set up before the stubs are added. The ssTrigCheckEvent stub reads event16
  // when it is called, so a test may choose the value after SetUp.
  void SetUp() override {
    GuestCallTest::SetUp();
    for (const char* name : kCallees) doubles.stub(name, 0);
    for (const char* name : {"ssTrigSetVariable", "ssTrigRegisterEvent", "ssTrigRemoveEvent"}) doubles.stub(name, 0);
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(event16); });
  }

  // The recorded calls, the trigger calls spelt out (and checked for the global selector).
  std::vector<std::string> calls() const {
    // Variable 18 set to 3 becomes "v18=3", a registered event 168 "+e168" and a removed event 15
    // "-e15"; other calls keep their plain name.
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      if (c.name == "ssTrigSetVariable") {
        // The global selector is the third argument for a variable but the second for an event.
        EXPECT_EQ(c.a[2], 1u);
        out.push_back("v" + std::to_string(c.a[0]) + "=" + std::to_string(c.a[1]));
      } else if (c.name == "ssTrigRegisterEvent" || c.name == "ssTrigRemoveEvent") {
        EXPECT_EQ(c.a[1], 1u);
        out.push_back((c.name == "ssTrigRegisterEvent" ? "+e" : "-e") + std::to_string(c.a[0]));
      } else {
        out.push_back(c.name);
      }
    }
    return out;
  }

  test::GameDoubles doubles;
  uint32_t event16 = 0;
};

TEST_F(GameStateTest, SystemInitCallsAndTriggerStateInOrder) {
  // The two volumes differ, so swapping variables 78 and 79 would show up in the list.
  BGM_MASTER_VOLUME_BUFF = 20;
  SE_MASTER_VOLUME_BUFF = 18;
  SOUND_STEREO_MONAURAL_BUFF = 1;
  OMAKE_FLAG = 1;  // bit 0: event 167 set; bit 1 clear: event 197 cleared
  LOAD_SLOT_NUM = 0;
  TITLE_SELECT_NUM = 2;
  TITLE_CANCEL_FLAG = 1;
  call_game(&ctx, system_init);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{
                "Shadow_OnceInit", "ChrMoveControllerMode_init", "camera_init", "ExecuteAnimationHistory_init",
                "ssHitGlobalInit", "ssPartMotionBlurGlobalInit", "TriggerGlobalInit", "ssAI_GlobalInit", "v18=3",
                "v33=5", "PanicModeInit", "asPanicStatusCheck", "asMonsterDistanceStack_inPanic",
                "ControllerClatteringInit", "asResetCharacterRotation", "v62=3", "v64=3", "v61=0", "v29=1", "v37=0",
                "v36=0", "asInitArrowInfo", "asInitMothInfo", "asXcmd_AddForLockToTargChara",
                "asMaribelLockedByAnything", "asRapidLeverChangeOperate", "asKatchuKekkaiCheck", "Sound_system_init",
                "+e168", "v78=20", "v79=18", "SSSetSoundMode", "+e84", "v69=1", "v70=64", "v71=128", "v72=192",
                "v73=255", "+e167", "-e197", "-e15", "v76=2", "+e16", "+e171", "+e172"}));
  // An argument of -1 is recorded as the unsigned word 0xFFFFFFFF.
  EXPECT_EQ(doubles.calls_of("asMonsterDistanceStack_inPanic").at(0).a[0], 0xFFFFFFFFu);
  EXPECT_EQ(doubles.calls_of("asResetCharacterRotation").at(0).a[0], 0xFFFFFFFFu);
  EXPECT_EQ(doubles.calls_of("asMaribelLockedByAnything").at(0).a[0], 2u);
  EXPECT_EQ(doubles.calls_of("asRapidLeverChangeOperate").at(0).a[0], 1u);
  EXPECT_EQ(doubles.calls_of("asKatchuKekkaiCheck").at(0).a[0], 0xFFFFFFFFu);
  EXPECT_EQ(doubles.calls_of("SSSetSoundMode").at(0).a[0], 0u);
}

// With bit 0 clear, event 167 must be neither registered nor removed, so both spellings are
// counted and the sum must be 0.
TEST_F(GameStateTest, OmakeBitZeroOnlyEverSetsItsEvent) {
  OMAKE_FLAG = 2;
  LOAD_SLOT_NUM = 3;
  call_game(&ctx, system_init);
  const auto c = calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "+e167") + std::count(c.begin(), c.end(), "-e167"), 0);
  EXPECT_NE(std::find(c.begin(), c.end(), "+e197"), c.end());
  // Slot 3 registers event 15, where slot 0 in the test above removes it.
  EXPECT_NE(std::find(c.begin(), c.end(), "+e15"), c.end());
  // The stereo byte is not set in this test and is expected to read as zero, which removes event
  // 168.
  EXPECT_NE(std::find(c.begin(), c.end(), "-e168"), c.end());
}

// Runs system_init twice over different scribbles, so a result that depended on old memory would
// differ between the passes.
TEST_F(GameStateTest, SystemInitMemoryTwiceGivesTheSameState) {
  std::vector<uint8_t> first;
  for (int pass = 0; pass < 2; ++pass) {
    // Scribble over everything the function writes, and around it.
    for (uint32_t a = 0x0193D000; a < 0x01945000; a += 4) mem_write32(a, 0xA5A5A5A5 + pass);
    // The 100 item records span 0x0192E810 to 0x0192F170; the fill reaches a little past both
    // ends.
    for (uint32_t a = 0x0192E800; a < 0x0192F200; a += 4) mem_write32(a, 0x5A5A5A5A);
    for (uint32_t a = 0x01A58040; a < 0x01A58040 + 86 * 72; a += 4) mem_write32(a, 0x77777777);
    call_game(&ctx, system_init);
    // 0x8000 bytes is exactly the span from 0x0193D000 to 0x01945000 scribbled above.
    std::vector<uint8_t> now(0x8000);
    guest_read_bytes(0x0193D000, now.data(), now.size());
    // The first pass only stores its snapshot; comparing starts with the second.
    if (pass == 0) {
      first = now;
      continue;
    }
    // Every byte the function writes matches; the rest differs by the pass's scribble.
    for (size_t k = 0; k < now.size(); k += 4) {
      const uint32_t a = 0x0193D000 + static_cast<uint32_t>(k);
      // Memory now holds the second pass, whose scribble is 0xA5A5A5A6; a word still equal to that
      // was not written and is skipped.
      if (mem_read32(a) != 0xA5A5A5A5u + 1) {
        EXPECT_EQ(now[k], first[k]) << std::hex << a;
      }
    }
  }
  // An address, the width in bytes to read there and the value expected, zero-extended to 32 bits.
  struct Expect {
    uint32_t addr;
    int width;
    uint32_t value;
  };
  // Checks first and last elements as well as bytes next to them that must survive. In the last
  // fog row, the word at +4 reads 0x77770000: bytes 4 and 5 were cleared and, in little-endian
  // order, they are the low half. The clip corner appears as float bits, 0x44000000 for 512.0 and
  // 0x43E00000 for 448.0.
  for (const Expect& e : {Expect{gp_rel(8724), 4, 0}, {gp_rel(-22884), 1, 1}, {gp_rel(3016), 4, 0xFFFFFFFF},
                          {gp_rel(1712 + 68), 2, 0}, {gp_rel(6324), 4, 0x44000000}, {gp_rel(6316), 4, 0x43E00000},
                          {gp_rel(6328), 4, 0}, {gp_rel(1700), 4, 1}, {gp_rel(13180), 4, 0},
                          {gp_rel(2368 + 34 * 12), 2, 0}, {gp_rel(2368 + 34 * 12 + 4), 4, 0xA5A5A5A6},
                          {gp_rel(1808 + 34 * 16 + 14), 2, 0xFFFF}, {gp_rel(1792 + 14), 2, 0xFFFF},
                          {gp_rel(-32752), 4, 100}, {gp_rel(3824), 1, 0}, {gp_rel(3825), 1, 0xA5},
                          {gp_rel(21056), 4, 0}, {0x01A58040 + 85 * 72, 4, 0}, {0x01A58040 + 85 * 72 + 4, 4, 0x77770000},
                          {0x0192E810 + 1, 1, 0}, {0x0192E810, 1, 0x5A}, {0x0192E810 + 99 * 24 + 1, 1, 0},
                          {0x0192E810 + 99 * 24 + 2, 1, 0x5A}, {gp_rel(944 + 44), 4, 0}, {gp_rel(640 + 196), 4, 0},
                          {gp_rel(416 + 196), 4, 0}}) {
    const uint32_t got = e.width == 1 ? mem_read8(e.addr) : e.width == 2 ? mem_read16(e.addr) : mem_read32(e.addr);
    EXPECT_EQ(got, e.value) << std::hex << e.addr;
  }
}

TEST_F(GameStateTest, SystemEndSavesEventSixteenFirstThenTearsDown) {
  // The flags start with values opposite to the expected ones, so the checks at the end cannot
  // pass unless system_end writes them.
  event16 = 1;
  TITLE_CANCEL_FLAG = 0;
  SkipMain = 4;
  DemoSkip = 1;
  fReset = 1;
  call_game(&ctx, system_end);
  // The event check comes first in the list, ahead of the teardown calls.
  EXPECT_EQ(calls(), (std::vector<std::string>{"ssTrigCheckEvent", "SelfDiscardSceneLoadInit", "WarpObjectUpdateInit",
                                               "FS_work_init", "Character_All_Init", "tiWindEnd_All",
                                               "Sound_system_end", "tiFreeBossData", "ExecuteAnimationHistory_Free",
                                               "asMonsterDistanceStack_inPanic", "asDestroyArrowInfo",
                                               "asDestroyMothInfo", "tiVibrationOff"}));
  const auto check = doubles.calls_of("ssTrigCheckEvent").at(0);
  EXPECT_EQ(check.a[0], 16u);
  EXPECT_EQ(check.a[1], 1u);
  EXPECT_EQ(doubles.calls_of("asMonsterDistanceStack_inPanic").at(0).a[0], 1u);
  // The 1 returned by the event stub has replaced the 0 stored before the call.
  EXPECT_EQ(TITLE_CANCEL_FLAG.get(), 1u);
  EXPECT_EQ(SkipMain.get(), 0u);
  EXPECT_EQ(DemoSkip.get(), 0u);
  EXPECT_EQ(fReset.get(), 0u);
}

}  // namespace
}  // namespace gm3::game
