// Our RGB PNG files read back by an independent decoder (tests/tools/png_to_rgb.py, on
// Python's zlib).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3::test {

// True when the decoder can run here (the Linux build with python3).
bool png_decoder_available();
// Decodes `path`; pixels come back with red in bits 0-7 and alpha 0xFF. False when the
// decoder rejects the file.
bool decode_png_rgb(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels);

}  // namespace gm3::test
