// A small LZSS encoder for the texture-page format (4096-byte ring starting at 4078 with
// positions 0 to 4077 zero, 12-bit positions, matches of 3 to 18 bytes, a flag byte per
// eight items, bit set = literal), so that tests can round-trip data through the decoder.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3::test {

// The whole file: u32 end offset, u32 0, the stream. Matches are searched among the
// zeroed ring positions and the last `window` bytes written.
std::vector<uint8_t> lzss_encode(const std::vector<uint8_t>& data, uint32_t window = 1024);

}  // namespace gm3::test
