/*
 * Checks the memory-card menu commands, with the save-slot queries replaced by stubs and script
 * variables as the ends of each transfer. One helper plants the three slot values, and the other
 * runs the file check and collects its twelve results. The exchange words are tested in both
 * directions.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/life_cycle.h"

namespace gm3::game {
namespace {

class CardMenuCommandTest : public test::ItemCommandTest {
 protected:
  void slot_info(int32_t count, int32_t message, int32_t time) {
    doubles.stub("mc_Getinfo_count", count);
    doubles.stub("mc_Getinfo_msg_num", message);
    doubles.stub("mc_Getinfo_time", time);
  }
  // Variable 0 holds the slot, here 2, and arguments 1 to 12 name the variables that take the
  // results, so out[0] is the count and out[11] the ones of the seconds.
  std::vector<int32_t> check(const char* slot_index = "0") {
    local(0, 2);
    std::vector<std::string> args = {slot_index};
    for (int i = 1; i <= 12; ++i) args.push_back(std::to_string(i));
    EXPECT_EQ(command(tiXcmd_CheckMCFile, args), 1u);
    std::vector<int32_t> out;
    for (uint32_t i = 1; i <= 12; ++i) out.push_back(local(i));
    return out;
  }
};

TEST_F(CardMenuCommandTest, SlotInformationAsNumbersAndDigits) {
  struct Case {
    int32_t count, message, time;
    std::vector<int32_t> vars;
  };
  // 3725430 ticks are 34 * 108000 + 29 * 1800 + 41 * 30, giving 0 3 4, 2 9 and 4 1. A thousand
  // hours put 10 in the hundreds, which are not cut to one digit, and -1234 keeps its sign in each
  // part because C++ division truncates toward zero.
  const Case cases[] = {
      {1234, 7, 117000, {1234, 12, 3, 4, 7, 0, 0, 1, 0, 5, 0, 0}},
      {5, 1, 3725430, {5, 0, 0, 5, 1, 0, 3, 4, 2, 9, 4, 1}},
      {0, 0, 108000000, {0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0}},
      {-1234, 0, 0, {-1234, -12, -3, -4, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 0, 0, std::vector<int32_t>(12, 0)},
  };
  for (const Case& c : cases) {
    slot_info(c.count, c.message, c.time);
    EXPECT_EQ(check(), c.vars) << c.count << " " << c.time;
  }
}

TEST_F(CardMenuCommandTest, TheSlotVariableIndexIsHandedWholeAndTheSlotToEachQuery) {
  std::vector<std::string> order;
  for (const char* name : {"mc_Getinfo_count", "mc_Getinfo_msg_num", "mc_Getinfo_time"})
    doubles.stub(name, [&order, name](Ctx* c, test::RecordedCall&) {
      order.push_back(std::string(name) + " " + std::to_string(c->s32(kA0)));
      c->set_v0(0);
    });
  doubles.stub("ssTrigGetVariable", [&order](Ctx* c, test::RecordedCall&) {
    order.push_back("get " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)));
    c->set_v0(6);
  });
  check("65536");
  // Cut to 16 bits the index would read 0, so 65536 shows that it is not masked here.
  EXPECT_EQ(order, (std::vector<std::string>{"get 65536 0", "mc_Getinfo_count 6", "mc_Getinfo_msg_num 6",
                                             "mc_Getinfo_time 6"}));
}

TEST_F(CardMenuCommandTest, ExchangeWords) {
  for (const GuestGlobal<int32_t>* w : {&mcMain_ID, &mcSlot_ID, &mcFile_ID, &mcErr_ID, &mcAccess_ID}) *w = -1;
  for (uint32_t i = 0; i < 5; ++i) local(10 + i, 77);
  EXPECT_EQ(command(tiXcmd_GetMCflag, {"10", "11", "12", "13", "14"}), 1u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(local(10 + i), -1);

  struct Case {
    GuestFn fn;
    const GuestGlobal<int32_t>* word;
  };
  const Case cases[] = {{tiXcmd_SetmcMain_ID, &mcMain_ID}, {tiXcmd_SetmcSlot_ID, &mcSlot_ID},
                        {tiXcmd_SetmcFile_ID, &mcFile_ID}, {tiXcmd_SetmcErr_ID, &mcErr_ID},
                        {tiXcmd_SetmcAccess_ID, &mcAccess_ID}};
  int32_t v = 100;
  for (const Case& c : cases) {
    // Here the index is cut to 16 bits, so 65536 means variable 0, and scope 1 makes it the global
    // one. A new value for each word exposes a mix-up between them.
    global(0, ++v);
    EXPECT_EQ(command(c.fn, {"65536", "1"}), 1u);
    EXPECT_EQ(c.word->get(), v);
  }
  command(tiXcmd_GetMCflag, {"10", "11", "12", "13", "14"});
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(local(10 + i), 101 + static_cast<int32_t>(i));
}

}  // namespace
}  // namespace gm3::game
