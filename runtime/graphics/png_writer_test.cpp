/*
 * Checks the PNG writer from the checksum up: known CRC values, one file byte for byte, the block
 * split, a round trip through Python and the choice of frames to dump. The dump tests change the
 * shared startup options, so each saves a copy first and puts it back before it ends. Files go
 * into a temporary folder of the test's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "runtime/core/crc32.h"
#include "runtime/core/startup.h"
#include "runtime/graphics/png_writer.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32("", 0), 0u);
  // A CRC can be carried on from an earlier result: 4 bytes and then 5 must equal all 9 at once.
  const uint32_t part = crc32_update(0, "1234", 4);
  EXPECT_EQ(crc32_update(part, "56789", 5), 0xCBF43926u);
}

TEST(PngWriter, OnePixelFileByteForByte) {
  // Red sits in the low byte, so the row holds FF 00 00; the FF of alpha in the top byte must not
  // appear.
  const uint32_t red = 0xFF0000FF;
  const std::vector<uint8_t> file = encode_png(&red, 1, 1);
  std::vector<uint8_t> expected = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const std::vector<uint8_t> ihdr = bytes({0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
  png_put_chunk(expected, "IHDR", ihdr);
  // zlib header, one final stored block of the 4 bytes 00 FF 00 00, Adler-32 0x03010100.
  png_put_chunk(expected, "IDAT", bytes({0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x03, 0x01,
                                         0x01, 0x00}));
  // Spelled out with its length and CRC, because the other expected chunks are built by the
  // function under test and could not reveal a framing mistake.
  const std::vector<uint8_t> iend = bytes({0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82});
  expected.insert(expected.end(), iend.begin(), iend.end());
  EXPECT_EQ(file, expected);
}

// The stored-block split: image data of exactly 65,535 bytes is one block; one more byte
// makes a second, final block of 1.
TEST(PngWriter, StoredBlocksSplitAt65535Bytes) {
  // 1 filter byte + 3 x width bytes per row: width 21845 gives 65,536 bytes in one row.
  for (uint32_t width : {21844u, 21845u}) {
    std::vector<uint32_t> pixels(width, 0x00ABCDEF);
    const std::vector<uint8_t> file = encode_png(pixels.data(), width, 1);
    // 65,533 bytes for the first width and 65,536 for the second.
    const size_t image_bytes = 1 + 3 * width;
    const size_t idat = 8 + 25;  // signature + IHDR chunk
    // Skips the chunk's length and type; z[0] and z[1] are the zlib header and z[2] is the first
    // block's final flag.
    const uint8_t* z = file.data() + idat + 8;
    EXPECT_EQ(z[2], image_bytes <= 65535 ? 1 : 0) << width;
    if (image_bytes > 65535) {
      // Past the zlib header (2), the first block's header (5) and its full data.
      const uint8_t* second = z + 2 + 5 + 65535;
      EXPECT_EQ(second[0], 1);
      EXPECT_EQ(second[1] | (second[2] << 8), static_cast<int>(image_bytes - 65535));
    }
  }
}

#if !defined(_WIN32)
// Python's zlib reads what we write: CRCs, the stored blocks, Adler-32 and the pixels.
TEST(PngWriter, AnIndependentDecoderReadsOurPictures) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  test::TempDir dir;
  const std::string script = std::string(GM3_SOURCE_DIR) + "/tests/tools/png_to_rgb.py";
  struct Size {
    uint32_t w, h;
  };
  // From one block to several: 333 x 77 makes 77,000 image bytes (2 blocks), 640 x 448 makes
  // 860,608 (14 blocks).
  for (const Size s : {Size{1, 1}, Size{7, 3}, Size{333, 77}, Size{640, 448}}) {
    std::vector<uint32_t> pixels(static_cast<size_t>(s.w) * s.h);
    // The odd multiplier gives each pixel of a picture a different colour even in the low 24 bits,
    // so misplaced pixels show up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    const std::string png = (dir.path() / "p.png").string(), rgb = (dir.path() / "p.rgb").string();
    write_png(png, pixels.data(), s.w, s.h);
    ASSERT_EQ(std::system(("python3 " + script + " " + png + " " + rgb).c_str()), 0) << s.w << "x" << s.h;
    std::string expected = std::to_string(s.w) + " " + std::to_string(s.h) + "\n";
    for (uint32_t p : pixels) {
      expected.push_back(static_cast<char>(p));
      expected.push_back(static_cast<char>(p >> 8));
      expected.push_back(static_cast<char>(p >> 16));
    }
    EXPECT_EQ(test::read_file(rgb), expected) << s.w << "x" << s.h;
  }
}
#endif

TEST(FrameDump, EveryNthFrameIntoTheDumpFolder) {
  test::TempDir dir;
  StartupOptions saved = startup_options();
  startup_options().dump_dir = (dir.path() / "out" / "frames").string();  // made with its parents
  startup_options().dump_frames = 60;
  const uint32_t px = 0xFFFFFFFF;
  // 59 and 61 sit on either side of a multiple; 1000020 is 60 x 16667 and has more digits than the
  // name's padding.
  for (uint64_t frame : {0u, 59u, 60u, 61u, 120u, 1000020u}) dump_frame_png(&px, 1, 1, frame);
  startup_options() = saved;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "out" / "frames")) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000060.png", "frame_000120.png",
                                             "frame_1000020.png"}));
}

TEST(FrameDump, NothingWithoutTheOptionOrWithAnUnwritableFolder) {
  test::TempDir dir;
  StartupOptions saved = startup_options();
  startup_options().dump_dir = (dir.path() / "none").string();
  startup_options().dump_frames = 0;
  const uint32_t px = 0;
  // Frame 0 is a multiple of any interval, so only the option being 0 holds it back, and that must
  // happen before the folder is made.
  dump_frame_png(&px, 1, 1, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
  // A file where the folder should be: nothing is written and nothing fails.
  dir.write("blocked", "x");
  startup_options().dump_dir = (dir.path() / "blocked").string();
  startup_options().dump_frames = 1;
  dump_frame_png(&px, 1, 1, 0);
  startup_options() = saved;
  EXPECT_EQ(test::read_file((dir.path() / "blocked").string()), "x");
}

}  // namespace
}  // namespace gm3
