#include "runtime/core/dma.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "runtime/gpu/renderer.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/packet_builders.h"

namespace gm3 {
namespace {

using test::DmaTagId;
using test::dma_reg;
using test::put_dma_tag;

constexpr uint32_t kChain = 0x100000;

class DmaTest : public test::GraphicsChainTest {
 protected:
  void SetUp() override {
    GraphicsChainTest::SetUp();
    gs_ = std::make_unique<test::GsRecorder>();
    irq_ = std::make_unique<test::InterruptRecorder>();
  }
  void TearDown() override {
    irq_.reset();
    gs_.reset();
    GraphicsChainTest::TearDown();
  }
  // Path 3 in the middle of a long IMAGE packet: every quadword the GIF channel delivers
  // shows up as one image event.
  static void open_image_packet() {
    const test::Qword tag = test::gif_tag({.nloop = 0x7FFF, .flg = 2});
    gif_path_transfer(3, tag.data(), 1);
  }
  // A data quadword that names itself.
  static void put_data(uint32_t at, uint64_t id) { mem_write128(at, test::qword(id, ~id).data()); }
  std::vector<uint64_t> delivered() const {
    std::vector<uint64_t> ids;
    for (const test::GsEvent& e : gs_->events) {
      uint64_t lo;
      std::memcpy(&lo, e.qword.data(), 8);
      if (e.image) ids.push_back(lo);
    }
    return ids;
  }
  const std::vector<std::string>& interrupts() const { return irq_->events; }

