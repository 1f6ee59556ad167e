// Sound-effect banks: the load state machine over a small stand-in of the file loader and the
// driver, requests and clashes, the order of pending loads, purges and the waits.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/sdk_system/graphics_library.h"
#include "game/sound/bank_parts.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/wrappers.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;
namespace rec = se_load;

constexpr GuestAddr kDir = 0x00480000, kName = 0x00480100, kStagingArea = 0x00800000;

void write_text(GuestAddr at, const std::string& s) { test::put_guest_string(at, s); }
std::string read_text(GuestAddr at) { return guest_read_string(at); }

struct DiscFile {
  std::vector<uint8_t> bytes;
  int32_t pack_index = -1;  // >= 0: in the pack, with its part-1 size in the entry's word 16
  int32_t part1 = 0;
};

// The file loader, heap and driver stand-ins: files open and read at once, IOP blocks come
// from a counter, copies and commands are recorded.
class SEBanks : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";  // the suffixes come from its code
    write_text(kDeviceName, "cdrom0:");
    gSEHeapBD = 0x00150000;
    write_text(kDir, "sound/se/");
  }
  void stand_in(test::GameDoubles& d) {
    d.stub("FlReqOpen", [this](Ctx* c, test::RecordedCall& r) {
      const std::string name = read_text(c->a1());
      opened.push_back(name);
      r.extra.push_back(c->a0());
      if (no_slot) return c->set_v0(0);
      const uint32_t handle = ++handles;
      const GuestAddr slot = request_slot(handle % kRequestSlots);
      mem_write32(slot + fl_request::kHandle, handle);
      const auto it = files.find(name);
      mem_write32(slot + fl_request::kSize, it == files.end() ? 0xFFFFFFFF : static_cast<uint32_t>(it->second.bytes.size()));
      mem_write32(slot + fl_request::kPackIndex, it == files.end() ? 0xFFFFFFFF : static_cast<uint32_t>(it->second.pack_index));
      if (it != files.end() && it->second.pack_index >= 0)
        mem_write32(pack_entry(static_cast<uint32_t>(it->second.pack_index)) + 16, static_cast<uint32_t>(it->second.part1));
      open_names[handle] = name;
      c->set_v0(handle);
    });
    d.stub("FlReqRead", [this](Ctx* c, test::RecordedCall&) {
      const DiscFile& f = files.at(open_names.at(c->a0()));
      for (size_t k = 0; k < f.bytes.size(); ++k) mem_write8(c->a1() + static_cast<uint32_t>(k), f.bytes[k]);
      c->set_v0(0);
    });
    d.stub("FlIsExecute", 0).stub("FlReqClose");
    d.stub("FlFindPacked", [this](Ctx* c, test::RecordedCall&) {
      const auto it = files.find(read_text(c->a0()));
      c->set_v0(it == files.end() ? 0xFFFFFFFF : static_cast<uint32_t>(it->second.pack_index));
    });
    d.stub("_QelAlloc", [](Ctx* c, test::RecordedCall&) { c->set_v0(kStagingArea); });
    d.stub("_QelFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0); });
    d.stub("sceSifAllocIopHeap", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(iop_next);
      iop_next += (c->a0() + 0xFF) & ~0xFFu;
    });
    d.stub("sceSifFreeIopHeap");
    d.stub("VtSifDmaTransEEToIOP", [this](Ctx* c, test::RecordedCall&) {
      to_iop.push_back({c->a1(), c->a2()});
      sent.clear();
      for (uint32_t k = 0; k < c->a2(); ++k) sent.push_back(mem_read8(c->a0() + k));
      c->set_v0(0);
    });
    d.stub("sceSdTransToIOP", [this](Ctx* c, test::RecordedCall&) {
      chunks.push_back({c->a0() - kStagingArea, c->a1(), c->a2(), c->a3()});
      c->set_v0(0);
    });
    d.stub("VtCall_IOPSndDriver_2", [this](Ctx* c, test::RecordedCall&) {
      copies.push_back({c->a0(), mem_read32(c->a1() + 8), mem_read32(c->a1() + 12), mem_read32(c->a1() + 16)});
    });
    d.stub("VtCheckEE_IOPComEnd", 0).stub("WaitSema").stub("SignalSema").stub("SdStopSE");
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      queued.push_back(c->a0());
      if (c->a1() != 0) registration_path = read_text(c->a1());
    });
  }
  void add_plain_bank(const std::string& name, uint32_t s1, uint32_t s2, uint32_t s3) {
    files[name + "#HD1"].bytes.assign(s1, 0x11);
    files[name + ".BD"].bytes.assign(s2, 0x22);
    files[name + ".SQ"].bytes.assign(s3, 0x33);
  }
  uint32_t request(const std::string& name, uint32_t jls, uint32_t spu2, uint32_t stop = 0) {
    write_text(kName, name);
    return run(SdReqLoadSE, {kDir, kName, jls, spu2, stop});
  }
  GuestAddr record(uint32_t i) const { return se_load_record(i); }
  uint32_t state(uint32_t i) const { return mem_read32(record(i) + rec::kState); }
  // Steps the loader until record i is idle again; the number of steps (at most `limit`).
  int load(uint32_t i, int limit = 100) {
    for (int n = 1; n <= limit; ++n) {
      run(SdLoadSEProc);
      if (state(i) == 0 && gLdi.get() == i) return n;
    }
    return -1;
  }

  std::map<std::string, DiscFile> files;
  std::map<uint32_t, std::string> open_names;
  std::vector<std::string> opened;
  std::vector<std::pair<uint32_t, uint32_t>> to_iop;  // IOP address, size
  std::vector<uint8_t> sent;                          // the bytes of the last copy to IOP memory
  std::vector<Words> chunks, copies;
  Words queued;
  std::string registration_path;
  uint32_t handles = 0, iop_next = 0x00010000;
  bool no_slot = false;
};

