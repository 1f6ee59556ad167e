// The player, target, carried-item and hit-point script commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/animation/data_symbol.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/monster_brains/moth.h"
#include "game/panic_arrows/arrows.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
// The fixture gives these tables to banks 20 and 12, so a test can tell from the table address a
// stub receives which bank a command searched.
constexpr GuestAddr kParts20 = 0x00400000;  // model-part table of bank 20 (10 parts)
constexpr GuestAddr kParts12 = 0x00480000;  // of bank 12

// Tests run a command through command() and compare guest memory and the call log in lines with
// what they expect. The expected logs hold just the latest command's calls, so tests that run
// several commands in a loop gather them in a list of their own.
class PlayerItemCommands : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    texts({{"TrgCharStopFlag_Stack", ""}});
    // Both banks need a table in pModelPartsHeader before a command looks up a part by name or
    // number. The count of 10 leaves room for the part numbers used below, such as 2, 4 and 5.
    for (auto [bank, table] : {std::pair{20u, kParts20}, std::pair{12u, kParts12}}) {
      pModelPartsHeader.set(bank, table);
      mem_write16(table + model_parts::kPartCount, 10);
    }
  }
  static GuestAddr chr(uint32_t n) { return character::record(n); }
  // The stride of 4 is one entry: a 16-bit bank number, 0 meaning free, then a signed 16-bit part
  // number at offset 2.
  static GuestAddr target(uint32_t i) { return monster_commands::kAttackTargetStack + 4 * i; }
  static GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }
  // State 1 is the one value bank_loaded accepts; with 0 the bank counts as not loaded even though
  // its model-part table is still set.
  static void loaded(int32_t bank, bool on) { mem_write32(bank_info_row(bank) + kBankState, on ? 1 : 0); }
  static void put_vec(GuestAddr at, float x, float y, float z) {
    mem_write32(at, float_bits(x));
    mem_write32(at + 4, float_bits(y));
    mem_write32(at + 8, float_bits(z));
    mem_write32(at + 12, float_bits(1.0f));
  }
};

// The text holds the neighbours of the letter range: '{' follows 'z' and '`' precedes 'a', and
// both must stay. The byte 0xE1 is 'a' plus 0x80; compared as unsigned it is 225, above 'z', so it
// stays too. The q behind it shows that the walk goes on past such a byte.
TEST_F(PlayerItemCommands, UpperCasingTouchesOnlyTheLowerCaseLetters) {
  test::put_guest_string(0x00500000, "abc-Z{`\xE1q");
  call_game_args(&ctx, aa_to_big, 0x00500000);
  EXPECT_EQ(guest_read_string(0x00500000), "ABC-Z{`\xE1Q");
}

