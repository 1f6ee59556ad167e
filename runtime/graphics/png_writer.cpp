/*
 * Builds a PNG in memory and writes it out in one go. encode_png lays the pixels out as rows,
 * wraps them uncompressed in a zlib stream and frames the parts with png_put_chunk; the put
 * helpers append to a vector the caller owns. write_png stores those bytes on disk, and
 * dump_frame_png decides from the startup options whether a frame is written and under which name.
 */
#include "runtime/graphics/png_writer.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "runtime/core/crc32.h"
#include "runtime/core/startup.h"

namespace gm3 {
namespace {

// A stored block carries its length in 16 bits.
constexpr size_t kStoredBlockMax = 65535;

uint32_t adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  size_t i = 0;
  while (i < data.size()) {
    // 5552 bytes is the most that can be summed before the modulus is needed.
    const size_t end = std::min(data.size(), i + 5552);
    for (; i < end; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

}  // namespace

void png_put_be32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void png_put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  png_put_be32(out, static_cast<uint32_t>(data.size()));
  // An offset rather than a pointer, since the inserts may reallocate. The CRC covers type and
  // data but not the length.
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  png_put_be32(out, crc32(out.data() + type_at, 4 + data.size()));
}

std::vector<uint8_t> encode_png(const uint32_t* pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> image;
  image.reserve((static_cast<size_t>(width) * 3 + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    image.push_back(0);  // filter type: none
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      image.push_back(static_cast<uint8_t>(row[x]));
      image.push_back(static_cast<uint8_t>(row[x] >> 8));
      image.push_back(static_cast<uint8_t>(row[x] >> 16));
    }
  }

  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t at = 0;
  // The body runs once even for an empty image, because the stream needs a final block.
  do {
    const size_t n = std::min(kStoredBlockMax, image.size() - at);
    const bool last = at + n == image.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<uint8_t>(n));
    zlib.push_back(static_cast<uint8_t>(n >> 8));
    // The length is followed by its ones' complement: n = 4 gives 04 00 FB FF.
    zlib.push_back(static_cast<uint8_t>(~n));
    zlib.push_back(static_cast<uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), image.begin() + static_cast<ptrdiff_t>(at), image.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  } while (at < image.size());
  // Taken over the uncompressed bytes and stored big-endian, unlike the block lengths.
  png_put_be32(zlib, adler32(image));

  std::vector<uint8_t> file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  png_put_be32(ihdr, width);
  png_put_be32(ihdr, height);
  // 8 bits a sample, colour type 2 (RGB), then compression method, filter method and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_put_chunk(file, "IHDR", ihdr);
  png_put_chunk(file, "IDAT", zlib);
  png_put_chunk(file, "IEND", {});
  return file;
}

void write_png(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> file = encode_png(pixels, width, height);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

void dump_frame_png(const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t frame) {
  const int every = startup_options().dump_frames;
  // Testing the interval first keeps zero out of the modulus and a negative out of the unsigned
  // cast. Frame 0 passes for any positive N.
  if (every <= 0 || frame % static_cast<uint64_t>(every) != 0) return;
  const std::string& dir = startup_options().dump_dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a folder that cannot be made leaves the open to fail
  char name[64];
  std::snprintf(name, sizeof name, "/frame_%06" PRIu64 ".png", frame);
  write_png(dir + name, pixels, width, height);
}

}  // namespace gm3
