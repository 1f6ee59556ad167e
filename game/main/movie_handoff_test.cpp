#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kBankInfo = 0x01AEA360;
constexpr uint32_t kRow = 144;

class MovieHandOffTest : public test::GuestCallTest {
 protected:
  // The name has 16 bytes before the kind word at +24. The kind is written last, so a longer name
  // cannot change it.
  void bank_row(uint32_t bank, int32_t state, uint32_t rows, uint32_t kind, const std::string& name) {
    const GuestAddr row = kBankInfo + bank * kRow;
    mem_write32(row, static_cast<uint32_t>(state));
    mem_write32(row + 4, rows);
    test::put_guest_string(row + 8, name);
    mem_write32(row + 24, kind);
  }
  test::GameDoubles doubles;
};

// Two passes, every condition off and then every one on, so each optional step is seen both
// skipped and taken.
TEST_F(MovieHandOffTest, PlayMovieSettlesTheGameAroundTheMovie) {
  struct Case {
    bool ev151, ev153, panic, demo_skip, play_check;
  };
  for (const Case& c : {Case{false, false, false, false, false}, Case{true, true, true, true, true}}) {
    guest_memory_init();
    std::vector<uint32_t> set_events;
    if (c.ev151) set_events.push_back(151);
    if (c.ev153) set_events.push_back(153);
    doubles.clear_calls();
    // Answers from set_events, which removals do not shorten; PlayMovie asks about each event
    // once, so that is enough.
    doubles.stub("ssTrigCheckEvent", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(std::find(set_events.begin(), set_events.end(), x->a0()) != set_events.end());
    });
    for (const char* n : {"ssTrigRemoveEvent", "ExecuteAnimationHistory_Free", "printf", "AA_StartMovie",
                          "asCharacterOperate", "asCharacterPositioning"})
      doubles.stub(n, 0);
    // Zeroing the timers here makes the order matter: the values checked at the end survive only
    // if PlayMovie writes them back after the reset.
    doubles.stub("SystemReReset", [](Ctx*, test::RecordedCall&) {
      mem_write32(0x01C8D730, 0);  // the reset clears the 3D library's timers
      mem_write32(0x01C8D734, 0);
    });
    mem_write32(0x01C8D730, 1234);
    mem_write32(0x01C8D734, 56);
    // 7 and 8 differ from the 360 and 90 PlayMovie stores, so an untouched countdown can be told
    // from a started one.
    mem_write32(0x01940E48, 7);
    mem_write32(0x01940E44, 8);
    // Only bit 0 differs between the two values. Clearing it turns 0x83 into 0x82, so both passes
    // expect 0x82 and a write that dropped the other bits would show.
    mem_write8(0x01940E50, c.panic ? 0x83 : 0x82);
    mem_write32(0x01940E50 + 44, 5);
    DemoSkip = c.demo_skip ? 1 : 0;
    MoviePlayCheck = c.play_check ? 1 : 0;
    MovieEndCheck = 0;
    SkipMain = 0;
    call_game(&ctx, PlayMovie);
    EXPECT_EQ(ctx.v0(), 0u);

    // The expected call order, with an event removal written as a minus sign and the event number,
    // so that removals of different events stay distinct.
    std::vector<std::string> want = {"ExecuteAnimationHistory_Free", "ssTrigCheckEvent"};
    if (c.ev151) want.push_back("-151");
    want.push_back("ssTrigCheckEvent");
    if (c.ev153) want.push_back("-153");
    if (c.panic) want.insert(want.end(), {"-3", "-2"});
    want.insert(want.end(), {"printf", "AA_StartMovie", "printf", "asCharacterOperate", "asCharacterPositioning",
                             "SystemReReset"});
    if (c.demo_skip) want.push_back("-158");
    want.push_back("-98");
    std::vector<std::string> got;
    for (const auto& call : doubles.calls())
      got.push_back(call.name == "ssTrigRemoveEvent" ? "-" + std::to_string(call.a[0]) : call.name);
    EXPECT_EQ(got, want);
    for (const auto& call : doubles.calls_of("ssTrigRemoveEvent")) EXPECT_EQ(call.a[1], 1u);
    EXPECT_EQ(doubles.calls_of("printf").at(0).a[0], 0x01933870u);
    EXPECT_EQ(doubles.calls_of("printf").at(1).a[0], 0x01933890u);
    const auto op = doubles.calls_of("asCharacterOperate").at(0);
    EXPECT_EQ(op.a[0], 0x01A4BFC0u);
    EXPECT_EQ(op.a[3], 1u);

    EXPECT_EQ(mem_read32(0x01C8D730), 1234u);  // the timers come back
    EXPECT_EQ(mem_read32(0x01C8D734), 56u);
    EXPECT_EQ(mem_read32(0x01940E48), c.ev151 ? 360u : 7u);
    EXPECT_EQ(mem_read32(0x01940E44), c.ev153 ? 90u : 8u);
    EXPECT_EQ(mem_read8(0x01940E50), 0x82u);
    EXPECT_EQ(mem_read32(0x01940E50 + 44), c.panic ? 0xFFFFFFFFu : 5u);
    EXPECT_EQ(SkipMain.get(), 4u);
    EXPECT_EQ(DEMO_SKIP_FLAG.get(), c.demo_skip ? 10u : 0u);
    EXPECT_EQ(MovieEndCheck.get(), c.play_check ? 1u : 0u);
  }
}

