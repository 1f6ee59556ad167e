#include "game/main/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "game/functions.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr A = kJuncAllocArea;
constexpr GuestAddr kVar = 0x00100000;  // a caller's pointer variable

uint32_t rd(GuestAddr a) { return mem_read32(a); }

class HeapTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_heap_reports_for_tests();
    doubles.stub("memset", [](Ctx* c, test::RecordedCall&) {
      for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, static_cast<uint8_t>(c->a1()));
    });
    doubles.stub("printf", [](Ctx* c, test::RecordedCall& call) { call.extra.push_back(c->r64(kA3)); });
    doubles.stub("fs_error", 0);
  }

  void init(GuestAddr heap = kHeapJunc, GuestAddr area = A, uint32_t size = kJuncAllocBytes) {
    ctx.set_a0(heap);
    ctx.set_a1(area);
    ctx.set_a2(size);
    ctx.set_a3(kHeapJuncLabel);
    call_game(&ctx, QelAllocInit);
  }
  uint32_t alloc(int32_t size, int32_t align, GuestAddr heap = kHeapJunc) {
    ctx.set_a0(heap);
    ctx.set_a1(static_cast<uint32_t>(size));
    ctx.set_a2(static_cast<uint32_t>(align));
    call_game(&ctx, _QelAlloc);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  void free_at(GuestAddr var, GuestAddr heap = kHeapJunc) {
    ctx.set_a0(heap);
    ctx.set_a1(var);
    call_game(&ctx, _QelFree);
  }
  void free_ptr(uint32_t ptr) {
    mem_write32(kVar, ptr);
    free_at(kVar);
    EXPECT_EQ(rd(kVar), 0u);
  }
  // A free that must leave the block and the caller's variable as they are.
  void free_ptr_kept(uint32_t ptr) {
    mem_write32(kVar, ptr);
    free_at(kVar);
    EXPECT_EQ(rd(kVar), ptr);
    EXPECT_NE(rd(ptr - kQelBlockBytes + kQelBlockInUse), 0u);
  }
  uint32_t used_border() {
    ctx.set_a0(kHeapJunc);
    call_game(&ctx, QelAllocUsedBorderCheck);
    return ctx.v0();
  }
  uint32_t search_start() const { return rd(kHeapJunc + kQelHeapSearchStart); }
  int32_t used_count() const { return static_cast<int32_t>(rd(kHeapJunc + kQelHeapUsedCount)); }
  std::vector<uint32_t> fs_error_lines() const {
    std::vector<uint32_t> lines;
    for (const auto& c : doubles.calls_of("fs_error")) lines.push_back(c.a[1]);
    return lines;
  }

  // Every invariant of the block list; returns the blocks in use by address (data -> size).
  std::map<uint32_t, int32_t> check_heap(GuestAddr heap = kHeapJunc) {
    std::map<uint32_t, int32_t> in_use;
    const uint32_t base = rd(heap + kQelHeapAreaBase), size = rd(heap + kQelHeapAreaSize);
    uint32_t b = base, prev = 0;
    while (b != 0) {
      EXPECT_EQ(rd(b + kQelBlockPrev), prev) << std::hex << b;
      const int32_t bsize = static_cast<int32_t>(rd(b + kQelBlockSize));
      EXPECT_GE(bsize, kQelMinBlockBytes) << std::hex << b;
      const uint32_t next = rd(b + kQelBlockNext);
      if (next != 0) EXPECT_EQ(next, b + static_cast<uint32_t>(bsize)) << std::hex << b;
      else EXPECT_EQ(b + static_cast<uint32_t>(bsize), base + size);
      if (rd(b + kQelBlockInUse) != 0) in_use[b + kQelBlockBytes] = static_cast<int32_t>(rd(b + kQelBlockInUse));
      if (::testing::Test::HasFailure()) break;
      prev = b;
      b = next;
    }
    EXPECT_EQ(static_cast<int32_t>(rd(heap + kQelHeapUsedCount)), static_cast<int32_t>(in_use.size()));
    return in_use;
  }

  test::GameDoubles doubles;
};

