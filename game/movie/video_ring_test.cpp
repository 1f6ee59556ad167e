#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace vi_buf;
using test::RecordedCall;

constexpr GuestAddr kVb = kViBuf;
constexpr GuestAddr kData = 0x01000000;
constexpr GuestAddr kTags = 0x00F00000;
constexpr GuestAddr kTable = 0x00E00000;
constexpr GuestAddr kD4Chcr = 0x1000B400, kD4Madr = 0x1000B410, kD4Qwc = 0x1000B420, kD4Tadr = 0x1000B430;

class MovieVideoRingTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("CreateSema", 7);
    doubles.stub("WaitSema", 7);
    doubles.stub("SignalSema", 7);
    doubles.stub("ErrMessage", 0);
    // Channel 4's control writes are recorded, not run: the chain walk has a test of its own.
    doubles.stub("AA_setD4_CHCR", [](Ctx* c, RecordedCall&) { mem_write32(kD4Chcr, c->a0() & ~0x100u); });
  }
  void create(uint32_t blocks, uint32_t entries = 8) {
    call_game_args(&ctx, AA_viBufCreate, kVb, kData, kTags, blocks, kTable, entries);
  }
  int32_t word(uint32_t f) const { return static_cast<int32_t>(mem_read32(kVb + f)); }
  static uint64_t tag(uint32_t i) { return mem_read64(0x20000000u | (kTags + 16 * i)); }
  static uint64_t ref(uint32_t id, uint32_t block) {
    return uint64_t{kData + 2048 * block} << 32 | uint64_t{id} << 28 | 128;
  }
  std::vector<uint32_t> chcr_writes() const {
    std::vector<uint32_t> out;
    for (const auto& c : doubles.calls_of("AA_setD4_CHCR")) out.push_back(c.a[0]);
    return out;
  }
  void put_ts(int64_t pts, int64_t dts, int32_t pos, int32_t len) {
    const GuestAddr ts = 0x00500000;
    mem_write64(ts, static_cast<uint64_t>(pts));
    mem_write64(ts + 8, static_cast<uint64_t>(dts));
    mem_write32(ts + 16, static_cast<uint32_t>(pos));
    mem_write32(ts + 20, static_cast<uint32_t>(len));
    call_game_args(&ctx, AA_viBufPutTs, kVb, ts);
  }
  test::GameDoubles doubles;
};

TEST_F(MovieVideoRingTest, ResetBuildsTheChainAndParksTheChannel) {
  create(256, 512);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(word(kSema), 7);
  EXPECT_EQ(mem_read32(kVb + kTag), 0x20F00000u);
  EXPECT_EQ(word(kDataSize), 256 * 2048);
  for (uint32_t i : {0u, 1u, 255u}) EXPECT_EQ(tag(i), ref(3, i)) << i;
  EXPECT_EQ(tag(256), uint64_t{kTags} << 32 | uint64_t{2} << 28);  // next, back to tag 0
  EXPECT_EQ(mem_read32(kD4Madr), kData);
  EXPECT_EQ(mem_read32(kD4Tadr), kTags);
  EXPECT_EQ(mem_read32(kD4Qwc), 0u);
  EXPECT_EQ(chcr_writes(), (std::vector<uint32_t>{5}));
  EXPECT_EQ(word(kActive), 1);
  EXPECT_EQ(mem_read64(kTable + 24 * 511), ~uint64_t{0});
  EXPECT_EQ(mem_read64(kTable + 24 * 511 + 8), ~uint64_t{0});
}

