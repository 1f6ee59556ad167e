// The game's waits on its loaders over a state word that damaged data overwrote, on the kernel's
// own vertical blank (the SDK's frame wait, the kernel's tick and the frame's end, which renews
// the frame's work share): a request slot's state (past the table, the largest, negative, 0,
// which no turn serves, or one that sends the request round again at every poll) and the
// loaders' own phases (one without a step, out of range, or one that repeats). Each wait ends
// within the longest a valid request of its kind takes, in blanks, its request failed and said;
// the next load after it works.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/libc/libc.h"
#include "game/movie/movie.h"
#include "runtime/core/disc.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "tests/support/file_disc.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/log_capture.h"
#include "tests/support/object_file_builder.h"
#include "tests/support/scene_bank_load.h"

namespace gm3::test {
namespace {

using namespace game;

constexpr GuestAddr kNames = 0x00100000;
constexpr GuestAddr kDest = 0x00400000;
constexpr uint32_t kGp = 0x0193F5F0;
constexpr uint32_t kStatusBlock = 0x01F80000;

const std::string kPlain = pattern(5000, 4);
void zero_guest_bytes(GuestAddr at, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) mem_write8(at + k, 0);
}
const std::string kText = pattern(3000, 5);

// What the damage overwrites: the state of the request slot that has work, or the phase of the
// loader the wait runs.
enum class Target { kSlotState, kSinglePhase, kMultiPhase };

struct Damage {
  const char* name;
  Target target;
  int32_t value;
  bool every_poll;  // written again at every poll of the loader while its word is in use, else once
};

const Damage kDamages[] = {
    {"slot_state_past_the_table", Target::kSlotState, 22, false},
    {"slot_state_largest", Target::kSlotState, 0x7FFF, false},
    {"slot_state_minus_one", Target::kSlotState, -1, false},
    {"slot_state_most_negative", Target::kSlotState, -32768, false},
    {"slot_state_zero", Target::kSlotState, 0, false},
    {"slot_state_open_at_every_poll", Target::kSlotState, 1, true},
    {"slot_state_count_down_at_every_poll", Target::kSlotState, 15, true},
    {"single_phase_without_a_step", Target::kSinglePhase, 6, false},
    {"single_phase_past_the_last", Target::kSinglePhase, 21, false},
    {"single_phase_largest", Target::kSinglePhase, INT_MAX, false},
    {"single_phase_minus_one", Target::kSinglePhase, -1, false},
    {"single_phase_most_negative", Target::kSinglePhase, INT_MIN, false},
    {"single_phase_read_at_every_poll", Target::kSinglePhase, 3, true},
    {"multi_phase_without_a_step", Target::kMultiPhase, 9, false},
    {"multi_phase_past_the_last", Target::kMultiPhase, 21, false},
    {"multi_phase_largest", Target::kMultiPhase, INT_MAX, false},
    {"multi_phase_minus_one", Target::kMultiPhase, -1, false},
    {"multi_phase_most_negative", Target::kMultiPhase, INT_MIN, false},
    {"multi_phase_header_at_every_poll", Target::kMultiPhase, 4, true},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// The damage of the running case, written by the loader's poll (its wrapped body) before the
// loader's own step, from its second poll on, where the word is in use: a slot with work, a
// loader with a phase under way.
struct Armed {
  const Damage* damage = nullptr;
  uint32_t polls = 0;
  bool written = false;
} g_armed;

bool write_damage(const Damage& d) {
  switch (d.target) {
    case Target::kSlotState: {
      bool written = false;
      for (uint32_t i = 0; i < kRequestSlots; ++i) {
        const GuestAddr slot = request_slot(i);
        if (mem_read32(slot + fl_request::kHandle) == 0 || (mem_read32(slot + fl_request::kFlags) & 3u) == 0) continue;
        mem_write16(slot + fl_request::kState, static_cast<uint16_t>(d.value));
        written = true;
      }
      return written;
    }
    case Target::kSinglePhase:
      if (sPreLoadPhase.get() == 0) return false;
      sPreLoadPhase.set(d.value);
      return true;
    case Target::kMultiPhase:
      if (Phase.get() == 0) return false;
      Phase.set(d.value);
      return true;
  }
  return false;
}

void damaging_loader_poll(Ctx* ctx) {
  if (g_armed.damage != nullptr && g_armed.polls >= 1 && (g_armed.damage->every_poll || !g_armed.written))
    g_armed.written = write_damage(*g_armed.damage) || g_armed.written;
  ++g_armed.polls;
  FlProcBody(ctx);
}

class DamagedStateWaits : public GraphicsLibraryTest {
 public:
  using GraphicsLibraryTest::main_ctx;
  using GraphicsLibraryTest::run;

 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    test_clock().step = 1;
    set_modes(0, 2, 0);
    hle_reset_for_tests();
    wrappers_reset_for_tests();
    libc::heap_reset();
    main_ctx.set_gp(kGp);
    write_file_loader_game_data();
    reset_dispatcher_reports_for_tests();
    doubles.stub("printf").stub("IOPComSync", 0).stub("VtGetEEIOPStatus", 0x20000000u | kStatusBlock);
    doubles.stub("SyncDCache", 0).stub("sceCdBreak", 1).stub("SdProc", 0).stub("SSProc", 0);
    doubles.stub("sceSifCallRpc", [](Ctx* c, RecordedCall&) { hle_sceSifCallRpc(c); });
    doubles.stub("sceCdRead", [](Ctx* c, RecordedCall&) { hle_sceCdRead(c); });
    disc.add("PACK.TBL", pack_table_file({{"X.BIN", 16, 0, 1}}));
    disc.add("PACK.BIN", std::string(2048, 'x'));
    disc.add("DATA/PLAIN.BIN", kPlain);
    disc.add("DATA/S0101", scene_room_file());
    disc.add("MOVIE/T01.DAT", kText);
    ASSERT_TRUE(disc.open());
    run(FlInit);
    ASSERT_EQ(gNumFlPackFiles.get(), 1);
    g_armed = Armed{};
    set_wrapped_body_for_tests(WrappedBody::kFlProc, &damaging_loader_poll);
  }
  void TearDown() override {
    set_wrapped_body_for_tests(WrappedBody::kFlProc, nullptr);
    g_armed = Armed{};
    disc_close();
    reset_dispatcher_reports_for_tests();
    GraphicsLibraryTest::TearDown();
  }

 public:
  uint32_t str(uint32_t addr, const std::string& s) {
    put_guest_string(addr, s);
    return addr;
  }

 protected:
  FileDisc disc;
};

// A wait of the game: the damages it meets, the blanks it may take at the longest, and its run,
// which checks how the load ended (`damaged`: with its request failed).
struct Wait {
  const char* name;
  std::vector<Target> targets;
  uint64_t bound_blanks;
  void (*run)(DamagedStateWaits& t, bool damaged);
};

void run_file_load(DamagedStateWaits& t, bool damaged) {
  const int32_t size =
      static_cast<int32_t>(t.run(FlLoad, {t.str(kNames, "data/"), t.str(kNames + 0x100, "plain.bin"), kDest}));
  EXPECT_EQ(size, damaged ? -1 : 5000);
  if (!damaged) {
    EXPECT_TRUE(guest_bytes(kDest, 5000) == kPlain);
  }
}

void run_single_file_load(DamagedStateWaits& t, bool damaged) {
  zero_guest_bytes(kDest, 5000);
  const uint32_t handle = t.run(FSLoad, {t.str(kNames, "data/"), t.str(kNames + 0x100, "plain.bin"), kDest});
  ASSERT_GT(static_cast<int32_t>(handle), 0);
  EXPECT_EQ(t.run(FSLoadEndWait, {handle}), 0u);
  EXPECT_EQ(t.run(FSLoadEnd, {handle}), 1u);
  EXPECT_EQ(sPreLoadPhase.get(), 0);
  if (!damaged) {
    EXPECT_TRUE(guest_bytes(kDest, 5000) == kPlain);
  }
}

void run_bank_load(DamagedStateWaits& t, bool damaged) {
  constexpr int32_t kRow = 10;
  GameDoubles d;
  request_scene_bank(&t.main_ctx, d, kNames, kRow);
  hle_FSMltLoadEndWaitAll(&t.main_ctx);
  EXPECT_EQ(t.run(FsIsQueExisting), 0u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(bank_info_row(kRow) + kBankState)), damaged ? 0 : 1);
  EXPECT_EQ(d.calls_of("scene_init").size(), damaged ? 0u : 1u);
}