// A damaged list of in-use blocks that runs on over the whole area is searched as far as the
// frame's work share reaches, each block taking its read: the search ends there with no block
// (0) and without the heap-full report or the list's display, the refusal said once however
// many allocations the spent share refuses; the next share finds room again in a heap that has
// it.
TEST_F(HeapTest, ASearchOverADamagedListEndsWhereTheFramesShareEnds) {
  test::LogCapture log;
  init();
  constexpr uint32_t kBlocks = 20000;
  const GuestAddr first = rd(kHeapJunc + kQelHeapSearchStart);
  const GuestAddr chain = 0x01000000;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const GuestAddr b = chain + 32 * i;
    mem_write32(b + kQelBlockInUse, 1);
    mem_write32(b + kQelBlockSize, 32);
    mem_write32(b + kQelBlockNext, i + 1 < kBlocks ? b + 32 : chain);  // a ring: no end
  }
  mem_write32(kHeapJunc + kQelHeapSearchStart, chain);
  work_share_open(100'000);
  EXPECT_EQ(alloc(64, 16), 0u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(alloc(32, 4), 0u);  // the spent share refuses the next one at once
  EXPECT_TRUE(fs_error_lines().empty());
  EXPECT_TRUE(doubles.calls_of("printf").empty());
  EXPECT_EQ(log.count("_QelAlloc: the frame's work share is spent"), 1) << log.text();
  work_share_open();
  mem_write32(kHeapJunc + kQelHeapSearchStart, first);
  EXPECT_NE(alloc(64, 16), 0u);
}

TEST_F(HeapTest, InitClearsTheAreaAndLeavesTheHeadersTail) {
  for (uint32_t k = 0; k < 52; k += 4) mem_write32(kHeapJunc + k, 0xEEEEEEEE);
  mem_write32(A + 1000, 0x12345678);
  init();
  EXPECT_EQ(rd(A + 1000), 0u);
  EXPECT_EQ(rd(kHeapJunc + kQelHeapLabel), kHeapJuncLabel);
  EXPECT_EQ(rd(kHeapJunc + kQelHeapAreaSize), kJuncAllocBytes);
  EXPECT_EQ(rd(kHeapJunc + kQelHeapAreaBase), A);
  EXPECT_EQ(used_count(), 0);
  EXPECT_EQ(search_start(), A);
  for (uint32_t k = 20; k < 52; k += 4) EXPECT_EQ(rd(kHeapJunc + k), 0xEEEEEEEEu) << k;
  EXPECT_EQ(rd(A + kQelBlockSize), kJuncAllocBytes);
  EXPECT_EQ(used_border(), A + 16);
  EXPECT_EQ(doubles.calls_of("memset").at(0).a[2], kJuncAllocBytes);
}

TEST_F(HeapTest, TheWorkedSequence) {
  init();
  EXPECT_EQ(alloc(100, 16), A + 16);
  EXPECT_EQ(rd(A + kQelBlockInUse), 100u);
  EXPECT_EQ(rd(A + kQelBlockSize), 128u);
  EXPECT_EQ(rd(A + 128 + kQelBlockSize), 614272u);
  EXPECT_EQ(search_start(), A + 128);
  EXPECT_EQ(used_count(), 1);
  EXPECT_EQ(used_border(), A + 144);

  EXPECT_EQ(alloc(10, 64), A + 192);
  EXPECT_EQ(rd(A + 176 + kQelBlockSize), 80u);
  EXPECT_EQ(rd(A + 176 + kQelBlockInUse), 10u);
  EXPECT_EQ(rd(A + 128 + kQelBlockInUse), 0u);  // the placeholder, left free
  EXPECT_EQ(rd(A + 128 + kQelBlockSize), 48u);
  EXPECT_EQ(rd(A + 256 + kQelBlockInUse), 0u);
  EXPECT_EQ(search_start(), A + 256);
  EXPECT_EQ(used_count(), 2);

  free_ptr(A + 16);  // case 4: merged with the placeholder above
  EXPECT_EQ(rd(A + kQelBlockSize), 176u);
  EXPECT_EQ(rd(A + kQelBlockNext), A + 176);
  EXPECT_EQ(rd(A + 176 + kQelBlockPrev), A);
  EXPECT_EQ(search_start(), A);
  EXPECT_EQ(used_count(), 1);
  check_heap();
  EXPECT_TRUE(fs_error_lines().empty());
}

TEST_F(HeapTest, SizesBelowOneAreReportedAndChangeNothing) {
  init();
  for (int32_t size : {0, -1, INT32_MIN}) {
    EXPECT_EQ(alloc(size, 16), 0u) << size;
  }
  EXPECT_EQ(fs_error_lines(), (std::vector<uint32_t>{373, 373, 373}));
  const auto call = doubles.calls_of("fs_error").at(0);
  EXPECT_EQ(call.a[0], kHeapModuleText);
  EXPECT_EQ(call.a[2], kHeapBadSizeTitle);
  EXPECT_EQ(call.a[3], kHeapBadSizeFormat);
  EXPECT_EQ(used_count(), 0);
}

TEST_F(HeapTest, AHeapRecordOutsideTheGamesMemoryHandsOutNothingAndFreesNothing) {
  init();
  const uint32_t p = alloc(64, 16);
  ASSERT_NE(p, 0u);
  for (const GuestAddr heap : {0x00000000u, 0x00000010u, 0x000FFFF0u, 0x01FFFFF0u}) {
    EXPECT_EQ(alloc(64, 16, heap), 0u) << std::hex << heap;
    mem_write32(kVar, p);
    free_at(kVar, heap);
    EXPECT_EQ(rd(kVar), p) << std::hex << heap;  // the pointer variable is kept
  }
  // A pointer variable outside the game's memory, and a block whose link names no block.
  free_at(0x00000040);
  EXPECT_NE(rd(p - kQelBlockBytes + kQelBlockInUse), 0u);
  const uint32_t next = rd(p - kQelBlockBytes + kQelBlockNext);
  mem_write32(p - kQelBlockBytes + kQelBlockNext, 0x00000020);
  free_ptr_kept(p);
  mem_write32(p - kQelBlockBytes + kQelBlockNext, next);
  free_ptr(p);
  EXPECT_EQ(rd(p - kQelBlockBytes + kQelBlockInUse), 0u);
}

TEST_F(HeapTest, SmallAndOddAlignmentsCountAsFour) {
  init();
  for (int32_t align : {0, 1, 2, -8, 4}) {
    const uint32_t p = alloc(1, align);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(rd(p - 16 + kQelBlockSize), 20u) << align;  // size 1 needs a 20-byte block
  }
  // 6 is no multiple of 4: rounded up to 8, so the data is 8-aligned.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(alloc(3, 6) % 8, 0u);
  check_heap();
}

// Called directly with an alignment below 1, a block is placed as with alignment 1: no
// division by zero, and the block's data stays where it is.
TEST_F(HeapTest, SetToEmptyBlockTakesAnAlignmentBelowOneAsOne) {
  for (int32_t align : {0, -1, static_cast<int32_t>(0x80000000u), 1}) {
    init();
    const uint32_t first = rd(kHeapJunc + kQelHeapAreaBase);
    mem_write32(kVar, first);
    ctx.set_a0(0);
    ctx.set_a1(kVar);
    ctx.set_a2(32);
    ctx.set_a3(48);
    ctx.set_r32(kT0, static_cast<uint32_t>(align));
    call_game(&ctx, SetToEmptyBlock);
    EXPECT_EQ(ctx.v0_s32(), 0) << align;
    EXPECT_EQ(rd(kVar), first) << align;
    EXPECT_EQ(rd(first + kQelBlockInUse), 32u) << align;
  }
}

// A block list whose links name no block of the game's memory: the placement reports the block
// as too small and writes nothing, neither into the kernel's memory nor into the blocks it read.
TEST_F(HeapTest, SetToEmptyBlockOverADamagedListWritesNothing) {
  constexpr GuestAddr kBlk = 0x00600000, kPrev = 0x00600100, kEnd = kGuestRamBytes - 48;
  struct Case {
    const char* what;
    GuestAddr pblk, blk, prev, next, prev_next;
    int32_t size;
    uint32_t align;
  };
  const Case cases[] = {
      {"no variable", 0, kBlk, 0, 0, 0, 4096, 4},
      {"a null block", kVar, 0, 0, 0, 0, 4096, 4},
      {"a block in the kernel's memory", kVar, 0x40, 0, 0, 0, 4096, 4},
      {"a next link into the kernel's memory", kVar, kBlk, 0, 0x80, 0, 4096, 4},
      {"a rest past the end of RAM", kVar, kEnd, 0, 0, 0, 0x10000, 4},
      {"a block below in the kernel's memory", kVar, kBlk + 4, 0x20, 0, kBlk + 4, 4096, 16},
      {"a moved start in the kernel's memory", kVar, kBlk + 4, kPrev, 0, 0x40, 4096, 16},
  };
  for (const Case& c : cases) {
    init();
    mem_write32(kVar, c.blk);
    if (game_record_present(c.blk, kQelBlockBytes)) {
      mem_write32(c.blk + kQelBlockInUse, 0);
      mem_write32(c.blk + kQelBlockSize, static_cast<uint32_t>(c.size));
      mem_write32(c.blk + kQelBlockPrev, c.prev);
      mem_write32(c.blk + kQelBlockNext, c.next);
    }
    if (game_record_present(c.prev, kQelBlockBytes)) {
      mem_write32(c.prev + kQelBlockSize, 64);
      mem_write32(c.prev + kQelBlockNext, c.prev_next);
    }
    std::vector<uint8_t> low(kGameMemoryBase), around(0x400);
    std::memcpy(low.data(), guest_ram_ptr(0), low.size());
    std::memcpy(around.data(), guest_ram_ptr(kBlk), around.size());
    const uint32_t end_word = rd(kEnd + kQelBlockSize);
    ctx.set_a0(c.prev);
    ctx.set_a1(c.pblk);
    ctx.set_a2(32);
    ctx.set_a3(48);
    ctx.set_r32(kT0, c.align);
    call_game(&ctx, SetToEmptyBlock);
    EXPECT_EQ(ctx.v0_s32(), -1) << c.what;
    EXPECT_EQ(std::memcmp(low.data(), guest_ram_ptr(0), low.size()), 0) << c.what;
    EXPECT_EQ(std::memcmp(around.data(), guest_ram_ptr(kBlk), around.size()), 0) << c.what;
    EXPECT_EQ(rd(kEnd + kQelBlockSize), end_word) << c.what;
    EXPECT_EQ(rd(kVar), c.blk) << c.what;
  }
}

TEST_F(HeapTest, ARestBelowTwentyBytesIsHandedOutWhole) {
  init(kHeapJunc, A, 16 + 112 + 16 + 36);  // 180 bytes
  EXPECT_EQ(alloc(112, 16), A + 16);   // 128 bytes; a rest of 52 is split off
  EXPECT_EQ(alloc(20, 4), A + 144);    // needs 36 of the 52: the rest of 16 stays with it
  EXPECT_EQ(rd(A + 128 + kQelBlockSize), 52u);
  EXPECT_EQ(rd(A + 128 + kQelBlockInUse), 20u);
  // The last block was handed out whole with no refusal: the search start is 0 and every
  // request is refused until a free lowers it.
  EXPECT_EQ(search_start(), 0u);
  EXPECT_EQ(alloc(4, 4), 0u);
  EXPECT_EQ(fs_error_lines(), (std::vector<uint32_t>{440}));
  free_ptr(A + 144);  // case 3: lowered to the freed block
  EXPECT_EQ(search_start(), A + 128);
  EXPECT_EQ(alloc(4, 4), A + 144);
  check_heap();
}

TEST_F(HeapTest, FreeingTheFirstBlockBelowAnUsedOneKeepsTheSearchStart) {
  init();
  const uint32_t a = alloc(100, 16), b = alloc(100, 16);
  ASSERT_NE(b, 0u);
  const uint32_t start = search_start();
  free_ptr(a);  // case 12
  EXPECT_EQ(search_start(), start);
  EXPECT_EQ(rd(A + kQelBlockInUse), 0u);
  // Null pointers and null variables change nothing.
  free_at(0);
  mem_write32(kVar, 0);
  free_at(kVar);
  EXPECT_EQ(used_count(), 1);
  check_heap();
}

TEST_F(HeapTest, FragmentationRefusesThenMergesAHole) {
  init(kHeapJunc, A, 80 * 20);
  std::vector<uint32_t> blocks;
  for (uint32_t p; (p = alloc(64, 16)) != 0;) blocks.push_back(p);
  ASSERT_EQ(blocks.size(), 20u);
  doubles.clear_calls();
  for (size_t k = 0; k < blocks.size(); k += 2) free_ptr(blocks[k]);
  EXPECT_EQ(alloc(100, 4), 0u);
  EXPECT_EQ(fs_error_lines(), (std::vector<uint32_t>{440}));
  const auto report = doubles.calls_of("fs_error").at(0);
  EXPECT_EQ(report.t[0], kHeapJuncLabel);
  EXPECT_EQ(report.t[1], 116u);  // allocSize
  // The dump: per block a separator, its line and a detail line; then the used count.
  const auto prints = doubles.calls_of("printf");
  ASSERT_EQ(prints.size(), 20u * 3 + 1);
  EXPECT_EQ(prints[0].a[0], kHeapDispSeparator);
  EXPECT_EQ(prints[1].a[0], kHeapDispFree);
  EXPECT_EQ(prints[2].a[0], kHeapDispDetail);
  EXPECT_EQ(prints[2].a[1], A + 16);
  EXPECT_EQ(prints[2].a[2], 64u);
  EXPECT_EQ(prints[2].extra.at(0), std::bit_cast<uint64_t>(static_cast<double>(80.0f / 1024.0f)));
  EXPECT_EQ(prints[4].a[0], kHeapDispInUse);
  EXPECT_EQ(prints.back().a[0], kHeapDispUsedCount);
  EXPECT_EQ(prints.back().a[1], 10u);
  free_ptr(blocks[1]);  // case 5: three blocks become one hole of 240 bytes
  EXPECT_NE(alloc(100, 4), 0u);
  check_heap();
}

TEST_F(HeapTest, TheDumpMarksEachFurtherHundredKilobytesUpToSix) {
  init(kHeapJunc, A, 102400 * 9);
  const uint32_t p = alloc(102400 * 2 - 16, 4);  // a block of exactly 200 KiB
  ASSERT_NE(p, 0u);
  doubles.clear_calls();
  ctx.set_a0(kHeapJunc);
  call_game(&ctx, QelAllocDebugDisp);
  std::vector<uint32_t> formats;
  for (const auto& c : doubles.calls_of("printf")) formats.push_back(c.a[0]);
  EXPECT_EQ(formats, (std::vector<uint32_t>{kHeapDispSeparator, kHeapDispInUse, kHeapDispDetail, kHeapDispMark,
                                            kHeapDispSeparator, kHeapDispFree, kHeapDispDetail, kHeapDispMark,
                                            kHeapDispMark, kHeapDispMark, kHeapDispMark, kHeapDispMark,
                                            kHeapDispMark, kHeapDispUsedCount}));
}

// Sizes and alignments near 2^31 (0x7FFFFFFD and above round up to 2^31) fit no heap: the
// request is refused as too large, and neither the heap nor low memory changes.
TEST_F(HeapTest, HugeSizesAndAlignmentsAreRefusedWithoutTouchingAnything) {
  init();
  for (uint32_t k = 0; k < 16; ++k) mem_write8(k, static_cast<uint8_t>(0xA0 + k));
  std::vector<uint8_t> before(kQelHeapBytes + 64 + 16);
  guest_read_bytes(kHeapJunc, before.data(), kQelHeapBytes);
  guest_read_bytes(A, before.data() + kQelHeapBytes, 64);
  guest_read_bytes(0, before.data() + kQelHeapBytes + 64, 16);
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {0x7FFFFFFF, 4},  {0x7FFFFFF0, 16},         {0x7FFFFFF8, 2048},       {static_cast<int32_t>(kJuncAllocBytes), 4},
      {1, 0x7FFFFFFD}, {1, 0x7FFFFFFE},          {1, 0x7FFFFFFF},          {16, 0x7FFFFFFC}};
  for (auto [size, align] : cases) EXPECT_EQ(alloc(size, align), 0u) << size << " " << align;
  EXPECT_EQ(fs_error_lines(), std::vector<uint32_t>(cases.size(), 440));
  std::vector<uint8_t> after(before.size());
  guest_read_bytes(kHeapJunc, after.data(), kQelHeapBytes);
  guest_read_bytes(A, after.data() + kQelHeapBytes, 64);
  guest_read_bytes(0, after.data() + kQelHeapBytes + 64, 16);
  EXPECT_EQ(before, after);
}

