// The MPEG-2 decoder on hand-made streams: tables, inverse DCT, prediction, display order,
// headers and extensions, piecewise input, and damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/mpeg2.h"
#include "runtime/core/mpeg2_idct.h"
#include "runtime/core/mpeg2_motion.h"
#include "runtime/core/mpeg2_tables.h"
#include "runtime/core/work_share.h"
#include "tests/support/mpeg2_stream_writer.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using Bytes = std::vector<uint8_t>;

using test::BitWriter;
using test::picture_header;
using test::sequence_header;

void picture_coding_extension(BitWriter& w, int f_code, int structure = 3, bool q_scale_type = false) {
  w.start(0xB5);
  w.bits(8, 4);
  for (int i = 0; i < 4; ++i) w.bits(f_code, 4);
  w.bits(0, 2);          // intra_dc_precision
  w.bits(structure, 2);
  w.bits(0, 1);          // top_field_first
  w.bits(1, 1);          // frame_pred_frame_dct
  w.bits(0, 1);          // concealment_motion_vectors
  w.bits(q_scale_type, 1);
  w.bits(0, 1);          // intra_vlc_format
  w.bits(0, 1);          // alternate_scan
  w.bits(0, 8);
}

// An intra macroblock whose blocks are flat: luma DC differential `dy` (size 2 codes only, -3..3
// without 0 handled by the size-0 code), chroma unchanged.
void flat_intra_macroblock(BitWriter& w, const char* increment, int dy) {
  w.code(increment);
  w.code("1");  // macroblock_type intra
  for (int b = 0; b < 6; ++b) {
    if (b == 0 && dy != 0) {
      const int size = std::abs(dy) == 1 ? 1 : 2;
      w.code(size == 1 ? "00" : "01");  // dct_dc_size 1 or 2
      w.bits(dy > 0 ? dy : dy + (1 << size) - 1, size);
    } else {
      w.code(b < 4 ? "100" : "00");  // dct_dc_size 0
    }
    w.code("10");  // End of Block
  }
}

std::vector<DecodedPicture> decode_all(Mpeg2Decoder* d, const Bytes& s, size_t chunk = 0) {
  std::vector<DecodedPicture> got;
  DecodedPicture pic;
  if (chunk == 0) chunk = s.size() + 1;
  for (size_t off = 0; off < s.size(); off += chunk) {
    mpeg2_append(d, s.data() + off, std::min(chunk, s.size() - off));
    while (mpeg2_next_picture(d, &pic)) got.push_back(pic);
  }
  return got;
}

std::vector<int> types_of(const std::vector<DecodedPicture>& pics) {
  std::vector<int> t;
  for (const auto& p : pics) t.push_back(p.type);
  return t;
}

class Mpeg2 : public ::testing::Test {
 protected:
  void SetUp() override {
    mpeg2_init(&dec);
    mpeg2_reset_reports_for_tests();
    work_share_open();  // the decoding takes from the frame's share
  }
  Mpeg2Decoder dec;
};

TEST(Mpeg2Tables, CodeTablesHoldEveryValueAndTheScansArePermutations) {
  const mpeg2::Tables& t = mpeg2::tables();
  struct Case {
    const mpeg2::VlcTable* table;
    size_t values;
    int bits;
  } cases[] = {{&t.mb_addr_inc, 35, 11}, {&t.mb_type[0], 2, 2},  {&t.mb_type[1], 7, 6},
               {&t.mb_type[2], 11, 6},   {&t.cbp, 64, 9},        {&t.motion_code, 17, 10},
               {&t.dc_size[0], 12, 9},   {&t.dc_size[1], 12, 10}, {&t.coeff[0], 113, 16},
               {&t.coeff[1], 113, 16}};
  for (const Case& c : cases) {
    std::set<uint32_t> values;
    for (uint32_t e : c.table->entries)
      if (e & 0xFF) values.insert(e >> 8);
    EXPECT_EQ(values.size(), c.values);  // a code that overwrote another loses a value
    EXPECT_EQ(c.table->bits, c.bits);
  }
  EXPECT_EQ(t.mb_type[2].entries[0b10 << 4], 2u | 0x0Cu << 8);  // "10": interpolated, not coded
  for (int s = 0; s < 2; ++s) {
    std::set<int> seen(t.scan[s], t.scan[s] + 64);
    EXPECT_EQ(seen.size(), 64u);
  }
  const uint8_t zigzag_start[] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t.scan[0][i], zigzag_start[i]);
  EXPECT_EQ(t.scan[0][63], 63);
  EXPECT_NEAR(t.idct_basis[0][0], 0.35355339f, 1e-7);
  EXPECT_EQ(t.non_linear_scale[31], 112);
}

