// The PNG reader, judged by files that Python's zlib wrote, by hand-made DEFLATE streams for
// each failure of the inflate, and by a fuzz run over damaged files.
#include "runtime/gpu/png_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/graphics/png_writer.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// DEFLATE bits, least significant first; Huffman codes go in most significant bit first.
struct BitWriter {
  std::vector<uint8_t> bytes = {0x78, 0x9C};  // a zlib header (not looked at)
  int used = 8;
  void bits(uint32_t v, int n) {
    for (int k = 0; k < n; ++k) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= static_cast<uint8_t>(((v >> k) & 1) << used++);
    }
  }
  void align() { used = 8; }
  void code(uint32_t c, int n) {
    for (int k = n - 1; k >= 0; --k) bits((c >> k) & 1, 1);
  }
  // Fixed-code literal/length symbol.
  void fixed(int sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xC0 + sym - 280, 8);
  }
};

bool inflate(const BitWriter& w, std::vector<uint8_t>* out = nullptr) {
  std::vector<uint8_t> o;
  const bool ok = png_inflate(w.bytes.data(), w.bytes.size(), o);
  if (out) *out = o;
  return ok;
}

TEST(PngInflate, FixedAndStoredBlocksAndEveryFailure) {
  {  // 'A', then a copy of length 3 at distance 1: overlapping copies repeat bytes.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed('A');
    w.fixed(257);
    w.code(0, 5);  // distance code 0: distance 1
    w.fixed(256);
    std::vector<uint8_t> out;
    EXPECT_TRUE(inflate(w, &out));
    EXPECT_EQ(out, std::vector<uint8_t>({'A', 'A', 'A', 'A'}));
    // With a limit the stream stops there, inside the copy.
    out.assign(1, 'z');
    EXPECT_TRUE(png_inflate(w.bytes.data(), w.bytes.size(), out, 2));
    EXPECT_EQ(out, std::vector<uint8_t>({'z', 'A', 'A'}));
  }
  {  // Stored, NLEN wrong and no Adler-32: both ignored.
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    for (int b : std::initializer_list<int>{3, 0, 0x12, 0x34, 'x', 'y', 'z'}) w.bits(b, 8);
    std::vector<uint8_t> out;
    EXPECT_TRUE(inflate(w, &out));
    EXPECT_EQ(out, std::vector<uint8_t>({'x', 'y', 'z'}));
  }
  struct Case {
    const char* what;
    void (*make)(BitWriter&);
  };
  const Case failures[] = {
      {"block type 3", [](BitWriter& w) { w.bits(1, 1), w.bits(3, 2); }},
      {"stored block longer than the data", [](BitWriter& w) {
         w.bits(1, 1), w.bits(0, 2), w.align();
         for (int b : std::initializer_list<int>{10, 0, 0, 0, 'x', 'y'}) w.bits(b, 8);
       }},
      {"length symbol 286", [](BitWriter& w) { w.bits(1, 1), w.bits(1, 2), w.fixed('A'), w.fixed(286); }},
      {"distance symbol 30", [](BitWriter& w) { w.bits(1, 1), w.bits(1, 2), w.fixed('A'), w.fixed(257), w.code(30, 5); }},
      {"distance before the start", [](BitWriter& w) { w.bits(1, 1), w.bits(1, 2), w.fixed('A'), w.fixed(257), w.code(1, 5); }},
      {"no end of block", [](BitWriter& w) { w.bits(1, 1), w.bits(1, 2), w.fixed('A'), w.fixed('B'); }},
      {"no final block", [](BitWriter& w) { w.bits(0, 1), w.bits(1, 2), w.fixed('A'), w.fixed(256); }},
      {"repeat with no previous length", [](BitWriter& w) {
         w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(0, 4);
         for (uint32_t len : {1, 0, 0, 1}) w.bits(len, 3);  // 16 and 0 get one-bit codes
         w.code(1, 1);                                      // 16 first
       }},
      {"lengths past the announced count", [](BitWriter& w) {
         w.bits(1, 1), w.bits(2, 2), w.bits(0, 5), w.bits(0, 5), w.bits(0, 4);
         for (uint32_t len : {0, 0, 1, 1}) w.bits(len, 3);  // 0 and 18
         w.code(1, 1), w.bits(127, 7);                      // 138 zeros
         w.code(1, 1), w.bits(127, 7);                      // 276 > 258
       }},
  };
  for (const Case& c : failures) {
    BitWriter w;
    c.make(w);
    EXPECT_FALSE(inflate(w)) << c.what;
  }
  std::vector<uint8_t> out;
  const uint8_t one = 0x78;
  EXPECT_FALSE(png_inflate(&one, 1, out));
}

TEST(PngInflate, HuffmanTablesAreCanonical) {
  const uint8_t lengths[] = {2, 1, 3, 3, 0};
  HuffmanTable t;
  build_huffman_table(lengths, 5, &t);
  EXPECT_EQ(t.counts[1], 1);
  EXPECT_EQ(t.counts[2], 1);
  EXPECT_EQ(t.counts[3], 2);
  EXPECT_EQ((std::vector<uint16_t>(t.symbols, t.symbols + 4)), (std::vector<uint16_t>{1, 0, 2, 3}));
}

