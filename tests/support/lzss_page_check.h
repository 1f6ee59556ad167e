// One LZSS texture page of arbitrary bytes through the decoder, with the checks that hold
// for any page: it ends, writes only the bytes it counts, and reads nothing past its end
// offset. Shared by the decoder's tests and its libFuzzer target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::test {

// `bytes` become the page (at most 64 KiB are used). Its end offset is kept when it lies
// inside the header (the refused case), else cut to the page's length. Returns the check
// that failed, or null.
const char* check_lzss_page(const uint8_t* bytes, size_t size);

}  // namespace gm3::test
