/*
 * Checks how a movie borrows memory: the choice of bank rows, the check and clean-up of the rows
 * chosen, and the taking and giving back of the work buffers. The fixture writes bank rows and use
 * entries straight into guest memory, stubs the scene heap's border and the ending of a bank, and
 * serves allocations from a heap double. Each test then runs one of the game's routines and
 * compares the table, the recorded calls and the list of banks ended with results worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using Ended = std::vector<std::pair<int32_t, int32_t>>;  // SceneEndBankMovie (row, rows)

constexpr GuestAddr kSceneBase = 0x01000000;
constexpr GuestAddr kVariables = 0x00480000;

class MovieMemoryTest : public test::GuestCallTest {
 public:
  // Tests that loop over cases call this again by hand to start each case from a fresh table. The
  // list of ended banks is not emptied here.
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kHeapGlobalScene + kQelHeapAreaBase, kSceneBase);
    // Every row gets an address of its own, so that an address handed out tells its row: row 20
    // has 0x00C14000.
    for (int32_t r = 0; r < kBankInfoRowCount; ++r)
      mem_write32(bank_info_row(r) + kBankDataAddress, 0x00C00000 + 0x1000 * static_cast<uint32_t>(r));
    for (uint32_t e = 0; e < 6; ++e) {
      set_entry(e, 50, 1);  // held unless a test asks for a choice
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kVariable, kVariables + 4 * e);
    }
    // The chooser takes the heap's base off this border and rounds up to slots of 0x40000 bytes,
    // so scene_used is the plain number of bytes in use.
    doubles.stub("QelAllocUsedBorderCheck", [this](Ctx* c, RecordedCall&) {
      c->set_v0(kSceneBase + static_cast<uint32_t>(scene_used));
    });
    doubles.stub("SceneEndBankMovie", [this](Ctx* c, RecordedCall&) {
      const int32_t row = static_cast<int32_t>(c->a0()), rows = static_cast<int32_t>(c->a1());
      ended.emplace_back(row, rows);
      // The ended rows get parked states in place of 1, 2, 3, so AA_DeleteSceneBank, which ends a
      // row only in state 1, passes over them later. The table's end also bounds the loop, as some
      // tests give a bank 0x7FFFFFFF rows.
      for (int32_t i = 0; i < rows && row + i < kBankInfoRowCount; ++i)
        mem_write32(bank_info_row(row + i), static_cast<uint32_t>(kBankParked + i + 1));
    });
  }
  // A first row of -1 asks AA_AutoBank_Seelect for a choice; an entry with another value is left
  // as it is.
  void set_entry(uint32_t e, int32_t first, int32_t rows) {
    mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, static_cast<uint32_t>(first));
    mem_write32(movie_use_bank::entry(e) + movie_use_bank::kRows, static_cast<uint32_t>(rows));
  }
  int32_t first_row(uint32_t e) const { return static_cast<int32_t>(mem_read32(movie_use_bank::entry(e))); }
  // A loaded bank of `rows` rows at `row` (k-th row state k).
  void bank(int32_t row, int32_t rows, int32_t kind = 1, int32_t drawn = 0) {
    for (int32_t i = 0; i < rows; ++i) {
      const GuestAddr r = bank_info_row(row + i);
      mem_write32(r + kBankState, static_cast<uint32_t>(i + 1));
      // Each row counts the rows from itself to the bank's end: in bank(20, 3) row 21 has state 2
      // and count 2.
      mem_write32(r + kBankRows, static_cast<uint32_t>(rows - i));
      mem_write32(r + kBankKind, static_cast<uint32_t>(kind));
      mem_write32(r + kBankDrawn, static_cast<uint32_t>(drawn));
    }
  }
  // Rows [from, to) held by one-row banks being drawn (never given to a movie).
  void drawn_rows(int32_t from, int32_t to) {
    for (int32_t r = from; r < to; ++r) bank(r, 1, 1, 1);
  }

  test::GameDoubles doubles;
  // Declared after doubles, because members are built in that order and the heap double is
  // constructed on it.
  test::HeapDouble heap{doubles};
  int32_t scene_used = 0;  // bytes of the global scene heap in use
  Ended ended;
};

TEST_F(MovieMemoryTest, AutoChoiceHandWorked) {
  struct Case {
    const char* what;
    std::function<void(MovieMemoryTest&)> setup;
    std::vector<int32_t> need;   // entries 0.. that ask for a choice (-1 on entry)
    std::vector<int32_t> rows;   // their chosen first rows
    Ended ended;
  };
  // Worked numbers for the first cases: 3 * 0x40000 - 5 bytes round up to 3 slots, so rows 6 to 8
  // are taken and the choice is 9. With rows 83 to 85 free, a need of 3 would end at 86, which is
  // not below 86, while a need of 2 ends at 85 and fits.
  const std::vector<Case> cases = {
      {"empty scene heap: free runs from row 6", [](MovieMemoryTest&) {}, {2, 3, 1}, {6, 8, 11}, {}},
      {"the scene heap's part is skipped", [](MovieMemoryTest& t) { t.scene_used = 3 * 0x40000 - 5; }, {2}, {9}, {}},
      {"a free run ending on row 85 is refused",
       [](MovieMemoryTest& t) { t.drawn_rows(6, 83); }, {3, 2}, {-1, 83}, {}},
      {"a candidate larger than the need frees its last rows",
       [](MovieMemoryTest& t) {
         // The later bank() calls overwrite part of these drawn rows. The list is built as 20, 30,
         // 40 with 5, 6 and 3 rows, and its one sorting pass gives 5, 3, 6. A need of 3 therefore
         // takes row 20, although the bank at 40 fits exactly; rows 23 and 24 are left free and
         // serve the need of 2.
         t.drawn_rows(6, 86);
         t.bank(20, 5);
         t.bank(30, 6);
         t.bank(40, 3);
       },
       {3, 2}, {20, 23}, {{20, 5}}},
      {"two candidates stay as built",
       [](MovieMemoryTest& t) {
         // Sorting starts at three candidates, so row 20 with 3 rows stays ahead of row 40, which
         // would fit the need of 2 exactly.
         t.drawn_rows(6, 86);
         t.bank(20, 3);
         t.bank(40, 2);
       },
       {2}, {20}, {{20, 3}}},
      {"no candidates above 80 slots; the fall-back takes s + 2 need <= 86",
       [](MovieMemoryTest& t) {
         // With 80 slots in use the scene heap's part reaches the table's end and no candidate is
         // listed. The bank's own rows are still marked as ones that may be ended, so the
         // fall-back can take row 80: 80 + 2 * 3 = 86 just passes.
         t.scene_used = 80 * 0x40000;
         t.bank(80, 6);
       },
       {3}, {80}, {{80, 6}}},
      {"the fall-back refuses s + 2 need > 86",
       [](MovieMemoryTest& t) {
         // Here 80 + 2 * 4 = 88 is past the limit, and later start rows only give more, so no bank
         // is ended and the entry keeps -1.
         t.scene_used = 80 * 0x40000;
         t.bank(80, 6);
       },
       {4}, {-1}, {}},
      {"a bank that may not be ended is not a candidate",
       [](MovieMemoryTest& t) {
         t.drawn_rows(6, 86);
         t.bank(20, 3, 2);
       },
       {2}, {-1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.setup(*this);
    for (size_t e = 0; e < c.need.size(); ++e) set_entry(static_cast<uint32_t>(e), -1, c.need[e]);
    doubles.clear_calls();
    call_game(&ctx, AA_AutoBank_Seelect);
    for (size_t e = 0; e < c.need.size(); ++e) EXPECT_EQ(first_row(static_cast<uint32_t>(e)), c.rows[e]) << e;
    for (uint32_t e = static_cast<uint32_t>(c.need.size()); e < 6; ++e) EXPECT_EQ(first_row(e), 50);  // held
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(ctx.sp(), 0x01F00000u);
    // Both work arrays go back through the variables that hold them.
    const auto frees = doubles.calls_of("_QelFree");
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].a[0], kHeapSound);
    const auto allocs = doubles.calls_of("_QelAlloc");
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].a[1], 102u);
    EXPECT_EQ(allocs[1].a[1], 1152u);
    EXPECT_NE(frees[0].a[1], frees[1].a[1]);
    EXPECT_NE(frees[1].extra.at(0), 0u);
    // The heap double places the second block above the first, so the higher address is the
    // list's.
    EXPECT_GT(frees[0].extra.at(0), frees[1].extra.at(0));  // the candidate list first, then the marks
    // Emptied by hand, or the next case would also see the banks this one ended.
    ended.clear();
  }
}

TEST_F(MovieMemoryTest, ABankOfMoreRowsThanTheTableEndsTheCandidateWalk) {
  drawn_rows(6, 86);
  bank(20, 3);
  // The step past a bank is held to 86 rows, so the walk goes from 20 to 106 and stops; the bank
  // at 40 is never listed.
  mem_write32(bank_info_row(20) + kBankRows, 0x7FFFFFFF);  // its count runs past the table
  bank(40, 2);
  set_entry(0, -1, 2);
  call_game(&ctx, AA_AutoBank_Seelect);
  EXPECT_EQ(first_row(0), 20);  // the only candidate: the walk ended with it
  EXPECT_EQ(ctx.sp(), 0x01F00000u);

  // The fall-back's walk over the rows it takes steps past such a bank to the table's end: it
  // ends the bank once and meets its end (its step would wrap to a row far below the table).
  SetUp();
  ended.clear();
  scene_used = 80 * 0x40000;
  bank(80, 6);
  mem_write32(bank_info_row(80) + kBankRows, 0x7FFFFFFF);
  set_entry(0, -1, 3);
  call_game(&ctx, AA_AutoBank_Seelect);
  EXPECT_EQ(first_row(0), 80);
  // The ending routine is given the row count just as the table holds it; only the walk's step is
  // held to the table.
  EXPECT_EQ(ended, (Ended{{80, 0x7FFFFFFF}}));
}

TEST_F(MovieMemoryTest, AutoChoiceWithoutWorkMemoryRefusesTheMovie) {
  // Request 0 is the row marks and request 1 the candidate list.
  for (int fail : {0, 1}) {
    SetUp();
    test::GameDoubles local;
    test::HeapDouble failing(local, 0x00600000);
    failing.fail_request(fail);
    set_entry(0, -1, 2);
    call_game(&ctx, AA_AutoBank_Seelect);
    EXPECT_EQ(first_row(0), -1);
    EXPECT_TRUE(ended.empty());
    const auto frees = local.calls_of("_QelFree");  // what was taken is given back
    ASSERT_EQ(frees.size(), 2u);
    // The list's cell is freed first, so this block is there when the marks failed, and the next
    // one when the list failed. Both cells are passed to the free, even the one that holds null.
    EXPECT_EQ(frees[0].extra.at(0) != 0, fail == 0);
    EXPECT_EQ(frees[1].extra.at(0) != 0, fail == 1);
  }
}

TEST_F(MovieMemoryTest, ScriptTableCheck) {
  struct Case {
    const char* what;
    std::function<void(MovieMemoryTest&)> setup;
    uint32_t result;
  };
  const std::vector<Case> cases = {
      {"all free", [](MovieMemoryTest&) {}, 0},
      {"an entry without a row", [](MovieMemoryTest& t) { t.set_entry(4, -1, 1); }, 1},
      {"a loaded bank's row drawn", [](MovieMemoryTest& t) {
         // The last row of the run is the drawn one, so the check has to look at every row and not
         // just the first.
         t.set_entry(2, 20, 3);
         t.bank(20, 3);
         mem_write32(bank_info_row(22) + kBankDrawn, 1);
       }, 2},
      {"a first row inside a bank", [](MovieMemoryTest& t) {
         // Row 21 has state 2: it is neither free nor the first row of a bank.
         t.set_entry(2, 21, 2);
         t.bank(20, 3);
       }, 3},
      {"a free first row, later rows not tested", [](MovieMemoryTest& t) {
         // A free first row sends the check on to the next entry, so the drawn bank at 20 is not
         // seen.
         t.set_entry(2, 19, 3);
         t.bank(20, 2, 1, 1);
       }, 0},
      {"a first row past the table", [](MovieMemoryTest& t) { t.set_entry(1, 86, 1); }, 1},
      {"rows walking past the table", [](MovieMemoryTest& t) {
         // Row 84 alone lies in the table, but 84 + 5 = 89 does not. The length is looked at only
         // once the first row proves to be loaded, which is why a bank is put there.
         t.set_entry(1, 84, 5);
         t.bank(84, 2);
       }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.setup(*this);
    call_game(&ctx, AA_MovieWorkCheck);
    EXPECT_EQ(ctx.v0(), c.result);
  }
}

TEST_F(MovieMemoryTest, ScriptTableCleanEndsBanksOnceAndHandsOutMemory) {
  set_entry(0, 20, 3);
  // The walk ends the bank at 20, steps on by the 2 rows returned and then ends the bank at 22.
  bank(20, 2);  // two rows at the start of the entry's rows
  bank(22, 1);
  // Nothing is ended here, yet the entry's variable still receives its row's address.
  set_entry(1, 30, 2);  // free rows: nothing to end
  set_entry(2, 40, 1);
  bank(40, 1, 1, 1);  // drawn: stops the clean-up here
  call_game(&ctx, AA_MovieWorkClean);
  EXPECT_EQ(ctx.v0(), 2u);
  EXPECT_EQ(ended, (Ended{{20, 2}, {22, 1}}));
  EXPECT_EQ(mem_read32(kVariables + 0), 0x00C00000u + 0x1000 * 20);
  EXPECT_EQ(mem_read32(kVariables + 4), 0x00C00000u + 0x1000 * 30);
  // The drawn row is found before the entry is touched, so its variable is not written.
  EXPECT_EQ(mem_read32(kVariables + 8), 0u);

  mem_write32(bank_info_row(40) + kBankDrawn, 0);
  ended.clear();
  // The second run starts again from entry 0 and writes the same addresses. On the parked rows
  // AA_DeleteSceneBank returns 0 and the walk moves on one row at a time.
  call_game(&ctx, AA_MovieWorkClean);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(ended, (Ended{{40, 1}}));  // the banks ended before are parked now: not ended again
  EXPECT_EQ(mem_read32(kVariables + 20), 0x00C00000u + 0x1000 * 50);
}

// An entry's row count so large that its end, summed in 32 bits, wraps back inside the table
// still leaves the table: the check and the clean-up stop at that entry as they do at 5 rows.
TEST_F(MovieMemoryTest, ARowCountThatWrapsStillLeavesTheTable) {
  // 84 + 5 = 89 leaves the table plainly. 0x7FFFFFAC is the smallest count whose sum with 84
  // overflows, giving 0x80000000; 0x40000000 is huge but does not overflow.
  for (const int32_t rows : {5, 0x7FFFFFFF, 0x7FFFFFAC, 0x40000000}) {
    for (const bool clean : {false, true}) {
      SCOPED_TRACE(std::to_string(rows) + (clean ? " clean" : " check"));
      SetUp();
      set_entry(0, 84, rows);
      bank(84, 2);
      ended.clear();
      // A marker that must survive: a refused entry hands out no address.
      mem_write32(kVariables, 0x55);
      call_game(&ctx, clean ? AA_MovieWorkClean : AA_MovieWorkCheck);
      EXPECT_EQ(ctx.v0(), 1u);
      EXPECT_TRUE(ended.empty());
      EXPECT_EQ(mem_read32(kVariables), 0x55u);
    }
  }
}

TEST_F(MovieMemoryTest, DeleteSceneBankEndsOnlyAFirstRow) {
  bank(30, 3);
  // Row 31 is inside the bank, row 29 is free, and 86 and -1 are outside the table and refused
  // before a row is read.
  for (auto [row, result] : std::vector<std::pair<int32_t, uint32_t>>{{31, 0}, {29, 0}, {30, 3}, {86, 0}, {-1, 0}}) {
    call_game_args(&ctx, AA_DeleteSceneBank, row);
    EXPECT_EQ(ctx.v0(), result) << row;
  }
  EXPECT_EQ(ended, (Ended{{30, 3}}));
}

TEST_F(MovieMemoryTest, WorkBuffersTakenAndGivenBack) {
  // Variables and sizes in the order they are taken; the ring, which may already be there, comes
  // first.
  const std::vector<std::pair<GuestAddr, uint32_t>> table = {
      {0x0193F6B0, 0x60000}, {0x0193F6CC, 0x1010}, {0x0193F6A0, 0x3000}, {0x0193F69C, 0x400},
      {0x0193F698, 0x400},   {0x0193F6A4, 0xC000}, {0x0193F694, 0x10800}};
  mem_write32(kVoBufTag + 16, 0x01100000);
  mem_write32(kVoBufTag + 40, 0x01200000);
  // Filled with a nonzero value so that the clearing shows.
  for (uint32_t off = 52; off <= 68; off += 4) mem_write32(kVoBuf + off, 0x77);
  call_game(&ctx, AA_MemoryMapSet);
  EXPECT_EQ(ctx.v0(), 0u);
  auto allocs = doubles.calls_of("_QelAlloc");
  ASSERT_EQ(allocs.size(), 7u);
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(allocs[k].a[0], kHeapSound);
    EXPECT_EQ(allocs[k].a[1], table[k].second);
    EXPECT_EQ(allocs[k].a[2], 64u);
    EXPECT_NE(mem_read32(table[k].first), 0u);
  }
  // The second packet's address is the first's plus one slot of 0x20000 bytes.
  EXPECT_EQ(mem_read32(kVoBufTag + 20), 0x01120000u);
  EXPECT_EQ(mem_read32(kVoBufTag + 44), 0x01220000u);
  for (uint32_t off = 52; off <= 68; off += 4) EXPECT_EQ(mem_read32(kVoBuf + off), 0u);

  doubles.clear_calls();
  // Read before the call, which sets the variable to zero after freeing the block.
  const uint32_t ring = mem_read32(0x0193F6B0);
  call_game(&ctx, AA_MemoryMapFree);
  const auto frees = doubles.calls_of("_QelFree");
  ASSERT_EQ(frees.size(), 7u);
  for (size_t k = 0; k < 7; ++k) EXPECT_EQ(frees[k].a[1], table[6 - k].first);  // in reverse order
  EXPECT_EQ(frees[6].extra.at(0), ring);
  for (const auto& [variable, bytes] : table) EXPECT_EQ(mem_read32(variable), 0u);

  // A ring that is already there is kept.
  mem_write32(0x0193F6B0, 0x01400000);
  doubles.clear_calls();
  call_game(&ctx, AA_MemoryMapSet);
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 6u);
  EXPECT_EQ(mem_read32(0x0193F6B0), 0x01400000u);
}

TEST_F(MovieMemoryTest, AnyFailedWorkBufferLeavesNone) {
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    SetUp();
    test::GameDoubles local;
    test::HeapDouble failing(local, 0x00600000);
    // Requests count from 0, so each of the seven buffers fails once.
    failing.fail_request(n - 1);
    call_game(&ctx, AA_MemoryMapSet);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(local.calls_of("_QelAlloc").size(), 7u);  // every allocation is attempted
    for (const MovieWorkBuffer& b : kMovieWorkBuffers) EXPECT_EQ(mem_read32(b.variable), 0u);
    // The failed buffer's variable is zero and is skipped, which leaves six of the seven to free.
    EXPECT_EQ(local.calls_of("_QelFree").size(), 6u);
  }
}

}  // namespace
}  // namespace gm3::game