// The kind passed in a0 is the index of the matching text, so PANIC_4 gives 4. A different case, a
// trailing space or a shortened name matches none of the nine texts, and then PanicSet is not
// called.
TEST_F(PlayerItemCommands, PanicKindsAreMatchedExactlyInOrder) {
  const GuestAddr kinds[] = {0x01936A00, 0x01936A20, 0x01936A40, 0x01936A60, 0x01936A70,
                             0x01936A90, 0x01936AB0, 0x01936AD0, 0x01936AF0};
  for (uint32_t k = 0; k < 9; ++k) test::put_guest_string(kinds[k], "PANIC_" + std::to_string(k));
  // The amount travels in float register f12, not in an integer register, so the stub reads it
  // there; to_string prints 2.5 as 2.500000.
  doubles.stub("PanicSet", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("PanicSet " + std::to_string(c->a0()) + " " + std::to_string(c->f(12)));
  });
  Lines all;
  for (const char* kind : {"PANIC_0", "PANIC_4", "PANIC_8", "panic_3", "PANIC_3 ", "PANIC_"}) {
    command(asXcmd_PanicSet, {kind, "2.5"});
    all.insert(all.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(all, (Lines{"PanicSet 0 2.500000", "PanicSet 4 2.500000", "PanicSet 8 2.500000"}));
}

// The float length is cut toward zero: offsets 3 and 4 give 5, 2.9 gives 2, and 0.5 gives 0.
// Swapping the characters turns the difference round but leaves its length, so both commands store
// the same number.
TEST_F(PlayerItemCommands, DistanceIsTruncatedIntoTheVariable) {
  struct Case {
    float bx, by;
    int32_t stored;
  } cases[] = {{3.0f, 4.0f, 5}, {2.9f, 0.0f, 2}, {0.0f, -0.5f, 0}};
  for (const Case& c : cases) {
    put_vec(chr(4) + character::kPos, 1.0f, 2.0f, 3.0f);
    put_vec(chr(7) + character::kPos, 1.0f + c.bx, 2.0f + c.by, 3.0f);
    // The variable number keeps its low 16 bits: 65541 is 65536 + 5 and so names variable 5. Scope
    // 1 stores to the global variables, while scope 0 in the next command stores to a local of the
    // calling bank.
    EXPECT_EQ(command(asXcmd_DistanceBetweenChar, {"65541", "1", "4", "7"}), 1u);
    EXPECT_EQ(GlobalVariable.get(5), c.stored);
    EXPECT_EQ(command(asXcmd_DistanceBetweenChar, {"3", "0", "7", "4"}, kBank), 1u);
    EXPECT_EQ(local(3), c.stored);
  }
  GlobalVariable.set(5, 99);
  // Character 35 is outside the table, so the command returns before it writes the variable, and
  // the 99 put there beforehand must survive.
  command(asXcmd_DistanceBetweenChar, {"5", "1", "4", "35"});
  EXPECT_EQ(GlobalVariable.get(5), 99);
}

// The steps build on each other: the walk started first is what the second call ends, and the flag
// word saved by one call is what a later one restores. Reordering them changes the starting state
// of those that follow.
TEST_F(PlayerItemCommands, ComeHereStartsOnlyWhileIdleAndEveryOtherCallEndsIt) {
  const GuestAddr saved = DataSymbol{"TrgCharStopFlag_Stack"}.addr();
  int32_t motion = 6;
  // The stub captures motion by reference, so setting it to -1 further down makes the same stub
  // report that no motion was found.
  doubles.stub("asFindMotionID", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(motion)); });
  record("asCharacterMortionChangeRequest", 3);
  const GuestAddr p = chr(0);
  // A script motion of -1 means idle. With any other value the first command would take the ending
  // branch and restore the saved word instead of starting the walk.
  mem_write32(p + character::kScriptMotion, static_cast<uint32_t>(-1));
  TrgCharStopFlag = 0x11;
  command(asXcmd_MARIBEL_ComeHere, {"1", "8", "walk"}, kBank);
  EXPECT_EQ(mem_read32(saved), 0x11u);
  // The start saves 0x11 first and then sets bit 4, giving 0x15. Saving after the bit was set
  // would leave it on once the walk ends.
  EXPECT_EQ(TrgCharStopFlag.get(), 0x15u);
  EXPECT_EQ(mem_read16(p + character::kAimTurnSpeed), 109u);
  EXPECT_EQ(mem_read16(p + character::kAimBankNo), static_cast<uint32_t>(kBank));
  EXPECT_EQ(mem_read32(p + character::kAimPartNo), 8u);
  EXPECT_EQ(mem_read32(p + character::kScriptMotion), 6u);
  EXPECT_EQ(lines, (Lines{"asCharacterMortionChangeRequest 0 0 6"}));

  // A second start ends the walk.
  TrgCharStopFlag = 0x15;
  // The switch 5 is nonzero and so asks for a start, but the script motion is still 6. The command
  // therefore falls through to the ending branch, which puts back the saved 0x11.
  command(asXcmd_MARIBEL_ComeHere, {"5", "8", "walk"}, kBank);
  EXPECT_EQ(TrgCharStopFlag.get(), 0x11u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(p + character::kScriptMotion)), -1);
  EXPECT_EQ(mem_read32(p + character::kAimPartNo), 0u);

  // A motion the player does not have: part cleared, flag word untouched.
  motion = -1;
  TrgCharStopFlag = 0x20;
  // The failed start has already saved the flag word and written part 8 when the lookup returns
  // -1. It clears the part again and returns before the stop bit is set or a motion is requested.
  command(asXcmd_MARIBEL_ComeHere, {"1", "8", "none"}, kBank);
  EXPECT_EQ(TrgCharStopFlag.get(), 0x20u);
  EXPECT_EQ(mem_read32(p + character::kAimPartNo), 0u);
  EXPECT_TRUE(lines.empty());  // no motion request

  // Ending while idle restores anyway.
  mem_write32(saved, 0x3);
  command(asXcmd_MARIBEL_ComeHere, {"0"}, kBank);
  EXPECT_EQ(TrgCharStopFlag.get(), 0x3u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(p + character::kScriptMotion)), -1);
}