TEST(PngReader, OurOwnWriterAndTheShortestRejections) {
  test::TempDir dir;
  const std::string path = (dir.path() / "w.png").string();
  std::vector<uint32_t> px(70 * 30);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
  write_png(path, px.data(), 70, 30);
  std::vector<uint32_t> got;
  int32_t w = -1, h = -1;
  ASSERT_TRUE(read_png_file(path.c_str(), got, &w, &h));
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(got, px);
  EXPECT_FALSE(read_png_file((dir.path() / "missing.png").string().c_str(), got, &w, &h));
  // 32 bytes or fewer: rejected at once.
  const std::vector<uint8_t> bytes = file_bytes(path);
  EXPECT_FALSE(decode_png(bytes.data(), 32, got, &w, &h));
  // A tiny file that declares the largest picture: no pixels, no gigabyte reserved first.
  std::vector<uint8_t> huge(bytes.begin(), bytes.begin() + 33);
  for (int k = 0; k < 2; ++k) {
    huge[16 + 4 * k] = 0;
    huge[17 + 4 * k] = 0;
    huge[18 + 4 * k] = 0x40;
    huge[19 + 4 * k] = 0;
  }
  huge[25] = 6;
  EXPECT_FALSE(decode_png(huge.data(), huge.size(), got, &w, &h));
}

// A 1x1 picture whose stream goes on for megabytes past its five bytes and then breaks: the
// picture decodes from those bytes, and nothing after them is inflated ("further bytes are
// ignored"), however much the stream would make.
TEST(PngReader, OnlyThePicturesRowsAreInflated) {
  BitWriter z;
  z.bits(0, 1);  // not the final block
  z.bits(1, 2);
  for (int b : {0, 1, 2, 3, 4}) z.fixed(b);  // filter none, then R, G, B, A
  for (int k = 0; k < 16384; ++k) z.fixed(285), z.code(0, 5);  // 4 MB of copies
  z.fixed(286);                                                 // a broken symbol
  auto chunk = [](std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int k = 3; k >= 0; --k) f.push_back(static_cast<uint8_t>(n >> (8 * k)));
    f.insert(f.end(), type, type + 4);
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), 4, 0);  // the CRC is not tested
  };
  std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  chunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  chunk(png, "IDAT", z.bytes);
  chunk(png, "IEND", {});
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(decode_png(png.data(), png.size(), px, &w, &h));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(px, std::vector<uint32_t>{0x04030201u});
  std::vector<uint8_t> whole;
  EXPECT_FALSE(png_inflate(z.bytes.data(), z.bytes.size(), whole));  // without a limit the break is met
}

#if !defined(_WIN32)
struct PythonCases {
  test::TempDir dir;
  std::vector<std::string> lines;
  bool made = false;
  PythonCases() {
    const std::string cmd = "python3 \"" + std::string(GM3_SOURCE_DIR) + "/tests/support/make_png_cases.py\" \"" +
                            dir.str() + "\"";
    made = std::system(cmd.c_str()) == 0;
    std::istringstream in(test::read_file((dir.path() / "cases.txt").string()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
  }
  std::string path(const std::string& name, const char* ext) const { return (dir.path() / (name + ext)).string(); }
};

TEST(PngReader, FilesFromPythonsZlibDecodeToTheirPixels) {
  const PythonCases cases;
  ASSERT_TRUE(cases.made);
  ASSERT_GT(cases.lines.size(), 40u);
  for (const std::string& line : cases.lines) {
    std::istringstream f(line);
    std::string name, verdict;
    int32_t want_w, want_h;
    f >> name >> want_w >> want_h >> verdict;
    std::vector<uint32_t> px;
    int32_t w = -1, h = -1;
    const bool ok = read_png_file(cases.path(name, ".png").c_str(), px, &w, &h);
    EXPECT_EQ(ok, verdict == "ok") << name;
    if (!ok || verdict != "ok") continue;
    EXPECT_EQ(w, want_w) << name;
    EXPECT_EQ(h, want_h) << name;
    const std::vector<uint8_t> rgba = file_bytes(cases.path(name, ".rgba"));
    ASSERT_EQ(rgba.size(), px.size() * 4) << name;
    size_t wrong = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const uint32_t want = rgba[4 * i] | rgba[4 * i + 1] << 8 | rgba[4 * i + 2] << 16 | uint32_t{rgba[4 * i + 3]} << 24;
      wrong += px[i] != want;
    }
    EXPECT_EQ(wrong, 0u) << name;
  }
}

TEST(PngReader, DamagedFilesNeverReachOutsideTheirBuffers) {
  const PythonCases cases;
  ASSERT_TRUE(cases.made);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int decoded = 0;
  for (const char* name : {"c3_d4_33x17", "c6_d8_7x3", "zlib_best", "zlib_fixed", "zlib_stored", "split_idat_text"}) {
    const std::vector<uint8_t> base = file_bytes(cases.path(name, ".png"));
    ASSERT_FALSE(base.empty()) << name;
    for (int round = 0; round < 600; ++round) {
      std::vector<uint8_t> d = base;
      switch (next() % 4) {
        case 0:  // a few flipped bytes past the signature
          for (int k = 0, n = 1 + static_cast<int>(next() % 8); k < n; ++k) d[8 + next() % (d.size() - 8)] ^= 1 << (next() % 8);
          break;
        case 1:  // cut short
          d.resize(next() % d.size());
          break;
        case 2: {  // an absurd chunk length
          const size_t at = 8 + (next() % (d.size() - 12));
          for (int k = 0; k < 4; ++k) d[at + k] = static_cast<uint8_t>(next());
          break;
        }
        default:  // noise in the compressed data
          for (size_t k = 41; k < d.size(); ++k)
            if (next() % 16 == 0) d[k] = static_cast<uint8_t>(next());
          break;
      }
      std::vector<uint32_t> px;
      int32_t w = 0, h = 0;
      if (decode_png(d.data(), d.size(), px, &w, &h)) {
        ++decoded;
        EXPECT_EQ(px.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
      }
    }
  }
  EXPECT_GT(decoded, 0);  // damage the decoder does not trip over goes unnoticed
}
#endif

}  // namespace
}  // namespace gm3