TEST_F(SEBanks, APlainBankIsPatchedCopiedUploadedInChunksAndRegistered) {
  test::GameDoubles d;
  stand_in(d);
  add_plain_bank("EV01", 40, 100, 204801);
  files["EV01#HD1"].bytes[4] = 0xFF;
  files["EV01#HD1"].bytes[16 + 4] = 0x80;
  files["EV01#HD1"].bytes[32 + 1] = 0x77;  // byte 1 of the cut-off third record
  EXPECT_EQ(request("ev01", 0x105, 0x5000), 1u);
  EXPECT_EQ(state(0), 1u);
  EXPECT_EQ(read_text(record(0) + rec::kName), "EV01");
  EXPECT_EQ(read_text(record(0) + rec::kDir), "SOUND/SE/");

  for (int k = 0; k < 3; ++k) run(SdLoadSEProc);  // 1, 2, 3: part 1 goes to IOP memory
  ASSERT_EQ(sent.size(), 48u);
  EXPECT_EQ(sent[1], 0x05);       // the JLS number's low byte
  EXPECT_EQ(sent[4], 0x7F);       // bit 7 cleared
  EXPECT_EQ(sent[16 + 1], 0x05);
  EXPECT_EQ(sent[16 + 4], 0x00);
  EXPECT_EQ(sent[32 + 1], 0x77);  // bytes 32-39 as read
  EXPECT_EQ(sent[32 + 4], 0x11);

  // 4, 5, 6, 7, 8, 9+10, 11, 12, 10, 11, 12, 13+20: two chunks.
  EXPECT_EQ(load(0), 12);
  EXPECT_EQ(opened, (std::vector<std::string>{"EV01#HD1", "EV01.BD", "EV01.SQ"}));
  EXPECT_EQ(d.calls_of("FlReqOpen")[0].extra[0], record(0) + rec::kDir);
  EXPECT_EQ(to_iop, (std::vector<std::pair<uint32_t, uint32_t>>{{0x10000, 48}, {0x10100, 112}}));
  EXPECT_EQ(chunks, (std::vector<Words>{{0, 0x00150000, 204800, 1}, {204800, 0x00150000, 1, 1}}));
  EXPECT_EQ(copies, (std::vector<Words>{{0x120000, 0x00150000, 0x5000, 204800}, {0x120000, 0x00150000, 0x37000, 64}}));
  EXPECT_EQ(queued, (Words{0x000A0105}));
  EXPECT_EQ(registration_path, "cdrom0:SOUND\\SE\\EV01");
  const GuestAddr reg = record(0) + rec::kRegistration;
  EXPECT_EQ((Words{mem_read32(reg + 128), mem_read32(reg + 132), mem_read32(reg + 136), mem_read32(reg + 140),
                   mem_read32(reg + 144), mem_read32(reg + 152)}),
            (Words{0x10100, 0x00150000, 0x5000, 0, 0x10000, 204801}));
  EXPECT_EQ(mem_read32(record(0) + rec::kFlags) & 1, 1u);
  EXPECT_EQ(gUseSoundAlloc.get(), 0);
  EXPECT_EQ(gExecDriver_2.get(), 0);
  EXPECT_EQ(run(SdLoadSEEnd, {1}), 1u);
  write_text(kName, "EV01");
  EXPECT_EQ(run_s32(IsPlaySEReady, {kName}), 0);
}