// The two-level coefficient lookup (and its one-table form) against the direct tables, for every
// 17-bit window: the same code length (with the sign bit), run and signed level, or the same
// special code.
TEST(Mpeg2Tables, TwoLevelCoefficientLookupAgreesWithTheDirectTables) {
  const mpeg2::Tables& t = mpeg2::tables();
  constexpr int kWindow = 17;
  for (int k = 0; k < 2; ++k) {
    const mpeg2::VlcTable& full = t.coeff[k];
    int long_codes = 0;
    for (uint32_t w = 0; w < (1u << kWindow); ++w) {
      const uint32_t e = full.entries[w >> (kWindow - full.bits)];
      const int len = static_cast<int>(e & 0xFF), value = static_cast<int32_t>(e) >> 8;
      mpeg2::CoeffCode c = t.coeff_first[k][w >> (kWindow - mpeg2::kCoeffFirstBits)];
      const bool seven_zeros = (w >> (kWindow - mpeg2::kCoeffLongZeros)) == 0;
      if (c.run == mpeg2::kCoeffRunLong) {
        ASSERT_TRUE(seven_zeros) << "a long code without seven zeros: " << w;
        c = t.coeff_second[k][w & ((1u << mpeg2::kCoeffSecondBits) - 1)];
        ++long_codes;
      }
      // The one-table form: the second level behind the first, for the windows of seven zeros.
      const mpeg2::CoeffCode one =
          t.coeff_both[k][seven_zeros ? mpeg2::Tables::kCoeffBothSecond + (w & ((1u << mpeg2::kCoeffSecondBits) - 1))
                                      : w >> (kWindow - mpeg2::kCoeffFirstBits)];
      ASSERT_EQ(one.length, c.length) << w;
      ASSERT_EQ(one.run, c.run) << w;
      ASSERT_EQ(one.factor[0], c.factor[0]) << w;
      ASSERT_EQ(one.factor[1], c.factor[1]) << w;
      if (len == 0) {
        ASSERT_EQ(c.run, mpeg2::kCoeffRunInvalid) << w;
        ASSERT_EQ(c.length, 0);
      } else if (value == mpeg2::kCoeffEob || value == mpeg2::kCoeffEscape) {
        ASSERT_EQ(c.run, value == mpeg2::kCoeffEob ? mpeg2::kCoeffRunEob : mpeg2::kCoeffRunEscape) << w;
        ASSERT_EQ(c.length, len);
      } else {
        const bool negative = (w >> (kWindow - len - 1)) & 1;
        const int level = negative ? -(value & 0xFF) : value & 0xFF;
        ASSERT_EQ(c.length, len + 1) << w;
        ASSERT_EQ(c.run, value >> 8) << w;
        ASSERT_EQ(c.factor[1], 2 * level) << w;
        ASSERT_EQ(c.factor[0], 2 * level + (negative ? -1 : 1)) << w;
      }
    }
    EXPECT_GT(long_codes, 0);
  }
}

