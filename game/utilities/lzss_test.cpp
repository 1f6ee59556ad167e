#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/lzss_encoder.h"
#include "tests/support/lzss_page_check.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kFile = 0x01900000;
constexpr GuestAddr kOut = 0x01A00000;

using Bytes = std::vector<uint8_t>;

// A file of the stream bytes with the end offset just past them (or the one given).
Bytes page(const Bytes& stream, int64_t end = -1) {
  Bytes f(8, 0);
  f.insert(f.end(), stream.begin(), stream.end());
  const uint32_t e = end < 0 ? static_cast<uint32_t>(f.size()) : static_cast<uint32_t>(end);
  for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(e >> (8 * i));
  return f;
}

class Lzss : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx_.clear();
  }
  // Unpacks the file at `at` and returns what was written (OutputCount bytes).
  Bytes unpack(const Bytes& file, GuestAddr at = kFile) {
    for (uint32_t i = 0; i < 64; ++i) mem_write8(kOut + i, 0xEE);
    guest_write_bytes(at, file.data(), file.size());
    ctx_.set_a0(at);
    ctx_.set_a1(kOut);
    call_game(&ctx_, tnSlideThawing);
    Bytes out(static_cast<size_t>(OutputCount.get()));
    guest_read_bytes(kOut, out.data(), out.size());
    return out;
  }

  Ctx ctx_;
};

TEST_F(Lzss, StreamCases) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes out;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"a literal copied by a reference to itself", {0x01, 0x41, 0xEE, 0xF0}, {0x41, 0x41, 0x41, 0x41}},
      {"reference to the cleared ring", {0x00, 0x00, 0x00}, {0, 0, 0}},
      {"eight literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a flag byte last", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x01}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"r - 1, length 18", {0x01, 'Z', 0xEE, 0xFF}, Bytes(19, 'Z')},
      {"a reference cut after b0", {0x01, 'Y', 0x10}, {'Y'}},
      {"a literal cut", {0x03, 'Y'}, {'Y'}},
      // Position 4095 keeps the byte of the case before; then the copy wraps to 0.
      {"ring positions wrap", {0x00, 0xFF, 0xFF}, {'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpack(page(c.stream)), c.out) << c.what;
    EXPECT_EQ(mem_read8(kOut + c.out.size()), 0xEE) << c.what;  // nothing beyond
  }
}

TEST_F(Lzss, EachFileStartsFromAFreshlyClearedRing) {
  // Twenty literals: positions 4078 to 4095, then 0 and 1.
  Bytes first = {0xFF, 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 0xFF, 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q', 'Q',
                 0x0F, 'Q', 'Q', 'Q', 'Q'};
  EXPECT_EQ(unpack(page(first)), Bytes(20, 'Q'));
  EXPECT_EQ(text.get(0), 'Q');
  // Position 0 is cleared again; 4078 to 4095 keep the last file's bytes (4078 to 4080 are
  // this file's first three).
  EXPECT_EQ(unpack(page({0x00, 0x00, 0x00, 0xF1, 0xF0})), (Bytes{0, 0, 0, 'Q', 'Q', 'Q'}));
}

TEST_F(Lzss, GoesThroughGetcAndPutc) {
  test::GameDoubles doubles;
  doubles.stub("tn_getc", [](Ctx* c, test::RecordedCall& call) {
    tn_getc(c);
    call.extra.push_back(c->v0());
  });
  doubles.stub("tn_putc", [](Ctx* c, test::RecordedCall&) { tn_putc(c); });
  doubles.stub("decode", [](Ctx* c, test::RecordedCall&) { decode(c); });
  unpack(page({0x01, 0x41, 0xEE, 0xF0}));
  std::vector<std::string> want = {"decode", "tn_getc", "tn_getc", "tn_putc", "tn_getc", "tn_getc",
                                   "tn_putc", "tn_putc", "tn_putc", "tn_getc"};
  // A double records after its body, so decode comes last.
  std::vector<std::string> names = doubles.names();
  ASSERT_EQ(names.size(), want.size());
  EXPECT_EQ(names.back(), "decode");
  names.pop_back();
  want.erase(want.begin());
  EXPECT_EQ(names, want);
  const auto getc = doubles.calls_of("tn_getc");
  EXPECT_EQ(getc.back().extra[0], 0xFFFFFFFFu);
  for (const auto& c : getc) EXPECT_EQ(c.a[0], kFile);
  for (const auto& c : doubles.calls_of("tn_putc")) {
    EXPECT_EQ(c.a[0], kOut);
    EXPECT_EQ(c.a[1], 0x41u);
  }
  EXPECT_EQ(doubles.calls_of("decode")[0].a[1], kOut);
}

TEST_F(Lzss, GetcAndPutc) {
  mem_write8(kFile + 5, 0xFF);
  SlideFileSize = 6;
  InputCount = 5;
  ctx_.set_a0(kFile);
  call_game(&ctx_, tn_getc);
  EXPECT_EQ(ctx_.r64(kV0), 255u);  // a byte of 0xFF is no end
  EXPECT_EQ(InputCount.get(), 6);
  call_game(&ctx_, tn_getc);
  EXPECT_EQ(ctx_.v0_s32(), -1);
  EXPECT_EQ(InputCount.get(), 6);

  OutputCount = 3;
  ctx_.set_a0(kOut);
  ctx_.set_a1(0x1AB);
  call_game(&ctx_, tn_putc);
  EXPECT_EQ(mem_read8(kOut + 3), 0xAB);
  EXPECT_EQ(OutputCount.get(), 4);
}

