/*
 * Checks the copies into the double buffer at two levels. The first fixture builds a four-part
 * model table in guest memory, runs the L2V and L2W copies and compares single words. The second
 * derives from it, stubs the L2V copy and reads from the recorded arguments which banks and
 * characters a frame touches, and in which mode. Memory carries over between calls within a test,
 * so the order of frames matters.
 */
#include <gtest/gtest.h>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/model_test_support.h"
#include "game/triggers/character.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;

constexpr GuestAddr kTable = 0x01000000;
constexpr GuestAddr kNoDraw = 0x01937610;

class DoubleBuffer : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // 0 needs view matrices, 1 a point part, 2 without view matrices, 3 computed.
    test_tables::build_table(kTable, {{0, 0}, {1, 1}, {1, 0}, {1, 0}});
    // Word w of part n's source becomes 0x100 * (n + 1) + w, for example 0x300 at word 0 of part
    // 2. The buffered side starts at 0xAA00 + w, so an untouched word differs from a copied one.
    for (uint32_t n = 0; n < 4; ++n) {
      test_tables::fill_words(part(kTable, n) + kScaledL2V, 32, 0x100 * (n + 1));
      test_tables::fill_words(part(kTable, n) + kBufferedScaledL2V, 32, 0xAA00);
      // This must follow the fill, because the buffered marker is one of the 32 words just
      // written.
      mem_write32(part(kTable, n) + kBufferedViewMarker, 0);
    }
    mem_write_f32(part(kTable, 2) + kViewMarker, 1.0f);
    mem_write32(part(kTable, 3) + kBufferedViewMarker, 0x80000000u);  // -0.0 counts as 0.0
    mem_write32(part(kTable, 3) + kViewMarker, 0);
    mem_write_f32(kNoDraw, 5.0f);
    mem_write_f32(kNoDraw + 12, 6.0f);
  }
  void copy_l2v(uint32_t mode) { call_game_args(&ctx, asCopyDoubleBufferL2V, kTable, mode); }
  uint32_t buffered_word(uint32_t n, uint32_t w) { return mem_read32(part(kTable, n) + kBufferedScaledL2V + 4 * w); }

  test::GameDoubles doubles_;
};

TEST_F(DoubleBuffer, ViewCopyMovesBothMatricesAndSkipsPointParts) {
  copy_l2v(0);
  for (uint32_t w = 0; w < 32; ++w) {
    // SetUp zeroed this word in part 1, so the 0xAA00 + w pattern does not hold there.
    if (w == (kBufferedViewMarker - kBufferedScaledL2V) / 4) continue;  // the view marker, below
    EXPECT_EQ(buffered_word(0, w), 0x100 + w);
    EXPECT_EQ(buffered_word(1, w), 0xAA00 + w);
  }
  EXPECT_EQ(mem_read32(part(kTable, 2) + kBufferedViewMarker), float_bits(1.0f));
  // A part without view matrices is copied once, then left alone.
  test_tables::fill_words(part(kTable, 2) + kScaledL2V, 16, 0x7700);
  test_tables::fill_words(part(kTable, 3) + kScaledL2V, 16, 0x7800);
  // Part 2's buffered marker is now 1.0, so it keeps 0x300 from the first copy. Part 3's source
  // marker was 0, so it is copied again and takes 0x7800.
  copy_l2v(0);
  EXPECT_EQ(buffered_word(2, 0), 0x300u);
  EXPECT_EQ(buffered_word(3, 0), 0x7800u);
}

TEST_F(DoubleBuffer, ClearWritesTheNoDrawRowAndOtherModesDoNothing) {
  copy_l2v(2);
  EXPECT_EQ(buffered_word(0, 0), 0xAA00u);
  copy_l2v(1);
  for (uint32_t n : {0u, 2u, 3u}) {
    for (uint32_t w = 0; w < 32; ++w) {
      // The words at kNoDraw +0 and +12 land at +48 and +60, in the first matrix's fourth row. The
      // second matrix, words 16 to 31, is expected to be zero throughout.
      const uint32_t expected = w == 12 ? float_bits(5.0f) : w == 15 ? float_bits(6.0f) : 0u;
      EXPECT_EQ(buffered_word(n, w), expected) << n << " " << w;
    }
  }
  EXPECT_EQ(buffered_word(1, 0), 0xAA00u);
}

TEST_F(DoubleBuffer, WorldCopyTakesMatrixAndScaleOfAllButPointParts) {
  for (uint32_t n = 0; n < 4; ++n) {
    test_tables::fill_words(part(kTable, n) + kL2W, 16, 0x900 * (n + 1));
    test_tables::fill_words(part(kTable, n) + kScale, 3, 0x50 * (n + 1));
  }
  call_game_args(&ctx, asCopyDoubleBufferL2W, kTable);
  for (uint32_t n = 0; n < 4; ++n) {
    // Part 2, for example, gives 0x1B00 + 15 in the matrix's last word and 0xF0 + 1 in the second
    // scale word.
    const bool copied = n != 1;
    EXPECT_EQ(mem_read32(part(kTable, n) + kBufferedL2W + 60), copied ? 0x900 * (n + 1) + 15 : 0u) << n;
    EXPECT_EQ(mem_read32(part(kTable, n) + kBufferedScaleY), copied ? 0x50 * (n + 1) + 1 : 0u) << n;
  }
}

