// The PNG reader on a 1024 x 1024 RGBA picture against zlib inflating the same IDAT data:
// the reader's cost beyond the inflate is its own inflate, the filters and the pixels.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/gpu/png_reader.h"

namespace {

constexpr uint32_t kSide = 1024;

// Most significant byte first, as PNG stores its integers: 1024 goes out as 00 00 04 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Appends length, type, data and CRC. The length counts the data alone, while the CRC covers type
// and data, so `start` is taken after the length is written. `type` must hold at least four
// characters.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A smooth picture with some noise, rows filtered with Paeth as an encoder would choose.
struct Png {
  // The bare zlib stream, kept apart from `file` so the baseline can inflate it without any chunk
  // parsing.
  std::vector<uint8_t> idat;
  std::vector<uint8_t> file;
};

Png make_png() {
  const size_t stride = kSide * 4;
  std::vector<uint8_t> raw(kSide * (stride + 1));
  std::vector<uint8_t> prev(stride, 0), row(stride);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The top two bits add 0 to 3. In the last four columns x / 4 is 255, so the sum can wrap:
      // 255 + 3 is stored as 2.
      row[4 * x] = static_cast<uint8_t>(x / 4 + (noise >> 30));
      row[4 * x + 1] = static_cast<uint8_t>(y / 4);
      row[4 * x + 2] = static_cast<uint8_t>((x + y) / 8);
      row[4 * x + 3] = 255;
    }
    uint8_t* out = raw.data() + y * (stride + 1);
    out[0] = 4;
    for (size_t i = 0; i < stride; ++i) {
      // Left, above and above-left are unfiltered bytes, taken as 0 outside the picture.
      const int a = i >= 4 ? row[i - 4] : 0, b = prev[i], c = i >= 4 ? prev[i - 4] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // Ties go to a, then b, and a decoder must break them alike. With a = 10, b = 20, c = 15, p
      // is 15 and the distances are 5, 5, 0, so c is chosen.
      const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      // The difference is kept modulo 256: 3 - 5 is stored as 254.
      out[1 + i] = static_cast<uint8_t>(row[i] - pred);
    }
    prev = row;
  }
  Png png;
  // `size` enters compress2 as the buffer's capacity and comes back as the stream's length, to
  // which the second resize trims.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  png.idat.resize(size);
  compress2(png.idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  png.idat.resize(size);
  const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  png.file.assign(signature, signature + 8);
  std::vector<uint8_t> ihdr;
  put32(ihdr, kSide);
  put32(ihdr, kSide);
  for (uint8_t b : {8, 6, 0, 0, 0}) ihdr.push_back(b);
  chunk(png.file, "IHDR", ihdr);
  chunk(png.file, "IDAT", png.idat);
  chunk(png.file, "IEND", {});
  return png;
}

void BM_DecodePng(benchmark::State& state) {
  const Png png = make_png();
  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  for (auto _ : state) {
    if (!gm3::decode_png(png.file.data(), png.file.size(), pixels, &w, &h)) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(pixels.data());
  }
  // Counts pixel bytes without the filter bytes, as the baseline does, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

// The baseline: zlib inflating the same IDAT data.
void BM_ZlibInflateBaseline(benchmark::State& state) {
  const Png png = make_png();
  std::vector<uint8_t> out(kSide * (kSide * 4 + 1));
  for (auto _ : state) {
    // uncompress overwrites `size`, so the capacity is set again on each pass.
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, png.idat.data(), static_cast<uLong>(png.idat.size())) != Z_OK)
      state.SkipWithError("not inflated");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ZlibInflateBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
