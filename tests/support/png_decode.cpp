/*
 * Decodes a PNG by running a Python script that writes the picture to a temporary file, then
 * parses that file into 32-bit pixels. The outputs are assigned only after the checks have passed,
 * so a failure leaves them as they were.
 */
#include "tests/support/png_decode.h"

#include <cstdio>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace gm3::test {

bool png_decoder_available() {
#if defined(_WIN32)
  return false;
#else
  // The static makes the shell probe run once per process.
  static const bool ok = std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0;
  return ok;
#endif
}

bool decode_png_rgb(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels) {
  if (!png_decoder_available()) return false;
  TempDir dir;
  const std::string out = (dir.path() / "out.rgb").string();
  const std::string cmd = "python3 \"" + std::string(GM3_SOURCE_DIR) + "/tests/tools/png_to_rgb.py\" \"" + path + "\" \"" + out + "\"";
  if (std::system(cmd.c_str()) != 0) return false;
  const std::string data = read_file(out);
  unsigned w = 0, h = 0;
  const size_t eol = data.find('\n');
  if (eol == std::string::npos || std::sscanf(data.substr(0, eol).c_str(), "%u %u", &w, &h) != 2) return false;
  const size_t used = eol + 1;
  const size_t n = static_cast<size_t>(w) * h;
  // After the text line come three bytes per pixel: "2 1" and its newline take 4 bytes, so the
  // file must have 10.
  if (data.size() != used + n * 3) return false;
  pixels->resize(n);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + used;
  // Alpha is set to 255; bytes 1, 2, 3 become 0xFF030201.
  for (size_t i = 0; i < n; ++i)
    (*pixels)[i] = 0xFF000000u | p[3 * i] | uint32_t{p[3 * i + 1]} << 8 | uint32_t{p[3 * i + 2]} << 16;
  *width = w;
  *height = h;
  return true;
}

}  // namespace gm3::test
