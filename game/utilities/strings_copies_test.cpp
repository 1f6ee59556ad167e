#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/functions.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kStr = 0x01950000;
constexpr GuestAddr kSrc = 0x01960000;
constexpr GuestAddr kDst = 0x01970000;

class StringsAndCopies : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx_.clear();
  }
  void call(GuestFn fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    call_game_args(&ctx_, fn, a0, a1, a2, a3);
  }
  void put_quad(GuestAddr a, uint32_t tag, float w) {
    for (uint32_t i = 0; i < 3; ++i) mem_write32(a + 4 * i, tag + i);
    mem_write_f32(a + 12, w);
  }
  std::vector<uint32_t> words(GuestAddr a, int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(mem_read32(a + 4 * i));
    return v;
  }
  void fill(GuestAddr a, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) mem_write8(a + i, 0xEE);
  }

  Ctx ctx_;
};

TEST_F(StringsAndCopies, CaseConversionTouchesOnlyAsciiLetters) {
  struct Case {
    GuestFn fn;
    std::string in, out;
  };
  const Case cases[] = {
      {UpperCase, "room_a1", "ROOM_A1"},
      {LowerCase, "\xC4\x42", "\xC4\x62"},
      {LowerCase, "@AZ[`az{", "@az[`az{"},
      {UpperCase, "@AZ[`az{\xE1", "@AZ[`AZ{\xE1"},
      {AA_ToSmall, "MOVIE01.PSS", "movie01.pss"},
  };
  for (const Case& c : cases) {
    test::put_guest_string(kStr, c.in);
    mem_write8(kStr + c.in.size() + 1, 'X');  // past the NUL: untouched
    call(c.fn, kStr);
    EXPECT_EQ(test::guest_bytes(kStr, c.in.size() + 2), c.out + std::string("\0X", 2)) << c.in;
  }
}

TEST_F(StringsAndCopies, QuadwordCopiesRoundTheAddressesDown) {
  for (uint32_t i = 0; i < 3; ++i) put_quad(kSrc + 16 * i, 0x100 * (i + 1), 1.0f);
  fill(kDst, 64);
  call(asMemCopy128c, kDst + 7, kSrc + 9, 2);
  EXPECT_EQ(words(kDst, 12), (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x3F800000, 0x200, 0x201, 0x202, 0x3F800000,
                                                    0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE}));
  fill(kDst, 64);
  call(asMemCopy128c, kDst, kSrc, 0);
  EXPECT_EQ(words(kDst, 4), std::vector<uint32_t>(4, 0xEEEEEEEE));
}

TEST_F(StringsAndCopies, MarkedQuadwordsAreLeftOutButThePointersAdvance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  put_quad(kSrc, 0x100, 1.0f);
  put_quad(kSrc + 16, 0x200, 0.0f);
  put_quad(kSrc + 32, 0x300, -0.0f);
  put_quad(kSrc + 48, 0x400, nan);
  fill(kDst, 64);
  ctx_.set_f(12, 0.0f);
  call(asMemCopy128c_nw, kDst, kSrc, 3);
  EXPECT_EQ(words(kDst, 12), (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x3F800000, 0xEEEEEEEE, 0xEEEEEEEE,
                                                    0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE,
                                                    0xEEEEEEEE}));
  // A NaN equals nothing, not even a NaN marker.
  fill(kDst, 64);
  ctx_.set_f(12, nan);
  call(asMemCopy128c_nw, kDst, kSrc + 48, 1);
  EXPECT_EQ(words(kDst, 3), (std::vector<uint32_t>{0x400, 0x401, 0x402}));
  fill(kDst, 64);
  call(asMemCopy128c_nw, kDst, kSrc, 0);
  EXPECT_EQ(words(kDst, 4), std::vector<uint32_t>(4, 0xEEEEEEEE));
}

TEST_F(StringsAndCopies, HalfwordCopies) {
  for (uint32_t i = 0; i < 4; ++i) mem_write16(kSrc + 2 + 2 * i, static_cast<uint16_t>(0xA000 + i));
  fill(kDst, 16);
  call(asMemCopy16c, kDst + 2, kSrc + 2, 3);
  EXPECT_EQ(test::guest_bytes(kDst, 10), std::string("\xEE\xEE\x00\xA0\x01\xA0\x02\xA0\xEE\xEE", 10));
  fill(kDst, 16);
  call(asMemCopy16c, kDst, kSrc, 0);
  EXPECT_EQ(mem_read32(kDst), 0xEEEEEEEEu);
}

