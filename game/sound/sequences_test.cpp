// Sequences: requests, stops and volumes over the two records, and the load, start, fade, stop
// and unload steps over a small stand-in of the file loader and the driver.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/sdk_system/graphics_library.h"
#include "game/sound/bank_parts.h"
#include "game/sound/sequence_data.h"
#include "game/sound/sequence_test_support.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;
namespace rec = sq_data::rec;
using sq_data::record;

constexpr GuestAddr kDir = 0x00480000, kName = 0x00480100, kStagingArea = 0x00800000;

std::string read_text(GuestAddr at) { return guest_read_string(at); }

struct DiscFile {
  uint32_t size = 0;
  int32_t pack_index = -1;
  int32_t part1 = 0;
};

// The sound fixture with the sequence loader's symbols, and stand-ins for the file loader, the
// heaps and the driver: files open and read at once, commands are recorded with their words.
class Sequences : public test::SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";  // the suffixes come from its code
    test::put_guest_string(find_guest_symbol_by_name("@1984")->guest_addr, "NOW");
    test::put_guest_string(kDeviceName, "cdrom0:");
    test::put_guest_string(kDir, "sound/bgm/");
    gSQHeapBD = 0x00160000;
    gMasterVolSQ = 90;
    stand_in();
  }
  void stand_in() {
    d.stub("FlReqOpen", [this](Ctx* c, test::RecordedCall&) {
      const std::string name = read_text(c->a1());
      opened.push_back(name);
      const auto it = files.find(name);
      const uint32_t handle = ++handles;
      const GuestAddr slot = request_slot(handle % kRequestSlots);
      mem_write32(slot + fl_request::kHandle, handle);
      mem_write32(slot + fl_request::kSize, it == files.end() ? 0xFFFFFFFF : it->second.size);
      mem_write32(slot + fl_request::kPackIndex, it == files.end() ? 0xFFFFFFFF : static_cast<uint32_t>(it->second.pack_index));
      if (it != files.end() && it->second.pack_index >= 0)
        mem_write32(pack_entry(static_cast<uint32_t>(it->second.pack_index)) + kPackPart1Size, static_cast<uint32_t>(it->second.part1));
      c->set_v0(handle);
    });
    d.stub("FlReqRead").stub("FlIsExecute", 0).stub("FlReqClose").stub("FlProc");
    d.stub("_QelAlloc", [](Ctx* c, test::RecordedCall&) { c->set_v0(kStagingArea); });
    d.stub("_QelFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0); });
    d.stub("sceSifAllocIopHeap", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(iop_next);
      iop_next += (c->a0() + 0xFF) & ~0xFFu;
    });
    d.stub("sceSifFreeIopHeap").stub("VtSifDmaTransEEToIOP", 0).stub("VtCheckEE_IOPComEnd", 0);
    d.stub("WaitSema").stub("SignalSema").stub("sceGsSyncV").stub("SdSetEffect");
    d.stub("sceSdTransToIOP", [this](Ctx* c, test::RecordedCall&) {
      chunks.push_back({c->a0() - kStagingArea, c->a2()});
      c->set_v0(0);
    });
    d.stub("VtCall_IOPSndDriver_2", [this](Ctx* c, test::RecordedCall&) {
      copies.push_back({mem_read32(c->a1() + 12), mem_read32(c->a1() + 16)});
    });
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      const GuestAddr b = c->a1();
      commands.push_back({c->a0(), mem_read32(b), mem_read32(b + 8), mem_read32(b + 12)});
    });
    d.stub("SdProc", [](Ctx* c, test::RecordedCall&) { call_game(c, SdLoadSQProc); });
  }
  uint32_t play(const std::string& name, uint32_t volume, uint32_t delay = 0) {
    test::put_guest_string(kName, name);
    return run(SdPlaySQ, {kDir, kName, 0x9000, volume, delay, 5, 60});
  }
  void plain(const std::string& name, uint32_t s1 = 40, uint32_t s2 = 100, uint32_t s3 = 300) {
    files[name + ".HD"].size = s1;
    files[name + ".BD"].size = s2;
    files[name + ".SQ"].size = s3;
  }
  int32_t state(uint32_t i) const { return static_cast<int32_t>(mem_read32(record(i) + rec::kState)); }
  uint32_t word(uint32_t i, uint32_t off) const { return mem_read32(record(i) + off); }
  std::string name_of(uint32_t i) const { return read_text(record(i) + rec::kName); }
  void step() { run(SdLoadSQProc); }
  void set_flag_bits(uint32_t bits) { mem_write32(record(0) + rec::kFlags, word(0, rec::kFlags) | bits); }
  // Steps until record 0 is in `s` (at most `limit` steps); the number of steps taken.
  int step_until(int32_t s, int limit = 200) {
    for (int n = 1; n <= limit; ++n) {
      step();
      if (state(0) == s) return n;
    }
    return -1;
  }
  std::vector<uint32_t> codes() const {
    std::vector<uint32_t> out;
    for (const Words& c : commands) out.push_back(c[0]);
    return out;
  }

  test::GameDoubles d;
  std::map<std::string, DiscFile> files;
  std::vector<std::string> opened;
  std::vector<Words> commands, chunks, copies;
  uint32_t handles = 0, iop_next = 0x00020000;
};

