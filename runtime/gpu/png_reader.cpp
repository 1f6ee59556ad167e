// The PNG reader and its inflate.
#include "runtime/gpu/png_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gm3 {
namespace {

// ---- Inflate --------------------------------------------------------------------------------

struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;     // next byte
  uint32_t bits = 0;  // bits not yet used, least significant first
  // Number of valid bits in `bits`. It is at most 7 between calls, so a refill for n = 16 holds at
  // most 15 + 8 = 23 bits and fits the 32-bit buffer.
  int count = 0;

  // Reads n bits (0..16); false when the stream ends first.
  bool get(int n, uint32_t* v) {
    // Bytes are fetched only when needed, so any bits left over belong to the byte just before
    // `pos`. For n = 0 nothing is read and *v is 0, which lets codes without extra bits share the
    // same path.
    while (count < n) {
      if (pos >= size) return false;
      bits |= uint32_t{data[pos++]} << count;
      count += 8;
    }
    *v = bits & ((1u << n) - 1);
    bits >>= n;
    count -= n;
    return true;
  }
  void drop_to_byte() {
    bits = 0;
    count = 0;
  }
};

// One symbol, one bit at a time; -1 when no code of up to 15 bits matches or the stream ends.
int decode_symbol(BitReader& in, const HuffmanTable& t) {
  // `first` is the lowest code of the current length and `index` is where that length's symbols
  // begin. With lengths {2, 1, 3, 3} the symbols are {1, 0, 2, 3}; the bits 1, 1, 0 miss at
  // lengths 1 and 2, then give code 6, first 6, index 2, hence symbol 2.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    uint32_t bit;
    if (!in.get(1, &bit)) return -1;
    code |= static_cast<int>(bit);
    const int count = t.counts[len];
    if (code >= first && code - first < count) return t.symbols[index + code - first];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

// Indexed by symbol - 257; the extra bits are added to the base. Symbol 266 has base 13 and one
// extra bit, so it means length 13 or 14.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Position k holds the symbol whose length arrives k-th. The stream may stop after four entries
// (16, 17, 18, 0), and the lengths not sent stay 0.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The symbols of one Huffman block up to its end-of-block code, or until `out` holds `cap`
// bytes (the caller wants no more).
bool inflate_codes(BitReader& in, const HuffmanTable& lit, const HuffmanTable& dist, std::vector<uint8_t>& out,
                   size_t start, size_t cap) {
  // The cap is tested between symbols, so a copy can run up to 257 bytes past it; png_inflate
  // trims the excess. Stopping here leaves the reader in the middle of a block, so no further
  // block may be read from it.
  while (out.size() < cap) {
    const int sym = decode_symbol(in, lit);
    if (sym < 0) return false;
    if (sym < 256) {
      out.push_back(static_cast<uint8_t>(sym));
      continue;
    }
    if (sym == 256) return true;
    // The fixed code also defines symbols 286 and 287, which would index past the 29-entry length
    // tables.
    if (sym > 285) return false;
    uint32_t extra;
    if (!in.get(kLengthExtra[sym - 257], &extra)) return false;
    const size_t length = kLengthBase[sym - 257] + extra;
    const int dsym = decode_symbol(in, dist);
    // A dynamic block can define up to 32 distance symbols, but the tables have 30 entries.
    if (dsym < 0 || dsym > 29) return false;
    if (!in.get(kDistExtra[dsym], &extra)) return false;
    const size_t distance = kDistBase[dsym] + extra;
    // Only bytes inflated by this call may be copied. If the caller's vector already held one byte
    // and one more was decoded, a distance of 2 is refused.
    if (distance > out.size() - start) return false;
    // Byte by byte: a distance shorter than the length repeats bytes.
    for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
  return true;
}

bool inflate_fixed(BitReader& in, std::vector<uint8_t>& out, size_t start, size_t cap) {
  uint8_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  HuffmanTable lit, dist;
  build_huffman_table(lengths, 288, &lit);
  // The table holds its own symbols and counts, so the array can be reused for the distance code.
  std::fill(lengths, lengths + 30, 5);
  build_huffman_table(lengths, 30, &dist);
  return inflate_codes(in, lit, dist, out, start, cap);
}

bool inflate_dynamic(BitReader& in, std::vector<uint8_t>& out, size_t start, size_t cap) {
  uint32_t hlit, hdist, hclen;
  if (!in.get(5, &hlit) || !in.get(5, &hdist) || !in.get(4, &hclen)) return false;
  // At most 288 + 32 = 320 lengths, exactly the size of the array below.
  const size_t nlen = hlit + 257, ndist = hdist + 1, total = nlen + ndist;
  uint8_t lengths[320] = {};
  for (uint32_t k = 0; k < hclen + 4; ++k) {
    uint32_t v;
    if (!in.get(3, &v)) return false;
    lengths[kLengthOrder[k]] = static_cast<uint8_t>(v);
  }
  HuffmanTable table;
  build_huffman_table(lengths, 19, &table);
  std::fill(lengths, lengths + 320, 0);
  size_t n = 0;
  // Literal and distance lengths form one sequence, so a repeat may run across the boundary
  // between them.
  while (n < total) {
    const int sym = decode_symbol(in, table);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[n++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint32_t extra;
    uint8_t value = 0;
    size_t repeat;
    if (sym == 16) {
      if (n == 0) return false;  // nothing to repeat
      value = lengths[n - 1];
      if (!in.get(2, &extra)) return false;
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!in.get(3, &extra)) return false;
      repeat = 3 + extra;
    } else {
      if (!in.get(7, &extra)) return false;
      repeat = 11 + extra;
    }
    // Checked before the fill to keep it inside the announced lengths: with total = 258 and n =
    // 250, a repeat of 11 would reach 261.
    if (n + repeat > total) return false;
    std::fill(lengths + n, lengths + n + repeat, value);
    n += repeat;
  }
  HuffmanTable lit, dist;
  build_huffman_table(lengths, nlen, &lit);
  build_huffman_table(lengths + nlen, ndist, &dist);
  return inflate_codes(in, lit, dist, out, start, cap);
}

bool inflate_stored(BitReader& in, std::vector<uint8_t>& out) {
  // The leftover bits are padding of a byte already fetched, so `pos` is at the length field. The
  // bit buffer stays empty, and the next block header is read from just after the copied bytes.
  in.drop_to_byte();
  if (in.size - in.pos < 4) return false;
  const size_t len = in.data[in.pos] | size_t{in.data[in.pos + 1]} << 8;  // NLEN is not looked at
  if (in.size - in.pos < len + 4) return false;
  // The block is copied whole, whatever the caller's limit; png_inflate cuts the surplus.
  out.insert(out.end(), in.data + in.pos + 4, in.data + in.pos + 4 + len);
  in.pos += len + 4;
  return true;
}

// ---- PNG ------------------------------------------------------------------------------------

uint32_t be32(const uint8_t* p) {
  // Without the casts a byte of 0x80 or more shifted by 24 would not fit a signed int.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18 and the distances are 8, 2 and 6, so b wins.
int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Bounds the work a header can ask for: at four bytes per pixel the rows take about 1 GiB at most.
// Both sides also fit int32_t.
constexpr uint32_t kMaxSide = 16384;
// The most a DEFLATE stream can inflate to per byte of its size (the longest match, 258
// bytes, coded in two bits, plus the block headers): the output reservation never exceeds
// this much.
constexpr size_t kMaxInflateRatio = 1032;

}  // namespace

void build_huffman_table(const uint8_t* lengths, size_t n, HuffmanTable* t) {
  n = std::min<size_t>(n, 320);
  std::fill(t->counts, t->counts + 16, 0);
  // The mask keeps the index within the 16 counters.
  for (size_t s = 0; s < n; ++s) ++t->counts[lengths[s] & 15];
  t->counts[0] = 0;
  // A counting sort: offsets[len] is the next free slot for that length. Lengths {2, 1, 3, 3, 0}
  // give offsets 0, 1, 2 for lengths 1 to 3 and symbols {1, 0, 2, 3}. Walking the symbols upwards
  // keeps equal lengths in symbol order, which decode_symbol relies on.
  uint16_t offsets[16];
  offsets[1] = 0;
  for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + t->counts[len]);
  for (size_t s = 0; s < n; ++s)
    if (lengths[s] & 15) t->symbols[offsets[lengths[s] & 15]++] = static_cast<uint16_t>(s);
}

bool png_inflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t limit) {
  if (size < 2) return false;
  BitReader in{data, size};
  in.pos = 2;  // the zlib header
  const size_t start = out.size();
  // Saturates instead of wrapping, since the default limit is SIZE_MAX. One byte already in `out`
  // and a limit of 2 give a cap of 3.
  const size_t cap = limit < SIZE_MAX - start ? start + limit : SIZE_MAX;
  for (;;) {
    uint32_t final_block, type;
    if (!in.get(1, &final_block) || !in.get(2, &type)) return false;
    bool ok = false;
    if (type == 0) ok = inflate_stored(in, out);
    else if (type == 1) ok = inflate_fixed(in, out, start, cap);
    else if (type == 2) ok = inflate_dynamic(in, out, start, cap);
    // Bytes inflated before the failure remain in `out`.
    if (!ok) return false;
    if (out.size() >= cap) {
      out.resize(cap);  // the rest of the stream is never inflated
      return true;
    }
    if (final_block) return true;  // anything after it (the Adler-32) is ignored
  }
}