TEST_F(MovieVideoRingTest, WholeBlocksJoinTheChain) {
  create(256);
  doubles.clear_calls();
  call_game_args(&ctx, AA_viBufEndPut, kVb, 5000);
  EXPECT_EQ(mem_read64(kVb + kTotalBytes), 5000u);
  call_game_args(&ctx, AA_viBufAddDMA, kVb);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(tag(0), ref(3, 0));
  EXPECT_EQ(tag(1), ref(0, 1));  // the last new block ends the chain
  EXPECT_EQ(word(kPending), 904);
  EXPECT_EQ(word(kDmaN), 2);
  EXPECT_EQ(tag(255), ref(3, 255));  // the window's last tag (before block 0) rewritten as ref
  EXPECT_EQ(chcr_writes(), (std::vector<uint32_t>{5, 0x30000105}));

  call_game_args(&ctx, AA_viBufCount, kVb);
  EXPECT_EQ(ctx.v0(), 2u * 2048 + 904);
  for (auto [before, after] : std::vector<std::pair<int32_t, int32_t>>{{904, 2048}, {0, 0}, {2048, 2048}}) {
    mem_write32(kVb + kPending, static_cast<uint32_t>(before));
    call_game_args(&ctx, AA_viBufFlush, kVb);
    EXPECT_EQ(word(kPending), after) << before;
  }

  // The channel has passed both blocks: the window is dropped, nothing new, the channel stays parked.
  mem_write32(kVb + kPending, 0);
  mem_write32(kD4Madr, kData + 2 * 2048);
  doubles.clear_calls();
  call_game_args(&ctx, AA_viBufAddDMA, kVb);
  EXPECT_EQ(word(kDmaStart), 2);
  EXPECT_EQ(word(kDmaN), 0);
  EXPECT_EQ(chcr_writes(), (std::vector<uint32_t>{5}));

  // A window at the ring's end passed entirely: MADR just past the last block still drops it.
  mem_write32(kVb + kDmaStart, 254);
  mem_write32(kVb + kDmaN, 2);
  mem_write32(kD4Madr, kData + 256 * 2048);
  call_game_args(&ctx, AA_viBufAddDMA, kVb);
  EXPECT_EQ(word(kDmaStart), 0);
  EXPECT_EQ(word(kDmaN), 0);

  // Stopped: refused with the message, nothing queued.
  mem_write32(kVb + kActive, 0);
  mem_write32(kVb + kPending, 4096);
  doubles.clear_calls();
  call_game_args(&ctx, AA_viBufAddDMA, kVb);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(doubles.calls_of("ErrMessage").at(0).a[0], 0x01935700u);
  EXPECT_EQ(word(kPending), 4096);
  EXPECT_EQ(doubles.calls_of("SignalSema").size(), 1u);
}

TEST_F(MovieVideoRingTest, FreeAreasKeepTwoBlocks) {
  create(8);  // 16 KiB
  const GuestAddr out = 0x00500000;
  struct Case {
    int32_t start, n, pending;
    uint32_t p1, s1, p2, s2;
  };
  for (const Case& c : {Case{0, 0, 0, kData, 12288, 0, 0}, Case{6, 1, 100, kData + 14436, 1948, kData, 8192},
                        Case{0, 6, 0, kData + 12288, 0, 0, 0}, Case{0, 7, 0, kData + 14336, 0xFFFFF800u, 0, 0}}) {
    mem_write32(kVb + kDmaStart, static_cast<uint32_t>(c.start));
    mem_write32(kVb + kDmaN, static_cast<uint32_t>(c.n));
    mem_write32(kVb + kPending, static_cast<uint32_t>(c.pending));
    call_game_args(&ctx, AA_viBufBeginPut, kVb, out, out + 4, out + 8, out + 12);
    EXPECT_EQ((std::vector<uint32_t>{mem_read32(out), mem_read32(out + 4), mem_read32(out + 8), mem_read32(out + 12)}),
              (std::vector<uint32_t>{c.p1, c.s1, c.p2, c.s2}))
        << c.start << "/" << c.n;
  }
}