// The rate is a 16-bit angle divided by 300 ticks per second, rounded down. 90 degrees is 16384,
// which gives 54, and 45 degrees is 8192, which gives 27. One degree is 182 and gives 0; 360
// degrees wraps to 0. A rate of 0 clears the part and returns before the bank is written or the
// name is looked up.
TEST_F(PlayerItemCommands, AimingRateAndTarget) {
  int32_t found = 7;
  GuestAddr looked_in = 0;
  // The stub notes the table address it was given. The cases with rate 0 expect looked_in to stay
  // 0, which shows that no lookup was made.
  doubles.stub("asFindModelPartsID", [&](Ctx* c, test::RecordedCall&) {
    looked_in = c->a0();
    c->set_v0(static_cast<uint32_t>(found));
  });
  // Target character 3 takes its parts from bank 12, so naming it must send the lookup to
  // kParts12. Target -1 uses the calling bank and kParts20 instead.
  mem_write16(chr(3) + character::kShapeBank, 12);
  struct Case {
    const char* degrees;
    const char* target;
    int32_t found;
    uint32_t rate, bank, part;
    GuestAddr table;
  } cases[] = {
      {"90", "-1", 7, 54, kBank, 7, kParts20}, {"45", "3", 9, 27, 12, 9, kParts12},
      {"1", "3", 9, 0, 0, 0, 0},               {"360", "3", 9, 0, 0, 0, 0},
      {"90", "3", -1, 54, 12, 0, kParts12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const GuestAddr r = chr(5);
    mem_write16(r + character::kAimBankNo, 0);
    // A nonzero part left from before makes the clearing visible: a rate of 0 and a lookup that
    // returns -1 must both turn it into 0, since -1 would otherwise be stored as a part number.
    mem_write32(r + character::kAimPartNo, 0x5A5A);
    found = c.found;
    looked_in = 0;
    EXPECT_EQ(command(asXcmd_CharacterAutoAiming, {"5", c.target, "HEAD", c.degrees}, kBank), 1u);
    EXPECT_EQ(mem_read16(r + character::kAimTurnSpeed), c.rate);
    EXPECT_EQ(mem_read16(r + character::kAimBankNo), c.bank);
    EXPECT_EQ(mem_read32(r + character::kAimPartNo), c.part);
    EXPECT_EQ(looked_in, c.table);
  }
}

// An entry is known by bank and part together. The repeated 7 of bank 12 is skipped, while part 9
// is entered once for bank 12 and once for bank 13. Part -2 is stored as 0xFFFE and must be read
// back as signed to match.
TEST_F(PlayerItemCommands, LockOnTargetsAreAddedOnceClearedByBankOrAll) {
  auto entries = [] {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (uint32_t i = 0; i < 16; ++i)
      if (mem_read16(target(i)) != 0) out.push_back({mem_read16(target(i)), static_cast<int16_t>(mem_read16(target(i) + 2))});
    return out;
  };
  using E = std::vector<std::pair<uint32_t, int32_t>>;
  command(asXcmd_AddForLockToTargChara, {"7", "7", "9"}, 12);
  EXPECT_EQ(entries(), (E{{12, 7}, {12, 9}}));
  command(asXcmd_AddForLockToTargChara, {"9", "-2"}, 13);
  EXPECT_EQ(entries(), (E{{12, 7}, {12, 9}, {13, 9}, {13, -2}}));

  // Clearing by bank: its entries and those of banks no longer loaded.
  for (int32_t b : {12, 13, 14}) loaded(b, true);
  // Bank 13 is not the one being cleared, so its entries go just because it is marked unloaded.
  // Bank 14 stays loaded and must keep its entry.
  loaded(13, false);
  // The entry is written straight into slot 9, behind free slots, to show that clearing looks
  // through the whole table and that a gap does not end it.
  mem_write16(target(9), 14);
  mem_write16(target(9) + 2, 1);
  // The command is called directly because this count is a request to clear, not a number of texts
  // that could be supplied. The count is in a0 and the bank in a2; the clearing branch reads no
  // texts.
  ctx.set_a0(100000000);
  ctx.set_a2(12);
  call_game(&ctx, asXcmd_AddForLockToTargChara);
  EXPECT_EQ(entries(), (E{{14, 1}}));

  ctx.set_a0(0);
  call_game(&ctx, asXcmd_AddForLockToTargChara);
  EXPECT_TRUE(entries().empty());

  // Seventeen distinct parts: the last is dropped.
  std::vector<std::string> parts;
  for (int k = 1; k <= 17; ++k) parts.push_back(std::to_string(k));
  // The table was emptied just above, so parts 1 to 16 fill the slots in order. For part 17 the
  // search for a free slot reaches 16 and the walk breaks off.
  command(asXcmd_AddForLockToTargChara, parts, 12);
  ASSERT_EQ(entries().size(), 16u);
  EXPECT_EQ(entries().back(), (std::pair<uint32_t, int32_t>{12, 16}));
}

// The add walk takes its cost from the frame's work share a text: a share that pays for two
// texts adds two parts of three, the share spent; a whole share adds all three.
TEST_F(PlayerItemCommands, LockOnTargetsAddedBeforeTheShareEndsAreKept) {
  // Emptying the table before each run matters: a part still entered from the last run would be
  // skipped as known. The return value is the work the command used, found as the share opened
  // less what is left.
  auto run = [&](uint64_t share, const std::vector<std::string>& parts) {
    for (uint32_t i = 0; i < 16; ++i) mem_write32(target(i), 0);
    work_share_open(share);
    EXPECT_EQ(command(asXcmd_AddForLockToTargChara, parts, 12), 1u);
    return share - work_share_left();
  };
  // The price of two texts is measured rather than written as a number, so the test still holds if
  // the cost per text changes.
  const uint64_t two = run(kWorkShareUnits, {"5", "6"});
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a whole share" : "a share for two texts");
    run(whole ? kWorkShareUnits : two, {"5", "6", "7"});
    EXPECT_EQ(work_share_spent(), !whole);
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < 16; ++i) got.push_back(mem_read32(target(i)));
    std::vector<uint32_t> want(16, 0);
    // Guest memory is little-endian, so the bank is the low half of the word and the part the high
    // half: bank 12 with part 5 reads as 0x0005000C.
    want[0] = 12 | 5u << 16, want[1] = 12 | 6u << 16, want[2] = whole ? 12 | 7u << 16 : 0;
    EXPECT_EQ(got, want);
  }
  // The last run may leave a reduced share, so a fresh default one is opened for what follows.
  work_share_open();
}

