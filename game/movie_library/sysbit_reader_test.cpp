/*
 * Runs the bit reader's entry points on a record in guest memory and checks the words they return
 * and the fields they leave there. The bytes go into memory before the call that loads them,
 * because init and jump fill the 64-bit cache at once. Position checks go from the consumed-bit
 * count back to a ring address, so they fail if the count and the cache drift apart. The last test
 * points the same calls at places where no record can lie and compares RAM before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace sys_bit_reader;

constexpr GuestAddr kReader = 0x00180000;

class MpegSysBitReaderTest : public test::GuestCallTest {
 protected:
  // The refill inside takes eight bytes straight away, so a stream byte written after this call
  // may miss the cache.
  void init(GuestAddr stream, GuestAddr top, uint32_t size) {
    call_game_args(&ctx, _sysbitInit, kReader, stream, top, size);
  }
  int32_t get(int32_t n) {
    call_game_args(&ctx, _sysbitGet, kReader, n);
    return ctx.v0_s32();
  }
  // _sysbitPtr takes its position as a signed 32-bit word, so this holds for counts below 2^31
  // bits.
  uint32_t ptr_of_consumed() {
    call_game_args(&ctx, _sysbitPtr, kReader, static_cast<uint32_t>(mem_read64(kReader + kConsumed)));
    return ctx.v0();
  }
  void fill(GuestAddr at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), bytes[i]);
  }
};

TEST_F(MpegSysBitReaderTest, StartNearTheRingEndWrapsToItsTop) {
  constexpr GuestAddr kTop = 0x00100000;
  for (uint32_t i = 0; i < 16; ++i) mem_write8(kTop + i, static_cast<uint8_t>(i));
  // Three bytes (13, 14, 15) remain before the end, then five come from the top (0 to 4), which
  // leaves the next address at top + 5.
  init(kTop + 13, kTop, 16);
  EXPECT_EQ(mem_read64(kReader + kCache), 0x0D0E0F0001020304ull);
  EXPECT_EQ(mem_read32(kReader + kNext), kTop + 5);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kReader + kCount)), 64);
  EXPECT_EQ(mem_read64(kReader + kConsumed), 0u);
  EXPECT_EQ(mem_read32(kReader + kEnd), kTop + 16);
  // Bytes keep coming in ring order as they are read.
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(get(8), static_cast<int32_t>((13 + i) % 16)) << i;
}

TEST_F(MpegSysBitReaderTest, ReadsAreSignExtendedWordsOfTheField) {
  fill(0x00100000, {0x00, 0x00, 0x01, 0xBA, 0x80, 0x00, 0x00, 0x01, 0xA5, 0xFF});
  // Top 0 with this size puts the end at 0xFFFFFFFF, so a plain buffer is read without wrapping.
  init(0x00100000, 0, 0xFFFFFFFFu);
  EXPECT_EQ(get(32), 0x000001BA);
  EXPECT_LT(get(32), 0) << "bit 31 set";
  call_game_args(&ctx, _sysbitNext, kReader, 4);
  EXPECT_EQ(ctx.v0_s32(), 0xA) << "a look consumes nothing";
  call_game_args(&ctx, _sysbitMarker, kReader);
  EXPECT_EQ(ctx.v0_s32(), 1);
  // 0xA5 starts with bits 1010: the marker took the 1, and 010 is left.
  EXPECT_EQ(get(3), 2);
  EXPECT_EQ(mem_read64(kReader + kConsumed), 68u);
  // 68 >> 3 is 8: a half-read byte still counts as the current one.
  EXPECT_EQ(ptr_of_consumed(), 0x00100008u);
}

TEST_F(MpegSysBitReaderTest, JumpsAndPositionsStayInTheRing) {
  constexpr GuestAddr kTop = 0x00100000;
  for (uint32_t i = 0; i < 32; ++i) mem_write8(kTop + i, static_cast<uint8_t>(0x40 + i));
  init(kTop + 20, kTop, 32);
  // 20 + 12 = 32 equals the ring size, so the address folds back to the top; the refill then moves
  // it on by eight.
  call_game_args(&ctx, _sysbitJump, kReader, 12);  // lands exactly on the end
  EXPECT_EQ(mem_read32(kReader + kNext), kTop + 8);
  EXPECT_EQ(get(8), 0x40) << "continues at the top";
  // Any mix of reads: the position of `consumed` is the next unread byte.
  get(3);
  get(13);
  // 96 + 8 + 3 + 13 = 120 bits, or 15 bytes from the origin: 20 + 15 - 32 = 3.
  EXPECT_EQ(ptr_of_consumed(), kTop + 3);
  EXPECT_EQ(get(8), 0x43);
  call_game_args(&ctx, _sysbitJump, kReader, -2);
  EXPECT_EQ(get(8), 0x42) << "a negative jump moves back";
  call_game_args(&ctx, _sysbitJump, kReader, 0);
  EXPECT_EQ(get(8), 0x43);
}

TEST_F(MpegSysBitReaderTest, LinearFormNeverWraps) {
  constexpr GuestAddr kStream = 0x01000000;
  mem_write8(kStream + 0x00F00000, 0x5C);
  init(kStream, 0, 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(kReader + kEnd), 0xFFFFFFFFu);
  call_game_args(&ctx, _sysbitJump, kReader, 0x00F00000);
  EXPECT_EQ(ptr_of_consumed(), kStream + 0x00F00000);
  EXPECT_EQ(get(8), 0x5C);
}

// A reader record that does not lie in the game's memory (null, in the kernel's memory below
// the game, running past the end of RAM) is no reader: it reads as zero bits and is not written.
TEST_F(MpegSysBitReaderTest, AbsentReaderReadsNothingAndIsNotWritten) {
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t a1, a2, a3;
    int32_t v0;  // -1: no result
  };
  const Case cases[] = {
      {"init", _sysbitInit, 0x00100000, 0x00100000, 16, -1},
      {"flush", _sysbitFlush, 8, 0, 0, -1},
      {"get", _sysbitGet, 8, 0, 0, 0},
      {"marker", _sysbitMarker, 0, 0, 0, 0},
      {"jump", _sysbitJump, 4, 0, 0, -1},
  };
  uint8_t* const ram = guest_ram_ptr(0);
  for (uint32_t i = 0; i < kGuestRamBytes; ++i) ram[i] = static_cast<uint8_t>(0xC3 ^ (i >> 10));
  const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
  for (const Case& c : cases) {
    // In order: null, just below the game's memory, 32 bytes before the end of RAM (the record's
    // fields need 40), and the first address past it.
    for (GuestAddr reader : {0x00000000u, 0x000FFFF0u, 0x01FFFFE0u, 0x02000000u}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << std::hex << reader);
      // A nonzero seed shows that a zero result was really written by the call.
      ctx.set_r32(kV0, 0x5A5A5A5A);
      call_game_args(&ctx, c.fn, reader, c.a1, c.a2, c.a3);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
      if (c.v0 >= 0) {
        EXPECT_EQ(ctx.v0_s32(), c.v0);
      }
    }
  }
}

}  // namespace
}  // namespace gm3::game
