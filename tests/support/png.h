// A minimal PNG writer (stored deflate blocks, zlib-compatible CRC-32 and Adler-32) and a
// reader for the files it writes, for the golden pictures of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3::test {

uint32_t crc32_of(const uint8_t* data, size_t n, uint32_t crc = 0);
uint32_t adler32_of(const uint8_t* data, size_t n);

// Pixels are 32-bit RGBA with red in bits 0-7 (the GS order), row after row.
std::string encode_png(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);
bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);
// Reads a PNG made of stored deflate blocks with filter 0 (what encode_png writes).
bool read_png(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels);

}  // namespace gm3::test
