// Movie streams for tests and what the runtime's MPEG-2 decoder makes of them: the committed
// ffmpeg streams of tests/data/mpeg2, their picture start codes, the decoder's own pictures in
// display order and the RGBA macroblocks the movie library's picture request writes of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/mpeg2.h"
#include "tests/support/temp_dir.h"

namespace gm3::test::mpeg_reference {

using Bytes = std::vector<uint8_t>;

inline Bytes movie_bytes(const char* name) {
  const std::string s = read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/" + name);
  Bytes b(s.begin(), s.end());
  return b;
}
// The sequence end code the movie player appends at the end of its input.
inline Bytes with_end_code(Bytes b) {
  b.insert(b.end(), {0, 0, 1, 0xB7});
  return b;
}

// Stream offsets of the picture start codes, in stream order.
inline std::vector<uint32_t> picture_starts(const Bytes& b) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0) out.push_back(static_cast<uint32_t>(i));
  return out;
}

// The decoder's own pictures in display order, each stamped with the stream offset of the
// byte after its start code.
inline std::vector<DecodedPicture> reference_pictures(const Bytes& stream) {
  Mpeg2Decoder dec;
  mpeg2_init(&dec);
  dec.pts_source = [&dec] { return static_cast<int64_t>(dec.picture_offset + 4); };
  mpeg2_append(&dec, stream.data(), stream.size());
  std::vector<DecodedPicture> out;
  DecodedPicture pic;
  while (mpeg2_next_picture(&dec, &pic)) out.push_back(pic);
  return out;
}

inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The RGBA pixel at picture row r, column c.
inline uint32_t reference_pixel(const DecodedPicture& p, int r, int c) {
  const int y = p.luma[r * p.stride + c];
  const int u = p.cb[(r / 2) * (p.stride / 2) + c / 2] - 128;
  const int v = p.cr[(r / 2) * (p.stride / 2) + c / 2] - 128;
  const uint8_t red = clamp_byte((298 * y + 409 * v - 4640) >> 8);
  const uint8_t green = clamp_byte((298 * y - 100 * u - 208 * v - 4640) >> 8);
  const uint8_t blue = clamp_byte((298 * y + 516 * u - 4640) >> 8);
  return red | green << 8 | blue << 16 | 0x80u << 24;
}

// Macroblock m covers macroblock column m / H and row m % H, edges repeated.
inline std::vector<uint32_t> reference_macroblocks(const DecodedPicture& p, uint32_t count) {
  const int mb_h = (p.height + 15) / 16;
  std::vector<uint32_t> out(static_cast<size_t>(count) * 256);
  for (uint32_t m = 0; m < count; ++m) {
    const int x = static_cast<int>(m) / mb_h, y = static_cast<int>(m) % mb_h;
    for (int k = 0; k < 16; ++k)
      for (int l = 0; l < 16; ++l)
        out[m * 256 + k * 16 + l] =
            reference_pixel(p, std::min(16 * y + k, p.height - 1), std::min(16 * x + l, p.width - 1));
  }
  return out;
}

inline uint32_t macroblocks_of(const DecodedPicture& p) { return static_cast<uint32_t>(((p.width + 15) / 16) * ((p.height + 15) / 16)); }

}  // namespace gm3::test::mpeg_reference
