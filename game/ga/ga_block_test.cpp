#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kArea = 0x00200000;  // a 4 KB window the tests fill and compare
constexpr uint32_t kAreaBytes = 4096;

class GaBlockTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
  }
  // Fills the window with a pattern and returns it as the host's copy.
  std::vector<uint8_t> fill_area(uint32_t seed) {
    std::vector<uint8_t> bytes(kAreaBytes);
    for (uint32_t k = 0; k < kAreaBytes; ++k) bytes[k] = static_cast<uint8_t>((k * 131 + seed * 7 + (k >> 8)) ^ seed);
    guest_write_bytes(kArea, bytes.data(), bytes.size());
    return bytes;
  }
  std::vector<uint8_t> area() {
    std::vector<uint8_t> bytes(kAreaBytes);
    guest_read_bytes(kArea, bytes.data(), bytes.size());
    return bytes;
  }
  void run(GuestFn fn, uint32_t a0, uint32_t a1, uint32_t a2) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    ctx.set_a2(a2);
    call_game(&ctx, fn);
  }
  Ctx ctx;
};

struct CopyRoutine {
  const char* name;
  GuestFn fn;
  uint32_t unit;
};
const CopyRoutine kCopies[] = {
    {"gaMemCopy32", gaMemCopy32, 4}, {"gaMemCopy64", gaMemCopy64, 8}, {"gaMemCopy128", gaMemCopy128, 16}};

TEST_F(GaBlockTest, CopiesMatchMemmoveForEveryOverlapOfOneUnit) {
  for (const CopyRoutine& r : kCopies) {
    const uint32_t src_off = 1024;
    for (uint32_t count = 0; count <= 20; ++count) {
      const int64_t shifts[] = {-static_cast<int64_t>(r.unit), 0, r.unit, 2048};  // 2048: apart
      for (int64_t shift : shifts) {
        std::vector<uint8_t> expected = fill_area(count);
        const uint32_t dst_off = static_cast<uint32_t>(src_off + shift);
        std::memmove(expected.data() + dst_off, expected.data() + src_off, count * r.unit);
        run(r.fn, kArea + dst_off, kArea + src_off, count);
        ASSERT_EQ(area(), expected) << r.name << " count " << count << " shift " << shift;
      }
    }
  }
}

TEST_F(GaBlockTest, CopiesMatchMemmoveForWideOverlaps) {
  for (const CopyRoutine& r : kCopies) {
    for (uint32_t count : {7u, 8u, 9u, 16u, 17u, 63u}) {
      for (int64_t shift_units : {-9, -8, -7, -3, 3, 7, 8, 9}) {
        std::vector<uint8_t> expected = fill_area(count + 1);
        const uint32_t src_off = 1024;
        const uint32_t dst_off = static_cast<uint32_t>(src_off + shift_units * r.unit);
        std::memmove(expected.data() + dst_off, expected.data() + src_off, count * r.unit);
        run(r.fn, kArea + dst_off, kArea + src_off, count);
        ASSERT_EQ(area(), expected) << r.name << " count " << count << " shift " << shift_units;
      }
    }
  }
}

TEST_F(GaBlockTest, QuadwordCopiesIgnoreTheLowAddressBits) {
  std::vector<uint8_t> expected = fill_area(3);
  std::memmove(expected.data() + 512, expected.data() + 1024, 5 * 16);
  run(gaMemCopy128, kArea + 512 + 9, kArea + 1024 + 15, 5);
  EXPECT_EQ(area(), expected);
  // Rounded down, these two are the same quadword: nothing moves.
  expected = fill_area(4);
  run(gaMemCopy128, kArea + 1024 + 8, kArea + 1024, 3);
  EXPECT_EQ(area(), expected);
}