// A leading operator works on the present points, so "-3" takes 40 to 37 and is not the number -3.
// Results are then held between 0 and the maximum: 50 + 1000 becomes 100 and 3 - 5 becomes 0.
// Division by 0 and a text that is no number give 0. Division cuts toward zero, -7 / -2 being 3,
// and 2147483647 + 1 ends at 0, as a sum wrapped to a negative value does.
TEST_F(PlayerItemCommands, HitPointsByNumberOrOperatorThenClamped) {
  struct Case {
    int32_t h, m;
    const char* amount;
    int32_t result;
  } cases[] = {
      {25, 100, "/0", 0},  {50, 100, "+1000", 100}, {3, 100, "-5", 0},  {40, 100, "7", 7},
      {40, 100, "*-1", 0}, {40, 100, "-3", 37},     {10, 100, "*3", 30}, {-7, 100, "/2", 0},
      {-7, 100, "/-2", 3}, {60, 50, "x", 0},        {60, 50, "55", 50},  {2147483647, 2147483647, "+1", 0},
  };
  for (const Case& c : cases) {
    mem_write32(chr(9) + character::kHp, static_cast<uint32_t>(c.h));
    mem_write32(chr(9) + character::kMaxHp, static_cast<uint32_t>(c.m));
    EXPECT_EQ(command(asXcmd_SetHitPoint, {"9", c.amount}), 1u);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(chr(9) + character::kHp)), c.result) << c.h << " " << c.amount;
  }
  EXPECT_EQ(command(asXcmd_SetHitPoint, {"35", "5"}), 1u);  // outside the table: nothing
}

