#include "runtime/core/crc32.h"

#include <array>

namespace gm3 {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the byte-wise table; table k advances table k-1's entry by one more zero byte,
// so that eight bytes are folded in with eight look-ups (slicing-by-8).
constexpr Tables make_tables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
// Built by the compiler: there is no first call that could see a half-built table.
constexpr Tables kTables = make_tables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t h = ~crc;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t w0 = load_le32(p) ^ h;
    const uint32_t w1 = load_le32(p + 4);
    h = kTables[7][w0 & 0xFF] ^ kTables[6][(w0 >> 8) & 0xFF] ^ kTables[5][(w0 >> 16) & 0xFF] ^
        kTables[4][w0 >> 24] ^ kTables[3][w1 & 0xFF] ^ kTables[2][(w1 >> 8) & 0xFF] ^
        kTables[1][(w1 >> 16) & 0xFF] ^ kTables[0][w1 >> 24];
  }
  for (; n > 0; --n, ++p) h = (h >> 8) ^ kTables[0][(h ^ *p) & 0xFF];
  return ~h;
}

}  // namespace gm3