TEST_F(MovieVideoRingTest, RegionsAndFifoIndex) {
  struct Case {
    int32_t pos, start, len, size;
    uint32_t in;
  };
  for (const Case& c : {Case{10, 2040, 20, 2048, 1}, Case{2040, 10, 20, 2048, 0}, Case{5, 5, 1, 2048, 1},
                        Case{6, 5, 1, 2048, 0}}) {
    call_game_args(&ctx, AA_IsPtsInRegion, c.pos, c.start, c.len, c.size);
    EXPECT_EQ(ctx.v0(), c.in) << c.pos << "," << c.start;
  }
  create(256);
  for (auto [address, index] : std::vector<std::pair<uint32_t, uint32_t>>{
           {kTags + 16 * 257, 0}, {kData, 0}, {kData + 2047, 0}, {kData + 2048, 1}, {kData + 256 * 2048, 256}}) {
    call_game_args(&ctx, AA_getFIFOindex, kVb, address);
    EXPECT_EQ(ctx.v0(), index) << std::hex << address;
  }
}

TEST_F(MovieVideoRingTest, TimeStampsTrimmedAndFound) {
  create(1, 3);  // 2048 bytes, three entries
  put_ts(-1, -1, 0, 100);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(word(kTsCount), 0);  // nothing stored
  put_ts(900, -1, 10, 500);
  put_ts(1800, 1700, 2000, 100);  // wraps to 52: the overlap with the old entry is 500, not 42
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(word(kTsCount), 1);
  EXPECT_EQ(mem_read64(kTable), ~uint64_t{0});  // the old entry cleared
  EXPECT_EQ(mem_read32(kTable + 20), 0u);
  EXPECT_EQ(static_cast<int64_t>(mem_read64(kTable + 24)), 1800);

  put_ts(2700, -1, 300, 200);
  put_ts(3600, -1, 400, 50);
  EXPECT_EQ(word(kTsCount), 3);
  put_ts(4500, -1, 600, 10);  // full
  EXPECT_EQ(ctx.v0(), 0u);
  put_ts(-1, -1, 600, 10);
  EXPECT_EQ(ctx.v0(), 0u);

  // The IPU at byte 350 of the ring: the 300 entry matches; one entry leaves the window.
  const GuestAddr out = 0x00510000;
  mem_write32(0x1000B410, kData + 350);
  call_game_args(&ctx, AA_viBufGetTs, kVb, out);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(static_cast<int64_t>(mem_read64(out)), 2700);
  EXPECT_EQ(static_cast<int64_t>(mem_read64(out + 8)), -1);
  EXPECT_EQ(word(kTsCount), 2);
  mem_write32(0x1000B410, kData + 1000);  // nothing covers it
  call_game_args(&ctx, AA_viBufGetTs, kVb, out);
  EXPECT_EQ(mem_read64(out), ~uint64_t{0});
  EXPECT_EQ(word(kTsCount), 2);
}

// A time-stamp table that does not lie in the game's memory (null, a small count taken for a
// pointer, the kernel's memory, running past the end of RAM) has no slots: a new stamp finds
// the table full and no entry is trimmed, nothing is written there.
TEST_F(MovieVideoRingTest, AStampTableOutsideTheGamesMemoryIsFullAndUntouched) {
  struct Case {
    GuestAddr table;
    int32_t entries;
  };
  for (const Case& c : {Case{0, 3}, Case{0x40, 3}, Case{0x000FFF00, 3}, Case{0x01FFFFD0, 3}, Case{0x40, 0}}) {
    SCOPED_TRACE(std::to_string(c.table) + "/" + std::to_string(c.entries));
    create(1, 3);
    put_ts(900, -1, 10, 500);  // one stored stamp, in the real table
    ASSERT_EQ(word(kTsCount), 1);
    mem_write32(kVb + kTsTable, c.table);
    mem_write32(kVb + kNTs, static_cast<uint32_t>(c.entries));
    const GuestAddr at = c.table & (kGuestRamBytes - 1);
    std::vector<uint32_t> before;
    for (uint32_t k = 0; k < 24; ++k) {
      mem_write32((at + 4 * k) & (kGuestRamBytes - 1), k == 4 ? 10 : k == 5 ? 500 : 0x1000 + k);
      before.push_back(mem_read32((at + 4 * k) & (kGuestRamBytes - 1)));
    }
    put_ts(1800, 1700, 0, 100);  // would trim the entry at the table's slot 0 and store after it
    EXPECT_EQ(ctx.v0(), 0u);
    const GuestAddr ts = 0x00500000;
    call_game_args(&ctx, AA_viBufModifyPts, kVb, ts);
    EXPECT_EQ(word(kTsCount), 1);
    for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(mem_read32((at + 4 * k) & (kGuestRamBytes - 1)), before[k]) << k;
  }
}