TEST_F(SEBanks, APackedBankHoldsPartsOneAndTwoInOneFile) {
  test::GameDoubles d;
  stand_in(d);
  files["PK01#HD1"] = {std::vector<uint8_t>(1000, 0x90), 3, 600};
  files["PK01.SQ"].bytes.assign(100, 0x33);
  request("PK01", 2, 0x8000);
  for (int k = 0; k < 3; ++k) run(SdLoadSEProc);  // 1, 2, 3
  EXPECT_EQ(state(0), 7u);
  EXPECT_EQ(to_iop, (std::vector<std::pair<uint32_t, uint32_t>>{{0x10000, 1008}}));
  EXPECT_EQ(mem_read8(kStagingArea + 16 * 36 + 4), 0x10);  // 37 records patched
  EXPECT_EQ(mem_read8(kStagingArea + 16 * 37 + 4), 0x90);
  EXPECT_EQ(mem_read32(record(0) + rec::kSize1), 600u);
  EXPECT_EQ(mem_read32(record(0) + rec::kSize2), 400u);
  EXPECT_EQ(mem_read32(record(0) + rec::kPart2), 0x10000u + 600);
  load(0);
  EXPECT_EQ(opened, (std::vector<std::string>{"PK01#HD1", "PK01.SQ"}));
  EXPECT_EQ(copies.back()[3], 128u);  // 100 bytes raised to a multiple of 64

  // The purge releases part 1's block only: part 2 lies inside it.
  write_text(kName, "pk01");
  run(SdPurgeSE, {kName});
  EXPECT_EQ(queued.back(), 0x000B0002u);
  const auto freed = d.calls_of("sceSifFreeIopHeap");
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0].a[0], 0x10000u);
  EXPECT_EQ(mem_read32(record(0) + rec::kHandle), 0u);
}

TEST_F(SEBanks, APackSizeBeyondTheFileFailsTheLoad) {
  test::GameDoubles d;
  stand_in(d);
  files["BAD1#HD1"] = {std::vector<uint8_t>(100, 0x90), 4, 5000};
  request("BAD1", 3, 0x9000);
  test::LogCapture log;
  for (int k = 0; k < 4; ++k) run(SdLoadSEProc);  // 1, 2, 3 -> 21, 21 -> free
  EXPECT_EQ(log.count("does not fit its file"), 1);
  EXPECT_EQ(mem_read8(kStagingArea + 4), 0x90);  // nothing patched
  EXPECT_EQ(mem_read32(record(0) + rec::kHandle), 0u);
  EXPECT_EQ(run(SdLoadSEEnd, {1}), 0u);
  EXPECT_EQ(log.count("no sound-effect bank has load handle 1"), 1);
}