// Every SIMD form the processor offers against the plain sums.
TEST(Mpeg2Idct, FastPathEqualsThePlainComputation) {
  const int saved = mpeg2::simd_level();
  for (int level : {0, 1}) {
    if (mpeg2::set_simd_level(level) != level) {
      std::printf("  inverse DCT level %d: not offered by this processor\n", level);
      continue;
    }
    SCOPED_TRACE(level);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
      int32_t coef[64] = {};
      unsigned mask = 0;
      const int count = trial % 3 == 0 ? 64 : 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < count; ++i) {
        const int pos = static_cast<int>(rng() % 64);
        const int range = trial % 5 == 0 ? 4096 : 64;
        coef[pos] = static_cast<int>(rng() % range) - range / 2;
        mask |= 1u << (pos >> 3);
      }
      if (trial % 7 == 0) coef[0] = static_cast<int>(rng() % 20000) - 10000;  // DC is not clamped
      mask |= 1;
      int16_t fast[64], plain[64];
      mpeg2::idct(coef, mask, fast);
      mpeg2::idct_reference(coef, plain);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(fast[i], plain[i]) << "trial " << trial << " sample " << i;
      mpeg2::idct(coef, 0xFF, fast);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(fast[i], plain[i]);
    }
    // The DC with coefficient 63 (what mismatch control leaves in most sparse blocks), and the
    // same with one more coefficient in row 0 or row 7, which must take the full form.
    for (const int extra : {-1, 1, 7, 56, 62}) {
      for (int dcv = -2100; dcv <= 2100; dcv += 3) {
        for (const int last : {1, -1, 5, -2047}) {
          int32_t coef[64] = {};
          coef[0] = dcv;
          coef[63] = last;
          if (extra >= 0) coef[extra] = dcv % 7 + 1;
          int16_t fast[64], plain[64];
          mpeg2::idct(coef, 0x81, fast);
          mpeg2::idct_reference(coef, plain);
          for (int i = 0; i < 64; ++i) ASSERT_EQ(fast[i], plain[i]) << "dc " << dcv << " extra " << extra << " sample " << i;
        }
      }
    }
    int32_t dc[64] = {};
    dc[0] = 1024;
    int16_t out[64];
    mpeg2::idct(dc, 1, out);
    for (int v : out) EXPECT_EQ(v, 128);
    dc[0] = 100000;
    mpeg2::idct(dc, 1, out);
    EXPECT_EQ(out[0], 511);
    dc[0] = -100000;
    mpeg2::idct(dc, 1, out);
    EXPECT_EQ(out[0], -512);
  }
  mpeg2::set_simd_level(saved);
}

TEST(Mpeg2Prediction, ReadsClampToThePlaneAndHalfSamplesRound) {
  // A 16 x 16 plane whose sample is its column * 10 + row.
  uint8_t ref[16 * 16];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ref[y * 16 + x] = static_cast<uint8_t>(x * 10 + y);
  uint8_t dst[16 * 16];
  // Half a sample left of column 0: columns -1 and 0 both read column 0.
  mpeg2::predict_block(ref, 16, 16, 16, 0, 0, -1, 0, dst, 16, 8, 8, false);
  EXPECT_EQ(dst[0], ref[0]);
  EXPECT_EQ(dst[1], (ref[0] + ref[1] + 1) / 2);
  // Both half-sample flags.
  mpeg2::predict_block(ref, 16, 16, 16, 0, 0, 1, 1, dst, 16, 8, 8, false);
  EXPECT_EQ(dst[0], (ref[0] + ref[1] + ref[16] + ref[17] + 2) / 4);
  // Averaging into what is stored.
  uint8_t avg[16 * 16];
  std::fill(std::begin(avg), std::end(avg), 0);
  mpeg2::predict_block(ref, 16, 16, 16, 8, 8, 0, 0, avg, 16, 8, 8, true);
  EXPECT_EQ(avg[0], (ref[8 * 16 + 8] + 1) / 2);
  // Vectors far outside the picture read its border only.
  for (int v : {-1000001, 1000001, -33, 47}) {
    mpeg2::predict_block(ref, 16, 16, 16, 0, 0, v, -v, dst, 16, 16, 16, false);
    const int col = v < 0 ? 0 : 15, row = v < 0 ? 15 : 0;
    EXPECT_EQ(dst[0], ref[row * 16 + col]) << v;
  }
}