// 256 is 0x100, whose low byte is 0, so it reaches the drawing call as 0.
TEST_F(PlayerItemCommands, ShadowOrderTakesTheLowByte) {
  record("asShadowDrawing_SetTransOrderBW", 1);
  Lines all;
  for (const char* v : {"256", "3", "0"}) {
    command(asXcmd_ShadowOrderBW, {v});
    all.insert(all.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(all, (Lines{"asShadowDrawing_SetTransOrderBW 0", "asShadowDrawing_SetTransOrderBW 3",
                        "asShadowDrawing_SetTransOrderBW 0"}));
}

// ---- Moths, arrows and attachments -----------------------------------------------------------

class CarriedItems : public PlayerItemCommands {
 protected:
  static constexpr GuestAddr kBlocks = 0x00600000;
  void SetUp() override {
    PlayerItemCommands::SetUp();
    test::put_guest_string(bank_info_row(kBank) + kBankName, "SCENE_B");
    test::put_guest_string(0x01936B08, "SCENE_B");
    test::put_guest_string(0x0193A910, "MOTH");
    test::put_guest_string(0x0193A908, "BOWSE1");
    // Blocks are handed out 0x1000 apart from kBlocks, so tests can foretell their addresses. The
    // log shows the total bytes and the size of one element. A refused request returns 0 but still
    // moves next on.
    doubles.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("_QelAlloc " + std::to_string(c->a1()) + " " + std::to_string(c->a2()));
      c->set_v0(refuse ? 0 : next);
      next += 0x1000;
    });
    // Freeing is just logged: a1 is the address of the field holding the pointer, and the stub
    // leaves that field as it is. A pointer found cleared afterwards was cleared by the command.
    doubles.stub("_QelFree", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("_QelFree " + std::to_string(c->a1()));
    });
    // The call has the form of a script command: the count in a0, a list of text addresses in a1
    // and the bank in a2. The first text is therefore reached through one more read.
    doubles.stub("hhXcmd_LoadSE", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("hhXcmd_LoadSE " + std::to_string(c->a0()) + " " + guest_read_string(mem_read32(c->a1())) + " " +
                      std::to_string(c->a2()));
    });
    record("ssTrigRemoveEvent", 3);
    record("asDestroyMothInfo", 1);
    record("asDestroyArrowInfo", 0);
  }
  GuestAddr next = kBlocks;
  bool refuse = false;
};

