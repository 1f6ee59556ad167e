#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "game/functions.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_strings.h"
#include "tests/support/libc_fixture.h"

namespace gm3::game {
namespace {

class ScanTest : public test::LibcTest {
 protected:
  static constexpr GuestAddr kInput = 0x00120000, kFormat = 0x00120100, kOut = 0x00120200;
  // sscanf of input with format into four 32-bit words (kOut, +4, +8, +12) preset to -7.
  int32_t scan4(const std::string& input, const std::string& format) {
    test::put_guest_string(kInput, input);
    test::put_guest_string(kFormat, format);
    for (uint32_t k = 0; k < 4; ++k) mem_write32(kOut + 4 * k, static_cast<uint32_t>(-7));
    ctx.set_r32(kT0, kOut + 8);
    ctx.set_r32(kT1, kOut + 12);
    return static_cast<int32_t>(call(sscanf, kInput, kFormat, kOut, kOut + 4));
  }
  static int32_t out(uint32_t k) { return static_cast<int32_t>(mem_read32(kOut + 4 * k)); }
};

// The host's own sscanf judges each case: the count and the four words.
TEST_F(ScanTest, FourIntegersAsTheHostLibraryReadsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"10 20 30 128", "%d %d %d %d"},
      {"  -5,+6 ,7,8", "%d,%d ,%d,%d"},
      {"1 2", "%d %d %d %d"},
      {"", "%d %d %d %d"},
      {"x 1 2 3", "%d %d %d %d"},
      {"12abc 4 5 6", "%d %d %d %d"},
      {"0x1F 017 19 -0", "%i %i %i %i"},
      {"ff 17 777 9", "%x %o %o %u"},
      {"123456 7 8 9", "%3d%d %d %d"},
      {"5 6 7 8", "%*d %d %d %d"},
      {"4%5 6 7", "%d%%%d %d %d"},
      {"  ", "%d"},
      {"3:4", "%d-%d"},
  };
  for (const auto& [input, format] : cases) {
    int host[4] = {-7, -7, -7, -7};
    const int host_count = std::sscanf(input, format, &host[0], &host[1], &host[2], &host[3]);
    EXPECT_EQ(scan4(input, format), host_count) << '"' << input << "\" \"" << format << '"';
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(out(k), host[k]) << '"' << input << "\" \"" << format << "\" " << k;
  }
}

// A result place outside the game's memory (the kernel's memory, directly or through kseg0,
// or bytes past memory's end) receives nothing; the places of the game's memory are filled and
// the values counted as before.
TEST_F(ScanTest, ResultsGoOnlyToTheGamesMemory) {
  struct Case {
    const char* format;
    uint32_t at;
  };
  for (const Case& c :
       {Case{"%d %d", 0x100}, Case{"%d %d", 0x80000100}, Case{"%lld %d", 0x100}, Case{"%d %d", 0x01FFFFFE},
        Case{"%s %d", 0x100}, Case{"%3c %d", 0x80000100}, Case{"%n%d %d", 0x100}, Case{"%s %d", 0x02000000}}) {
    SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.at);
    mem_write64(0x100, 0x5A5A5A5A5A5A5A5Aull);
    mem_write32(0, 0x5A5A5A5A);
    mem_write32(0x01FFFFFC, 0x5A5A5A5A);
    test::put_guest_string(kInput, "12 34");
    test::put_guest_string(kFormat, c.format);
    mem_write32(kOut, static_cast<uint32_t>(-7));
    const bool count_first = std::string(c.format).rfind("%n", 0) == 0;
    ctx.set_r32(kT0, kOut);
    const uint32_t assigned = call(sscanf, kInput, kFormat, c.at, count_first ? kOut + 4 : kOut);
    EXPECT_EQ(assigned, 2u);
    EXPECT_EQ(mem_read64(0x100), 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(mem_read32(0), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0x01FFFFFC), 0x5A5A5A5Au);
    EXPECT_EQ(out(0), 34);
  }
}

TEST_F(ScanTest, TextsCharactersWidthsAndCounts) {
  test::put_guest_string(kInput, "  word next");
  test::put_guest_string(kFormat, "%3s%c%n");
  for (uint32_t k = 0; k < 16; ++k) mem_write8(kOut + k, 0x55);
  ctx.set_r32(kT0, kOut + 12);
  EXPECT_EQ(call(sscanf, kInput, kFormat, kOut, kOut + 8), 2u);
  EXPECT_EQ(mem_read32(kOut + 12), 6u);  // characters read so far
  EXPECT_EQ(test::guest_bytes(kOut, 4), std::string("wor\0", 4));
  EXPECT_EQ(mem_read8(kOut + 8), 'd');
  EXPECT_EQ(mem_read8(kOut + 9), 0x55u);
  test::put_guest_string(kFormat, "%s %hhd %hd %n");
  test::put_guest_string(kInput, "ab 300 70000 ");
  mem_write32(kOut + 12, 0xAAAAAAAAu);
  ctx.set_r32(kT0, kOut + 10);
  ctx.set_r32(kT1, kOut + 12);
  EXPECT_EQ(call(sscanf, kInput, kFormat, kOut, kOut + 8), 3u);
  EXPECT_EQ(mem_read8(kOut + 8), 300u & 0xFF);
  EXPECT_EQ(mem_read16(kOut + 10), 70000u & 0xFFFF);
  EXPECT_EQ(mem_read32(kOut + 12), 13u);
}

// An input or a format from the data may run for megabytes (blanks, digits, a text for %s):
// its bytes take their cost from the frame's work share before the scan reads them, and every
// walk of the scan stays within them, so that a share that cannot give them reads nothing (no
// value, none counted: the format is cut with the share), and a whole share reads the value at
// their end as before.
TEST_F(ScanTest, LongTextsTakeTheirCostBeforeTheScanAndStayWithinIt) {
  const std::string blanks(0x100000, ' '), digits(0x100000, '0');
  struct Case {
    const char* what;
    std::string input, format;
    int32_t cut_count;    // the count when the share cannot give the texts
    int32_t whole_count;  // the count with a whole share
    int32_t value;        // the first word then
  };
  const Case cases[] = {
      {"blanks before the input's number", blanks + "42", "%d", 0, 1, 42},
      {"zeros of the input's number", digits + "42", "%d", 0, 1, 42},
      {"blanks of the format", "42", blanks + "%d", 0, 1, 42},
      {"digits of the format's width", "42", "%" + digits + "1d", 0, 1, 4},
  };
  constexpr GuestAddr kLongInput = 0x00200000, kLongFormat = 0x00400000;
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      test::put_guest_string(kLongInput, c.input);
      test::put_guest_string(kLongFormat, c.format);
      mem_write32(kOut, static_cast<uint32_t>(-7));
      work_share_reset_for_tests();
      if (!whole) work_share_open(1'000'000);  // less than 5 units a byte of a megabyte
      const auto n = static_cast<int32_t>(call(sscanf, kLongInput, kLongFormat, kOut));
      EXPECT_EQ(n, whole ? c.whole_count : c.cut_count) << c.what << (whole ? ", whole" : ", cut");
      EXPECT_EQ(out(0), whole ? c.value : -7) << c.what << (whole ? ", whole" : ", cut");
      EXPECT_EQ(work_share_spent(), !whole) << c.what;
    }
  }
  work_share_reset_for_tests();
}

}  // namespace
}  // namespace gm3::game
