/*
 * Calls the motion compensation functions through the guest registers and stack and checks what
 * they leave in guest memory. The base fixture lays out one decoder state with frame and field
 * picture records, two macroblock buffers and tables of recognisable words. The tests cover the
 * parameters of one block, the derived dual prime vectors, the choice of reference pictures, the
 * whole macroblock with its output address, and the reported errors. The derived fixture also
 * fills the past picture, so that the copies made by DMA channel 9 can be compared word by word.
 * Guest memory carries over between the cases of one test, and some checks rely on that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace mb = macroblock_buffer;
namespace pb = prediction_block;

constexpr GuestAddr kSt = 0x00100000;
// kDual receives the four words _dualPrimeVector writes; the others are inputs that stand in for
// the slice's vector, dmvector and field select arrays.
constexpr GuestAddr kPmv = 0x00110000, kDmv = 0x00110040, kSelect = 0x00110080, kDual = 0x001100C0;
constexpr GuestAddr kPb = mpeg_scratchpad::kPredictionBuffer;
constexpr GuestAddr kRix = 0x01906A78, kRi0 = 0x01906A98;
// The DMA tags are read here with the 0x2 prefix, while the channel's tag address register holds
// the same location without it, 0x01944B40.
constexpr GuestAddr kTags = 0x21944B40;
// Reference pictures: 30 x 30 macroblocks for the frame records, 30 x 15 for the fields.
constexpr GuestAddr kImage[3] = {0x20200000, 0x20280000, 0x20300000};
// Pictures are stored column by column at 384 bytes a macroblock, so column c, row r lies at 384 *
// (c * height + r). The height, not the width, is the step between columns.
constexpr int32_t kMbW = 30, kMbH = 30;
// Macroblock type bits. They combine: kForward | kBackward asks for prediction from both
// directions.
constexpr uint32_t kIntra = 1, kBackward = 4, kForward = 8;

GuestAddr buffer(uint32_t k) { return kSt + kMbBuffers + mb::kBytes * k; }
GuestAddr frame_record(uint32_t i) { return kSt + kRefFrames + ref_picture::kBytes * i; }
GuestAddr field_record(uint32_t i) { return kSt + kRefFields + ref_picture::kBytes * i; }

// Holds the guest state shared by the tests. Each test starts from a frame picture with coding
// type 2 and changes only the words its cases need.
class MpegMotionCompTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    mem_write32(kSt + kScratchpadWork, kPb);
    // Each buffer has its own reference area, so the source addresses in a block record depend on
    // which buffer is current.
    mem_write32(buffer(0) + mb::kRefArea, mpeg_scratchpad::kRefArea0);
    mem_write32(buffer(1) + mb::kRefArea, mpeg_scratchpad::kRefArea1);
    for (uint32_t i = 0; i < 8; ++i) {
      // Each entry is its table's base plus its index, so an expected word such as 0x0A000003
      // names both the table and the entry it was copied from.
      mem_write32(kRix + 4 * i, 0x0A000000 + i);  // the tables are only copied from
      mem_write32(kRi0 + 4 * i, 0x0B000000 + i);
    }
    for (uint32_t i = 0; i < 3; ++i) {
      record(frame_record(i), kImage[i], kMbW, kMbH);
      // Field records 2i and 2i + 1 are the top and bottom field of picture i. Distinct image
      // offsets let a test tell from an address alone which field was chosen.
      record(field_record(2 * i), kImage[i] + 0x40000, kMbW, kMbH / 2);
      record(field_record(2 * i + 1), kImage[i] + 0x60000, kMbW, kMbH / 2);
    }
    // past, future, target of the frame, top-field and bottom-field rows.
    for (uint32_t slot = 0; slot < 3; ++slot) {
      // ref_slot takes a byte offset within the row, hence 4 * slot.
      mem_write32(kSt + ref_slot(kRowFrame, 4 * slot), frame_record(slot));
      mem_write32(kSt + ref_slot(kRowTop, 4 * slot), field_record(2 * slot));
      mem_write32(kSt + ref_slot(kRowBottom, 4 * slot), field_record(2 * slot + 1));
    }
    // The width splits a macroblock address into column and row: 65 = 2 * 30 + 5 is column 5, row
    // 2.
    mem_write32(kSt + kMbWidth, kMbW);
    structure(3, 2);
  }
  static void record(GuestAddr r, GuestAddr image, int32_t w, int32_t h) {
    mem_write32(r + ref_picture::kImage, image);
    mem_write32(r + ref_picture::kMbWidth, static_cast<uint32_t>(w));
    mem_write32(r + ref_picture::kMbHeight, static_cast<uint32_t>(h));
  }
  // Structure 3 is a frame, 1 a top field and 2 a bottom field; coding type 2 is a P picture and 3
  // a B picture.
  static void structure(int32_t picture_structure, int32_t coding_type) {
    mem_write32(kSt + kPictureStructure, static_cast<uint32_t>(picture_structure));
    mem_write32(kSt + kPictureCodingType, static_cast<uint32_t>(coding_type));
  }
  static void set_words(GuestAddr at, std::initializer_list<int32_t> words) {
    uint32_t i = 0;
    for (int32_t w : words) mem_write32(at + 4 * i++, static_cast<uint32_t>(w));
  }
  static int32_t at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
  // _getRef0 takes twelve arguments. The first eight go in registers; the last four go on the
  // guest stack in 8-byte slots, so the stack pointer drops by 32 for the call and is put back
  // afterwards.
  void get_ref0(GuestAddr ref, int32_t sf, int32_t df, int32_t ro, int32_t rows, int32_t x, int32_t y, int32_t mvx,
                int32_t mvy, int32_t fm, int32_t avg) {
    const uint32_t sp = ctx.sp() - 32;
    const int32_t stacked[4] = {mvx, mvy, fm, avg};
    // Sign extension to 64 bits keeps a negative vector negative whichever width the slot is read
    // with.
    for (uint32_t i = 0; i < 4; ++i) mem_write64(sp + 8 * i, static_cast<uint64_t>(static_cast<int64_t>(stacked[i])));
    ctx.set_sp(sp);
    call_game_args(&ctx, _getRef0, kSt, ref, sf, df, ro, rows, x, y);
    ctx.set_sp(sp + 32);
  }
  void motion_comp(int32_t address, uint32_t type, int32_t motion) {
    call_game_args(&ctx, _motionComp0, kSt, address, 1, type, motion, kPmv, kSelect, kDmv);
  }
  // Enters below _motionComp0, so the position is given in pixels: (80, 32) is the corner of
  // macroblock 65. The block count restarts at zero on each call, which lets cases follow one
  // another without clearing it.
  void all_refs(uint32_t type, int32_t motion) {
    call_game_args(&ctx, _getAllRefs, kSt, 80, 32, type, motion, kPmv, kSelect, kDmv);
  }
  // One block's fields: luma (variant index, dest, byteOffset, top, bottom, stride, srcLeft - G).
  struct Luma {
    uint32_t variant;
    GuestAddr dest;
    int32_t offset, top, bottom, stride;
    // Offset from the start of the block's reference group. Chroma expectations use this struct
    // too; their offsets include the 256 luma bytes that come first in a macroblock.
    uint32_t left;
  };
  static void expect_block(GuestAddr rec, GuestAddr variant_at, uint32_t base, const Luma& e, GuestAddr group) {
    EXPECT_EQ(mem_read32(variant_at), base + e.variant);
    EXPECT_EQ(mem_read32(rec + pb::kDest), e.dest);
    EXPECT_EQ(at(rec + pb::kByteOffset), e.offset);
    EXPECT_EQ(at(rec + pb::kTopRows), e.top);
    EXPECT_EQ(at(rec + pb::kBottomRows), e.bottom);
    EXPECT_EQ(at(rec + pb::kSrcStride), e.stride);
    EXPECT_EQ(mem_read32(rec + pb::kSrcLeft), group + e.left);
    // The right column of a group follows two macroblocks of 384 bytes, so it is 768 bytes past
    // the left one at the same line.
    EXPECT_EQ(mem_read32(rec + pb::kSrcRight), group + e.left + 768);
  }
};

TEST_F(MpegMotionCompTest, BlockParametersFromTheVector) {
  struct Case {
    const char* what;
    int32_t sf, df, ro, rows, x, y, mvx, mvy, fm;
    int32_t c, r;
    Luma luma, chroma;
  };
  const Case cases[] = {
      {"frame (3, 5)", 0, 0, 0, 16, 32, 48, 3, 5, 0, 2, 3,
       {3, kPb, 1, 13, 3, 16, 32}, {2, kPb + 512, 0, 7, 1, 8, 264}},
      {"mvx -3", 0, 0, 0, 16, 32, 48, -3, 0, 0, 1, 3,
       {2, kPb, 14, 16, 0, 16, 0}, {2, kPb + 512, 7, 8, 0, 8, 256}},
      {"mvx -1: chroma in the right column", 0, 0, 0, 16, 32, 48, -1, 0, 0, 1, 3,
       {2, kPb, 15, 16, 0, 16, 0}, {0, kPb + 512, 0, 8, 0, 8, 768 + 256}},
      {"mvy -1: no row from the top", 0, 0, 0, 16, 32, 48, 0, -1, 0, 2, 2,
       {1, kPb, 0, 0, 16, 16, 240}, {0, kPb + 512, 0, 8, 0, 8, 384 + 256}},  // chroma in the lower row
      {"field: source 1, destination 1, mvy 5", 1, 1, 0, 8, 32, 48, 0, 5, 1, 2, 3,
       {1, kPb + 32, 0, 5, 3, 32, 80}, {0, kPb + 528, 0, 3, 1, 16, 256 + 24}},
      {"16x8 lower half", 0, 0, 8, 8, 32, 48, 0, 0, 0, 2, 3,
       {0, kPb + 256, 0, 8, 0, 16, 128}, {0, kPb + 576, 0, 4, 0, 8, 256 + 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // _getRef0 appends at the index held in the block count. Running each case at 0 and 1 checks
    // that the block record, the variant word and the reference group all move on together.
    for (uint32_t k : {0u, 1u}) {
      mem_write32(buffer(0) + mb::kBlockCount, k);
      get_ref0(frame_record(0), c.sf, c.df, c.ro, c.rows, c.x, c.y, c.mvx, c.mvy, c.fm, 0);
      EXPECT_EQ(at(buffer(0) + mb::kBlockCount), static_cast<int32_t>(k + 1));
      const GuestAddr left = kImage[0] + 384 * static_cast<uint32_t>(c.c * kMbH + c.r);
      EXPECT_EQ(mem_read32(buffer(0) + mb::kRefSourceLeft + 4 * k), left);
      // The neighbouring column is one picture height away, 384 * 30 bytes.
      EXPECT_EQ(mem_read32(buffer(0) + mb::kRefSourceRight + 4 * k), left + 384 * kMbH);
      // A group is two by two macroblocks, 4 * 384 = 1536 bytes.
      const GuestAddr group = mpeg_scratchpad::kRefArea0 + 1536 * k;
      expect_block(buffer(0) + mb::kLumaBlock + pb::kBytes * k, buffer(0) + mb::kLumaVariant + 4 * k, 0x0A000000,
                   c.luma, group);
      expect_block(buffer(0) + mb::kChromaBlock + pb::kBytes * k, buffer(0) + mb::kChromaVariant + 4 * k,
                   0x0B000000, c.chroma, group);
    }
  }
  // A literal check of the address formula: column 2, row 3 gives 384 * (2 * 30 + 3) = 24192. The
  // last case run starts in that same macroblock.
  EXPECT_EQ(mem_read32(buffer(0) + mb::kRefSourceLeft), kImage[0] + 24192) << "(3, 5) at (32, 48), k 0";
}

// The opposite-parity vector is the base vector scaled by 1/2 or 3/2, rounded, plus the dmvector,
// with a vertical shift of one for the parity. For (2, 2), dmvector (1, -1) and top field first,
// the halves are 1, giving (1 + 1, 1 - 1 - 1) = (2, -1), and the 3/2 values are 3, giving (3 + 1,
// 3 - 1 + 1) = (4, 3). Clearing top field first swaps the two scales.
TEST_F(MpegMotionCompTest, DualPrimeVectors) {
  struct Case {
    int32_t structure, tff, mvx, mvy, dx, dy;
    int32_t out[4];
  };
  const Case cases[] = {
      {3, 1, 2, 2, 1, -1, {2, -1, 4, 3}},
      {3, 0, 2, 2, 1, -1, {4, 1, 2, 1}},
      {3, 1, -3, -3, 0, 0, {-2, -3, -5, -4}},
      {1, 1, 2, 2, 0, 0, {1, 0, 99, 99}},
      {2, 1, 2, 2, 0, 0, {1, 2, 99, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.structure << " " << c.tff << " " << c.mvx);
    mem_write32(kSt + kPictureStructure, static_cast<uint32_t>(c.structure));
    mem_write32(kSt + kTopFieldFirst, static_cast<uint32_t>(c.tff));
    set_words(kDmv, {c.dx, c.dy});
    // A field picture derives one vector only, so 99 must survive in the last two words.
    set_words(kDual, {99, 99, 99, 99});
    call_game_args(&ctx, _dualPrimeVector, kSt, kDual, kDmv, c.mvx, c.mvy);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(at(kDual + 4 * i), c.out[i]) << i;
  }
}

TEST_F(MpegMotionCompTest, IntraMacroblockSetsTheOutputAndFetchesNothing) {
  mem_write32(buffer(1) + mb::kBlockCount, 3);
  mem_write32(kSt + kMbBufferIndex, 1);
  // A height other than 30 shows that the output address takes its column step from the target
  // record.
  mem_write32(frame_record(2) + ref_picture::kMbHeight, 34);
  motion_comp(65, kIntra, 0);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read32(buffer(1) + mb::kOutput), kImage[2] + 384 * (5 * 34 + 2));
  EXPECT_EQ(at(buffer(1) + mb::kPredicted), 0);
  EXPECT_EQ(at(buffer(1) + mb::kIntra), 1);
  // The count of 3 stays as it was: an intra macroblock sets up no blocks and does not clear the
  // old ones.
  EXPECT_EQ(at(buffer(1) + mb::kBlockCount), 3);
  EXPECT_EQ(mem_read32(dma_reg::kD9Tadr), 0u) << "no transfer";
  // The field rows give the output of a field picture.
  structure(2, 2);
  // Same macroblock address, now resolved against the bottom field's record, whose columns are 15
  // macroblocks high.
  motion_comp(65, kIntra, 0);
  EXPECT_EQ(mem_read32(buffer(1) + mb::kOutput), kImage[2] + 0x60000 + 384 * (5 * 15 + 2));
}

// A target slot that names no picture record in the game's memory: the macroblock fails and its
// buffer keeps no output, so that it is not finished into guest memory the picture does not own.
TEST_F(MpegMotionCompTest, AMacroblockWithoutATargetPictureFails) {
  for (GuestAddr target : {0x00000000u, 0x00000400u, 0x01FFFFC0u}) {
    SCOPED_TRACE(target);
    // A nonzero mark, so that the zero expected below must have been written by the call.
    mem_write32(buffer(0) + mb::kOutput, 0x12345678);
    mem_write32(kSt + ref_slot(kRowFrame, kSlotTarget), target);
    motion_comp(65, kIntra, 0);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(mem_read32(buffer(0) + mb::kOutput), 0u);
  }
  // With the slot valid again the same call succeeds, so a failure leaves nothing behind that
  // blocks later macroblocks.
  mem_write32(kSt + ref_slot(kRowFrame, kSlotTarget), frame_record(2));
  motion_comp(65, kIntra, 0);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read32(buffer(0) + mb::kOutput), kImage[2] + 384 * (5 * kMbH + 2));
}

TEST_F(MpegMotionCompTest, FrameDualPrimeGivesFourBlocksTheSecondAndFourthAveraged) {
  mem_write32(kSt + kTopFieldFirst, 1);
  set_words(kDmv, {1, -1});
  // The vertical predictor 4 is in frame lines. Field prediction halves it, so the base vector is
  // (2, 2), the first case of DualPrimeVectors.
  set_words(kPmv, {2, 4, 0, 0, 0, 0, 0, 0});
  motion_comp(65, kForward, 3);
  const GuestAddr b = buffer(0);
  ASSERT_EQ(at(b + mb::kBlockCount), 4);
  EXPECT_EQ(at(b + mb::kPredicted), 1);
  // (source field, destination field, vector): (0, 0, (2, 2)), (1, 0, (2, -1)), (1, 1, (2, 2)), (0, 1, (4, 3)).
  const uint32_t variants[4] = {0, 5, 0, 5};
  const GuestAddr dests[4] = {kPb, kPb, kPb + 32, kPb + 32};
  const int32_t first_line[4] = {32 + 2, 32 + 1 - 2, 32 + 1 + 2, 32 + 2};  // y + sf + 2 (mvy >> 1)
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(mem_read32(b + mb::kLumaVariant + 4 * j), 0x0A000000 + variants[j]);
    const GuestAddr rec = b + mb::kLumaBlock + pb::kBytes * j;
    EXPECT_EQ(mem_read32(rec + pb::kDest), dests[j]);
    EXPECT_EQ(at(rec + pb::kSrcStride), 32);
    const uint32_t r = static_cast<uint32_t>(first_line[j]) >> 4;
    EXPECT_EQ(mem_read32(b + mb::kRefSourceLeft + 4 * j), kImage[0] + 384 * (5 * kMbH + r));
    EXPECT_EQ(mem_read32(rec + pb::kSrcLeft), mpeg_scratchpad::kRefArea0 + 1536 * j + 16 * (first_line[j] & 15));
  }
}

TEST_F(MpegMotionCompTest, WhichReferenceEachPartUses) {
  struct Case {
    const char* what;
    int32_t structure, coding, second_field;
    uint32_t type;
    int32_t motion;
    // Indexed as the vector reader stores it: first forward, first backward, second forward,
    // second backward.
    std::vector<int32_t> select;
    // Per block: the reference image, the average bit.
    std::vector<std::pair<GuestAddr, uint32_t>> blocks;
  };
  const GuestAddr past = kImage[0], future = kImage[1];
  const GuestAddr top_past = kImage[0] + 0x40000, bottom_past = kImage[0] + 0x60000;
  const GuestAddr top_future = kImage[1] + 0x40000, bottom_future = kImage[1] + 0x60000;
  // In the second field of a P picture, the opposite-parity reference comes from the future slot
  // and the same-parity one from the past slot; in the first field both come from the past. When
  // both directions are used, forward blocks come first and backward blocks carry the average bit.
  const Case cases[] = {
      {"frame, field prediction both ways", 3, 3, 0, kForward | kBackward, 1, {0, 1, 1, 0},
       {{past, 0}, {past, 0}, {future, 1}, {future, 1}}},
      {"frame, backward field only", 3, 3, 0, kBackward, 1, {0, 0, 0, 0}, {{future, 0}, {future, 0}}},
      {"frame, P without forward vectors", 3, 2, 0, 0, 1, {1, 1, 1, 1}, {{past, 0}}},
      {"frame, B with no direction", 3, 3, 0, 0, 2, {0, 0, 0, 0}, {}},
      {"second P field, opposite parity", 1, 2, 1, kForward, 1, {1, 0, 0, 0}, {{bottom_future, 0}}},
      {"second P field, same parity", 1, 2, 1, kForward, 1, {0, 0, 0, 0}, {{top_past, 0}}},
      {"first P field, opposite parity", 1, 2, 0, kForward, 1, {1, 0, 0, 0}, {{bottom_past, 0}}},
      {"field 16x8 both ways", 2, 3, 0, kForward | kBackward, 2, {0, 1, 1, 0},
       {{top_past, 0}, {bottom_past, 0}, {bottom_future, 1}, {top_future, 1}}},
      {"field dual prime, second field", 2, 2, 1, kForward, 3, {0, 0, 0, 0}, {{bottom_past, 0}, {top_future, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    structure(c.structure, c.coding);
    mem_write32(kSt + kSecondFieldPending, static_cast<uint32_t>(c.second_field));
    set_words(kSelect, {c.select[0], c.select[1], c.select[2], c.select[3]});
    set_words(kPmv, {0, 0, 0, 0, 0, 0, 0, 0});
    set_words(kDmv, {0, 0});
    all_refs(c.type, c.motion);
    const GuestAddr b = buffer(0);
    // Fatal on a mismatch, because the loop indexes both the records and the expected list by this
    // count.
    ASSERT_EQ(at(b + mb::kBlockCount), static_cast<int32_t>(c.blocks.size()));
    for (uint32_t j = 0; j < c.blocks.size(); ++j) {
      SCOPED_TRACE(j);
      const int32_t mb_height = c.structure == 3 ? kMbH : kMbH / 2;
      // x 80, y 32 with zero vectors: column 5, row 2 (plus the source field's line).
      EXPECT_EQ(mem_read32(b + mb::kRefSourceLeft + 4 * j), c.blocks[j].first + 384 * (5 * mb_height + 2));
      // Bit 2 of the variant index is the average bit. The table words keep it readable, since
      // their base has zeros in the low bits.
      EXPECT_EQ(mem_read32(b + mb::kLumaVariant + 4 * j) >> 2 & 1, c.blocks[j].second);
    }
  }
}

TEST_F(MpegMotionCompTest, MotionTypesOutsideTheTablesAreReported) {
  // The doubled _Error1 records its arguments, so each case can be identified by the address of
  // its message.
  test::GameDoubles doubles;
  doubles.stub("_Error1");
  struct Case {
    int32_t structure;
    uint32_t type;
    int32_t motion;
    GuestAddr message;
    int32_t blocks;
  };
  // Dual prime is accepted forward but not backward, so the last case has two blocks by the time
  // the backward part reports its error.
  const Case cases[] = {
      {3, kForward, 0, 0x01931380, 0},
      {1, kForward, 5, 0x019313A0, 0},
      {2, kForward | kBackward, 3, 0x019313C0, 2},  // the forward dual prime still sets up its two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    doubles.clear_calls();
    structure(c.structure, 3);
    all_refs(c.type, c.motion);
    ASSERT_EQ(doubles.calls_of("_Error1").size(), 1u);
    EXPECT_EQ(doubles.args_of("_Error1", 3)[0], (test::Words{kSt, c.message, static_cast<uint32_t>(c.motion)}));
    EXPECT_EQ(at(buffer(0) + mb::kBlockCount), c.blocks);
  }
  // Through _motionComp0 a motion type outside 1..3 abandons the macroblock untouched.
  doubles.clear_calls();
  // The marks 7 and 0x1234 must survive: the motion type is rejected before the buffer is written,
  // unlike a missing target picture, which clears the output.
  structure(3, 2);
  mem_write32(buffer(0) + mb::kBlockCount, 7);
  mem_write32(buffer(0) + mb::kOutput, 0x1234);
  motion_comp(65, kForward, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(mem_read32(kSt + kVdecZero), 1u);
  EXPECT_EQ(doubles.args_of("_Error1", 3), (std::vector<test::Words>{{kSt, 0x01931358, 0}}));
  EXPECT_EQ(at(buffer(0) + mb::kBlockCount), 7);
  EXPECT_EQ(mem_read32(buffer(0) + mb::kOutput), 0x1234u);
}

class MpegReferenceFetchTest : public MpegMotionCompTest {
 protected:
  void SetUp() override {
    MpegMotionCompTest::SetUp();
    // Every macroblock of the past frame holds bytes that name it.
    for (int32_t c = 0; c < kMbW; ++c) {
      for (int32_t r = 0; r < kMbH; ++r) {
        const GuestAddr m = kImage[0] + 384 * static_cast<uint32_t>(c * kMbH + r);
        // Column, row and word index packed together: word 3 of column 5, row 2 is 0x00050203. The
        // 96 words of a macroblock fit in the low byte, so no two words of the picture are equal.
        for (uint32_t i = 0; i < 384; i += 4) mem_write32(m + i, static_cast<uint32_t>(c << 16 | r << 8) | i >> 2);
      }
    }
  }
  // Compares all four macroblocks of group j with the picture, left column first. It needs c + 1
  // and r + 1 to lie inside the picture.
  static bool group_holds(uint32_t j, int32_t c, int32_t r) {
    const GuestAddr g = mpeg_scratchpad::kRefArea0 + 1536 * j;
    for (int32_t dc = 0; dc < 2; ++dc) {
      for (int32_t dr = 0; dr < 2; ++dr) {
        const GuestAddr m = kImage[0] + 384 * static_cast<uint32_t>((c + dc) * kMbH + r + dr);
        for (uint32_t i = 0; i < 384; i += 4) {
          if (mem_read32(g + 768 * dc + 384 * dr + i) != mem_read32(m + i)) return false;
        }
      }
    }
    return true;
  }
  static GuestAddr mb_at(int32_t c, int32_t r) { return kImage[0] + 384 * static_cast<uint32_t>(c * kMbH + r); }
};

TEST_F(MpegReferenceFetchTest, ChannelNineCopiesTheGroupsOfEveryBlock) {
  mem_write32(kSt + kTopFieldFirst, 1);
  set_words(kPmv, {2, 4, 0, 0, 0, 0, 0, 0});
  set_words(kDmv, {1, -1});
  motion_comp(65, kForward, 3);
  ASSERT_EQ(at(buffer(0) + mb::kBlockCount), 4);
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const GuestAddr left = mem_read32(buffer(0) + mb::kRefSourceLeft + 4 * j);
    // Count 0x30 is 48 quadwords, 768 bytes: two macroblocks of one column, adjacent in the
    // picture, move in one transfer. The top digit 3 is a ref tag, which continues the chain; 0 is
    // refe, which ends it, so only the last tag of the last block has it.
    EXPECT_EQ(mem_read32(kTags + 32 * j), 0x30000030u);
    EXPECT_EQ(mem_read32(kTags + 32 * j + 4), left & 0x0FFFFFFF);
    EXPECT_EQ(mem_read32(kTags + 32 * j + 16), j == 3 ? 0x00000030u : 0x30000030u);
    EXPECT_EQ(mem_read32(kTags + 32 * j + 20), (left + 384 * kMbH) & 0x0FFFFFFF);
    // The row is recovered from the source address, because the second block starts in row 1 and
    // the others in row 2.
    EXPECT_TRUE(group_holds(j, 5, static_cast<int32_t>((left - kImage[0]) / 384 % kMbH)));
  }
  EXPECT_EQ(mem_read32(dma_reg::kD9Sadr), mpeg_scratchpad::kRefArea0);
  EXPECT_EQ(mem_read32(dma_reg::kD9Tadr), 0x01944B40u);
  EXPECT_EQ(mem_read32(dma_reg::kD9Chcr) & 0x100, 0u) << "the transfer has run";
}

TEST_F(MpegReferenceFetchTest, GroupsBeyondThePictureRepeatItsEdge) {
  test::LogCapture log;
  // Last column, last row: the group's right column and lower row are the edge macroblocks.
  const int32_t last = (kMbW - 1) + kMbW * (kMbH - 1);
  set_words(kPmv, {0, 0, 0, 0, 0, 0, 0, 0});
  motion_comp(last, kForward, 2);
  EXPECT_EQ(mem_read32(buffer(0) + mb::kRefSourceLeft), mb_at(kMbW - 1, kMbH - 1)) << "kept as computed";
  const GuestAddr edge = mb_at(kMbW - 1, kMbH - 1);
  // At the edge a column can no longer be copied in one piece, so each macroblock gets its own tag
  // of 0x18 quadwords, 384 bytes. All four clamp to column 29, row 29.
  const uint32_t words[4][2] = {{0x30000018, edge}, {0x30000018, edge}, {0x30000018, edge}, {0x00000018, edge}};
  for (uint32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(mem_read32(kTags + 16 * t), words[t][0]) << t;
    EXPECT_EQ(mem_read32(kTags + 16 * t + 4), words[t][1] & 0x0FFFFFFF) << t;
  }
  for (uint32_t q = 0; q < 4; ++q) {
    EXPECT_EQ(mem_read32(mpeg_scratchpad::kRefArea0 + 384 * q + 8), mem_read32(edge + 8)) << q;
  }
  // A vector pointing left and up out of the picture at the first macroblock.
  set_words(kPmv, {-40, -40, 0, 0, 0, 0, 0, 0});
  motion_comp(0, kForward, 2);
  EXPECT_EQ(mem_read32(mpeg_scratchpad::kRefArea0 + 8), mem_read32(mb_at(0, 0) + 8));
  EXPECT_EQ(mem_read32(mpeg_scratchpad::kRefArea0 + 384 + 8), mem_read32(mb_at(0, 0) + 8));
  EXPECT_EQ(mem_read32(mpeg_scratchpad::kRefArea0 + 768 + 8), mem_read32(mb_at(0, 0) + 8));
  // Inside the picture the two column tags stay.
  set_words(kPmv, {0, 0, 0, 0, 0, 0, 0, 0});
  motion_comp(65, kForward, 2);
  EXPECT_EQ(mem_read32(kTags), 0x30000030u);
  EXPECT_EQ(mem_read32(kTags + 16), 0x00000030u);
  EXPECT_TRUE(group_holds(0, 5, 2)) << "address 65: column 5, row 2";
  // Two macroblocks reached outside the picture, yet the message appears once.
  EXPECT_EQ(log.count("beyond its picture"), 1);
}

}  // namespace
}  // namespace gm3::game
