/*
 * Checks the hashing of names to 64-bit keys, the conversion of keys back to text, and the room
 * key taken from a file name. Names are placed in guest memory, arguments go in registers and
 * results come back in v0. Two helpers wrap the first two calls, while the room-name test puts a
 * double around the hash to see its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kName = 0x01950000;

class NameKeys : public test::GuestCallTest {
 protected:
  uint64_t key_of_bytes(const std::string& bytes) {
    test::put_guest_string(kName, bytes);
    ctx.set_a0(kName);
    call_game(&ctx, ahGetHash);
    return ctx.r64(kV0);
  }
  std::string text_of(uint64_t key) {
    ctx.set_r64(kA0, key);
    call_game(&ctx, asConvertHash2String);
    EXPECT_EQ(ctx.v0(), kSzHash257);
    return test::guest_bytes(ctx.v0(), kSzHash257Bytes);
  }
};

TEST_F(NameKeys, KeysOfNames) {
  struct Case {
    std::string name;
    uint64_t key;
  };
  // The second character is shifted by 7 bits: 0x42 << 7 is 0x2100, and with 0x41 folded in the
  // key of AB is 0x2141.
  const Case cases[] = {
      {"", 0},
      {"A", 0x41},
      {"a", 0x61},
      {"AB", 0x2141},
      {"\xC1", 0x41},                            // only the low 7 bits count
      {"\x80" "A", 0x2080},                      // 0x80 adds nothing but takes its place
      {"ABCDEFGHI", 0x49911E345890E141ull},
      {"AAAAAAAAAA", 0xC183060C183060E1ull},     // the tenth character wraps into bit 63 and bits 0-5
      {"ABCDEFGHIJK", 0x49911E345890F3A4ull},
      {"abcd", 0x0C98F161},
  };
  for (const Case& c : cases) EXPECT_EQ(key_of_bytes(c.name), c.key) << c.name;

  ctx.set_a0(0);
  // The old value in v0 shows that a null name really writes the key 0.
  ctx.set_r64(kV0, 0xFFFF);
  call_game(&ctx, ahGetHash);
  EXPECT_EQ(ctx.r64(kV0), 0u);
}

TEST_F(NameKeys, KeysConvertBackToText) {
  EXPECT_EQ(text_of(0x49911E345890E141ull), std::string("ABCDEFGHI\0", 10));
  // The tenth A also set bit 5 of the first group, so 0x41 reads back as 0x61: a name longer than
  // nine characters does not survive the round trip.
  EXPECT_EQ(text_of(0xC183060C183060E1ull), std::string("aAAAAAAAA\0", 10));  // bit 63 unused
  EXPECT_EQ(text_of(0x2141), std::string("AB\0\0\0\0\0\0\0\0", 10));
}

TEST_F(NameKeys, TheTextBufferIsSharedByEveryCall) {
  ctx.set_r64(kA0, 0x49911E345890E141ull);
  call_game(&ctx, asConvertHash2String);
  const uint32_t first = ctx.v0();
  ctx.set_r64(kA0, 0x41);
  call_game(&ctx, asConvertHash2String);
  EXPECT_EQ(ctx.v0(), first);
  EXPECT_EQ(test::guest_bytes(first, 10), std::string("A\0\0\0\0\0\0\0\0\0", 10));
}

TEST_F(NameKeys, AnUnterminatedNameEndsWithGuestMemory) {
  const GuestAddr last = 0x01FFFFFE;
  mem_write8(last, 'A');
  mem_write8(last + 1, 'B');
  ctx.set_a0(last);
  call_game(&ctx, ahGetHash);
  EXPECT_EQ(ctx.r64(kV0), 0x2141u);
  EXPECT_EQ(unmapped_access_count(), 0u);
}

TEST_F(NameKeys, RoomKeyOfAFileNameIsTheKeyOfItsFirstFourCharacters) {
  test::GameDoubles doubles;
  std::string seen;
  doubles.stub("ahGetHash", [&](Ctx* c, test::RecordedCall&) {
    seen = test::guest_bytes(c->a0(), 5);
    ahGetHash(c);
  });
  const struct {
    std::string name;
    std::string buffer;
    uint64_t key;
  } cases[] = {
      {"abcdefgh", std::string("abcd\0", 5), 0x0C98F161},
      {"ab", std::string("ab\0d\0", 5), 0x3161},  // four bytes whatever they hold
  };
  // The order of the cases matters: the short name overwrites just the first three bytes of the
  // long one, so the fourth byte is still its d.
  for (const auto& c : cases) {
    test::put_guest_string(kName, c.name);
    ctx.set_a0(kName);
    call_game(&ctx, GetRoomName_file);
    EXPECT_EQ(ctx.r64(kV0), c.key) << c.name;
    EXPECT_EQ(seen, c.buffer) << c.name;
    EXPECT_LT(doubles.calls().back().a[0], kStackTop);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
}

}  // namespace
}  // namespace gm3::game