// Nine arguments make two groups of four, and the ninth is dropped. The array is 2 records of 80
// bytes, 160 in all, and moth 1 holds the arguments 5 to 8.
TEST_F(CarriedItems, MothsAreSetUpInWholeGroupsOfFour) {
  command(asXcmd_I_have_x_Mothes, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, kBank);
  EXPECT_EQ(lines, (Lines{"_QelAlloc 160 80", "hhXcmd_LoadSE 1 MOTH 0", "ssTrigRemoveEvent 140 1 0"}));
  EXPECT_EQ(mem_read8(kMothInfo + moth_info::kActive), 1u);
  EXPECT_EQ(mem_read8(kMothInfo + moth_info::kBank), static_cast<uint32_t>(kBank));
  EXPECT_EQ(mem_read8(kMothInfo + moth_info::kCount), 2u);
  EXPECT_EQ(mem_read16(kMothInfo + moth_info::kSceneKind), 1u);
  EXPECT_EQ(guest_read_string(kMothInfo + moth_info::kBankName), "SCENE_B");
  EXPECT_EQ(static_cast<int16_t>(mem_read16(kMothInfo + moth_info::kClatteringSlot)), -1);
  EXPECT_EQ(mem_read32(kMothInfo + moth_info::kMoths), kBlocks);
  for (uint32_t i = 0; i < 2; ++i) {
    const GuestAddr m = moth_record(kBlocks, i);
    EXPECT_EQ(mem_read8(m + moth_data::kState), 1u);
    EXPECT_EQ((std::vector<uint32_t>{mem_read16(m + 6), mem_read16(m + 8), mem_read16(m + 10), mem_read16(m + 12)}),
              (std::vector<uint32_t>{4 * i + 1, 4 * i + 2, 4 * i + 3, 4 * i + 4}));
    EXPECT_EQ(mem_read32(m + moth_data::kRoute), 0u);
  }
  // No arguments removes them.
  lines.clear();
  command(asXcmd_I_have_x_Mothes, {}, kBank);
  EXPECT_EQ(lines, (Lines{"asDestroyMothInfo 1"}));
  // A refused array leaves the count 0 and writes no moth.
  refuse = true;
  lines.clear();
  command(asXcmd_I_have_x_Mothes, {"1", "2", "3", "4"}, kBank);
  EXPECT_EQ(mem_read8(kMothInfo + moth_info::kCount), 0u);
  EXPECT_EQ(mem_read32(kMothInfo + moth_info::kMoths), 0u);
}

// The moths' set-up takes its cost from the frame's work share a moth: a share that pays for
// two moths sets up two of three, the count keeping them and the third record left as it
// was, the effect bank loaded as ever; a whole share sets up all three.
TEST_F(CarriedItems, MothsSetUpBeforeTheShareEndsAreCounted) {
  const std::vector<std::string> two = {"1", "2", "3", "4", "5", "6", "7", "8"};
  std::vector<std::string> three = two;
  three.insert(three.end(), {"9", "10", "11", "12"});
  auto run = [&](uint64_t share, const std::vector<std::string>& args) {
    // The block about to be handed out is filled with 0x5A, so a record the command leaves alone
    // reads back as 0x5A or 0x5A5A.
    for (uint32_t k = 0; k < 3 * moth_data::kBytes; ++k) mem_write8(next + k, 0x5A);
    work_share_open(share);
    EXPECT_EQ(command(asXcmd_I_have_x_Mothes, args, kBank), 1u);
    return share - work_share_left();
  };
  const uint64_t units = run(kWorkShareUnits, two);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a whole share" : "a share for two moths");
    // The address has to be taken before the run, because the allocation inside it moves next on.
    const GuestAddr block = next;
    run(whole ? kWorkShareUnits : units, three);
    EXPECT_EQ(work_share_spent(), !whole);
    // The array is sized for three moths, 3 * 80 = 240 bytes, under either share; a short share
    // lowers the count, not the allocation.
    EXPECT_EQ(lines, (Lines{"_QelAlloc 240 80", "hhXcmd_LoadSE 1 MOTH 0", "ssTrigRemoveEvent 140 1 0"}));
    EXPECT_EQ(mem_read32(kMothInfo + moth_info::kMoths), block);
    EXPECT_EQ(mem_read8(kMothInfo + moth_info::kCount), whole ? 3u : 2u);
    for (uint32_t i = 0; i < 3; ++i) {
      const GuestAddr m = moth_record(block, i);
      const bool set = whole || i < 2;
      EXPECT_EQ(mem_read8(m + moth_data::kState), set ? 1u : 0x5Au) << i;
      EXPECT_EQ(mem_read16(m + 6), set ? 4 * i + 1 : 0x5A5Au) << i;
    }
  }
  work_share_open();
}