TEST_F(HeapTest, NoAreaGivesNoBorder) {
  ctx.set_a0(kHeapSound);  // never initialised: areaBase 0
  call_game(&ctx, QelAllocUsedBorderCheck);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(doubles.calls_of("printf").at(0).a[0], kHeapNoAreaText);
}

// A next link that names no block of the game's memory (the kernel's memory, past the end of
// RAM), or one that does not lead up (the blocks lie in address order: a link to the block
// itself or back to one below it), ends the block list: the border and the dump stop at the
// last block that can be there, each block shown once.
TEST_F(HeapTest, ADamagedLinkEndsTheBorderWalkAndTheDump) {
  init();
  const GuestAddr first = rd(kHeapJunc + kQelHeapAreaBase);
  for (GuestAddr link : {GuestAddr{0x40}, GuestAddr{kGuestRamBytes - 8}, GuestAddr{0}, first, first + 8}) {
    SCOPED_TRACE(link);
    init();
    const uint32_t p = alloc(100, 16);
    const GuestAddr used = p - kQelBlockBytes, rest = rd(used + kQelBlockNext);
    ASSERT_NE(rest, 0u);
    mem_write32(rest + kQelBlockNext, link == 0 ? rest : link);  // 0: the block itself
    EXPECT_EQ(used_border(), rest + kQelBlockBytes);  // the free rest is the last block
    doubles.clear_calls();
    ctx.set_a0(kHeapJunc);
    call_game(&ctx, QelAllocDebugDisp);
    uint32_t separators = 0;
    for (const auto& c : doubles.calls_of("printf")) separators += c.a[0] == kHeapDispSeparator;
    EXPECT_EQ(separators, 2u);
  }
}

