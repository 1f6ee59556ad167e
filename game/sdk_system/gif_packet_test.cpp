// The GIF packet builder: the records it writes, and its packets sent as DMA chains through
// the runtime's GIF channel into the GS.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "tests/support/graphics_library_fixture.h"

namespace gm3::game {
namespace {

using Write = std::pair<uint32_t, uint64_t>;
using namespace gif_packet;

// The recorder's lambdas capture nothing, so the list they append to sits at namespace scope and
// SetUp empties it before each test.
std::vector<Write> g_writes;
// The second callback appends a marker entry, so any use of it would break the exact comparison of
// writes in the chain test.
const GifOutput kRecorder = {[](uint32_t addr, uint64_t value) { g_writes.emplace_back(addr, value); },
                             [](const uint8_t*) { g_writes.emplace_back(0xFFFF, 0); }};

constexpr GuestAddr kPk = 0x00200000, kBuf = 0x00210000, kData = 0x00220000;

// Drives the builder through guest registers as a caller would. The packet's state stays in guest
// memory at kPk between calls, so the helpers must run in packet order: a DMA tag, a GIF tag, its
// data, then the closes.
class GifPacket : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    g_writes.clear();
    // The fill is nonzero so that padding words written as zero can be told from memory that was
    // not written.
    for (uint32_t k = 0; k < 0x500; k += 4) mem_write32(kBuf + k, 0xCCCCCCCC);
  }
  uint32_t cur() { return mem_read32(kPk + kCurrent); }
  void init() {
    run(game::sceGifPkInit, {kPk, kBuf});
    run(game::sceGifPkReset, {kPk});
  }
  // The words 0x11 and 0x22 differ from the 0x33 and 0x44 of end(), so a check can tell which tag
  // it is reading.
  void cnt(uint32_t flags = 0) { run(game::sceGifPkCnt, {kPk, 0x11, 0x22, flags}); }
  void end() { run(game::sceGifPkEnd, {kPk, 0x33, 0x44, 0}); }
  // The builder stores a1 as one 128-bit value, so both 64-bit halves of the register are set
  // here.
  void open(uint64_t lo, uint64_t hi) {
    main_ctx.set_a0(kPk);
    main_ctx.gpr[kA1].ud[0] = lo;
    main_ctx.gpr[kA1].ud[1] = hi;
    call_game(&main_ctx, game::sceGifPkOpenGifTag);
  }
  void ad(uint32_t reg, uint64_t data) {
    main_ctx.set_a0(kPk);
    main_ctx.set_a1(reg);
    main_ctx.set_r64(kA2, data);
    call_game(&main_ctx, game::sceGifPkAddGsAD);
  }
  void close() { run(game::sceGifPkCloseGifTag, {kPk}); }
  void terminate() { run(game::sceGifPkTerminate, {kPk}); }
  // Reserving moves the position by 4 * n bytes without aligning it, which lets a test stop in
  // mid-quadword. The values are nonzero, so they can't pass for padding.
  void words(uint32_t n) {
    const uint32_t at = run(game::sceGifPkReserve, {kPk, n});
    for (uint32_t k = 0; k < n; ++k) mem_write32(at + 4 * k, 0x5000 + k);
  }
  // The low bits are zero because closing adds the loop count to the tag instead of replacing a
  // field.
  static constexpr uint64_t kAdTag = uint64_t{1} << 60;  // PACKED, NREG 1, EOP 0
};

TEST_F(GifPacket, InitAndResetSetThePositionsOnly) {
  mem_write32(kPk + kGifTag, 0x1234);
  mem_write32(kPk + kDmaTag, 0x5678);
  run(game::sceGifPkInit, {kPk, kBuf});
  EXPECT_EQ(mem_read32(kPk + kCurrent), kBuf);
  EXPECT_EQ(mem_read32(kPk + kBase), kBuf);
  EXPECT_EQ(mem_read32(kPk + kDmaTag), 0u);
  EXPECT_EQ(mem_read32(kPk + kGifTag), 0x1234u);  // untouched
  mem_write32(kPk + kCurrent, kBuf + 0x40);
  mem_write32(kPk + kDmaTag, kBuf);
  run(game::sceGifPkReset, {kPk});
  EXPECT_EQ(cur(), kBuf);
  EXPECT_EQ(mem_read32(kPk + kDmaTag), 0u);
}

