/*
 * Runs MemorycardUpdate and the two watch routines on guest memory, with the card, sound, fade and
 * event routines replaced by recording doubles, and checks the calls made and the state words left
 * behind. mcAccess_ID picks the menu, mcMain_ID the step in it, and mc_menuid or AA_Phase_Step the
 * smaller step inside that one; mcErr_ID carries the result the menu reports. An update advances
 * by one small step, so a test walks a menu by calling it again and comparing the names of the
 * doubles reached. The state words stay in guest memory between updates and between table rows, so
 * a row must set again the words it depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/card_menus.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace cm = card_menu;
using Names = std::vector<std::string>;
constexpr GuestAddr kArea = 0x01000000;
constexpr GuestAddr kSystem = kArea + card_file::kSystem;
// The low four bits are zero because the system block's file word packs two values: SetUp stores
// kUid | 5, that is 0x12345675, which the menus split into the file's id 0x12345670 and its last
// slot 5.
constexpr uint32_t kUid = 0x12345670;

// Stores the words four bytes apart from the table's start, the layout the menus index by step
// number.
void write_table(GuestAddr table, std::initializer_list<GuestAddr> words) {
  uint32_t i = 0;
  for (GuestAddr w : words) mem_write32(table + 4 * i++, w);
}

// The menus over doubles of the card routines: each double answers from its queue of
// results (the last one repeats) and records its call.
class CardMenuTest : public test::GuestCallTest {
 protected:
  // The base fixture must come first, since the writes below need its guest memory. The guards are
  // reset so that a message logged once per run can be counted afresh in each test.
  void SetUp() override {
    GuestCallTest::SetUp();
    memcard::reset_guards_for_tests();
    // Steps may share a block: words 0 and 6 here hold the same address. The number of words is
    // also the limit of valid steps, which CallsOutsideAMenuOrItsStepsChangeNothing probes with
    // the first index past the end.
    write_table(cm::kLoadTable, {0x018B6108, 0x018B6118, 0x018B6208, 0x018B6218, 0x018B6234, 0x018B6250, 0x018B6108});
    write_table(cm::kSaveTable,
                {0x018B62E8, 0x018B62F8, 0x018B6404, 0x018B6414, 0x018B62E8, 0x018B6504, 0x018B6514, 0x018B62E8});
    write_table(cm::kExecuteTable, {0x018B653C, 0x018B654C, 0x018B65A8, 0x018B65CC, 0x018B6634, 0x018B6658});
    write_table(cm::kWatchLoadTable, {0x018B66D4, 0x018B66FC, 0x018B67A4, 0x018B67E8, 0x018B66D4, 0x018B6C04,
                                      0x018B6C14, 0x018B6DC0, 0x018B6DD0, 0x018B6DEC, 0x018B6E0C, 0x018B66D4});
    write_table(cm::kWatchSaveTable, {0x018B6F1C, 0x018B6F48, 0x018B6FC0, 0x018B7000, 0x018B6F1C, 0x018B7400,
                                      0x018B7410, 0x018B74F4, 0x018B783C, 0x018B783C});
    write_table(cm::kWatchStepTable, {0x018B7028, 0x018B7054, 0x018B70FC, 0x018B7120, 0x018B71F0, 0x018B7378});
    // Zero is the good answer of the card routines: card present, file read, enough room, write
    // done. A test therefore has to set just the answers that differ.
    for (const char* name : {"mc_alloc", "mc_free", "mc_check", "mc_check2", "mc_check4", "mc_free_area", "mc_load_new",
                             "mc_load_set", "mc_save_init", "mc_save_new", "mc_save_normal", "system_data_load_set",
                             "mc_Getinfo_count", "SSPlaySE", "SSStopSE", "SceneSELoad", "tiFade_Start",
                             "ssTrigRegisterEvent", "ssTrigRemoveEvent", "ssTrigCheckEvent", "sceMcFormat"})
      answer(name, {0});
    // The format checks read the other way round: 1 is a formatted card, and 0 would send the save
    // decision to the question about formatting.
    answer("mc_formatcheck", {1});
    answer("mc_formatcheck2", {1});
    // The format's outcome goes through the pointer in the third argument, while the return value
    // says whether it has finished. With nothing queued it is finished at once.
    doubles.stub("sceMcSync", [this](Ctx* c, test::RecordedCall&) {
      mem_write32(c->a2(), static_cast<uint32_t>(format_result));
      c->set_v0(sync_done.empty() ? 1 : static_cast<uint32_t>(take(sync_done)));
    });
    // The starting point is menu 0 at its open step with no result yet; -1 in mcErr_ID lets a test
    // see that a step left it alone.
    mcAccess_ID = 0;
    mcMain_ID = 1;
    mcErr_ID = -1;
    mcFile_ID = 0;
    mcSlot_ID = 0;
    mc_menuid = 0;
    AA_Phase_Step = 0;
    AA_count = -1;
    AA_UnFormatCk_1304 = 0;
    fream_counter = 0;
    mc_type = 0;
    AA_New_McAlloc_Mode = 0;
    FadeStartTicks = 0;
    FadeEndTicks = 0;
    // An arbitrary non-zero start, so that both a changed and a cleared frame timer would show.
    ga_main_timer = 100;
    for (uint32_t p = 0; p < 2; ++p) {
      mc_cursor.set(p, -1);
      mc_uidwork.set(p, 0);
    }
    // The work area counts as held from the start. The mc_alloc and mc_free doubles do not touch
    // these two words, so a test that needs the area lost or taken again changes them itself.
    alloc_flag = 1;
    mc_data_buff = kArea;
    mc_header = kSystem;
    for (uint32_t k = 0; k < card_file::kSlotCount; ++k) mc_databuff.set(k, kArea + card_file::slot(k));
    mem_write32(kSystem + system_block::kTag, system_block::kWrittenTag);
    // The file word gives id kUid and last slot 5, which is where the value 5 for mcFile_ID in the
    // read tests comes from.
    mem_write32(kSystem + system_block::kFileWord, kUid | 5);
    // The work area holds a data file as read from the card (the doubles of the card
    // routines do not say how their read went).
    was_filled = memcard::set_work_area_filled(true);
  }
  // Puts back the flag value that SetUp replaced, so one test's setting does not reach the next.
  void TearDown() override { memcard::set_work_area_filled(was_filled); }

  // The queue must not be empty. The last value is kept, not popped: {0, 1} answers 0, 1, 1 and so
  // on, so a test need not know how many calls follow.
  static int32_t take(std::deque<int32_t>& q) {
    const int32_t v = q.front();
    if (q.size() > 1) q.pop_front();
    return v;
  }
  // Replaces both the queue and the stub, so it also takes over from a special double a test
  // installed under that name. The lambda holds its own copy of the name, because the parameter
  // may be a temporary, and looks up the queue at call time.
  void answer(const std::string& name, std::deque<int32_t> values) {
    results[name] = std::move(values);
    doubles.stub(name, [this, name](Ctx* c, test::RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(take(results[name])));
    });
  }
  // One call of MemorycardUpdate; the names of the doubles it called.
  Names update() {
    // Clearing first means the returned names, and any later args_of or calls_of, cover this one
    // update and not the earlier ones.
    doubles.clear_calls();
    call_game(&ctx, MemorycardUpdate);
    // The stack pointer must be back where it began, whichever path the step took.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return doubles.names();
  }
  void expect_state(int32_t main, int32_t err) {
    EXPECT_EQ(mcMain_ID.get(), main);
    EXPECT_EQ(mcErr_ID.get(), err);
  }
  // Writes the save count in a slot of the work area; the save decision takes a count of 0 as an
  // empty slot.
  void slot_count(uint32_t k, uint32_t count) {
    mem_write32(kArea + card_file::slot(k) + save_record::kSaveCount, count);
  }

  test::GameDoubles doubles;
  std::map<std::string, std::deque<int32_t>> results;
  // Left empty, sceMcSync reports a finished format on the first call.
  std::deque<int32_t> sync_done;
  // The value sceMcSync stores for its caller: 0 is a good format, and a negative value a failed
  // one.
  int32_t format_result = 0;
  bool was_filled = false;
};

// Follows menu 0 through its whole path, one update per small step. Open takes three calls
// (borrow, check, read), and the choice then leads through the fade to the load and the close.
TEST_F(CardMenuTest, LoadMenuRunsFromOpenToTheLoadedSlot) {
  EXPECT_EQ(update(), Names{"mc_alloc"});
  expect_state(1, 1);
  EXPECT_EQ(update(), Names{"mc_check"});
  expect_state(1, 1);
  EXPECT_EQ(mc_menuid.get(), 2);
  EXPECT_EQ(update(), (Names{"mc_load_new", "system_data_load_set"}));
  expect_state(2, 0);
  // The read step primes the watch counter with kWatchNow, so the next update checks the card
  // without waiting out a period.
  EXPECT_EQ(fream_counter.get(), 1000);
  EXPECT_EQ(update(), Names{"mc_check"}) << "the watch checks at once";
  EXPECT_EQ(mc_menuid.get(), 0);
  mcMain_ID = 3;  // the player chose
  EXPECT_EQ(update(), Names{"tiFade_Start"});
  EXPECT_EQ(doubles.calls_of("tiFade_Start")[0].a[0], 4u);
  // f12 carries the first floating-point argument, here the one given to tiFade_Start.
  EXPECT_EQ(ctx.f(12), 10.0f);
  // One tick short of the end, 299 against 300, must still hold step 4; equality is enough to
  // leave it.
  FadeEndTicks = 300;
  FadeStartTicks = 299;
  update();
  EXPECT_EQ(mcMain_ID.get(), 4) << "the fade is not over";
  FadeStartTicks = 300;
  update();
  EXPECT_EQ(mcMain_ID.get(), 5);
  update();
  expect_state(5, 14);
  EXPECT_EQ(update(), Names{"mc_load_set"});
  EXPECT_EQ(update(), (Names{"mc_free", "ssTrigRegisterEvent"}));
  expect_state(-1, 15);
  EXPECT_EQ(doubles.args_of("ssTrigRegisterEvent", 3)[0], (test::Words{153, 1, 0}));
  // Step -1 lies outside the table, so a finished menu stays quiet however often it is called.
  EXPECT_TRUE(update().empty());
}

// Starts at the read step (mc_menuid 2). Without a file, result 1, the two menus part: loading
// ends with error 4, while saving goes on with mc_type 1 for a new file. A failed card check turns
// the same result into no card, error 2, and a tag of 2 ends either menu with error 17.
TEST_F(CardMenuTest, OpenStepsReportTheCardAndTheFile) {
  const struct {
    int32_t access, load_new, check, tag;
    int32_t main, err, type;
  } cases[] = {
      {0, 1, 1, 3, 0, 2, 0},  {0, 1, 0, 3, 0, 4, 0}, {0, 0, 0, 2, 0, 17, 0},
      {1, 1, 1, 3, 0, 2, 0},  {1, 1, 0, 3, 2, 1, 1}, {1, 0, 0, 2, 0, 17, 0}, {1, 0, 0, 3, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.access << " " << c.load_new << " " << c.check << " " << c.tag);
    mcAccess_ID = c.access;
    mcMain_ID = 1;
    mc_menuid = 2;
    // 7 is neither of the two types the menu sets, so a type that was never written would show.
    mc_type = 7;
    answer("mc_load_new", {c.load_new});
    answer("mc_check", {c.check});
    mem_write32(kSystem, static_cast<uint32_t>(c.tag));
    update();
    expect_state(c.main, c.err);
    if (c.access == 1 && c.main == 2) {
      EXPECT_EQ(mc_type.get(), c.type);
    }
  }
  // Here the card is already missing at the check step, before any read. mcAccess_ID is still 1
  // from the last row.
  mcMain_ID = 1;
  mc_menuid = 1;
  answer("mc_check", {1});
  update();
  expect_state(0, 2);
}

// No work area (mc_alloc could not borrow one): the save menu shows its failure and never
// makes defaults, reads or writes.
TEST_F(CardMenuTest, SaveMenuWithoutAWorkAreaShowsItsFailure) {
  // Stands for a borrow that failed: the mc_alloc double answers but leaves both words at 0.
  alloc_flag = 0;
  mc_data_buff = 0;
  mcAccess_ID = 1;
  EXPECT_EQ(update(), Names{"mc_alloc"});
  EXPECT_EQ(update(), Names{"mc_check"});
  EXPECT_TRUE(update().empty());
  expect_state(0, 14);
  // Should the script go on to the decision or the write all the same, they fail too.
  for (int32_t type : {0, 1}) {
    // Type 0 would overwrite a slot and type 1 write a new file; neither path may use the missing
    // area.
    mc_type = type;
    mcMain_ID = 3;
    EXPECT_TRUE(update().empty());
    expect_state(0, 14);
  }
  mcMain_ID = 6;
  mc_menuid = 5;
  answer("mc_save_normal", {1});
  update();
  expect_state(0, 14);
  EXPECT_TRUE(doubles.calls_of("mc_save_init").empty());
}

// A data file that is there but cannot be read (mc_load_new 2) is each menu's failure, or no
// card when the card is gone; it never gets the defaults of a card without a file.
TEST_F(CardMenuTest, AnUnreadableDataFileIsTheMenusFailureNeverNoFile) {
  const struct {
    int32_t access, main, menuid, phase, check;
    int32_t to_main, err;
  } cases[] = {
      {1, 1, 2, 0, 0, 0, 14}, {1, 1, 2, 0, 1, 0, 2},   // save menu: the save failed, or no card
      {0, 1, 2, 0, 0, 0, 4},                          // load menu: reading failed
      {3, 3, 0, 4, 0, 5, 4},                          // menu 3's read: an empty list
      {4, 3, 0, 4, 0, 3, 9},                          // menu 4's read: the card watch again
      {3, 3, 0, 4, 1, 3, 2},                          // the card gone
      {3, 6, 0, 1, 0, 7, 4},                          // menu 3's check of the chosen slot
  };
  answer("mc_load_new", {2});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.access << " " << c.main << " " << c.check);
    mcAccess_ID = c.access;
    mcMain_ID = c.main;
    mc_menuid = c.menuid;
    AA_Phase_Step = c.phase;
    // Both words get values the failure paths do not produce, so a stale result from the previous
    // row cannot pass for this one.
    mcErr_ID = -1;
    mc_type = 7;
    answer("mc_check", {c.check});
    const Names calls = update();
    expect_state(c.to_main, c.err);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "mc_save_init"), 0);
    EXPECT_EQ(mc_type.get(), 7) << "no card type is decided";
    // The earlier phase of this check started the access sound, so the failure path has to end by
    // stopping it.
    if (c.access == 3 && c.main == 6) {
      EXPECT_EQ(calls.back(), "SSStopSE");
    }
    if (c.access == 4) {
      EXPECT_EQ(AA_Phase_Step.get(), 0) << "the watch starts again";
    }
  }
}

// A work area that holds neither the card's data file nor the defaults of a card without one
// (a read the host refused, or none made) is never written: menu 4's save says its failure
// and goes back to the card watch, which reads the file again; menu 1's decision and writes
// say theirs and close. The access sound started for the save is stopped.
TEST_F(CardMenuTest, SavesWriteNoWorkAreaThatHoldsNoFileOfTheCard) {
  const struct {
    const char* what;
    int32_t access, main, menuid, type;
    int32_t to_main, err;
  } cases[] = {
      {"menu 4 over the file", 4, 7, 0, 0, 3, 9},
      {"menu 4, a new file", 4, 7, 0, 1, 3, 9},
      {"menu 1 decides", 1, 3, 0, 0, 0, 14},
      {"menu 1 decides on a new file", 1, 3, 0, 1, 0, 14},
      {"menu 1 writes a new file", 1, 6, 3, 1, 0, 14},
      {"menu 1 overwrites", 1, 6, 5, 0, 0, 14},
  };
  // The capture spans all the rows on purpose: six refused saves must give a single log line, as
  // counted after the loop.
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    memcard::set_work_area_filled(false);
    mcAccess_ID = c.access;
    mcMain_ID = c.main;
    mc_menuid = c.menuid;
    mc_type = c.type;
    mcFile_ID = 2;
    AA_Phase_Step = 1;
    // Cursor 4 differs from the chosen file 2, so a refused save that still recorded its slot
    // would show as 2.
    mc_cursor.set(0, 4);
    mcErr_ID = -1;
    const Names calls = update();
    for (const char* writer : {"mc_save_new", "mc_save_normal", "system_data_load_set", "mc_free", "mc_alloc",
                               "mc_formatcheck", "sceMcFormat", "ssTrigRegisterEvent", "ssTrigRemoveEvent"})
      EXPECT_EQ(std::count(calls.begin(), calls.end(), writer), 0) << writer;
    expect_state(c.to_main, c.err);
    EXPECT_EQ(mc_type.get(), c.type);
    if (c.access == 4) {
      EXPECT_EQ(AA_Phase_Step.get(), 0) << "the card watch starts again";
      EXPECT_EQ(mc_cursor.get(0), 4) << "no save, no cursor taken";
    }
    // The two decision rows start no sound and so are left out. The saving rows may do nothing
    // except stop the one they started.
    if (c.main == 6 || c.access == 4) {
      EXPECT_EQ(calls, Names{"SSStopSE"});
    }
  }
  EXPECT_EQ(log.count("holds no data file read from the card"), 1) << log.text();
}

// The card-watching menus take the work area again before they read or save; when the
// borrow fails they show their failure and use no image.
TEST_F(CardMenuTest, WatchMenusCheckTheWorkAreaBeforeTheyUseIt) {
  // This double really drops the area, and mc_alloc does not bring it back, so the borrow after
  // the free fails in the middle of the step.
  doubles.stub("mc_free", [](Ctx*, test::RecordedCall&) {
    alloc_flag = 0;
    mc_data_buff = 0;
  });
  for (int32_t access : {3, 4}) {
    SCOPED_TRACE(access);
    alloc_flag = 1;
    mc_data_buff = kArea;
    mcAccess_ID = access;
    mcMain_ID = 3;
    AA_Phase_Step = 4;
    EXPECT_EQ(update(), (Names{"mc_free", "mc_alloc"}));
    // Both menus stop at step 5 with their own read error, 4 for menu 3 and 9 for menu 4, and no
    // mc_load_new is made.
    expect_state(5, access == 3 ? 4 : 9);
  }
  // The save: a card without a file takes the work area again; a card with one needs it held.
  for (int32_t type : {1, 0}) {
    // Type 1 begins with the area held and loses it in the free and borrow, ending at step 5. Type
    // 0 begins without it and goes back to step 3, where the watch can borrow and read again.
    SCOPED_TRACE(type);
    alloc_flag = type == 1 ? 1 : 0;
    mc_data_buff = type == 1 ? kArea : 0;
    mcAccess_ID = 4;
    mcMain_ID = 7;
    AA_Phase_Step = 1;
    mc_type = type;
    const Names calls = update();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "mc_save_new") +
                  std::count(calls.begin(), calls.end(), "mc_save_normal") +
                  std::count(calls.begin(), calls.end(), "system_data_load_set"),
              0);
    // Without a work area no file of the card is held: the card watch takes one and reads.
    expect_state(type == 1 ? 5 : 3, 9);
    EXPECT_EQ(calls.back(), "SSStopSE");
  }
}

// The decision leaves in mc_menuid the execute step to start from: 0 formats first, 2 writes a new
// file, 4 overwrites. It leaves in mcMain_ID either the question (5), the write (6) or the close
// (0).
TEST_F(CardMenuTest, SaveDecideChoosesHowTheSaveIsWritten) {
  const struct {
    int32_t type, file;
    uint32_t count;
    int32_t format, room;
    int32_t menuid, main, err;
  } cases[] = {
      {0, 2, 4, 1, 0, 4, 5, 10},    // the slot holds a save: ask
      {0, 2, 0, 1, 0, 4, 6, -1},    // empty: write at once
      {0, 9, 4, 1, 0, 4, 6, -1},    // no slot of the file reads as empty
      {1, 0, 0, 0, 0, 0, 5, 6},     // not formatted
      {1, 0, 0, 1, 1, 3, 0, 17},    // too little room
      {1, 0, 0, 1, 0, 2, 5, 5},     // room for a new file
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.file << " " << c.format << " " << c.room);
    mcAccess_ID = 1;
    mcMain_ID = 3;
    mcErr_ID = -1;
    // Seeded with 3 so that the row with too little room, which expects 3, shows the step was left
    // unchanged.
    mc_menuid = 3;
    mc_type = c.type;
    mcFile_ID = c.file;
    // The count always goes to slot 2. The row for slot 9 therefore has a save nearby and must
    // still read as empty, with a log line naming the slot.
    slot_count(2, c.count);
    answer("mc_formatcheck", {c.format});
    answer("mc_free_area", {c.room});
    update();
    EXPECT_EQ(mc_menuid.get(), c.menuid);
    expect_state(c.main, c.err);
  }
  EXPECT_NE(log.text().find("slot 9"), std::string::npos);
}

// Slot 2 has no save count, so the decision skips the question. The sound gets an update of its
// own before the write, which lets the saving message, error 11, be set before the blocking card
// work.
TEST_F(CardMenuTest, SaveOverAnEmptySlotSoundsAndOverwrites) {
  mcAccess_ID = 1;
  mcMain_ID = 3;
  mcFile_ID = 2;
  update();
  EXPECT_EQ(mcMain_ID.get(), 6);
  EXPECT_EQ(update(), Names{"SSPlaySE"});
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3)[0], (test::Words{cm::kSoundBank, 71, 1}));
  EXPECT_EQ(mcErr_ID.get(), 11);
  EXPECT_EQ(update(), (Names{"system_data_load_set", "mc_save_normal", "mc_free", "SSStopSE"}));
  // The chosen slot goes to system_data_load_set and the port to mc_save_normal. The first has to
  // run earlier, since it prepares the work area that the second writes.
  EXPECT_EQ(doubles.args_of("system_data_load_set", 1)[0], test::Words{2});
  EXPECT_EQ(doubles.args_of("mc_save_normal", 1)[0], test::Words{0});
  expect_state(-1, 12);
  // A failed overwrite keeps the work area for the close step.
  mcMain_ID = 6;
  mc_menuid = 5;
  answer("mc_save_normal", {1});
  EXPECT_EQ(update(), (Names{"system_data_load_set", "mc_save_normal", "SSStopSE"}));
  expect_state(0, 14);
  EXPECT_EQ(mc_menuid.get(), 5);
}

// Walks the execute steps from 0: sound, format, sound, new file. The format must finish before
// the write, so step 1 repeats until sceMcSync answers 1.
TEST_F(CardMenuTest, SaveOntoAnUnformattedCardFormatsThenWritesANewFile) {
  mcAccess_ID = 1;
  mcMain_ID = 6;
  mcSlot_ID = 1;
  update();
  EXPECT_EQ(mcErr_ID.get(), 7);
  sync_done = {0, 1};
  EXPECT_EQ(update(), (Names{"sceMcFormat", "sceMcSync"}));
  // The arguments are the port from mcSlot_ID, here 1, and slot 0.
  EXPECT_EQ(doubles.args_of("sceMcFormat", 2)[0], (test::Words{1, 0}));
  EXPECT_EQ(mc_menuid.get(), 1) << "not finished: formatted again";
  update();
  EXPECT_EQ(mc_menuid.get(), 2);
  update();
  EXPECT_EQ(mcErr_ID.get(), 11);
  EXPECT_EQ(update(), (Names{"system_data_load_set", "mc_save_new", "mc_free", "SSStopSE"}));
  expect_state(-1, 12);
  // A refused or failed format, and a failed new save.
  for (int32_t refused : {1, 0}) {
    mcMain_ID = 6;
    mc_menuid = 1;
    answer("sceMcFormat", {refused ? -1 : 0});
    format_result = refused ? 0 : -5;
    update();
    expect_state(0, 8);
  }
  mcMain_ID = 6;
  mc_menuid = 3;
  answer("mc_save_new", {1});
  EXPECT_EQ(update(), (Names{"system_data_load_set", "mc_save_new", "SSStopSE"}));
  expect_state(0, 14);
  // Unlike a failed overwrite, which leaves mc_menuid at 5, a failed new save puts it back to 0.
  EXPECT_EQ(mc_menuid.get(), 0);
  // The execute table has six words, so 5 is the last valid step and 6 must not be looked up.
  mcMain_ID = 6;
  mc_menuid = 6;
  EXPECT_TRUE(update().empty()) << "no execute step past the table";
}

// Access 2 and 5 name no menu. The other rows take a step of -1 or the first one past a table,
// such as 7 for the seven words of menu 0.
TEST_F(CardMenuTest, CallsOutsideAMenuOrItsStepsChangeNothing) {
  const struct {
    int32_t access, main;
  } cases[] = {{2, 1}, {5, 1}, {0, -1}, {0, 7}, {1, 8}, {3, 12}, {4, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.access << " " << c.main);
    mcAccess_ID = c.access;
    mcMain_ID = c.main;
    mc_menuid = 3;
    EXPECT_TRUE(update().empty());
    expect_state(c.main, -1);
    EXPECT_EQ(mc_menuid.get(), 3);
    EXPECT_EQ(ga_main_timer.get(), 100);
  }
  // Unlike the other values without a menu, -1 clears mc_menuid, which the loop left at 3.
  mcAccess_ID = -1;
  update();
  EXPECT_EQ(mc_menuid.get(), 0);
}

// The double moves the timer by 5, as a wait inside a card routine would. The update must put back
// the value it had on entry, or game time would run on during card access.
TEST_F(CardMenuTest, CardWaitsInsideTheCallDoNotAdvanceTheFrameTimer) {
  doubles.stub("mc_check", [](Ctx* c, test::RecordedCall&) {
    ga_main_timer = ga_main_timer.get() + 5;
    c->set_v0(0);
  });
  mc_menuid = 1;
  update();
  EXPECT_EQ(mc_menuid.get(), 2);
  EXPECT_EQ(ga_main_timer.get(), 100);
}

TEST_F(CardMenuTest, TableWordsThatNameNoBlockRunAsGuestCode) {
  // Replaces the last word, index 6, with an address that is none of the menu's own blocks, so the
  // dispatch has to call it as a routine.
  mem_write32(cm::kLoadTable + 4 * 6, 0x018CB6A0);  // SSPlaySE's entry
  mcMain_ID = 6;
  EXPECT_EQ(update(), Names{"SSPlaySE"});
}

// Twice the period plus one call covers three checks: with period 11, calls 0, 11 and 22 of 23.
// The first comes at once because the counter starts at kWatchNow.
TEST_F(CardMenuTest, WatchesCheckAtOnceFromAWaitThenEveryFewCalls) {
  const struct {
    GuestFn fn;
    const char* check;
    int period;
  } cases[] = {{mc_check_always, "mc_check", 11}, {mc_check_always2, "mc_check2", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    fream_counter = 1000;
    std::vector<int> checked_at;
    for (int i = 0; i < 2 * c.period + 1; ++i) {
      doubles.clear_calls();
      call_game_args(&ctx, c.fn, 1);
      if (!doubles.calls_of(c.check).empty()) checked_at.push_back(i);
    }
    EXPECT_EQ(checked_at, (std::vector<int>{0, c.period, 2 * c.period}));
    EXPECT_EQ(mcErr_ID.get(), 0) << "a card with a non-zero mode";
    answer(c.check, {1});
    fream_counter = 1000;
    mcMain_ID = 2;
    // With mode 0 and no card, the routine also closes the menu by setting step 0, besides
    // reporting error 2.
    call_game_args(&ctx, c.fn, 0);
    expect_state(0, 2);
    answer(c.check, {0});
  }
}

// Opening waits while AA_New_McAlloc_Mode is set and borrows once it is cleared. Both menus then
// forget the port's cursor, but only menu 3 clears the remembered file id as well.
TEST_F(CardMenuTest, WatchMenusOpenAndWaitForACardEverySeventhCall) {
  for (int32_t access : {3, 4}) {
    SCOPED_TRACE(access);
    mcAccess_ID = access;
    mcMain_ID = 1;
    alloc_flag = 0;
    AA_New_McAlloc_Mode = 1;
    EXPECT_TRUE(update().empty()) << "the script holds the work area";
    expect_state(1, 1);
    AA_New_McAlloc_Mode = 0;
    EXPECT_EQ(update(), Names{"mc_alloc"});
    alloc_flag = 1;
    mc_cursor.set(0, 4);
    mc_uidwork.set(0, kUid);
    answer("mc_check", {1});
    update();
    expect_state(2, 2);
    EXPECT_EQ(mc_cursor.get(0), -1);
    EXPECT_EQ(mc_uidwork.get(0), access == 3 ? 0u : kUid);
    int calls = 0;
    // The limit of 20 keeps a menu that never finds the card from hanging the test. The answer
    // changes after the 7th call's check, so the card is seen at the next one, on the 14th.
    while (mcMain_ID.get() == 2 && calls < 20) {
      ++calls;
      if (update() == Names{"mc_check"}) answer("mc_check", {0});
    }
    EXPECT_EQ(calls, 14) << "no card on the 7th call, the card on the 14th";
    expect_state(3, 0);
    EXPECT_EQ(mc_menuid.get(), 1);
  }
}

// Goes through the phases in order: first look, second query, a short wait, another look, then the
// read. The wait set up with AA_count 3 holds phase 2 for four updates and leaves it on the fifth.
TEST_F(CardMenuTest, WatchSeesTheSameFormattedCardTwiceBeforeReading) {
  answer("mc_Getinfo_count", {1});
  for (int32_t access : {3, 4}) {
    SCOPED_TRACE(access);
    mcAccess_ID = access;
    mcMain_ID = 3;
    AA_Phase_Step = 0;
    update();
    EXPECT_EQ(AA_Phase_Step.get(), 1);
    answer("mc_check4", {-300});  // a refused query is the same card
    update();
    EXPECT_EQ(AA_Phase_Step.get(), 2);
    EXPECT_EQ(AA_count.get(), 3);
    for (int i = 0; i < 4; ++i) update();
    EXPECT_EQ(AA_Phase_Step.get(), 2);
    update();
    EXPECT_EQ(AA_Phase_Step.get(), 3);
    update();
    EXPECT_EQ(AA_Phase_Step.get(), 4);
    const Names read = update();
    // The work area is given back and borrowed again before the read, so mc_free has to come
    // first.
    EXPECT_EQ(read.front(), "mc_free");
    expect_state(5, 0);
    EXPECT_EQ(mcFile_ID.get(), 5) << "the file's last slot";
    EXPECT_EQ(fream_counter.get(), 1000);
  }
}

// An answer of -1 in phase 3 is a changed card. Both menus go to step 5 with error 2, but only
// menu 3 moves its phase on to 4.
TEST_F(CardMenuTest, SecondLookWithAChangedCardGoesOnInTheLoadMenuOnly) {
  for (int32_t access : {3, 4}) {
    SCOPED_TRACE(access);
    mcAccess_ID = access;
    mcMain_ID = 3;
    AA_Phase_Step = 3;
    answer("mc_check4", {-1});
    // Gives printf a double too, so that its arguments are recorded; the answer -1 appears there
    // as the word 0xFFFFFFFF.
    answer("printf", {0});
    update();
    expect_state(5, 2);
    const std::vector<test::Words> printed = doubles.args_of("printf", 2);
    if (access == 4) {
      EXPECT_EQ(printed, (std::vector<test::Words>{{0x01935160, 0xFFFFFFFF}})) << "the debug line of the query";
    } else {
      EXPECT_TRUE(printed.empty());
    }
    EXPECT_EQ(AA_Phase_Step.get(), access == 3 ? 4 : 3);
  }
}

// The remembered cursor counts only if the port's remembered id equals the id of the file just
// read; otherwise, or with cursor -1, the file's last slot 5 is used. The id 0x70 shares its low
// byte with kUid and must still be refused.
TEST_F(CardMenuTest, CursorAfterAReadFollowsThePortsRememberedFile) {
  const struct {
    int32_t access, cursor;
    uint32_t uid;
    int32_t file;
  } cases[] = {
      {3, 3, kUid, 5}, {4, 3, kUid, 3},  // slot 3 empty: only menu 3 leaves it
      {3, 1, kUid, 1}, {4, -1, kUid, 5}, {3, 1, 0x70, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.access << " " << c.cursor << " " << c.uid);
    mcAccess_ID = c.access;
    mcMain_ID = 3;
    AA_Phase_Step = 4;
    mc_cursor.set(0, c.cursor);
    mc_uidwork.set(0, c.uid);
    // Reports slot 3 as empty and the others as used. Menu 3 then falls back from 3 to 5, since an
    // empty slot cannot be loaded, while menu 4 may stay there to save.
    doubles.stub("mc_Getinfo_count", [](Ctx* x, test::RecordedCall&) { x->set_v0(x->a0() == 3 ? 0 : 1); });
    update();
    expect_state(5, 0);
    EXPECT_EQ(mcFile_ID.get(), c.file);
  }
  // Menu 3 with no save in the file makes defaults.
  answer("mc_Getinfo_count", {0});
  mcAccess_ID = 3;
  mcMain_ID = 3;
  AA_Phase_Step = 4;
  const Names calls = update();
  EXPECT_EQ(calls.back(), "mc_save_init");
  expect_state(5, 5);
}

// The chosen slot is read again from the card before it is accepted, and the access sound stops
// before the done sound plays. After the load the port, slot and file id are remembered for the
// next visit.
TEST_F(CardMenuTest, LoadMenuChecksAndLoadsTheChosenSlotThroughItsPort) {
  mcAccess_ID = 3;
  mcMain_ID = 6;
  mcFile_ID = 2;
  EXPECT_EQ(update(), (Names{"mc_check", "SSPlaySE"}));
  answer("mc_Getinfo_count", {1});
  EXPECT_EQ(update(), (Names{"mc_load_new", "mc_Getinfo_count", "SSStopSE", "SSPlaySE"}));
  expect_state(7, 0);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 2)[0], (test::Words{cm::kSoundBank, 72}));
  mcMain_ID = 8;
  update();
  EXPECT_EQ(mcMain_ID.get(), 9);
  update();
  EXPECT_EQ(mcMain_ID.get(), 10);
  update();
  EXPECT_EQ(update(), (Names{"system_data_load_set", "mc_load_set"}));
  EXPECT_EQ(update(), (Names{"mc_free", "ssTrigRemoveEvent", "SceneSELoad", "ssTrigRegisterEvent"}));
  EXPECT_EQ(mcMain_ID.get(), 0);
  EXPECT_EQ(LOAD_SLOT_NUM.get(), 0);
  EXPECT_EQ(mc_cursor.get(0), 2);
  // The id is kept without the slot bits: the file word 0x12345675 is remembered as 0x12345670.
  EXPECT_EQ(mc_uidwork.get(0), kUid);
  EXPECT_EQ(doubles.args_of("ssTrigRegisterEvent", 1)[0], test::Words{153});
}

// The new file is written after the area is freed and borrowed again, all in the update in which
// event 169 is reported. Port 1 is used so that a port wrongly taken as 0 would show in the
// arguments and arrays.
TEST_F(CardMenuTest, GameClearSaveOnACardWithoutAFileRetakesTheWorkArea) {
  mcAccess_ID = 4;
  mcMain_ID = 7;
  mcSlot_ID = 1;
  mcFile_ID = 6;
  mc_type = 1;
  mc_uidwork.set(1, kUid);
  EXPECT_EQ(update(), (Names{"mc_check", "SSPlaySE"}));
  answer("ssTrigCheckEvent", {1});
  EXPECT_EQ(update(), (Names{"ssTrigRegisterEvent", "ssTrigCheckEvent", "mc_free", "mc_alloc", "system_data_load_set",
                             "mc_save_new", "SSStopSE", "SSPlaySE"}));
  EXPECT_EQ(doubles.args_of("mc_save_new", 1)[0], test::Words{1});
  EXPECT_EQ(doubles.args_of("ssTrigCheckEvent", 3)[0], (test::Words{169, 1, 0}));
  expect_state(5, 0);
  EXPECT_EQ(LOAD_SLOT_NUM.get(), 1);
  EXPECT_EQ(mc_cursor.get(1), 6);
  // The old id belonged to another file, so it is cleared after a new one is written; the next
  // read then falls back to the file's last slot.
  EXPECT_EQ(mc_uidwork.get(1), 0u);
  // An overwrite that fails ends at step 5 too, but with error 9 in place of 0.
  mcMain_ID = 7;
  mc_type = 0;
  answer("mc_save_normal", {1});
  update();
  expect_state(5, 9);
}

// The valid ports are 0 and 1, since the arrays for cursor and id have two entries. Port 7 is
// reported as no card without a card call, and a later step must not write past those arrays.
TEST_F(CardMenuTest, APortOutsideTheTwoIsNoCardAndIsSaidOnce) {
  test::LogCapture log;
  mcAccess_ID = 3;
  mcSlot_ID = 7;
  EXPECT_TRUE(update().empty());
  EXPECT_EQ(mcErr_ID.get(), 2);
  mcMain_ID = 10;
  AA_Phase_Step = 2;
  EXPECT_TRUE(update().empty());
  EXPECT_EQ(mc_cursor.get(0), -1);
  EXPECT_EQ(mc_cursor.get(1), -1);
  mcMain_ID = 0;
  EXPECT_EQ(update(), Names{"mc_free"}) << "the close step still frees the work area";
  // Three updates met the bad port, yet the message is logged once.
  EXPECT_EQ(log.count("card port 7"), 1);
}

}  // namespace
}  // namespace gm3::game
