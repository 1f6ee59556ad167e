#include "runtime/core/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#if GM3_HAVE_ZLIB
#include <zlib.h>
#endif

namespace gm3 {
namespace {

TEST(Crc32, KnownValuesAndEmptyInput) {
  EXPECT_EQ(crc32("abc", 3), 0x352441C2u);
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, "x", 0), 0u);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);  // length 0: the previous value
  const std::vector<uint8_t> zeros(32, 0);
  EXPECT_EQ(crc32(zeros.data(), zeros.size()), 0x190A55ADu);
}

// Any split into chunks, 1 to 17 bytes long, gives the value of one call: the 8-byte steps and
// the byte tail agree wherever a chunk starts or ends.
TEST(Crc32, ChunksChainToTheWholeValue) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(5 << 20);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  const uint32_t whole = crc32(data.data(), data.size());
  for (size_t chunk = 1; chunk <= 17; ++chunk) {
    const size_t n = chunk <= 8 ? 4096 + chunk : data.size();  // short chunks over a shorter span
    uint32_t c = 0;
    for (size_t at = 0; at < n; at += chunk) c = crc32_update(c, data.data() + at, std::min(chunk, n - at));
    EXPECT_EQ(c, crc32(data.data(), n)) << "chunks of " << chunk;
  }
  // Chunks of varying lengths over the whole buffer.
  uint32_t c = 0;
  size_t at = 0;
  for (size_t k = 0; at < data.size(); ++k) {
    const size_t len = std::min<size_t>(1 + (k * 7919) % 65537, data.size() - at);
    c = crc32_update(c, data.data() + at, len);
    at += len;
  }
  EXPECT_EQ(c, whole);
}

#if GM3_HAVE_ZLIB
// zlib's crc32 judges every length from 0 to 100 at every alignment, and 5 MiB.
TEST(Crc32, AgreesWithZlib) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(5 << 20);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t len = 0; len <= 100; ++len)
      ASSERT_EQ(crc32(data.data() + offset, len), ::crc32(0, data.data() + offset, static_cast<uInt>(len)))
          << "offset " << offset << " length " << len;
  EXPECT_EQ(crc32(data.data(), data.size()), ::crc32(0, data.data(), static_cast<uInt>(data.size())));
}
#endif

}  // namespace
}  // namespace gm3
