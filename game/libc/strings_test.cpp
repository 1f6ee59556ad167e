#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/libc/guest_bytes.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/guest_strings.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/libc_fixture.h"
#include "tests/support/log_capture.h"

// The host's copies run between places of one window that the compiler cannot tell apart.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace gm3 {
namespace {

using test::put_guest_string;

// Offsets in the window: aligned, unaligned, across a 4 KB boundary.
constexpr uint32_t kPlaces[] = {0x0000, 0x0001, 0x0003, 0x0FFE, 0x1FFF};
const std::vector<std::string> kTexts = {"", "a", "hello, world", std::string("\xff\x80z", 3),
                                         "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ"};
constexpr uint32_t kSecond = 0x2000;  // offset of a second text or a destination

class LibcStringTest : public test::LibcTest {
 protected:
  void SetUp() override {
    LibcTest::SetUp();
    fill_window();
  }
  // Every byte of the window non-zero, so that only the terminators a test writes count.
  void fill_window() {
    for (uint32_t i = 0; i < kWindowBytes; ++i) mem_write8(kWindow + i, static_cast<uint8_t>('0' + i % 61));
  }
  static char* at(std::vector<char>& host, uint32_t addr) { return host.data() + (addr - kWindow); }
  static uint32_t guest_of(std::vector<char>& host, const char* p) {
    return p ? kWindow + static_cast<uint32_t>(p - host.data()) : 0;
  }
  static int sign(int v) { return (v > 0) - (v < 0); }
};

TEST_F(LibcStringTest, OneTextFunctionsMatchTheHost) {
  for (uint32_t place : kPlaces) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(testing::Message() << "place " << place << " text \"" << text << "\"");
      fill_window();
      const uint32_t s = kWindow + place;
      put_guest_string(s, text);
      std::vector<char> host = window();
      EXPECT_EQ(call(game::strlen, s), std::strlen(at(host, s)));
      for (int c : {int{'a'}, int{'z'}, int{'q'}, 0, 0xFF, 0x100 | 'l'}) {
        EXPECT_EQ(call(game::strchr, s, static_cast<uint32_t>(c)), guest_of(host, std::strchr(at(host, s), c))) << c;
        EXPECT_EQ(call(game::index, s, static_cast<uint32_t>(c)), guest_of(host, std::strchr(at(host, s), c))) << c;
      }
      // strupr: a to z only, in place.
      for (char* p = at(host, s); *p; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
      }
      EXPECT_EQ(call(game::strupr, s), s);
      EXPECT_TRUE(window_equals(host));
    }
  }
}

TEST_F(LibcStringTest, CopyingFunctionsMatchTheHost) {
  for (uint32_t place : kPlaces) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(testing::Message() << "place " << place << " text \"" << text << "\"");
      const uint32_t src = kWindow + place, dst = kWindow + kSecond + ((place & 0xFFF) ^ 1);
      fill_window();
      put_guest_string(src, text);
      std::vector<char> host = window();
      std::strcpy(at(host, dst), at(host, src));
      EXPECT_EQ(call(game::strcpy, dst, src), dst);
      EXPECT_TRUE(window_equals(host));

      put_guest_string(dst, "pre");
      host = window();
      std::strcat(at(host, dst), at(host, src));
      EXPECT_EQ(call(game::strcat, dst, src), dst);
      EXPECT_TRUE(window_equals(host));

      for (uint32_t n : {0u, 1u, static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()) + 5, 60u}) {
        fill_window();
        put_guest_string(src, text);
        host = window();
        std::strncpy(at(host, dst), at(host, src), n);
        EXPECT_EQ(call(game::strncpy, dst, src, n), dst);
        EXPECT_TRUE(window_equals(host)) << "n " << n;
      }
    }
  }
}

TEST_F(LibcStringTest, ComparisonsMatchTheHostInSign) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""},       {"a", ""},        {"", "a"},         {"abc", "abd"},         {"abd", "abc"},
      {"abc", "ab"},  {"ab", "abc"},    {"same", "same"},  {"\xff", "a"},          {"a", "\x80"},
      {"Abc", "abc"}, {"abcdefgh", "abcdefgX"}};
  for (uint32_t place : kPlaces) {
    for (const auto& [x, y] : pairs) {
      SCOPED_TRACE(testing::Message() << "place " << place << " \"" << x << "\" \"" << y << "\"");
      const uint32_t a = kWindow + place, b = kWindow + kSecond + ((place & 0xFFF) ^ 3);
      fill_window();
      put_guest_string(a, x);
      put_guest_string(b, y);
      std::vector<char> host = window();
      EXPECT_EQ(sign(static_cast<int32_t>(call(game::strcmp, a, b))), sign(std::strcmp(at(host, a), at(host, b))));
      for (uint32_t n : {0u, 1u, 2u, 3u, 7u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(sign(static_cast<int32_t>(call(game::strncmp, a, b, n))),
                  sign(std::strncmp(at(host, a), at(host, b), n)))
            << "n " << n;
      }
    }
  }
}