// A stamp table that lies over the ring record itself: trimming its first entry writes the
// record's own table address and count, and the next entry is still taken from the table as it
// was checked, never from the address the trim wrote (a page of the kernel's memory here).
TEST_F(MovieVideoRingTest, AStampTableOverTheRingRecordIsTrimmedInsideItself) {
  create(1, 3);  // 2,048 bytes of data
  const GuestAddr table = kVb + 64;  // entry 0's position and length are kTsTable and kNTs
  mem_write64(kVb + 64, ~uint64_t{0});  // entry 0's pts: none
  mem_write32(kVb + kTsTable, table);   // entry 0's position: the table's address
  mem_write32(kVb + kNTs, 2);           // entry 0's length: 2 bytes, and the table's 2 entries
  mem_write32(kVb + kTsCount, 1);
  mem_write32(kVb + kTsWrite, 1);
  mem_write32(kVb + 88 + video_ts::kLen, 0);  // entry 1 is empty: the trims end there
  // Where entry 1 would lie if the table were read again after the trim moved its address.
  const GuestAddr moved = (table + 2) % 2048 + video_ts::kBytes;
  mem_write32(moved + video_ts::kPos, table);
  mem_write32(moved + video_ts::kLen, 5);
  const std::vector<uint8_t> kernel_before = test::kernel_memory();
  const GuestAddr ts = 0x00500000;
  mem_write32(ts + video_ts::kPos, table);
  mem_write32(ts + video_ts::kLen, 100);
  call_game_args(&ctx, AA_viBufModifyPts, kVb, ts);
  EXPECT_EQ(word(kTsTable), static_cast<int32_t>((table + 2) % 2048));  // the trim's own write
  EXPECT_EQ(word(kNTs), 0);
  EXPECT_EQ(word(kTsCount), 0);
  EXPECT_EQ(test::kernel_memory(), kernel_before);
}

// Each block tag names one of the ring's n blocks: a data area of n blocks that does not lie
// in the game's memory (in the kernel's memory, running past the end of RAM) gets no tags, one
// that ends at the end of RAM gets them all; the channel is parked over the ring either way.
TEST_F(MovieVideoRingTest, ADataAreaOutsideTheGamesMemoryGetsNoBlockTags) {
  struct Case {
    GuestAddr data;
    uint32_t blocks;
    bool tagged;
  };
  constexpr GuestAddr kToTheEnd = kGuestRamBytes - 2048 * 4096;
  for (const Case& c : {Case{5, 4096, false}, Case{0x000FF000, 4096, false}, Case{kToTheEnd + 2048, 4096, false},
                        Case{kToTheEnd, 4096, true}}) {
    SCOPED_TRACE(std::to_string(c.data) + "/" + std::to_string(c.blocks));
    for (uint32_t i = 0; i <= c.blocks; ++i) mem_write64(kTags + 16 * i, 0x5A5A);
    doubles.clear_calls();
    call_game_args(&ctx, AA_viBufCreate, kVb, c.data, kTags, c.blocks, kTable, 8);
    EXPECT_EQ(ctx.v0(), 1u);
    const uint64_t first = uint64_t{c.data & 0x0FFFFFFF} << 32 | uint64_t{3} << 28 | 128;
    EXPECT_EQ(tag(0), c.tagged ? first : 0x5A5Au);
    EXPECT_EQ(tag(c.blocks), c.tagged ? uint64_t{kTags} << 32 | uint64_t{2} << 28 : 0x5A5Au);
    EXPECT_EQ(mem_read32(kD4Madr), c.data & 0x0FFFFFFF);
    EXPECT_EQ(mem_read32(kD4Tadr), kTags);
    EXPECT_EQ(chcr_writes(), (std::vector<uint32_t>{5}));
  }
}

