/*
 * Runs the output picture ring's guest functions on guest memory and compares the ring's words and
 * tags with what each call should leave. The fixture creates a two-slot ring at the movie's own
 * addresses before each test. The tests then publish, query and release through its helpers, which
 * pass the ring in a0, and read the write index and the count back from memory. Those two words
 * carry the ring's whole order, so most checks come down to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace vo_buf;
using test::RecordedCall;

constexpr GuestAddr kRing = kVoBuf;
constexpr GuestAddr kTable = 0x20500000;  // the uncached view of the picture table
// Hides the field offset of the same name in vo_buf; the offset needs its qualifier in this
// namespace.
constexpr GuestAddr kTags = kVoBufTag;

class MovieOutputRingTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    mem_write32(0x00500000, 0x01000000);  // picture buffers of the two slots
    mem_write32(0x00500004, 0x01100000);
    // A non-zero status beforehand, so that the zeros the first test finds can only come from the
    // create call.
    for (uint32_t t = 0; t < 2; ++t) mem_write32(kTags + 24 * t, 7);
    call_game_args(&ctx, AA_voBufCreate, kRing, kTable, kTags, 2);
  }
  uint32_t call(void (*fn)(Ctx*)) {
    call_game_args(&ctx, fn, kRing);
    return ctx.v0();
  }
  // The stamp takes all 64 bits of a1, so the argument registers are set directly.
  void publish(uint64_t pts) {
    ctx.set_a0(kRing);
    ctx.set_r64(kA1, pts);
    call_game(&ctx, AA_voBufIncCount);
  }
  int32_t word(uint32_t field) const { return static_cast<int32_t>(mem_read32(kRing + field)); }
  Ctx ctx;
};

TEST_F(MovieOutputRingTest, SlotsThroughOneMoviesCallingOrder) {
  EXPECT_EQ(mem_read32(kTags), 0u);
  EXPECT_EQ(mem_read32(kTags + 24), 0u);
  EXPECT_EQ(mem_read32(kRing + kPictures), kTable);
  call(AA_voBufReset);
  struct Step {
    const char* what;
    void (*fn)(Ctx*);
    uint64_t pts;  // for AA_voBufIncCount
    uint32_t result;
    int32_t write_index, count;
  };
  // Both the empty and the full ring have write index 0, and only the count tells them apart. The
  // oldest slot is (write index - count + size) % size: with both published (0 - 2 + 2) % 2 = 0,
  // and after one release (0 - 1 + 2) % 2 = 1, the tag 24 bytes on.
  const std::vector<Step> steps = {
      {"empty: no tag", AA_voBufGetTag, 0, 0, 0, 0},
      {"empty", AA_voBufIsEmpty, 0, 1, 0, 0},
      {"first free entry", AA_voBufGetData, 0, kTable, 0, 0},
      {"publish slot 0", AA_voBufIncCount, 0x100000001ull, 0, 1, 1},
      {"oldest is slot 0", AA_voBufGetTag, 0, kTags, 1, 1},
      {"second free entry", AA_voBufGetData, 0, kTable + 4, 1, 1},
      {"publish slot 1", AA_voBufIncCount, 0xFFFFFFFFFFFFFFFFull, 0, 0, 2},
      {"full", AA_voBufIsFull, 0, 1, 0, 2},
      {"full: no free entry", AA_voBufGetData, 0, 0, 0, 2},
      {"release slot 0", AA_voBufDecCount, 0, 0, 0, 1},
      {"slot 0 free again", AA_voBufGetData, 0, kTable, 0, 1},
      {"oldest is slot 1", AA_voBufGetTag, 0, kTags + 24, 0, 1},
      {"release slot 1", AA_voBufDecCount, 0, 0, 0, 0},
      {"never below 0", AA_voBufDecCount, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.fn == AA_voBufIncCount) {
      publish(s.pts);
    } else {
      // AA_voBufDecCount leaves v0 alone, so the 0 its rows expect is the one put here.
      ctx.set_v0(0);
      EXPECT_EQ(call(s.fn), s.result);
    }
    EXPECT_EQ(word(kWriteIndex), s.write_index);
    EXPECT_EQ(word(kCount), s.count);
  }
  // Published slots keep their status and time stamp; releasing touches no tag.
  EXPECT_EQ(mem_read32(kTags), 2u);
  // This stamp has bits in both halves, so a store of only 32 bits would show.
  EXPECT_EQ(mem_read64(kTags + 8), 0x100000001ull);
  EXPECT_EQ(mem_read32(kTags + 24), 2u);
  EXPECT_EQ(mem_read64(kTags + 24 + 8), 0xFFFFFFFFFFFFFFFFull);
}

TEST_F(MovieOutputRingTest, PublishingMasksInterruptsAndLeavesThemOn) {
  for (bool enabled_on_entry : {true, false}) {
    SCOPED_TRACE(enabled_on_entry);
    call(AA_voBufReset);
    // Bit 0x10000 is the one the stubs clear and set. The second round enters with it clear and
    // still expects it set afterwards, because publishing calls EIntr whatever DIntr returned.
    ctx.cop0[12] = enabled_on_entry ? 0x10001 : 0x1;
    std::vector<uint32_t> status_seen;
    {
      test::GameDoubles doubles;
      doubles.stub("DIntr", [&](Ctx* c, RecordedCall&) {
        status_seen.push_back(mem_read32(kTags));
        c->cop0[12] &= ~0x10000u;
        c->set_v0(enabled_on_entry ? 1 : 0);
      });
      doubles.stub("EIntr", [&](Ctx* c, RecordedCall&) {
        status_seen.push_back(mem_read32(kTags));
        status_seen.push_back(static_cast<uint32_t>(word(kCount)));
        c->cop0[12] |= 0x10000u;
      });
      // A reset keeps the tags, so slot 0 still holds status 2 from the first round and has to be
      // cleared for DIntr's stub to see 0.
      mem_write32(kTags, 0);
      publish(5);
    }
    EXPECT_EQ(status_seen, (std::vector<uint32_t>{0, 2, 1}));  // every update inside the masked span
    EXPECT_EQ(ctx.cop0[12] & 0x10000u, 0x10000u);
    ctx.cop0[12] = enabled_on_entry ? 0x10001 : 0x1;
    publish(6);  // the kernel library's own calls
    EXPECT_EQ(ctx.cop0[12] & 0x10000u, 0x10000u);
  }
}

TEST_F(MovieOutputRingTest, ResetKeepsTheTagsAndTheFadeWords) {
  publish(1);
  // Five words from offset 52: the display-ready word and the four fade colour addresses.
  for (uint32_t k = 0; k < 5; ++k) mem_write32(kRing + kDisplayReady + 4 * k, 0x40 + k);
  for (uint32_t k = 0; k < 6; ++k) mem_write32(kRing + kSkewHistory + 4 * k, 0xFFFF0000 + k);
  mem_write32(kRing + kSkewIndex, 4);
  mem_write32(kRing + kHoldCount, 3);
  call(AA_voBufReset);
  EXPECT_EQ(word(kCount), 0);
  EXPECT_EQ(word(kWriteIndex), 0);
  EXPECT_EQ(word(kHoldCount), 10);
  EXPECT_EQ(word(kSkewIndex), 0);
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(mem_read32(kRing + kSkewHistory + 4 * k), 0u);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(mem_read32(kRing + kDisplayReady + 4 * k), 0x40 + k);
  // The status stays at waiting although the count is 0, so a tag means something only while the
  // count covers its slot.
  EXPECT_EQ(mem_read32(kTags), 2u);
  EXPECT_EQ(word(kSize), 2);
  EXPECT_EQ(mem_read32(kRing + vo_buf::kTags), kTags);
}

TEST_F(MovieOutputRingTest, CreateWithoutSlotsAndDamagedSizes) {
  // A size below 1 is stored, and the count and write index are zeroed, but the call returns
  // before it clears a status; the 9 survives.
  mem_write32(kTags, 9);
  call_game_args(&ctx, AA_voBufCreate, kRing, kTable, kTags, 0);
  EXPECT_EQ(mem_read32(kTags), 9u);
  call_game_args(&ctx, AA_voBufCreate, kRing, kTable, kTags, static_cast<uint32_t>(-3));
  EXPECT_EQ(mem_read32(kTags), 9u);
  // A size of 0 divides by nothing on the host: the console's remainder keeps the dividend.
  publish(1);
  // The size word is -3 here: 1 % -3 leaves 1, and the oldest slot is (1 - 1 - 3) % -3 = 0, the
  // first tag.
  EXPECT_EQ(word(kWriteIndex), 1);
  EXPECT_EQ(call(AA_voBufGetTag), kTags);
  call_game(&ctx, AA_voBufDelete);
}

// A ring created with as many slots as the memory holds clears each slot's status from the work
// share, a slot's units each; a share spent in the clearing leaves the slots past it as they were.
TEST_F(MovieOutputRingTest, CreateClearsItsSlotsFromTheShareAndASpentShareEndsTheClearing) {
  constexpr GuestAddr kBigTags = 0x00A00000;
  constexpr uint32_t kSlots = 0x40000;  // 6 MiB of tags, below the game's own data
  for (const bool spend : {false, true}) {
    SCOPED_TRACE(spend ? "share spent" : "share whole");
    for (uint32_t i = 0; i < kSlots; ++i) mem_write32(kBigTags + 24 * i + vo_tag::kStatus, 7);
    // At 5 units a slot, 100,000 units clear at most 20,000 of the 262,144 slots, so the last one
    // keeps its 7.
    const uint64_t share = spend ? 100'000 : kWorkShareUnits;
    work_share_open(share);
    call_game_args(&ctx, AA_voBufCreate, kRing, kTable, kBigTags, kSlots);
    const bool spent = work_share_spent();
    const uint64_t taken = share - work_share_left();
    // Opens a fresh share for what follows; the spent flag and the units left must be read before
    // this.
    work_share_open();
    EXPECT_EQ(spent, spend);
    // The size is written before the clearing starts, so it is complete even when the share runs
    // out.
    EXPECT_EQ(word(kSize), static_cast<int32_t>(kSlots));
    EXPECT_EQ(mem_read32(kBigTags + vo_tag::kStatus), 0u);
    EXPECT_EQ(mem_read32(kBigTags + 24 * (kSlots - 1) + vo_tag::kStatus), spend ? 7u : 0u);
    if (!spent) EXPECT_GE(taken, uint64_t{kSlots});
  }
  call_game_args(&ctx, AA_voBufCreate, kRing, kTable, kTags, 2);
}

}  // namespace
}  // namespace gm3::game