TEST_F(Mpeg2, DisplayOrderHoldsTheNewestReferenceUntilTheNextOneOrASequenceEnd) {
  BitWriter w;
  sequence_header(w, 16, 16);
  for (int type : {1, 2, 3, 3, 2}) picture_header(w, type);
  w.start(0xB7);
  // Without the sequence end code the newest reference stays held.
  const size_t end_code = w.out.size() - 4;
  auto got = decode_all(&dec, std::vector<uint8_t>(w.out.begin(), w.out.begin() + static_cast<ptrdiff_t>(end_code)));
  EXPECT_EQ(types_of(got), (std::vector<int>{1, 3, 3}));
  EXPECT_TRUE(dec.held);
  // The sequence end code, the last four bytes received, ends the last picture and counts at
  // once: the held reference comes out.
  got = decode_all(&dec, std::vector<uint8_t>(w.out.begin() + static_cast<ptrdiff_t>(end_code), w.out.end()));
  EXPECT_EQ(types_of(got), (std::vector<int>{2, 2}));
  EXPECT_TRUE(dec.sequence_ended);
  EXPECT_FALSE(dec.held);
}

TEST_F(Mpeg2, OpenGopBPicturesComeOutBlackBeforeTheirIPicture) {
  BitWriter w;
  sequence_header(w, 32, 16);
  BitWriter slice;
  picture_header(w, 1);
  w.start(0x01);
  w.bits(2, 5);
  w.bits(0, 1);
  flat_intra_macroblock(w, "1", 3);
  picture_header(w, 3);
  picture_header(w, 3);
  picture_header(w, 2);
  picture_header(w, 1);
  picture_header(w, 1);
  const auto got = decode_all(&dec, w.out, 3);
  ASSERT_EQ(types_of(got), (std::vector<int>{3, 3, 1, 2}));
  EXPECT_EQ(got[0].luma[0], 0);
  EXPECT_EQ(got[0].cb[0], 128);
  EXPECT_EQ(got[2].luma[0], 131);   // DC predictor 128 + differential 3
  EXPECT_EQ(got[2].luma[16], 0);    // the second macroblock was not coded
  EXPECT_EQ(got[2].luma.size(), 32u * 16);
  EXPECT_EQ(got[2].cb.size(), 16u * 8);
  // The P picture is predicted from the I picture (no slices: only the fill).
  EXPECT_EQ(got[3].luma[0], 0);
}

TEST_F(Mpeg2, SkippedMacroblocksOfAPPictureCopyTheReference) {
  BitWriter w;
  sequence_header(w, 64, 16);
  picture_header(w, 1);
  picture_coding_extension(w, 1);
  w.start(0x01);
  w.bits(2, 5);
  w.bits(0, 1);
  flat_intra_macroblock(w, "1", 1);
  flat_intra_macroblock(w, "1", 1);  // 129, 130, 131, 132 across the row
  flat_intra_macroblock(w, "1", 1);
  flat_intra_macroblock(w, "1", 1);
  picture_header(w, 2);
  picture_coding_extension(w, 1);
  w.start(0x01);
  w.bits(2, 5);
  w.bits(0, 1);
  w.code("1");    // column 0
  w.code("001");  // forward motion, not coded
  w.code("010");  // horizontal motion_code 1 (f_code 1, no residual)
  w.code("1");    // vertical 0
  w.code("011");  // increment 2: column 1 skipped, column 2 next
  w.code("001");
  w.code("1");
  w.code("1");
  w.start(0xB7);
  w.start(0xB7);
  const auto got = decode_all(&dec, w.out);
  ASSERT_EQ(types_of(got), (std::vector<int>{1, 2}));
  const DecodedPicture& i = got[0];
  const DecodedPicture& p = got[1];
  EXPECT_EQ(i.luma[0], 129);
  EXPECT_EQ(i.luma[48], 132);
  // Column 0 moved half a sample right: its last sample averages 129 and 130.
  EXPECT_EQ(p.luma[0], 129);
  EXPECT_EQ(p.luma[15], 130);
  // The skipped column 1 copies the reference with a zero vector (predictors reset).
  EXPECT_EQ(p.luma[16], 130);
  EXPECT_EQ(p.luma[31], 130);
  // Column 2 decodes its vector from reset predictors: no half-sample shift.
  EXPECT_EQ(p.luma[32], 131);
  EXPECT_EQ(p.luma[47], 131);
  // Column 3 is not in the slice: fill.
  EXPECT_EQ(p.luma[48], 0);
}