// Each queued block is one of the ring's n blocks of its data area: a data area that does not
// lie in the game's memory (in the kernel's memory, running past the end of RAM, more blocks
// than guest memory holds) queues none of the pending blocks and leaves the tags as they are.
TEST_F(MovieVideoRingTest, ADataAreaOutsideTheGamesMemoryQueuesNoBlocks) {
  struct Case {
    GuestAddr data;
    uint32_t blocks;
    int32_t queued;
  };
  constexpr GuestAddr kToTheEnd = kGuestRamBytes - 2048 * 4096;
  for (const Case& c : {Case{5, 4096, 0}, Case{kToTheEnd + 2048, 4096, 0}, Case{kData, 1u << 19, 0},
                        Case{kToTheEnd, 4096, 3}}) {
    SCOPED_TRACE(std::to_string(c.data) + "/" + std::to_string(c.blocks));
    call_game_args(&ctx, AA_viBufCreate, kVb, c.data, kTags, c.blocks, kTable, 8);
    mem_write64(0x20000000u | kTags, 0x5A5A);
    mem_write32(kVb + kPending, 3 * 2048 + 100);
    call_game_args(&ctx, AA_viBufAddDMA, kVb);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(word(kDmaN), c.queued);
    EXPECT_EQ(word(kPending), 100);
    EXPECT_EQ(tag(0) == 0x5A5Au, c.queued == 0);
  }
}

// The block tags take their cost from the frame's work share before the first is written: a
// share that cannot give them leaves the tags as they were (a reset then has no chain, as for a
// data area outside memory; a DMA step queues nothing and keeps the bytes pending for the next).
TEST_F(MovieVideoRingTest, BlockTagsTheShareCannotGiveAreNotWritten) {
  constexpr uint32_t kBlocks = 64;
  struct Case {
    uint64_t share;
    bool written;
  };
  for (const Case& c : {Case{kWorkShareUnits, true}, Case{100, false}}) {
    SCOPED_TRACE(c.share);
    create(kBlocks);
    for (uint32_t i = 0; i <= kBlocks; ++i) mem_write64(kTags + 16 * i, 0x5A5A);
    work_share_open(c.share);
    call_game_args(&ctx, AA_viBufReset, kVb);
    const bool reset_spent = work_share_spent();
    work_share_open();
    EXPECT_EQ(reset_spent, !c.written);
    EXPECT_EQ(tag(0), c.written ? ref(3, 0) : 0x5A5Au);
    EXPECT_EQ(tag(kBlocks), c.written ? uint64_t{kTags} << 32 | uint64_t{2} << 28 : 0x5A5Au);

    create(kBlocks);
    mem_write64(0x20000000u | kTags, 0x5A5A);
    mem_write32(kVb + kPending, 3 * 2048 + 100);
    work_share_open(c.share == kWorkShareUnits ? c.share : 10);
    call_game_args(&ctx, AA_viBufAddDMA, kVb);
    const bool step_spent = work_share_spent();
    work_share_open();
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(step_spent, !c.written);
    EXPECT_EQ(word(kDmaN), c.written ? 3 : 0);
    EXPECT_EQ(word(kPending), c.written ? 100 : 3 * 2048 + 100) << "the bytes wait for the next step";
    EXPECT_EQ(tag(0) == 0x5A5Au, !c.written);
  }
}