TEST_F(Sequences, APlainBankLoadsRegistersAndStartsOneCommandPerStep) {
  plain("BGM01", 40, 100, 0x3A001);
  EXPECT_EQ(play("bgm01", 100, 2), 0u);
  EXPECT_EQ(name_of(0), "BGM01");
  EXPECT_EQ(read_text(record(0) + rec::kDir), "SOUND/BGM/");
  EXPECT_EQ(state(0), 1);
  EXPECT_EQ(step_until(25), 26);  // 1-8, 9+10, 11, 12, 10, 11, 12, 13-18, 19 x 3, 20, 21, 22+25
  EXPECT_EQ(opened, (std::vector<std::string>{"BGM01.HD", "BGM01.BD", "BGM01.SQ"}));
  EXPECT_EQ(chunks, (std::vector<Words>{{0, 0x3A000}, {0x3A000, 1}}));
  EXPECT_EQ(copies, (std::vector<Words>{{0x9000, 0x3A000}, {0x9000 + 0x3A000, 64}}));
  // The upload's chunk and progress are the loader's own words in guest memory, not the
  // sound-effect loader's of the same names.
  EXPECT_EQ(sq_data::sTransSize.get(), 1);
  EXPECT_EQ(sq_data::sTransedSize.get(), 0x3A001);
  EXPECT_NE(sq_data::sTransedSize.addr(), 0u);  // the words the loader's code shows
  EXPECT_NE(sq_data::sTransedSize.addr(), game::sTransedSize.addr());
  EXPECT_EQ(game::sTransedSize.get(), 0);
  EXPECT_EQ(codes(), (Words{0x0A0000, 0x0C0000, 0x0D0000, 0x170000, 0x180000, 0x1B0000, 0x190000, 0x1C0000}));
  EXPECT_EQ(commands[4], (Words{0x180000, 0, 0, 0x9000 + 0x3A000}));  // word 12 kept from the upload
  EXPECT_EQ(commands[5][2], 90u);                                     // the master volume
  EXPECT_EQ(commands[6], (Words{0x190000, 0, 1, 0x9000 + 0x3A000}));
  EXPECT_EQ(commands[7], (Words{0x1C0000, 0, 255, 100}));
  const GuestAddr reg = record(0) + rec::kRegistration;
  EXPECT_EQ(read_text(reg), "cdrom0:SOUND\\BGM\\BGM01");
  EXPECT_EQ((Words{mem_read32(reg + 128), mem_read32(reg + 132), mem_read32(reg + 136), mem_read32(reg + 140),
                   mem_read32(reg + 144), mem_read32(reg + 152), mem_read8(reg + 168), mem_read8(reg + 170)}),
            (Words{0x20100, 0x00160000, 0x9000, 0x20000, 0, 0x3A001, 0, 0}));
  // The effect on core 0 after two steps of waiting.
  ASSERT_EQ(d.calls_of("SdSetEffect").size(), 1u);
  EXPECT_EQ((Words{d.calls_of("SdSetEffect")[0].a[0], d.calls_of("SdSetEffect")[0].a[1], d.calls_of("SdSetEffect")[0].a[2]}),
            (Words{0, 5, 60}));
  EXPECT_EQ(gUseSoundAlloc.get(), 0);
}

