// A small PNG writer: 8-bit RGB, no filtering, deflate stored blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

// The whole file for width x height pixels in GS byte order (red in bits 0-7; alpha dropped).
std::vector<uint8_t> encode_png(const uint32_t* pixels, uint32_t width, uint32_t height);
// Writes that file; a path that cannot be opened is skipped silently.
void write_png(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height);

void png_put_be32(std::vector<uint8_t>& out, uint32_t value);
void png_put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data);

// The frame dump of --dump-frames N: frames whose number is a multiple of N are written
// as "<dump-dir>/frame_%06u.png".
void dump_frame_png(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t frame);

}  // namespace gm3