// The movie's start: its text file's read, then the loaders, each waited for.
void run_movie_start(DamagedStateWaits& t, bool damaged, bool with_text) {
  put_guest_string(kMovieTextFolder, "movie/");
  GameDoubles d;
  for (const char* n : {"tiVibrationOff", "FSMltLoadEndWaitAll", "ssTrigCheckEvent", "ssTrigRemoveEvent",
                        "AA_GS_SetClut", "SSSoundDisable", "AA_AutoBank_Seelect", "SSSoundEnable", "FSMltLoadProc"})
    d.stub(n, 0);
  // No memory for the movie: the start ends after its waits, as for a refused movie.
  for (uint32_t e = 0; e < movie_use_bank::kEntries; ++e)
    mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, 0xFFFFFFFFu);
  if (with_text) {
    ASSERT_EQ(t.run(AA_OpenMovie, {t.str(kNames, "M01OPEN"), t.str(kNames + 0x100, "t01.dat"), 1}), 1u);
    ASSERT_NE(AA_FileHandole.get(), 0u);
  } else {
    zero_guest_bytes(kDest, 5000);
    ASSERT_GT(static_cast<int32_t>(t.run(FSLoad, {t.str(kNames, "data/"), t.str(kNames + 0x100, "plain.bin"), kDest})),
              0);
    t.run(FSLoadProc);  // under way: its file opened
  }
  call_game(&t.main_ctx, AA_StartMovie);
  EXPECT_EQ(AA_FileHandole.get(), 0u);
  EXPECT_EQ(sPreLoadPhase.get(), 0);
  if (with_text) {
    EXPECT_EQ(AA_MojiData.get(), damaged ? 0u : kMovieTextData);
    if (!damaged) {
      EXPECT_TRUE(guest_bytes(kMovieTextData, 3000) == kText);
    }
  } else if (!damaged) {
    EXPECT_TRUE(guest_bytes(kDest, 5000) == kPlain);
  }
}
void run_movie_text(DamagedStateWaits& t, bool damaged) { run_movie_start(t, damaged, true); }
void run_movie_loaders(DamagedStateWaits& t, bool damaged) { run_movie_start(t, damaged, false); }