TEST_F(LibcStringTest, MemoryFunctionsMatchTheHost) {
  struct Case {
    uint32_t dst, src, n;
  };
  // memcpy between separate places, memmove also overlapping both ways.
  const Case copies[] = {{0x2003, 0x0001, 0},   {0x2003, 0x0001, 1},    {0x2000, 0x0FFF, 3},   {0x2001, 0x0003, 17},
                         {0x2000, 0x0000, 255}, {0x2001, 0x0FFD, 4096}, {0x2FFF, 0x0000, 4097}};
  const Case overlapping[] = {{0x0104, 0x0100, 64},   {0x0100, 0x0104, 64}, {0x0101, 0x0100, 4095},
                              {0x0100, 0x0101, 4095}, {0x0100, 0x0100, 10}, {0x0FF8, 0x0FF0, 0x20}};
  auto pattern = [&] {
    for (uint32_t i = 0; i < kWindowBytes; ++i) mem_write8(kWindow + i, static_cast<uint8_t>(i * 7 + (i >> 8)));
  };
  for (const Case& c : copies) {
    SCOPED_TRACE(testing::Message() << "memcpy " << c.dst << " " << c.src << " " << c.n);
    pattern();
    std::vector<char> host = window();
    std::memcpy(at(host, kWindow + c.dst), at(host, kWindow + c.src), c.n);
    EXPECT_EQ(call(game::memcpy, kWindow + c.dst, kWindow + c.src, c.n), kWindow + c.dst);
    EXPECT_TRUE(window_equals(host));
  }
  for (const auto& list : {std::vector<Case>(std::begin(copies), std::end(copies)),
                           std::vector<Case>(std::begin(overlapping), std::end(overlapping))}) {
    for (const Case& c : list) {
      SCOPED_TRACE(testing::Message() << "memmove " << c.dst << " " << c.src << " " << c.n);
      pattern();
      std::vector<char> host = window();
      std::memmove(at(host, kWindow + c.dst), at(host, kWindow + c.src), c.n);
      EXPECT_EQ(call(game::memmove, kWindow + c.dst, kWindow + c.src, c.n), kWindow + c.dst);
      EXPECT_TRUE(window_equals(host));
    }
  }
  // memset takes the value's low byte.
  for (const auto& [off, value, n] : {std::tuple{0x0001u, 0x1ABu, 0u}, {0x0001u, 0x1ABu, 1u}, {0x0FFEu, 0u, 5u},
                                      {0x0003u, 0x41u, 4096u}, {0x0000u, 0xFFu, 0x4000u}}) {
    pattern();
    std::vector<char> host = window();
    std::memset(at(host, kWindow + off), static_cast<int>(value), n);
    EXPECT_EQ(call(game::memset, kWindow + off, value, n), kWindow + off);
    EXPECT_TRUE(window_equals(host)) << off << " " << n;
  }
  // memcmp compares unsigned bytes: a difference early, late, in the sign bit, none.
  for (const auto& [diff_at, a_byte, b_byte, n] :
       {std::tuple{0u, 0x80, 0x7F, 16u}, {15u, 1, 2, 16u}, {4095u, 0xFF, 0x00, 4096u}, {10u, 5, 6, 10u}, {0u, 0, 0, 0u}}) {
    pattern();
    const uint32_t a = kWindow + 0x0FFD, b = kWindow + 0x2001;
    call(game::memcpy, b, a, 4096);
    mem_write8(a + diff_at, static_cast<uint8_t>(a_byte));
    mem_write8(b + diff_at, static_cast<uint8_t>(b_byte));
    std::vector<char> host = window();
    EXPECT_EQ(sign(static_cast<int32_t>(call(game::memcmp, a, b, n))), sign(std::memcmp(at(host, a), at(host, b), n)))
        << diff_at << " " << n;
  }
}