TEST_F(GaBlockTest, CopiesStayInGuestMemoryAtItsEdges) {
  // Off the end of RAM: the units beyond it go to unmapped space and the start of RAM
  // (what a wrapped host pointer would hit) is untouched.
  std::vector<uint8_t> low(64, 0x5A);
  guest_write_bytes(0, low.data(), low.size());
  fill_area(9);
  const uint32_t before = unmapped_access_count();
  run(gaMemCopy32, kGuestRamBytes - 16, kArea, 12);
  run(gaMemCopy128, kGuestRamBytes - 32, kArea, 6);
  run(gaMemCopy64, kArea + 2048, kGuestRamBytes - 16, 6);  // reads past the end are zeros
  EXPECT_GT(unmapped_access_count(), before);
  std::vector<uint8_t> now(64);
  guest_read_bytes(0, now.data(), now.size());
  EXPECT_EQ(now, low);
  const std::vector<uint8_t> a = area();
  for (uint32_t k = 16; k < 48; ++k) EXPECT_EQ(a[2048 + k], 0) << k;

  // Unmapped source and destination: zeros in, nothing out.
  run(gaMemCopy128, kArea, 0x05000000, 2);
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(area()[k], 0);
  std::vector<uint8_t> expected = fill_area(5);
  run(gaMemCopy32, 0x05000000, kArea, 20);
  EXPECT_EQ(area(), expected);
}

TEST_F(GaBlockTest, FillMatchesMemsetAtEveryMisalignment) {
  for (uint32_t mis = 0; mis < 16; ++mis) {
    for (uint32_t count = 0; count <= 100; ++count) {
      std::vector<uint8_t> expected = fill_area(mis + count);
      std::memset(expected.data() + 256 + mis, 0x34, count);
      run(gaMemFill8, kArea + 256 + mis, 0x1234, count);
      ASSERT_EQ(area(), expected) << "misalignment " << mis << " count " << count;
    }
  }
}

TEST_F(GaBlockTest, FillUsesTheLowByteOfTheValue) {
  std::vector<uint8_t> expected = fill_area(1);
  std::memset(expected.data() + 16 * 10 + 3, 0xAB, 100);  // 13 head bytes, two pairs, 23 tail bytes
  run(gaMemFill8, kArea + 16 * 10 + 3, 0xFFFFFFABu, 100);
  EXPECT_EQ(area(), expected);
  expected = fill_area(2);
  std::memset(expected.data() + 16 * 10 + 3, 0x00, 5);  // all in the head
  run(gaMemFill8, kArea + 16 * 10 + 3, 0x100, 5);
  EXPECT_EQ(area(), expected);
}