// A damaged block ends its slice: the blocks of that macroblock already stored stay, the
// others and the macroblocks no slice reached keep the fill, and a later slice that fails in
// the same macroblock changes nothing there.
TEST_F(Mpeg2, ADamagedIntraMacroblockKeepsTheFillWhereItsBlocksWereNotStored) {
  const auto damaged_block = [](BitWriter& w) {
    w.code("100");               // dct_dc_size 0
    w.code("0000000000000000");  // no coefficient code begins with sixteen zeros
    w.code("1");
  };
  BitWriter w;
  sequence_header(w, 64, 16);
  // Three whole pictures first: the fourth is decoded into the planes of the first, so what
  // is not written again would show their samples, not the fill.
  for (int i = 0; i < 3; ++i) {
    picture_header(w, 1);
    picture_coding_extension(w, 1);
    w.start(0x01);
    w.bits(2, 5);
    w.bits(0, 1);
    for (int c = 0; c < 4; ++c) flat_intra_macroblock(w, "1", 1);
  }
  picture_header(w, 1);
  picture_coding_extension(w, 1);
  w.start(0x01);
  w.bits(2, 5);
  w.bits(0, 1);
  flat_intra_macroblock(w, "1", 1);  // column 0: 129
  w.code("1");                       // column 1
  w.code("1");                       // intra
  for (int b = 0; b < 2; ++b) w.code("10010");  // blocks 0, 1: the predictor (129), End of Block
  damaged_block(w);                  // block 2
  w.start(0x01);                     // the same row again, from column 1
  w.bits(2, 5);
  w.bits(0, 1);
  w.code("011");
  w.code("1");
  damaged_block(w);  // block 0
  w.start(0xB7);
  w.start(0xB7);
  const auto got = decode_all(&dec, w.out);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].luma[8 * 64 + 16], 130);
  const DecodedPicture& p = got[3];
  EXPECT_EQ(p.luma[0], 129);
  EXPECT_EQ(p.luma[16], 129);              // column 1, upper blocks
  EXPECT_EQ(p.luma[7 * 64 + 31], 129);
  EXPECT_EQ(p.luma[8 * 64 + 16], 0);       // column 1, lower blocks: the fill
  EXPECT_EQ(p.luma[15 * 64 + 31], 0);
  EXPECT_EQ(p.cb[8], 128);                 // column 1, chroma
  EXPECT_EQ(p.cr[7 * 32 + 15], 128);
  EXPECT_EQ(p.luma[32], 0);                // columns 2 and 3: no slice reached them
  EXPECT_EQ(p.luma[15 * 64 + 63], 0);
  EXPECT_EQ(p.cb[16], 128);
}

TEST_F(Mpeg2, PictureBytesSplitOverManyAppendsDecodeOnceWithTheirTimeStamp) {
  BitWriter w;
  picture_header(w, 1);  // before any sequence header: skipped
  sequence_header(w, 16, 16);
  picture_header(w, 1);
  picture_header(w, 2);
  picture_header(w, 2);
  int calls = 0;
  std::vector<uint64_t> offsets;
  dec.pts_source = [&] {
    offsets.push_back(dec.picture_offset);
    return calls++ == 0 ? int64_t{-5} : int64_t{1000 + calls};
  };
  std::vector<DecodedPicture> got;
  DecodedPicture pic;
  for (uint8_t b : w.out) {
    mpeg2_append(&dec, &b, 1);
    while (mpeg2_next_picture(&dec, &pic)) got.push_back(pic);
  }
  EXPECT_EQ(calls, 2);  // the last picture's end has not arrived
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].pts, -1);  // a negative answer is no time stamp
  EXPECT_EQ(dec.newer_ref.pts, 1002);
  EXPECT_EQ(offsets[0], 8u + 12);
  EXPECT_EQ(mpeg2_total_received(&dec), w.out.size());
}