TEST_F(Sequences, APlayRequestTakesTheNextRecordOrChangesTheCurrentSequence) {
  plain("A");
  plain("B");
  EXPECT_EQ(play("A", 100), 0u);
  EXPECT_EQ(step_until(25), 21);
  EXPECT_EQ(play("B", 100), 1u);
  EXPECT_EQ(word(0, rec::kFlags), rec::kStop);
  EXPECT_EQ(play("a", 100), 0u);  // the current one again: its stop is cancelled
  EXPECT_EQ(word(0, rec::kFlags), 0u);
  EXPECT_EQ(name_of(1), "B");
  EXPECT_EQ(state(1), 1);
  const size_t sent = commands.size();
  EXPECT_EQ(play("A", 100), 0u);  // same volume: nothing
  EXPECT_EQ(word(0, rec::kFlags), 0u);
  set_flag_bits(rec::kGradual);
  EXPECT_EQ(play("A", 70), 0u);  // a new volume: bit 1 only, bit 2 kept
  EXPECT_EQ(word(0, rec::kFlags), rec::kVolumeChange | rec::kGradual);
  EXPECT_EQ(word(0, rec::kTarget), 70u);
  for (int k = 0; k < 31; ++k) step();
  EXPECT_EQ(state(0), 25);  // B keeps waiting: nothing stops A
  EXPECT_EQ(state(1), 1);
  EXPECT_EQ(commands.size(), sent + 30);  // 100 to 70, a unit per step
  // A name in state 28 or later is loaded afresh behind it.
  run(SdStopSQAll, {0});
  EXPECT_EQ(name_of(1), "");  // the waiting request is dropped at once
  step();
  EXPECT_EQ(state(0), 28);
  EXPECT_EQ(play("A", 100), 1u);
  EXPECT_EQ(name_of(1), "A");
}

TEST_F(Sequences, AFadeLowersAUnitPerStepThenStopsUnloadsAndMovesTheRequestUp) {
  plain("A");
  plain("B");
  play("A", 100);
  step_until(25);
  play("B", 50);
  run(SdStopSQAll, {1});  // B is dropped, A fades
  play("B", 50);          // and asked for again
  commands.clear();
  step();
  EXPECT_EQ(state(0), 26);
  for (int k = 0; k < 100; ++k) step();
  ASSERT_EQ(commands.size(), 100u);
  EXPECT_EQ(commands.front(), (Words{0x1C0000, 0, 255, 99}));
  EXPECT_EQ(commands.back(), (Words{0x1C0000, 0, 255, 0}));
  EXPECT_EQ(state(0), 25);
  step();
  EXPECT_EQ(state(0), 28);
  step();
  EXPECT_EQ(commands.back(), (Words{0x1A0000, 0, 0, 11}));
  step();
  step();
  EXPECT_EQ(state(0), 29);
  EXPECT_EQ(name_of(0), "A");
  step();
  EXPECT_EQ(codes().back(), 0x0B0000u);
  EXPECT_EQ(name_of(0), "B");
  EXPECT_EQ(state(0), 1);
  EXPECT_EQ(word(1, rec::kState), 0u);
  EXPECT_EQ(d.calls_of("sceSifFreeIopHeap").size(), 2u);
}

TEST_F(Sequences, StopsDropAWaitingRequestAndStopTheCurrentOneAtItsNextChance) {
  plain("A");
  plain("B");
  play("A", 100);
  play("B", 100);
  test::put_guest_string(kName, "b");
  run(SdStopSQ, {kName});
  EXPECT_EQ(name_of(1), "");
  EXPECT_EQ(state(1), 0);
  // A stop asked for while loading takes effect at the start: no start or stop command.
  test::put_guest_string(kName, "A");
  run(SdStopSQ, {kName});
  EXPECT_EQ(step_until(29), 19);
  EXPECT_EQ(codes().back(), 0x1B0000u);
  step();
  EXPECT_EQ(codes().back(), 0x0B0000u);
  EXPECT_EQ(state(0), 0);
  EXPECT_EQ(name_of(0), "");
}

TEST_F(Sequences, VolumesByNameOrByTheCurrentKeyword) {
  test::put_guest_string(kName, "NOW");
  run(SdVolumeSQ, {kName, 30, 1});  // nothing loaded: nothing
  EXPECT_EQ(word(0, rec::kFlags), 0u);
  plain("A");
  play("A", 100);
  // The keyword's text (the game text @1984, "NOW" here) stands for the playing sequence "A".
  test::put_guest_string(kName, "NOW");
  run(SdVolumeSQ, {kName, 30, 1});
  EXPECT_EQ(word(0, rec::kTarget), 30u);
  EXPECT_EQ(word(0, rec::kFlags), rec::kVolumeChange | rec::kGradual);
  // The keyword is the text of that symbol, whatever it says; a sequence's own name works too.
  struct Case {
    const char* keyword;
    const char* name;
    uint32_t volume, target;
  };
  const Case cases[] = {
      {"NOW", "A", 20, 20},   // by its own name
      {"NOW", "zz", 10, 20},  // neither: nothing
      {"CUR", "NOW", 40, 20}, // no longer the keyword
      {"CUR", "CUR", 50, 50},
  };
  for (const Case& c : cases) {
    test::put_guest_string(find_guest_symbol_by_name("@1984")->guest_addr, c.keyword);
    test::put_guest_string(kName, c.name);
    run(SdVolumeSQ, {kName, c.volume, 0});
    EXPECT_EQ(word(0, rec::kTarget), c.target) << c.keyword << " " << c.name;
  }
}