bool decode_png(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) {
  // Cleared before any check, so a failed decode leaves no pixels. The sides keep their old values
  // if the size or signature test fails, are 0 after a later failure, and are set only on success.
  pixels.clear();
  if (size < 33 || std::memcmp(data, kSignature, 8) != 0) return false;
  *width = *height = 0;
  uint32_t w = 0, h = 0;
  uint8_t depth = 0, colour = 0, interlace = 0;
  std::vector<uint8_t> palette, alpha, compressed;
  // `pos` never passes `size`, because the length check below covers the whole chunk, so the
  // subtraction cannot wrap. Running out of chunks ends the loop just as IEND does.
  for (size_t pos = 8; size - pos >= 12;) {
    const size_t n = be32(data + pos);
    if (n > size - pos - 12) return false;
    const uint8_t* type = data + pos + 4;
    const uint8_t* body = data + pos + 8;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (n >= 13) {
        w = be32(body);
        h = be32(body + 4);
        depth = body[8];
        colour = body[9];
        interlace = body[12];
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      palette.assign(body, body + n);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      alpha.assign(body, body + n);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // The IDAT bodies are pieces of one zlib stream and may be split at any byte, so they are
      // joined before inflating.
      compressed.insert(compressed.end(), body, body + n);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + n;  // the CRC is not tested
  }

  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide || interlace != 0) return false;
  int samples;
  switch (colour) {
    case 0: samples = 1; break;
    case 2: samples = 3; break;
    case 3: samples = 1; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: return false;
  }
  if (colour == 3 ? (depth != 1 && depth != 2 && depth != 4 && depth != 8) : depth != 8) return false;

  // Rounded up to whole bytes: 33 pixels of 4 bits are 132 bits, so 17 bytes.
  const size_t stride = (size_t{w} * samples * depth + 7) / 8;
  const size_t needed = size_t{h} * (stride + 1);
  std::vector<uint8_t> raw;
  // The declared size alone is not enough to reserve by: a header claiming the largest picture
  // with no IDAT data reserves nothing.
  raw.reserve(std::min(needed, compressed.size() * kMaxInflateRatio));
  // Only the rows are wanted: a stream that goes on past them is not inflated further.
  if (!png_inflate(compressed.data(), compressed.size(), raw, needed) || raw.size() < needed) return false;

  // Undo the filters in place: row r starts at r x (stride + 1) with its filter byte.
  const size_t bpp = std::max<size_t>(1, static_cast<size_t>(samples) * depth / 8);
  // Rows go from the top and bytes from the left, because each filter needs neighbours that are
  // already restored.
  for (size_t r = 0; r < h; ++r) {
    uint8_t* row = raw.data() + r * (stride + 1) + 1;
    const uint8_t* up = r > 0 ? row - (stride + 1) : nullptr;
    const uint8_t filter = row[-1];
    for (size_t i = 0; i < stride; ++i) {
      const int left = i >= bpp ? row[i - bpp] : 0;
      const int above = up ? up[i] : 0;
      const int corner = up && i >= bpp ? up[i - bpp] : 0;
      int add = 0;
      switch (filter) {
        case 1: add = left; break;
        case 2: add = above; break;
        // The sum is taken in int before halving: 200 and 100 give 150, where a byte-sized sum
        // would have wrapped.
        case 3: add = (left + above) / 2; break;
        case 4: add = paeth(left, above, corner); break;
        default: break;  // 0, and every value above 4: as stored
      }
      // Addition is modulo 256: a stored 250 plus 10 becomes 4.
      row[i] = static_cast<uint8_t>(row[i] + add);
    }
  }

  pixels.resize(size_t{w} * h);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = raw.data() + y * (stride + 1) + 1;
    uint32_t* out = pixels.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      uint32_t r, g, b, a = 255;
      switch (colour) {
        case 0: r = g = b = row[x]; break;
        case 2: r = row[3 * x]; g = row[3 * x + 1]; b = row[3 * x + 2]; break;
        case 4: r = g = b = row[2 * x]; a = row[2 * x + 1]; break;
        case 6: r = row[4 * x]; g = row[4 * x + 1]; b = row[4 * x + 2]; a = row[4 * x + 3]; break;
        default: {
          const size_t per_byte = 8 / depth;
          // The leftmost pixel sits in the highest bits. At depth 2, x = 5 is the second pixel of
          // byte 1: shift 8 - 2 * 2 = 4, mask 3.
          const uint32_t i = (row[x / per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1u << depth) - 1);
          r = g = b = 0;
          // An index past the palette stays black instead of failing the picture.
          if (3 * size_t{i} + 2 < palette.size()) {
            r = palette[3 * i];
            g = palette[3 * i + 1];
            b = palette[3 * i + 2];
          }
          // tRNS may list fewer entries than the palette; the remaining indices stay opaque.
          if (i < alpha.size()) a = alpha[i];
          break;
        }
      }
      // Red 1, green 2, blue 3 and alpha 4 give 0x04030201.
      out[x] = r | g << 8 | b << 16 | a << 24;
    }
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool read_png_file(const char* path, std::vector<uint32_t>& pixels, int32_t* width, int32_t* height) {
  std::FILE* f = std::fopen(path, "rb");
  // The outputs are untouched here; only decode_png resets them.
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t piece[65536];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
  std::fclose(f);
  // An empty file has size 0, which decode_png refuses before it reads the data pointer.
  return decode_png(bytes.data(), bytes.size(), pixels, width, height);
}

}  // namespace gm3