// Layout from kBuf: cnt tag at 0, GIF tag at 16, writes at 32, 48 and 64, end tag at 80. Opening
// the end tag closes the cnt tag with 80 / 16 - 1 = 4 quadwords.
TEST_F(GifPacket, CntTagWithThreeWritesAndAnEndTag) {
  init();
  cnt();
  open(kAdTag | 1ull << 15, 0xE);
  ad(0x3F, 0);
  ad(0x45, 1);
  ad(0x46, 0x123456789ull);
  close();
  end();
  // Closes the end tag. Nothing follows it, so its count is 16 / 16 - 1 = 0.
  terminate();
  EXPECT_EQ(cur(), kBuf + 96);
  EXPECT_EQ(mem_read32(kBuf + 0), 0x10000004u);  // cnt, QWC 4
  EXPECT_EQ(mem_read32(kBuf + 4), 0u);
  EXPECT_EQ(mem_read32(kBuf + 8), 0x11u);
  EXPECT_EQ(mem_read32(kBuf + 12), 0x22u);
  EXPECT_EQ(mem_read64(kBuf + 16), kAdTag | 1ull << 15 | 3);  // NLOOP 3
  EXPECT_EQ(mem_read64(kBuf + 24), 0xEu);
  EXPECT_EQ(mem_read64(kBuf + 64), 0x123456789ull);
  EXPECT_EQ(mem_read64(kBuf + 72), 0x46u);
  EXPECT_EQ(mem_read32(kBuf + 80), 0x70000000u);  // end, QWC 0
  EXPECT_EQ(mem_read32(kBuf + 88), 0x33u);
  EXPECT_EQ(mem_read32(kPk + kDmaTag), 0u);
  EXPECT_EQ(mem_read32(kPk + kGifTag), 0u);
}

TEST_F(GifPacket, TerminatePadsWithZeroWordsAndCountsTheOpenTagsQuadwords) {
  init();
  words(3);
  // No DMA tag is open yet, so this call only pads 12 bytes to 16.
  terminate();
  EXPECT_EQ(cur(), kBuf + 16);
  EXPECT_EQ(mem_read32(kBuf + 8), 0x5002u);
  EXPECT_EQ(mem_read32(kBuf + 12), 0u);  // one zero word
  cnt(0x80000000);  // the flags go into word 0
  // The six words end at 56 and are padded to 64. The tag is at 16, so its count is 48 / 16 - 1 =
  // 2.
  words(6);
  terminate();
  EXPECT_EQ(cur(), kBuf + 64);
  EXPECT_EQ(mem_read32(kBuf + 16), 0x90000002u);
  EXPECT_EQ(mem_read32(kBuf + 60), 0u);
  // A second terminate has no tag left to patch.
  terminate();
  // The count is added to word 0, so patching the same tag twice would make it 4 here. Clearing
  // the open tag prevents that.
  EXPECT_EQ(mem_read32(kBuf + 16), 0x90000002u);
  EXPECT_EQ(cur(), kBuf + 64);
}

