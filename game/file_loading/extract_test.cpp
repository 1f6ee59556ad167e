#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "tests/support/file_loading_fixture.h"
#include "tests/support/x3mg_encoder.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint32_t kHeader = 0x00200000;
constexpr uint32_t kChunk = 0x00300000;
constexpr uint32_t kOut = 0x00400000;
constexpr uint32_t kPos = 0x00100000;

class ExtractTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    test::write_x3mg_tables();
    mem_write8(kHeader + compressed_header::kEscape, 0xE0);
    mem_write32(kHeader + compressed_header::kDictionary, 0x11223344);
    ExtBufTmpIdx.set(0);
    mem_write32(kPos, kOut);
    extract_set_output_limit(0);
  }
  void TearDown() override {
    extract_set_output_limit(0);
    FileLoadingTest::TearDown();
  }
  // One chunk, placed in the chunk buffer and followed by `outside`; returns the bytes held over.
  int32_t chunk(const std::string& bytes, uint8_t outside = 0xFF) {
    guest_write_bytes(kChunk, bytes.data(), bytes.size());
    mem_write8(kChunk + static_cast<uint32_t>(bytes.size()), outside);
    return call(Extract, {kHeader, kChunk, kChunk + static_cast<uint32_t>(bytes.size()), kPos});
  }
  std::string output() { return test::guest_bytes(kOut, mem_read32(kPos) - kOut); }
  static std::string b(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s += static_cast<char>(x);
    return s;
  }
};

TEST_F(ExtractTest, LiteralsAndDictionaryWords) {
  EXPECT_EQ(chunk(b({0x41, 0xE0, 0x0B, 0x42})), 0);
  EXPECT_EQ(output(), b({0x41, 0x44, 0x33, 0x22, 0x11, 0x42}));
  EXPECT_EQ(ExtBufTmpIdx.get(), 0);
}

