/*
 * Runs the movie entry points with doubles in place of the console and loader calls, and compares
 * the order of the calls, their arguments and the game variables left behind. The first fixture
 * lays out the memory table, the bank addresses and the path formats that AA_StartMovie reads; the
 * second adds what the prepare and request actions need. Doubles with countdowns imitate loaders
 * that are busy for a while, and the work share limits those that never finish. Tests with a table
 * of cases install the doubles anew for each case, then override single answers.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using test::RecordedCall;

// One word for each table entry, 4 bytes apart. AA_StartMovie stores the chosen bank's data
// address through the entry's pointer to it.
constexpr GuestAddr kVariables = 0x00400000;
constexpr GuestAddr kMoviePlayCheck = 0x0194238C;  // a byte  // the use table's pointer variables in these tests

class MovieStartTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // A first row of -1 in entry 0 makes AA_StartMovie choose the memory itself; another value
    // sends it down the path that checks a table filled by the script.
    for (uint32_t e = 0; e < movie_use_bank::kEntries; ++e) {
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, 0xFFFFFFFFu);
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kRows, 2);
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kVariable, kVariables + 4 * e);
    }
    // A different address for each row, so the address found in a variable tells which row was
    // used: row 10 gives 0x00C00000 + 0x280000 = 0x00E80000.
    for (int32_t r = 0; r < kBankInfoRowCount; ++r)
      mem_write32(bank_info_row(r) + kBankDataAddress, 0x00C00000 + 0x40000 * static_cast<uint32_t>(r));
    // The first %s takes the device name and the second the movie name, in the order AA_StartMovie
    // passes them to sprintf.
    test::put_guest_string(kMoviePathFormatM, "%s:\\MOV\\%s.pss;1");
    test::put_guest_string(kMoviePathFormatS, "%s:\\SND\\%s.pss;1");
    test::put_guest_string(kMoviePathFormatOther, "%s:\\%s.pss;1");
    test::put_guest_string(kDeviceName, "cdrom0");
  }

  // The start of movie M01OPEN, found packed, with its text file's read open (handle 7).
  void start_with_text_file() {
    stub_start_callees();
    // 0 or more counts as found in the pack table, so the movie name is used as the path without a
    // format.
    doubles.stub("FlFindPacked", 3);
    test::put_guest_string(kMoviFileName, "M01OPEN");
    // The wait for the text file needs both a text address and an open handle; with either at 0 it
    // is skipped and no close is made.
    AA_MojiData = kMovieTextData;
    AA_FileHandole = 7;
  }

  // Doubles for every callee of the start sequence, answering as a quiet console would.
  void stub_start_callees() {
    // 0 is the answer that lets the start go on: the memory check and clean-up pass and no
    // multiple load is running. FlFindPacked is left out on purpose of the list, since a test
    // either gives its answer or runs the real search.
    for (const char* n : {"ssTrigRemoveEvent", "AA_GS_SetClut", "FlProc", "FileSoundServer", "sceGsSyncV", "FlReqClose",
                          "SSSoundDisable", "SSSoundEnable", "sceGsResetPath", "sceDmaReset", "sceGsResetGraph",
                          "sceGsSetDefDBuff", "AA_clearGsMem", "AA_movie", "Ass_StopIopDataTrans", "AA_MovieWorkCheck",
                          "AA_MovieWorkClean", "IsMltLoading"})
      doubles.stub(n, 0);
    // The value is tested before it is lowered, so executing = 1 answers busy once and then idle.
    // The default of 0 is idle from the first question.
    doubles.stub("FlIsExecute", [this](Ctx* c, RecordedCall&) { c->set_v0(executing-- > 0 ? 1 : 0); });
    doubles.stub("IsFSLoading", [this](Ctx* c, RecordedCall&) { c->set_v0(loading-- > 0 ? 1 : 0); });
    // Stands for the automatic choice by copying the test's rows into the table; a row of -1 in
    // chosen leaves that entry unchosen.
    doubles.stub("AA_AutoBank_Seelect", [this](Ctx*, RecordedCall&) {
      for (uint32_t e = 0; e < movie_use_bank::kEntries; ++e)
        mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, chosen[e]);
    });
  }

  std::vector<std::string> names() const { return doubles.names(); }

  test::GameDoubles doubles;
  int executing = 0, loading = 0;
  uint32_t chosen[6] = {10, 12, 14, 16, 18, 20};
};

TEST_F(MovieStartTest, AutomaticMemoryPlaysTheMovieInOrder) {
  start_with_text_file();
  // One busy answer for each of the two waits, so each makes exactly one pump step before it ends.
  executing = 1;
  loading = 1;
  call_game(&ctx, AA_StartMovie);

  // The text handle is closed before the general loaders are waited for, and the sound goes off
  // only when they are idle. IsMltLoading appears once because it is asked only after IsFSLoading
  // answers 0. The sound comes back last, after the movie and the end of its data transfer.
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "ssTrigRemoveEvent", "AA_GS_SetClut", "FlIsExecute", "FlProc", "FileSoundServer", "sceGsSyncV",
                         "FlIsExecute", "FlReqClose", "IsFSLoading", "FlProc", "FileSoundServer", "sceGsSyncV",
                         "IsFSLoading", "IsMltLoading", "SSSoundDisable", "AA_AutoBank_Seelect", "sceGsSyncV",
                         "sceGsResetPath", "sceDmaReset", "sceGsResetGraph", "sceGsSetDefDBuff", "AA_clearGsMem",
                         "FlFindPacked", "AA_movie", "Ass_StopIopDataTrans", "SSSoundEnable"}));
  const auto removed = doubles.calls_of("ssTrigRemoveEvent").at(0);
  EXPECT_EQ(removed.a[0], 160u);
  EXPECT_EQ(removed.a[1], 1u);
  EXPECT_EQ(doubles.calls_of("AA_GS_SetClut").at(0).a[0], 0x3E00u);
  EXPECT_EQ(doubles.calls_of("FlReqClose").at(0).a[0], 7u);
  EXPECT_EQ(AA_FileHandole.get(), 0u);
  for (const auto& c : doubles.calls_of("sceGsSyncV")) EXPECT_EQ(c.a[0], 0u);
  // There are three blank waits but a count of 2: the two pump steps bring it to 0 and the third
  // wait finds it at 0 and leaves it there.
  EXPECT_EQ(AA_WaitCount.get(), 0);  // 2, counted down by the pump steps and the frame after the choice
  const auto graph = doubles.calls_of("sceGsResetGraph").at(0);
  EXPECT_EQ((std::vector<uint32_t>{graph.a[0], graph.a[1], graph.a[2], graph.a[3]}), (std::vector<uint32_t>{1, 1, 2, 1}));
  EXPECT_EQ(doubles.calls_of("sceDmaReset").at(0).a[0], 1u);
  // The first four arguments are in the a registers and the fifth to seventh in the t registers,
  // so the seven values are joined from both.
  const auto dbuff = doubles.calls_of("sceGsSetDefDBuff").at(0);
  EXPECT_EQ((std::vector<uint32_t>{dbuff.a[0], dbuff.a[1], dbuff.a[2], dbuff.a[3], dbuff.t[0], dbuff.t[1], dbuff.t[2]}),
            (std::vector<uint32_t>{0x0193F0F0, 0, 512, 448, 0, 0, 1}));
  const auto clear = doubles.calls_of("AA_clearGsMem").at(0);  // fade-in default: from black
  EXPECT_EQ((std::vector<uint32_t>{clear.a[0], clear.a[1], clear.a[2], clear.a[3], clear.t[0]}),
            (std::vector<uint32_t>{0, 0, 0, 512, 448}));
  EXPECT_EQ(doubles.calls_of("AA_movie").at(0).a[0], kMovFiNameWk);
  EXPECT_EQ(test::guest_bytes(kMovFiNameWk, 8), std::string("M01OPEN\0", 8));  // found: the plain name
  for (uint32_t e = 0; e < 6; ++e) {
    EXPECT_EQ(mem_read32(kVariables + 4 * e), 0x00C00000 + 0x40000 * chosen[e]) << e;
    // All entries go back to -1 after the movie, so the next start chooses its memory
    // automatically unless a script fills the table again.
    EXPECT_EQ(mem_read32(movie_use_bank::entry(e)), 0xFFFFFFFFu) << e;
    EXPECT_EQ(mem_read32(movie_use_bank::entry(e) + movie_use_bank::kRows), 2u);  // game data untouched
  }
}

// The waits for the loaders take their steps from the frame's work share: loaders that never
// finish end both waits once the share is spent, and the movie goes on.
TEST_F(MovieStartTest, LoadersThatNeverFinishEndTheWaitsWhereTheShareIsSpent) {
  start_with_text_file();
  // Far more busy answers than the share can pay for, so the countdown cannot be what ends the
  // waits.
  executing = loading = 1 << 30;
  work_share_open(10'000);
  call_game(&ctx, AA_StartMovie);
  // Read before the share is opened again, so that it tells about this run; the second opening
  // also keeps the small share from staying in force after the test.
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_GT(doubles.calls_of("FlProc").size(), 0u);
  // Every pump step calls FlProc once and takes 28 units, so the count stays well under the
  // share's 10'000.
  EXPECT_LT(doubles.calls_of("FlProc").size(), 10'000u);
  // A wait cut short still falls through to the code after it: the text handle is closed once, the
  // movie plays and the sound is restored.
  EXPECT_EQ(doubles.calls_of("FlReqClose").size(), 1u);
  EXPECT_EQ(doubles.calls_of("AA_movie").size(), 1u);
  EXPECT_EQ(doubles.calls_of("SSSoundEnable").size(), 1u);
}

TEST_F(MovieStartTest, RefusedMemoryEndsAfterTheSoundComesBack) {
  struct Case {
    const char* what;
    int32_t first_row;  // entry 0 on entry: -1 automatic, else the script's table
    uint32_t check, clean;
    std::vector<std::string> tail;
  };
  // Each row stops the start at a different point. A failed check means that the clean-up is not
  // called, and in all three the sound is enabled again as the last call.
  const std::vector<Case> cases = {
      {"automatic, entry 3 unchosen", -1, 0, 0, {"SSSoundDisable", "AA_AutoBank_Seelect", "SSSoundEnable"}},
      {"script table fails its check", 10, 2, 0, {"SSSoundDisable", "AA_MovieWorkCheck", "SSSoundEnable"}},
      {"script table fails its clean-up", 10, 0, 2,
       {"SSSoundDisable", "AA_MovieWorkCheck", "AA_MovieWorkClean", "SSSoundEnable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    stub_start_callees();
    // These must follow stub_start_callees, which sets both answers to 0.
    doubles.stub("AA_MovieWorkCheck", c.check);
    doubles.stub("AA_MovieWorkClean", c.clean);
    chosen[3] = 0xFFFFFFFFu;
    // Only the sign of first_row matters here: a script's table gets the rows 20 to 25. The
    // unchosen entry 3 set above has an effect only in the automatic case, as the other path never
    // asks for a choice.
    for (uint32_t e = 0; e < 6; ++e) mem_write32(movie_use_bank::entry(e), c.first_row < 0 ? 0xFFFFFFFFu : 20 + e);
    call_game(&ctx, AA_StartMovie);
    std::vector<std::string> got = names();
    ASSERT_GE(got.size(), c.tail.size());
    // Only the end of the list is compared, because the calls before it are the ordinary ones of
    // the waits.
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(c.tail.size()), got.end()), c.tail);
    EXPECT_TRUE(doubles.calls_of("AA_movie").empty());
    // A refusal resets entry 0 alone, which is enough for the next start to take the automatic
    // path, as that is the entry it looks at.
    EXPECT_EQ(mem_read32(movie_use_bank::entry(0)), 0xFFFFFFFFu);
  }
}

TEST_F(MovieStartTest, PictureKeepsTheGameDisplaysPlace) {
  struct Case {
    uint32_t dx, dy, want_dx;
    int32_t y_offset;
  };
  // The start moves in steps of 5 from 636, cut towards zero: 640 is 4 away and falls back to 636,
  // 645 is 9 away and gives 641, 630 is -6 away and gives 631. The vertical offset is the parity
  // of dy - 50, so 37 gives -13 and thus 1.
  for (const Case& c : {Case{636, 50, 636, 0}, Case{640, 51, 636, 1}, Case{645, 52, 641, 0}, Case{630, 37, 631, 1}}) {
    SCOPED_TRACE(c.dx);
    doubles.clear_calls();
    stub_start_callees();
    // Index 0 is a found entry too; only a negative answer builds a disc path.
    doubles.stub("FlFindPacked", 0);
    const uint64_t other = 0x0001BF9FF0000000ull;  // MAGH, MAGV, DW and DH stay
    mem_write64(0x0193EEC0 + 24, other | (uint64_t{c.dy} << 12) | c.dx);
    call_game(&ctx, AA_StartMovie);
    const uint64_t want = other | (uint64_t{c.dy} << 12) | c.want_dx;
    // Both display words of the movie's buffers get the same value, with nothing but the
    // horizontal start changed.
    EXPECT_EQ(mem_read64(kMovieDb + 24), want);
    EXPECT_EQ(mem_read64(kMovieDb + 64), want);
    EXPECT_EQ(AA_YOffset.get(), c.y_offset);
  }
}

TEST_F(MovieStartTest, StreamPathByPackTableOrFirstLetter) {
  // The real pack-table search over a table of two entries.
  test::put_guest_string(pack_entry(0), "M05END");
  test::put_guest_string(pack_entry(1), "sea");
  // The search is given the number of entries in use, so it has to match the two names put in
  // above.
  gNumFlPackFiles = 2;
  struct Case {
    const char* name;
    const char* path;
    const char* name_after;
  };
  // The first two names are in the table and stay as they are. For the others the first letter
  // selects the format, M or S or anything else, and the name is put in lower case in place, which
  // is why name_after differs from name.
  for (const Case& c : {Case{"M05END", "M05END", "M05END"}, Case{"sea", "sea", "sea"},
                        Case{"M02Door", "cdrom0:\\MOV\\m02door.pss;1", "m02door"},
                        Case{"Storm", "cdrom0:\\SND\\storm.pss;1", "storm"},
                        Case{"XTRA1", "cdrom0:\\xtra1.pss;1", "xtra1"}}) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    stub_start_callees();
    // Clears the whole name buffer, so no letters of the case before stay behind a shorter name.
    for (uint32_t k = 0; k < 32; ++k) mem_write8(kMoviFileName + k, 0);
    test::put_guest_string(kMoviFileName, c.name);
    call_game(&ctx, AA_StartMovie);
    // One byte more than the text is compared, to prove that the path ends with its zero.
    EXPECT_EQ(test::guest_bytes(kMovFiNameWk, std::string(c.path).size() + 1), std::string(c.path) + '\0');
    EXPECT_EQ(test::guest_bytes(kMoviFileName, std::string(c.name_after).size() + 1), std::string(c.name_after) + '\0');
  }
}

TEST_F(MovieStartTest, WhiteFadeInClearsToWhite) {
  stub_start_callees();
  doubles.stub("FlFindPacked", 0);
  // Only 1 clears to white; 0 and 2 both take the black branch.
  AA_MvInWhite = 1;
  call_game(&ctx, AA_StartMovie);
  const auto clear = doubles.calls_of("AA_clearGsMem").at(0);
  EXPECT_EQ((std::vector<uint32_t>{clear.a[0], clear.a[1], clear.a[2]}), (std::vector<uint32_t>{255, 255, 255}));
}

// ---- Requests ----------------------------------------------------------------------------

class MovieRequestTest : public MovieStartTest {
 protected:
  // The string and memory routines get no doubles here, so the name buffers can be checked byte by
  // byte. The last parameter answers global_event, which reaches ssTrigCheckEvent.
  void stub_open_callees(uint32_t handle, int32_t read_result, bool event197) {
    for (const char* n : {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqClose"}) doubles.stub(n, 0);
    doubles.stub("FlReqOpen", handle);
    doubles.stub("FlReqRead", static_cast<uint32_t>(read_result));
    doubles.stub("ssTrigCheckEvent", event197 ? 1u : 0u);
  }
  void open(const std::string& name, const std::string& text, uint32_t skip) {
    // The two texts lie 0x100 bytes apart, which leaves room for the 40-letter name used below.
    test::put_guest_string(0x00500000, name);
    test::put_guest_string(0x00500100, text);
    call_game_args(&ctx, AA_OpenMovie, 0x00500000, 0x00500100, skip);
  }
};

TEST_F(MovieRequestTest, OpenMovieNamesDefaultsAndTextFile) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t handle;
    int32_t read;
    bool event197;
    uint32_t result, moji, handle_after;
    std::vector<std::string> calls;
  };
  // Longer than the 32-byte name buffer, so the copy is cut to 31 letters.
  const std::string long_name(40, 'Q');
  // Only a text file that cannot be opened makes the result 0. When the read is refused or event
  // 197 is set, the movie is still prepared, without text and with the handle closed again.
  const std::vector<Case> cases = {
      {"no text", "", 9, 0, false, 1, 0, 0, {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf"}},
      {"text queued", "T01", 9, 0, false, 1, kMovieTextData, 9,
       {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqOpen", "ssTrigCheckEvent", "FlReqRead"}},
      {"text cannot open", "T01", 0, 0, false, 0, 0, 0,
       {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqOpen"}},
      {"read refused", "T01", 9, -1, false, 1, 0, 0,
       {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqOpen", "ssTrigCheckEvent", "FlReqRead", "FlReqClose"}},
      {"flag 197 set", "T01", 9, 0, true, 1, 0, 0,
       {"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqOpen", "ssTrigCheckEvent", "FlReqClose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    stub_open_callees(c.handle, c.read, c.event197);
    // A handle left by the case before would be closed first and add an FlReqClose to the list.
    AA_FileHandole = 0;
    AA_MvFedeOutCut = 1;
    // strncpy stops after 31 bytes and adds no zero to a longer name. With the buffer full of
    // 0xEE, the zero expected in the last byte can only come from the clearing before the copy.
    for (uint32_t k = 0; k < 32; ++k) mem_write8(kMoviFileName + k, 0xEE);
    open(long_name, c.text, 1);
    EXPECT_EQ(ctx.v0(), c.result);
    std::vector<std::string> got;
    for (const auto& n : names())
      if (n != "memset" && n != "strncpy") got.push_back(n);
    EXPECT_EQ(got, c.calls);
    EXPECT_EQ(AA_MojiData.get(), c.moji);
    EXPECT_EQ(AA_FileHandole.get(), c.handle_after);
    // The defaults are set before the text file is opened, and stay when it cannot be.
    EXPECT_EQ(AA_MvInWhite.get(), 2);
    EXPECT_EQ(AA_MovieStopOkFlag.get(), 1);
    EXPECT_EQ(AA_MvFedeOutCut.get(), 0);
    EXPECT_EQ(test::guest_bytes(kMoviFileName, 32), std::string(31, 'Q') + '\0');
    EXPECT_EQ(test::guest_bytes(kMoMiFileName, c.text.size() + 1), c.text + '\0');
  }
}

TEST_F(MovieRequestTest, SecondOpenClosesTheEarlierTextFileFirst) {
  stub_open_callees(11, 0, false);
  AA_FileHandole = 4;  // still open from the movie before
  open("M01", "T02", 0);
  // The old handle is closed before the new open, since the same variable then receives the new
  // handle and the old one would be lost.
  EXPECT_EQ(names(), (std::vector<std::string>{"tiVibrationOff", "FSMltLoadEndWaitAll", "printf", "FlReqClose",
                                               "FlReqOpen", "ssTrigCheckEvent", "FlReqRead"}));
  EXPECT_EQ(doubles.calls_of("FlReqClose").at(0).a[0], 4u);
  const auto opened = doubles.calls_of("FlReqOpen").at(0);
  EXPECT_EQ(opened.a[0], kMovieTextFolder);
  EXPECT_EQ(opened.a[1], kMoMiFileName);
  const auto event = doubles.calls_of("ssTrigCheckEvent").at(0);
  EXPECT_EQ((std::vector<uint32_t>{event.a[0], event.a[1], event.a[2]}), (std::vector<uint32_t>{197, 1, 0xFFFFFFFFu}));
  const auto read = doubles.calls_of("FlReqRead").at(0);
  // The read goes through the new handle, 11, into the fixed text memory, with -1 for both
  // remaining arguments.
  EXPECT_EQ((std::vector<uint32_t>{read.a[0], read.a[1], read.a[2], read.a[3]}),
            (std::vector<uint32_t>{11, kMovieTextData, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  const auto line = doubles.calls_of("printf").at(0);
  EXPECT_EQ((std::vector<uint32_t>{line.a[0], line.a[1], line.a[2], line.a[3]}),
            (std::vector<uint32_t>{kOpenMovieFormat, 0x00500000, 0x00500100, 0}));
  EXPECT_EQ(AA_FileHandole.get(), 11u);
}

TEST_F(MovieRequestTest, FadeOptionsFromTheScriptsWords) {
  test::put_guest_string(kFadeKeywordCut, "CUT");
  test::put_guest_string(kFadeKeywordWhite, "WHITE");
  test::put_guest_string(kFadeKeywordBlack, "BLACK");
  test::put_guest_string(kFadeKeywordNone, "NONE");
  test::put_guest_string(kFadeKeywordHold, "HOLD");
  struct Case {
    std::vector<std::string> args;
    int32_t cut, in_white, out_white, hold;
  };
  // No arguments at all means cut, while an unknown first word does not. An unknown fade-in word
  // leaves the 0 that the command sets at its start. In the last row the fifth word is never read;
  // the cut comes from the first.
  const std::vector<Case> cases = {
      {{}, 1, 0, 0, 0},
      {{"cut"}, 1, 0, 0, 0},
      {{"slow"}, 0, 0, 0, 0},
      {{"x", "white"}, 0, 1, 0, 0},
      {{"x", "Black"}, 0, 2, 0, 0},
      {{"x", "none"}, 0, 0, 0, 0},
      {{"x", "grey"}, 0, 0, 0, 0},
      {{"cut", "black", "white"}, 1, 2, 1, 0},
      {{"x", "x", "black"}, 0, 0, 0, 0},  // the fade-out colour knows only the white keyword
      {{"x", "x", "x", "hold"}, 0, 0, 0, 1},
      {{"cut", "white", "white", "hold", "cut"}, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 0 ? c.args[0] + "/" + std::to_string(c.args.size()) : "none");
    // The real upper-casing of the script library stands in as a double until it is built.
    doubles.stub("aa_to_big", [](Ctx* x, RecordedCall&) {
      for (GuestAddr p = x->a0(); mem_read8(p) != 0; ++p) {
        const uint8_t ch = mem_read8(p);
        if (ch >= 'a' && ch <= 'z') mem_write8(p, ch - 32);
      }
    });
    // Starting values that no default matches: a row that expects 0 would fail if the command did
    // not reset the options first.
    AA_MvInWhite = 2;
    AA_MvFedeOutCut = 5;
    const GuestAddr argv = 0x00500000;
    for (size_t k = 0; k < c.args.size(); ++k) {
      // Each text has 0x20 bytes of its own, so upper-casing one in place cannot reach the next.
      const GuestAddr text = 0x00500100 + 0x20 * static_cast<uint32_t>(k);
      test::put_guest_string(text, c.args[k]);
      mem_write32(argv + 4 * static_cast<uint32_t>(k), text);
    }
    call_game_args(&ctx, aaXcmd_MovieFedeOutCancel, static_cast<uint32_t>(c.args.size()), argv);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(AA_MvFedeOutCut.get(), c.cut);
    EXPECT_EQ(AA_MvInWhite.get(), c.in_white);
    EXPECT_EQ(AA_MvOutWhite.get(), c.out_white);
    EXPECT_EQ(AA_MvFedeOut2Md.get(), c.hold);
    // The script's own texts are upper-cased in place, up to the fourth.
    for (size_t k = 0; k < c.args.size(); ++k) {
      std::string want = c.args[k];
      // Each argument is converted only when its position is read, and the command reads four at
      // most, so a fifth keeps its case.
      if (k < 4)
        for (char& ch : want) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(test::guest_bytes(0x00500100 + 0x20 * static_cast<uint32_t>(k), want.size()), want);
    }
  }
}

TEST_F(MovieRequestTest, ReadyFlagsAndTheFramesHandOff) {
  // Keeps the request flag's value at the moment PlayMovie is called; after the call it could not
  // be seen whether the flag was cleared before or after.
  doubles.stub("PlayMovie", [](Ctx*, RecordedCall& call) { call.extra.push_back(AA_MovieRedyFlag.get()); });
  // Without a request the frame's hand-off returns at once and calls nothing.
  call_game(&ctx, AA_MovieProc);
  EXPECT_TRUE(doubles.calls().empty());
  // The flag is the lowest byte of this word, so writing 1 must turn 0xAAAAAA00 into 0xAAAAAA01; a
  // write of a whole word would wipe the other three bytes.
  mem_write32(kMoviePlayCheck, 0xAAAAAA00u);  // the byte's neighbours keep their values
  call_game(&ctx, AA_PlayMovieReady);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(mem_read32(kMoviePlayCheck), 0xAAAAAA01u);
  EXPECT_EQ(AA_MovieRedyFlag.get(), 1u);
  call_game(&ctx, AA_PlayMovieReady);  // twice in one frame: still one movie
  call_game(&ctx, AA_MovieProc);
  call_game(&ctx, AA_MovieProc);
  ASSERT_EQ(doubles.calls_of("PlayMovie").size(), 1u);
  EXPECT_EQ(doubles.calls_of("PlayMovie")[0].extra.at(0), 0u);  // cleared before the movie plays
}

TEST_F(MovieRequestTest, IopInitSetsUpTheAudioAndStreamRecords) {
  for (const char* n : {"sceSdRemoteInit", "AA_strFileInit", "audioDecInit"}) doubles.stub(n, 0);
  // Every variable starts at a value other than the one expected, so a missing assignment shows.
  AA_isWithAudio = 0;
  AA_videoDecStack = 0x1234;
  AA_readBufData = 0x5678;
  AA_MojiData = kMovieTextData;
  call_game(&ctx, AA_MovieIOPInit);
  EXPECT_EQ(names(), (std::vector<std::string>{"sceSdRemoteInit", "AA_strFileInit", "audioDecInit"}));
  EXPECT_EQ(AA_isWithAudio.get(), 1);
  // The three values joined by OR are 0 only if each of them is 0.
  EXPECT_EQ(AA_videoDecStack.get() | AA_readBufData.get() | AA_MojiData.get(), 0u);
  // The record addresses are written as numbers, so a changed constant in the header makes the
  // test fail.
  EXPECT_EQ(doubles.calls_of("AA_strFileInit")[0].a[0], 0x0193F4F0u);
  EXPECT_EQ(doubles.calls_of("audioDecInit")[0].a[0], 0x0193F390u);
  EXPECT_EQ(doubles.calls_of("audioDecInit")[0].a[1], 0x6000u);
}

}  // namespace
}  // namespace gm3::game