TEST_F(StringsAndCopies, GsRegisterPackers) {
  struct Case {
    GuestFn fn;
    uint32_t a0, a1, a2, a3, t0;
    uint64_t want;
  };
  const Case cases[] = {
      {asDR_XYZ3, 0, 0, 5, 0, 0, 0x0000000580008000ull},
      {asDR_XYZ3, static_cast<uint32_t>(-2048), 4095, 0, 0, 0, 0x7FF00000ull},
      {asDR_XYZ2, 0, 0, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF80008000ull},  // z whole
      {asDR_UV, 0x12345, 7, 0, 0, 0, 0x00072345ull},
      {asDR_UV, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFFull},   // upper word stays 0
      {asDR_RGBAQ, 0x80, 0x40, 0x20, 0x10, 0x3F800000, 0x3F80000010204080ull},
      {asDR_RGBAQ, 0x1FF, 0x2FE, 0x3FD, 0x4FC, 0xBF800000, 0xBF800000FCFDFEFFull},
  };
  for (const Case& c : cases) {
    ctx_.set_r32(kT0, c.t0);
    call(c.fn, c.a0, c.a1, c.a2, c.a3);
    EXPECT_EQ(ctx_.r64(kV0), c.want) << std::hex << c.want;
  }
}

// A halfword copy of as much as the caller says takes its cost from the frame's share: a count
// that names the whole of memory ends inside a small share with what it copied kept, and the
// next share copies a valid count whole.
TEST_F(StringsAndCopies, AHalfwordCopyOfAllMemoryEndsInsideItsShare) {
  constexpr GuestAddr kFrom = 0x00100000;
  for (uint32_t i = 0; i < 16; ++i) mem_write16(kFrom + 2 * i, static_cast<uint16_t>(0xB000 + i));
  mem_write32(kDst + 0x8000, 0xEEEEEEEEu);  // past the runs the share gives
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "asMemCopy16c over all of memory");
    work_share_open(20'000);  // two runs of 4,096 halfwords at their 2 units
    call(asMemCopy16c, kDst, kFrom, (kGuestRamBytes - kDst) / 2);
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read16(kDst + 2 * 15), 0xB00Fu);                // the first runs copied
  EXPECT_EQ(mem_read16(kDst + 2 * 8191), mem_read16(kFrom + 2 * 8191));
  EXPECT_EQ(mem_read32(kDst + 0x8000), 0xEEEEEEEEu);  // the copy ended where the share did
  work_share_open(1'000'000);
  fill(kDst, 64);
  call(asMemCopy16c, kDst, kFrom, 16);
  EXPECT_FALSE(work_share_spent());
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(mem_read16(kDst + 2 * i), 0xB000u + i);
  work_share_open();
}

// A halfword copy whose source a wrong pointer puts off plain memory (VU1's data memory, here also
// through the uncached window, and unmapped space) reads it through the slow paths at a slow
// access's units a halfword: a share of plain halfwords' units ends it within its first run.
TEST_F(StringsAndCopies, AHalfwordCopyFromOffPlainMemoryTakesASlowAccessEach) {
  constexpr uint32_t kRun = 4096;  // halfwords a take
  for (const GuestAddr from : {0x1100C000u, 0xB100C000u, 0x40000000u}) {
    SCOPED_TRACE(from);
    fill(kDst, 2 * kRun);
    work_share_reset_for_tests();
    work_share_open(uint64_t{kRun} * 2 * 2);  // two runs of plain halfwords
    call(asMemCopy16c, kDst, from, 2 * kRun);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(mem_read32(kDst), 0xEEEEEEEEu);  // not even the first run could be paid
    work_share_open();
    call(asMemCopy16c, kDst, from, 16);
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(kWorkShareUnits - work_share_left(), 16u * 12u);
  }
  work_share_reset_for_tests();
}