  std::unique_ptr<test::GsRecorder> gs_;
  std::unique_ptr<test::InterruptRecorder> irq_;
};

TEST_F(DmaTest, NormalTransferToVif1CompletesAndRaisesItsInterrupt) {
  test::VifStream s;
  s.unpack(3, 0, 3, 0x8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).pad_to_qword();
  ASSERT_EQ(s.qwc(), 4u);
  test::put_words(0x2000, s.data());
  test::dma_start_normal(kDmaVif1, 0x2000, 4);
  uint32_t q[4];
  std::memcpy(q, vu_data_memory(1) + 16 * 0xA, 16);
  EXPECT_EQ(q[3], 12u);
  EXPECT_EQ(dma_reg(kDmaVif1, kDmaQwc), 0u);
  EXPECT_EQ(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(mem_read32(kDmaDStat) & 0x3FF, 1u << 1);
  EXPECT_EQ(interrupts(), std::vector<std::string>{"dmac 1"});
}

TEST_F(DmaTest, UnpackSplitAcrossTwoTransfersRunsWhenItsDataIsComplete) {
  test::VifStream s;
  s.unpack(3, 0, 2, 0x30, {1, 2, 3, 4, 5, 6, 7, 8}).code(test::vif_code(test::vifcmd::kMark, 0, 0x66)).pad_to_qword();
  ASSERT_EQ(s.qwc(), 3u);
  test::put_words(0x2000, s.data());
  test::dma_start_normal(kDmaVif1, 0x2000, 2);  // ends inside the second vector
  uint32_t q[4];
  std::memcpy(q, vu_data_memory(1) + 16 * 0x30, 16);
  EXPECT_EQ(q[0], 0u);
  EXPECT_EQ(vif_state(1).mark, 0u);
  test::dma_start_normal(kDmaVif1, 0x2020, 1);
  std::memcpy(q, vu_data_memory(1) + 16 * 0x31, 16);
  EXPECT_EQ(q[3], 8u);
  EXPECT_EQ(vif_state(1).mark, 0x66u);
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 1", "dmac 1"}));
}

// A chain's tags take their units from the frame's share: a chain of many tags (each CNT with
// one image quadword) ends where the share is spent, the transfer ended (STR clear, its
// interrupt raised), the rest is not delivered and path 3 drops the image packet it was
// inside; in a whole share the same chain runs whole.
TEST_F(DmaTest, AChainEndsWhereTheFramesShareIsSpent) {
  constexpr uint32_t kTags = 4000;
  for (uint32_t k = 0; k < kTags; ++k) {
    put_dma_tag(kChain + 0x20 * k, DmaTagId::kCnt, 1);
    put_data(kChain + 0x20 * k + 0x10, k);
  }
  put_dma_tag(kChain + 0x20 * kTags, DmaTagId::kEnd, 0);
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a whole share" : "a share of 1,000 tags");
    gs_->events.clear();
    irq_->events.clear();
    work_share_open(whole ? kWorkShareUnits : 1000 * (kDmaTagUnits + kDmaQwordUnits + kGifWriteUnits));
    open_image_packet();
    test::dma_start_chain(kDmaGif, kChain);
    const size_t got = delivered().size();
    if (whole) {
      EXPECT_EQ(got, kTags);
      EXPECT_FALSE(work_share_spent());
    } else {
      EXPECT_GT(got, 500u);
      EXPECT_LT(got, 1001u);
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(gif_path_state(3).active, 0);  // the part image packet dropped with the chain
    }
    EXPECT_EQ(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
    EXPECT_EQ(interrupts(), std::vector<std::string>{"dmac 2"});
    gif_path_state(3).active = 0;
  }
}

// The game's shape of a draw-control packet: a CNT whose quadword ends in DIRECT 4, then a REF
// of the four quadwords of GIF data (a tag and three A+D writes).
struct DirectByRef {
  static constexpr uint32_t kData = 0x180000;
  static test::GifPacket packet(uint64_t seed) {
    test::GifPacket p;
    p.tag({.nloop = 3, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x3D, seed).ad(0x3F, seed + 1).ad(0x06, seed + 2);
    return p;
  }
  static std::vector<uint32_t> direct_code() {
    test::VifStream s;
    s.nop().nop().nop().code(test::vif_code(test::vifcmd::kDirect, 0, 4));
    return s.data();
  }
  // The chain at `at`, its data at kData.
  static void put(uint32_t at, uint64_t seed) {
    put_dma_tag(at, DmaTagId::kCnt, 1);
    test::put_words(at + 0x10, direct_code());
    put_dma_tag(at + 0x20, DmaTagId::kRef, 4, kData);
    test::put_bytes(kData, packet(seed).bytes());
    put_dma_tag(at + 0x30, DmaTagId::kEnd, 0);
  }
};

// A chain cut by the share at any take (before the CNT, between the CNT that brought the DIRECT
// code and the REF of its data, at a VIF command or a GIF write) sends the GS only the start of
// what the whole chain sends, and the next frame's chain, in a whole share, sends what it sends
// after a whole frame: VIF1 and path 2 hold nothing of the cut one.
TEST_F(DmaTest, AChainCutAtAnyShareLeavesNoPartCommandForTheNextFrame) {
  constexpr uint32_t kNext = kChain + 0x1000;
  const auto frame = [&](uint64_t units, uint32_t chain, uint64_t seed) {
    DirectByRef::put(chain, seed);
    gs_->events.clear();
    work_share_open(units);
    test::dma_start_chain(kDmaVif1, chain);
    work_share_open();
    EXPECT_EQ(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
    return gs_->events;
  };
  const uint64_t before = work_share_taken_total();
  const std::vector<test::GsEvent> whole = frame(kWorkShareUnits, kChain, 0x100);
  const uint64_t need = work_share_taken_total() - before;
  ASSERT_EQ(whole, (std::vector<test::GsEvent>{test::gs_reg(0x3D, 0x100), test::gs_reg(0x3F, 0x101),
                                               test::gs_reg(0x06, 0x102)}));
  const std::vector<test::GsEvent> next = {test::gs_reg(0x3D, 0x200), test::gs_reg(0x3F, 0x201),
                                           test::gs_reg(0x06, 0x202)};
  for (uint64_t units = 0; units <= need; ++units) {
    SCOPED_TRACE(units);
    const std::vector<test::GsEvent> cut = frame(units, kChain, 0x100);
    ASSERT_LE(cut.size(), whole.size());
    ASSERT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    ASSERT_EQ(frame(kWorkShareUnits, kNext, 0x200), next);
  }
  work_share_reset_for_tests();
}

// The same for VIF0 and an UNPACK whose code and first word came in a CNT and whose other
// seven words come in a REF: a cut at any take leaves the UNPACK run whole or not at all, and the
// next frame's UNPACK writes VU0 data memory as it would after a whole frame.
TEST_F(DmaTest, AChainCutInsideAnUnpackLeavesVif0NoPartCommand) {
  constexpr uint32_t kData = 0x180000, kNext = kChain + 0x1000;
  const auto unpack = [](uint32_t addr, uint32_t first) {
    std::vector<uint32_t> w = {test::vif_code(test::vifcmd::kNop), test::vif_code(test::vifcmd::kNop),
                               test::vif_unpack_code(3, 0, 2, addr)};
    for (uint32_t k = 0; k < 8; ++k) w.push_back(first + k);
    w.push_back(test::vif_code(test::vifcmd::kNop));
    return w;  // three quadwords
  };
  const auto vu0 = [](uint32_t qword) {
    std::array<uint32_t, 8> v;
    std::memcpy(v.data(), vu_data_memory(0) + 16 * qword, 32);
    return v;
  };
  const std::vector<uint32_t> cut_words = unpack(0x10, 0x100);
  put_dma_tag(kChain, DmaTagId::kCnt, 1);
  test::put_words(kChain + 0x10, {cut_words.begin(), cut_words.begin() + 4});
  put_dma_tag(kChain + 0x20, DmaTagId::kRef, 2, kData);
  test::put_words(kData, {cut_words.begin() + 4, cut_words.end()});
  put_dma_tag(kChain + 0x30, DmaTagId::kEnd, 0);
  put_dma_tag(kNext, DmaTagId::kCnt, 3);
  test::put_words(kNext + 0x10, unpack(0x20, 0x200));
  put_dma_tag(kNext + 0x40, DmaTagId::kEnd, 0);
  const std::array<uint32_t, 8> untouched{}, cut_whole = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107},
                                next_whole = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207};
  const uint64_t before = work_share_taken_total();
  test::dma_start_chain(kDmaVif0, kChain);
  const uint64_t need = work_share_taken_total() - before;
  ASSERT_EQ(vu0(0x10), cut_whole);
  for (uint64_t units = 0; units <= need; ++units) {
    SCOPED_TRACE(units);
    std::memset(vu_data_memory(0), 0, 0x300);
    work_share_open(units);
    test::dma_start_chain(kDmaVif0, kChain);
    work_share_open();
    ASSERT_TRUE(vu0(0x10) == untouched || vu0(0x10) == cut_whole);
    test::dma_start_chain(kDmaVif0, kNext);
    ASSERT_EQ(vu0(0x20), next_whole);
  }
  work_share_reset_for_tests();
}

// A copy into the memory FIFO ring that the share refuses leaves VIF1, the ring's drain, without
// the rest of the DIRECT an earlier copy brought the code of: it drops that, and the next frame's
// packet, copied into the ring with a whole share, reaches the GS as it is.
TEST_F(DmaTest, ARefusedCopyIntoTheRingLeavesItsDrainNoPartCommand) {
  const uint32_t ring = 0x200000;
  mem_write32(kDmaDCtrl, 2u << 2);
  mem_write32(kDmaDRbor, ring);
  mem_write32(kDmaDRbsr, 0x3F0);
  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaMadr, ring);
  test::dma_start_chain(kDmaVif1, ring);
  const auto copy = [](uint32_t qwc) {
    mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaSadr, 0);
    test::dma_start_normal(kDmaFromSpr, dma_reg(kDmaFromSpr, kDmaMadr), qwc);
  };
  // The CNT with the DIRECT code reaches VIF1, which waits for the data.
  put_dma_tag(kScratchpadBase, DmaTagId::kCnt, 1);
  test::put_words(kScratchpadBase + 0x10, DirectByRef::direct_code());
  copy(2);
  ASSERT_NE(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  // The REF of its data: the share is spent.
  put_dma_tag(kScratchpadBase, DmaTagId::kRef, 4, DirectByRef::kData);
  test::put_bytes(DirectByRef::kData, DirectByRef::packet(0x100).bytes());
  work_share_open(0);
  copy(1);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(dma_reg(kDmaFromSpr, kDmaMadr), ring + 0x20);  // the ring as it was
  // The next frame: a whole packet, CNT with the DIRECT and its data, then END.
  work_share_open();
  gs_->events.clear();
  put_dma_tag(kScratchpadBase, DmaTagId::kCnt, 5);
  test::put_words(kScratchpadBase + 0x10, DirectByRef::direct_code());
  test::put_bytes(kScratchpadBase + 0x20, DirectByRef::packet(0x200).bytes());
  put_dma_tag(kScratchpadBase + 0x60, DmaTagId::kEnd, 0);
  copy(7);
  EXPECT_EQ(gs_->events, (std::vector<test::GsEvent>{test::gs_reg(0x3D, 0x200), test::gs_reg(0x3F, 0x201),
                                                      test::gs_reg(0x06, 0x202)}));
  EXPECT_EQ(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  work_share_reset_for_tests();
}

// A chain that loops never sends the rest of a command it delivered in part: VIF1 drops it,
// and the next chain's commands run as commands.
TEST_F(DmaTest, AChainThatStopsForGoodLeavesNoPartCommand) {
  put_dma_tag(kChain, DmaTagId::kCnt, 1);
  test::put_words(kChain + 0x10, DirectByRef::direct_code());
  put_dma_tag(kChain + 0x20, DmaTagId::kNext, 0, kChain + 0x20);  // names itself
  test::dma_start_chain(kDmaVif1, kChain);
  EXPECT_NE(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  mem_write32(dma_chcr_address(kDmaVif1), 0);  // the game gives up on it
  DirectByRef::put(kChain + 0x1000, 0x200);
  test::dma_start_chain(kDmaVif1, kChain + 0x1000);
  EXPECT_EQ(gs_->events, (std::vector<test::GsEvent>{test::gs_reg(0x3D, 0x200), test::gs_reg(0x3F, 0x201),
                                                      test::gs_reg(0x06, 0x202)}));
}

// Chains into the GS itself.
class DmaToGsTest : public test::GraphicsChainTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    GraphicsChainTest::SetUp();
    gs_reset_for_tests();
  }
  void TearDown() override {
    gs_reset_for_tests();
    gpu_frontend_reset_for_tests();
    work_share_reset_for_tests();
    GraphicsChainTest::TearDown();
  }
};
INSTANTIATE_TEST_SUITE_P(GifAndVif1, DmaToGsTest, ::testing::Values(kDmaGif, kDmaVif1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == kDmaGif ? "Path3" : "Path2");
                         });

// An upload of 16 x 1 PSMCT24 pixels into block `dbp` as the game packs one (A+D writes of
// BITBLTBUF, TRXPOS, TRXREG and TRXDIR, an IMAGE tag, three quadwords of pixels: 5, 5 and 6 of
// them, the first two leaving bytes to carry), its IMAGE data split over two tags: the first
// quadword after the tag, the other two by a REF of `data`. On VIF1 each part is a DIRECT.
void put_split_upload(int channel, uint32_t at, uint32_t data, uint32_t dbp, uint8_t first_byte) {
  test::GifPacket head, rest;
  head.tag({.nloop = 4, .nreg = 1, .regs = 0xE});
  head.ad(gsreg::kBitbltbuf, uint64_t{dbp} << 32 | 1ull << 48 | uint64_t{kPsmCt24} << 56);
  head.ad(gsreg::kTrxpos, 0);
  head.ad(gsreg::kTrxreg, 16 | 1ull << 32);
  head.ad(gsreg::kTrxdir, 0);
  head.tag({.nloop = 3, .eop = true, .flg = 2});
  for (int q = 0; q < 3; ++q) {
    test::Qword bytes;
    for (int k = 0; k < 16; ++k) bytes[k] = static_cast<uint8_t>(first_byte + 16 * q + k);
    (q == 0 ? head : rest).add(bytes);
  }
  test::put_bytes(data, rest.bytes());
  if (channel == kDmaGif) {
    put_dma_tag(at, DmaTagId::kCnt, head.qwc());
    test::put_bytes(at + 0x10, head.bytes());
    at += 0x10 + 0x10 * head.qwc();
  } else {
    test::VifStream s;
    s.nop().nop().nop().direct(head.bytes());
    put_dma_tag(at, DmaTagId::kCnt, s.qwc());
    test::put_words(at + 0x10, s.data());
    at += 0x10 + 0x10 * s.qwc();
    put_dma_tag(at, DmaTagId::kCnt, 1);
    test::put_words(at + 0x10, {0, 0, 0, test::vif_code(test::vifcmd::kDirect, 0, rest.qwc())});
    at += 0x20;
  }
  put_dma_tag(at, DmaTagId::kRef, rest.qwc(), data);
  put_dma_tag(at + 0x10, DmaTagId::kEnd, 0);
}

// A chain of an upload cut by the share at any take, then the next frame's chain of another
// upload with a whole share: the next upload stores what it stores after the first one sent
// whole (no bytes of the cut transfer carried into its first pixel, none of its data taken as
// the cut one's), and at the cut a GPU backend holds the pixels local memory was given.
TEST_P(DmaToGsTest, AChainCutInsideAnUploadLeavesTheNextFramesUploadAsAfterNoCut) {
  const int channel = GetParam();
  constexpr uint32_t kNext = kChain + 0x1000, kData = 0x180000;
  put_split_upload(channel, kChain, kData, 0, 1);
  put_split_upload(channel, kNext, kData + 0x1000, 64, 101);
  auto pixels = [](uint32_t dbp) {
    std::vector<uint32_t> px;
    for (uint32_t x = 0; x < 16; ++x) px.push_back(gs_read_pixel(kPsmCt24, dbp, 1, x, 0));
    return px;
  };
  work_share_open();
  const uint64_t before = work_share_taken_total();
  test::dma_start_chain(channel, kChain);
  const uint64_t need = work_share_taken_total() - before;
  test::dma_start_chain(channel, kNext);
  const std::vector<uint32_t> reference = pixels(64);
  ASSERT_EQ(reference[0], 101u | 102u << 8 | 103u << 16);
  ASSERT_EQ(reference[15], 146u | 147u << 8 | 148u << 16);

  int part_cuts = 0;  // cuts inside the transfer's data
  for (uint64_t units = 0; units < need; ++units) {
    SCOPED_TRACE(units);
    gs_reset_for_tests();
    gs_state().gpu_active = 1;  // a GPU backend beside local memory: uploads are stored and queued
    gpu_frontend_reset_for_tests();
    work_share_open(units);
    test::dma_start_chain(channel, kChain);
    ASSERT_TRUE(work_share_spent());
    const std::vector<uint32_t> stored = pixels(0);
    const auto given = static_cast<uint32_t>(std::count_if(stored.begin(), stored.end(), [](uint32_t v) { return v; }));
    uint32_t handed = 0;
    for (const GpuCommand& c : gpu_current_frame().commands)
      if (c.kind == CMD_UPLOAD) handed += c.op[6];
    if (given != 0 && given < 16) ++part_cuts;
    EXPECT_EQ(handed, given);
    work_share_open();
    test::dma_start_chain(channel, kNext);
    ASSERT_EQ(pixels(64), reference);
    EXPECT_EQ(gs_state().xfer_active, 0);
  }
  EXPECT_GT(part_cuts, 0);
}

TEST_F(DmaTest, CntThenEndLeavesTadrOnTheEndTag) {
  open_image_packet();
  put_dma_tag(kChain, DmaTagId::kCnt, 2);
  put_data(kChain + 0x10, 1);
  put_data(kChain + 0x20, 2);
  put_dma_tag(kChain + 0x30, DmaTagId::kEnd, 0);
  test::dma_start_chain(kDmaGif, kChain);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 0x30);
  EXPECT_EQ(dma_reg(kDmaGif, kDmaMadr), kChain + 0x40);
  EXPECT_EQ(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(interrupts(), std::vector<std::string>{"dmac 2"});
}

TEST_F(DmaTest, CallAndRetNestTwoDeepAndAThirdCallOnlyJumps) {
  open_image_packet();
  const uint32_t s1 = 0x110000, s2 = 0x120000, s3 = 0x130000;
  put_dma_tag(kChain, DmaTagId::kCall, 1, s1);
  put_data(kChain + 0x10, 0xA);
  put_dma_tag(kChain + 0x20, DmaTagId::kCnt, 1);
  put_data(kChain + 0x30, 0xF);
  put_dma_tag(kChain + 0x40, DmaTagId::kEnd, 0);
  put_dma_tag(s1, DmaTagId::kCall, 1, s2);
  put_data(s1 + 0x10, 0xB);
  put_dma_tag(s1 + 0x20, DmaTagId::kRet, 1);
  put_data(s1 + 0x30, 0xD);
  put_dma_tag(s2, DmaTagId::kCall, 1, s3);  // depth 2: no push
  put_data(s2 + 0x10, 0xC);
  put_dma_tag(s3, DmaTagId::kRet, 0);  // back to the second call's return address
  test::dma_start_chain(kDmaGif, kChain);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{0xA, 0xB, 0xC, 0xD, 0xF}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 0x40);
  EXPECT_EQ(dma_reg(kDmaGif, kDmaAsr0), kChain + 0x20);
  EXPECT_EQ(dma_reg(kDmaGif, kDmaAsr1), s1 + 0x20);
  EXPECT_EQ(dma_reg(kDmaGif, 0) & 0x30, 0u);  // ASP back to 0
  EXPECT_EQ(interrupts(), std::vector<std::string>{"dmac 2"});
}