// A damaged heap whose list runs on, in address order, over far more blocks than any area
// holds is walked by the border check and by the dump as far as the frame's work share
// reaches, each block taking its step (and the dump its lines too): the border is that of the
// block where the share ended the walk, and the dump shows the blocks up to there, then the
// count of blocks in use.
TEST_F(HeapTest, TheBorderWalkAndTheDumpOverADamagedListEndWhereTheFramesShareEnds) {
  init();
  constexpr uint32_t kBlocks = 20000, kReached = 100;
  const GuestAddr chain = 0x01000000;
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const GuestAddr b = chain + 32 * i;
    mem_write32(b + kQelBlockInUse, 1);
    mem_write32(b + kQelBlockSize, 32);
    mem_write32(b + kQelBlockNext, i + 1 < kBlocks ? b + 32 : 0);
  }
  mem_write32(kHeapJunc + kQelHeapAreaBase, chain);

  work_share_open(kReached * kQelBlockStepUnits + kQelBlockStepUnits - 1);
  EXPECT_EQ(used_border(), chain + 32 * kReached + 32);  // the last block reached is in use
  EXPECT_TRUE(work_share_spent());

  // The dump's lines are by the block's size (one mark for each 100 KiB, seven at most): a list
  // of large blocks ends sooner.
  for (const int32_t size : {32, 3 * 102400, 7 * 102400, 0x7FFFFFF0}) {
    SCOPED_TRACE(size);
    for (uint32_t i = 0; i < kBlocks; ++i) mem_write32(chain + 32 * i + kQelBlockSize, static_cast<uint32_t>(size));
    doubles.clear_calls();
    const uint64_t shown = qel_block_display_units(size);  // a block's step and its lines
    work_share_open(kReached * shown + shown - 1);
    ctx.set_a0(kHeapJunc);
    call_game(&ctx, QelAllocDebugDisp);
    EXPECT_TRUE(work_share_spent());
    const auto prints = doubles.calls_of("printf");
    uint32_t separators = 0;
    for (const auto& c : prints) separators += c.a[0] == kHeapDispSeparator;
    EXPECT_EQ(separators, kReached);
    EXPECT_EQ(prints.size(), kReached * (2 + std::min(std::max(size / 102400, 1), 7)) + 1);
    ASSERT_FALSE(prints.empty());
    EXPECT_EQ(prints.back().a[0], kHeapDispUsedCount);
  }
  work_share_open();
}

