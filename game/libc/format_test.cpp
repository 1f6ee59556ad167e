#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "game/libc/guest_bytes.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_strings.h"
#include "tests/support/libc_fixture.h"
#include "tests/support/log_capture.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace gm3 {
namespace {

using test::put_guest_string;

constexpr uint32_t kFormat = 0x00100000;
constexpr uint32_t kOut = 0x00110000;
constexpr uint32_t kTexts = 0x00120000;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

class LibcFormatTest : public test::LibcTest {
 protected:
  // Passes the values of a variadic call as the game's compiler does, from register `first`.
  template <typename... A>
  void pass(int first, A... args) {
    reg_ = first;
    slot_ = 0;
    text_at_ = kTexts;
    (push(args), ...);
  }
  void push_slot(uint64_t v) {
    if (reg_ <= kT3) ctx.set_r64(reg_++, v);
    else mem_write64(kStackTop + 8 * slot_++, v);
  }
  void push(int v) { push_slot(static_cast<uint64_t>(static_cast<int64_t>(v))); }
  void push(unsigned v) { push(static_cast<int>(v)); }
  void push(long long v) { push_slot(static_cast<uint64_t>(v)); }
  void push(unsigned long long v) { push_slot(v); }
  void push(double v) { push_slot(bits_of(v)); }
  void push(const char* s) {
    put_guest_string(text_at_, s);
    push_slot(text_at_);
    text_at_ += static_cast<uint32_t>(std::strlen(s)) + 1;
  }

  // sprintf of the guest format against the host's snprintf of host_format, same values.
  template <typename... A>
  void expect_as_host(const char* guest_format, const char* host_format, A... args) {
    char host[1024];
    const int n = std::snprintf(host, sizeof host, host_format, args...);
    put_guest_string(kFormat, guest_format);
    pass(kA2, args...);
    ctx.set_a0(kOut);
    ctx.set_a1(kFormat);
    call_game(&ctx, game::sprintf);
    EXPECT_EQ(test::guest_bytes(kOut, static_cast<size_t>(n) + 1), std::string(host, static_cast<size_t>(n) + 1))
        << '"' << guest_format << '"';
    EXPECT_EQ(ctx.v0_s32(), n) << guest_format;
  }
  template <typename... A>
  void expect_like_host(const char* format, A... args) {
    expect_as_host(format, format, args...);
  }

  std::string guest_sprintf_result() { return test::guest_bytes(kOut, std::strlen(reinterpret_cast<char*>(guest_fast_ptr(kOut)))); }