// A few blanks of the wait's own on top of its loader's bound (the polls before the damage, the
// wait's last check, the movie's own blank).
constexpr uint64_t kSlack = 8;

const Wait kWaits[] = {
    {"file_load", {Target::kSlotState}, kRequestWaitPolls + kSlack, run_file_load},
    {"single_file_load", {Target::kSlotState, Target::kSinglePhase}, kSingleLoadHeadSteps + kSlack,
     run_single_file_load},
    {"bank_load", {Target::kSlotState, Target::kMultiPhase}, kMltLoadStepsWithoutProgress + kSlack, run_bank_load},
    {"movie_text", {Target::kSlotState}, kRequestWaitPolls + kSlack, run_movie_text},
    {"movie_loaders", {Target::kSlotState, Target::kSinglePhase}, kSingleLoadHeadSteps + kSlack, run_movie_loaders},
};

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

class DamagedStateWaitsCase : public DamagedStateWaits,
                              public ::testing::WithParamInterface<std::tuple<Wait, Damage>> {};

TEST_P(DamagedStateWaitsCase, TheWaitEndsWithinItsBoundInBlanksItsRequestFailedAndTheNextLoadWorks) {
  const auto& [wait, damage] = GetParam();
  if (std::find(wait.targets.begin(), wait.targets.end(), damage.target) == wait.targets.end())
    GTEST_SKIP() << wait.name << " does not wait on that word";
  HangAlarm alarm(wait.name);
  // Undamaged, the wait ends with its file, well within its bound.
  uint64_t before = vsync_frame();
  wait.run(*this, false);
  EXPECT_LT(vsync_frame() - before, 40u);
  EXPECT_GT(vsync_frame(), before);  // the kernel's blank ran

  LogCapture log;
  g_armed = Armed{&damage, 0};
  before = vsync_frame();
  wait.run(*this, true);
  const uint64_t blanks = vsync_frame() - before;
  EXPECT_TRUE(g_armed.written);
  EXPECT_LE(blanks, wait.bound_blanks);
  EXPECT_GE(log.count("ends as a failure"), 1) << log.text();
  g_armed = Armed{};

  // The game goes on: the next load works.
  before = vsync_frame();
  wait.run(*this, false);
  EXPECT_LT(vsync_frame() - before, 40u);
}

INSTANTIATE_TEST_SUITE_P(Waits, DamagedStateWaitsCase, ::testing::Combine(::testing::ValuesIn(kWaits),
                                                                          ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<Wait, Damage>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace gm3::test