TEST_F(DmaTest, RetAtDepthZeroAndRefeEndTheChain) {
  open_image_packet();
  put_dma_tag(kChain, DmaTagId::kCnt, 0);
  put_dma_tag(kChain + 0x10, DmaTagId::kRet, 1);
  put_data(kChain + 0x20, 7);
  test::dma_start_chain(kDmaGif, kChain);
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 0x10);

  const uint32_t refs = 0x140000;
  put_data(refs, 0x31);
  put_data(refs + 0x10, 0x32);
  put_data(refs + 0x20, 0x33);
  put_dma_tag(kChain + 0x100, DmaTagId::kRef, 1, refs);
  put_dma_tag(kChain + 0x110, DmaTagId::kRefs, 1, refs + 0x10);
  put_dma_tag(kChain + 0x120, DmaTagId::kRefe, 1, refs + 0x20);
  put_dma_tag(kChain + 0x130, DmaTagId::kCnt, 1);  // never reached
  test::dma_start_chain(kDmaGif, kChain + 0x100);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{7, 0x31, 0x32, 0x33}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 0x130);
  EXPECT_EQ(dma_reg(kDmaGif, kDmaMadr), refs + 0x30);
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 2", "dmac 2"}));
}

TEST_F(DmaTest, IrqBitEndsTheChainOnlyWithTie) {
  open_image_packet();
  put_dma_tag(kChain, DmaTagId::kCnt, 1, 0, true);
  put_data(kChain + 0x10, 1);
  put_dma_tag(kChain + 0x20, DmaTagId::kEnd, 1);
  put_data(kChain + 0x30, 2);
  test::dma_start_chain(kDmaGif, kChain);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{1, 2}));
  test::dma_start_chain(kDmaGif, kChain, test::kChcrTie);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{1, 2, 1}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 0x20);
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 2", "dmac 2"}));
}