// The copies and the fill run as far as the caller's count: they take their cost from the frame's
// work share before they run (a unit or more for each unit copied, for each 8 bytes filled), so
// a count that names half of memory takes what it costs, and a share that cannot give it leaves
// the destination as it is, said once; a short copy runs whole on a small share.
TEST_F(GaBlockTest, CopiesAndFillsOfHalfOfMemoryTakeFromTheShare) {
  test::HangAlarm alarm("the block copies over half of memory");
  constexpr GuestAddr kLow = 0x00100000, kHigh = 0x01000000;
  constexpr uint32_t kBytes = kHigh - kLow;
  struct Routine {
    const char* name;
    GuestFn fn;
    uint32_t unit;  // bytes a count, 1 for the fill
    uint64_t least_units;
  };
  const Routine routines[] = {{"gaMemCopy32", gaMemCopy32, 4, kBytes / 4},
                              {"gaMemCopy64", gaMemCopy64, 8, kBytes / 8},
                              {"gaMemCopy128", gaMemCopy128, 16, kBytes / 16},
                              {"gaMemFill8", gaMemFill8, 1, kBytes / 8}};
  uint8_t* low = guest_fast_ptr(kLow);
  uint8_t* high = guest_fast_ptr(kHigh);
  for (const Routine& r : routines) {
    for (const bool down : {false, true}) {
      for (const bool given : {true, false}) {
        SCOPED_TRACE(testing::Message() << r.name << (down ? " downwards" : " upwards")
                                        << (given ? ", the share gives it" : ", the share cannot"));
        std::memset(low, 'l', kBytes);
        std::memset(high, 'h', kBytes);
        work_share_reset_for_tests();
        test::LogCapture log;
        work_share_open(given ? kWorkShareUnits : r.least_units / 2);
        const bool fill = r.fn == gaMemFill8;
        // Downwards: the destination above the source (for the fill, the upper half filled).
        run(r.fn, down ? kHigh : kLow, fill ? 0x7E : (down ? kLow : kHigh), kBytes / r.unit);
        EXPECT_EQ(work_share_spent(), !given);
        if (given) {
          EXPECT_GE(kWorkShareUnits - work_share_left(), r.least_units);
        }
        EXPECT_EQ(log.count("spent the frame's share of work"), given ? 0 : 1);
        const uint8_t* dst = down ? high : low;
        const uint8_t was = down ? 'h' : 'l', now = fill ? 0x7E : (down ? 'l' : 'h');
        EXPECT_EQ(dst[0], given ? now : was);
        EXPECT_EQ(dst[kBytes - 1], given ? now : was);
      }
    }
  }
  work_share_reset_for_tests();
  work_share_open(50'000);
  for (int i = 0; i < 100; ++i) {
    for (const Routine& r : routines) run(r.fn, kArea + 64, r.fn == gaMemFill8 ? 0x11 : kArea, 64 / r.unit);
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(area()[64 + 63], 0x11);
  work_share_reset_for_tests();
}

// A copy whose source a wrong pointer puts off plain memory (VU1's data memory, through the
// uncached window too, unmapped space) reads each unit through the slow paths: it takes a slow
// read's units a unit (a quadword's four word reads for gaMemCopy128) before it copies, so a share
// of plain units copies nothing; a source that leaves RAM or the scratchpad part way takes the
// plain rate up to there and the slow one after.
TEST_F(GaBlockTest, CopiesFromOffPlainMemoryTakeASlowReadsUnitsAUnit) {
  struct Rates {
    uint64_t plain, slow;
  };
  const Rates rates[] = {{3, 12}, {3, 12}, {4, 24}};
  constexpr uint32_t kUnitsCopied = 16;
  for (size_t k = 0; k < std::size(kCopies); ++k) {
    const CopyRoutine& c = kCopies[k];
    for (const GuestAddr from : {0x1100C000u, 0xB100C000u, 0x40000000u}) {
      SCOPED_TRACE(testing::Message() << c.name << " from " << std::hex << from);
      fill_area(k);
      const std::vector<uint8_t> before = area();
      work_share_reset_for_tests();
      work_share_open(2 * kUnitsCopied * rates[k].plain);
      run(c.fn, kArea, from, kUnitsCopied);
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(area(), before);
      work_share_reset_for_tests();
      run(c.fn, kArea, from, kUnitsCopied);
      EXPECT_EQ(kWorkShareUnits - work_share_left(), kUnitsCopied * rates[k].slow);
    }
    for (const GuestAddr end : {kGuestRamBytes, 0x20000000u + kGuestRamBytes, kScratchpadBase + kScratchpadBytes}) {
      SCOPED_TRACE(testing::Message() << c.name << " to " << std::hex << end);
      work_share_reset_for_tests();
      run(c.fn, kArea, end - 4 * c.unit, 8);
      EXPECT_EQ(kWorkShareUnits - work_share_left(), 4 * rates[k].plain + 4 * rates[k].slow);
    }
  }
  work_share_reset_for_tests();
}

TEST_F(GaBlockTest, CopyObject2ReadsTheWholeRecordBeforeWriting) {
  for (int32_t shift : {0, 16, -16, 64, 256}) {
    std::vector<uint8_t> expected = fill_area(static_cast<uint32_t>(shift + 40));
    std::memmove(expected.data() + 1024 + shift, expected.data() + 1024, 128);
    run(gaCopyObject2, kArea + 1024 + shift, kArea + 1024, 0);
    ASSERT_EQ(area(), expected) << shift;
  }
}

TEST_F(GaBlockTest, CopyObjectChangesOnlyItsOwnFrameBelowSp) {
  const GuestAddr sp = kArea + 2048;
  std::vector<uint8_t> expected = fill_area(77);
  ctx.set_sp(sp);
  const uint32_t first = 0, second = 3072;  // the two records
  // Lower half ends as the second record (the upper half copied over it), upper half too.
  std::memcpy(expected.data() + 2048 - 256, expected.data() + second, 128);
  std::memcpy(expected.data() + 2048 - 128, expected.data() + second, 128);
  run(gaCopyObject, kArea + first, kArea + second, 0);
  EXPECT_EQ(area(), expected);
  EXPECT_EQ(ctx.sp(), sp);
}

}  // namespace
}  // namespace gm3::game