// Random allocations and frees; after each step every invariant holds, live data keeps its
// fill pattern and refused requests leave the heap as it was. Each step stands for a frame of
// its own with a share of its own: the soak's whole work is many shares, and a step on a spent
// share would be refused by the share, not judged by the heap.
TEST_F(HeapTest, SeededSoak) {
  // Refusals print the whole block list: counted, not recorded.
  int refusals = 0;
  install_game_double(fs_error, [&](Ctx*) { ++refusals; });
  install_game_double(printf, [](Ctx*) {});
  init();
  std::mt19937 rng(1234);
  const int32_t aligns[] = {0, 2, 4, 16, 64, 2048};
  std::map<uint32_t, std::pair<int32_t, uint8_t>> live;  // data -> size, fill byte
  const int kSteps = 100000;
  for (int step = 0; step < kSteps; ++step) {
    work_share_open();
    if (live.empty() || rng() % 100 < 52) {
      const int32_t size = (rng() % 64 == 0) ? 1 + static_cast<int32_t>(rng() % 300000) : 1 + static_cast<int32_t>(rng() % 3000);
      const int32_t align = aligns[rng() % 6];
      const uint32_t p = alloc(size, align);
      ASSERT_FALSE(work_share_spent()) << "step " << step;
      if (p == 0) continue;
      ASSERT_EQ(p % static_cast<uint32_t>(std::max(4, align)), 0u);
      ASSERT_GE(p, A + 16);
      ASSERT_LE(p + static_cast<uint32_t>(size), A + kJuncAllocBytes);
      const uint8_t fill = static_cast<uint8_t>(rng());
      std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, 64)), fill);
      guest_write_bytes(p, bytes.data(), bytes.size());
      guest_write_bytes(p + static_cast<uint32_t>(size) - static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.size());
      live[p] = {size, fill};
    } else {
      auto it = std::next(live.begin(), static_cast<long>(rng() % live.size()));
      free_ptr(it->first);
      live.erase(it);
    }
    if (step % 1009 == 0 || step == kSteps - 1) {
      const auto in_use = check_heap();
      ASSERT_FALSE(HasFailure()) << "step " << step;
      ASSERT_EQ(in_use.size(), live.size());
      uint32_t end = 0;
      for (const auto& [p, sf] : live) {
        ASSERT_EQ(in_use.at(p), sf.first);
        ASSERT_GE(p, end);  // disjoint
        end = p + static_cast<uint32_t>(sf.first);
        const uint32_t n = static_cast<uint32_t>(std::min(sf.first, 64));
        for (uint32_t k : {0u, n - 1, static_cast<uint32_t>(sf.first) - 1}) ASSERT_EQ(mem_read8(p + k), sf.second);
      }
    }
  }
  for (const auto& [p, sf] : live) free_ptr(p);
  EXPECT_TRUE(check_heap().empty());
  EXPECT_GT(refusals, 0);
}

}  // namespace
}  // namespace gm3::game