  int reg_ = kA2;
  uint32_t slot_ = 0;
  uint32_t text_at_ = kTexts;
};

TEST_F(LibcFormatTest, IntegerConversionsMatchTheHost) {
  for (int v : {0, 1, -1, 42, -42, INT_MIN, INT_MAX}) {
    for (const char* f : {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%.0d", "%8.3d", "%-+8.3d",
                          "%+05d", "% 05d", "%u", "%x", "%X", "%#x", "%#X", "%o", "%#o", "%#.3o", "%08x", "%#08x",
                          "%-#8x|", "%.0x"}) {
      expect_like_host(f, v);
    }
  }
  // Lengths: h and hh cut the value, l and ll take the whole 64-bit slot (long is 64 bits).
  for (int v : {0x12345678, 0x8000, 0x1FF, 70000, -1}) {
    for (const char* f : {"%hd", "%hu", "%hx", "%hhd", "%hhu", "%hhx"}) expect_like_host(f, v);
  }
  for (long long v : {0x123456789LL, -1LL, LLONG_MIN, LLONG_MAX}) {
    expect_as_host("%ld", "%lld", v);
    expect_as_host("%lu", "%llu", v);
    expect_as_host("%lx", "%llx", v);
    expect_as_host("%#lo", "%#llo", v);
    expect_like_host("%lld", v);
    expect_like_host("%20lld|%-20lli|", v, v);
  }
}

TEST_F(LibcFormatTest, TextAndCharacterConversionsMatchTheHost) {
  for (const char* s : {"hello", "", "a longer text than the field"}) {
    for (const char* f : {"%s", "%10s", "%-10s|", "%.2s", "%10.3s", "%.0s", "[%s]"}) expect_like_host(f, s);
  }
  for (int c : {int{'A'}, int{' '}, 0x7E, 0x141}) {
    for (const char* f : {"%c", "%3c", "%-3c|"}) expect_like_host(f, c);
  }
  expect_like_host("100%% done");
  expect_like_host("%%%d%%", 5);
  expect_like_host("plain text");
}

TEST_F(LibcFormatTest, RealConversionsMatchTheHost) {
  const double values[] = {0.0, -0.0, 3.14159, -2.5, 2.5, 3.5, 0.1, 1e300, -1e-300, 5e-324, 123456.0, 1234567.0,
                           0.0001, 0.00001, 100.0, 1.0 / 3.0, 9.9999999, 0.5, kInf, -kInf, kNan};
  const char* formats[] = {"%f",  "%.0f",   "%#.0f", "%10.3f", "%-10.2f|", "%+f",   "% f",   "%010.2f", "%F",
                           "%e",  "%.2e",   "%E",    "%#.0e",  "%+.3e",    "%12.4e", "%-14e|", "%g",     "%#g",
                           "%.0g", "%G",    "%.10g", "%#.3g",  "%-12g|",   "%012g", "%.20f", "%.17g",  "%+.1e"};
  for (double v : values) {
    for (const char* f : formats) expect_like_host(f, v);
  }
}

// Where hosts differ from one another, C99 and the console's library decide.
TEST_F(LibcFormatTest, ZeroInAlternateOctalAndTheSignOfANaN) {
  put_guest_string(kFormat, "[%#.0o|%#.0o|%f|%+F|%5.1e]");
  pass(kA2, 0, 8, -kNan, kNan, -kNan);
  call(game::sprintf, kOut, kFormat, ctx.a2(), ctx.a3());
  EXPECT_EQ(guest_sprintf_result(), "[0|010|-nan|+NAN| -nan]");
}

TEST_F(LibcFormatTest, StarWidthsAndPrecisionsAndManyValues) {
  expect_like_host("%*d|", 5, 42);
  expect_like_host("%-*d|", 5, 42);
  expect_like_host("%*d|", -5, 42);  // a negative width is the '-' flag
  expect_like_host("%.*f", 2, 3.14159);
  expect_like_host("%.*d", -1, 7);  // a negative precision is none
  expect_like_host("%*.*s|", 8, 3, "abcdef");
  expect_like_host("%s=%d (%c) %f %x", "x", 3, 'y', 2.5, 255);
  // Past the six argument registers of sprintf the values come from the stack, 8 bytes each.
  expect_like_host("%d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8);
  expect_like_host("%d %f %s %lld %g %d %e %c %s %x", 1, 2.5, "three", 4LL, 5e10, 6,
                   7.25, 'h', "nine", 10);
}

TEST_F(LibcFormatTest, PointersAndCountsAndUnknownConversions) {
  put_guest_string(kFormat, "%p %8p %-8p|%n");
  pass(kA2, 0x1234, 0x01ABCDEF, 0, static_cast<int>(kOut + 0x100));
  call(game::sprintf, kOut, kFormat, ctx.a2(), ctx.a3());
  EXPECT_EQ(guest_sprintf_result(), "0x1234 0x1abcdef 0x0     |");
  EXPECT_EQ(mem_read32(kOut + 0x100), 26u);  // %n stores the count so far
  put_guest_string(kFormat, "%y%5%");
  call(game::sprintf, kOut, kFormat);
  EXPECT_EQ(guest_sprintf_result(), "%y%");
}

// %n stores the count only in a word of the game's memory: a word in the kernel's memory
// (directly or through kseg0) or one running past memory's end is left as it is, in every
// width; the text is formatted as before.
TEST_F(LibcFormatTest, TheCountGoesOnlyToAWordOfTheGamesMemory) {
  struct Case {
    const char* format;
    uint32_t at;
    bool stored;
  };
  const Case cases[] = {{"abc%n", 0x100, false},         {"abc%n", 0x80000100, false}, {"abc%hn", 0x80000100, false},
                        {"abc%lln", 0x100, false},       {"abc%n", 0x01FFFFFE, false}, {"abc%lln", 0x01FFFFFC, false},
                        {"abc%hhn", 0x02000000, false},  {"abc%n", 0, false},          {"abc%n", kOut + 0x100, true},
                        {"abc%lln", kOut + 0x100, true}, {"abc%hhn", 0x01FFFFFF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.at);
    mem_write64(0x100, 0x5A5A5A5A5A5A5A5Aull);
    mem_write32(0, 0x5A5A5A5A);
    mem_write32(0x01FFFFF8, 0x5A5A5A5A);
    mem_write32(0x01FFFFFC, 0x5A5A5A5A);
    mem_write64(kOut + 0x100, ~0ull);
    put_guest_string(kFormat, c.format);
    pass(kA2, static_cast<int>(c.at));
    call(game::sprintf, kOut, kFormat, ctx.a2());
    EXPECT_EQ(guest_sprintf_result(), "abc");
    EXPECT_EQ(mem_read64(0x100), 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(mem_read32(0), 0x5A5A5A5Au);
    EXPECT_EQ(mem_read32(0x01FFFFF8), 0x5A5A5A5Au);
    if (c.at == 0x01FFFFFF) {
      EXPECT_EQ(mem_read32(0x01FFFFFC), 0x035A5A5Au);
    } else {
      EXPECT_EQ(mem_read32(0x01FFFFFC), 0x5A5A5A5Au);
    }
    if (c.at == kOut + 0x100) {
      EXPECT_EQ(mem_read32(kOut + 0x100), 3u);
    } else {
      EXPECT_EQ(mem_read64(kOut + 0x100), ~0ull);
    }
  }
}

TEST_F(LibcFormatTest, VsprintfReadsTheSlotsOfItsList) {
  constexpr uint32_t kList = 0x00130000;
  mem_write64(kList, 0xFFFFFFFF00000007ull);  // an int is the low half of its slot
  mem_write64(kList + 8, bits_of(0.5));
  mem_write64(kList + 16, 0x123456789ull);
  put_guest_string(kFormat, "%d %.2f %lx");
  EXPECT_EQ(call(game::vsprintf, kOut, kFormat, kList), 16u);
  EXPECT_EQ(guest_sprintf_result(), "7 0.50 123456789");
}

TEST_F(LibcFormatTest, PrintfWritesToTheConsole) {
  put_guest_string(kFormat, "movie %s at %d\n");
  pass(kA1, "intro", 30);
  testing::internal::CaptureStdout();
  ctx.set_a0(kFormat);
  call_game(&ctx, game::printf);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "movie intro at 30\n");
  EXPECT_EQ(ctx.v0(), 18u);
}

TEST_F(LibcFormatTest, BadInputPrintsWhatThereIsAndEnds) {
  // A null text is "(null)", cut by a precision like any other.
  put_guest_string(kFormat, "[%s|%.3s]");
  call(game::sprintf, kOut, kFormat, 0, 0);
  EXPECT_EQ(guest_sprintf_result(), "[(null)|(nu]");

  // More conversions than values: the rest come from whatever the stack holds; a text
  // pointer there that leads to the end of RAM ends with it.
  for (uint32_t i = 0; i < 4; ++i) mem_write8(kGuestRamBytes - 4 + i, 'Z');
  for (uint32_t k = 0; k < 8; ++k) mem_write64(kStackTop + 8 * k, kGuestRamBytes - 4);
  put_guest_string(kFormat, "%d %d %d %d %d %d %d %s %s");
  ctx.clear();
  ctx.set_sp(kStackTop);
  call(game::sprintf, kOut, kFormat, 1, 2);
  EXPECT_EQ(guest_sprintf_result(), "1 2 0 0 0 0 33554428 ZZZZ ZZZZ");

  // An output buffer at the end of RAM takes what fits; the result is still the length.
  put_guest_string(kFormat, "hello world");
  EXPECT_EQ(call(game::sprintf, kGuestRamBytes - 4, kFormat), 11u);
  EXPECT_EQ(test::guest_bytes(kGuestRamBytes - 4, 4), "hell");
  for (uint32_t i = 0; i < kGuestBufferSlack; ++i) EXPECT_EQ(memory_detail::g_ram[kGuestRamBytes + i], 0);

  // A format without a terminator before the end of RAM.
  for (uint32_t i = 0; i < 4; ++i) mem_write8(kGuestRamBytes - 4 + i, "%d%d"[i]);
  EXPECT_EQ(call(game::sprintf, kOut, kGuestRamBytes - 4, 12, 34), 4u);
  EXPECT_EQ(guest_sprintf_result(), "1234");

  // Fields are at most 65536 characters wide.
  put_guest_string(kFormat, "%99999999d");
  EXPECT_EQ(call(game::sprintf, kOut, kFormat, 5), 65536u);
  // An unmapped format reads as empty.
  EXPECT_EQ(call(game::sprintf, kOut, 0x40000000), 0u);
}

// A format from the data may run to memory's end and ask for a field of 65,536 characters every
// few bytes: its output would be thousands of times what memory holds. The formatting takes its
// cost as it goes and ends where the share ends, the result the length written; and with a
// whole share, the output stops where guest memory would be full.
TEST_F(LibcFormatTest, AFormatOfWideFieldsEndsWhereTheShareEnds) {
  const std::string wide = "%65536d";
  std::string format;
  while (format.size() + wide.size() < 0x100000) format += wide;
  put_guest_string(kFormat, format);
  struct Case {
    uint64_t share;
    uint32_t most;  // the longest output it may give
  };
  for (const Case& c : {Case{1'000'000, 1'000'000 / 3 + 65536}, Case{kWorkShareUnits, kGuestRamBytes}}) {
    work_share_reset_for_tests();
    work_share_open(c.share);
    const uint32_t n = call(game::sprintf, kOut, kFormat, 7);
    EXPECT_GT(n, 65536u) << c.share;
    EXPECT_LE(n, c.most) << c.share;
    EXPECT_EQ(n % 65536, 0u) << "whole fields only: " << n;
    EXPECT_EQ(mem_read8(kOut + 65535), '7');
  }
  work_share_reset_for_tests();
  // Valid output is whole, whatever its length.
  put_guest_string(kFormat, std::string(200000, 'a') + "%d");
  EXPECT_EQ(call(game::sprintf, kOut, kFormat, 42), 200002u);
  EXPECT_EQ(test::guest_bytes(kOut + 199998, 5), std::string("aa42") + '\0');
}

// A format from the data may ask for digits that never reach the output (a %g of a precision
// of 65,535 makes them twice and drops its zeros again: one character out) or hold a
// conversion whose flags or width run to memory's end. The digits take their cost before they
// are made and the flags and digits of a conversion as they are read, so that the formatting
// ends within its share, the output ending before the conversion the share could not give;
// given a whole share, the same format prints as before.
TEST_F(LibcFormatTest, DigitsDroppedAndEndlessFlagsEndWithinTheShare) {
  std::string dropped;
  while (dropped.size() < 0x100000) dropped += "%.65535g";
  // Each value 1.0, printed as "1".
  for (uint32_t k = 0; k < 0x100000 / 8; ++k) mem_write64(kStackTop + 8 * k, bits_of(1.0));
  struct Case {
    const char* what;
    std::string format;
    uint64_t share;
    uint32_t most;    // the longest output it may give in that share
    uint32_t whole;   // the output's length given a whole share (0: not tried)
  };
  const Case cases[] = {
      {"dropped digits", dropped, 10'000'000, 306, 0},  // 32,768 units a conversion
      {"endless flags", "%" + std::string(0x100000, '-') + "d", 1'000'000, 0, 1},
      {"endless width", "%" + std::string(0x100000, '9') + "d", 1'000'000, 0, 65536},
      {"endless precision", "%." + std::string(0x100000, '9') + "d", 1'000'000, 0, 65536},
  };
  // sprintf(kOut, kFormat, 1.0, 1.0, ...): its length.
  const auto print = [&] {
    ctx.clear();
    ctx.set_sp(kStackTop);
    for (int r = kA2; r <= kT3; ++r) ctx.set_r64(r, bits_of(1.0));
    ctx.set_a0(kOut);
    ctx.set_a1(kFormat);
    call_game(&ctx, game::sprintf);
    return ctx.v0();
  };
  for (const Case& c : cases) {
    put_guest_string(kFormat, c.format);
    work_share_reset_for_tests();
    work_share_open(c.share);
    EXPECT_LE(print(), c.most) << c.what;
    EXPECT_TRUE(work_share_spent()) << c.what;
    if (c.whole != 0) {
      put_guest_string(kFormat, c.format);  // the output ran over the format's copy in memory
      work_share_reset_for_tests();
      EXPECT_EQ(print(), c.whole) << c.what;
      EXPECT_FALSE(work_share_spent()) << c.what;
    }
  }
  work_share_reset_for_tests();
}

// The output stored through the slow paths (the VU0 micro memory's window here) takes a slow
// byte's cost for each byte as it is stored: a share that gave the format but cannot give every
// slow byte stores what it gives, the rest of the window as it was. Into memory the same output
// is stored whole in that share (its bytes took their cost as they were formatted).
TEST_F(LibcFormatTest, OutputThroughTheSlowPathsTakesASlowByteEachWhereMemoryIsStoredWhole) {
  constexpr uint32_t kSlow = 0x11000000;
  put_guest_string(kFormat, std::string(3000, 'q'));
  constexpr uint64_t kFormatOnly = 7 * 3000;  // the format's 3 units a byte read and written, and some
  for (const uint64_t share : {kWorkShareUnits, kFormatOnly}) {
    for (const uint32_t buf : {kSlow, kOut}) {
      SCOPED_TRACE(testing::Message() << share << " " << std::hex << buf);
      work_share_reset_for_tests();
      work_share_open(share);
      for (uint32_t i = 0; i <= 3000; ++i) mem_write8(buf + i, 1);
      EXPECT_EQ(call(game::sprintf, buf, kFormat), 3000u);
      const bool whole = share == kWorkShareUnits || buf == kOut;
      EXPECT_EQ(test::guest_bytes(buf + 2998, 3), whole ? std::string("qq") + '\0' : std::string("\1\1\1"));
      EXPECT_EQ(mem_read8(buf), 'q');
      if (buf == kSlow && whole) EXPECT_GE(share - work_share_left(), 3001 * libc::kSlowByteUnits);
      if (!whole) EXPECT_TRUE(work_share_spent());
    }
  }
  work_share_reset_for_tests();
}

}  // namespace
}  // namespace gm3
