/*
 * Turns bytes into the header and stream of a compressed test file, and sets up guest memory's
 * tables for the operation codes used in it. The compressor picks an escape byte and a dictionary
 * from the whole input, then walks it greedily, taking the first operation that fits at each
 * position. Both functions must be given the same codes, or the stream's operations will not match
 * the tables.
 */
#include "tests/support/x3mg_encoder.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "runtime/core/memory.h"

namespace gm3::test {
namespace {

uint32_t word_at(const std::string& s, size_t i) {
  uint32_t v = 0;
  // The cast through uint8_t keeps a char above 0x7F from sign-extending over the higher bytes.
  // The caller makes sure four bytes remain at i.
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[i + k])) << (8 * k);
  return v;
}
void put32(std::string& s, size_t at, uint32_t v) {
  // Overwrites in place, so the string must already reach at + 4.
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
}

}  // namespace

X3mgFile x3mg_compress(const std::string& data, const X3mgCodes& codes, bool extras, int16_t bank_row,
                       int16_t bank_rows) {
  namespace h = game::compressed_header;
  // The escape byte: the rarest byte value.
  std::array<size_t, 256> counts{};
  for (char c : data) ++counts[static_cast<uint8_t>(c)];
  // Ties go to the lowest value, so empty input gives escape 0. Each literal equal to the escape
  // costs two stream bytes.
  const uint8_t esc = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  // The dictionary: the most frequent words at 4-byte steps.
  std::map<uint32_t, size_t> freq;
  for (size_t i = 0; i + 4 <= data.size(); i += 4) ++freq[word_at(data, i)];
  std::vector<std::pair<size_t, uint32_t>> by_count;
  for (auto [w, n] : freq)
    if (n >= 2) by_count.emplace_back(n, w);
  // The map yields words in ascending order and the stable sort keeps that among equal counts, so
  // the output is deterministic.
  std::stable_sort(by_count.begin(), by_count.end(), [](auto& a, auto& b) { return a.first > b.first; });
  if (by_count.size() > h::kDictionaryWords) by_count.resize(h::kDictionaryWords);
  std::map<uint32_t, uint32_t> index;
  for (uint32_t j = 0; j < by_count.size(); ++j) index.emplace(by_count[j].second, j);

  X3mgFile f;
  f.header.assign(2048, '\0');
  put32(f.header, h::kTag, game::kCompressedTag);
  put32(f.header, h::kUnpackedSize, static_cast<uint32_t>(data.size()));
  f.header[h::kEscape] = static_cast<char>(esc);
  for (auto [w, j] : index) put32(f.header, h::kDictionary + 4 * j, w);
  f.header[h::kBankRow] = static_cast<char>(bank_row & 0xFF);
  f.header[h::kBankRow + 1] = static_cast<char>((bank_row >> 8) & 0xFF);
  f.header[h::kBankRows] = static_cast<char>(bank_rows & 0xFF);
  f.header[h::kBankRows + 1] = static_cast<char>((bank_rows >> 8) & 0xFF);

  std::string& s = f.stream;
  auto item = [&](std::initializer_list<uint8_t> bytes) {
    s += static_cast<char>(esc);
    for (uint8_t b : bytes) s += static_cast<char>(b);
  };
  auto same_run = [&](size_t i, size_t width) {
    // Counts whole repeats from i, at least 1 and at most 255, as the count is one byte: 600 equal
    // bytes become runs of 255, 255 and 90.
    size_t n = 1;
    while (n < 255 && i + (n + 1) * width <= data.size() && data.compare(i + n * width, width, data, i, width) == 0) ++n;
    return n;
  };
  size_t items = 0;
  for (size_t i = 0; i < data.size();) {
    ++items;
    // The extras consume no input, so i stays put. Input that takes fewer than 79 items gets none.
    if (extras && items % 97 == 0) item({codes.nothing});
    if (extras && items % 89 == 0) item({codes.word_run, 0, 1, 2, 3, 4});
    if (extras && items % 83 == 0) item({codes.byte_run, 0, 9});
    if (extras && items % 79 == 0) item({codes.half_run, 0, 9, 9});
    const uint8_t b = static_cast<uint8_t>(data[i]);
    // A byte run takes 4 stream bytes, so 5 is the first length that saves. Likewise two words (8
    // bytes) fit in 7, and three halves (6 bytes) in 5.
    if (const size_t n = same_run(i, 1); n >= 5) {
      item({codes.byte_run, static_cast<uint8_t>(n), b});
      i += n;
      continue;
    }
    if (i + 4 <= data.size()) {
      if (const size_t n = same_run(i, 4); n >= 2) {
        const uint32_t w = word_at(data, i);
        item({codes.word_run, static_cast<uint8_t>(n), static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
              static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)});
        i += 4 * n;
        continue;
      }
    }
    if (i + 2 <= data.size()) {
      if (const size_t n = same_run(i, 2); n >= 3) {
        item({codes.half_run, static_cast<uint8_t>(n), b, static_cast<uint8_t>(data[i + 1])});
        i += 2 * n;
        continue;
      }
    }
    if (i + 4 <= data.size()) {
      const uint32_t w = word_at(data, i);
      if (i >= 4) {
        // The subtraction wraps: 0xFFFFFFFF followed by 1 gives 2. A difference of 0 is left to
        // the dictionary or literals.
        const uint32_t d = w - word_at(data, i - 4);
        if (d >= 1 && d <= 255) {
          item({codes.delta, static_cast<uint8_t>(d)});
          i += 4;
          continue;
        }
      }
      if (auto it = index.find(w); it != index.end()) {
        const uint32_t j = it->second;
        // Bytes 11 to 255 after the escape name words 0 to 244 directly, so operation codes must
        // stay below 11. Word 245 becomes extended index 0.
        if (j < 245) {
          item({static_cast<uint8_t>(11 + j)});
        } else {
          item({codes.ext_dictionary, static_cast<uint8_t>(j - 245)});
        }
        i += 4;
        continue;
      }
    }
    if (b == esc) {
      item({codes.escaped});
    } else {
      s += static_cast<char>(b);
    }
    ++i;
  }
  // Written last, since the stream's length is known only now.
  put32(f.header, h::kDiscSize, static_cast<uint32_t>(2048 + s.size()));
  return f;
}