// The loop count is rounded up when the data does not fill the last loop: five quadwords with NREG
// 4 give (5 + 3) / 4 = 2. REGLIST counts 64-bit words instead, so three of them with NREG 2 give
// (3 + 1) / 2 = 2.
TEST_F(GifPacket, CloseGifTagCountsLoopsByFormat) {
  struct Case {
    const char* name;
    uint64_t lo;
    uint32_t data_words;  // 32-bit words written after the tag
    uint64_t nloop;
    uint32_t padded_to;  // bytes after the tag
  } cases[] = {
      {"PACKED, NREG 1", kAdTag, 12, 3, 48},
      {"PACKED, NREG 4, five quadwords", 4ull << 60, 20, 2, 80},
      {"PACKED, NREG 0 reads as 16", 0, 20, 1, 80},
      {"PACKED, NREG 0, seventeen quadwords", 0, 68, 2, 272},
      {"IMAGE, not divided", 2ull << 58 | 1ull << 60, 256, 64, 1024},
      {"REGLIST, NREG 2, three 64-bit words", 1ull << 58 | 2ull << 60, 6, 2, 32},
      {"REGLIST, NREG 1, one word short of a 64-bit word", 1ull << 58 | 1ull << 60, 3, 1, 16},
      {"nothing written", kAdTag, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one buffer, so the fill is renewed to keep the check just past the padding
    // meaningful.
    for (uint32_t k = 0; k < 0x500; k += 4) mem_write32(kBuf + k, 0xCCCCCCCC);
    init();
    open(c.lo, 0x1234);
    words(c.data_words);
    close();
    EXPECT_EQ(mem_read64(kBuf), c.lo + c.nloop);
    EXPECT_EQ(mem_read64(kBuf + 8), 0x1234u);
    EXPECT_EQ(cur(), kBuf + 16 + c.padded_to);
    for (uint32_t k = c.data_words; k < c.padded_to / 4; ++k) EXPECT_EQ(mem_read32(kBuf + 16 + 4 * k), 0u) << k;
    EXPECT_EQ(mem_read32(kBuf + 16 + c.padded_to), 0xCCCCCCCCu);
    EXPECT_EQ(mem_read32(kPk + kGifTag), 0u);
  }
}

// The store address is rounded down to kBuf, while the recorded tag and the new position keep the
// offset of 4, giving 4 + 16 = 20.
TEST_F(GifPacket, OpenGifTagStoresAQuadwordBelowAnUnalignedPosition) {
  init();
  words(1);
  open(kAdTag, 0xE);
  EXPECT_EQ(mem_read64(kBuf), kAdTag);  // over the reserved word
  EXPECT_EQ(mem_read32(kPk + kGifTag), kBuf + 4);
  EXPECT_EQ(cur(), kBuf + 20);
}

TEST_F(GifPacket, RefTagIsCompleteWhenWritten) {
  init();
  cnt();
  open(kAdTag, 0xE);
  ad(0x3F, 0);
  close();
  // Word 3 and the flags travel in t0 and t1, beyond the four arguments passed to run.
  main_ctx.set_r32(kT0, 0x66);
  main_ctx.set_r32(kT1, 0x80000000);
  run(game::sceGifPkRef, {kPk, 0xF0001230, 7, 0x55});
  EXPECT_EQ(mem_read32(kBuf), 0x10000002u);  // the cnt tag closed by the ref
  EXPECT_EQ(mem_read32(kBuf + 48), 0xB0000007u);  // ref, IRQ, QWC 7
  EXPECT_EQ(mem_read32(kBuf + 52), 0x90001230u);  // bits 29 and 30 cleared, SPR kept
  EXPECT_EQ(mem_read32(kBuf + 56), 0x55u);
  EXPECT_EQ(mem_read32(kBuf + 60), 0x66u);
  EXPECT_EQ(mem_read32(kPk + kDmaTag), 0u);
  EXPECT_EQ(cur(), kBuf + 64);
  terminate();
  EXPECT_EQ(mem_read32(kBuf + 48), 0xB0000007u);
  EXPECT_EQ(cur(), kBuf + 64);
}

// The ref tag's data lies outside the packet, so its two writes must arrive between those of the
// cnt tag and those of the end tag.
TEST_F(GifPacket, APacketSentAsADmaChainReachesTheGsInOrder) {
  gif_set_output(&kRecorder);
  put_dma_tables();
  // Data that a ref tag points at: its own GIF tag and two writes.
  mem_write64(kData, kAdTag | 2);
  mem_write64(kData + 8, 0xE);
  for (uint32_t k = 0; k < 2; ++k) {
    mem_write64(kData + 16 + 16 * k, 0x700 + k);
    mem_write64(kData + 24 + 16 * k, 0x42 + k);
  }
  init();
  cnt();
  open(kAdTag, 0xE);
  ad(0x3F, 0x100);
  ad(0x45, 0x101);
  close();
  main_ctx.set_r32(kT0, 0);
  main_ctx.set_r32(kT1, 0);
  // Three quadwords: the GIF tag at kData and its two writes.
  run(game::sceGifPkRef, {kPk, kData, 3, 0});
  end();
  open(kAdTag | 1ull << 15, 0xE);
  ad(0x46, 0x102);
  close();
  // Must come before the send. Until it runs, the end tag's count is 0; here it becomes 48 / 16 -
  // 1 = 2, covering the GIF tag and its write.
  terminate();
  const uint32_t chan = run(game::sceDmaGetChan, {2});
  run(game::sceDmaSend, {chan, kBuf});
  EXPECT_EQ(g_writes, (std::vector<Write>{{0x3F, 0x100}, {0x45, 0x101}, {0x42, 0x700}, {0x43, 0x701}, {0x46, 0x102}}));
  // A clear STR bit shows that the channel has stopped, so the chain ran to its end tag.
  EXPECT_EQ(mem_read32(chan) & dma_reg::kChcrStr, 0u);
}

}  // namespace
}  // namespace gm3::game
