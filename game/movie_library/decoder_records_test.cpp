/*
 * Runs the decoder-record functions on emulated guest memory and checks what they leave in memory,
 * in v0, in the DMA and IPU registers and in the sequence of calls. Calls made through the game's
 * call path meet the doubles, which either replace the callee or log its name and then run it. The
 * tests on bounds and absent records rely on known values planted beforehand, so that a missing or
 * stray write shows up. Tables of cases drive the larger tests, with each expected address worked
 * out by hand from the input beside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/ipu_register_log.h"

namespace gm3::game {
namespace {

using Access = test::IpuRegisterLog::Access;
using test::RecordedCall;
using namespace mpeg_state;

// Lies below the work areas at 0x00100000, so filling those with a pattern never touches the
// decoder record.
constexpr GuestAddr kMp = 0x00080000;

// Holds the two things the tests share: the doubles, which record calls with their arguments, and
// the order list, which keeps the sequence across different functions.
class MpegDecoderRecordsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_mpeg_for_tests();
    // The once-only messages and the set of given-up states live in globals, so what one test
    // leaves there would otherwise carry over into the next.
    movie_library_reset_for_tests();
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }
  // Notes the call of a game function as it starts, then runs the function itself.
  void pass_through(const char* name, GuestFn fn) {
    // The name is logged before the body runs, so a nested call follows its caller in the list:
    // _Error comes before the scePrintf it makes. The lambda keeps the bare pointer, so the name
    // must outlive the stub; the string literals passed here do.
    doubles.stub(name, [this, name, fn](Ctx* c, RecordedCall&) {
      order.push_back(name);
      fn(c);
    });
  }
  uint32_t word(GuestAddr st, uint32_t field) const { return mem_read32(st + field); }
  test::GameDoubles doubles;
  std::vector<std::string> order;
};

TEST_F(MpegDecoderRecordsTest, CreationLaysOutTheWorkArea) {
  struct Case {
    const char* what;
    uint32_t work, size;
    // False means v0 is 0 and the decoder's state word is left alone. A work area that holds the
    // state but has no heap is still accepted.
    bool accepted;
    uint32_t table, rest;           // stream-callback table and the heap left after creation
    uint32_t printed;               // message printed, 0 for none
  };
  // The state takes 0x10C0 bytes. In the first case, work 0x00100001 rounds up to 0x00100004, and
  // 0x10C3 - 3 leaves exactly that. In the third, the heap has 0x2000 - 0x10C0 = 0xF40 bytes, and
  // the 0x600-byte table leaves 0x940. In the fourth, the heap starts at 0x001010C4, the table
  // moves up to 0x001010C8, and the 4 bytes of padding bring the rest down to 0x93C.
  const Case cases[] = {
      {"state 3 bytes in, empty heap", 0x00100001, 0x10C3, true, 0, 0, kMsgNotEnoughMemory},
      {"0x10BF usable bytes", 0x00100000, 0x10BF, false, 0, 0, kMsgWorkAreaTooSmall},
      {"8-byte aligned heap", 0x00100000, 0x2000, true, 0x001010C0, 0x940, 0},
      {"heap 4 bytes off an 8-byte boundary", 0x00100004, 0x2000, true, 0x001010C8, 0x93C, 0},
      {"size below the alignment skip", 0x00100001, 2, false, 0, 0, kMsgWorkAreaTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    guest_memory_init();
    hle_reset_mpeg_for_tests();
    // The pattern covers more than the largest work area, so the clearing and the byte just past
    // its end can both be checked.
    for (uint32_t i = 0; i < 0x2100; i += 4) mem_write32(0x00100000 + i, 0x5A5A5A5A);
    mem_write32(kMp + mpeg_decoder::kState, 0xDEADBEEF);
    doubles.clear_calls();
    order.clear();
    for (auto [name, fn] : std::initializer_list<std::pair<const char*, GuestFn>>{
             {"memset", memset}, {"_alalcInit", _alalcInit}, {"_alalcAlloc", _alalcAlloc},
             {"_clearOnce", _clearOnce}, {"sceMpegReset", sceMpegReset},
             {"sceMpegClearRefBuff", sceMpegClearRefBuff}, {"_alalcSetDynamic", _alalcSetDynamic},
             {"_Error", _Error}})
      pass_through(name, fn);
    // Replaced rather than passed through: the message is checked by its arguments, and its place
    // in the order list shows when it was reported.
    doubles.stub("scePrintf", [this](Ctx*, RecordedCall&) { order.push_back("scePrintf"); });
    call_game_args(&ctx, hle_sceMpegCreate, kMp, c.work, c.size);

    EXPECT_EQ(current_ipu_decoder() != nullptr, true) << "the runtime's decoder is made either way";
    if (c.printed != 0) {
      ASSERT_EQ(doubles.args_of("scePrintf", 2), (std::vector<test::Words>{{kMpegErrorFormat, c.printed}}));
    } else {
      EXPECT_TRUE(doubles.calls_of("scePrintf").empty());
    }
    if (!c.accepted) {
      EXPECT_EQ(ctx.v0(), 0u);
      // A refusal comes after the memset but before _alalcInit, so no allocator or state field
      // gets set up.
      EXPECT_EQ(order, (std::vector<std::string>{"memset", "_Error", "scePrintf"}));
      EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kState), 0xDEADBEEFu) << "state is not written";
      const uint32_t cleared = c.size;
      for (uint32_t i = 0; i < cleared; ++i) ASSERT_EQ(mem_read8(c.work + i), 0) << i;
      // The first byte past the given size keeps the pattern, which proves that the memset uses
      // the caller's size and not the state's.
      EXPECT_EQ(mem_read8(c.work + cleared), 0x5A);
      continue;
    }
    EXPECT_NE(ctx.v0(), 0u);
    std::vector<std::string> expected = {"memset", "_alalcInit", "_alalcAlloc"};
    // A stream-callback table that does not fit is reported but does not end creation: the table
    // pointer becomes 0 and the remaining steps still run.
    if (c.printed != 0) expected.insert(expected.end(), {"_Error", "scePrintf"});
    expected.insert(expected.end(), {"_clearOnce", "sceMpegReset", "sceMpegClearRefBuff", "_alalcSetDynamic"});
    EXPECT_EQ(order, expected);

    const GuestAddr st = (c.work + 3) & ~3u;
    EXPECT_EQ(mem_read32(kMp + mpeg_decoder::kState), st);
    EXPECT_EQ(word(st, kStreamCallbackTable), c.table);
    EXPECT_EQ(word(st, kDecoder), kMp);
    call_game_args(&ctx, _alalcRest, st + kAllocator);
    EXPECT_EQ(ctx.v0(), c.rest);
    // The mark is set after the table is taken, so a later _alalcFree falls back to just above the
    // table and cannot release it.
    EXPECT_EQ(word(st, kAllocator + work_area::kMark), word(st, kAllocator + work_area::kTop));

    // The three rows of the reference table: past, future and bPicture in record order.
    const uint32_t records[3][3] = {{0x1E8, 0x250, 0x2B8}, {0x320, 0x388, 0x3F0}, {0x458, 0x4C0, 0x528}};
    // Records are 0x68 bytes apart: the frame row starts at 0x1E8, the top row at 0x1E8 + 3 * 0x68
    // = 0x320 and the bottom row at 0x458.
    for (uint32_t row = 0; row < 3; ++row) {
      EXPECT_EQ(word(st, ref_slot(row, kSlotPast)), st + records[row][0]);
      EXPECT_EQ(word(st, ref_slot(row, kSlotFuture)), st + records[row][1]);
      EXPECT_EQ(word(st, ref_slot(row, kSlotTarget)), 0u);
      EXPECT_EQ(word(st, ref_slot(row, kSlotBPicture)), st + records[row][2]);
    }
    for (uint32_t type = 0; type < mpeg_callback::kTypes; ++type) {
      // Types 2 and 3 are the stop-DMA and restart-DMA entries, which creation fills with default
      // handlers; the others start without a function.
      const uint32_t expected = type == 2 ? 0x01819F18u : type == 3 ? 0x01819F28u : 0u;
      EXPECT_EQ(word(st, callback_entry(type)), expected) << type;
      EXPECT_EQ(word(st, callback_entry(type) + 4), 0u) << type;
    }
    EXPECT_EQ(word(st, kMbBuffers + macroblock_buffer::kRefArea), 0x70000000u);
    EXPECT_EQ(word(st, kMbBuffers + macroblock_buffer::kCoefficients), 0x70001800u);
    // 320 is the size of one macroblock buffer, so this is the second one, with its own scratchpad
    // areas.
    EXPECT_EQ(word(st, kMbBuffers + 320 + macroblock_buffer::kRefArea), 0x70001B00u);
    EXPECT_EQ(word(st, kMbBuffers + 320 + macroblock_buffer::kCoefficients), 0x70003300u);
    EXPECT_EQ(mem_read64(st + kPtm), ~0ull);
    EXPECT_EQ(word(st, kDisplayIndexMax), 0xFFFFFFFFu);
    EXPECT_EQ(word(st, kLastPtsLow), 0xFFFFFFFFu);
    EXPECT_EQ(word(st, kDecodeModeB), 0xFFFFFFFFu);
    EXPECT_EQ(word(st, kOutputMode), 1u);
    EXPECT_EQ(word(st, kScratchpadWork), 0x70003600u);
    EXPECT_EQ(mem_read64(kMp + mpeg_decoder::kPts), ~0ull);
    EXPECT_EQ(mem_read64(kMp + mpeg_decoder::kDts2), ~0ull);
    EXPECT_EQ(mem_read64(kMp + mpeg_decoder::kFlags), 0u);
  }
}

TEST_F(MpegDecoderRecordsTest, AllocatorBounds) {
  constexpr GuestAddr kA = 0x00100000, kSt = 0x00110000;
  struct Case {
    const char* what;
    uint32_t base, size, top, n, align;
    uint32_t result, top_after;
  };
  // The exact fit ends at 0x1100, equal to the limit, and passes. Top 0x1001 aligned to 64 gives
  // 0x1040. In the fourth case, 0xFFFFFFF9 aligned to 16 becomes 0x100000000; cut to 32 bits it
  // would be 0 and seem to fit, as would the last case's end, 0x100000100.
  const Case cases[] = {
      {"exact fit", 0x1000, 0x100, 0x1000, 0x100, 8, 0x1000, 0x1100},
      {"one byte more", 0x1000, 0x100, 0x1000, 0x101, 8, 0, 0x1000},
      {"aligned up first", 0x1000, 0x100, 0x1001, 0x10, 64, 0x1040, 0x1050},
      {"alignment wraps the start past 2^32", 0xFFFFFF00, 0xFF, 0xFFFFFFF9, 0, 16, 0, 0xFFFFFFF9},
      {"end wraps past 2^32", 0xFFFFFF00, 0xFF, 0xFFFFFF00, 0x200, 4, 0, 0xFFFFFF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call_game_args(&ctx, _alalcInit, kA, c.base, c.size);
    // _alalcInit puts the top at the base, so cases that start part-way through the heap overwrite
    // it afterwards.
    mem_write32(kA + work_area::kTop, c.top);
    doubles.clear_calls();
    doubles.stub("_Error");
    call_game_args(&ctx, _alalcAlloc, kSt, kA, c.n, c.align);
    EXPECT_EQ(ctx.v0(), c.result);
    EXPECT_EQ(mem_read32(kA + work_area::kTop), c.top_after);
    EXPECT_EQ(doubles.args_of("_Error", 2).size(), c.result == 0 ? 1u : 0u);
    if (c.result == 0) EXPECT_EQ(doubles.args_of("_Error", 2)[0], (test::Words{kSt, kMsgNotEnoughMemory}));
  }
  // The mark: what lies above it goes in one step, and freeing twice is freeing once.
  call_game_args(&ctx, _alalcInit, kA, 0x2000, 0x1000);
  // Top goes from 0x2000 to 0x2100, where the mark is set, then to 0x2300 and back to 0x2100 on
  // release. The rest is 0x3000 - 0x2100 = 0xF00.
  call_game_args(&ctx, _alalcAlloc, kSt, kA, 0x100, 4);
  call_game_args(&ctx, _alalcSetDynamic, kA);
  call_game_args(&ctx, _alalcAlloc, kSt, kA, 0x200, 4);
  call_game_args(&ctx, _alalcFree, kA);
  call_game_args(&ctx, _alalcFree, kA);
  call_game_args(&ctx, _alalcRest, kA);
  EXPECT_EQ(ctx.v0(), 0xF00u);
}

TEST_F(MpegDecoderRecordsTest, ClearEachStopsEveryTransferAndResetsTheIpu) {
  constexpr GuestAddr kSt = 0x00100000;
  // Starts at 1 so that the clearing is visible; the same is done for the MPEG-2 flag further
  // down.
  mem_write32(kSt + kDcReset, 1);
  test::IpuRegisterLog log;
  call_game_args(&ctx, _clearEach, kSt);
  using namespace dma_reg;
  // The order matters: the channel control words are cleared while DMA is suspended, and the
  // quadword counts only once the suspend bit is off again.
  const std::vector<Access> expected = {
      {kDEnableW, kSuspend}, {kD3Chcr, 0}, {kD4Chcr, 0}, {kD9Chcr, 0}, {kDEnableW, 0},
      {kD3Qwc, 0}, {kD4Qwc, 0}, {kD9Qwc, 0}, {ipu_reg::kCtrl, ipu_reg::kCtrlReset}};
  EXPECT_EQ(log.writes, expected);
  EXPECT_EQ(mem_read32(kSt + kIpuDirty), 1u);
  EXPECT_EQ(mem_read32(kSt + kDcReset), 0u);
  EXPECT_EQ(ctx.v0(), 0u);

  mem_write32(kSt + kIsMpeg2, 1);
  log.writes.clear();
  call_game_args(&ctx, _initSeqAgain, kSt);
  EXPECT_EQ(mem_read32(kSt + kIsMpeg2), 0u);
  EXPECT_EQ(log.writes, (std::vector<Access>{{ipu_reg::kCtrl, ipu_reg::kCtrlMpeg1}}));
}

// Records that do not lie in the game's memory: a null pointer, a small count taken for one, a
// record that starts in the kernel's memory below the game or runs past the end of RAM.
TEST_F(MpegDecoderRecordsTest, AbsentRecordsAreNeitherReadFromTheStreamNorWritten) {
  // 0x000FFFF8 starts 8 bytes below the game's memory, and 0x01FFFFF8 leaves just 8 bytes before
  // the end of RAM, too few even for the 16-byte allocator.
  constexpr GuestAddr kAbsent[] = {0x00000000, 0x00000400, 0x000FFFF8, 0x01FFFFF8, 0x02000000};
  constexpr GuestAddr kPresentMp = 0x00100000;
  struct Case {
    const char* what;
    GuestFn fn;
    int record_arg;       // which argument names the absent record
    bool decoder_holds;   // the absent record is the state of a present decoder record
    int32_t v0;           // the result, -1 when the function gives none
  };
  const Case cases[] = {
      {"_alalcInit", _alalcInit, 0, false, -1},
      {"_alalcAlloc", _alalcAlloc, 1, false, 0},
      {"_alalcSetDynamic", _alalcSetDynamic, 0, false, -1},
      {"_alalcFree", _alalcFree, 0, false, -1},
      {"_clearOnce", _clearOnce, 0, false, -1},
      {"_clearEach", _clearEach, 0, false, 0},
      {"_initSeqAgain", _initSeqAgain, 0, false, -1},
      {"_sequenceHeader", _sequenceHeader, 0, false, -1},
      {"_sequenceExtension", _sequenceExtension, 0, false, -1},
      {"_sequenceDisplayExtension", _sequenceDisplayExtension, 0, false, -1},
      {"_initSeq: no decoder record", _initSeq, 0, false, -1},
      {"_initSeq: a decoder whose state is absent", _initSeq, 0, true, -1},
      {"_RefImageInit", _RefImageInit, 0, false, 0},
  };
  // Each stub returns 0 and is recorded, so any callee reached with an absent record fails the
  // check for no calls.
  for (const char* callee : {"_ipuSetMPEG1", "sceIpuSync", "DIntr", "EIntr", "_Error", "_nextBit", "_alalcFree",
                             "_alalcAlloc", "_initRefImages", "_RefImageInit", "_extensionAndUserData", "_initSeq",
                             "_setDefaultQM", "_waitIpuIdle", "_sendIpuCommand"})
    doubles.stub(callee, 0);
  uint8_t* const ram = guest_ram_ptr(0);
  std::vector<uint8_t> before(kGuestRamBytes);
  for (const Case& c : cases) {
    for (GuestAddr absent : kAbsent) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << std::hex << absent);
      // The fill value changes with every 4 KiB page, so bytes copied from a neighbouring page
      // would also be noticed.
      for (uint32_t i = 0; i < kGuestRamBytes; ++i) ram[i] = static_cast<uint8_t>(0xA5 ^ (i >> 12));
      uint32_t args[4] = {0x00110000, 0x00120000, 0x100, 16};
      if (c.decoder_holds) {
        // Planted before the snapshot is taken, so the test's own write does not count as a
        // change.
        mem_write32(kPresentMp + mpeg_decoder::kState, absent);
        args[0] = kPresentMp;
      } else {
        args[c.record_arg] = absent;
      }
      std::copy(ram, ram + kGuestRamBytes, before.begin());
      doubles.clear_calls();
      test::IpuRegisterLog log;
      // A junk value in v0 means that an expected 0 must have been set by the function itself.
      ctx.set_r32(kV0, 0x5A5A5A5A);
      // The functions that are not stubbed above are called directly.
      ctx.set_r32(kA0, args[0]);
      ctx.set_r32(kA1, args[1]);
      ctx.set_r32(kA2, args[2]);
      ctx.set_r32(kA3, args[3]);
      c.fn(&ctx);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram)) << "guest memory is not written";
      EXPECT_TRUE(doubles.calls().empty()) << doubles.calls().front().name;
      EXPECT_TRUE(log.writes.empty()) << "no register is written";
      if (c.v0 >= 0) {
        EXPECT_EQ(ctx.v0_s32(), c.v0);
      }
    }
  }
}

// Of the nine reference records, those that lie in the game's memory get their picture memory;
// the others are not written.
TEST_F(MpegDecoderRecordsTest, ReferenceImagesAreGivenOnlyToPresentRecords) {
  constexpr GuestAddr kRecords = 0x00200000;
  const GuestAddr rec[9] = {0x00000000,          kRecords + 104,     kRecords + 208, 0x000FFFF0, kRecords + 416,
                            kRecords + 520,      0x01FFFFD0,         kRecords + 728, kRecords + 832};
  const GuestAddr buf[3] = {0x00300000, 0x00380000, 0x00400000};
  const uint32_t args[8] = {rec[0], rec[1], rec[2], rec[3], rec[4], rec[5], rec[6], rec[7]};
  // Eight records travel in registers; the ninth, the three buffers, the width and the height take
  // six 8-byte stack slots, hence 48 bytes.
  ctx.set_sp(kStackTop - 48);
  mem_write64(ctx.sp() + 0, rec[8]);
  for (uint32_t k = 0; k < 3; ++k) mem_write64(ctx.sp() + 8 + 8 * k, buf[k]);
  mem_write64(ctx.sp() + 32, 64);
  mem_write64(ctx.sp() + 40, 32);
  for (uint32_t k = 0; k < 9; ++k)
    if (game_record_present(rec[k], 104)) mem_write32(rec[k], 0xDEADBEEF);
  std::vector<uint8_t> low(guest_ram_ptr(0), guest_ram_ptr(0) + kGameMemoryBase);
  const uint32_t ram_end = mem_read32(0x01FFFFD0);
  for (int i = 0; i < 8; ++i) ctx.set_r32(static_cast<int>(kA0) + i, args[i]);
  _initRefImages(&ctx);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), guest_ram_ptr(0)));
  EXPECT_EQ(mem_read32(0x01FFFFD0), ram_end);
  // 64 * 32 / 512 * 384 = 1536 bytes, the offset of the last three records into their buffers.
  const uint32_t half = 64 * 32 / 512 * 384;
  // Record k uses buffer k % 3, with 0x20000000 added to the address, so records 1 and 4 share an
  // image. A 0 marks an absent record, whose memory is checked above instead.
  const uint32_t expected[9] = {0,           0x20380000, 0x20400000, 0,         0x20380000,
                                0x20400000,  0,          0x20380000 + half, 0x20400000 + half};
  for (uint32_t k = 0; k < 9; ++k)
    if (expected[k] != 0) {
      EXPECT_EQ(mem_read32(rec[k] + ref_picture::kImage), expected[k]) << k;
    }
}

}  // namespace
}  // namespace gm3::game