class DoubleBufferFrames : public DoubleBuffer {
 protected:
  static constexpr GuestAddr kData = 0x01200000;
  void SetUp() override {
    DoubleBuffer::SetUp();
    doubles_.stub("asCopyDoubleBufferL2V");
    for (uint32_t b = 0; b < kBankCount; ++b) {
      All_table_TBL.set(b, kData + 256 * b);
      // Tables 0x1000 apart let frame() turn a recorded address back into a bank number:
      // 0x01307000 gives 7.
      mem_write32(kData + 256 * b + bank_table::kModelParts, 0x01300000 + 0x1000 * b);
    }
    // 0xFFFF is -1 as a signed halfword; a zero left here would name bank 0.
    for (uint32_t i = 0; i < character::kCount; ++i)
      mem_write16(character::record(i) + character::kShapeBank, 0xFFFF);
    bank(0, 1, 2, 1);  // a scene bank over rows 0 and 1
    mem_write32(bank_info_row(1) + kBankState, 2);
    bank(2, 1, 1, 0);  // drawn only through flag bit 1
    mem_write32(bank_info_row(2) + kBankFlagWord, kBankFlagDrawnForCopies);
    bank(3, 1, 1, 2);  // kind 2
    bank(4, 1, 0, 0);  // row count 0 steps as 1
    bank(5, 1, 1, 0);
    mem_write16(character::record(0) + character::kShapeBank, 7);
    mem_write16(character::record(1) + character::kShapeBank, 8);
    // Drawn in both the current and the previous flags, so character 1 gets mode 0 from the first
    // frame on, without a clear.
    mem_write32(character::record(1) + character::kCharFlags, character::kDrawn);
    mem_write32(character::record(1) + character::kPrevCharFlags, character::kDrawn);
  }
  void bank(int32_t b, int32_t state, int32_t rows, int32_t kind) {
    mem_write32(bank_info_row(b) + kBankState, static_cast<uint32_t>(state));
    mem_write32(bank_info_row(b) + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(bank_info_row(b) + kBankKind, static_cast<uint32_t>(kind));
  }
  // The (bank, mode) pairs of one frame's copies; bank from the table address.
  std::vector<std::pair<uint32_t, uint32_t>> frame() {
    doubles_.clear_calls();
    call_game(&ctx, asCopyDoubleBuffer);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& c : doubles_.calls()) out.emplace_back((c.a[0] - 0x01300000) / 0x1000, c.a[1]);
    return out;
  }
  using Frame = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(DoubleBufferFrames, FirstDrawnFrameClearsThenCopies) {
  EXPECT_EQ(frame(), (Frame{{2, 0}, {7, 0}, {8, 0}}));
  mem_write32(bank_info_row(0) + kBankDrawn, 1);
  mem_write32(bank_info_row(3) + kBankDrawn, 1);
  mem_write32(bank_info_row(5) + kBankDrawn, 1);
  mem_write32(character::record(0) + character::kCharFlags, character::kDrawn | character::kInPlay);
  // Banks 0 and 5 and character 0 have just become drawn, so they get mode 1, the clear. The frame
  // also stores the drawn state as the previous one, so the next, unchanged frame gives the same
  // list in mode 0.
  EXPECT_EQ(frame(), (Frame{{0, 1}, {2, 0}, {5, 1}, {7, 1}, {8, 0}}));
  EXPECT_EQ(mem_read32(bank_info_row(3) + kBankPrevDrawn), 1u);  // kind 2: no copy, flag still kept
  EXPECT_EQ(frame(), (Frame{{0, 0}, {2, 0}, {5, 0}, {7, 0}, {8, 0}}));
  mem_write32(bank_info_row(0) + kBankDrawn, 0);
  EXPECT_EQ(frame(), (Frame{{2, 0}, {5, 0}, {7, 0}, {8, 0}}));
  EXPECT_EQ(mem_read32(character::record(2) + character::kPrevCharFlags), 0u);
}

// A row count that would carry the row number past the end of the table ends the bank walk:
// the rows after it are not copied, the characters still are.
TEST_F(DoubleBufferFrames, AHugeRowCountEndsTheBankWalk) {
  mem_write32(bank_info_row(2) + kBankRows, 0x7FFFFFFF);
  EXPECT_EQ(frame(), (Frame{{2, 0}, {7, 0}, {8, 0}}));
  mem_write32(bank_info_row(5) + kBankDrawn, 1);
  // Bank 5 is newly drawn and would appear as {5, 1} if the walk got there; 7 and 8 come from the
  // characters.
  EXPECT_EQ(frame(), (Frame{{2, 0}, {7, 0}, {8, 0}}));
  EXPECT_EQ(mem_read32(bank_info_row(5) + kBankPrevDrawn), 0u);  // row 5 is never reached
}

}  // namespace
}  // namespace gm3::game