TEST_F(ExtractTest, EachOperationOfTheTable) {
  mem_write32(kHeader + 28 + 4 * 245, 0xCAFEF00D);  // entry 245: extended byte 0
  mem_write32(kHeader + 4, 0x0A0B0C0D);             // header word at +4: dictionary-by-code for code 5
  mem_write32(kOut - 4, 0xFFFFFFFF);                // the word before the output
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {b({0xE0, 0x00}), b({0xE0})},
      {b({0xE0, 0x01, 0x03, 0x7F}), b({0x7F, 0x7F, 0x7F})},
      {b({0xE0, 0x02, 0x02, 0x34, 0x12}), b({0x34, 0x12, 0x34, 0x12})},
      {b({0xE0, 0x03, 0x01, 1, 2, 3, 4}), b({1, 2, 3, 4})},
      {b({0xE0, 0x04, 0x02}), b({1, 0, 0, 0})},  // 0xFFFFFFFF + 2
      {b({0xE0, 0x05, 0x00}), b({0x0D, 0xF0, 0xFE, 0xCA})},
      {b({0xE0, 0x06, 0x55}), b({0x55})},
      {b({0xE0, 0x01, 0x00, 0x7F, 0xE0, 0x02, 0x00, 1, 2, 0xE0, 0x03, 0x00, 1, 2, 3, 4, 0x66}), b({0x66})},
  };
  for (const Case& c : cases) {
    mem_write32(kPos, kOut);
    EXPECT_EQ(chunk(c.in), 0);
    EXPECT_EQ(output(), c.out) << testing::PrintToString(c.in);
  }
  // Codes are taken from the table's words, not their numbers: code 5 sent to the dictionary
  // word by code reads the header's word at 4 x 5 - 16.
  mem_write32(kExtractOperationTable + 4 * 5, extract_op::kDictionary);
  mem_write32(kPos, kOut);
  chunk(b({0xE0, 0x05}));
  EXPECT_EQ(output(), b({0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(ExtractTest, AnItemCutAfterItsCountIsCompletedFromTheNextChunk) {
  EXPECT_EQ(chunk(b({0x41, 0xE0, 0x03, 0x02})), 3);
  EXPECT_EQ(test::guest_bytes(kExtBufTmp, 3), b({0xE0, 0x03, 0x02}));
  EXPECT_EQ(output(), b({0x41}));
  EXPECT_EQ(chunk(b({9, 8, 7, 6, 0x42})), 0);
  EXPECT_EQ(output(), b({0x41, 9, 8, 7, 6, 9, 8, 7, 6, 0x42}));
}

TEST_F(ExtractTest, AChunkEndingAfterAnEscapeHoldsTheEscapeWhateverTheNextByte) {
  for (uint8_t outside : {0xFF, 0x06, 0x01}) {
    mem_write32(kPos, kOut);
    ExtBufTmpIdx.set(0);
    EXPECT_EQ(chunk(b({0x41, 0xE0}), outside), 1) << int(outside);
    EXPECT_EQ(chunk(b({0x0B})), 0);
    EXPECT_EQ(output(), b({0x41, 0x44, 0x33, 0x22, 0x11}));
  }
}

TEST_F(ExtractTest, TheResumeTablesErrorEntryReportsAndGoesOnWithTwoBytes) {
  test::put_guest_string(kExtractErrorTitle, "bad item");
  test::put_guest_string(kExtractErrorFormat, "");
  mem_write32(kExtractResumeTable + 4 * 1, extract_resume::kError);
  EXPECT_EQ(chunk(b({0xE0, 0x01, 0x03})), 3);
  EXPECT_EQ(chunk(b({0x7F, 0x42})), 0);  // the run decoded from 2 bytes: held over again, then dropped
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], "[bad item] \n");
}

TEST_F(ExtractTest, OutputStopsAtTheBlocksEnd) {
  extract_set_output_limit(kOut + 5);
  mem_write32(kOut + 5, 0xAAAAAAAA);
  EXPECT_EQ(chunk(b({0x41, 0xE0, 0x01, 0x10, 0x7F})), 0);
  EXPECT_TRUE(extract_output_overflowed());
  EXPECT_EQ(test::guest_bytes(kOut, 5), b({0x41, 0x7F, 0x7F, 0x7F, 0x7F}));
  EXPECT_EQ(mem_read32(kOut + 5), 0xAAAAAAAAu);
}

// Each item and each element of a run takes its cost from the frame's share: a share one unit
// short of the chunk's ends it at the last item, what came before it unpacked and nothing held
// over; the whole share unpacks all of it.
TEST_F(ExtractTest, ASpentShareEndsTheChunkWhereItStands) {
  const std::string in = b({0x41, 0xE0, 0x01, 0x03, 0x7F, 0x42, 0xE0, 0x01, 0x02, 0x55});
  const std::string whole_out = b({0x41, 0x7F, 0x7F, 0x7F, 0x42, 0x55, 0x55});
  work_share_open();
  EXPECT_EQ(chunk(in), 0);
  EXPECT_EQ(output(), whole_out);
  const uint64_t whole = kWorkShareUnits - work_share_left();
  ASSERT_GT(whole, 0u);
  mem_write32(kPos, kOut);
  work_share_open(whole);
  EXPECT_EQ(chunk(in), 0);
  EXPECT_EQ(output(), whole_out);
  EXPECT_FALSE(work_share_spent());
  mem_write32(kPos, kOut);
  work_share_open(whole - 1);
  EXPECT_EQ(chunk(in), 0);
  EXPECT_EQ(output(), b({0x41, 0x7F, 0x7F, 0x7F, 0x42}));  // the last run not written
  EXPECT_EQ(ExtBufTmpIdx.get(), 0);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A damaged range or output position ends with the extraction buffer's length of input and
// with the game's memory: the call returns with the output cell where the unpacking stopped.
TEST_F(ExtractTest, AHostileRangeOrOutputEndsWithTheBufferAndTheMemory) {
  constexpr uint32_t kBufferBytes = kExtBufSectors * kSectorBytes;
  struct Case {
    const char* what;
    uint32_t out, end;
    uint32_t out_after;
    bool dropped;
  };
  const Case cases[] = {
      // 16 MB of literals: only the buffer's length of them is unpacked.
      {"range past the buffer", kOut, kChunk + 0x01000000, kOut + kBufferBytes, false},
      // The output reaches the end of the game's memory: the rest is dropped, not written.
      {"output at memory's end", kGuestRamBytes - 16, kChunk + 64, kGuestRamBytes - 16 + 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    extract_set_output_limit(0);
    const std::string literals(kBufferBytes + 16, 'A');
    guest_write_bytes(kChunk, literals.data(), literals.size());
    mem_write32(kPos, c.out);
    EXPECT_EQ(call(Extract, {kHeader, kChunk, c.end, kPos}), 0);
    EXPECT_EQ(mem_read32(kPos), c.out_after);
    EXPECT_EQ(extract_output_overflowed(), c.dropped);
  }
}

// A chunk or a header that does not lie in the game's memory (the kernel's memory, unmapped
// space, or a range running past the end of memory) is no file data: nothing is unpacked from
// it and the output cell stays where it was.
TEST_F(ExtractTest, AChunkOrHeaderOutsideTheGamesMemoryUnpacksNothing) {
  constexpr uint32_t kLowChunk = 0x00010000, kUnmapped = 0x48000000;
  struct Case {
    const char* what;
    uint32_t header, from, bytes;
  };
  const Case cases[] = {
      {"chunk in the kernel's memory", kHeader, kLowChunk, 4096},
      {"chunk in unmapped space", kHeader, kUnmapped, 4096},
      {"chunk running past memory's end", kHeader, kGuestRamBytes - 64, 128},
      {"header in unmapped space", kUnmapped, kChunk, 4096},
      {"header in the kernel's memory", 0x00000100, kChunk, 4096},
  };
  const std::string literals(4096, 'A');
  guest_write_bytes(kLowChunk, literals.data(), literals.size());
  guest_write_bytes(kChunk, literals.data(), literals.size());
  guest_write_bytes(kGuestRamBytes - 64, literals.data(), 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_write32(kPos, kOut);
    mem_write32(kOut, 0x5A5A5A5A);
    EXPECT_EQ(call(Extract, {c.header, c.from, c.from + c.bytes, kPos}), 0);
    EXPECT_EQ(mem_read32(kPos), kOut);
    EXPECT_EQ(mem_read32(kOut), 0x5A5A5A5Au);
  }
  EXPECT_EQ(call(Extract, {kHeader, kChunk, kChunk + 4096, kPos}), 0);
  EXPECT_EQ(mem_read32(kPos), kOut + 4096) << "file data in the game's memory still unpacks";
}

// The held-over count is at most the 12-byte buffer: a damaged one holds nothing, so no copy
// runs past the buffer and the chunk unpacks from its own start.
TEST_F(ExtractTest, AHeldOverCountOutsideTheBufferHoldsNothing) {
  doubles.stub("memcpy");
  for (const int32_t held : {-1, 13, 0x7FFFFFF0, INT32_MIN}) {
    SCOPED_TRACE(held);
    doubles.clear_calls();
    mem_write32(kPos, kOut);
    ExtBufTmpIdx.set(held);
    EXPECT_EQ(chunk(b({0x41, 0x42, 0x43})), 0);
    EXPECT_TRUE(doubles.calls_of("memcpy").empty());
    EXPECT_EQ(output(), b({0x41, 0x42, 0x43}));
    EXPECT_EQ(ExtBufTmpIdx.get(), 0);
  }
}

std::string sample_file(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    switch (rng() % 7) {
      case 0: s.append(rng() % 300, static_cast<char>(rng())); break;
      case 1: { const uint32_t w = rng() % 8; for (int k = 0; k < 40; ++k) s.append(reinterpret_cast<const char*>(&w), 4); break; }
      case 2: { uint32_t w = rng(); for (int k = 0; k < 30; ++k, w += rng() % 200) s.append(reinterpret_cast<const char*>(&w), 4); break; }
      case 3: for (int k = 0; k < 50; ++k) s += static_cast<char>(rng()); break;
      case 4: { const uint16_t h = static_cast<uint16_t>(rng()); for (int k = 0; k < 20; ++k) s.append(reinterpret_cast<const char*>(&h), 2); break; }
      default: { const uint32_t w = 0x3F800000u + (rng() % 600); s.append(reinterpret_cast<const char*>(&w), 4); break; }
    }
  }
  s.resize(n);
  return s;
}

TEST_F(ExtractTest, AnyChunkingUnpacksToTheSameBytes) {
  const test::X3mgCodes permuted{.escaped = 9, .byte_run = 4, .half_run = 0, .word_run = 10, .delta = 2,
                                 .ext_dictionary = 7, .nothing = 3, .dictionary = 5};
  for (const test::X3mgCodes& codes : {test::X3mgCodes{}, permuted}) {
    test::write_x3mg_tables(codes);
    const std::string data = sample_file(30000, 7);
    const test::X3mgFile f = test::x3mg_compress(data, codes);
    ASSERT_LT(f.stream.size(), data.size());
    guest_write_bytes(kHeader, f.header.data(), f.header.size());
    // Chunkings: fixed sizes, random sizes, and cuts right after escape bytes; each chunk holds
    // at least 6 bytes, so the next chunk always completes a held-over item.
    std::vector<std::pair<std::string, std::vector<size_t>>> chunkings;
    for (size_t step : {size_t{6}, size_t{7}, size_t{13}, size_t{2048}, f.stream.size()}) {
      std::vector<size_t> cuts;
      for (size_t at = step; at < f.stream.size(); at += step) cuts.push_back(at);
      chunkings.emplace_back("chunks of " + std::to_string(step), cuts);
    }
    std::mt19937 rng(3);
    std::vector<size_t> random_cuts, escape_cuts;
    for (size_t at = 6 + rng() % 30; at < f.stream.size(); at += 6 + rng() % 30) random_cuts.push_back(at);
    const char esc = f.header[compressed_header::kEscape];
    for (size_t at = 0, last = 0; at < f.stream.size(); ++at) {
      if (f.stream[at] == esc && at + 1 >= last + 6 && at + 1 < f.stream.size()) escape_cuts.push_back(last = at + 1);
    }
    ASSERT_GT(escape_cuts.size(), 100u);
    chunkings.emplace_back("random chunks", random_cuts);
    chunkings.emplace_back("cuts after escapes", escape_cuts);
    for (auto& [label, cuts] : chunkings) {
      mem_write32(kPos, kOut);
      ExtBufTmpIdx.set(0);
      size_t from = 0;
      cuts.push_back(f.stream.size());
      for (size_t to : cuts) {
        chunk(f.stream.substr(from, to - from), codes.nothing);
        from = to;
      }
      EXPECT_EQ(ExtBufTmpIdx.get(), 0);
      const std::string got = output();
      EXPECT_TRUE(got == data) << label << ": " << got.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace gm3::game