TEST_F(DmaTest, TagTransferSendsEachTagsUpperHalfToTheVifFirst) {
  using test::vif_code;
  put_dma_tag(kChain, DmaTagId::kCnt, 1, 0, false, vif_code(test::vifcmd::kNop), test::vif_unpack_code(3, 0, 1, 5));
  test::put_words(kChain + 0x10, {1, 2, 3, 4});
  put_dma_tag(kChain + 0x20, DmaTagId::kEnd, 0, 0, false, vif_code(test::vifcmd::kMark, 0, 7), 0);
  test::dma_start_chain(kDmaVif1, kChain, test::kChcrTte);
  uint32_t q[4];
  std::memcpy(q, vu_data_memory(1) + 16 * 5, 16);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[3], 4u);
  EXPECT_EQ(vif_state(1).mark, 7u);
}

TEST_F(DmaTest, ChainModeSendsPendingQwcBeforeTheTags) {
  open_image_packet();
  put_data(0x3000, 0x50);
  put_dma_tag(kChain, DmaTagId::kEnd, 1);
  put_data(kChain + 0x10, 0x51);
  mem_write32(dma_chcr_address(kDmaGif) + kDmaMadr, 0x3000);
  mem_write32(dma_chcr_address(kDmaGif) + kDmaQwc, 1);
  mem_write32(dma_chcr_address(kDmaGif) + kDmaTadr, kChain);
  mem_write32(dma_chcr_address(kDmaGif), test::kChcrStr | test::kChcrChain);
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{0x50, 0x51}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaQwc), 0u);
}

