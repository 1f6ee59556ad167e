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

// The DCT coefficient tables again, for the common short codes: indexed by the next 10 bits,
// each entry a whole code with its sign bit. Derived from the direct tables; an entry with
// length 0 means "look it up in the direct table".
struct FastCoeff {
  uint8_t length;  // bits of the code and its sign; 0: not a short code
  uint8_t run;     // kFastEob, kFastEscape, or the run
  int16_t level;   // signed
};
constexpr int kFastCoeffBits = 10;
constexpr uint8_t kFastEob = 255, kFastEscape = 254;

struct Tables {
  VlcTable mb_addr_inc;    // B.1
  VlcTable mb_type[3];     // B.2 (I), B.3 (P), B.4 (B)
  VlcTable cbp;            // B.9
  VlcTable motion_code;    // B.10, magnitude
  VlcTable dc_size[2];     // B.12 luma, B.13 chroma
  VlcTable coeff[2];       // B.14, B.15
  FastCoeff coeff_fast[2][1 << kFastCoeffBits];
  uint8_t scan[2][64];     // zigzag, alternate: scan position -> row * 8 + column
  uint8_t non_linear_scale[32];
  uint8_t default_intra_matrix[64];
  float idct_basis[8][8];  // [u][x]
};

// The process-wide tables (built on first use).
const Tables& tables();

}  // namespace gm3::mpeg2
