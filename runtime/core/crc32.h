// CRC-32 as PNG and zlib use it (reflected polynomial 0xEDB88320, initial value all ones,
// final complement). One function serves the game program and the launcher.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3 {

// Continues a CRC over more bytes: start with crc = 0 (the initial and final inversions are
// applied inside), feed the chunks in order; a length of 0 returns crc unchanged. Pure and
// safe from any thread: its tables are constants of the program.
uint32_t crc32_update(uint32_t crc, const void* data, size_t n);
inline uint32_t crc32(const void* data, size_t n) { return crc32_update(0, data, n); }

}  // namespace gm3