TEST_F(SEBanks, RequestsReuseClashAndRunOut) {
  test::GameDoubles d;
  stand_in(d);
  add_plain_bank("AA00", 16, 16, 16);
  EXPECT_EQ(request("AA00", 1, 0x1000), 1u);
  load(0);
  EXPECT_EQ(request("aa00", 9, 0x9999, 1), 1u);  // the same name: its handle, nothing changed
  EXPECT_EQ(mem_read32(record(0) + rec::kJls), 1u);

  // A new bank with the loaded one's JLS number displaces it.
  queued.clear();
  d.clear_calls();
  EXPECT_EQ(request("BB00", 1, 0x2000), 2u);
  EXPECT_EQ(queued, (Words{0x000B0001}));
  EXPECT_EQ(d.calls_of("sceSifFreeIopHeap").size(), 2u);  // part 2, then part 1
  EXPECT_EQ(d.calls_of("sceSifFreeIopHeap")[0].a[0], 0x10100u);
  EXPECT_EQ(read_text(record(0) + rec::kName), "BB00");

  // Ten records in use: the eleventh request gets 0.
  for (uint32_t k = 1; k < 10; ++k) request("CC0" + std::to_string(k), 10 + k, 0x3000 + k);
  test::LogCapture log;
  EXPECT_EQ(request("DD00", 50, 0x5000), 0u);
  EXPECT_EQ(log.count("no free sound-effect bank record"), 1);

  // Handle 0 finds the first free record.
  mem_write32(record(6) + rec::kHandle, 0);
  mem_write32(record(6) + rec::kState, 0);
  EXPECT_EQ(run_s32(SdFindLoadSEInfo, {1, 0}), 6);
  EXPECT_EQ(run(SdLoadSEEnd, {0}), 1u);
  write_text(kName, "cc03");
  EXPECT_EQ(run_s32(SdFindLoadSEInfo, {2, kName}), 3);
  EXPECT_EQ(run_s32(SdFindLoadSEInfo, {3, 14}), 4);
  EXPECT_EQ(run_s32(SdFindLoadSEInfo, {4, 14}), -1);
  write_text(kName, "CC03");
  EXPECT_EQ(run_s32(IsPlaySEReady, {kName}), -1);  // still loading
}

TEST_F(SEBanks, TheNextLoadIsTheOldestNewerRequest) {
  for (uint32_t i = 0; i < 10; ++i) mem_write32(record(i) + rec::kHandle, 0);
  mem_write32(record(3) + rec::kHandle, 5);
  const uint32_t pending[4][2] = {{0, 7}, {2, 4}, {4, 9}, {8, 6}};
  for (const auto& p : pending) {
    mem_write32(record(p[0]) + rec::kHandle, p[1]);
    mem_write32(record(p[0]) + rec::kState, 1);
  }
  EXPECT_EQ(run(NextLoadSE, {3}), 8u);
  for (uint32_t i : {0u, 4u, 8u}) mem_write32(record(i) + rec::kHandle, 0);
  EXPECT_EQ(run(NextLoadSE, {3}), 0u);  // only handle 4, older than the current one
}

TEST_F(SEBanks, TheStopWordStopsTheBanksSoundsBelowGroup1000OnEveryTry) {
  test::GameDoubles d;
  stand_in(d);
  no_slot = true;
  const int32_t groups[3] = {-1, 999, 1000};
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write32(sd_se_slot(k) + sd_se::kHandle, 100 + k);
    mem_write32(sd_se_slot(k) + sd_se::kJls, 4);
    mem_write32(sd_se_slot(k) + sd_se::kGroup, static_cast<uint32_t>(groups[k]));
    mem_write32(se_sp1_record(k) + se_sp1::kJls, 4);
    mem_write32(se_sp1_record(k) + se_sp1::kGroup, static_cast<uint32_t>(groups[k]));
  }
  mem_write32(sd_se_slot(5) + sd_se::kHandle, 200);  // another bank's sound
  mem_write32(sd_se_slot(5) + sd_se::kJls, 5);
  request("EE00", 4, 0x4000, 1);
  run(SdLoadSEProc);
  run(SdLoadSEProc);  // no request slot: state 1 again, and the stops again
  Words stopped;
  for (const auto& c : d.calls_of("SdStopSE")) stopped.push_back(c.a[0]);
  EXPECT_EQ(stopped, (Words{100, 101, 100, 101}));
  EXPECT_EQ(mem_read32(se_sp1_record(0)), 0u);
  EXPECT_EQ(mem_read32(se_sp1_record(1)), 0u);
  EXPECT_EQ(mem_read32(se_sp1_record(2)), 4u);
  EXPECT_EQ(state(0), 1u);
}

