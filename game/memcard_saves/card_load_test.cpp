/*
 * Exercises the card checks, the data file read and the slot load by calling guest functions
 * against a card kept as a host folder in a temporary directory. The fixture resets the card state
 * before each test, and run() calls one function and hands back its signed result. Library calls
 * pass through doubles that either forward to the host card, so that a call is counted and still
 * answered, or script an answer of their own. Tests that read or restore the data file first point
 * the work area words at a fixed guest address. The card root, the host faults and the work share
 * are set outside the test object, so the tests put them back when done.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/triggers/character.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
constexpr GuestAddr kArea = 0x01000000;
// kLoadFd receives the result of the open, -4 for a missing file. kLoadNum must be back at 0 after
// a load, good or failed, which the tests check on both paths.
constexpr GuestAddr kLoadFd = 0x0193EFA4, kLoadNum = 0x0193EFA8;
const std::string kFolder = "BASLUS-27481TEST";

void write_text(GuestAddr at, const std::string& s) {
  // The loop runs one step past the last character to write the terminating zero, so a text of 3
  // characters takes 4 bytes at the address.
  for (size_t i = 0; i <= s.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
}

class CardTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    memcard::reset_guards_for_tests();
    memcard_set_root_for_tests((dir.path() / "memcard").string());
    memcard_reset_for_tests();
    std::filesystem::create_directories(dir.path() / "memcard");
    // This is the started word of McInit, which CardLibraryStartsOnce expects to turn to 1. Left
    // at 1, it would make that test's first call skip sceMcInit.
    mem_write32(0x0193EF78, 0);
    // A frame wait returns at once here and is only recorded, so the tests count waits instead of
    // spending them.
    doubles.stub("sceGsSyncV");
    // Forwarding to the host card keeps its real answer while the double records the arguments and
    // the number of queries.
    doubles.stub("sceMcGetInfo", [](Ctx* c, test::RecordedCall&) { hle_sceMcGetInfo(c); });
    // Read as signed this is -1, a length that adds no clusters, so a new save needs the bare 530
    // unless a test scripts other lengths.
    doubles.stub("FlGetLen", 0xFFFFFFFF);
    write_text(card_file::kSaveFolderName, kFolder);
    write_text(card_file::kPathFormat, "/%s/%s");
  }
  void TearDown() override {
    memcard_reset_for_tests();
    // The root would otherwise go on naming this test's temporary directory after the test is
    // over.
    memcard_set_root_for_tests("memcard");
  }
  int32_t run(GuestFn fn) {
    // Clearing first makes count() and args_of() speak of the latest run alone. A test that needs
    // the total over several calls has to use call_game directly.
    doubles.clear_calls();
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0_s32();
  }
  size_t count(const char* name) const { return doubles.calls_of(name).size(); }
  // Sets the work area words directly instead of running mc_alloc. The header lies 32 bytes into
  // the area and the eight slot pointers cover slots 0 to 7, so 8 is the first slot number outside
  // the file.
  void hold_work_area() {
    alloc_flag = 1;
    mc_data_buff = kArea;
    mc_master = kArea;
    mc_header = kArea + 32;
    for (uint32_t k = 0; k < 8; ++k) mc_databuff.set(k, kArea + card_file::slot(k));
  }
  std::string data_file() const { return (dir.path() / "memcard" / kFolder / kFolder).string(); }

  test::TempDir dir;
  test::GameDoubles doubles;
};

TEST_F(CardTest, ChecksAnswerForTheFirstCardQueryLaterQueriesAndAnEmptyPort) {
  // The checks do not share one meaning of 0: for mc_check it says a card is there, for
  // mc_formatcheck it is also the answer of an empty port. mc_check4 tells a new card (-1) from
  // the same card (0) and from no card (-10).
  const struct {
    const char* name;
    GuestFn fn;
    int32_t first, later, port1;
  } cases[] = {
      {"mc_check", mc_check, 0, 0, 1},          {"mc_formatcheck", mc_formatcheck, 1, 1, 0},
      {"mc_free_area", mc_free_area, 0, 0, 1},  {"mc_check4", mc_check4, -1, 0, -10},
      {"mc_formatcheck2", mc_formatcheck2, 1, 1, 0}, {"mc_check3", mc_check3, 1, 0, 1},
      {"mc_check2", mc_check2, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the card, so that each row meets it as new. Without this only the first row's query
    // would be the first, and mc_check4 would answer 0 instead of -1.
    memcard_reset_for_tests();
    mcSlot_ID = 0;
    EXPECT_EQ(run(c.fn), c.first);
    EXPECT_EQ(run(c.fn), c.later);
    mcSlot_ID = 1;
    EXPECT_EQ(run(c.fn), c.port1);
  }
}

TEST_F(CardTest, StableReadingCountsQueriesAndFrameWaits) {
  const struct {
    int32_t port;
    bool seen;
    // Waits fall between queries, so there is one fewer of them. A card that was queried before
    // saves a whole round: 4 queries and 3 waits instead of 5 and 4.
    size_t queries, waits;
  } cases[] = {{0, false, 5, 4}, {0, true, 4, 3}, {1, false, 5, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    memcard_reset_for_tests();
    mcSlot_ID = 0;
    // Uses up the new-card answer, so that the measured reading starts on a known card. run()
    // clears the recorded calls again before mc_check, so this query is not counted.
    if (c.seen) run(mc_check4);
    mcSlot_ID = c.port;
    run(mc_check);
    EXPECT_EQ(count("sceMcGetInfo"), c.queries);
    EXPECT_EQ(count("sceGsSyncV"), c.waits);
    for (const auto& q : doubles.calls_of("sceMcGetInfo")) {
      EXPECT_EQ(q.a[0], static_cast<uint32_t>(c.port));
      EXPECT_NE(q.a[2], 0u) << "the type word";
      // Both remaining out pointers must be null, as mc_check asks for the type alone; the OR
      // tests the two at once.
      EXPECT_EQ(q.a[3] | q.t[0], 0u);
    }
  }
}

TEST_F(CardTest, RefusalsEndTheReadingOnlyOnTheTwentySecondInARow) {
  uint32_t refusals = 0, calls = 0;
  doubles.stub("sceMcGetInfo", [&](Ctx* c, test::RecordedCall&) {
    // A result of 1 is a refused query: the type word stays unwritten.
    if (calls++ < refusals) return c->set_v0(1);
    mem_write32(c->a2(), 2);
    c->set_v0(0);
  });
  doubles.stub("sceMcSync", [](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a2(), 0);
    // A non-zero return says the request has finished, and the word at a2 carries its result, here
    // 0 for success.
    c->set_v0(1);
  });
  refusals = 21;
  EXPECT_EQ(run(mc_check), 0);
  // Each of the 21 refusals costs one frame, and the settled reading that follows costs the same 3
  // waits as a known card. One refusal more ends the reading at the 22nd query with the answer 1.
  EXPECT_EQ(count("sceGsSyncV"), 21u + 3u);
  calls = 0;
  refusals = 22;
  EXPECT_EQ(run(mc_check), 1);
  EXPECT_EQ(count("sceMcGetInfo"), 22u);
}

// A card whose answers never settle keeps the reading going a round a frame; each round takes
// its cost, and where the share is spent the reading ends as one without a stable answer.
TEST_F(CardTest, UnsettledReadingEndsWhereTheShareEndsWithoutAnAnswer) {
  constexpr uint64_t kRoundUnits = 40;  // a reading's round (card_checks.cpp)
  constexpr uint64_t kRounds = 7;
  const struct {
    const char* name;
    GuestFn fn;
    int slot;  // the out word: 2 type (a2), 3 free clusters (a3), 4 format (t0)
    uint32_t first;  // the readings alternate first, first + 1
    // The failing answer follows each function's own convention: 1 from mc_check and mc_free_area,
    // but 0 from mc_formatcheck.
    int32_t cut;     // the answer of a reading without a stable value
  } cases[] = {
      {"mc_check", mc_check, 2, 2, 1},
      {"mc_free_area", mc_free_area, 3, 5000, 1},
      {"mc_formatcheck", mc_formatcheck, 4, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t asked = 0;
    doubles.stub("sceMcGetInfo", [&](Ctx* x, test::RecordedCall&) {
      const GuestAddr out = c.slot == 2 ? x->a2() : c.slot == 3 ? x->a3() : x->t0();
      // The low bit of the counter flips at each query, so the type reads 2, 3, 2, 3 and no two
      // answers in a row agree.
      mem_write32(out, c.first + (asked++ & 1));
      x->set_v0(0);
    });
    doubles.stub("sceMcSync", [](Ctx* x, test::RecordedCall&) {
      mem_write32(x->a2(), 0);
      x->set_v0(1);
    });
    mcSlot_ID = 0;
    // The share is 7 * 40 + 39 = 319 units: seven rounds take 280, and the 39 left are one short
    // of an eighth.
    work_share_open(kRounds * kRoundUnits + kRoundUnits - 1);
    EXPECT_EQ(run(c.fn), c.cut);
    EXPECT_EQ(count("sceMcGetInfo"), kRounds);
    EXPECT_TRUE(work_share_spent());
    work_share_open();
  }
}

TEST_F(CardTest, NewSaveNeedsClustersForTheTwoDiscFilesAndTheSave) {
  int32_t free_clusters = 0;
  doubles.stub("sceMcGetInfo", [&](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a3(), static_cast<uint32_t>(free_clusters));
    c->set_v0(0);
  });
  doubles.stub("sceMcSync", [](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a2(), 0);
    c->set_v0(1);
  });
  const struct {
    // Each file is rounded up to clusters of 1024 bytes on top of 530, and a length of -1 adds
    // none. For 1025 and 1 that is 2 + 1 + 530 = 533, while 1024 still fits in one cluster.
    int32_t len1, len2, needed;
  } cases[] = {{-1, -1, 530}, {1, -1, 531}, {1024, -1, 531}, {1025, 1, 533}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needed);
    doubles.stub("FlGetLen", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(static_cast<uint32_t>(x->a1() == 0x01935130 ? c.len1 : c.len2));
    });
    // One cluster short must be refused with 1; exactly the needed number is enough and gives 0.
    free_clusters = c.needed - 1;
    EXPECT_EQ(run(mc_free_area), 1);
    EXPECT_EQ(doubles.args_of("FlGetLen", 3), (std::vector<test::Words>{{0x019352F8, 0x01935130, 1},
                                                                       {0x019352F8, 0x01935140, 1}}));
    free_clusters = c.needed;
    EXPECT_EQ(run(mc_free_area), 0);
  }
}

TEST_F(CardTest, CardLibraryStartsOnce) {
  doubles.stub("sceMcInit", 0);
  for (int i = 0; i < 2; ++i) {
    // Called without run(), which would clear the record of the first start and hide a second one.
    call_game(&ctx, McInit);
    EXPECT_EQ(ctx.v0(), 0u);
  }
  EXPECT_EQ(doubles.calls_of("sceMcInit").size(), 1u);
  EXPECT_EQ(mem_read32(0x0193EF78), 1u);
}

// ---- Reading the data file ----------------------------------------------------------------

std::string image_bytes(uint32_t n) {
  std::string s(n, '\0');
  // The first term repeats every 256 bytes, so the second shifts the pattern by one for each 4096
  // bytes. Byte 0 is 0 and byte 4096 is 1, which exposes a piece that lands at the wrong multiple
  // of 4096.
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + i / 4096) & 0xFF);
  return s;
}

TEST_F(CardTest, GoodFileIsReadInSixPiecesAndChecked) {
  hold_work_area();
  doubles.stub("mc_make_checksum");
  const std::string file = image_bytes(card_file::kBytes);
  dir.write("memcard/" + kFolder + "/" + kFolder, file);
  // A marker just behind the image; a last piece read too long would overwrite it.
  mem_write8(kArea + card_file::kBytes, 0xEE);
  mcSlot_ID = 0;
  EXPECT_EQ(run(mc_load_new), 0);
  EXPECT_EQ(count("sceGsSyncV"), 0u);
  EXPECT_EQ(doubles.args_of("mc_make_checksum", 1), (std::vector<test::Words>{{0}}));
  std::string image(card_file::kBytes, '\0');
  guest_read_bytes(kArea, image.data(), image.size());
  EXPECT_EQ(image, file.substr(0, card_file::kBytes));
  EXPECT_EQ(mem_read8(kArea + card_file::kBytes), 0xEE) << "no read past the image";
  EXPECT_EQ(mem_read32(kLoadNum), 0u);
  EXPECT_EQ(mem_read32(0x0193EFC8), 5u);
  EXPECT_EQ(mem_read32(0x0193EFC4), 24864u);
}

// The read is loading work that what the frame spent before it never cuts: on a frame's share
// spent before it, whole or all but a little, the file is read whole as on a fresh one.
TEST_F(CardTest, AReadRunsWholeWhateverTheFrameSpentBefore) {
  hold_work_area();
  doubles.stub("mc_make_checksum");
  const std::string file = image_bytes(card_file::kBytes);
  dir.write("memcard/" + kFolder + "/" + kFolder, file);
  // The units the frame's walks took before the read.
  for (uint64_t spent : {uint64_t{0}, kWorkShareUnits - memcard::kCardStepUnits, kWorkShareUnits + 1}) {
    SCOPED_TRACE(spent);
    // Wipes the image of the previous pass, which would otherwise satisfy the comparison even if
    // nothing were read.
    for (uint32_t k = 0; k < card_file::kBytes; k += 4) mem_write32(kArea + k, 0);
    work_share_open();
    (void)work_take(spent, "the frame's walks before the read");
    mcSlot_ID = 0;
    EXPECT_EQ(run(mc_load_new), 0);
    std::string image(card_file::kBytes, '\0');
    guest_read_bytes(kArea, image.data(), image.size());
    EXPECT_EQ(image, file.substr(0, card_file::kBytes));
    EXPECT_TRUE(memcard::work_area_filled());
  }
  work_share_reset_for_tests();
}

TEST_F(CardTest, MissingFileOrWorkAreaFailsAtOnce) {
  hold_work_area();
  doubles.stub("mc_make_checksum");
  EXPECT_EQ(run(mc_load_new), 1);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kLoadFd)), -4);
  EXPECT_EQ(count("sceGsSyncV") + count("mc_make_checksum"), 0u);
  EXPECT_EQ(mem_read32(kLoadNum), 0u);

  // Without a work area nothing is read, and that is no "no data file".
  test::LogCapture log;
  dir.write("memcard/" + kFolder + "/" + kFolder, image_bytes(card_file::kBytes));
  // The file now exists with the right size, so the result 2 can come from the missing work area
  // alone.
  alloc_flag = 0;
  EXPECT_EQ(run(mc_load_new), 2);
  EXPECT_EQ(log.count("no work area"), 1);
  EXPECT_EQ(count("mc_make_checksum"), 0u);
}

TEST_F(CardTest, FailedReadClosesInTheNextPassWithoutACheck) {
  hold_work_area();
  doubles.stub("mc_make_checksum");
  dir.write("memcard/" + kFolder + "/" + kFolder, image_bytes(card_file::kBytes));
  int reads = 0;
  doubles.stub("sceMcRead", [&](Ctx* c, test::RecordedCall&) {
    if (reads++ == 2) c->set_a0(99);  // a descriptor that is not open: the read fails
    hle_sceMcRead(c);
  });
  doubles.stub("sceMcClose", [](Ctx* c, test::RecordedCall&) { hle_sceMcClose(c); });
  EXPECT_EQ(run(mc_load_new), 2) << "a file that is there but cannot be read is not \"no data file\"";
  // The third read fails, no fourth is tried, and the close comes after one frame wait. A missing
  // close here would leave the descriptor open.
  EXPECT_EQ(doubles.names(), (Names{"sceMcRead", "sceMcRead", "sceMcRead", "sceGsSyncV", "sceMcClose"}));
  EXPECT_EQ(mem_read32(kLoadNum), 0u);
}

// A data file of another size than the image is not taken (a save over it would lose what it
// holds); an empty one holds no save and is no data file. A file the host refuses is an error.
TEST_F(CardTest, DataFileOfAnotherSizeOrRefusedByTheHostIsNotTaken) {
  hold_work_area();
  doubles.stub("mc_make_checksum");
  const struct {
    const char* what;
    int64_t size;  // -1: a locked file of the right size
    int32_t result;
    const char* said;
  } cases[] = {
      {"shorter", 300000, 2, "its size in bytes"},
      {"longer", card_file::kBytes + 1000, 2, "its size in bytes"},
      {"one byte short", card_file::kBytes - 1, 2, "its size in bytes"},
      {"empty", 0, 1, "is empty"},
      {"locked", -1, 2, "cannot open"},
  };
  // Static so that the fault hook, a lambda without captures, can still see the path as the cases
  // change it.
  static std::string locked_path;
  // Compared as paths: the card names its files with '/', Windows' own paths use '\\'.
  memcard_set_host_faults_for_tests(
      {[](const std::string& p, bool) { return std::filesystem::path(p) == std::filesystem::path(locked_path); }, nullptr});
  struct Restore {
    ~Restore() { memcard_set_host_faults_for_tests({}); }
  } restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    const std::string bytes = image_bytes(static_cast<uint32_t>(c.size < 0 ? card_file::kBytes : c.size));
    dir.write("memcard/" + kFolder + "/" + kFolder, bytes);
    locked_path = c.size < 0 ? data_file() : std::string();
    // A marker inside the image area; it must survive, since a file of the wrong size is turned
    // down before any byte is read.
    mem_write8(kArea + card_file::slot(5) + 100, 0x5A);
    EXPECT_EQ(run(mc_load_new), c.result);
    EXPECT_EQ(count("mc_make_checksum"), 0u);
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    EXPECT_EQ(test::read_file(data_file()), bytes);
    EXPECT_EQ(mem_read8(kArea + card_file::slot(5) + 100), 0x5A) << "nothing read into the image";
    EXPECT_EQ(mem_read32(kLoadNum), 0u);
  }
  locked_path.clear();
}

// ---- Loading a slot -------------------------------------------------------------------------

TEST_F(CardTest, LoadingASlotTakesTheGameDownAndRestoresItBehindAFade) {
  hold_work_area();
  std::vector<std::string> lines;
  auto record = [&](const char* name, int args) {
    // The stub runs long after record() has returned, so it keeps its own copy of the name; the
    // list is captured by reference and outlives the calls.
    const std::string shown = name;
    doubles.stub(name, [&lines, shown, args](Ctx* c, test::RecordedCall&) {
      std::string s = shown;
      static constexpr int kRegs[5] = {kA0, kA1, kA2, kA3, kT0};
      for (int i = 0; i < args; ++i) s += " " + std::to_string(static_cast<int32_t>(c->r32(kRegs[i])));
      if (shown == "SceneEndBank") {
        uint32_t drawn = 0;
        // Gathers the drawn flags of all 86 rows at the moment SceneEndBank is called, which
        // proves they were cleared before the banks are ended and not merely by the end of the
        // load.
        for (uint32_t k = 0; k < 86; ++k) drawn |= mem_read32(kBankInfo + kBankInfoRowBytes * k + kBankDrawn);
        s += drawn == 0 ? " (none drawn)" : " (drawn left)";
      }
      lines.push_back(s);
    });
  };
  for (const auto& [n, a] : std::vector<std::pair<const char*, int>>{
           {"TrgCharacterDraw", 2}, {"FSMltSetDrawBank", 3}, {"TrgSceneDraw", 5}, {"SceneEndBank", 2},
           {"system_init", 0}, {"system_data_load_set", 1}, {"data_load_set", 1}, {"data_save_set", 1},
           {"MonsterAIUpdate", 1}, {"ssMenuUpdate", 1}, {"PlayerControlUpdate", 1}, {"ssTrigRegisterEvent", 3},
           {"asMothPause", 1}, {"tiFade_Start", 1}})
    record(n, a);
  mem_write32(character::record(3) + character::kCharFlags, character::kInPlay);
  mem_write32(character::record(9) + character::kCharFlags, character::kDrawn | 5);
  // Being player controlled is not enough to be taken down: the expected calls name characters 3
  // and 9, one in play and one drawn, but not 10.
  mem_write32(character::record(10) + character::kCharFlags, character::kPlayerControlled);
  const GuestAddr r6 = kBankInfo + kBankInfoRowBytes * 6, r7 = r6 + kBankInfoRowBytes, r8 = r7 + kBankInfoRowBytes;
  for (GuestAddr r : {r6, r7, r8}) {
    mem_write32(r + kBankState, 1);
    mem_write32(r + kBankDrawn, 1);
  }
  // The kind picks the call that stops the drawing: 1 goes through TrgSceneDraw, 2 through
  // FSMltSetDrawBank, and 0 makes no call although its state is cleared as well.
  mem_write32(r6 + kBankKind, 1);
  mem_write32(r7 + kBankKind, 2);
  mem_write32(r8 + kBankKind, 0);
  mem_write32(kBankInfo + kBankDrawn, 1);  // a resident bank: only its drawn flag goes
  mcFile_ID = 3;
  run(mc_load_set);
  const auto s = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  // The order matters: drawing stops and the banks end before system_init, the system data is set
  // before slot 3's data, the continue backup is taken from the restored state, and the fade
  // starts last.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "TrgCharacterDraw 0 3", "TrgCharacterDraw 0 9", "TrgSceneDraw 0 0 0 " + s(r6 + 8) + " 6",
                       "FSMltSetDrawBank 7 " + s(r7 + 8) + " 0", "SceneEndBank 0 86 (none drawn)", "system_init",
                       "system_data_load_set 1", "data_load_set " + s(kArea + card_file::slot(3)),
                       "data_save_set " + s(kContinueBackup), "MonsterAIUpdate 1", "ssMenuUpdate 1",
                       "PlayerControlUpdate 1", "ssTrigRegisterEvent 202 1 -1", "asMothPause 1", "tiFade_Start 4"}));
  for (GuestAddr r : {r6, r7, r8}) EXPECT_EQ(mem_read32(r + kBankState), 0u);
  EXPECT_EQ(mem_read32(kBankInfo + kBankState), 0u);
  EXPECT_EQ(SkipMain.get(), 4u);

  test::LogCapture log;
  lines.clear();
  // One past the last slot: the load must stop before it takes anything down, leaving one log line
  // and no calls.
  mcFile_ID = 8;
  run(mc_load_set);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.count("no slot of the data file"), 1);
}

}  // namespace
}  // namespace gm3::game
