/*
 * Runs the movie file's init, open, read and close against doubles of the SDK calls, and once
 * against the runtime's own disc. The fixture puts the device name, formats and suffixes into
 * guest memory, because the open builds its path from them. The tests then look at three results:
 * the value in v0, the fields left in the record at kFile, and the order of the SDK calls. In an
 * open, v0 = 1 ends the retries even for a failure, so the open-failure flag has to be checked
 * beside it. Reads and closes choose their calls by the mode the open stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/iso_builder.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace str_file;

constexpr GuestAddr kFile = kStrFile;
constexpr GuestAddr kPath = 0x00500000;

// Holds the doubles and the guest texts the open needs. The tests share one record address, so
// they set the fields they depend on themselves.
class MovieStreamFileTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::put_guest_string(0x01935598, "cdrom0");      // the disc device
    test::put_guest_string(0x019355B0, "%s%s");        // disc path and suffix
    test::put_guest_string(0x019355A0, "");            // the path has its version already
    test::put_guest_string(0x019355A8, ";1");
    test::put_guest_string(0x019355B8, "%s:%s");       // a prefixed path rebuilt
    // Deliberately not a multiple of 16: the open must round 0x00100007 up to 0x00100010 before it
    // hands the buffer to sceCdStInit.
    mem_write32(kFile + kIopBuffer, 0x00100007);
  }
  // Keeps only names that begin with "sce", in call order, so printf, toupper and the string
  // helpers do not clutter the expected sequences.
  std::vector<std::string> sdk_calls() const {
    std::vector<std::string> out;
    for (const auto& n : doubles.names())
      if (n.rfind("sce", 0) == 0) out.push_back(n);
    return out;
  }
  uint32_t open(const std::string& path) {
    // The path is written afresh for each open, since opening a disc path changes its name to
    // upper case in place.
    test::put_guest_string(kPath, path);
    call_game_args(&ctx, AA_strFileOpen, kFile, kPath);
    return ctx.v0();
  }

  test::GameDoubles doubles;
};

TEST_F(MovieStreamFileTest, OpenBySourceKind) {
  // The packed table gets a single entry, so "M05END" is found at index 0 and "M06" is not.
  test::put_guest_string(pack_entry(0), "M05END");
  mem_write32(pack_entry(0) + fl_pack_entry::kSize, 4321);
  mem_write32(pack_entry(0) + fl_pack_entry::kStartSector, 777);
  gNumFlPackFiles = 1;
  // The first fields are what the SDK doubles answer, the later ones what the open must leave
  // behind. A mode of 0x99 means the open gave up before it stored a mode.
  struct Case {
    const char* what;
    std::string path;
    int32_t fd = 3, end = 1000, rewind = 0;
    uint32_t st_init = 1, found = 1, start_failures = 0;
    // expected
    uint32_t result, mode, size, failed;
    std::vector<std::string> calls;
    std::string searched = "", path_after = "";
  };
  const std::string cd_open[] = {"sceCdStInit", "sceCdStStop"};
  // A missing source gives 1 with the failure flag, while a failed seek gives 0 so that the caller
  // tries again. The 80-byte prefix exceeds its 76-byte buffer. The over-long disc name has 251
  // bytes, and with 4 for the format and 2 for the suffix that makes 257, past the 256 of the
  // composed path.
  const std::vector<Case> cases = {
      {"host file", "host0:movie.pss", 3, 1000, 0, 1, 1, 0, 1, kModeFile, 1000, 0,
       {"sceOpen", "sceLseek", "sceLseek"}, "", "host0:movie.pss"},
      {"host file missing", "host0:none.pss", -2, 0, 0, 1, 1, 0, 1, kModeFile, 0, 1, {"sceOpen"}},
      {"host size fails", "host0:a.pss", 3, -1, 0, 1, 1, 0, 0, kModeFile, 0xFFFFFFFFu, 0,
       {"sceOpen", "sceLseek", "sceClose"}},
      {"host rewind fails", "host0:a.pss", 3, 10, -1, 1, 1, 0, 0, kModeFile, 10, 0,
       {"sceOpen", "sceLseek", "sceLseek", "sceClose"}},
      {"disc path", "cdrom0:\\mov/m01open.pss", 3, 0, 0, 1, 1, 0, 1, kModeDiscPath, 123456, 0,
       {"sceCdStInit", "sceCdStStop", "sceCdSearchFile", "sceCdStStart"}, "\\MOV\\M01OPEN.PSS;1",
       "cdrom0:\\MOV\\M01OPEN.PSS"},
      {"disc path with version", "cdrom0:\\m02.pss;1", 3, 0, 0, 1, 1, 0, 1, kModeDiscPath, 123456, 0,
       {"sceCdStInit", "sceCdStStop", "sceCdSearchFile", "sceCdStStart"}, "\\M02.PSS;1", "cdrom0:\\M02.PSS;1"},
      {"stream start retried a frame apart", "cdrom0:\\m02.pss", 3, 0, 0, 1, 1, 2, 1, kModeDiscPath, 123456, 0,
       {"sceCdStInit", "sceCdStStop", "sceCdSearchFile", "sceCdStStart", "sceGsSyncV", "sceCdStStart", "sceGsSyncV",
        "sceCdStStart"}},
      {"stream set-up refused", "cdrom0:\\m02.pss", 3, 0, 0, 0, 1, 0, 0, kModeDiscPath, 0, 0, {"sceCdStInit"}},
      {"packed file", "M05END", 3, 0, 0, 1, 1, 0, 1, kModePacked, 4321, 0,
       {"sceCdStInit", "sceCdStStop", "sceCdStStart"}},
      {"packed file missing", "M06", 3, 0, 0, 1, 1, 0, 1, kModePacked, 0, 1, {"sceCdStInit", "sceCdStStop"}},
      {"over-long device prefix", std::string(80, 'h') + ":a.pss", 3, 0, 0, 1, 1, 0, 1, 0x99, 0, 1, {}},
      {"over-long disc path", "cdrom0:\\" + std::string(250, 'a'), 3, 0, 0, 1, 1, 0, 1, 0x99, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    // Stale values go into the record first, so a field the open fails to write cannot pass by
    // chance. The stream buffer's address is spared because the open reads it.
    for (uint32_t w = 0; w < 14; ++w)
      if (w != kIopBuffer / 4) mem_write32(kFile + 4 * w, 0x99);
    doubles.stub("sceOpen", static_cast<uint32_t>(c.fd));
    doubles.stub("sceLseek", [&c](Ctx* x, RecordedCall&) {
      // A third argument of 2 seeks to the end and yields the size; the other seek is the rewind.
      x->set_v0(static_cast<uint32_t>(x->a2() == 2 ? c.end : c.rewind));
    });
    doubles.stub("sceClose", 0);
    doubles.stub("sceCdStInit", c.st_init);
    doubles.stub("sceCdStStop", 1);
    doubles.stub("sceGsSyncV", 0);
    std::string searched;
    doubles.stub("sceCdSearchFile", [&](Ctx* x, RecordedCall&) {
      // c_str() cuts the 64 bytes read at the first zero, leaving just the path.
      searched = test::guest_bytes(x->a1(), 64).c_str();
      // The search writes the start sector and then the size; the open passes the first to
      // sceCdStStart and copies the second into the record's size.
      mem_write32(x->a0(), 5000);
      mem_write32(x->a0() + 4, 123456);
      x->set_v0(c.found);
    });
    uint32_t failures = c.start_failures;
    doubles.stub("sceCdStStart", [&](Ctx* x, RecordedCall& call) {
      // The three mode bytes live in the open's stack frame, so they are captured during the call
      // rather than after it.
      call.extra.push_back(mem_read8(x->a1()) | mem_read8(x->a1() + 1) << 8 | mem_read8(x->a1() + 2) << 16);
      // Answers 0 until the failures are used up, then 1. Two failures therefore mean three starts
      // with a blank wait after each of the first two.
      x->set_v0(failures > 0 ? (--failures, 0u) : 1u);
    });
    EXPECT_EQ(open(c.path), c.result);
    EXPECT_EQ(sdk_calls(), c.calls);
    EXPECT_EQ(mem_read32(kFile + kOpenFailed), c.failed);
    if (c.mode != 0x99) {
      EXPECT_EQ(mem_read32(kFile + kMode), c.mode);
    }
    // The size is compared only after a successful open; a failed one may leave the 0x99 fill or a
    // seek's error there.
    if (c.result == 1 && c.failed == 0) EXPECT_EQ(mem_read32(kFile + kSize), c.size);
    if (c.mode == kModeFile && c.fd >= 0) {
      EXPECT_EQ(doubles.calls_of("sceOpen").at(0).a[1], 1u);
      // The composed path lies in the frame the open has already closed, so it is read before
      // another guest call can reuse that stack. The extra byte checks the terminator.
      EXPECT_EQ(test::guest_bytes(doubles.calls_of("sceOpen").at(0).a[0], c.path.size() + 1), c.path + '\0');
      const auto seeks = doubles.calls_of("sceLseek");
      EXPECT_EQ(seeks.at(0).a[0], 3u);
      EXPECT_EQ(seeks.at(0).a[2], 2u);
      if (seeks.size() > 1) EXPECT_EQ(seeks[1].a[2], 0u);
      EXPECT_EQ(mem_read32(kFile + kDescriptor), 3u);
    }
    if (!c.searched.empty()) EXPECT_EQ(searched, c.searched);
    // A disc path comes back in upper case with backslashes, a host path unchanged.
    if (!c.path_after.empty()) EXPECT_EQ(test::guest_bytes(kPath, c.path_after.size() + 1), c.path_after + '\0');
    for (const auto& init : doubles.calls_of("sceCdStInit")) {
      EXPECT_EQ((std::vector<uint32_t>{init.a[0], init.a[1], init.a[2]}), (std::vector<uint32_t>{80, 5, 0x00100010}));
    }
    for (const auto& start : doubles.calls_of("sceCdStStart")) {
      EXPECT_EQ(start.a[0], c.mode == kModePacked ? 777u : 5000u);
      EXPECT_EQ(start.extra.at(0), 0u);
    }
    if (c.mode == kModePacked && c.failed == 0) {
      EXPECT_EQ(mem_read32(kFile + kStartSector), 777u);
      EXPECT_EQ(mem_read32(kFile + kCdSize), 4321u);
      EXPECT_EQ(mem_read32(kFile + kReserved), 0u);
    }
    // The stack pointer must be back at its starting value on the early exits too, or the open
    // left its frame behind.
    EXPECT_EQ(ctx.sp(), 0x01F00000u);
  }
}

TEST_F(MovieStreamFileTest, ADiscPathOutsideTheGamesMemoryIsNotRewritten) {
  // The disc path's name is turned to upper case where it stands; a path in the kernel's
  // memory is left as it is and the movie is skipped.
  constexpr GuestAddr kLowPath = 0x00000200;
  const std::string path = "cdrom0:\\mov/m01.pss";
  test::put_guest_string(kLowPath, path);
  // Called directly, because the open() helper would place the path at kPath, inside the game's
  // memory.
  call_game_args(&ctx, AA_strFileOpen, kFile, kLowPath);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read32(kFile + kOpenFailed), 1u);
  EXPECT_EQ(test::guest_bytes(kLowPath, path.size() + 1), path + '\0');
  EXPECT_TRUE(sdk_calls().empty());
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

TEST_F(MovieStreamFileTest, ADiscPathTooLongForTheComposedPathIsRefusedBeforeItIsRewritten) {
  // A name of a megabyte (a damaged script) is refused as it stands: no byte of it is turned to
  // upper case, so the refusal costs no toupper call a byte.
  const std::string path = "cdrom0:\\" + std::string(1 << 20, 'a');
  EXPECT_EQ(open(path), 1u);
  EXPECT_EQ(mem_read32(kFile + kOpenFailed), 1u);
  EXPECT_EQ(test::guest_bytes(kPath, path.size() + 1), path + '\0');
  EXPECT_TRUE(sdk_calls().empty());
}

TEST_F(MovieStreamFileTest, DiscPathRetryBudget) {
  for (uint32_t error : {0u, 3u}) {
    SCOPED_TRACE(error);
    doubles.clear_calls();
    for (const char* n : {"sceCdStInit", "sceCdStStop", "sceCdStStart"}) doubles.stub(n, 1);
    doubles.stub("sceCdSearchFile", 0);
    doubles.stub("sceCdGetError", error);
    // The counter drops by one in each failed search without a reported error. Opens 1 to 256 find
    // it at 255 down to 0 and return 0; open 257 finds -1 and gives up.
    AA_CdDvd_trial_Ct = 255;  // as the playback's set-up leaves it, one attempt a frame
    std::vector<uint32_t> results;
    // 300 is more than the 257 opens the budget allows, so a budget that is never spent shows up
    // as a full run.
    for (int frame = 0; frame < 300; ++frame) {
      const uint32_t r = open("cdrom0:\\none.pss");
      results.push_back(r);
      if (r != 0) break;
    }
    if (error == 0) {
      ASSERT_EQ(results.size(), 257u);
      EXPECT_EQ(results.back(), 1u);
      EXPECT_EQ(mem_read32(kFile + kOpenFailed), 1u);
      EXPECT_EQ(AA_CdDvd_trial_Ct.get(), -1);
    } else {
      EXPECT_EQ(results.size(), 300u);  // a reported error never spends the budget
      EXPECT_EQ(results.back(), 0u);
      EXPECT_EQ(AA_CdDvd_trial_Ct.get(), 255);
    }
    for (uint32_t r : std::vector<uint32_t>(results.begin(), results.end() - 1)) EXPECT_EQ(r, 0u);
    EXPECT_EQ(doubles.calls_of("sceCdSearchFile").size(), results.size());
    EXPECT_TRUE(doubles.calls_of("sceCdStStart").empty());
  }
}

TEST_F(MovieStreamFileTest, ReadsWholeSectorsAndCloses) {
  std::vector<uint32_t> sectors;
  doubles.stub("sceCdStRead", [&](Ctx* x, RecordedCall&) {
    sectors.push_back(x->a0());
    EXPECT_EQ(x->a2(), 1u);
    EXPECT_NE(x->a3(), 0u);
    // The destination picks the answer: 0x00700000 gets an error, another address gets the full
    // sector count.
    x->set_v0(x->a1() == 0x00700000 ? static_cast<uint32_t>(-5) : x->a0());
  });
  doubles.stub("sceRead", 777);
  mem_write32(kFile + kMode, kModeDiscPath);
  // Lengths are shifted right by 11 and the answer back left: 0x10400 is 32.5 sectors and reads
  // 32, or 65536 bytes, and 0x7FF is less than one sector and reads none.
  for (auto [n, want] : std::vector<std::pair<uint32_t, uint32_t>>{{0x10000, 65536}, {0x10400, 65536}, {0x7FF, 0}}) {
    call_game_args(&ctx, AA_strFileRead, kFile, 0x00600000, n);
    EXPECT_EQ(ctx.v0(), want) << n;
  }
  EXPECT_EQ(sectors, (std::vector<uint32_t>{32, 32, 0}));
  call_game_args(&ctx, AA_strFileRead, kFile, 0x00700000, 0x10000);
  EXPECT_EQ(ctx.s32(kV0), -5);  // passed on as it came
  mem_write32(kFile + kMode, kModeFile);
  mem_write32(kFile + kDescriptor, 4);
  call_game_args(&ctx, AA_strFileRead, kFile, 0x00600000, 0x10000);
  // For a host file the byte count comes straight from sceRead, with no sector rounding.
  EXPECT_EQ(ctx.v0(), 777u);
  const auto read = doubles.calls_of("sceRead").at(0);
  EXPECT_EQ((std::vector<uint32_t>{read.a[0], read.a[1], read.a[2]}), (std::vector<uint32_t>{4, 0x00600000, 0x10000}));
  EXPECT_EQ(ctx.sp(), 0x01F00000u);

  // Close: nothing after a failed open; the descriptor; the stream stopped until it says so.
  doubles.clear_calls();
  // Two refusals make the close stop the stream three times, with a blank wait after each refused
  // stop.
  uint32_t refusals = 2;
  doubles.stub("sceCdStStop", [&](Ctx* x, RecordedCall&) { x->set_v0(refusals > 0 ? (--refusals, 0u) : 1u); });
  doubles.stub("sceClose", 0);
  doubles.stub("sceGsSyncV", 0);
  // The failure flag is tested before the mode, so the descriptor left from the read above is not
  // closed here.
  mem_write32(kFile + kOpenFailed, 1);
  call_game_args(&ctx, AA_strFileClose, kFile);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(sdk_calls().empty());
  mem_write32(kFile + kOpenFailed, 0);
  call_game_args(&ctx, AA_strFileClose, kFile);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(sdk_calls(), (std::vector<std::string>{"sceClose"}));
  EXPECT_EQ(doubles.calls_of("sceClose").at(0).a[0], 4u);
  doubles.clear_calls();
  mem_write32(kFile + kMode, kModePacked);
  call_game_args(&ctx, AA_strFileClose, kFile);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(sdk_calls(), (std::vector<std::string>{"sceCdStStop", "sceGsSyncV", "sceCdStStop", "sceGsSyncV",
                                                   "sceCdStStop"}));
}

// A stream that never starts, or never stops, keeps its retries going a blank apart: each retry
// takes from the frame's work share, and a spent share ends them, an open with its source left
// unusable (nothing is played) and a close with the stream as the last stop left it.
TEST_F(MovieStreamFileTest, RetriesThatNeverSucceedEndWithTheShare) {
  test::put_guest_string(pack_entry(0), "M05END");
  mem_write32(pack_entry(0) + fl_pack_entry::kSize, 4321);
  mem_write32(pack_entry(0) + fl_pack_entry::kStartSector, 777);
  gNumFlPackFiles = 1;
  constexpr uint64_t kRetries = 1'000;
  struct Case {
    const char* what;
    bool open;
    uint32_t result, failed;
  };
  for (const Case& c : {Case{"the stream's start", true, 1, 1}, Case{"the stream's stop", false, 1, 0}}) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    // The doubled sceGsSyncV does not open a fresh work share as a real blank would, so the
    // retries all draw on one share and can exhaust it.
    doubles.stub("sceCdStInit", 1).stub("sceCdStStart", 0).stub("sceGsSyncV", 0);
    doubles.stub("sceCdStStop", [&c](Ctx* x, RecordedCall&) { x->set_v0(c.open ? 1 : 0); });
    // Both fields matter to the close: a set failure flag would make it return at once, and the
    // file mode would skip the stop loop.
    mem_write32(kFile + kOpenFailed, 0);
    mem_write32(kFile + kMode, kModePacked);
    work_share_open(kRetries * kMovieRetryUnits);
    uint32_t result;
    if (c.open) {
      result = open("M05END");
    } else {
      call_game_args(&ctx, AA_strFileClose, kFile);
      result = ctx.v0();
    }
    // Read before the next line opens a new share, which would hide that this one ran out.
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(mem_read32(kFile + kOpenFailed), c.failed);
    // The retry's printed line takes for its own text too.
    const size_t retries = doubles.calls_of(c.open ? "sceCdStStart" : "sceCdStStop").size();
    EXPECT_LE(retries, kRetries);
    // The printed lines also draw on the share, so the count may fall short of 1,000, but by less
    // than a tenth.
    EXPECT_GT(retries, kRetries * 9 / 10);
    EXPECT_EQ(ctx.sp(), 0x01F00000u) << "the open's frame closed";
  }
}

TEST_F(MovieStreamFileTest, InitTakesTheIopStreamBuffer) {
  doubles.stub("sceSifAllocSysMemory", 0x00123400);
  call_game_args(&ctx, AA_strFileInit, kFile);
  const auto alloc = doubles.calls_of("sceSifAllocSysMemory").at(0);
  // 0x28010 is 80 sectors of 2048 bytes plus 16, room for the open to align the address. Init
  // stores the address as it was given.
  EXPECT_EQ((std::vector<uint32_t>{alloc.a[0], alloc.a[1], alloc.a[2]}), (std::vector<uint32_t>{0, 0x28010, 0}));
  EXPECT_EQ(mem_read32(kFile + kIopBuffer), 0x00123400u);
}

// The runtime's disc and CD stream: a 300 KiB movie read in 64 KiB pieces arrives byte for byte.
TEST_F(MovieStreamFileTest, StreamsADiscFileByteExact) {
  constexpr uint32_t kLsn = 40, kBytes = 300 * 1024;
  // The file fills 150 sectors from sector 40, and 40 more follow it, because the last read runs
  // past the file's end.
  test::IsoBuilder iso(kLsn + kBytes / 2048 + 40);
  iso.set_root(20, 2048);
  iso.directory(20, 20, {test::IsoBuilder::record(kLsn, kBytes, false, "MOVIE.PSS;1")});
  std::string data(kBytes, '\0');
  // The multiplier scatters the values, so a repeated, skipped or swapped sector would not match.
  for (uint32_t k = 0; k < kBytes; ++k) data[k] = static_cast<char>((k * 2654435761u) >> 13);
  iso.put_bytes(kLsn, 0, data);
  test::TempDir dir;
  const std::string image = (dir.path() / "movie.iso").string();
  ASSERT_TRUE(iso.save(image));
  ASSERT_TRUE(disc_open(image));
  hle_reset_for_tests();

  AA_CdDvd_trial_Ct = 255;
  ASSERT_EQ(open("cdrom0:\\movie.pss"), 1u);
  ASSERT_EQ(mem_read32(kFile + kOpenFailed), 0u);
  ASSERT_EQ(mem_read32(kFile + kSize), kBytes);
  constexpr GuestAddr kDst = 0x00800000;
  // Signed on purpose: five reads of 64 KiB take 320 KiB from 300 KiB, and the remainder must go
  // below zero to end the loop.
  int32_t rest = static_cast<int32_t>(mem_read32(kFile + kSize));
  for (GuestAddr at = kDst; rest > 0; at += 0x10000) {
    call_game_args(&ctx, AA_strFileRead, kFile, at, 0x10000);
    // The last read is a full one as well, since the stream delivers sectors without regard to the
    // file's size; only the first 300 KiB are compared.
    ASSERT_EQ(ctx.v0(), 0x10000u);
    rest -= 0x10000;
  }
  EXPECT_EQ(test::guest_bytes(kDst, kBytes), data);
  call_game_args(&ctx, AA_strFileClose, kFile);
  EXPECT_EQ(ctx.v0(), 1u);
  disc_close();
}

}  // namespace
}  // namespace gm3::game
