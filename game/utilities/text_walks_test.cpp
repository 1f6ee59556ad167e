// The byte walks over a name that run to its 0 byte: a name's key, its case changed in place.
// Their bytes take their cost from the frame's work share, so a damaged text with no 0 byte
// before the end of guest memory ends within the share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/functions.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kText = 0x00400000;
constexpr const char* kShareSpent = "spent the frame's share of work";

class TextWalks : public test::GuestCallTest {
 protected:
  void TearDown() override {
    work_share_reset_for_tests();
    GuestCallTest::TearDown();
  }
  // Guest memory from kText to its end filled with `letter`: a text with no 0 byte.
  static void unterminated(char letter) { std::memset(guest_fast_ptr(kText), letter, kGuestRamBytes - kText); }
  uint64_t key(GuestAddr name) {
    ctx.set_a0(name);
    call_game(&ctx, ahGetHash);
    return ctx.r64(kV0);
  }
};

struct CaseChange {
  const char* name;
  GuestFn fn;
  char from, to;
};
constexpr CaseChange kCaseChanges[] = {{"LowerCase", LowerCase, 'Q', 'q'},
                                       {"AA_ToSmall", AA_ToSmall, 'Q', 'q'},
                                       {"UpperCase", UpperCase, 'q', 'Q'},
                                       {"aa_to_big", aa_to_big, 'q', 'Q'}};

// With a whole share the walk changes every byte to the end of memory; with a small one it
// ends within it, the bytes before the cut changed and the rest as they were, said once.
TEST_F(TextWalks, ACaseChangeOfATextWithNoZeroByteEndsWithinTheShare) {
  test::HangAlarm alarm("the case changes of unterminated texts");
  const GuestAddr last = kGuestRamBytes - 1;
  for (const CaseChange& c : kCaseChanges) {
    SCOPED_TRACE(c.name);
    unterminated(c.from);
    work_share_reset_for_tests();
    call_game_args(&ctx, c.fn, kText);
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(mem_read8(kText), static_cast<uint8_t>(c.to));
    EXPECT_EQ(mem_read8(last), static_cast<uint8_t>(c.to));

    unterminated(c.from);
    work_share_reset_for_tests();
    test::LogCapture log;
    work_share_open(1'000'000);
    call_game_args(&ctx, c.fn, kText);
    call_game_args(&ctx, c.fn, kText);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(log.count(kShareSpent), 1);
    EXPECT_EQ(mem_read8(kText), static_cast<uint8_t>(c.to));
    EXPECT_EQ(mem_read8(kText + 1'000'000), static_cast<uint8_t>(c.from));
    EXPECT_EQ(mem_read8(last), static_cast<uint8_t>(c.from));
  }
}

// A name with no 0 byte has the key of its bytes to the end of memory with a whole share, the
// key of no name (0) once the share cannot give it.
TEST_F(TextWalks, TheKeyOfANameWithNoZeroByteEndsWithinTheShare) {
  test::HangAlarm alarm("the key of an unterminated name");
  // Each 64 characters rotate a character through all 64 places of the key: 64 'C's (three bits
  // set) set every bit three times. From kText + 64 to the end of memory lie an odd number of
  // 64 characters, so the key of the bytes to memory's end is that key, all bits set.
  test::put_guest_string(0x00100000, std::string(64, 'C'));
  EXPECT_EQ(key(0x00100000), ~uint64_t{0});
  unterminated('C');
  EXPECT_EQ(key(kText + 64), ~uint64_t{0});
  EXPECT_FALSE(work_share_spent());

  work_share_reset_for_tests();
  test::LogCapture log;
  work_share_open(1'000'000);
  EXPECT_EQ(key(kText), 0u);
  EXPECT_EQ(key(kText), 0u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(log.count(kShareSpent), 1);
}

// Valid names take what their bytes cost: a share far below the unterminated walk's cost gives
// a few hundred short names whole.
TEST_F(TextWalks, ShortNamesRunWholeOnASmallShare) {
  test::put_guest_string(kText, "ABCDEFGHI");
  test::put_guest_string(kText + 0x100, "room_A01x");
  work_share_open(100'000);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(key(kText), 0x49911E345890E141ull);
    call_game_args(&ctx, UpperCase, kText + 0x100);
    call_game_args(&ctx, aa_to_big, kText + 0x100);
    call_game_args(&ctx, LowerCase, kText + 0x100);
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(guest_read_string(kText + 0x100), "room_a01x");
}

}  // namespace
}  // namespace gm3::game