TEST_F(DmaTest, ImageSplitAcrossTwoTransfersReachesTheGsInOrder) {
  test::GifPacket first, second;
  first.tag({.nloop = 3, .eop = true, .flg = 2}).qw(1, 0).qw(2, 0);
  second.qw(3, 0).tag({.nloop = 1, .eop = true, .nreg = 1, .regs = 0xE}).ad(0x3F, 9);
  test::put_bytes(0x4000, first.bytes());
  test::put_bytes(0x5000, second.bytes());
  test::dma_start_normal(kDmaGif, 0x4000, first.qwc());
  test::dma_start_normal(kDmaGif, 0x5000, second.qwc());
  const std::vector<test::GsEvent> expected = {test::gs_image(test::qword(1, 0)), test::gs_image(test::qword(2, 0)),
                                               test::gs_image(test::qword(3, 0)), test::gs_reg(0x3F, 9)};
  EXPECT_EQ(gs_->events, expected);
}

TEST_F(DmaTest, Vif1ChainOnAnEmptyRingWaitsForTheNextScratchpadTransfer) {
  const uint32_t ring = 0x200000;
  mem_write32(kDmaDCtrl, 2u << 2);
  mem_write32(kDmaDRbor, ring);
  mem_write32(kDmaDRbsr, 0x3F0);
  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaMadr, ring);
  test::dma_start_chain(kDmaVif1, ring);
  EXPECT_NE(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  EXPECT_TRUE(interrupts().empty());

  // The scratchpad holds a CNT with a MARK for VIF1, then END.
  test::VifStream s;
  s.code(test::vif_code(test::vifcmd::kMark, 0, 0x99)).pad_to_qword();
  put_dma_tag(kScratchpadBase, DmaTagId::kCnt, 1);
  test::put_words(kScratchpadBase + 0x10, s.data());
  put_dma_tag(kScratchpadBase + 0x20, DmaTagId::kEnd, 0);
  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaSadr, 0);
  test::dma_start_normal(kDmaFromSpr, ring, 3);
  EXPECT_EQ(vif_state(1).mark, 0x99u);
  EXPECT_EQ(dma_reg(kDmaVif1, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(dma_reg(kDmaFromSpr, kDmaMadr), ring + 0x30);
  EXPECT_EQ(mem_read32(kDmaDStat) & 0x3FF, (1u << 8) | (1u << 1));
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 8", "dmac 1"}));
}

TEST_F(DmaTest, GifRingWrapsAndAPartlyWrittenTagWaits) {
  open_image_packet();
  const uint32_t ring = 0x200000;
  mem_write32(kDmaDCtrl, 3u << 2);
  mem_write32(kDmaDRbor, ring);
  mem_write32(kDmaDRbsr, 0x3F0);
  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaMadr, ring + 0x3E0);
  test::dma_start_chain(kDmaGif, ring + 0x3E0);
  // CNT with two quadwords, END: four quadwords that cross the end of the 1 KB ring.
  put_dma_tag(kScratchpadBase, DmaTagId::kCnt, 2);
  put_data(kScratchpadBase + 0x10, 0x61);
  put_data(kScratchpadBase + 0x20, 0x62);
  put_dma_tag(kScratchpadBase + 0x30, DmaTagId::kEnd, 0);
  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaSadr, 0);
  test::dma_start_normal(kDmaFromSpr, ring + 0x3E0, 2);  // the tag and half its data
  EXPECT_TRUE(delivered().empty());
  EXPECT_NE(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(dma_reg(kDmaFromSpr, kDmaMadr), ring);  // the write pointer wrapped
  test::dma_start_normal(kDmaFromSpr, ring, 2);     // SADR went on to 0x20
  EXPECT_EQ(delivered(), (std::vector<uint64_t>{0x61, 0x62}));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), ring + 0x10);
  EXPECT_EQ(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 8", "dmac 8", "dmac 2"}));
}

