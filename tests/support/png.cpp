/*
 * Writes and reads RGBA pictures as PNG files without compressing them, so no deflate library is
 * needed. The encoder lays the pixels out as rows with a filter byte in front, wraps them in
 * stored deflate blocks inside a zlib stream, and puts that into a single IDAT chunk. The reader
 * takes the same path backwards, checking chunk CRCs and the Adler-32, and returns false for
 * pictures that use another pixel format, compression or row filters.
 */
#include "tests/support/png.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace gm3::test {
namespace {

void put32be(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
uint32_t get32be(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The length counts the data alone, while the CRC covers the type and the data but not the length.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put32be(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32be(out, crc32_of(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

}  // namespace

// The inversion on entry and on exit lets a caller pass an earlier result as crc to continue over
// the next piece of data; 0 starts afresh.
uint32_t crc32_of(const uint8_t* data, size_t n, uint32_t crc) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t adler32_of(const uint8_t* data, size_t n) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < n; ++i) {
    // 65521 is the largest prime below 65536, so both sums fit 16 bits. The single byte 97 gives a
    // = 98 and b = 98, hence 0x00620062.
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::string encode_png(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  std::string raw;
  raw.reserve(static_cast<size_t>(height) * (width * 4 + 1));
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      for (int k = 0; k < 4; ++k) raw.push_back(static_cast<char>((p >> (8 * k)) & 0xFF));
    }
  }
  std::string z = "\x78\x01";
  size_t pos = 0;
  // A stored block's length field has 16 bits, so 65536 raw bytes need two blocks, of 65535 and 1.
  // The loop tests at its end so that empty input still gets a final block.
  do {
    const size_t n = std::min<size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    // The format wants the length repeated as its one's complement.
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  put32be(z, adler32_of(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  // Bit depth 8, colour type 6 (RGBA), then zeros for compression, filter and interlace. The
  // explicit length keeps the zero bytes, at which a plain literal would end.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", z);
  put_chunk(out, "IEND", "");
  return out;
}

bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
  std::ofstream f(path, std::ios::binary);
  const std::string bytes = encode_png(width, height, pixels);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

// The size outputs are set as soon as the header chunk is read, so they mean something only when
// the result is true.
bool read_png(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* pixels) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  const auto* d = reinterpret_cast<const uint8_t*>(s.data());
  if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  size_t pos = 8;
  std::string z;
  bool have_header = false;
  // 12 bytes are the length, type and CRC around a chunk's data.
  while (pos + 12 <= s.size()) {
    const uint32_t len = get32be(d + pos);
    if (pos + 12 + len > s.size()) return false;
    const std::string type = s.substr(pos + 4, 4);
    if (crc32_of(d + pos + 4, len + 4) != get32be(d + pos + 8 + len)) return false;
    if (type == "IHDR") {
      if (len != 13 || d[pos + 16] != 8 || d[pos + 17] != 6) return false;
      *width = get32be(d + pos + 8);
      *height = get32be(d + pos + 12);
      have_header = true;
    } else if (type == "IDAT") {
      // Image data may be split over several chunks; the zlib stream is their concatenation.
      z.append(s, pos + 8, len);
    } else if (type == "IEND") {
      break;
    }
    pos += 12 + len;
  }
  if (!have_header || z.size() < 6) return false;
  std::string raw;
  size_t zp = 2;
  for (;;) {
    if (zp + 5 > z.size()) return false;
    const uint8_t head = static_cast<uint8_t>(z[zp]);
    // Bit 0 marks the last block and bits 1-2 give the type, where 0 means stored.
    if ((head >> 1) != 0) return false;  // only stored blocks
    const uint32_t n = static_cast<uint8_t>(z[zp + 1]) | static_cast<uint8_t>(z[zp + 2]) << 8;
    if (zp + 5 + n > z.size()) return false;
    raw.append(z, zp + 5, n);
    zp += 5 + n;
    if (head & 1) break;
  }
  if (zp + 4 > z.size() ||
      get32be(reinterpret_cast<const uint8_t*>(z.data()) + zp) != adler32_of(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()))
    return false;
  const size_t stride = static_cast<size_t>(*width) * 4 + 1;
  // A 2 by 2 picture has a stride of 9 and so must give exactly 18 bytes.
  if (raw.size() != stride * *height) return false;
  pixels->assign(static_cast<size_t>(*width) * *height, 0);
  for (uint32_t y = 0; y < *height; ++y) {
    if (raw[y * stride] != 0) return false;
    for (uint32_t x = 0; x < *width; ++x) {
      uint32_t p = 0;
      for (int k = 0; k < 4; ++k) p |= uint32_t{static_cast<uint8_t>(raw[y * stride + 1 + x * 4 + k])} << (8 * k);
      (*pixels)[static_cast<size_t>(y) * *width + x] = p;
    }
  }
  return true;
}

}  // namespace gm3::test
