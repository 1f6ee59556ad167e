// libFuzzer target: the MPEG-2 video decoder fed a stream in pieces, as the movie player
// feeds it, taking every picture it finishes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/core/mpeg2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (gm3::mpeg2_tables_init(), true);
  (void)ready;
  auto dec = std::make_unique<gm3::Mpeg2Decoder>();
  gm3::mpeg2_init(dec.get());
  auto picture = std::make_unique<gm3::DecodedPicture>();
  size_t at = 0;
  int pictures = 0;
  while (at < size && pictures < 64) {
    const size_t piece = std::min<size_t>(size - at, 1 + (data[at] & 0x3F) * 16);
    gm3::mpeg2_append(dec.get(), data + at, piece);
    at += piece;
    while (pictures < 64 && gm3::mpeg2_next_picture(dec.get(), picture.get())) ++pictures;
  }
  return 0;
}