TEST_F(DmaTest, LoopingChainStopsOnceRoundAndStaysStarted) {
  put_dma_tag(kChain, DmaTagId::kCall, 0, kChain);  // calls itself: depth stops at 2
  test::dma_start_chain(kDmaGif, kChain);
  EXPECT_NE(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
  EXPECT_EQ(dma_reg(kDmaGif, 0) & 0x30, 2u << 4);
  EXPECT_TRUE(interrupts().empty());
  // Three NEXT tags round a loop, each with a quadword: each is sent, the loop taken a few times
  // at most.
  open_image_packet();
  for (uint32_t k = 0; k < 3; ++k) {
    put_dma_tag(kChain + 0x100 * k, DmaTagId::kNext, 1, kChain + 0x100 * ((k + 1) % 3));
    put_data(kChain + 0x100 * k + 0x10, 0xD0 + k);
  }
  test::dma_start_chain(kDmaGif, kChain);
  const std::vector<uint64_t> got = delivered();
  ASSERT_GE(got.size(), 3u);
  EXPECT_LE(got.size(), 12u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], 0xD0 + i % 3) << i;
  EXPECT_NE(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u);
}

// Chains that end run to their end however many tags they have: 1,100,000 tags in a row, a
// subchain called 600,000 times (its tags met again under other return addresses), a toSPR
// chain of 110,000 tags.
TEST_F(DmaTest, LongChainsRunToTheirEnd) {
  constexpr uint32_t kSub = 0x01F00000;
  struct Case {
    const char* what;
    uint32_t tags;
    bool calls;
  };
  open_image_packet();
  for (const Case& c : {Case{"1,100,000 tags", 1100000, false}, Case{"a subchain called 600,000 times", 600000, true}}) {
    gs_->events.clear();
    irq_->events.clear();
    for (uint32_t k = 0; k < c.tags; ++k) {
      if (c.calls) put_dma_tag(kChain + 16 * k, DmaTagId::kCall, 0, kSub);
      else put_dma_tag(kChain + 16 * k, DmaTagId::kCnt, 0);
    }
    put_dma_tag(kSub, DmaTagId::kCnt, 0);
    put_dma_tag(kSub + 16, DmaTagId::kRet, 0);
    put_dma_tag(kChain + 16 * c.tags, DmaTagId::kEnd, 1);
    put_data(kChain + 16 * c.tags + 16, 0xE1);
    test::dma_start_chain(kDmaGif, kChain);
    EXPECT_EQ(delivered(), std::vector<uint64_t>{0xE1}) << c.what;
    EXPECT_EQ(dma_reg(kDmaGif, 0) & test::kChcrStr, 0u) << c.what;
    EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), kChain + 16 * c.tags) << c.what;
    EXPECT_EQ(interrupts(), std::vector<std::string>{"dmac 2"}) << c.what;
  }
  constexpr uint32_t kSprTags = 110000;
  for (uint32_t k = 0; k < kSprTags; ++k) put_dma_tag(kChain + 16 * k, DmaTagId::kCnt, 0);
  put_dma_tag(kChain + 16 * kSprTags, DmaTagId::kEnd, 1);
  put_data(kChain + 16 * kSprTags + 16, 0xE2);
  mem_write32(dma_chcr_address(kDmaToSpr) + kDmaSadr, 0x100);
  test::dma_start_chain(kDmaToSpr, kChain);
  uint64_t lo;
  std::memcpy(&lo, memory_detail::g_scratchpad + 0x100, 8);
  EXPECT_EQ(lo, 0xE2u);
}