TEST_F(LibcStringTest, ToupperChangesOnlyTheLowerCaseLetters) {
  for (int c = -1; c < 256; ++c) EXPECT_EQ(static_cast<int32_t>(call(game::toupper, static_cast<uint32_t>(c))), std::toupper(c)) << c;
  EXPECT_EQ(call(game::toupper, 0x161), 0x161u);  // not a character: unchanged
}

TEST_F(LibcStringTest, AtoiMatchesTheHost) {
  const char* texts[] = {"42",     " 42",        "\t\n\v\f\r -17x", "+8", "abc", "", "-", "  +-3", "2147483647",
                         "-2147483648", "007", "12 34", "0x1F", "- 5", "3.9"};
  for (const char* text : texts) {
    put_guest_string(kWindow + 1, text);
    EXPECT_EQ(static_cast<int32_t>(call(game::atoi, kWindow + 1)), std::atoi(text)) << '"' << text << '"';
  }
  // Beyond 32 bits the value is not relied on; it reads as a 64-bit strtol does.
  for (const char* text : {"99999999999999999999999", "-99999999999999999999999", "4294967296", "-4294967297"}) {
    put_guest_string(kWindow + 1, text);
    EXPECT_EQ(static_cast<int32_t>(call(game::atoi, kWindow + 1)), static_cast<int32_t>(std::strtoll(text, nullptr, 10)))
        << text;
  }
}

TEST_F(LibcStringTest, AtoffMatchesTheHostBitForBit) {
  const char* texts[] = {"3.5",          " \t-0.25e2", "+1e-40", "1e50",   "-1e50",           "abc",
                         ".5",           "5.",         "-",      "1e",     "1e+",             "2.5e-3x",
                         "-0",           "0.1",        "1.17549435e-38", "3.40282347e38", "3.4028236e38",
                         "123456789012345678901234567890", "0.000000000000000000000000000000000000000000001",
                         "1e-46",        "16777217",  "  .", "1.5E3"};
  for (const char* text : texts) {
    put_guest_string(kWindow + 1, text);
    call(game::atoff, kWindow + 1);
    EXPECT_EQ(ctx.fpr[0], float_bits(std::strtof(text, nullptr))) << '"' << text << '"';
  }
  // Decimal numbers only: what a hexadecimal or named number begins with is all there is.
  for (const auto& [text, value] : {std::pair{"0x10", 0.0f}, {"inf", 0.0f}, {"nan", 0.0f}, {"-2x3", -2.0f}}) {
    put_guest_string(kWindow + 1, text);
    call(game::atoff, kWindow + 1);
    EXPECT_EQ(ctx.f(0), value) << text;
  }
}

class LibcBadInputTest : public test::LibcTest {
 protected:
  static constexpr uint32_t kRamEnd = kGuestRamBytes;
  // The spare bytes after RAM and the scratchpad never change.
  void expect_slack_untouched() {
    for (uint32_t i = 0; i < kGuestBufferSlack; ++i) {
      EXPECT_EQ(memory_detail::g_ram[kGuestRamBytes + i], 0) << i;
      EXPECT_EQ(memory_detail::g_scratchpad[kScratchpadBytes + i], 0) << i;
    }
  }
};

TEST_F(LibcBadInputTest, TextsWithoutTerminatorEndWithTheirMemory) {
  test::LogCapture log;
  for (uint32_t i = 0; i < 16; ++i) mem_write8(kRamEnd - 16 + i, 'A');
  EXPECT_EQ(call(game::strlen, kRamEnd - 16), 16u);
  EXPECT_EQ(call(game::strlen, 0x20000000 + kRamEnd - 16), 16u);  // the uncached view
  EXPECT_EQ(call(game::strlen, kRamEnd - 4), 4u);
  EXPECT_EQ(log.count("strlen:"), 1);  // logged once
  EXPECT_EQ(call(game::strchr, kRamEnd - 16, 'B'), 0u);
  put_guest_string(kWindow, std::string(16, 'A'));
  EXPECT_EQ(call(game::strcmp, kRamEnd - 16, kWindow), 0u);
  EXPECT_NE(call(game::strcmp, kRamEnd - 15, kWindow), 0u);

  // A copy takes the bytes there are and adds no terminator of its own.
  mem_write8(kWindow + 0x100 + 16, 0x77);
  EXPECT_EQ(call(game::strcpy, kWindow + 0x100, kRamEnd - 16), kWindow + 0x100);
  EXPECT_EQ(test::guest_bytes(kWindow + 0x100, 17), std::string(16, 'A') + "\x77");
  // Nothing to append to: the destination stays as it is.
  put_guest_string(kWindow + 0x200, "tail");
  EXPECT_EQ(call(game::strcat, kRamEnd - 16, kWindow + 0x200), kRamEnd - 16);
  EXPECT_EQ(call(game::strupr, kRamEnd - 16), kRamEnd - 16);

  for (uint32_t i = 0; i < 16; ++i) mem_write8(kScratchpadBase + kScratchpadBytes - 16 + i, 'b');
  EXPECT_EQ(call(game::strlen, kScratchpadBase + kScratchpadBytes - 16), 16u);
  expect_slack_untouched();
}