TEST_F(SEBanks, TheUploadLockMakesACopyWaitSixtySteps) {
  test::GameDoubles d;
  stand_in(d);
  add_plain_bank("LK00", 16, 16, 16);
  request("LK00", 1, 0x1000);
  for (int k = 0; k < 9; ++k) run(SdLoadSEProc);  // 1-8, 9+10: state 11
  ASSERT_EQ(state(0), 11u);
  gExecDriver_2 = 60;
  for (int k = 0; k < 60; ++k) run(SdLoadSEProc);
  EXPECT_EQ(gExecDriver_2.get(), 0);
  EXPECT_TRUE(copies.empty());
  run(SdLoadSEProc);
  EXPECT_EQ(copies.size(), 1u);
  EXPECT_EQ(gExecDriver_2.get(), 60);  // the loader does not count its own copy down
  d.stub("VtCheckEE_IOPComEnd", 1);
  run(SdLoadSEProc);
  EXPECT_EQ(gExecDriver_2.get(), 60);
  EXPECT_EQ(state(0), 12u);
}

TEST_F(SEBanks, APurgeOfALoadingBankStopsItsLoadFirst) {
  test::GameDoubles d;
  stand_in(d);
  add_plain_bank("PG00", 16, 16, 300000);
  request("PG00", 7, 0x1000);
  for (int k = 0; k < 9; ++k) run(SdLoadSEProc);  // part 3 read, first chunk up: state 11
  ASSERT_EQ(state(0), 11u);
  ASSERT_EQ(gUseSoundAlloc.get(), 1);
  write_text(kName, "PG00");
  run(SdPurgeSE, {kName});
  EXPECT_EQ(gUseSoundAlloc.get(), 0);  // the staging buffer is back
  EXPECT_EQ(state(0), 0u);
  EXPECT_EQ(mem_read32(record(0) + rec::kHandle), 0u);
  EXPECT_EQ(d.calls_of("sceSifFreeIopHeap").size(), 2u);
  for (int k = 0; k < 3; ++k) run(SdLoadSEProc);
  EXPECT_TRUE(copies.empty());  // nothing uploads into the freed blocks
}

TEST_F(SEBanks, WaitsEndForAFailedLoadAndAfterSixHundredFramesWithoutProgress) {
  test::GameDoubles d;
  stand_in(d);
  d.stub("FlProc").stub("sceGsSyncV").stub("SdLoadSQProc").stub("SdPlaySEProc").stub("SdPlaySESpProc");
  d.stub(&SdPlayADSProc, "SdPlayADSProc", nullptr);
  // A bank whose part 1 is missing from the disc: its open ends without a size, the load fails
  // and the wait ends with it.
  uint32_t h = request("MISS", 1, 0x1000);
  test::LogCapture log;
  run(SdLoadSEEndWait, {h});
  EXPECT_LE(d.calls_of("sceGsSyncV").size(), 4u);
  EXPECT_EQ(mem_read32(record(0) + rec::kHandle), 0u);  // the record is free again
  EXPECT_EQ(log.count("made no progress"), 0);
  // One whose staging buffer another load holds makes no progress: the wait ends after 600
  // frames.
  add_plain_bank("HELD", 16, 16, 16);
  h = request("HELD", 1, 0x1000);
  gUseSoundAlloc = 1;
  d.clear_calls();
  run(SdLoadSEEndWait, {h});
  EXPECT_EQ(log.count("made no progress for 600 frames"), 1);
  EXPECT_GE(d.calls_of("sceGsSyncV").size(), 600u);
  EXPECT_LE(d.calls_of("sceGsSyncV").size(), 605u);
  gUseSoundAlloc = 0;

  // A handle no longer found ends the wait at once.
  mem_write32(record(0) + rec::kHandle, 0);
  d.clear_calls();
  run(SdLoadSEEndWait, {h});
  EXPECT_TRUE(d.calls_of("sceGsSyncV").empty());

  // The wait for all ends once every record in use is idle.
  add_plain_bank("OK00", 16, 16, 16);
  request("OK00", 2, 0x2000);
  d.clear_calls();
  run(SdLoadSEEndWaitAll);
  EXPECT_EQ(state(0), 0u);
  EXPECT_EQ(mem_read32(record(0) + rec::kFlags) & 1, 1u);
  EXPECT_EQ(d.names().front(), "FlProc");
}

