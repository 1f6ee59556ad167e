/*
 * Checks the half-sample variants, the two saturating copies and _doMC on small reference groups
 * whose results can be worked out by hand. The base fixture lays out a decoder state, a reference
 * area and a prediction buffer prefilled with 0x7777, so an untouched sample can be told from a
 * written one. Variant tests fill rows, describe one PredictionBlock at kBlock, run the variant
 * and read the buffer back. The _doMC tests work on macroblock buffer 1 instead and read the
 * finished bytes at kOut.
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

namespace mb = macroblock_buffer;
namespace pb = prediction_block;

constexpr GuestAddr kSt = 0x00100000;
constexpr GuestAddr kG = mpeg_scratchpad::kRefArea0;  // group 0 of buffer 0
constexpr GuestAddr kPb = mpeg_scratchpad::kPredictionBuffer;
constexpr GuestAddr kBlock = 0x00120000;
constexpr GuestAddr kOut = 0x00130000;
constexpr GuestAddr kRix = 0x01906A78, kRi0 = 0x01906A98;
// The index reads as the three digits of a variant name: entry 0 is the plain copy and entry 4 the
// averaging copy, which is how the _doMC tests pick them.
constexpr uint32_t kRixEntries[8] = {0x018133F8, 0x01813508, 0x01813690, 0x018137F8,
                                     0x018139F0, 0x01813B40, 0x01813D08, 0x01813EB0};
constexpr uint32_t kRi0Entries[8] = {0x01813470, 0x018135C0, 0x01813740, 0x018138F0,
                                     0x01813A90, 0x01813C20, 0x01813DE0, 0x01813FD0};

class MpegPredictionTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    movie_library_reset_for_tests();
    movie_decoding_reset_for_tests();
    // _doMC takes the prediction it finishes from this pointer, while the variants write to the
    // destination in each block. The two must name the same buffer, or _doMC would finish samples
    // that no variant wrote.
    mem_write32(kSt + mpeg_state::kScratchpadWork, kPb);
    mem_write32(buffer(0) + mb::kRefArea, mpeg_scratchpad::kRefArea0);
    mem_write32(buffer(0) + mb::kCoefficients, mpeg_scratchpad::kCoefficients0);
    mem_write32(buffer(1) + mb::kRefArea, mpeg_scratchpad::kRefArea1);
    mem_write32(buffer(1) + mb::kCoefficients, mpeg_scratchpad::kCoefficients1);
    for (uint32_t i = 0; i < 8; ++i) {
      mem_write32(kRix + 4 * i, kRixEntries[i]);
      mem_write32(kRi0 + 4 * i, kRi0Entries[i]);
    }
    // 6144 bytes are four groups of 1536, the whole of reference area 0. Samples a test does not
    // set therefore read as 0.
    for (uint32_t i = 0; i < 6144; ++i) mem_write8(kG + i, 0);
    fill_prediction(0x7777);
  }
  static GuestAddr buffer(uint32_t k) { return kSt + mpeg_state::kMbBuffers + mb::kBytes * k; }
  // The buffer holds 384 samples of 16 bits, 768 bytes, so the fence starts at byte offset 768. A
  // row written past the end would change it.
  static void fill_prediction(uint16_t v) {
    for (uint32_t i = 0; i < 384 + 8; ++i) mem_write16(kPb + 2 * i, v);  // 8 beyond, as a fence
  }
  static uint16_t pred(uint32_t byte_offset) { return mem_read16(kPb + byte_offset); }
  // Describes one prediction block. The right piece is the same row one column further on, 768
  // bytes being two macroblocks of 384 stacked in a column. A left address already in the right
  // column thus puts the right piece outside the group.
  static void block(GuestAddr at, GuestAddr dest, uint32_t offset, int32_t top, int32_t bottom, int32_t stride,
                    GuestAddr left) {
    mem_write32(at + pb::kDest, dest);
    mem_write32(at + pb::kByteOffset, offset);
    mem_write32(at + pb::kTopRows, static_cast<uint32_t>(top));
    mem_write32(at + pb::kBottomRows, static_cast<uint32_t>(bottom));
    mem_write32(at + pb::kSrcStride, static_cast<uint32_t>(stride));
    mem_write32(at + pb::kSrcLeft, left);
    mem_write32(at + pb::kSrcRight, left + 768);
  }
  // Every luma row r of the four macroblocks of group 0 holds the byte value(r) (r of the column).
  template <typename F>
  static void fill_luma_rows(F value) {
    for (uint32_t column = 0; column < 2; ++column) {
      for (uint32_t r = 0; r < 32; ++r) {
        // A macroblock has 256 luma bytes followed by 128 chroma bytes, so row 16 starts at 384
        // and not at 256. Row 20 of column 1, for example, lies at 768 + 384 + 64 = 1216.
        const GuestAddr row = kG + 768 * column + (r < 16 ? 16 * r : 384 + 16 * (r - 16));
        for (uint32_t i = 0; i < 16; ++i) mem_write8(row + i, static_cast<uint8_t>(value(r)));
      }
    }
  }
  void run(GuestFn variant) { call_game_args(&ctx, variant, kBlock); }
};

TEST_F(MpegPredictionTest, HalfSampleRulesOnHandMadeGroups) {
  // Horizontal: 1 then 2 gives 2.
  mem_write8(kG, 1);
  mem_write8(kG + 1, 2);
  block(kBlock, kPb, 0, 1, 0, 16, kG);
  run(_rix_010);
  EXPECT_EQ(pred(0), 2);
  // Four samples 1, 1 over 2, 2 give 2 on every output row of both passes, the previous row
  // carried across the pass boundary into the bottom macroblock.
  fill_luma_rows([](uint32_t r) { return 1 + (r & 1); });
  // The block starts at row 8, which is read ahead as the first previous row. The top pass then
  // reads rows 9 to 15 and the bottom pass rows 16 to 24, which makes 7 + 9 = 16 output rows. Each
  // is (1 + 1 + 2 + 2 + 2) >> 2 = 2, whichever of the two rows comes first.
  block(kBlock, kPb, 0, 7, 9, 16, kG + 16 * 8);
  run(_rix_011);
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(pred(32 * r + 2 * i), 2) << "row " << r << " sample " << i;
  }
  EXPECT_EQ(pred(512), 0x7777) << "a luma block leaves the chroma rows alone";
}

TEST_F(MpegPredictionTest, AveragingCombinesWithTheBufferRoundingUp) {
  // The first of each pair is already in the buffer and the second comes from the reference: (3 +
  // 4 + 1) >> 1 = 4 and (255 + 0 + 1) >> 1 = 128, where truncation would give 3 and 127.
  const std::pair<uint16_t, uint8_t> cases[] = {{3, 4}, {0, 0}, {255, 0}};
  const uint16_t expected[] = {4, 0, 128};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    fill_prediction(cases[k].first);
    fill_luma_rows([&](uint32_t) { return cases[k].second; });
    block(kBlock, kPb, 0, 16, 0, 16, kG);
    run(_rix_100);
    EXPECT_EQ(pred(0), expected[k]);
    EXPECT_EQ(pred(32 * 15 + 30), expected[k]);
  }
}

TEST_F(MpegPredictionTest, ByteOffsetSelectsTheWindowOfBothColumns) {
  for (uint32_t i = 0; i < 16; ++i) {
    mem_write8(kG + i, static_cast<uint8_t>(i));               // luma left
    mem_write8(kG + 768 + i, static_cast<uint8_t>(16 + i));    // luma right
  }
  for (uint32_t i = 0; i < 8; ++i) {
    mem_write8(kG + 256 + i, static_cast<uint8_t>(i));         // Cb left
    mem_write8(kG + 768 + 256 + i, static_cast<uint8_t>(8 + i));  // Cb right
  }
  // The low four address bits of a luma row are ignored: the row is read as a 16-byte unit.
  block(kBlock, kPb, 15, 1, 0, 16, kG + 5);
  run(_rix_010);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(pred(2 * i), 16 + i) << i;  // (15+i + 16+i + 1) >> 1
  // Chroma pieces are 8 bytes wide, so offset 7 spans window samples 7 to 15: (7 + i + 8 + i + 1)
  // >> 1 = 8 + i.
  block(kBlock, kPb + 512, 7, 1, 0, 8, kG + 256);
  run(_ri0_010);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pred(512 + 2 * i), 8 + i) << i;
}

TEST_F(MpegPredictionTest, VerticalBlockStartingOnTheLastTopRow) {
  fill_luma_rows([](uint32_t r) { return r == 15 ? 10 : r >= 16 ? 30 + 2 * (r - 16) : 99; });
  // With no top rows the first pass outputs nothing, but row 15 has still been read as the
  // previous row. The first output mixes it with row 16 across the macroblock boundary: (10 + 30 +
  // 1) >> 1 = 20. Later rows average neighbours 2 apart, such as (30 + 32 + 1) >> 1 = 31 for n =
  // 1.
  block(kBlock, kPb, 0, 0, 16, 16, kG + 16 * 15);
  run(_rix_001);
  EXPECT_EQ(pred(0), 20);
  for (uint32_t n = 1; n < 16; ++n) EXPECT_EQ(pred(32 * n), 29 + 2 * n) << n;
}

TEST_F(MpegPredictionTest, FieldStrideWritesEveryOtherRowAndPassOneRunsOnce) {
  fill_luma_rows([](uint32_t r) { return r; });
  // The output step is twice the source stride, here 64 bytes, so starting one 32-byte row down
  // fills rows 1, 3 .. 23. Eight source steps of 32 end at 256, and the pass step of 128 brings
  // the address to row 16 at 384.
  block(kBlock, kPb + 32, 0, 8, 4, 32, kG);  // field lines 0, 2 .. 14 then 16, 18, 20, 22
  run(_rix_000);
  for (uint32_t n = 0; n < 12; ++n) {
    EXPECT_EQ(pred(32 * (2 * n + 1)), n < 8 ? 2 * n : 16 + 2 * (n - 8)) << n;
    EXPECT_EQ(pred(32 * (2 * n)), 0x7777) << "the other field's row " << n;
  }
  fill_prediction(0x7777);
  // Variants without a vertical half-sample raise a top count of 0 to 1, whereas a bottom count of
  // 0 skips the second pass altogether.
  block(kBlock, kPb, 0, 0, 0, 16, kG + 16);
  run(_rix_000);
  EXPECT_EQ(pred(0), 1) << "a copy with no rows still outputs one";
  EXPECT_EQ(pred(32), 0x7777);
}

TEST_F(MpegPredictionTest, ChromaVariantsWriteCbAndCr) {
  for (uint32_t i = 0; i < 64; ++i) {
    mem_write8(kG + 256 + i, 40);
    mem_write8(kG + 320 + i, 80);
  }
  // One chroma call produces both components: the second run reads 64 bytes further on and writes
  // 128 bytes further on, so Cr lands at 640.
  block(kBlock, kPb + 512, 0, 8, 0, 8, kG + 256);
  run(_ri0_000);
  for (uint32_t r = 0; r < 8; ++r) {
    EXPECT_EQ(pred(512 + 16 * r + 14), 40) << r;
    EXPECT_EQ(pred(640 + 16 * r), 80) << r;
  }
}

TEST_F(MpegPredictionTest, RowsOutsideTheGroupOrTheBufferAreSkipped) {
  test::LogCapture log;
  fill_luma_rows([](uint32_t) { return 9; });
  // Output rows 20 to 23 fit and must still be written; rows are rejected one at a time, not the
  // whole block.
  block(kBlock, kPb + 32 * 20, 0, 16, 0, 16, kG);  // rows 24.. lie beyond the buffer
  run(_rix_000);
  EXPECT_EQ(pred(32 * 23), 9);
  EXPECT_EQ(pred(768), 0x7777) << "nothing beyond the prediction buffer";
  block(kBlock, kPb, 0, 16, 0, 16, mpeg_scratchpad::kCoefficients1 + 16);  // no group there
  run(_rix_001);
  EXPECT_EQ(pred(0), 0x7777);
  // A block starting in the right column of the last group: its right pieces would be the
  // coefficients that follow the reference area.
  block(kBlock, kPb, 8, 1, 0, 16, mpeg_scratchpad::kRefArea1 + 1536 * 3 + 768);
  run(_rix_010);
  EXPECT_EQ(pred(0), 0x7777);
  // Three blocks had rows skipped, yet the message appears once.
  EXPECT_EQ(log.count("prediction row outside"), 1);
}

TEST_F(MpegPredictionTest, CopiesSaturateWithSignedSixteenBitSums) {
  struct Case {
    int16_t pred, resid;
    uint8_t out;
  };
  // 100 + 32700 = 32800 wraps to -32736 as a signed 16-bit value and so saturates to 0, not 255.
  // The sum is wrapped before it is clamped.
  const Case add_cases[] = {{200, 100, 255}, {10, -50, 0}, {100, 32700, 0}, {128, 0, 128}, {-5, 10, 5}};
  for (uint32_t i = 0; i < 384; ++i) {
    const Case& c = add_cases[i % 5];
    mem_write16(0x00140000 + 2 * i, static_cast<uint16_t>(c.pred));
    mem_write16(0x00150000 + 2 * i, static_cast<uint16_t>(c.resid));
  }
  call_game_args(&ctx, _copyAddRefImage, kOut, 0x00140000, 0x00150000);
  for (uint32_t i = 0; i < 384; ++i) ASSERT_EQ(mem_read8(kOut + i), add_cases[i % 5].out) << i;
  const std::pair<int16_t, uint8_t> copy_cases[] = {{-3, 0}, {300, 255}, {77, 77}, {-32768, 0}};
  for (uint32_t i = 0; i < 384; ++i) mem_write16(0x00140000 + 2 * i, static_cast<uint16_t>(copy_cases[i % 4].first));
  call_game_args(&ctx, _copyRefImage, kOut, 0x00140000);
  for (uint32_t i = 0; i < 384; ++i) ASSERT_EQ(mem_read8(kOut + i), copy_cases[i % 4].second) << i;
}

class MpegDoMcTest : public MpegPredictionTest {
 protected:
  void SetUp() override {
    MpegPredictionTest::SetUp();
    const GuestAddr b = buffer(1);
    // _doMC returns at once for a buffer whose output word is 0, so the tests need this set.
    mem_write32(b + mb::kOutput, kOut);
    // 300 saturates to 255, whether copied alone or added to a small prediction, so a 255 in the
    // output shows that the coefficients were used.
    for (uint32_t i = 0; i < 384; ++i) mem_write16(mpeg_scratchpad::kCoefficients1 + 2 * i, 300);
  }
};

TEST_F(MpegDoMcTest, BlocksInOrderThenPredictionPlusResidual) {
  const GuestAddr b = buffer(1);
  const GuestAddr g = mpeg_scratchpad::kRefArea1;
  for (uint32_t i = 0; i < 768; ++i) mem_write8(g + i, 3);           // group 0: all 3
  for (uint32_t i = 0; i < 768; ++i) mem_write8(g + 1536 + i, 5);    // group 1: all 5
  for (uint32_t j = 0; j < 2; ++j) {
    block(b + mb::kLumaBlock + pb::kBytes * j, kPb, 0, 16, 0, 16, g + 1536 * j);
    block(b + mb::kChromaBlock + pb::kBytes * j, kPb + 512, 0, 8, 0, 8, g + 1536 * j + 256);
    // Block 0 gets the plain copy and block 1 the averaging copy. In the reverse order the copy
    // would overwrite the average and leave 3, and the output would be 2.
    mem_write32(b + mb::kLumaVariant + 4 * j, kRixEntries[4 * j]);
    mem_write32(b + mb::kChromaVariant + 4 * j, kRi0Entries[4 * j]);
  }
  mem_write32(b + mb::kBlockCount, 2);
  mem_write32(b + mb::kPredicted, 1);
  for (uint32_t i = 0; i < 384; ++i) mem_write16(mpeg_scratchpad::kCoefficients1 + 2 * i, static_cast<uint16_t>(-1));
  call_game_args(&ctx, _doMC, kSt, 1);
  for (uint32_t i = 0; i < 384; ++i) ASSERT_EQ(mem_read8(kOut + i), 3) << i;  // (3 + 5 + 1) >> 1, minus 1
}

TEST_F(MpegDoMcTest, WithoutBlocksTheBufferIsUsedAsItIs) {
  const GuestAddr b = buffer(1);
  fill_prediction(20);
  struct Case {
    int32_t predicted, blocks, no_residual;
    uint8_t out;
  };
  // Blocks are applied only when the predicted flag is set and the count is above 0, so the first
  // two cases leave 20 in the buffer and give 20 + 300, saturated to 255. The third has no
  // residual and copies the 20 alone.
  const Case cases[] = {{0, 2, 0, 255}, {1, 0, 0, 255}, {0, 0, 1, 20}};
  for (const Case& c : cases) {
    mem_write32(b + mb::kPredicted, static_cast<uint32_t>(c.predicted));
    mem_write32(b + mb::kBlockCount, static_cast<uint32_t>(c.blocks));
    mem_write32(b + mb::kNoResidual, static_cast<uint32_t>(c.no_residual));
    mem_write32(b + mb::kLumaVariant, 0xDEAD0000);  // would be fatal if called
    call_game_args(&ctx, _doMC, kSt, 1);
    EXPECT_EQ(mem_read8(kOut), c.out);
    EXPECT_EQ(mem_read8(kOut + 383), c.out);
  }
}

TEST_F(MpegDoMcTest, IntraWithoutSamplesIsReportedAndCopiedFromTheCoefficients) {
  const GuestAddr b = buffer(1);
  test::GameDoubles doubles;
  doubles.stub("_Error");
  mem_write32(b + mb::kIntra, 1);
  // The error is raised only when intra and no-residual are both set, hence the expected count
  // equals the flag. The copy from the coefficients follows in either case, as _doMC tests intra
  // before no-residual.
  for (uint32_t no_residual : {0u, 1u}) {
    doubles.clear_calls();
    mem_write32(b + mb::kNoResidual, no_residual);
    mem_write8(kOut, 0);
    call_game_args(&ctx, _doMC, kSt, 1);
    EXPECT_EQ(mem_read8(kOut), 255);
    const auto errors = doubles.args_of("_Error", 2);
    ASSERT_EQ(errors.size(), no_residual);
    if (no_residual != 0) {
      EXPECT_EQ(errors[0], (test::Words{kSt, 0x019313E0}));
    }
  }
}

// A variant word that names none of the sixteen variants (null, the thread's return, another
// function) is stray data: its block is skipped, once logged, and the rest of the macroblock
// is finished as before.
TEST_F(MpegDoMcTest, ABlockWhoseVariantIsNoVariantIsSkipped) {
  test::LogCapture log;
  const GuestAddr b = buffer(1);
  fill_prediction(20);
  for (GuestAddr stray : {0x00000000u, 0xFFFFFFF0u, 0x018131D8u}) {
    SCOPED_TRACE(stray);
    block(b + mb::kLumaBlock, kPb, 0, 16, 0, 16, mpeg_scratchpad::kRefArea1);
    block(b + mb::kChromaBlock, kPb + 512, 0, 8, 0, 8, mpeg_scratchpad::kRefArea1 + 256);
    mem_write32(b + mb::kLumaVariant, stray);
    // The chroma word is a real variant on purpose: both words are checked before either is
    // called, so one stray word drops the luma and chroma of that block together.
    mem_write32(b + mb::kChromaVariant, kRi0Entries[0]);
    mem_write32(b + mb::kBlockCount, 1);
    mem_write32(b + mb::kPredicted, 1);
    mem_write32(b + mb::kNoResidual, 1);
    // Cleared in each round so that the 20 must come from this call and not from the one before.
    mem_write8(kOut, 0);
    call_game_args(&ctx, _doMC, kSt, 1);
    EXPECT_EQ(mem_read8(kOut), 20) << "the prediction as it was";
  }
  EXPECT_EQ(log.count("names no prediction variant"), 1);
}

TEST_F(MpegDoMcTest, AtMostFourBlocksAreApplied) {
  test::LogCapture log;
  const GuestAddr b = buffer(1);
  for (uint32_t j = 0; j < 4; ++j) {
    block(b + mb::kLumaBlock + pb::kBytes * j, kPb, 0, 1, 0, 16, mpeg_scratchpad::kRefArea1);
    block(b + mb::kChromaBlock + pb::kBytes * j, kPb + 512, 0, 1, 0, 8, mpeg_scratchpad::kRefArea1 + 256);
    mem_write32(b + mb::kLumaVariant + 4 * j, kRixEntries[0]);
    mem_write32(b + mb::kChromaVariant + 4 * j, kRi0Entries[0]);
  }
  mem_write32(b + mb::kBlockCount, 9);  // what lies after the four records is no block
  mem_write32(b + mb::kPredicted, 1);
  mem_write32(b + mb::kNoResidual, 1);
  call_game_args(&ctx, _doMC, kSt, 1);
  // The 0 comes from the reference row. Had no block been applied, the 0x7777 fill would have
  // saturated to 255.
  EXPECT_EQ(mem_read8(kOut), 0);
  EXPECT_EQ(log.count("more than four prediction blocks"), 1);
}

}  // namespace
}  // namespace gm3::game