// A text with no 0 byte from kWindow to the end of RAM: each text function's bytes take from
// the frame's work share, so on a small share each ends within it with the result of a text it
// was not given (no length, no copy, not equal, not found, nothing changed), said once.
TEST_F(LibcBadInputTest, ATextWithNoZeroByteToTheEndOfMemoryEndsWithinTheShare) {
  test::HangAlarm alarm("the C library's walks over an unterminated text");
  std::memset(guest_fast_ptr(kWindow), 'a', kRamEnd - kWindow);
  constexpr uint32_t kOther = 0x00080000;
  put_guest_string(kOther, "keep");
  EXPECT_EQ(call(game::strlen, kWindow), kRamEnd - kWindow);  // a whole share: to memory's end
  EXPECT_FALSE(work_share_spent());

  work_share_reset_for_tests();
  test::LogCapture log;
  work_share_open(100'000);
  EXPECT_EQ(call(game::strlen, kWindow), 0u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(call(game::strcmp, kWindow, kWindow), 1u);
  EXPECT_EQ(call(game::strncmp, kWindow, kWindow, 0xFFFFFFFF), 1u);
  EXPECT_EQ(call(game::strchr, kWindow, 'b'), 0u);
  EXPECT_EQ(call(game::index, kWindow, 'b'), 0u);
  EXPECT_EQ(call(game::strcpy, kOther, kWindow), kOther);
  EXPECT_EQ(call(game::strncpy, kOther, kWindow, 0xFFFFFFFF), kOther);
  EXPECT_EQ(call(game::strcat, kOther, kWindow), kOther);
  EXPECT_EQ(test::guest_bytes(kOther, 5), std::string("keep", 5));
  EXPECT_EQ(call(game::strupr, kWindow), kWindow);
  EXPECT_EQ(mem_read8(kWindow), 'a');
  std::memset(guest_fast_ptr(kWindow), '7', kRamEnd - kWindow);
  EXPECT_EQ(call(game::atoi, kWindow), 0u);
  ctx.set_a0(kWindow);
  call_game(&ctx, game::atoff);
  EXPECT_EQ(ctx.f(0), 0.0f);
  put_guest_string(kOther + 0x10, "%s");
  EXPECT_EQ(call(game::sscanf, kWindow, kOther + 0x10, kOther), 0u);  // no format given either: nothing stored
  EXPECT_EQ(test::guest_bytes(kOther, 5), std::string("keep", 5));
  EXPECT_EQ(log.count("spent the frame's share of work"), 1);
  EXPECT_EQ(log.count("has no terminator"), 0);  // a cut text is not reported as one
  work_share_reset_for_tests();
}

// strncpy's zero fill runs as far as its count, to the end of the memory it lies in: it takes
// a unit each 8 bytes of the frame's work share before it runs, so a fill of all main RAM takes
// what it costs, and a share that cannot give it copies nothing, said once; a short fill runs
// whole on a small share.
TEST_F(LibcBadInputTest, StrncpysZeroFillTakesItsBytesFromTheShare) {
  test::HangAlarm alarm("strncpy's zero fill to the end of memory");
  constexpr uint32_t kText = 0x00070000, kDst = 0x00080000;
  put_guest_string(kText, "text");
  const uint64_t fill_units = (uint64_t{kRamEnd - kDst - 4} + 7) / 8;
  struct Case { const char* what; uint64_t share; bool filled; };
  const Case cases[] = {{"a share that gives the fill", 2 * fill_units, true},
                        {"a share that cannot", fill_units / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(guest_fast_ptr(kDst), 'x', kRamEnd - kDst);
    work_share_reset_for_tests();
    test::LogCapture log;
    work_share_open(c.share);
    EXPECT_EQ(call(game::strncpy, kDst, kText, 0xFFFFFFFF), kDst);
    EXPECT_EQ(test::guest_bytes(kDst, 5), c.filled ? std::string("text\0", 5) : std::string("xxxxx"));
    EXPECT_EQ(mem_read8(kRamEnd - 1), c.filled ? 0 : 'x');
    EXPECT_EQ(work_share_spent(), !c.filled);
    if (c.filled) EXPECT_GE(c.share - work_share_left(), fill_units);
    EXPECT_EQ(log.count("spent the frame's share of work"), c.filled ? 0 : 1);
  }
  work_share_reset_for_tests();
  work_share_open(50'000);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(call(game::strncpy, kText + 0x100, kText, 64), kText + 0x100);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(test::guest_bytes(kText + 0x100, 64), std::string("text") + std::string(60, '\0'));
  work_share_reset_for_tests();
}

// The block functions run as far as their count, to the end of the memory they lie in: their
// bytes take their cost from the frame's work share before they run, so a block of most of main
// RAM takes what it costs, and a share that cannot give it leaves memory as it is (a compare
// says unequal), said once; a block of up to 64 KB (a record's copy) takes nothing and runs
// whole even on a spent share.
TEST_F(LibcBadInputTest, BlockFunctionsTakeTheirBytesFromTheShare) {
  test::HangAlarm alarm("the C library's block functions over most of memory");
  constexpr uint32_t kLow = 0x00100000, kHigh = 0x01080000, kBytes = kRamEnd - kHigh;  // both 15.5 MB
  // What each leaves at kHigh + 15 and at the end of RAM, and returns, when the share gives it.
  struct Fn {
    const char* name;
    GuestFn fn;
    uint32_t a0, a1;
    uint64_t units;
    uint8_t first, last;
    uint32_t result;
  };
  const Fn fns[] = {{"memset", game::memset, kHigh, 0x5A, kBytes / 8, 0x5A, 0x5A, kHigh},
                    {"memcpy", game::memcpy, kHigh, kLow, kBytes / 4, 'y', 'y', kHigh},
                    {"memmove", game::memmove, kHigh, kHigh - 16, kBytes / 4, 'y', 'x', kHigh},
                    {"memcmp", game::memcmp, kHigh, kLow, kBytes / 4, 'x', 'x', static_cast<uint32_t>('x' - 'y')}};
  for (const Fn& f : fns) {
    for (const bool given : {true, false}) {
      SCOPED_TRACE(testing::Message() << f.name << (given ? ", the share gives it" : ", the share cannot"));
      std::memset(guest_fast_ptr(kLow), 'y', kHigh - kLow);
      std::memset(guest_fast_ptr(kHigh), 'x', kBytes);
      work_share_reset_for_tests();
      test::LogCapture log;
      work_share_open(given ? 2 * f.units : f.units / 2);
      const uint32_t result = call(f.fn, f.a0, f.a1, 0xFFFFFFFFu);
      EXPECT_EQ(work_share_spent(), !given);
      if (given) {
        EXPECT_GE(2 * f.units - work_share_left(), f.units);
      }
      EXPECT_EQ(log.count("spent the frame's share of work"), given ? 0 : 1);
      // A cut compare says unequal; a cut copy or fill changes nothing.
      EXPECT_EQ(result, given || f.fn != game::memcmp ? f.result : 1u);
      EXPECT_EQ(mem_read8(kHigh + 15), given ? f.first : 'x');
      EXPECT_EQ(mem_read8(kRamEnd - 1), given ? f.last : 'x');
    }
  }
  work_share_reset_for_tests();
  work_share_open(0);
  work_take(1, "a damaged frame");
  // A record's block runs whole in a spent share; a block one byte longer does nothing there.
  constexpr uint32_t kRecord = libc::kFreeBlockBytes;
  std::memset(guest_fast_ptr(kLow), 'r', kRecord + 1);
  std::memset(guest_fast_ptr(kHigh), 'x', 3 * kRecord + 1);
  EXPECT_EQ(call(game::memcpy, kHigh, kLow, kRecord + 1), kHigh);
  EXPECT_EQ(call(game::memset, kHigh, 'z', kRecord + 1), kHigh);
  EXPECT_EQ(mem_read8(kHigh), 'x');
  EXPECT_EQ(call(game::memcmp, kLow, kHigh, kRecord + 1), 1u);
  EXPECT_EQ(call(game::memcpy, kHigh, kLow, kRecord), kHigh);
  EXPECT_EQ(call(game::memmove, kHigh + kRecord, kHigh, kRecord), kHigh + kRecord);
  EXPECT_EQ(call(game::memcmp, kLow, kHigh + kRecord, kRecord), 0u);
  EXPECT_EQ(call(game::memset, kHigh + 2 * kRecord, 'z', kRecord), kHigh + 2 * kRecord);
  EXPECT_EQ(mem_read8(kHigh + 2 * kRecord - 1), 'r');
  EXPECT_EQ(mem_read8(kHigh + 3 * kRecord - 1), 'z');
  EXPECT_EQ(mem_read8(kHigh + 3 * kRecord), 'x');
  work_share_reset_for_tests();
}

// A block or a text through the slow paths (the VU memory windows here) goes a byte at a time,
// each at a slow byte's cost past a record's block: the share pays for it, or it is not done.
TEST_F(LibcBadInputTest, SlowRangesTakeTheirBytesFromTheShare) {
  constexpr uint32_t kSlow = 0x11000000, kBytes = libc::kSlowReach;
  constexpr uint64_t kUnits = uint64_t{kBytes} * libc::kSlowByteUnits;
  struct Case {
    const char* name;
    GuestFn fn;
    uint32_t a0, a1, a2;
  };
  const Case cases[] = {{"memset", game::memset, kSlow, 0, kBytes},
                        {"memcpy", game::memcpy, 0x00200000, kSlow, kBytes},
                        {"memcmp", game::memcmp, 0x00200000, kSlow, kBytes},
                        {"strncpy", game::strncpy, kSlow, kWindow, kBytes},
                        {"strlen", game::strlen, kSlow, 0, 0}};
  std::memset(guest_fast_ptr(0x00200000), 0, kBytes);
  mem_write8(kWindow, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // strlen's text: the VU0 micro memory's 4 KiB of letters, then the zero the window reads
    // past them.
    for (uint32_t i = 0; i < kBytes; ++i) mem_write8(kSlow + i, c.fn == game::strlen ? 'a' : 0);
    work_share_reset_for_tests();
    work_share_open(4 * kUnits);
    const uint32_t result = call(c.fn, c.a0, c.a1, c.a2);
    const uint64_t bytes = c.fn == game::strlen ? result + 1 : kBytes;
    EXPECT_GT(bytes, libc::kFreeBlockBytes);
    EXPECT_GE(4 * kUnits - work_share_left(), bytes * libc::kSlowByteUnits);
    work_share_open(bytes * libc::kSlowByteUnits / 2);
    // Cut: a copy or fill returns its destination untouched, a compare unequal, a text no bytes.
    EXPECT_EQ(call(c.fn, c.a0, c.a1, c.a2), c.fn == game::strlen ? 0u : c.fn == game::memcmp ? 1u : c.a0);
    EXPECT_TRUE(work_share_spent());
  }
  work_share_reset_for_tests();
}

// A text compared, searched or rewritten through the slow paths (the VU0 micro memory's 4 KiB of
// letters, then the zero that unmapped space reads past them) takes a slow byte's cost for each
// byte it walks, not a compared byte's in RAM: the share pays for it, or the walk has the result
// of a text it was not given (not equal, not found, nothing changed).
TEST_F(LibcBadInputTest, TextWalksThroughTheSlowPathsTakeASlowByteEach) {
  constexpr uint32_t kSlow = 0x11000000, kLetters = 0x1000;
  struct Case {
    const char* name;
    GuestFn fn;
    uint32_t a1, a2;
    uint32_t whole, cut;  // the results with the share's units and without them
  };
  const Case cases[] = {{"strcmp", game::strcmp, kSlow, 0, 0, 1},
                        {"strncmp", game::strncmp, kSlow, 0xFFFFFFFF, 0, 1},
                        {"strchr", game::strchr, 'b', 0, 0, 0},
                        {"index", game::index, 'b', 0, 0, 0},
                        {"strupr", game::strupr, 0, 0, kSlow, kSlow}};
  constexpr uint64_t kBytes = kLetters + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < kLetters; ++i) mem_write8(kSlow + i, 'a');
    work_share_reset_for_tests();
    work_share_open(kBytes * libc::kSlowByteUnits * 4);
    EXPECT_EQ(call(c.fn, kSlow, c.a1, c.a2), c.whole);
    // strupr pays for its text's scan and for its rewrite, each a slow byte's.
    const uint64_t walks = c.fn == game::strupr ? 2 : 1;
    EXPECT_GE(kBytes * libc::kSlowByteUnits * 4 - work_share_left(), walks * kLetters * libc::kSlowByteUnits);
    if (c.fn == game::strupr) {
      EXPECT_EQ(mem_read8(kSlow + kLetters - 1), 'A');
    }
    for (uint32_t i = 0; i < kLetters; ++i) mem_write8(kSlow + i, 'a');
    work_share_open(kLetters * libc::kSlowByteUnits / 2);
    EXPECT_EQ(call(c.fn, kSlow, c.a1, c.a2), c.cut);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(mem_read8(kSlow + kLetters - 1), 'a');
  }
  work_share_reset_for_tests();
}

// A text copied into the slow paths (the VU0 memories' windows here) goes a byte at a time, each
// at a slow byte's cost: the share pays for it, or nothing is copied.
TEST_F(LibcBadInputTest, ATextCopiedThroughTheSlowPathsTakesASlowByteEach) {
  constexpr uint32_t kSlow = 0x11000000, kText = 0x00200000, kLength = 20000;
  std::memset(guest_fast_ptr(kText), 'b', kLength);
  mem_write8(kText + kLength, 0);
  for (const GuestFn fn : {GuestFn{game::strcpy}, GuestFn{game::strncpy}}) {
    SCOPED_TRACE(fn == game::strcpy ? "strcpy" : "strncpy");
    mem_write8(kSlow, 0x11);
    mem_write8(kSlow + kLength - 1, 0x11);
    work_share_reset_for_tests();
    work_share_open(kLength * libc::kSlowByteUnits / 2);
    EXPECT_EQ(call(fn, kSlow, kText, kLength + 1), kSlow);
    EXPECT_EQ(mem_read8(kSlow), 0x11u);  // nothing copied
    EXPECT_TRUE(work_share_spent());
    work_share_open();
    EXPECT_EQ(call(fn, kSlow, kText, kLength + 1), kSlow);
    EXPECT_EQ(mem_read8(kSlow), 'b');
    EXPECT_EQ(mem_read8(kSlow + kLength - 1), 'b');
    EXPECT_GE(kWorkShareUnits - work_share_left(), uint64_t{kLength} * libc::kSlowByteUnits);
  }
  work_share_reset_for_tests();
}

// The measuring build counts a block that goes through host memory at once as an access a word
// of 8 bytes each way, as it counts a walk's single accesses: a fill, a copy and a text's scan.
TEST_F(LibcBadInputTest, TheMeasuringBuildCountsHostBlocksAWordOfEightBytes) {
  if (!kCountGuestAccesses) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  constexpr uint32_t kBlock = 0x00200000, kBytes = 0x10000;
  const auto counted = [](auto&& work) {
    const uint64_t before = guest_access_count();
    work();
    return guest_access_count() - before;
  };
  EXPECT_GE(counted([&] { call(game::memset, kBlock, 'c', kBytes); }), uint64_t{kBytes} / 8);
  mem_write8(kBlock + kBytes - 1, 0);
  EXPECT_GE(counted([&] { call(game::strlen, kBlock); }), uint64_t{kBytes} / 8);
  EXPECT_GE(counted([&] { call(game::memcpy, kBlock + kBytes, kBlock, kBytes); }), uint64_t{kBytes} / 4);
}

// Valid texts take what their bytes cost: a small share gives a few hundred calls over short
// texts whole, with their usual results.
TEST_F(LibcBadInputTest, ShortTextsRunWholeOnASmallShare) {
  put_guest_string(kWindow, "hello");
  put_guest_string(kWindow + 0x100, "help");
  put_guest_string(kWindow + 0x300, "  -1234x");
  put_guest_string(kWindow + 0x400, "%d");
  work_share_open(50'000);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(call(game::strlen, kWindow), 5u);
    ASSERT_EQ(static_cast<int32_t>(call(game::strcmp, kWindow, kWindow + 0x100)), 'l' - 'p');
    ASSERT_EQ(call(game::strchr, kWindow, 'o'), kWindow + 4);
    ASSERT_EQ(call(game::strcpy, kWindow + 0x200, kWindow), kWindow + 0x200);
    ASSERT_EQ(call(game::atoi, kWindow + 0x300), static_cast<uint32_t>(-1234));
    ASSERT_EQ(call(game::sscanf, kWindow + 0x300, kWindow + 0x400, kWindow + 0x500), 1u);
    ASSERT_EQ(mem_read32(kWindow + 0x500), static_cast<uint32_t>(-1234));
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(test::guest_bytes(kWindow + 0x200, 6), std::string("hello", 6));
  work_share_reset_for_tests();
}

TEST_F(LibcBadInputTest, HugeLengthsStopAtTheEndOfTheMemoryTheyStartIn) {
  test::LogCapture log;
  EXPECT_EQ(call(game::memset, kRamEnd - 256, 0x55, 0xFFFFFFFF), kRamEnd - 256);
  EXPECT_EQ(mem_read8(kRamEnd - 1), 0x55);
  EXPECT_EQ(mem_read8(0), 0);  // no wrap to the start of RAM
  EXPECT_EQ(call(game::memset, kScratchpadBase + kScratchpadBytes - 256, 0x66, 0x80000000u),
            kScratchpadBase + kScratchpadBytes - 256);
  EXPECT_EQ(mem_read8(kScratchpadBase + kScratchpadBytes - 1), 0x66);
  EXPECT_EQ(mem_read8(kScratchpadBase), 0);

  put_guest_string(kWindow, "source");
  call(game::memcpy, kRamEnd - 3, kWindow, 0xFFFFFFF0);
  EXPECT_EQ(test::guest_bytes(kRamEnd - 3, 3), "sou");
  call(game::memmove, kWindow + 1, kWindow, 0xFFFFFFFF);  // ends with the source's memory
  EXPECT_EQ(test::guest_bytes(kWindow, 7), "ssource");
  call(game::strncpy, kRamEnd - 8, kWindow, 0xFFFFFFFF);
  EXPECT_EQ(test::guest_bytes(kRamEnd - 8, 8), std::string("ssource\0", 8));
  EXPECT_EQ(call(game::memcmp, kWindow, 0x20000000 + kWindow, 0xFFFFFFFF), 0u);  // same bytes, two views
  EXPECT_EQ(call(game::strncmp, kWindow, kWindow, 0xFFFFFFFF), 0u);
  EXPECT_EQ(mem_read8(0), 0);
  EXPECT_GE(log.count("reach past the end of the memory they start in"), 4);
  expect_slack_untouched();
}

TEST_F(LibcBadInputTest, PointersOutsideRamGoThroughTheSlowPathsAndEnd) {
  constexpr uint32_t kUnmapped = 0x40000000;
  put_guest_string(kWindow, "text");
  call(game::memset, kUnmapped, 1, 0xFFFFFFFF);
  EXPECT_GT(unmapped_access_count(), 0u);
  call(game::memcpy, kWindow, kUnmapped, 4);
  EXPECT_EQ(test::guest_bytes(kWindow, 5), std::string(5, '\0'));  // unmapped reads give 0
  EXPECT_EQ(call(game::strlen, kUnmapped), 0u);
  call(game::strcpy, kUnmapped, kWindow);
  call(game::strupr, kUnmapped);
  EXPECT_EQ(call(game::strcmp, kUnmapped, kWindow), 0u);
  // The top of the address space does not wrap around to RAM.
  call(game::memset, 0xFFFFFFF0, 2, 0x100);
  EXPECT_EQ(mem_read8(0), 0);
  expect_slack_untouched();
}

// A number of digits from 00100000 to the end of memory, no terminator, read four times in one
// frame (atoff's dearest text, and atoi's): each read takes its bytes from the frame's share
// before it reads them, and the judges of the measuring build find no work the takes do not pay
// for.
class HostileSweepLibcNumbers : public test::LibcTest {};

TEST_F(HostileSweepLibcNumbers, NumbersOfDigitsToTheEndOfMemoryAreReadWithinTheirTakes) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  std::memset(guest_fast_ptr(kWindow), '7', kGuestRamBytes - kWindow);
  work_share_open();
  {
    test::FrameJudged judged;
    for (int i = 0; i < 3; ++i) {
      ctx.set_a0(kWindow);
      call_game(&ctx, game::atoff);
      EXPECT_GT(ctx.f(0), 1e38f);
    }
    EXPECT_EQ(call(game::atoi, kWindow), 0xFFFFFFFFu);  // the low word of the 64-bit limit
    EXPECT_EQ(judged.finding(), "");
  }
  EXPECT_FALSE(work_share_spent());
  work_share_open();
}

}  // namespace
}  // namespace gm3