// A moth list outside the game's memory (a null list's records, the end of RAM) holds no
// moth: setting a route writes nothing there.
TEST_F(CarriedItems, AMothListOutsideTheGamesMemoryHoldsNoMoth) {
  command(asXcmd_I_have_x_Mothes, {"1", "2", "3", "4", "5", "6", "7", "8"}, kBank);
  // Moth 1 lies 80 bytes into the list. From 0 or 0x40 that is still in low memory, which the test
  // compares byte for byte; from 0x01FFFFF0 it is 0x02000040, past the end of the 32 MB of RAM.
  for (GuestAddr list : {0u, 0x40u, 0x01FFFFF0u}) {
    mem_write32(kMothInfo + moth_info::kMoths, list);
    lines.clear();
    const std::string low = test::guest_bytes(0, 0x1000);
    command(asXcmd_SetMoth, {"1", "11", "12", "13", "40"}, kBank);
    EXPECT_TRUE(lines.empty()) << list;  // no route asked of the heap
    EXPECT_EQ(test::guest_bytes(0, 0x1000), low) << list;
  }
}

TEST_F(CarriedItems, MothRoutesAreReplacedOrCleared) {
  command(asXcmd_I_have_x_Mothes, {"1", "2", "3", "4", "5", "6", "7", "8"}, kBank);
  const GuestAddr m = moth_record(kBlocks, 1);
  mem_write32(m + moth_data::kRoute, 0x00700000);  // an earlier route
  mem_write16(m + moth_data::kSpeed, 9);
  lines.clear();
  // The first argument picks the moth, the next three are kept in its record, and the rest form
  // the route as signed 16-bit values. Three of them need 6 bytes, and the earlier route is freed
  // before the new one is allocated.
  command(asXcmd_SetMoth, {"1", "11", "12", "13", "40", "41", "-42"}, kBank);
  EXPECT_EQ(lines, (Lines{"_QelFree " + std::to_string(m + moth_data::kRoute), "_QelAlloc 6 2"}));
  EXPECT_EQ(mem_read16(m + moth_data::kSpeed), 0u);
  const GuestAddr route = mem_read32(m + moth_data::kRoute);
  // The moth array took the first block, so the route lies in the second.
  EXPECT_EQ(route, kBlocks + 0x1000);
  EXPECT_EQ((std::vector<int32_t>{int16_t(mem_read16(route)), int16_t(mem_read16(route + 2)), int16_t(mem_read16(route + 4))}),
            (std::vector<int32_t>{40, 41, -42}));
  EXPECT_EQ((std::vector<uint32_t>{mem_read16(m + moth_data::kRouteCount), mem_read8(m + moth_data::kNextState),
                                   mem_read8(m + moth_data::kPartBank), mem_read16(m + moth_data::kRouteArg0 + 4)}),
            (std::vector<uint32_t>{3, 2, static_cast<uint32_t>(kBank), 13}));

  // Four arguments: the route goes, the moth is reset.
  lines.clear();
  command(asXcmd_SetMoth, {"1", "11", "12", "13"}, kBank);
  EXPECT_EQ(lines, (Lines{"_QelFree " + std::to_string(m + moth_data::kRoute)}));
  EXPECT_EQ((std::vector<uint32_t>{mem_read8(m + moth_data::kState), mem_read8(m + moth_data::kNextState),
                                   mem_read16(m + moth_data::kRouteCount), mem_read16(m + moth_data::kRouteArg0),
                                   mem_read32(m + moth_data::kRoute)}),
            (std::vector<uint32_t>{1, 0, 0, 0, 0}));

  // Fewer than four arguments, or a moth that is not set up: nothing.
  lines.clear();
  command(asXcmd_SetMoth, {"1", "2"}, kBank);
  // Two moths are set up, numbered 0 and 1, so moth 2 is the first number out of range.
  command(asXcmd_SetMoth, {"2", "1", "2", "3", "4"}, kBank);
  EXPECT_TRUE(lines.empty());
}