// A chain of REF tags of QWC 0xFFFF, none met twice: the walk stops before it moves more than
// four times guest RAM, unfinished.
TEST_F(DmaTest, AWalkStopsAtFourTimesRamInQuadwords) {
  for (uint32_t k = 0; k < 200; ++k) put_dma_tag(kChain + 16 * k, DmaTagId::kRef, 0xFFFF, 0x00400000);
  test::dma_start_chain(kDmaFromIpu, kChain);
  const uint32_t sent = 4 * kGuestRamBytes / 16 / 0xFFFF;  // whole tags within the bound
  EXPECT_EQ(dma_reg(kDmaFromIpu, kDmaTadr), kChain + 16 * sent);
  EXPECT_NE(dma_reg(kDmaFromIpu, 0) & test::kChcrStr, 0u);
}

TEST_F(DmaTest, SelfLinkedTagsWithLargeQwcStopOnceRound) {
  // NEXT to itself with QWC 0xFFFF: a million such tags would move 16 GB.
  struct Case {
    const char* what;
    int channel;
    bool stays_started;
  };
  const Case cases[] = {{"GIF", kDmaGif, true}, {"toSPR", kDmaToSpr, false}};
  for (const Case& c : cases) {
    put_dma_tag(kChain, DmaTagId::kNext, 0xFFFF, kChain);
    test::dma_start_chain(c.channel, kChain);
    EXPECT_EQ((dma_reg(c.channel, 0) & test::kChcrStr) != 0, c.stays_started) << c.what;
    EXPECT_EQ(dma_reg(c.channel, kDmaTadr), kChain) << c.what;
  }
}

TEST_F(DmaTest, AddressesOutsideRamOrScratchpadWrapIntoThem) {
  open_image_packet();
  // A CNT on the last quadword of RAM: its data wraps to RAM 0.
  put_dma_tag(0x01FFFFF0, DmaTagId::kCnt, 2);
  put_data(0x0, 0x71);
  put_data(0x10, 0x72);
  put_dma_tag(0x20, DmaTagId::kNext, 0, 0x12000100);  // a register address names RAM 0x100
  put_dma_tag(0x100, DmaTagId::kNext, 0, 0x80003FF0);
  put_dma_tag(kScratchpadBase + 0x3FF0, DmaTagId::kRef, 1, 0xFFFFFFF0);  // scratchpad 0x3FF0 and 0xFFFFFFF0
  put_dma_tag(kScratchpadBase, DmaTagId::kEnd, 0);
  test::dma_start_chain(kDmaGif, 0x01FFFFF0);
  // The REF data at 0xFFFFFFF0 is the scratchpad's last quadword: the REF tag itself.
  const std::vector<uint64_t> got = delivered();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], 0x71u);
  EXPECT_EQ(got[1], 0x72u);
  EXPECT_EQ(got[2], test::dma_tag(DmaTagId::kRef, 1, 0xFFFFFFF0));
  EXPECT_EQ(dma_reg(kDmaGif, kDmaTadr), 0x80004000u);
  // A normal transfer from the end of the scratchpad wraps to its start.
  put_data(kScratchpadBase + 0x10, 0x90);
  put_data(kScratchpadBase + 0x3FF0, 0x8F);
  test::dma_start_normal(kDmaGif, 0x80003FF0, 1);
  test::dma_start_normal(kDmaGif, 0x80007FF0, 3);
  EXPECT_EQ(delivered().back(), 0x90u);
  EXPECT_EQ(delivered().size(), 7u);
  EXPECT_EQ(unmapped_access_count(), 0u);
}