// A load whose state word changes every frame (damaged data) passes its watch frame after
// frame: each round of the waits takes its cost from the frame's share, so that a share of n
// rounds lets them pump n frames, well past the watch's 600, and one a unit short n - 1, the
// load left loading where it stands.
TEST_F(SEBanks, AWaitOnALoadThatKeepsChangingEndsWhereTheShareIsSpent) {
  test::GameDoubles d;
  stand_in(d);
  d.stub("FlProc").stub("sceGsSyncV");
  d.stub("SdProc", [this](Ctx*, test::RecordedCall&) { mem_write32(record(0) + rec::kState, state(0) ^ 3u); });
  add_plain_bank("SPIN", 16, 16, 16);
  const uint32_t h = request("SPIN", 1, 0x1000);
  constexpr uint64_t kRound = bank_parts::kWaitRoundUnits;
  struct Case {
    GuestFn wait;
    uint64_t share;
    size_t frames;
  };
  for (const Case& c : {Case{SdLoadSEEndWait, 2000 * kRound, 2000}, Case{SdLoadSEEndWait, 2000 * kRound - 1, 1999},
                        Case{SdLoadSEEndWaitAll, 2000 * kRound, 2000},
                        Case{SdLoadSEEndWaitAll, 2000 * kRound - 1, 1999}, Case{SdLoadSEEndWait, kRound - 1, 0}}) {
    SCOPED_TRACE(c.share);
    mem_write32(record(0) + rec::kState, 1);
    d.clear_calls();
    work_share_open(c.share);
    run(c.wait, {h});
    EXPECT_EQ(d.calls_of("sceGsSyncV").size(), c.frames);
    EXPECT_EQ(d.calls_of("SdProc").size(), c.frames);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(state(0), c.frames % 2 == 0 ? 1u : 2u);  // as the last frame left it
    EXPECT_EQ(mem_read32(record(0) + rec::kHandle), h);
  }
  work_share_open();
}

// A load that finishes is waited for to its end, its last round paid for by a share of just
// its rounds; a share a unit short ends the wait a frame before, the load not yet done.
TEST_F(SEBanks, AWaitForALoadThatFinishesRunsToItsEndWhileTheShareLasts) {
  test::GameDoubles d;
  stand_in(d);
  d.stub("FlProc").stub("sceGsSyncV").stub("SdLoadSQProc").stub("SdPlaySEProc").stub("SdPlaySESpProc");
  d.stub(&SdPlayADSProc, "SdPlayADSProc", nullptr);
  int names = 0;
  // The frames the wait pumps for a fresh bank under a share of `share` units, and whether its
  // load finished.
  const auto wait_for = [&](GuestFn wait, uint64_t share) {
    for (uint32_t i = 0; i < kSELdRecords; ++i) zero_guest_bytes(record(i), rec::kBytes);
    gLdi = 0;
    gUseSoundAlloc = 0;
    const std::string name = "OK" + std::to_string(names++);
    add_plain_bank(name, 16, 16, 16);
    const uint32_t h = request(name, 1, 0x1000);
    d.clear_calls();
    work_share_open(share);
    run(wait, {h});
    const bool done = state(0) == 0 && (mem_read32(record(0) + rec::kFlags) & rec::kRegistered) != 0;
    work_share_open();
    return std::pair{d.calls_of("sceGsSyncV").size(), done};
  };
  for (GuestFn wait : {SdLoadSEEndWait, SdLoadSEEndWaitAll}) {
    const auto [frames, done] = wait_for(wait, kWorkShareUnits);
    ASSERT_TRUE(done);
    ASSERT_GT(frames, 3u);
    const uint64_t rounds = bank_parts::kWaitRoundUnits * frames;
    EXPECT_EQ(wait_for(wait, rounds), std::pair(frames, true));
    EXPECT_EQ(wait_for(wait, rounds - 1), std::pair(frames - 1, false));
  }
}

