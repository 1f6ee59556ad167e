/*
 * Turns lists of MPEG-2 code strings into lookup arrays that a decoder can index directly with the
 * next bits of its stream. The lists go through build_vlc_table, which gives every possible
 * continuation of a code the same entry. make_tables then derives further tables from those
 * results: a two-level coefficient lookup that also absorbs the sign bit, and for each scan a
 * running mask of the rows touched. It also computes the zigzag order and the inverse-DCT basis by
 * formula. tables() runs all this on its first call and hands out the one constant result from
 * then on.
 */
#include <algorithm>
#include <iterator>
#include "runtime/core/mpeg2_tables.h"

#include <cmath>

namespace gm3::mpeg2 {

namespace {

// Run in the upper bits, level in the low 8, so rl(1, 15) is 0x10F. Levels here reach 40 at most,
// so they never spill into the run. The result is never negative, which leaves the negative
// kCoeffEob and kCoeffEscape free as distinct values in the same list.
constexpr int rl(int run, int level) { return run << 8 | level; }

// B.1 macroblock_address_increment.
const VlcCode kMbAddrInc[] = {
    {"1", 1},           {"011", 2},          {"010", 3},          {"0011", 4},
    {"0010", 5},        {"00011", 6},        {"00010", 7},        {"0000111", 8},
    {"0000110", 9},     {"00001011", 10},    {"00001010", 11},    {"00001001", 12},
    {"00001000", 13},   {"00000111", 14},    {"00000110", 15},    {"0000010111", 16},
    {"0000010110", 17}, {"0000010101", 18},  {"0000010100", 19},  {"0000010011", 20},
    {"0000010010", 21}, {"00000100011", 22}, {"00000100010", 23}, {"00000100001", 24},
    {"00000100000", 25}, {"00000011111", 26}, {"00000011110", 27}, {"00000011101", 28},
    {"00000011100", 29}, {"00000011011", 30}, {"00000011010", 31}, {"00000011001", 32},
    {"00000011000", 33}, {"00000001000", kMbaEscape}, {"00000001111", kMbaStuffing},
};

// B.2, B.3, B.4 macroblock_type.
const VlcCode kMbTypeI[] = {{"1", 0x01}, {"01", 0x11}};
// Values are sums of the kMb flags: "00010" gives 0x1A = 16 + 8 + 2, that is quantiser, forward
// motion and pattern.
const VlcCode kMbTypeP[] = {
    {"1", 0x0A},     {"01", 0x02},    {"001", 0x08},    {"00011", 0x01},
    {"00010", 0x1A}, {"00001", 0x12}, {"000001", 0x11},
};
// Bit 4, backward motion, appears only in this list. "10" gives 0x0C = 8 + 4: both directions and
// no coded pattern.
const VlcCode kMbTypeB[] = {
    {"10", 0x0C},    {"11", 0x0E},     {"010", 0x04},    {"011", 0x06},
    {"0010", 0x08},  {"0011", 0x0A},   {"00011", 0x01},  {"00010", 0x1E},
    {"000011", 0x1A}, {"000010", 0x16}, {"000001", 0x11},
};

// B.9 coded_block_pattern.
const VlcCode kCbp[] = {
    {"111", 60},       {"1101", 4},       {"1100", 8},       {"1011", 16},
    {"1010", 32},      {"10011", 12},     {"10010", 48},     {"10001", 20},
    {"10000", 40},     {"01111", 28},     {"01110", 44},     {"01101", 52},
    {"01100", 56},     {"01011", 1},      {"01010", 61},     {"01001", 2},
    {"01000", 62},     {"001111", 24},    {"001110", 36},    {"001101", 3},
    {"001100", 63},    {"0010111", 5},    {"0010110", 9},    {"0010101", 17},
    {"0010100", 33},   {"0010011", 6},    {"0010010", 10},   {"0010001", 18},
    {"0010000", 34},   {"00011111", 7},   {"00011110", 11},  {"00011101", 19},
    {"00011100", 35},  {"00011011", 13},  {"00011010", 49},  {"00011001", 21},
    {"00011000", 41},  {"00010111", 14},  {"00010110", 50},  {"00010101", 22},
    {"00010100", 42},  {"00010011", 15},  {"00010010", 51},  {"00010001", 23},
    {"00010000", 43},  {"00001111", 25},  {"00001110", 37},  {"00001101", 26},
    {"00001100", 38},  {"00001011", 29},  {"00001010", 45},  {"00001001", 53},
    {"00001000", 57},  {"00000111", 30},  {"00000110", 46},  {"00000101", 54},
    {"00000100", 58},  {"000000111", 31}, {"000000110", 47}, {"000000101", 55},
    {"000000100", 59}, {"000000011", 27}, {"000000010", 39}, {"000000001", 0},
};

// B.10 motion_code, magnitude only (the sign bit follows a non-zero magnitude).
const VlcCode kMotionCode[] = {
    {"1", 0},           {"01", 1},          {"001", 2},         {"0001", 3},
    {"000011", 4},      {"0000101", 5},     {"0000100", 6},     {"0000011", 7},
    {"000001011", 8},   {"000001010", 9},   {"000001001", 10},  {"0000010001", 11},
    {"0000010000", 12}, {"0000001111", 13}, {"0000001110", 14}, {"0000001101", 15},
    {"0000001100", 16},
};

// B.12 and B.13 dct_dc_size.
const VlcCode kDcSizeLuma[] = {
    {"100", 0},    {"00", 1},      {"01", 2},        {"101", 3},
    {"110", 4},    {"1110", 5},    {"11110", 6},     {"111110", 7},
    {"1111110", 8}, {"11111110", 9}, {"111111110", 10}, {"111111111", 11},
};
const VlcCode kDcSizeChroma[] = {
    {"00", 0},       {"01", 1},        {"10", 2},          {"110", 3},
    {"1110", 4},     {"11110", 5},     {"111110", 6},      {"1111110", 7},
    {"11111110", 8}, {"111111110", 9}, {"1111111110", 10}, {"1111111111", 11},
};

// The long codes that B.14 and B.15 share (14 to 16 bits).
#define GM3_MPEG2_SHARED_LONG_CODES                                                        \
  {"00000000011111", rl(0, 16)}, {"00000000011110", rl(0, 17)},                          \
      {"00000000011101", rl(0, 18)}, {"00000000011100", rl(0, 19)},                      \
      {"00000000011011", rl(0, 20)}, {"00000000011010", rl(0, 21)},                      \
      {"00000000011001", rl(0, 22)}, {"00000000011000", rl(0, 23)},                      \
      {"00000000010111", rl(0, 24)}, {"00000000010110", rl(0, 25)},                      \
      {"00000000010101", rl(0, 26)}, {"00000000010100", rl(0, 27)},                      \
      {"00000000010011", rl(0, 28)}, {"00000000010010", rl(0, 29)},                      \
      {"00000000010001", rl(0, 30)}, {"00000000010000", rl(0, 31)},                      \
      {"000000000011000", rl(0, 32)}, {"000000000010111", rl(0, 33)},                    \
      {"000000000010110", rl(0, 34)}, {"000000000010101", rl(0, 35)},                    \
      {"000000000010100", rl(0, 36)}, {"000000000010011", rl(0, 37)},                    \
      {"000000000010010", rl(0, 38)}, {"000000000010001", rl(0, 39)},                    \
      {"000000000010000", rl(0, 40)}, {"000000000011111", rl(1, 8)},                     \
      {"000000000011110", rl(1, 9)}, {"000000000011101", rl(1, 10)},                     \
      {"000000000011100", rl(1, 11)}, {"000000000011011", rl(1, 12)},                    \
      {"000000000011010", rl(1, 13)}, {"000000000011001", rl(1, 14)},                    \
      {"0000000000010011", rl(1, 15)}, {"0000000000010010", rl(1, 16)},                  \
      {"0000000000010001", rl(1, 17)}, {"0000000000010000", rl(1, 18)},                  \
      {"0000000000010100", rl(6, 3)}, {"0000000000011010", rl(11, 2)},                   \
      {"0000000000011001", rl(12, 2)}, {"0000000000011000", rl(13, 2)},                  \
      {"0000000000010111", rl(14, 2)}, {"0000000000010110", rl(15, 2)},                  \
      {"0000000000010101", rl(16, 2)}, {"0000000000011111", rl(27, 1)},                  \
      {"0000000000011110", rl(28, 1)}, {"0000000000011101", rl(29, 1)},                  \
      {"0000000000011100", rl(30, 1)}, {"0000000000011011", rl(31, 1)}

// B.14 DCT coefficients, table zero ("11" is run 0, level 1: the form for every coefficient
// but the first of a non-intra block).
const VlcCode kCoeffTable0[] = {
    {"10", kCoeffEob},          {"11", rl(0, 1)},           {"011", rl(1, 1)},
    {"0100", rl(0, 2)},         {"0101", rl(2, 1)},         {"00101", rl(0, 3)},
    {"00111", rl(3, 1)},        {"00110", rl(4, 1)},        {"000110", rl(1, 2)},
    {"000111", rl(5, 1)},       {"000101", rl(6, 1)},       {"000100", rl(7, 1)},
    {"0000110", rl(0, 4)},      {"0000100", rl(2, 2)},      {"0000111", rl(8, 1)},
    {"0000101", rl(9, 1)},      {"000001", kCoeffEscape},   {"00100110", rl(0, 5)},
    {"00100001", rl(0, 6)},     {"00100101", rl(1, 3)},     {"00100100", rl(3, 2)},
    {"00100111", rl(10, 1)},    {"00100011", rl(11, 1)},    {"00100010", rl(12, 1)},
    {"00100000", rl(13, 1)},    {"0000001010", rl(0, 7)},   {"0000001100", rl(1, 4)},
    {"0000001011", rl(2, 3)},   {"0000001111", rl(4, 2)},   {"0000001001", rl(5, 2)},
    {"0000001110", rl(14, 1)},  {"0000001101", rl(15, 1)},  {"0000001000", rl(16, 1)},
    {"000000011101", rl(0, 8)}, {"000000011000", rl(0, 9)}, {"000000010011", rl(0, 10)},
    {"000000010000", rl(0, 11)}, {"000000011011", rl(1, 5)}, {"000000010100", rl(2, 4)},
    {"000000011100", rl(3, 3)}, {"000000010010", rl(4, 3)}, {"000000011110", rl(6, 2)},
    {"000000010101", rl(7, 2)}, {"000000010001", rl(8, 2)}, {"000000011111", rl(17, 1)},
    {"000000011010", rl(18, 1)}, {"000000011001", rl(19, 1)}, {"000000010111", rl(20, 1)},
    {"000000010110", rl(21, 1)}, {"0000000011010", rl(0, 12)}, {"0000000011001", rl(0, 13)},
    {"0000000011000", rl(0, 14)}, {"0000000010111", rl(0, 15)}, {"0000000010110", rl(1, 6)},
    {"0000000010101", rl(1, 7)}, {"0000000010100", rl(2, 5)}, {"0000000010011", rl(3, 4)},
    {"0000000010010", rl(5, 3)}, {"0000000010001", rl(9, 2)}, {"0000000010000", rl(10, 2)},
    {"0000000011111", rl(22, 1)}, {"0000000011110", rl(23, 1)}, {"0000000011101", rl(24, 1)},
    {"0000000011100", rl(25, 1)}, {"0000000011011", rl(26, 1)}, GM3_MPEG2_SHARED_LONG_CODES,
};

// B.15 DCT coefficients, table one (intra blocks with intra_vlc_format).
const VlcCode kCoeffTable1[] = {
    {"0110", kCoeffEob},        {"10", rl(0, 1)},           {"010", rl(1, 1)},
    {"110", rl(0, 2)},          {"00101", rl(2, 1)},        {"0111", rl(0, 3)},
    {"00111", rl(3, 1)},        {"000110", rl(4, 1)},       {"00110", rl(1, 2)},
    {"000111", rl(5, 1)},       {"0000110", rl(6, 1)},      {"0000100", rl(7, 1)},
    {"11100", rl(0, 4)},        {"0000111", rl(2, 2)},      {"0000101", rl(8, 1)},
    {"1111000", rl(9, 1)},      {"000001", kCoeffEscape},   {"11101", rl(0, 5)},
    {"000101", rl(0, 6)},       {"1111001", rl(1, 3)},      {"00100110", rl(3, 2)},
    {"1111010", rl(10, 1)},     {"00100001", rl(11, 1)},    {"00100101", rl(12, 1)},
    {"00100100", rl(13, 1)},    {"000100", rl(0, 7)},       {"00100111", rl(1, 4)},
    {"11111100", rl(2, 3)},     {"11111101", rl(4, 2)},     {"000000100", rl(5, 2)},
    {"000000101", rl(14, 1)},   {"000000111", rl(15, 1)},   {"0000001101", rl(16, 1)},
    {"1111011", rl(0, 8)},      {"1111100", rl(0, 9)},      {"00100011", rl(0, 10)},
    {"00100010", rl(0, 11)},    {"00100000", rl(1, 5)},     {"0000001100", rl(2, 4)},
    {"000000011100", rl(3, 3)}, {"000000010010", rl(4, 3)}, {"000000011110", rl(6, 2)},
    {"000000010101", rl(7, 2)}, {"000000010001", rl(8, 2)}, {"000000011111", rl(17, 1)},
    {"000000011010", rl(18, 1)}, {"000000011001", rl(19, 1)}, {"000000010111", rl(20, 1)},
    {"000000010110", rl(21, 1)}, {"11111010", rl(0, 12)},   {"11111011", rl(0, 13)},
    {"11111110", rl(0, 14)},    {"11111111", rl(0, 15)},    {"0000000010110", rl(1, 6)},
    {"0000000010101", rl(1, 7)}, {"0000000010100", rl(2, 5)}, {"0000000010011", rl(3, 4)},
    {"0000000010010", rl(5, 3)}, {"0000000010001", rl(9, 2)}, {"0000000010000", rl(10, 2)},
    {"0000000011111", rl(22, 1)}, {"0000000011110", rl(23, 1)}, {"0000000011101", rl(24, 1)},
    {"0000000011100", rl(25, 1)}, {"0000000011011", rl(26, 1)}, GM3_MPEG2_SHARED_LONG_CODES,
};
#undef GM3_MPEG2_SHARED_LONG_CODES

// Indexed by scan position, with row * 8 + column as the value. The scan runs down column 0 for
// four rows (0, 8, 16, 24) before it reaches column 1, so it touches many rows early.
const uint8_t kAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// The step doubles as the index grows: 1 up to entry 8, then 2 up to entry 16 (24), 4 up to entry
// 24 (56), and 8 up to entry 31 (112).
const uint8_t kNonLinearScale[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18,  20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

// Stored row by row, not in scan order. The matrix is not symmetric (row 0 ends in 34, column 0 in
// 27), so swapping rows and columns would change it.
const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// Takes the length from the array type, so a list can gain or lose codes without a count to keep
// in step.
template <size_t N>
VlcTable build(const VlcCode (&codes)[N]) {
  return build_vlc_table(codes, static_cast<int>(N));
}

// Order matters here: the coefficient levels are derived from t.coeff, and the row masks from both
// scans, so those must be filled first.
Tables make_tables() {
  Tables t;
  t.mb_addr_inc = build(kMbAddrInc);
  t.mb_type[0] = build(kMbTypeI);
  t.mb_type[1] = build(kMbTypeP);
  t.mb_type[2] = build(kMbTypeB);
  t.cbp = build(kCbp);
  t.motion_code = build(kMotionCode);
  t.dc_size[0] = build(kDcSizeLuma);
  t.dc_size[1] = build(kDcSizeChroma);
  t.coeff[0] = build(kCoeffTable0);
  t.coeff[1] = build(kCoeffTable1);

  for (int k = 0; k < 2; ++k) {
    const VlcTable& full = t.coeff[k];
    // The longest coefficient code has 16 bits, so this is 16 - 11 = 5. It must not be negative,
    // since it is used as a shift count below.
    const int spare = full.bits - kCoeffFirstBits;
    // A code with its sign from `window`, the next `bits` bits; length 0 when they do not
    // hold all of it.
    const auto with_sign = [&](uint32_t window, int bits, uint32_t e) {
      // The signed shift brings the negative special values back intact: kCoeffEob is stored as
      // 0xFFFFFF00 | length and comes out as -1 again. An unsigned shift would break the
      // comparisons below.
      const int len = static_cast<int>(e & 0xFF), value = static_cast<int32_t>(e) >> 8;
      if (len == 0) return CoeffCode{0, kCoeffRunInvalid, {0, 0}};
      if (value == kCoeffEob) return CoeffCode{static_cast<uint8_t>(len), kCoeffRunEob, {0, 0}};
      if (value == kCoeffEscape) return CoeffCode{static_cast<uint8_t>(len), kCoeffRunEscape, {0, 0}};
      // The sign bit would lie past the end of the window, and the shift below would be by a
      // negative count. The longest case just fits: a 16-bit code and its sign fill the 17-bit
      // window of the second level.
      if (len + 1 > bits) return CoeffCode{0, kCoeffRunLong, {0, 0}};
      // The sign is the bit right after the code. For "0100" (run 0, level 2) followed by 1 in an
      // 11-bit window, the shift is 11 - 4 - 1 = 6 and the level becomes -2.
      const bool negative = (window >> (bits - len - 1)) & 1;
      const int level = negative ? -(value & 0xFF) : value & 0xFF;
      // For level -2 the factors are -5 and -4, and the length is 4 + 1 = 5. With levels up to 40
      // the largest magnitude is 81, which fits int8_t.
      return CoeffCode{static_cast<uint8_t>(len + 1), static_cast<uint8_t>(value >> 8),
                       {static_cast<int8_t>(2 * level + (negative ? -1 : 1)), static_cast<int8_t>(2 * level)}};
    };
    for (uint32_t i = 0; i < (1u << kCoeffFirstBits); ++i) {
      // Looks up the index padded with zero bits. For a code of at most 11 bits the padding does
      // not matter, because all its continuations hold the same entry.
      const uint32_t e = full.entries[i << spare];
      // A code longer than the index (or no code) at every extension of it: the long path.
      const bool resolved = (e & 0xFF) != 0 && static_cast<int>(e & 0xFF) <= kCoeffFirstBits;
      // Indexes without a code are also marked long here; the second level then reports them as
      // invalid. "000000011101" (run 0, level 8) has 12 bits, so its first 11 bits lead to the
      // long path.
      t.coeff_first[k][i] = resolved ? with_sign(i, kCoeffFirstBits, e) : CoeffCode{0, kCoeffRunLong, {0, 0}};
    }
    // 7 + 10 = 17 bits: the longest code, 16 bits, and its sign.
    const int window_bits = kCoeffLongZeros + kCoeffSecondBits;
    for (uint32_t j = 0; j < (1u << kCoeffSecondBits); ++j) {
      // The seven leading bits are zero, so j is already the value of the whole 17-bit window. The
      // shift by 17 - 16 = 1 drops the last bit, which the 16-bit table does not index. For j = 39
      // (0000100111) it reads entry 19, "0000000000010011": run 1, level 15. The dropped bit is
      // the sign, giving length 17 and factors -31 and -30.
      const uint32_t e = full.entries[j >> (window_bits - full.bits)];
      CoeffCode c = with_sign(j, window_bits, e);
      // The second level must give a final answer, so nothing in it may point to a further lookup.
      // End of Block and Escape have fewer than seven leading zeros and do not belong here either.
      if (c.run == kCoeffRunLong || c.run == kCoeffRunEob || c.run == kCoeffRunEscape) c = {0, kCoeffRunInvalid, {0, 0}};
      t.coeff_second[k][j] = c;
    }
    // Both levels must be complete before they are copied. In the first part, the 16 indexes with
    // seven leading zeros hold only kCoeffRunLong, so a reader of the joined table has to go to
    // the second part for those windows.
    std::copy(std::begin(t.coeff_first[k]), std::end(t.coeff_first[k]), t.coeff_both[k]);
    std::copy(std::begin(t.coeff_second[k]), std::end(t.coeff_second[k]), t.coeff_both[k] + Tables::kCoeffBothSecond);
  }

  // Zigzag: the 15 anti-diagonals, odd ones walked downwards, even ones upwards.
  int n = 0;
  // d is row + column, from 0 to 14.
  for (int d = 0; d < 15; ++d) {
    // Keeps row and column within 0..7: for d = 9 the rows run from 2 to 7.
    const int lo = d < 8 ? 0 : d - 7, hi = d < 8 ? d : 7;
    for (int i = lo; i <= hi; ++i) {
      // For d = 2 the rows come as 2, 1, 0, giving positions 16, 9, 2; for d = 1 they come as 0,
      // 1, giving 1, 8. The bounds are symmetric, so d - i stays in the same range as i.
      const int row = (d & 1) ? i : d - i;
      t.scan[0][n++] = static_cast<uint8_t>(row * 8 + (d - row));
    }
  }
  for (int i = 0; i < 64; ++i) t.scan[1][i] = kAlternateScan[i];
  // Each mask is the previous one plus the row of one more position, hence 65 entries, with 0 for
  // no positions. In the zigzag, positions 0, 1, 8 give masks 1, 1, 3; in the alternate scan the
  // first four positions already give 0x0F.
  for (int s = 0; s < 2; ++s) {
    t.rows_before[s][0] = 0;
    for (int i = 0; i < 64; ++i) t.rows_before[s][i + 1] = static_cast<uint8_t>(t.rows_before[s][i] | 1u << (t.scan[s][i] >> 3));
  }
  for (int i = 0; i < 32; ++i) t.non_linear_scale[i] = kNonLinearScale[i];
  for (int i = 0; i < 64; ++i) t.default_intra_matrix[i] = kDefaultIntraMatrix[i];

  const double pi = std::acos(-1.0);
  for (int u = 0; u < 8; ++u) {
    // The extra 1/sqrt(2) applies to the constant term only and makes the basis orthonormal. Row u
    // = 0 is then 0.35355 throughout, and its square, 1/8, is the gain of the DC in two
    // dimensions: 1024 becomes 128.
    const double c = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    for (int x = 0; x < 8; ++x) {
      t.idct_basis[u][x] = static_cast<float>(c / 2.0 * std::cos((2 * x + 1) * u * pi / 16.0));
    }
  }
  return t;
}

}  // namespace

// Works in two passes, because the width of the longest code fixes the table size before any entry
// can be placed. No code may be the beginning of another, or the later one in the list overwrites
// entries of the earlier. Memory doubles with each bit of the longest code. A count of 0 gives a
// single entry that matches nothing.
VlcTable build_vlc_table(const VlcCode* codes, int count) {
  VlcTable table;
  for (int i = 0; i < count; ++i) {
    int len = 0;
    for (const char* c = codes[i].code; *c; ++c) len += (*c == '0' || *c == '1');
    if (len > table.bits) table.bits = len;
  }
  // Indexes that no code covers keep this 0. It cannot be confused with a code whose value is 0,
  // as that entry still has a non-zero length in its low byte.
  table.entries.assign(size_t{1} << table.bits, 0);
  for (int i = 0; i < count; ++i) {
    uint32_t code = 0;
    int len = 0;
    for (const char* c = codes[i].code; *c; ++c) {
      if (*c != '0' && *c != '1') continue;
      code = code << 1 | static_cast<uint32_t>(*c - '0');
      ++len;
    }
    const int free_bits = table.bits - len;
    // The value has 24 bits, sign included; anything wider would lose its top bits in the shift.
    const uint32_t entry = static_cast<uint32_t>(len) | static_cast<uint32_t>(codes[i].value) << 8;
    // A code owns the whole block of indexes that begin with it. In the 11-bit address increment
    // table, "011" (value 2) leaves 8 free bits, so it starts at 3 << 8 = 768 and fills 768 to
    // 1023 with 0x203.
    const size_t first = size_t{code} << free_bits;
    for (size_t k = 0; k < (size_t{1} << free_bits); ++k) table.entries[first + k] = entry;
  }
  return table;
}

// The static local is initialised once even if several threads make the first call together; the
// others wait until it is built. The first caller bears the cost of building, and the reference
// stays valid while the program runs.
const Tables& tables() {
  static const Tables t = make_tables();
  return t;
}

}  // namespace gm3::mpeg2