void write_x3mg_tables(const X3mgCodes& codes) {
  namespace o = game::extract_op;
  namespace r = game::extract_resume;
  // Every entry gets the dictionary default first; the rows below then overwrite theirs, so this
  // order matters.
  for (uint32_t c = 0; c < game::kExtractTableWords; ++c) {
    mem_write32(game::kExtractOperationTable + 4 * c, o::kDictionary);
    mem_write32(game::kExtractResumeTable + 4 * c, r::kLength2b);
  }
  const std::pair<uint8_t, std::pair<uint32_t, uint32_t>> rows[] = {
      {codes.escaped, {o::kEscaped, r::kLength2}},        {codes.byte_run, {o::kByteRun, r::kLength4}},
      {codes.half_run, {o::kHalfRun, r::kLength5}},       {codes.word_run, {o::kWordRun, r::kLength7}},
      {codes.delta, {o::kDelta, r::kLength3}},            {codes.ext_dictionary, {o::kExtDictionary, r::kLength3b}},
      {codes.nothing, {o::kNothing, r::kLength2}},        {codes.dictionary, {o::kDictionary, r::kLength2b}},
  };
  for (auto& [c, e] : rows) {
    if (c >= game::kExtractTableWords) continue;
    mem_write32(game::kExtractOperationTable + 4u * c, e.first);
    mem_write32(game::kExtractResumeTable + 4u * c, e.second);
  }
}

}  // namespace gm3::test