// The chain through the runtime's channel 4: every queued block reaches the IPU input once,
// across the ring's wrap, and the channel stands after the last one.
TEST_F(MovieVideoRingTest, QueuedBlocksReachTheIpuOnceAcrossTheWrap) {
  hle_reset_mpeg_for_tests();
  set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, [](Ctx* c) { c->set_v0(0); });
  call_game_args(&ctx, sceMpegCreate, kVideoDec, 0x00A00000, 0x121768);
  set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, nullptr);
  ASSERT_NE(current_ipu_decoder(), nullptr);
  remove_game_double(AA_setD4_CHCR);  // the channel writes run for real here
  create(4);  // 8 KiB
  struct Step {
    uint32_t put;
    uint32_t total, madr;
  };
  for (const Step& s : {Step{3 * 2048, 3 * 2048, kData + 3 * 2048}, Step{2 * 2048, 5 * 2048, kData + 2048},
                        Step{0, 5 * 2048, kData + 2048}, Step{3 * 2048, 8 * 2048, kData + 4 * 2048}}) {
    call_game_args(&ctx, AA_viBufEndPut, kVb, s.put);
    call_game_args(&ctx, AA_viBufAddDMA, kVb);
    EXPECT_EQ(mpeg2_total_received(current_ipu_decoder()), s.total) << s.put;
    EXPECT_EQ(mem_read32(kD4Madr), s.madr) << s.put;
    EXPECT_EQ(mem_read32(kD4Chcr) & 0x100u, 0u);
  }
  hle_reset_mpeg_for_tests();
}

// The block the writer has begun goes to the IPU in part, its whole quadwords, only where
// the player allows it; the rest of the block follows from the quadword where that part
// ended, once the block is complete or is begun further, and the chain goes on from there
// across the ring's wrap. The IPU receives every byte written, once and in order.
TEST_F(MovieVideoRingTest, ABegunBlockGoesInPartWhereAllowedAndTheRestFollowsMidBlock) {
  hle_reset_mpeg_for_tests();
  set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, [](Ctx* c) { c->set_v0(0); });
  call_game_args(&ctx, sceMpegCreate, kVideoDec, 0x00A00000, 0x121768);
  set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, nullptr);
  Mpeg2Decoder* dec = current_ipu_decoder();
  ASSERT_NE(dec, nullptr);
  remove_game_double(AA_setD4_CHCR);  // the channel writes run for real here
  create(4);                          // 8 KiB
  std::vector<uint8_t> written;
  auto put = [&](uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; ++k) {
      const auto b = static_cast<uint8_t>(written.size() * 7 + written.size() / 251);
      mem_write8(kData + static_cast<uint32_t>(written.size() % (4 * 2048)), b);
      written.push_back(b);
    }
    call_game_args(&ctx, AA_viBufEndPut, kVb, bytes);
  };
  struct Step {
    uint32_t put;
    bool allow;
    uint64_t received;  // bytes the IPU has had
    bool exhausted;
  };
  for (const Step& s : {
           Step{2020, false, 0, false},        // a begun block: nothing without leave
           Step{0, true, 2016, false},         // its whole quadwords
           Step{0, false, 2016, false},        // nothing more without leave
           Step{0, true, 2016, true},          // nothing more to hand over
           Step{30, false, 2048, false},       // complete: the rest of it, from quadword 126
           Step{4000, true, 4096, false},      // a whole block; the one begun after it waits
           Step{0, true, 4096 + 1952, false},  // its whole quadwords (block 2)
           Step{150, false, 6144, false},      // complete, from quadword 122
           Step{0, true, 6192, false},         // block 3 begun: its 3 whole quadwords
           Step{4100, false, 10240, false},    // block 3 from quadword 3, then block 0 after the wrap
       }) {
    SCOPED_TRACE(testing::Message() << written.size() << " written, " << s.put << " more");
    if (s.put != 0) put(s.put);
    if (s.allow) movie_input_allow_begun_block(kVb);
    call_game_args(&ctx, AA_viBufAddDMA, kVb);
    ASSERT_EQ(mpeg2_total_received(dec), s.received);
    EXPECT_EQ(movie_input_exhausted(kVb), s.exhausted);
    EXPECT_EQ(mem_read32(kD4Chcr) & 0x100u, 0u);
    // The writer goes on where it stopped: the part handed over still counts as unqueued.
    EXPECT_EQ(((word(kDmaStart) + word(kDmaN)) * 2048 + word(kPending)) % (4 * 2048),
              static_cast<int32_t>(written.size() % (4 * 2048)));
  }
  ASSERT_EQ(dec->dropped, 0u);
  EXPECT_TRUE(std::equal(dec->input.begin(), dec->input.end(), written.begin()));
  hle_reset_mpeg_for_tests();
}

