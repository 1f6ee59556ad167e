// Constant tables of the MPEG-2 decoder: the variable-length code lookup tables, the two
// coefficient scans, the non-linear quantiser scale, the default matrices and the
// inverse-DCT basis. Built once per process.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3::mpeg2 {

// A direct lookup table: indexed by the next `bits` bits of the stream; each entry is
// (code length | value << 8), 0 for an index that matches no code.
struct VlcTable {
  int bits = 0;
  std::vector<uint32_t> entries;
};

struct VlcCode {
  const char* code;  // '0' and '1'; any other character is ignored (spacing)
  int value;
};

// Expands a code list into a direct lookup table.
VlcTable build_vlc_table(const VlcCode* codes, int count);

// Special values.
constexpr int kMbaEscape = 34;
constexpr int kMbaStuffing = 35;
constexpr int kCoeffEob = -1;
constexpr int kCoeffEscape = -2;
constexpr int kVlcInvalid = -1000;

// Macroblock-type flags.
constexpr int kMbIntra = 1, kMbPattern = 2, kMbBackward = 4, kMbForward = 8, kMbQuant = 16;

// The DCT coefficient tables again, as two levels that give a whole code with its sign bit
// in one lookup each. The first level is indexed by the next 11 bits; codes that need more
// (the long codes, which all begin with seven zeros) are found in the second level, indexed
// by the 10 bits after those seven zeros.
struct CoeffCode {
  uint8_t length;    // bits of the code and its sign (the code alone for End of Block, Escape)
  uint8_t run;       // the run, or one of the kCoeffRun values below (all above 63)
  int8_t factor[2];  // of the signed level: [0] 2 level + sign (non-intra), [1] 2 level (intra)
};
constexpr int kCoeffFirstBits = 11, kCoeffSecondBits = 10, kCoeffLongZeros = 7;
constexpr uint8_t kCoeffRunEob = 0xF0, kCoeffRunEscape = 0xF1, kCoeffRunLong = 0xF2, kCoeffRunInvalid = 0xF3;

struct Tables {
  VlcTable mb_addr_inc;    // B.1
  VlcTable mb_type[3];     // B.2 (I), B.3 (P), B.4 (B)
  VlcTable cbp;            // B.9
  VlcTable motion_code;    // B.10, magnitude
  VlcTable dc_size[2];     // B.12 luma, B.13 chroma
  VlcTable coeff[2];       // B.14, B.15
  CoeffCode coeff_first[2][1 << kCoeffFirstBits];
  CoeffCode coeff_second[2][1 << kCoeffSecondBits];
  // Both levels in one: the first level, then the second at kCoeffBothSecond (so that one
  // index, chosen without a branch, finds a short or a long code).
  static constexpr int kCoeffBothSecond = 1 << kCoeffFirstBits;
  CoeffCode coeff_both[2][(1 << kCoeffFirstBits) + (1 << kCoeffSecondBits)];
  uint8_t scan[2][64];     // zigzag, alternate: scan position -> row * 8 + column
  uint8_t rows_before[2][65];  // per scan and n: a bit for each row holding one of positions 0..n - 1
  uint8_t non_linear_scale[32];
  uint8_t default_intra_matrix[64];
  float idct_basis[8][8];  // [u][x]
};

// The process-wide tables (built on first use).
const Tables& tables();

}  // namespace gm3::mpeg2
