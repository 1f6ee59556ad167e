/*
 * Drives the character bank routines through guest registers and checks them by the calls they
 * make and the record fields they leave behind. The fixture puts names, tables and empty bank
 * fields into guest memory, then replaces the called game functions with stubs that write a text
 * line per call. Those lines share one list with the file server double, so a single comparison
 * covers the arguments and the order across both. Where a result lives in a record, the tests read
 * guest memory back as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/file_server_double.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace character;
using Lines = std::vector<std::string>;

constexpr GuestAddr kName = 0x00180000, kLongName = 0x00180010;
constexpr GuestAddr kParts = 0x00400000, kTable = 0x00300000, kPartTable = 0x00310000;

class TriggerCharacterBanksTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The routines receive texts as guest addresses, so the formats and names must be in guest
    // memory before a call.
    test::put_guest_string(bank_texts::kSceneFormat, "%s.SHP");
    test::put_guest_string(bank_texts::kBehaviorFormat, "%s.MOT");
    test::put_guest_string(kName, "CHAR");
    test::put_guest_string(kLongName, "VERYLONGNAME");
    const char* companions[] = {"CMP2", "CMP3", "CMP4", "CMP5"};
    // The entries lie 8 bytes apart: k = 3 gives 0x01934FB8, the name that characters 5 and 6
    // share.
    for (uint32_t k = 0; k < 4; ++k) test::put_guest_string(0x01934FA0 + 8 * k, companions[k]);
    for (int32_t b = 0; b < 86; ++b) pModelPartsHeader.set(static_cast<uint32_t>(b), kParts);
    // Only bank 40 gets a data table here; binding character 0's shape reads that table, so its
    // test has to end up with bank 40.
    All_table_TBL.set(40, kTable);
    mem_write32(kTable + bank_table::kModelParts, kPartTable);
    // Empty is -1, not 0: a zero left in these fields would read as bank 0 being bound.
    for (uint32_t n = 0; n < kCount; ++n) {
      mem_write16(record(n) + kShapeBank, 0xFFFF);
      for (uint32_t k = 0; k < kBhvBankSlots; ++k) mem_write16(record(n) + kBhvBank + 2 * k, 0xFFFF);
    }
    // Builds a stub that logs its name and its first `args` registers. Values print as signed
    // decimals, so 0xFFFFFFFF appears as -1.
    auto record_call = [this](const char* name, int args, uint32_t result = 0) {
      const std::string shown = name;
      doubles.stub(name, [this, shown, args, result](Ctx* c, test::RecordedCall&) {
        std::string s = shown;
        static constexpr int kRegs[5] = {kA0, kA1, kA2, kA3, kT0};
        for (int i = 0; i < args; ++i) {
          const uint32_t v = c->r32(kRegs[i]);
          // Text arguments show their text.
          s += " " + (v >= 0x01934F00 && v < 0x01935000 ? test::FileServerDouble::text(v) : std::to_string(static_cast<int32_t>(v)));
        }
        fs.lines.push_back(s);
        c->set_v0(result);
      });
    };
    record_call("Character_Init", 3);
    record_call("TrgSceneLoad", 3);
    record_call("TrgSceneDraw", 5);
    record_call("TrgCharacterDraw", 2);
    record_call("tiPipeJointInit", 1);
    record_call("MonsterAIUpdate", 1);
    record_call("ssAI_BrainEnd", 2);
    record_call("asForceOperateAnimation_Character", 2);
    record_call("_QelFree", 2);
    // The fake hash carries the text's address in its low 32 bits, which lets the lookup stubs
    // below recognise the name without real hashing.
    doubles.stub("ahGetHash", [](Ctx* c, test::RecordedCall&) { c->set_r64(kV0, 0x100000000ull | c->a0()); });
    doubles.stub("asFindModelParts", [this](Ctx* c, test::RecordedCall&) {
      fs.lines.push_back("asFindModelParts " + std::to_string(c->a0()) + " " + std::to_string(c->r64(kA1) & 0xFFFFFFFF));
      c->set_v0(0x00AC7000);
    });
    // This stub logs nothing, so the eight named-part lookups do not appear in the expected lines.
    doubles.stub("asFindModelPartsID", [](Ctx* c, test::RecordedCall&) {
      // Name k is part 2k; the fourth name is missing.
      const uint32_t name = static_cast<uint32_t>(c->r64(kA1));
      const uint32_t names[8] = {0x01934FD0, 0x01934FE0, 0x01934FF0, 0x01935000, 0x01935008, 0x01935018, 0x01935028, 0x01935038};
      uint32_t k = 0;
      while (k < 8 && names[k] != name) ++k;
      c->set_v0(k == 3 ? 0xFFFFFFFFu : 2 * k);
    });
  }
  // Clearing the list first makes the lines belong to this call alone. The stack pointer check
  // catches a routine that returns, early or not, without giving back its file-name frame.
  void call(GuestFn fn, std::vector<uint32_t> args) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t i = 0; i < args.size(); ++i) ctx.set_r32(kRegs[i], args[i]);
    fs.lines.clear();
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  static int16_t shape_bank(uint32_t n) { return static_cast<int16_t>(mem_read16(record(n) + kShapeBank)); }
  static int16_t bhv_bank(uint32_t n, uint32_t k) { return static_cast<int16_t>(mem_read16(record(n) + kBhvBank + 2 * k)); }
  test::GameDoubles doubles;
  // Must stay declared after `doubles`, since members are built in declaration order and this one
  // is constructed from it.
  test::FileServerDouble fs{doubles};
};

TEST_F(TriggerCharacterBanksTest, ShapeLoadsQueueTheCompanionScene) {
  struct Case {
    uint32_t n;
    Lines lines;
  } cases[] = {
      {0, {"FSMltLoad CHAR.SHP 2 40 1"}},
      {2, {"FSMltLoad CHAR.SHP 2 40 1", "TrgSceneLoad CMP2 39 1"}},
      {5, {"FSMltLoad CHAR.SHP 2 40 1", "TrgSceneLoad CMP5 34 2"}},
      {6, {"FSMltLoad CHAR.SHP 2 40 1", "TrgSceneLoad CMP5 34 2"}},
      {7, {"FSMltLoad CHAR.SHP 2 40 1"}},
  };
  for (const Case& c : cases) {
    call(TrgCharacterShapeLoad, {c.n, kName, 40, 1});
    EXPECT_EQ(fs.lines, c.lines) << c.n;
  }
  // Character 3 has a companion scene, but a behaviour load does not queue it; bank -1 is passed
  // on unchanged.
  call(TrgCharacterBehaviorLoad, {3, kName, 0xFFFFFFFF, 2});
  EXPECT_EQ(fs.lines, Lines{"FSMltLoad CHAR.MOT 3 -1 2"});
}

TEST_F(TriggerCharacterBanksTest, ShapeSetBindsTheFoundBank) {
  // The caller gives bank -1, so the 40 in the later lines can only come from the wait for the
  // queued file.
  fs.queued["CHAR.SHP"] = {40, 1, 2};
  // 8 is bit 3, the flag that makes the routine finish with MonsterAIUpdate.
  TrgCharStopFlag.set(8);
  call(TrgCharacterShapeSet, {0, kName, 0xFFFFFFFF, 1, 7});
  // Room flag 1 and placement 7 go in as the fourth and fifth arguments, yet Character_Init takes
  // placement first, hence "0 7 1".
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadStatus -1 CHAR.SHP", "FSMltLoadEndWaitFile -1 CHAR.SHP", "FSMltSetDrawBank 40 CHAR.SHP 1",
                             "Character_Init 0 7 1", "asFindModelParts " + std::to_string(kPartTable) + " " + std::to_string(0x01934FC0),
                             "MonsterAIUpdate 1"}));
  EXPECT_EQ(shape_bank(0), 40);
  EXPECT_EQ(test::FileServerDouble::text(record(0) + kShapeFile), "CHAR.SHP");
  EXPECT_EQ(mem_read32(0x01942380), 0x00AC7000u);  // ActressMP
  for (uint32_t k = 0; k < kNamedPartCount; ++k) {
    // Name k resolves to part 2k: for k = 1 the address is kParts + 64 + 1792. The missing fourth
    // name is stored as 0.
    EXPECT_EQ(mem_read32(record(0) + kNamedParts + 4 * k), k == 3 ? 0u : kParts + 64 + 896 * 2 * k) << k;
  }
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(mem_read16(kCharOmniEffect + 2 * k), 0xFFFFu);
  // Character 3: the companion draw and the pipe joints; a bank already held is not waited for.
  TrgCharStopFlag.set(0);
  call(TrgCharacterShapeSet, {3, kName, 40, 0, 0});
  // No asFindModelParts line is expected, because that lookup runs only for character 0.
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadStatus 40 CHAR.SHP", "FSMltLoadEndWaitFile 40 CHAR.SHP", "FSMltSetDrawBank 40 CHAR.SHP 1",
                             "Character_Init 3 0 0", "TrgSceneDraw 1 0 -1 CMP3 30", "tiPipeJointInit 40"}));
}

TEST_F(TriggerCharacterBanksTest, SetsOfFilesThatAreNowhere) {
  test::LogCapture log;
  call(TrgCharacterShapeSet, {1, kName, 0xFFFFFFFF, 0, 0});
  EXPECT_EQ(fs.lines, Lines{"FSMltLoadStatus -1 CHAR.SHP"});
  EXPECT_EQ(shape_bank(1), -1);
  // With a bank given, it is recorded as it is and the file server reports the draw.
  call(TrgCharacterShapeSet, {1, kLongName, 41, 0, 0});
  // The draw call is given the record's own 10-byte field rather than the frame buffer, so it
  // shows the shortened name.
  EXPECT_EQ(fs.lines[1], "FSMltSetDrawBank 41 VERYLONGN 1");  // cut to 9 characters
  EXPECT_EQ(shape_bank(1), 41);
  // 35 is one past the last record, so the routine returns before making a call.
  call(TrgCharacterShapeSet, {35, kName, 41, 0, 0});
  EXPECT_TRUE(fs.lines.empty());
}

TEST_F(TriggerCharacterBanksTest, BehaviourSlots) {
  fs.hold(50, "CHAR.MOT");
  mem_write16(record(4) + kBhvBank + 0, 12);
  call(TrgCharacterBehaviorSet, {4, kName, 50});
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadStatus 50 CHAR.MOT", "FSMltLoadEndWaitFile 50 CHAR.MOT", "FSMltSetDrawBank 50 CHAR.MOT 1"}));
  EXPECT_EQ(bhv_bank(4, 1), 50);  // the lowest free slot
  // Slot 2 is still free, but the search for a slot already holding the bank runs before the
  // search for an empty one, so slot 3 must win.
  mem_write16(record(4) + kBhvBank + 2 * 3, 51);
  // Offset 30 is slot 3's name field, 3 x 10 bytes.
  test::put_guest_string(record(4) + kBhvFile + 30, "OLD");
  fs.hold(51, "CHAR.MOT");
  fs.hold(50, "OTHR.MOT");
  call(TrgCharacterBehaviorSet, {4, kName, 51});
  EXPECT_EQ(bhv_bank(4, 3), 51);  // the slot that holds the bank is reused
  EXPECT_EQ(bhv_bank(4, 2), -1);
  EXPECT_EQ(test::FileServerDouble::text(record(4) + kBhvFile + 30), "CHAR.MOT");
  // All ten slots taken by other banks.
  test::LogCapture log;
  for (uint32_t k = 0; k < kBhvBankSlots; ++k) mem_write16(record(4) + kBhvBank + 2 * k, static_cast<uint16_t>(60 + k));
  fs.hold(52, "CHAR.MOT");
  call(TrgCharacterBehaviorSet, {4, kName, 52});
  EXPECT_EQ(log.count("all behaviour slots taken"), 1);
  // The two lines are the status query and the wait; the slot check comes before the draw call.
  EXPECT_EQ(fs.lines.size(), 2u);  // no draw
  // Free: the slot of the bank; a bank no slot holds changes nothing.
  fs.hold(63, "SLOT.MOT");
  test::put_guest_string(record(4) + kBhvFile + 30, "SLOT.MOT");
  call(TrgCharacterBehaviorFree, {4, 63});
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadStatus 63 SLOT.MOT", "FSMltLoadEndWaitFile 63 SLOT.MOT", "FSMltSetDrawBank 63 SLOT.MOT 0"}));
  EXPECT_EQ(bhv_bank(4, 3), -1);
  // Freeing resets only the bank number; the file name stays in the slot.
  EXPECT_EQ(test::FileServerDouble::text(record(4) + kBhvFile + 30), "SLOT.MOT");
  call(TrgCharacterBehaviorFree, {4, 77});
  EXPECT_TRUE(fs.lines.empty());
}

TEST_F(TriggerCharacterBanksTest, ShapeFree) {
  const GuestAddr r = record(5);
  mem_write16(r + kShapeBank, 44);
  mem_write8(r + kSlotNo, 5);
  test::put_guest_string(r + kShapeFile, "CHAR.SHP");
  fs.hold(44, "CHAR.SHP");
  call(TrgCharacterShapeFree, {5});
  // The companion file is not loaded, so its status query has no wait after it, but the scene is
  // still switched off using the table's bank 34.
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadStatus 44 CHAR.SHP", "FSMltLoadEndWaitFile 44 CHAR.SHP", "FSMltSetDrawBank 44 CHAR.SHP 0",
                             "FSMltLoadStatus 34 CMP5.SHP", "TrgSceneDraw 0 0 -1 CMP5 34",
                             "asForceOperateAnimation_Character 5 0"}));
  EXPECT_EQ(shape_bank(5), -1);
  EXPECT_EQ(mem_read8(r + kSlotNo), 5u);
  // Shown and with a brain.
  const GuestAddr brain = 0x00500000;
  // The first free left -1 here, which would make the next one return at once.
  mem_write16(r + kShapeBank, 44);
  // Either the in-play or the drawn bit is enough to trigger the hide call.
  mem_write32(r + kCharFlags, kDrawn);
  mem_write32(r + kBrain, brain);
  // 0xFFFE is read as a signed 16-bit value and must reach ssAI_BrainEnd as -2.
  mem_write16(brain + 590, 0xFFFE);
  call(TrgCharacterShapeFree, {5});
  EXPECT_EQ(fs.lines[0], "TrgCharacterDraw 0 5");
  EXPECT_EQ(fs.lines[3], "ssAI_BrainEnd " + std::to_string(r) + " -2");
  call(TrgCharacterShapeFree, {5});  // no shape: nothing
  EXPECT_TRUE(fs.lines.empty());
}

TEST_F(TriggerCharacterBanksTest, AllFreeLeavesBanksNumberedZero) {
  // Bank 0 is a real bank, but the release loop takes only numbers above 0, so character 0 must
  // produce no line.
  mem_write16(record(0) + kShapeBank, 0);
  mem_write16(record(0) + kBhvBank, 0);
  mem_write16(record(1) + kShapeBank, 45);
  mem_write16(record(1) + kBhvBank + 2, 46);
  const GuestAddr pole = 0x00600000;
  mem_write32(record(2) + kGhostPole, pole);
  // Stubbing both release routines leaves just the loop's own choices and order visible.
  doubles.stub("TrgCharacterShapeFree", [this](Ctx* c, test::RecordedCall&) { fs.lines.push_back("TrgCharacterShapeFree " + std::to_string(c->a0())); });
  doubles.stub("TrgCharacterBehaviorFree", [this](Ctx* c, test::RecordedCall&) {
    fs.lines.push_back("TrgCharacterBehaviorFree " + std::to_string(c->a0()) + " " + std::to_string(c->a1()));
  });
  call(CharacterAllFree, {});
  // Behaviours go before the shape. The cell at pole + 12 lies inside the pole record, so it has
  // to be freed before the cell that holds the pole itself.
  EXPECT_EQ(fs.lines, (Lines{"TrgCharacterBehaviorFree 1 46", "TrgCharacterShapeFree 1",
                             "_QelFree " + std::to_string(kHeapJunc) + " " + std::to_string(pole + 12),
                             "_QelFree " + std::to_string(kHeapJunc) + " " + std::to_string(record(2) + kGhostPole)}));
}

}  // namespace
}  // namespace gm3::game