TEST_F(Lzss, AnEndOffsetBelowTheHeaderUnpacksNothing) {
  test::LogCapture log;
  for (uint32_t end : {0u, 4u, 7u}) {
    Bytes f = page({0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, end);
    EXPECT_TRUE(unpack(f).empty()) << end;
    EXPECT_EQ(mem_read8(kOut), 0xEE);
    EXPECT_EQ(log.count("lzss: page 01900000 has end offset " + std::to_string(end) + "; nothing unpacked"), 1);
  }
}

TEST_F(Lzss, InputStopsAtTheEndOfGuestMemory) {
  // The page's last eight bytes are the header's end; an end offset far beyond RAM is cut.
  const GuestAddr at = 0x01FFFFF0;
  Bytes f = page({0xFF, 1, 2, 3, 4, 5, 6, 7}, 0x00100000);
  EXPECT_EQ(unpack(f, at), (Bytes{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(unmapped_access_count(), 0u);
}

TEST_F(Lzss, RoundTripsThroughAnEncoder) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 6; ++trial) {
    Bytes data;
    const size_t size = 1000 + rng() % 6000;
    while (data.size() < size) {
      switch (rng() % 4) {
        case 0:  // noise
          for (int i = 0, n = 1 + rng() % 20; i < n; ++i) data.push_back(static_cast<uint8_t>(rng()));
          break;
        case 1:  // a run
          data.insert(data.end(), 1 + rng() % 40, static_cast<uint8_t>(rng()));
          break;
        case 2:  // zeros, which the cleared ring holds
          data.insert(data.end(), 1 + rng() % 30, 0);
          break;
        default:  // a repeat of something earlier
          if (!data.empty()) {
            const size_t from = data.size() - 1 - rng() % std::min<size_t>(data.size(), 900);
            for (int i = 0, n = 3 + rng() % 30; i < n; ++i) data.push_back(data[from + i]);
          }
      }
    }
    const Bytes file = test::lzss_encode(data);
    ASSERT_LT(file.size(), data.size() + data.size() / 8 + 16);
    EXPECT_EQ(unpack(file), data) << "trial " << trial;
  }
}

// The fuzz target's checks over seeded random pages: random streams, streams of few flag
// bits, and end offsets inside the header.
TEST_F(Lzss, RandomPagesKeepTheDecodersPromises) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes p(8 + rng() % 3000);
    const uint32_t kind = trial % 3;
    for (uint8_t& b : p) b = static_cast<uint8_t>(kind == 1 ? (rng() % 4 == 0 ? rng() : 0) : rng());
    const uint32_t end = kind == 2 ? rng() % 8 : static_cast<uint32_t>(p.size() - rng() % 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(end >> (8 * i));
    test::LogCapture quiet;
    const char* failed = test::check_lzss_page(p.data(), p.size());
    EXPECT_EQ(failed, nullptr) << "trial " << trial << ": " << (failed ? failed : "");
  }
}

// Each item takes its cost from the frame's share: a share short of the page's whole cost ends
// the unpacking at an item, what was written before it kept and nothing written past it.
TEST_F(Lzss, ASpentShareEndsTheUnpackingAtAnItem) {
  // Four literals, a reference of 18 bytes to the first, three literals: 25 bytes.
  const Bytes file = page({0xEF, 'a', 'b', 'c', 'd', 0xEE, 0xFF, 'e', 'f', 'g'});
  Bytes whole_out = {'a', 'b', 'c', 'd'};
  for (int i = 0; i < 18; ++i) whole_out.push_back(whole_out[i % 4]);
  whole_out.insert(whole_out.end(), {'e', 'f', 'g'});
  work_share_open();
  ASSERT_EQ(unpack(file), whole_out);
  const uint64_t whole = kWorkShareUnits - work_share_left();
  work_share_open();
  ASSERT_EQ(unpack(page({0xFF, 1, 2, 3, 4, 5, 6, 7, 8})).size(), 8u);
  const uint64_t literal = (kWorkShareUnits - work_share_left()) / 8;
  ASSERT_GT(literal, 0u);
  const uint64_t reference = whole - 7 * literal;
  ASSERT_GT(reference, 0u);
  const struct {
    uint64_t share;
    size_t written;
  } cases[] = {{whole, 25}, {whole - 1, 24}, {4 * literal + reference, 22}, {4 * literal + reference - 1, 4},
               {3 * literal, 3}, {0, 0}};
  for (const auto& c : cases) {
    work_share_open(c.share);
    const Bytes out = unpack(file);
    EXPECT_EQ(out, Bytes(whole_out.begin(), whole_out.begin() + static_cast<std::ptrdiff_t>(c.written))) << c.share;
    EXPECT_EQ(mem_read8(kOut + c.written), 0xEE) << c.share;  // nothing past it
    EXPECT_EQ(work_share_spent(), c.share != whole) << c.share;
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
