// The PNG reader: non-interlaced 8-bit grey, RGB, grey with alpha and RGBA pictures and
// palette pictures of 1, 2, 4 or 8 bits, decoded with an inflate of its own. Chunk CRCs, the
// zlib header and the Adler-32 checksum are not tested. No function here logs: the callers
// report failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gm3 {

// A canonical Huffman code: the number of codes of each length 0..15 and the symbols ordered
// by code (by length, then by symbol value).
struct HuffmanTable {
  uint16_t counts[16];
  uint16_t symbols[320];
};

// Builds a table from code lengths (0 = no code) of `n` symbols (at most 320). Incomplete or
// over-subscribed codes are not rejected: decoding fails where a code does not match.
void build_huffman_table(const uint8_t* lengths, size_t n, HuffmanTable* table);

// Inflates a zlib stream (header and checksum skipped) and appends the bytes to `out`, at
// most `limit` of them: the stream is not inflated past them, and what follows is not looked at.
bool png_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

// Decodes a PNG file held in memory into width x height pixels, rows from the top, each
// 0xAABBGGRR (R in the low byte, A 0..255).
bool decode_png(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int32_t* width, int32_t* height);

// Reads a whole file and decodes it; false when it cannot be opened or decoded.
bool read_png_file(const char* path, std::vector<uint32_t>& pixels, int32_t* width, int32_t* height);

}  // namespace gm3