TEST_F(Mpeg2, MatricesAndPictureCodingStateFollowTheHeadersAndExtensions) {
  uint8_t intra[64], non_intra[64];
  for (int i = 0; i < 64; ++i) {
    intra[i] = static_cast<uint8_t>(8 + i);
    non_intra[i] = static_cast<uint8_t>(100 + i);
  }
  BitWriter w;
  sequence_header(w, 16, 16, intra, nullptr);
  picture_header(w, 1);
  picture_coding_extension(w, 3, 3, true);
  picture_header(w, 1);
  w.start(0xB3);
  decode_all(&dec, w.out);
  EXPECT_EQ(0, std::memcmp(dec.intra_matrix, intra, 64));
  EXPECT_EQ(dec.non_intra_matrix[5], 16);
  EXPECT_EQ(dec.f_code[1][1], 3);
  EXPECT_TRUE(dec.q_scale_type);  // kept for the picture without an extension

  // A quant matrix extension that loads only the non-intra matrix.
  BitWriter q;
  q.start(0xB5);
  q.bits(3, 4);
  q.bits(0, 1);
  q.bits(1, 1);
  for (int i = 0; i < 64; ++i) q.bits(non_intra[mpeg2::tables().scan[0][i]], 8);
  q.start(0xB3);
  decode_all(&dec, q.out);
  EXPECT_EQ(0, std::memcmp(dec.intra_matrix, intra, 64));
  EXPECT_EQ(0, std::memcmp(dec.non_intra_matrix, non_intra, 64));

  // A sequence header without matrices restores both defaults; a short one is ignored.
  mpeg2_reset(&dec);
  BitWriter s;
  sequence_header(s, 720, 480);
  s.start(0xB3);
  s.bits(0x123456, 24);
  s.start(0xB8);
  decode_all(&dec, s.out);
  EXPECT_EQ(dec.intra_matrix[63], 83);
  EXPECT_EQ(dec.non_intra_matrix[0], 16);
  EXPECT_EQ(dec.mb_width, 45);
  EXPECT_EQ(dec.mb_height, 30);
}

TEST_F(Mpeg2, PlaneSizesFollowTheSequence) {
  struct Case {
    int w, h;
    size_t stride, luma, chroma;
  } cases[] = {{720, 480, 720, 720 * 480, 360 * 240}, {328, 240, 336, 336 * 240, 168 * 120},
               {0, 0, 0, 0, 0}, {4095, 16, 4096, 4096 * 16, 2048 * 8}};
  for (const Case& c : cases) {
    mpeg2_reset(&dec);
    BitWriter w;
    sequence_header(w, c.w, c.h);
    picture_header(w, 3);
    w.start(0x01);  // a slice that has nowhere to go in an empty picture
    w.bits(0xFFFFFF, 24);
    w.start(0xB7);
    const auto got = decode_all(&dec, w.out);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stride, static_cast<int>(c.stride)) << c.w;
    EXPECT_EQ(got[0].luma.size(), c.luma) << c.w;
    EXPECT_EQ(got[0].cr.size(), c.chroma) << c.w;
  }
}

TEST_F(Mpeg2, ResetNeedsASequenceHeaderAndNewReferences) {
  BitWriter w;
  sequence_header(w, 16, 16);
  picture_header(w, 1);
  picture_header(w, 1);
  decode_all(&dec, w.out);
  EXPECT_TRUE(dec.newer_valid);
  mpeg2_reset(&dec);
  EXPECT_EQ(mpeg2_total_received(&dec), 0u);
  EXPECT_FALSE(dec.newer_valid);
  EXPECT_FALSE(dec.held);
  BitWriter again;
  picture_header(again, 1);  // skipped: no sequence header yet
  sequence_header(again, 16, 16);
  picture_header(again, 2);  // no reference: black
  picture_header(again, 2);
  picture_header(again, 1);
  picture_header(again, 1);
  const auto got = decode_all(&dec, again.out);
  ASSERT_EQ(types_of(got), (std::vector<int>{2, 2}));
  EXPECT_EQ(got[0].luma[0], 0);
  EXPECT_EQ(got[0].cb[0], 128);
}

