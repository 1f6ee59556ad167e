/*
 * Drives the ring-to-ring copy and the two packet callbacks with hand-made addresses and checks
 * the exact copies they ask for. The fixture's memcpy double moves the bytes and records its
 * arguments, so a test can compare both the order of the copies and the resulting memory. The
 * callback test builds a read ring and a callback record in guest memory, while doubles of the
 * decoder's begin calls choose the destination areas. Its steps share that record, so later ones
 * rely on fields written earlier.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using test::RecordedCall;

// The areas lie 64 KiB apart and the longest piece is 100 bytes, so a correct copy cannot run from
// one area into another.
constexpr GuestAddr kD1 = 0x00500000, kD2 = 0x00510000, kP1 = 0x00520000, kP2 = 0x00530000;

class MovieStreamCallbackTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // memcpy copies for real and records (to, from, bytes).
    doubles.stub("memcpy", [](Ctx* c, RecordedCall&) {
      // A count of 0 moves nothing but is still recorded, which is why empty pieces appear in the
      // expected lists.
      for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, mem_read8(c->a1() + k));
    });
  }
  std::vector<std::vector<uint32_t>> copies() const {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& c : doubles.calls_of("memcpy")) out.push_back({c.a[0], c.a[1], c.a[2]});
    return out;
  }
  test::GameDoubles doubles;
};

TEST_F(MovieStreamCallbackTest, TwoPiecesIntoTwoPieces) {
  struct Case {
    int32_t l1, l2, s1, s2;
    uint32_t result;
    std::vector<std::vector<uint32_t>> copies;
  };
  // With 40 bytes in the first destination and sources of 30 and 50, source 1 fits whole, 10 bytes
  // of source 2 fill the rest and 40 go to the second destination. The last case has 39 + 40 = 79
  // bytes for 80, one too few.
  const std::vector<Case> cases = {
      {30, 100, 30, 50, 80, {{kD1, kP1, 30}, {kD2, kP1 + 30, 0}, {kD2, kP2, 50}}},
      {100, 100, 30, 50, 80, {{kD1, kP1, 30}, {kD1 + 30, kP2, 50}}},
      {40, 100, 30, 50, 80, {{kD1, kP1, 30}, {kD1 + 30, kP2, 10}, {kD2, kP2 + 10, 40}}},
      {20, 100, 30, 50, 80, {{kD1, kP1, 20}, {kD2, kP1 + 20, 10}, {kD2 + 10, kP2, 50}}},
      {39, 40, 30, 50, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.l1) + "/" + std::to_string(c.l2));
    doubles.clear_calls();
    // The sources hold 0x00 to 0x3F and 0x80 to 0xBF, so bytes from the wrong source, or the
    // untouched 0xEE fill, show up in the comparison.
    for (uint32_t k = 0; k < 64; ++k) {
      mem_write8(kP1 + k, static_cast<uint8_t>(k));
      mem_write8(kP2 + k, static_cast<uint8_t>(0x80 + k));
      mem_write8(kD1 + k, 0xEE);
      mem_write8(kD2 + k, 0xEE);
    }
    call_game_args(&ctx, copy2area, kD1, c.l1, kD2, c.l2, kP1, c.s1, kP2, c.s2);
    EXPECT_EQ(ctx.v0(), c.result);
    EXPECT_EQ(copies(), c.copies);
    if (c.result == 0) {
      EXPECT_EQ(mem_read8(kD1), 0xEEu);
      continue;
    }
    // The destination read in order holds source 1 then source 2.
    std::string got = test::guest_bytes(kD1, static_cast<size_t>(std::min(c.l1, 80))) +
                      test::guest_bytes(kD2, static_cast<size_t>(std::max(0, 80 - c.l1)));
    std::string want = test::guest_bytes(kP1, 30) + test::guest_bytes(kP2, 50);
    EXPECT_EQ(got, want);
  }
  // Second pieces of address 0 and length 0 are allowed: 4 bytes go in the first copy and the
  // others have length 0.
  call_game_args(&ctx, AA_cpy2area, kD1, 4, 0, 0, kP1, 4, 0, 0);
  EXPECT_EQ(ctx.v0(), 4u);
}

constexpr GuestAddr kRing = 0x00600000, kCb = 0x00580000, kReadRing = 0x00590000;
constexpr uint32_t kRingBytes = 0x1000;

TEST_F(MovieStreamCallbackTest, PacketsLeaveTheReadRingInOnePieceOrTwo) {
  mem_write32(kReadRing + read_buf::kData, kRing);
  mem_write32(kReadRing + read_buf::kSize, kRingBytes);
  for (uint32_t k = 0; k < kRingBytes; ++k) mem_write8(kRing + k, static_cast<uint8_t>(k * 7));
  doubles.stub("AA_videoDecBeginPut", [](Ctx* c, RecordedCall&) {
    // The four result addresses arrive in a1, a2, a3 and t0. This area has 0x800 + 0x100 = 0x900
    // bytes of room.
    mem_write32(c->a1(), 0x01000100);
    mem_write32(c->a2(), 0x800);
    mem_write32(c->a3(), 0x01000000);
    mem_write32(c->t0(), 0x100);
  });
  doubles.stub("AA_videoDecPutTs", [](Ctx* c, RecordedCall& call) {
    call.extra = {c->r64(kA1), c->r64(kA2), c->a3(), c->t0()};
    c->set_v0(0);  // the table is full
  });
  doubles.stub("AA_videoDecEndPut", 0);
  doubles.stub("printf", 0);
  // A video packet ending exactly at the read ring's end: one piece and an empty one.
  mem_write32(kCb + 8, kRing + kRingBytes - 0x200);
  mem_write32(kCb + 12, 0x200);
  mem_write64(kCb + 16, 9000);
  // All 64 bits are set, so a value cut to 32 bits on its way to AA_videoDecPutTs would be
  // noticed.
  mem_write64(kCb + 24, ~uint64_t{0});
  call_game_args(&ctx, AA_videoCallback, kVideoDec, kCb, kReadRing);
  // A full table only prints a message; the bytes are still committed and the packet counts as
  // copied.
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(copies(), (std::vector<std::vector<uint32_t>>{
                          {0x21000100, kRing + kRingBytes - 0x200, 0x200}, {0x21000300, kRing, 0}}));
  EXPECT_EQ(doubles.calls_of("AA_videoDecPutTs").at(0).extra,
            (std::vector<uint64_t>{9000, ~uint64_t{0}, 0x01000100, 0x200}));  // q1 as returned
  EXPECT_EQ(doubles.calls_of("printf").at(0).a[0], 0x019353F8u);
  EXPECT_EQ(doubles.calls_of("printf").at(0).a[1], 0x01935520u);
  EXPECT_EQ(doubles.calls_of("AA_videoDecEndPut").at(0).a[1], 0x200u);

  // Too little room: nothing copied, 0 bytes committed.
  doubles.clear_calls();
  // The packet still starts 0x200 before the ring's end, so it splits into 0x200 and 0xE00 bytes,
  // more than the 0x900 of room.
  mem_write32(kCb + 12, 0x1000);
  call_game_args(&ctx, AA_videoCallback, kVideoDec, kCb, kReadRing);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.calls_of("AA_videoDecPutTs").empty());
  EXPECT_EQ(doubles.calls_of("AA_videoDecEndPut").at(0).a[1], 0u);

  // Audio: the 4 skipped bytes end exactly at the end, so the PCM starts at the ring's start.
  doubles.clear_calls();
  doubles.stub("AA_audioDecBeginPut", [](Ctx* c, RecordedCall&) {
    mem_write32(c->a1(), 0x01100000);
    mem_write32(c->a2(), 0x400);
    mem_write32(c->a3(), 0);
    mem_write32(c->t0(), 0);
  });
  doubles.stub("AA_audioDecEndPut", [](Ctx* c, RecordedCall& call) { call.extra = {c->a1(), c->r64(kA2)}; });
  mem_write32(kCb + 8, kRing + kRingBytes - 4);
  mem_write32(kCb + 12, 0x104);
  call_game_args(&ctx, AA_pcmCallback, kAudioDec, kCb, kReadRing);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(copies(), (std::vector<std::vector<uint32_t>>{{0x01100000, kRing, 0x100}, {0x01100100, kRing, 0}}));
  // The 9000 is still in the record from the video step, and the byte count leaves out the 4
  // skipped bytes.
  EXPECT_EQ(doubles.calls_of("AA_audioDecEndPut").at(0).extra, (std::vector<uint64_t>{0x100, 9000}));

  // A PCM packet shorter than its skipped bytes copies nothing (no runaway length).
  doubles.clear_calls();
  // 3 - 4 is negative, so the callback returns before it asks for an area or opens a stack frame.
  mem_write32(kCb + 12, 3);
  call_game_args(&ctx, AA_pcmCallback, kAudioDec, kCb, kReadRing);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

}  // namespace
}  // namespace gm3::game