// A quadword copy whose source a wrong pointer puts off plain memory (VU1's data memory, here also
// through the uncached window, the EE registers' image, unmapped space) reads it through the slow
// paths at a slow quadword's units: a share of plain quadwords' units cannot give the copy, which
// copies nothing; a source that leaves RAM or the scratchpad part way takes the plain rate up to
// there and the slow one after.
TEST_F(StringsAndCopies, AQuadwordCopyFromOffPlainMemoryTakesASlowQuadwordsUnitsEach) {
  struct Fn {
    GuestFn fn;
    const char* name;
    uint64_t plain, slow;
  };
  const Fn fns[] = {{asMemCopy128c, "asMemCopy128c", 4, 24}, {asMemCopy128c_nw, "asMemCopy128c_nw", 5, 32}};
  ctx_.set_f(12, std::numeric_limits<float>::quiet_NaN());  // marks none
  constexpr uint32_t kQuads = 256;
  for (const Fn& f : fns) {
    for (const GuestAddr from : {0x1100C000u, 0xB100C000u, 0x10000000u, 0x40000000u}) {
      SCOPED_TRACE(testing::Message() << f.name << " from " << std::hex << from);
      fill(kDst, 16 * kQuads);
      work_share_reset_for_tests();
      work_share_open(2 * kQuads * f.plain);  // twice the copy at the plain rate
      call(f.fn, kDst, from, kQuads);
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(mem_read32(kDst), 0xEEEEEEEEu);  // nothing copied
      work_share_open();
      call(f.fn, kDst, from, 16);
      EXPECT_FALSE(work_share_spent());
      EXPECT_EQ(kWorkShareUnits - work_share_left(), 16 * f.slow);
    }
    // Four plain quadwords at the end of RAM (the next are past it, in unmapped space) and at the
    // end of the scratchpad, then four slow ones.
    for (const GuestAddr from : {kGuestRamBytes - 64, 0x20000000u + kGuestRamBytes - 64, kScratchpadBase + kScratchpadBytes - 64}) {
      SCOPED_TRACE(testing::Message() << f.name << " from " << std::hex << from);
      work_share_reset_for_tests();
      call(f.fn, kDst, from + 3, 8);
      EXPECT_EQ(kWorkShareUnits - work_share_left(), 4 * f.plain + 4 * f.slow);
    }
    // From plain memory: the plain rate alone.
    work_share_reset_for_tests();
    call(f.fn, kDst, kSrc, 16);
    EXPECT_EQ(kWorkShareUnits - work_share_left(), 16 * f.plain);
  }
  work_share_reset_for_tests();
}

// The quadword copies run as far as the caller's count: they take their cost from the frame's
// share before they run (a unit or more a quadword), so a count that names half of memory takes
// what it costs, and a share that cannot give it copies nothing, said once; a short copy runs
// whole on a small share.
TEST_F(StringsAndCopies, QuadwordCopiesOfHalfOfMemoryTakeFromTheShare) {
  test::HangAlarm alarm(std::chrono::seconds(60), "the quadword copies over half of memory");
  constexpr GuestAddr kLow = 0x00100000, kHigh = 0x01000000;
  constexpr uint32_t kBytes = kHigh - kLow, kQuads = kBytes / 16;
  uint8_t* low = guest_fast_ptr(kLow);
  uint8_t* high = guest_fast_ptr(kHigh);
  ctx_.set_f(12, std::numeric_limits<float>::quiet_NaN());  // marks none
  for (const GuestFn fn : {asMemCopy128c, asMemCopy128c_nw}) {
    for (const bool given : {true, false}) {
      SCOPED_TRACE(testing::Message() << (fn == asMemCopy128c ? "asMemCopy128c" : "asMemCopy128c_nw")
                                      << (given ? ", the share gives it" : ", the share cannot"));
      std::memset(low, 0x11, kBytes);
      std::memset(high, 0x22, kBytes);
      work_share_reset_for_tests();
      test::LogCapture log;
      work_share_open(given ? kWorkShareUnits : kQuads / 2);
      call(fn, kHigh, kLow, kQuads);
      EXPECT_EQ(work_share_spent(), !given);
      if (given) {
        EXPECT_GE(kWorkShareUnits - work_share_left(), kQuads);
      }
      EXPECT_EQ(log.count("spent the frame's share of work"), given ? 0 : 1);
      EXPECT_EQ(high[0], given ? 0x11 : 0x22);
      EXPECT_EQ(high[kBytes - 1], given ? 0x11 : 0x22);
    }
  }
  work_share_reset_for_tests();
  work_share_open(50'000);
  put_quad(kSrc, 0x100, 1.0f);
  put_quad(kSrc + 16, 0x200, 2.0f);
  for (int i = 0; i < 300; ++i) {
    call(asMemCopy128c, kDst, kSrc, 2);
    call(asMemCopy128c_nw, kDst + 32, kSrc, 2);
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(words(kDst, 8), words(kSrc, 8));
  EXPECT_EQ(words(kDst + 32, 8), words(kSrc, 8));
  work_share_reset_for_tests();
}

}  // namespace
}  // namespace gm3::game