TEST_F(Mpeg2, ConsumedInputIsDroppedAndGarbageIsPassedOver) {
  // Garbage before any start code is passed over and dropped as it comes.
  const Bytes garbage(300000, 0x5A);
  DecodedPicture pic;
  for (int i = 0; i < 8; ++i) {
    mpeg2_append(&dec, garbage.data(), garbage.size());
    EXPECT_FALSE(mpeg2_next_picture(&dec, &pic));
  }
  EXPECT_GT(dec.dropped, 0u);
  EXPECT_LT(dec.input.size(), 2u * 1048576);
  EXPECT_EQ(mpeg2_total_received(&dec), 8 * garbage.size());
  BitWriter pics;
  sequence_header(pics, 16, 16);
  picture_header(pics, 1);
  picture_header(pics, 1);
  picture_header(pics, 1);
  const auto got = decode_all(&dec, pics.out);
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(Mpeg2, FieldPicturesAreReportedOnceAndNotDecoded) {
  BitWriter w;
  sequence_header(w, 16, 16);
  for (int i = 0; i < 2; ++i) {
    picture_header(w, 1);
    picture_coding_extension(w, 1, 1);
    w.start(0x01);
    w.bits(2, 5);
    w.bits(0, 1);
    flat_intra_macroblock(w, "1", 1);
  }
  picture_header(w, 1);
  testing::internal::CaptureStderr();
  const auto got = decode_all(&dec, w.out);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "mpeg2: field pictures are not supported\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].luma[0], 0);
}

// Units that decode nothing still take theirs: slices that hold no macroblock inside a picture,
// and extensions, user data and stray slices outside one, each its unit and its bytes.
TEST_F(Mpeg2, EveryUnitReadTakesItsUnits) {
  struct Case {
    const char* name;
    uint8_t code;
    bool in_picture;
  };
  constexpr int kUnits = 100000;
  for (const Case& c : {Case{"empty slices", 0x01, true}, Case{"extensions", 0xB5, false},
                        Case{"user data", 0xB2, false}, Case{"stray slices", 0x05, false}}) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    sequence_header(w, 640, 448);
    if (c.in_picture) picture_header(w, 1);
    for (int k = 0; k < kUnits; ++k) {
      w.start(c.code);
      w.bits(0x10, 8);  // quantiser 2, no extra information, then nothing (or extension id 1)
    }
    picture_header(w, 1);
    picture_header(w, 1);
    mpeg2_init(&dec);
    work_share_open();
    decode_all(&dec, w.out);
    const uint64_t taken = kWorkShareUnits - work_share_left();
    EXPECT_GE(taken, uint64_t{kUnits} * kMpegUnitUnits - (448 / 16 + kMpegPictureFreeUnits) * kMpegUnitUnits);
    EXPECT_FALSE(work_share_spent());
  }
}

// A slice's first increment only places its first macroblock: a picture of 28 slices, each one
// macroblock at the row's last column, takes what the same slices at column 0 take, not the
// units of the 39 columns before (the longer increment codes take a few bytes' units more).
TEST_F(Mpeg2, ASlicesFirstMacroblockTakesTheUnitsOfOneMacroblockAtAnyColumn) {
  auto picture = [](bool last_column) {
    BitWriter w;
    sequence_header(w, 640, 448);
    picture_header(w, 1);
    picture_coding_extension(w, 1);
    for (int row = 0; row < 28; ++row) {
      w.start(static_cast<uint8_t>(row + 1));
      w.bits(2, 5);
      w.bits(0, 1);
      if (last_column) w.code("00000001000");  // escape: 33, then 7 (column 39)
      flat_intra_macroblock(w, last_column ? "00010" : "1", 1);
    }
    w.start(0xB7);
    return w.out;
  };
  uint64_t taken[2];
  for (int last = 0; last < 2; ++last) {
    mpeg2_init(&dec);
    work_share_open();
    const auto got = decode_all(&dec, picture(last == 1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].luma[last ? 39 * 16 : 0], 129);
    taken[last] = kWorkShareUnits - work_share_left();
  }
  EXPECT_GE(taken[1], taken[0]);
  EXPECT_LT(taken[1], taken[0] + kMpegMacroblockUnits);
}