// Arrows come in groups of three, so of seven arguments the last is dropped and two records are
// made. The nonzero record pointer written first makes the command destroy the earlier set before
// it allocates.
TEST_F(CarriedItems, ArrowsReplaceTheEarlierSetAndMarkTheirParts) {
  mem_write32(kArrowInfo + arrow_info::kRecords, 0x00700000);
  command(asXcmd_I_have_x_Arrows, {"2", "20", "21", "5", "50", "51", "8"}, kBank);
  EXPECT_EQ(lines, (Lines{"asDestroyArrowInfo", "_QelAlloc 160 80", "hhXcmd_LoadSE 1 BOWSE1 0"}));
  EXPECT_EQ(mem_read8(kArrowInfo + arrow_info::kCount), 2u);
  EXPECT_EQ(guest_read_string(kArrowInfo + arrow_info::kBankName), "SCENE_B");
  const GuestAddr second = kBlocks + arrow::kBytes;
  // 0x3F800000 is the float 1.0, the fourth component of the direction.
  EXPECT_EQ((std::vector<uint32_t>{mem_read8(second), mem_read16(second + arrow::kArrowPart),
                                   mem_read16(second + arrow::kAimPart), mem_read16(second + arrow::kArrowId),
                                   mem_read32(second + arrow::kDir + 12)}),
            (std::vector<uint32_t>{2, 5, 50, 51, 0x3F800000}));
  for (uint32_t p : {2u, 5u}) {
    EXPECT_EQ(mem_read8(part(kParts20, p) + model_part::kBuildFlags), 3u);
    EXPECT_EQ(mem_read32(part(kParts20, p) + 692), 0xCCBEBC20u);
  }
}

TEST_F(CarriedItems, AttachmentsResolveOnlyIntoLoadedBanks) {
  // Part 5 is returned just for bank 12's table and 99 for others, so a search in the wrong table
  // shows up as a wrong index.
  doubles.stub("asFindModelPartsID", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() == kParts12 ? 5 : 99); });
  mem_write16(chr(3) + character::kShapeBank, 12);
  const GuestAddr p = part(kParts20, 4);
  struct Case {
    std::vector<std::string> texts;
    bool target_loaded;
    uint32_t flags, type, bank, index, keep;
  } cases[] = {
      {{"4", "1", "1", "3", "HAND"}, true, 0x10, 30, 12, 5, 1},
      {{"4", "0", "0", "12", "HAND"}, true, 0x10, 30, 12, 5, 0},
      {{"4", "1", "1", "3", "HAND"}, false, 0x10, 30, 12, 0, 1},
      {{"4", "2"}, true, 0x11, 30, 0xAAAA, 0, 0},
      {{"4", "3", "1", "3", "HAND"}, true, 0x10, 30, 0xAAAA, 0, 0},
  };
  // The second text selects how the fourth is read: with 1 it is a character, whose shape bank 12
  // is used, and with 0 it is the bank itself. With 2 or 3 the bank field stays at 0xAAAA and the
  // index becomes 0, but 3 clears flag bit 0 while 2 leaves it set. If bank 12 is not loaded, its
  // number is stored with index 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[1]);
    // Flags, type, bank and index are reset for each case, but the keep field is not. The fourth
    // case expects 0 after the third stored 1, so the command has to write that field itself.
    mem_write32(p + model_part::kFlags, 0x11);
    mem_write8(p + model_part::kType, 5);
    mem_write16(p + model_part::kAttachBank, 0xAAAA);
    mem_write16(p + model_part::kAttachIndex, 0x7777);
    loaded(12, c.target_loaded);
    EXPECT_EQ(command(asXcmd_AttachObject, c.texts, kBank), 1u);
    EXPECT_EQ((std::vector<uint32_t>{mem_read32(p + model_part::kFlags), mem_read8(p + model_part::kType),
                                     mem_read16(p + model_part::kAttachBank), mem_read16(p + model_part::kAttachIndex),
                                     mem_read16(p + model_part::kAttachKeep)}),
              (std::vector<uint32_t>{c.flags, c.type, c.bank, c.index, c.keep}));
  }
}

}  // namespace
}  // namespace gm3::game