TEST_F(MovieHandOffTest, SystemReResetRestartsTheDisplayAndTheLibrary) {
  for (const char* n : {"sceGsResetPath", "sceDmaReset", "sceGsSyncV", "sceGsResetGraph", "sceGsPutDispEnv",
                        "gaDmaInit", "gaVifInit", "gaSetupGSInitData", "FlushCache", "gaInitInterrupt", "gaInitMeter",
                        "gaBGT_Start", "gaBGT_ExecGSInitData_VIF1", "gaBGT_ExecDBufferData_VIF1",
                        "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_End"})
    doubles.stub(n, 0);
  bgt_ringbuffer = 0x01AD8000;
  call_game(&ctx, SystemReReset);
  std::vector<std::string> got;
  std::vector<uint32_t> a0;
  for (const auto& c : doubles.calls()) {
    got.push_back(c.name);
    a0.push_back(c.a[0]);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"sceGsResetPath", "sceDmaReset", "sceGsSyncV", "sceGsResetGraph",
                                           "sceGsPutDispEnv", "gaDmaInit", "gaVifInit", "gaSetupGSInitData",
                                           "FlushCache", "gaInitInterrupt", "gaInitMeter", "gaBGT_Start",
                                           "gaBGT_ExecGSInitData_VIF1", "gaBGT_ExecDBufferData_VIF1",
                                           "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                                           "gaBGT_ExecDBufferData_VIF1", "gaBGT_End"}));
  // Indexes follow the call order above, counted from 0: 3 is sceGsResetGraph and 11 is
  // gaBGT_Start. gaBGT_ExecDBufferData_VIF1 runs twice, at 13 and 16, and only its argument tells
  // the frame clear from the draw buffer.
  EXPECT_EQ(a0[1], 1u);
  EXPECT_EQ(a0[2], 0u);
  EXPECT_EQ(a0[3], 1u);  // sceGsResetGraph(1, 1, 2, 1)
  EXPECT_EQ(doubles.calls()[3].a[2], 2u);
  EXPECT_EQ(a0[4], kGaDisp);
  EXPECT_EQ(a0[7], kGsInit);
  EXPECT_EQ(a0[11], 0x01AD8000u);
  EXPECT_EQ(doubles.calls()[11].a[1], 0x8000u);
  EXPECT_EQ(a0[13], kDrawBufferFrameClear);
  EXPECT_EQ(a0[14], kDrawCtrlFrameClear);
  EXPECT_EQ(a0[15], kDrawComFrameClear);
  EXPECT_EQ(a0[16], kDrawBuffer0);
}

// Row counts steer the walk: 6 + 2 = 8, 8 + 2 = 10, then 11, 12 and 13, one row at a time. Rows 7
// and 9 hold released states, so stepping by single rows would produce extra requests.
TEST_F(MovieHandOffTest, ReturnLoadRequestsTheReleasedBanksAgain) {
  // Rows 0-5 are never read, whatever they hold.
  for (uint32_t b = 0; b < 6; ++b) bank_row(b, 2000, 1, 1, "NOPE");
  bank_row(6, 1001, 2, 1, "SCENE_LONG");  // a released two-row scene: visited once
  bank_row(7, 1500, 1, 1, "XXXX");        // inside bank 6's rows: skipped
  bank_row(8, 5, 2, 2, "LIVE");           // still loaded: skipped by its rows, no request
  bank_row(9, 1001, 1, 1, "HIDE");        // inside bank 8's rows: skipped
  bank_row(10, 9999, 1, 2, "KAZU");       // released shape
  bank_row(11, 1001, 1, 3, "MOTNXYZ");    // released behaviour
  bank_row(12, 1001, 1, 5, "ODD");        // released, unknown kind: only cleared
  bank_row(13, 3, 0, 1, "BAD");           // a damaged row count: one row
  std::vector<std::string> names;
  // Has to copy for real, since the routine cuts the copied name at its fifth byte and hands that
  // buffer to the loaders.
  doubles.stub("strcpy", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0;; ++k) {
      const uint8_t b = mem_read8(c->a1() + k);
      mem_write8(c->a0() + k, b);
      if (!b) break;
    }
  });
  // The added 100 separates character id from bank number: bank 10 must arrive as 110 in the first
  // argument and as 10 in the third.
  doubles.stub("BankID_TO_CharID", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() + 100); });
  for (const char* n : {"TrgSceneLoad", "TrgCharacterShapeLoad", "TrgCharacterBehaviorLoad"})
    doubles.stub(n, [&names](Ctx* c, test::RecordedCall& call) {
      // Read during the call, because the next released bank reuses the same stack buffer. Five
      // bytes take in the terminator, and the scene loader gets the name in its first argument,
      // the character loaders in their second.
      names.push_back(test::guest_bytes(call.name == "TrgSceneLoad" ? c->a0() : c->a1(), 5));
    });
  call_game(&ctx, PlayMovieReturnLoad);
  std::vector<std::string> got;
  for (const auto& c : doubles.calls()) got.push_back(c.name);
  // The last strcpy belongs to bank 12, whose kind 5 matches no loader.
  EXPECT_EQ(got, (std::vector<std::string>{"strcpy", "TrgSceneLoad", "strcpy", "BankID_TO_CharID",
                                           "TrgCharacterShapeLoad", "strcpy", "BankID_TO_CharID",
                                           "TrgCharacterBehaviorLoad", "strcpy"}));
  EXPECT_EQ(names, (std::vector<std::string>{std::string("SCEN\0", 5), std::string("KAZU\0", 5),
                                             std::string("MOTN\0", 5)}));
  const auto scene = doubles.calls_of("TrgSceneLoad").at(0);
  EXPECT_EQ(scene.a[1], 6u);
  EXPECT_EQ(scene.a[2], 2u);
  const auto shape = doubles.calls_of("TrgCharacterShapeLoad").at(0);
  EXPECT_EQ(shape.a[0], 110u);
  EXPECT_EQ(shape.a[2], 10u);
  EXPECT_EQ(shape.a[3], 1u);
  // Bank 12 is cleared too, as the state is reset before the kind is looked at.
  for (uint32_t b : {6u, 10u, 11u, 12u}) EXPECT_EQ(mem_read32(kBankInfo + b * kRow), 0u) << b;
  EXPECT_EQ(mem_read32(kBankInfo + 7 * kRow), 1500u);
  EXPECT_EQ(mem_read32(kBankInfo + 9 * kRow), 1001u);
  EXPECT_EQ(mem_read32(kBankInfo + 0 * kRow), 2000u);
  // The routine lowers the stack pointer by 48 for its name buffer and must put it back.
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

}  // namespace
}  // namespace gm3::game