// A picture with four million slices that hold no macroblock (20 MB) and a picture whose end
// never comes: each ends at the most a valid picture of its sequence can hold, the decoder's
// input stays within that bound past what it has read, and what follows is read (and taken)
// unit by unit, frame after frame, until it is all read.
TEST_F(Mpeg2, PicturesEndAtTheirBoundAndTheInputStaysWithinIt) {
  const uint64_t bound = 640 / 16 * (448 / 16) * (kMpegMacroblockBytes + kMpegSliceHeaderBytes) + kMpegHeaderBytes;
  BitWriter w;
  sequence_header(w, 640, 448);
  picture_header(w, 1);
  for (int k = 0; k < 4000000; ++k) {
    w.start(0x01);
    w.bits(0x10, 8);
  }
  picture_header(w, 1);
  for (size_t k = 0; k < 3 * bound; ++k) w.bits(0x5A, 8);  // a picture without an end
  DecodedPicture pic;
  size_t off = 0, most = 0;
  int frames = 0, pictures = 0;
  uint64_t taken = 0;
  while (off < w.out.size() && frames < 100) {
    ++frames;
    work_share_open();
    while (off < w.out.size() && !work_share_spent()) {
      const size_t n = std::min<size_t>(65536, w.out.size() - off);
      mpeg2_append(&dec, w.out.data() + off, n);
      off += n;
      while (mpeg2_next_picture(&dec, &pic)) ++pictures;
      most = std::max<size_t>(most, dec.input.size() - dec.read_pos);
    }
    taken += kWorkShareUnits - work_share_left();
  }
  EXPECT_EQ(off, w.out.size());
  EXPECT_LE(most, bound + 65536);
  EXPECT_LE(dec.input.size(), 2 * bound + 2 * 1048576 + 65536);
  EXPECT_GE(pictures, 1);  // the first picture, cut at its bound (the second still without its end)
  EXPECT_GE(taken, uint64_t{4000000} * kMpegUnitUnits);
}

// Damaged copies of the ffmpeg streams: flipped bytes, cut streams, garbage and stray start
// codes. Nothing may read or write outside the decoder's buffers (checked by the sanitizers),
// and every picture that comes out has the planes of its size.
TEST(Mpeg2Damaged, MutatedStreamsDecodeWithinTheirBuffers) {
  std::mt19937 rng(12345);
  for (const char* name : {"basic", "field", "vlc_matrix", "altscan_odd"}) {
    const std::string text = test::read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/" + name + ".m2v");
    const Bytes original(text.begin(), text.end());
    ASSERT_FALSE(original.empty());
    for (int round = 0; round < 25; ++round) {
      Bytes s = original;
      const int edits = 1 + static_cast<int>(rng() % 12);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % s.size();
        switch (rng() % 5) {
          case 0: s[at] ^= static_cast<uint8_t>(1 + rng() % 255); break;
          case 1: s[at] = static_cast<uint8_t>(rng()); break;
          case 2: s.insert(s.begin() + static_cast<ptrdiff_t>(at), {0, 0, 1, static_cast<uint8_t>(rng())}); break;
          case 3: s.erase(s.begin() + static_cast<ptrdiff_t>(at), s.begin() + static_cast<ptrdiff_t>(std::min(s.size(), at + rng() % 64))); break;
          default: if (at > 16) s.resize(at); break;
        }
        if (s.empty()) s.push_back(0);
      }
      Mpeg2Decoder dec;
      mpeg2_init(&dec);
      work_share_open();
      const auto got = decode_all(&dec, s, 1 + rng() % 5000);
      for (const DecodedPicture& p : got) {
        const size_t mbw = (p.width + 15) / 16, mbh = (p.height + 15) / 16;
        ASSERT_EQ(p.luma.size(), mbw * 16 * mbh * 16);
        ASSERT_EQ(p.cb.size(), p.luma.size() / 4);
      }
    }
  }
}

}  // namespace
}  // namespace gm3