TEST_F(Sequences, APackedBankOpensTwoFilesAndABadPackEntryFailsTheLoad) {
  files["PK.HD"] = {1000, 3, 600};
  files["PK.SQ"].size = 100;
  play("PK", 100);
  for (int k = 0; k < 3; ++k) step();
  EXPECT_EQ(state(0), 7);
  EXPECT_EQ(word(0, rec::kSize1), 600u);
  EXPECT_EQ(word(0, rec::kSize2), 400u);
  EXPECT_EQ(word(0, rec::kPart2), word(0, rec::kPart1) + 600);
  step_until(25);
  EXPECT_EQ(opened, (std::vector<std::string>{"PK.HD", "PK.SQ"}));

  test::LogCapture log;
  run(SdStopSQAllNow);
  files["PK.HD"] = {1000, 3, 1001};  // part 1 larger than the file
  play("PK", 100);
  for (int k = 0; k < 3; ++k) step();
  EXPECT_EQ(state(0), 31);
  EXPECT_EQ(log.count("does not fit its file"), 1);
  step();
  step();
  EXPECT_EQ(state(0), 0);
}

TEST_F(Sequences, StopAllNowAndTheLoadWait) {
  run(SdStopSQAllNow);  // idle: only the clear
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(d.calls_of("sceGsSyncV").empty());

  // B waits behind A, whose stop was cleared again: nothing will move B, and the wait does not
  // wait for it.
  plain("A");
  plain("B");
  play("A", 100);
  step_until(25);
  play("B", 100);
  play("A", 100);
  run(SdLoadSQEndWaitAll);
  EXPECT_TRUE(d.calls_of("sceGsSyncV").empty());
  EXPECT_EQ(state(0), 25);
  EXPECT_EQ(state(1), 1);
  run(SdStopSQAllNow);
  EXPECT_EQ(codes().back(), 0x1A0000u);  // no unregister
  EXPECT_EQ(d.calls_of("sceGsSyncV").size(), 10u);
  for (uint32_t k = 0; k < 896; k += 4) ASSERT_EQ(mem_read32(sq_data::gSQLd.addr() + k), 0u);

  // A file the disc does not have: its open ends without a size, the sequence fails and the
  // wait ends with it.
  test::LogCapture log;
  play("LOST", 100);
  d.clear_calls();
  run(SdLoadSQEndWaitAll);
  EXPECT_NE(state(0), 2);
  EXPECT_EQ(log.count("made no progress"), 0);
  EXPECT_LE(d.calls_of("sceGsSyncV").size(), 4u);
  // One whose staging buffer another load holds: the wait ends after 600 frames without
  // progress.
  run(SdStopSQAllNow);
  plain("HELD");
  play("HELD", 100);
  gUseSoundAlloc = 1;
  d.clear_calls();
  run(SdLoadSQEndWaitAll);
  EXPECT_EQ(state(0), 2);
  EXPECT_EQ(log.count("made no progress for 600 frames"), 1);
  EXPECT_LE(d.calls_of("sceGsSyncV").size(), 601u);
  gUseSoundAlloc = 0;
}