// A load whose state word keeps changing, or holds a state no step has, ends within the longest
// a bank's load takes, on the kernel's own blank (whose frame end renews the frame's share at
// every frame, so that the share never ends these waits): the load fails, its record is free
// again, and the next bank loads.
TEST_F(SEBanks, DamagedLoadStatesEndTheWaitsWithinTheLongestLoadOnTheKernelsBlank) {
  test::GameDoubles d;
  stand_in(d);
  d.stub("FlProc").stub("SdLoadSQProc").stub("SdPlaySEProc").stub("SdPlaySESpProc");
  d.stub(&SdPlayADSProc, "SdPlayADSProc", nullptr);
  test::test_clock().step = 1;
  mem_write16(kGsGParam + gs_gparam::kInterMode, 0);
  mem_write16(kGsGParam + gs_gparam::kOutMode, 2);
  mem_write16(kGsGParam + gs_gparam::kFfMode, 0);
  struct Case {
    const char* name;
    uint32_t state;  // written after the request
    bool toggles;    // written again, flipped, at every frame
    uint64_t most_blanks;
    const char* said;
  };
  const Case cases[] = {
      {"no_step", 17, false, 2, "its state 17 has no step"},
      {"past_the_last", 22, false, 2, "its state 22 has no step"},
      {"largest", 0xFFFFFFFFu, false, 2, "its state 4294967295 has no step"},
      {"most_negative", 0x80000000u, false, 2, "its state 2147483648 has no step"},
      {"keeps_changing", 1, true, bank_parts::kBankLoadPolls + 1, "not done within"},
  };
  int n = 0;
  for (GuestFn wait : {SdLoadSEEndWait, SdLoadSEEndWaitAll}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = "DMG" + std::to_string(n++);
      add_plain_bank(name, 16, 16, 16);
      const uint32_t h = request(name, 1, 0x1000);
      mem_write32(record(0) + rec::kState, c.state);
      std::optional<test::GameDoubles> toggler;
      if (c.toggles) {
        toggler.emplace();
        toggler->stub("SdProc", [this](Ctx*, test::RecordedCall&) { mem_write32(record(0) + rec::kState, state(0) ^ 3u); });
      }
      test::LogCapture log;
      const uint64_t before = vsync_frame();
      run(wait, {h});
      EXPECT_LE(vsync_frame() - before, c.most_blanks);
      EXPECT_EQ(mem_read32(record(0) + rec::kHandle), 0u);  // failed: the record is free again
      EXPECT_EQ(state(0), 0u);
      EXPECT_EQ(log.count(c.said), 1) << log.text();
      if (c.toggles) EXPECT_GT(vsync_frame() - before, static_cast<uint64_t>(bank_parts::kWaitFramesWithoutProgress));
    }
  }
  // The next bank loads.
  add_plain_bank("NEXT", 16, 16, 16);
  const uint32_t h = request("NEXT", 1, 0x1000);
  run(SdLoadSEEndWait, {h});
  EXPECT_EQ(state(0), 0u);
  EXPECT_EQ(mem_read32(record(0) + rec::kFlags) & rec::kRegistered, rec::kRegistered);
}

}  // namespace
}  // namespace gm3::game