TEST_F(DmaTest, ScratchpadChannelsCopyWrapAndWalkChains) {
  uint8_t* spr = memory_detail::g_scratchpad;
  put_data(0x1000, 0xA1);
  put_data(0x1010, 0xA2);
  mem_write32(dma_chcr_address(kDmaToSpr) + kDmaSadr, 0x3FF0);
  test::dma_start_normal(kDmaToSpr, 0x1000, 2);
  uint64_t lo;
  std::memcpy(&lo, spr + 0x3FF0, 8);
  EXPECT_EQ(lo, 0xA1u);
  std::memcpy(&lo, spr, 8);
  EXPECT_EQ(lo, 0xA2u);
  EXPECT_EQ(dma_reg(kDmaToSpr, kDmaMadr), 0x1020u);
  EXPECT_EQ(dma_reg(kDmaToSpr, kDmaSadr), 0x4010u);

  mem_write32(dma_chcr_address(kDmaFromSpr) + kDmaSadr, 0x3FF0);
  test::dma_start_normal(kDmaFromSpr, 0x6000, 2);
  EXPECT_EQ(mem_read64(0x6000), 0xA1u);
  EXPECT_EQ(mem_read64(0x6010), 0xA2u);

  // A toSPR chain: CNT, REF, END, written from the starting SADR on; CALL would stop it.
  put_dma_tag(kChain, DmaTagId::kCnt, 1);
  put_data(kChain + 0x10, 0xB1);
  put_dma_tag(kChain + 0x20, DmaTagId::kRef, 1, 0x7000);
  put_data(0x7000, 0xB2);
  put_dma_tag(kChain + 0x30, DmaTagId::kEnd, 1);
  put_data(kChain + 0x40, 0xB3);
  mem_write32(dma_chcr_address(kDmaToSpr) + kDmaSadr, 0x3FF0);
  test::dma_start_chain(kDmaToSpr, kChain);
  for (const auto& [off, id] : std::vector<std::pair<uint32_t, uint64_t>>{{0x3FF0, 0xB1}, {0, 0xB2}, {0x10, 0xB3}}) {
    std::memcpy(&lo, spr + off, 8);
    EXPECT_EQ(lo, id) << std::hex << off;
  }
  EXPECT_EQ(dma_reg(kDmaToSpr, kDmaTadr), kChain);
  put_dma_tag(kChain + 0x100, DmaTagId::kCall, 1, kChain);
  put_data(kChain + 0x110, 0xC1);
  test::dma_start_chain(kDmaToSpr, kChain + 0x100);
  std::memcpy(&lo, spr + 0x3FF0, 8);
  EXPECT_EQ(lo, 0xB1u);
  EXPECT_EQ(mem_read32(kDmaDStat) & 0x3FF, (1u << 9) | (1u << 8));
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 9", "dmac 8", "dmac 9", "dmac 9"}));
}

TEST_F(DmaTest, ChannelsWithoutReceiverAndInterleaveModeComplete) {
  open_image_packet();
  put_dma_tag(kChain, DmaTagId::kCnt, 1);
  put_data(kChain + 0x10, 1);
  put_dma_tag(kChain + 0x20, DmaTagId::kEnd, 0);
  test::dma_start_chain(kDmaFromIpu, kChain);
  EXPECT_EQ(dma_reg(kDmaFromIpu, kDmaTadr), kChain + 0x20);
  test::dma_start_normal(kDmaSif0, 0x1000, 4);
  test::dma_start_normal(kDmaGif, 0x1000, 4, 2u << 2);  // interleave: nothing moves
  EXPECT_TRUE(delivered().empty());
  EXPECT_EQ(interrupts(), (std::vector<std::string>{"dmac 3", "dmac 5", "dmac 2"}));
  EXPECT_EQ(dma_swap_toipu_madr(0x1234), 0u);
  EXPECT_EQ(dma_swap_toipu_madr(0), 0x1234u);
}

TEST_F(DmaTest, TraceAndMfifoDumpLines) {
  test::LogCapture log;
  startup_options().trace_dma = true;
  test::dma_start_normal(kDmaSif1, 0x1230, 5);
  startup_options().trace_dma = false;
  mem_write32(kDmaDRbor, 0x200000);
  mem_write32(kDmaDRbsr, 0x3F0);
  mem_write32(dma_chcr_address(kDmaVif1) + kDmaTadr, 0x200410);
  put_dma_tag(0x200010, DmaTagId::kCnt, 3);
  dump_mfifo("watchdog");
  const std::string text = log.text();
  EXPECT_NE(text.find("DMA ch6 chcr=00000100 madr=00001230 qwc=5 tadr=00000000"), std::string::npos) << text;
  EXPECT_NE(text.find("MFIFO [watchdog]: D_CTRL=00000000 ch1 CHCR=00000000 TADR=00200410  fromSPR MADR=00000000  "
                      "RBOR=00200000 RBSR=000003F0  tag@TADR=0000000010000003 (qwc=3 id=1)"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace gm3
