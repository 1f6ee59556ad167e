// The decoder against ffmpeg: the streams of tests/data/mpeg2 were encoded by ffmpeg, and
// ffmpeg's own decoding of each is stored beside it (raw YUV 4:2:0 in display order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

struct StreamCase {
  const char* name;
  int width, height;
  size_t chunk;  // bytes per append
};

std::string data_path(const std::string& file) {
  return std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/" + file;
}

std::vector<uint8_t> bytes_of(const std::string& path) {
  const std::string s = test::read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// PSNR of one plane of our picture (pitch `pitch`) against the reference plane (packed).
double plane_psnr(const uint8_t* ours, int pitch, const uint8_t* ref, int w, int h) {
  double se = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = static_cast<double>(ours[y * pitch + x]) - ref[y * w + x];
      se += d * d;
    }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * w * h / se);
}

class Mpeg2AgainstFfmpeg : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mpeg2AgainstFfmpeg, EveryDeliveredPictureIsCloseToFfmpegs) {
  const StreamCase& c = GetParam();
  const std::vector<uint8_t> stream = bytes_of(data_path(std::string(c.name) + ".m2v"));
  const std::vector<uint8_t> ref = bytes_of(data_path(std::string(c.name) + ".yuv"));
  const int cw = c.width / 2, ch = c.height / 2;
  const size_t frame_size = static_cast<size_t>(c.width) * c.height + 2 * cw * ch;
  ASSERT_GT(stream.size(), 0u);
  ASSERT_EQ(ref.size() % frame_size, 0u);
  const size_t ref_frames = ref.size() / frame_size;

  Mpeg2Decoder dec;
  mpeg2_init(&dec);
  work_share_open();  // the decoding takes from the frame's share
  DecodedPicture pic;
  std::vector<DecodedPicture> got;
  for (size_t off = 0; off < stream.size(); off += c.chunk) {
    mpeg2_append(&dec, stream.data() + off, std::min(c.chunk, stream.size() - off));
    while (mpeg2_next_picture(&dec, &pic)) got.push_back(pic);
  }
  // ffmpeg's elementary stream ends without a sequence end code: the last picture's end has
  // not arrived and the reference picture before it is held.
  EXPECT_EQ(got.size(), ref_frames - 2);
  EXPECT_TRUE(dec.held);
  // One sequence end code, as the movie player appends it at the end of the input, ends the
  // last picture and delivers the held one.
  const uint8_t end_codes[] = {0, 0, 1, 0xB7};
  mpeg2_append(&dec, end_codes, sizeof end_codes);
  while (mpeg2_next_picture(&dec, &pic)) got.push_back(pic);
  EXPECT_EQ(got.size(), ref_frames);
  EXPECT_FALSE(dec.held);
  EXPECT_TRUE(dec.sequence_ended);

  double worst = 99.0;
  for (size_t i = 0; i < got.size() && i < ref_frames; ++i) {
    const DecodedPicture& p = got[i];
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    const uint8_t* r = ref.data() + i * frame_size;
    const double y = plane_psnr(p.luma.data(), p.stride, r, c.width, c.height);
    const double u = plane_psnr(p.cb.data(), p.stride / 2, r + c.width * c.height, cw, ch);
    const double v = plane_psnr(p.cr.data(), p.stride / 2, r + c.width * c.height + cw * ch, cw, ch);
    std::printf("  %s picture %zu type %d: PSNR Y %.2f Cb %.2f Cr %.2f dB\n", c.name, i, p.type, y, u, v);
    EXPECT_GE(y, 45.0) << "picture " << i;
    EXPECT_GE(u, 45.0) << "picture " << i;
    EXPECT_GE(v, 45.0) << "picture " << i;
    worst = std::min({worst, y, u, v});
  }
  std::printf("  %s: %zu pictures, lowest PSNR %.2f dB\n", c.name, got.size(), worst);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2AgainstFfmpeg,
                         ::testing::Values(StreamCase{"basic", 64, 48, 1 << 20},
                                           StreamCase{"field", 128, 96, 777},
                                           StreamCase{"vlc_matrix", 64, 48, 1},
                                           StreamCase{"altscan_odd", 56, 40, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gm3