// The load wait's rounds take their cost from the frame's share: a sequence whose state word
// changes every frame (damaged data) passes its watch, and a share of n rounds lets the wait
// pump n frames, well past the watch's 600, one a unit short n - 1, the load left loading; a
// sequence that loads is waited for to its end by a share of just its rounds, and one a unit
// short ends the wait a frame before, the load not yet done.
TEST_F(Sequences, TheLoadWaitEndsWhereTheShareIsSpent) {
  constexpr uint64_t kRound = bank_parts::kWaitRoundUnits;
  plain("SPIN");
  play("SPIN", 100);
  d.stub("SdProc", [this](Ctx*, test::RecordedCall&) {
    mem_write32(record(0) + rec::kState, static_cast<uint32_t>(state(0) ^ 1));
  });
  using Case = std::pair<uint64_t, size_t>;  // the share, the frames pumped
  for (const auto& [share, frames] : {Case{2000 * kRound, 2000}, Case{2000 * kRound - 1, 1999}, Case{kRound - 1, 0}}) {
    SCOPED_TRACE(share);
    mem_write32(record(0) + rec::kState, 2);
    d.clear_calls();
    work_share_open(share);
    run(SdLoadSQEndWaitAll);
    EXPECT_EQ(d.calls_of("sceGsSyncV").size(), frames);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(state(0), frames % 2 == 0 ? 2 : 3);  // as the last frame left it
    EXPECT_EQ(name_of(0), "SPIN");
  }
  // Stopped while the last case's share is spent: the stop's own wait ends at once rather than
  // spinning the sequence through a whole frame's share.
  run(SdStopSQAllNow);
  work_share_open();
  gUseSoundAlloc = 0;

  d.stub("SdProc", [](Ctx* c, test::RecordedCall&) { call_game(c, SdLoadSQProc); });
  int names = 0;
  // The frames the wait pumps for a fresh sequence under a share of `share` units, and the
  // state it leaves.
  const auto wait_for = [&](uint64_t share) {
    const std::string name = "BGM" + std::to_string(names++);
    plain(name);
    play(name, 100);
    d.clear_calls();
    work_share_open(share);
    run(SdLoadSQEndWaitAll);
    const std::pair out{d.calls_of("sceGsSyncV").size(), state(0)};
    work_share_open();
    run(SdStopSQAllNow);
    gUseSoundAlloc = 0;
    return out;
  };
  const auto [frames, end] = wait_for(kWorkShareUnits);
  ASSERT_EQ(end, 25);
  ASSERT_GT(frames, 3u);
  EXPECT_EQ(wait_for(kRound * frames), std::pair(frames, 25));
  const auto [cut_frames, cut_state] = wait_for(kRound * frames - 1);
  EXPECT_EQ(cut_frames, frames - 1);
  EXPECT_GE(cut_state, 1);
  EXPECT_LE(cut_state, 24);
}

// A sequence's load in a state no step has (23 and 24, inside the loading states), or whose state
// word keeps changing, ends within the longest a load takes on the kernel's own blank (whose frame
// end renews the frame's share at every frame): it ends as a failure and its record is freed.
TEST_F(Sequences, DamagedLoadStatesEndTheWaitWithinTheLongestLoadOnTheKernelsBlank) {
  test::test_clock().step = 1;
  mem_write16(kGsGParam + gs_gparam::kInterMode, 0);
  mem_write16(kGsGParam + gs_gparam::kOutMode, 2);
  mem_write16(kGsGParam + gs_gparam::kFfMode, 0);
  d.stub("sceGsSyncV", [](Ctx* c, test::RecordedCall&) { sceGsSyncV(c); });
  struct Case {
    int32_t state;
    bool toggles;
    uint64_t most_blanks;
    std::string said;
  };
  const Case cases[] = {{23, false, 2, "its state 23 has no step"},
                        {24, false, 2, "its state 24 has no step"},
                        {2, true, bank_parts::kBankLoadPolls + 1, "not done within"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string name = "DMG" + std::to_string(n++);
    plain(name);
    play(name, 100);
    mem_write32(record(0) + rec::kState, static_cast<uint32_t>(c.state));
    if (c.toggles) {
      d.stub("SdProc", [this](Ctx*, test::RecordedCall&) {
        mem_write32(record(0) + rec::kState, static_cast<uint32_t>(state(0) ^ 1));
      });
    }
    test::LogCapture log;
    const uint64_t before = vsync_frame();
    run(SdLoadSQEndWaitAll);
    EXPECT_LE(vsync_frame() - before, c.most_blanks);
    if (c.toggles) EXPECT_GT(vsync_frame() - before, static_cast<uint64_t>(bank_parts::kWaitFramesWithoutProgress));
    EXPECT_EQ(state(0), 31);  // failed: its step frees the record
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    d.stub("SdProc", [](Ctx* ctx, test::RecordedCall&) { call_game(ctx, SdLoadSQProc); });
    run(SdStopSQAllNow);
  }
  // The next sequence loads.
  plain("NEXT");
  play("NEXT", 100);
  run(SdLoadSQEndWaitAll);
  EXPECT_GE(state(0), 25);  // playing
  EXPECT_NE(state(0), 31);
  EXPECT_EQ(name_of(0), "NEXT");
}

}  // namespace
}  // namespace gm3::game