// The time-stamp table is as long as the ring's record says: the reset's clearing, the search
// for the stamp entering the IPU and the trim under a new packet take from the work share an
// entry at a time, and a share that gives out ends each where it stands (the entries past it as
// they were, no stamp found there).
TEST_F(MovieVideoRingTest, StampWalksTakeFromTheShareAndASpentShareEndsThem) {
  constexpr GuestAddr kBigTable = 0x00200000;
  constexpr uint32_t kEntries = 0x40000;  // 6 MiB of entries
  auto fill = [&](int32_t len) {
    for (uint32_t i = 0; i < kEntries; ++i) {
      const GuestAddr e = kBigTable + video_ts::kBytes * i;
      mem_write64(e + video_ts::kPts, 100 + i);
      mem_write64(e + video_ts::kDts, 100 + i);
      mem_write32(e + video_ts::kPos, 0);
      mem_write32(e + video_ts::kLen, static_cast<uint32_t>(len));
    }
  };
  const GuestAddr last = kBigTable + video_ts::kBytes * (kEntries - 1);
  struct Walk {
    const char* what;
    int32_t len;                          // every entry's length before the walk
    std::function<void()> run;
    uint32_t first_len, untouched_len;    // the first entry's length after, and one left as it was
    bool search = false;                  // the last entry covers the IPU's byte: only a whole walk finds it
  } walks[] = {
      {"the reset clears", 7, [&] { call_game_args(&ctx, AA_viBufReset, kVb); }, 0, 7},
      {"a new packet trims", 1000,
       [&] {
         mem_write32(0x00510000 + video_ts::kPos, 0);
         mem_write32(0x00510000 + video_ts::kLen, 1);
         call_game_args(&ctx, AA_viBufModifyPts, kVb, 0x00510000);
       },
       999, 1000},
      {"the search reaches the last entry", 0,
       [&] {
         mem_write32(last + video_ts::kPos, 100);
         mem_write32(last + video_ts::kLen, 10);
         mem_write32(kD4Madr, kData + 105);
         call_game_args(&ctx, AA_viBufGetTs, kVb, 0x00520000);
       },
       0, 10, true},
  };
  for (const Walk& w : walks) {
    for (const bool spend : {false, true}) {
      SCOPED_TRACE(std::string(w.what) + (spend ? ", share spent" : ", share whole"));
      create(1, 8);
      mem_write32(kVb + kTsTable, kBigTable);
      mem_write32(kVb + kNTs, kEntries);
      mem_write32(kVb + kTsCount, kEntries);
      fill(w.len);
      const uint64_t share = spend ? 100'000 : kWorkShareUnits;
      work_share_open(share);
      w.run();
      const bool spent = work_share_spent();
      const uint64_t taken = share - work_share_left();
      work_share_open();
      EXPECT_EQ(spent, spend);
      EXPECT_EQ(mem_read32(kBigTable + video_ts::kLen), w.first_len);
      if (w.search) {
        EXPECT_EQ(static_cast<int64_t>(mem_read64(0x00520000)), spend ? -1 : int64_t{100 + kEntries - 1});
      } else {
        EXPECT_EQ(mem_read32(last + video_ts::kLen), spend ? w.untouched_len : w.first_len);
      }
      if (!spent) EXPECT_GE(taken, uint64_t{kEntries});
    }
  }
}

}  // namespace
}  // namespace gm3::game
