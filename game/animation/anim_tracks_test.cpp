/*
 * Drives InterpolateAnimationKey and IAK_0 on tracks built in guest memory, and checks the end
 * flag they return and the hint, position and output key they store. A test fills a TrackSpec,
 * make writes it out as a track record with key 0 for output and keys 1..N for input, and advance
 * makes the call through the guest registers. Since number keys hold their time x 100, the blended
 * value shows which position was evaluated. Where the leaf copies and blends matter, doubles stand
 * in for them and record their arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace at = anim_track;

constexpr GuestAddr kTrack = 0x01960000;
constexpr GuestAddr kKeys = 0x01961000;
constexpr GuestAddr kArrays = 0x01964000;
constexpr uint32_t kKeySize = 32;
constexpr float kFltMax = 3.4028234663852886e38f;

// Stop, restart and key times are whole key frames, while position and the advance are hundredths
// of one. The default stop of 100 is therefore position 10000, far beyond the last key at 600, so
// a forward track that leaves it alone meets no end.
struct TrackSpec {
  uint8_t mode = 0;
  uint8_t rate = 1;
  int32_t position = 0;
  int32_t stop = 100;
  int32_t restart = 0;
  // Counts from 1. A reverse search above position 0 walks down from here, so the reverse cases
  // start it high; a forward search ignores it and only stores its result.
  uint16_t hint = 1;
  std::vector<int32_t> times = {0, 2, 4, 6};  // keys 1..N
  int type = value_type::kNumber;
  // ORed in above the key size in the packed word: the vector flag, the fraction bits or the sign
  // bit.
  uint32_t packed_extra = 0;
  uint32_t key_size = kKeySize;
};

class AnimTracks : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The slow rate is set to 100, which the default track rate of 1 does not match, so tracks
    // move by the plain advance unless a test sets both.
    anim_play_slow = 100;
  }
  // Depends on spec_.key_size, so make has to run first. Key 0 is the output key and lies directly
  // before key 1.
  GuestAddr key(uint32_t k) const { return kKeys + k * spec_.key_size; }

  // Keys 1..N of type 34 hold the number time x 100, so between keys the value is the position.
  void make(const TrackSpec& s) {
    // Stored before anything else because the key() calls below take their spacing from it.
    spec_ = s;
    mem_write32(kTrack + at::kKey0, kKeys);
    mem_write32(kTrack + at::kPacked, s.key_size | s.packed_extra);
    mem_write8(kTrack + at::kState, 1);
    mem_write8(kTrack + at::kType, static_cast<uint8_t>(s.type));
    mem_write16(kTrack + at::kHint, s.hint);
    mem_write16(kTrack + at::kKeyCount, static_cast<uint16_t>(s.times.size()));
    mem_write8(kTrack + at::kRate, s.rate);
    mem_write8(kTrack + at::kMode, s.mode);
    mem_write32(kTrack + at::kStop, static_cast<uint32_t>(s.stop));
    mem_write32(kTrack + at::kRestart, static_cast<uint32_t>(s.restart));
    mem_write32(kTrack + at::kPosition, static_cast<uint32_t>(s.position));
    // Marks the output key, so that a call which writes nothing can be told from one that writes a
    // zero.
    mem_write32(key(0), 0xEEEEEEEE);
    mem_write16(key(0) + 8, 0xEEEE);
    for (uint32_t k = 1; k <= s.times.size(); ++k) {
      mem_write32(key(k), static_cast<uint32_t>(s.times[k - 1]));
      mem_write16(key(k) + 8, static_cast<uint16_t>(s.times[k - 1] * 100));
    }
  }
  // Returns the end flag from v0. An advance of 0 takes the IAK_0 path, which has no loop rules;
  // reverse tracks also take a positive advance, negated inside the call.
  int32_t advance(int32_t a1) {
    ctx.set_a0(kTrack);
    ctx.set_a1(static_cast<uint32_t>(a1));
    call_game(&ctx, game::InterpolateAnimationKey);
    // Each evaluation opens an aligned 32-byte frame on the guest stack, and the stack pointer has
    // to be back where it was afterwards.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return static_cast<int32_t>(ctx.v0());
  }
  int32_t position() const { return static_cast<int32_t>(mem_read32(kTrack + at::kPosition)); }
  uint16_t hint() const { return mem_read16(kTrack + at::kHint); }
  int16_t value() const { return static_cast<int16_t>(mem_read16(key(0) + 8)); }

  TrackSpec spec_;
};

struct AdvanceCase {
  const char* what;
  TrackSpec track;
  int32_t a1;
  int32_t p, end;
  uint16_t hint;
  int16_t value;
};

TEST_F(AnimTracks, AdvanceEndAndLoopRules) {
  auto t = [](uint8_t mode, int32_t p0, int32_t stop, int32_t restart = 0, uint16_t hint = 1, uint8_t rate = 1) {
    TrackSpec s;
    s.mode = mode;
    s.position = p0;
    s.stop = stop;
    s.restart = restart;
    s.hint = hint;
    s.rate = rate;
    return s;
  };
  // The triple wrap goes 450 + 1000 = 1450, which is 950 past the stop of 500; the span is 100 -
  // 500 = -400, so three steps are needed and 1450 - 1200 = 250 is stored. The plain wrap past the
  // end subtracts the last key's time instead: 550 + 100 - 600 = 50.
  const AdvanceCase cases[] = {
      {"forward once, short of the stop", t(0, 100, 3), 50, 150, 0, 1, 150},
      {"forward once reaches its stop", t(0, 250, 3), 100, 300, 1, 2, 300},
      {"forward once, already at the stop, moves on", t(0, 300, 3), 100, 400, 0, 3, 400},
      {"forward once past the end wraps", t(0, 550, 3), 100, 50, 0, 1, 50},
      {"stop point 0 wraps, never ends", t(0, 590, 0), 20, 10, 0, 1, 10},
      {"forward at or after the last key copies key N", t(0, 100, 10), 600, 700, 0, 4, 600},
      {"reverse once reaches its stop", t(1, 300, 2, 0, 4), 150, 200, 1, 1, 200},
      {"reverse once from the stop moves on", t(1, 200, 2, 0, 4), 150, 50, 0, 1, 50},
      {"reverse once through 0 wraps to the end", t(1, 50, 1, 0, 2), 100, 550, 0, 3, 550},
      {"reverse below 0 without a wrap extrapolates key 1 and 2", t(1, -10, -10, 0, 3), 40, -50, 0, 1, -50},
      {"forward loop wraps once", t(2, 450, 5, 1), 100, 150, 0, 1, 150},
      {"forward loop wraps three times in one step", t(2, 450, 5, 1), 1000, 250, 0, 2, 250},
      {"reverse loop wraps", t(3, 150, 1, 5, 1), 100, 450, 0, 3, 450},
      {"rate 0 holds at the stop point", t(0, 100, 3, 0, 1, 0), 50, 300, 1, 2, 300},
      {"a hint above N is held to N", t(1, 350, -1, 0, 9), 50, 300, 0, 2, 300},
      {"a hint of 0 is held to 1", t(1, 350, -1, 0, 0), 50, 300, 0, 1, 300},
  };
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.what);
    make(c.track);
    EXPECT_EQ(advance(c.a1), c.end);
    EXPECT_EQ(position(), c.p);
    // The two directions settle differently on a key. A reverse search also steps past a key
    // exactly at the position, so position 200 gives hint 1 and blends keys 1 and 2 with weight 1,
    // where a forward search would stop on key 2 and copy it.
    EXPECT_EQ(hint(), c.hint);
    EXPECT_EQ(value(), c.value);
  }
}

// A null track, or a track whose key 0 is null or a small number, is no record: nothing is
// moved or written (the kernel's memory below the game keeps its bytes) and no end is reported.
TEST_F(AnimTracks, ATrackOrKey0ThatIsNoRecordPlaysNothing) {
  struct Case {
    const char* what;
    GuestAddr track, key0;
  } cases[] = {{"null track", 0, kKeys}, {"null key 0", kTrack, 0}, {"small key 0", kTrack, 0x40}};
  for (const Case& c : cases) {
    // An advance of 0 goes through IAK_0 and 7 through the main path; each makes its own check for
    // a present track.
    for (const int32_t a1 : {0, 7}) {
      SCOPED_TRACE(c.what);
      make(TrackSpec{});
      mem_write32(kTrack + at::kKey0, c.key0);
      // Covers the addresses that a null track's fields, a null key 0 or a key 0 at 0x40 would be
      // written to.
      for (GuestAddr a = 0; a < 0x100; a += 4) mem_write32(a, 0xA5A5A5A5u);
      ctx.set_a0(c.track);
      ctx.set_a1(static_cast<uint32_t>(a1));
      call_game(&ctx, game::InterpolateAnimationKey);
      EXPECT_EQ(ctx.v0(), 0u);
      EXPECT_EQ(position(), 0);
      for (GuestAddr a = 0; a < 0x100; a += 4) ASSERT_EQ(mem_read32(a), 0xA5A5A5A5u) << a;
    }
  }
}

// The end is reported on crossing the stop, not on standing at it: 300 - 150 = 150 is held at 200
// with end 1, then the next call starts at 200, no longer above the stop, and goes on to 50.
TEST_F(AnimTracks, ReverseOnceReportsItsEndOnceThenMovesOn) {
  TrackSpec s;
  s.mode = 1;
  s.position = 300;
  s.stop = 2;
  s.hint = 4;
  make(s);
  EXPECT_EQ(advance(150), 1);
  EXPECT_EQ(position(), 200);
  EXPECT_EQ(advance(150), 0);
  EXPECT_EQ(position(), 50);
}

TEST_F(AnimTracks, SlowRateStepsByFiveKeyFrames) {
  struct Case {
    uint8_t mode;
    int32_t p0, a1, p;
  } cases[] = {
      {0, -10, 10, 500}, {0, 400, 100, 500}, {0, 401, 100, 1000},  // forward: 0, 500, 501
      {1, 1099, 100, 500}, {1, -899, 100, -500},                   // reverse: 999, -999
  };
  // Matches the track rate of 7 below, which selects rounding to multiples of 500. Forward takes
  // the next multiple at or above the sum, so 500 stays and 501 becomes 1000; reverse truncates
  // towards zero, so 999 gives 500 and -999 gives -500.
  anim_play_slow = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p0);
    TrackSpec s;
    s.mode = c.mode;
    s.rate = 7;
    s.position = c.p0;
    // Puts the stop 10000 out in the direction of travel, so that the end rule leaves the rounded
    // position alone.
    s.stop = c.mode == 0 ? 100 : -100;
    s.hint = 4;
    s.times = {0, 20, 40, 60};
    make(s);
    advance(c.a1);
    EXPECT_EQ(position(), c.p);
  }
  // Any other rate moves by the advance.
  TrackSpec s;
  s.rate = 8;
  s.position = 401;
  s.stop = 100;
  s.times = {0, 20, 40, 60};
  make(s);
  advance(100);
  EXPECT_EQ(position(), 501);
}

TEST_F(AnimTracks, AdvanceZipIsTheStoredPositionWithoutLoopRules) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint8_t rate;
    int32_t p0, stop, p, end;
  } cases[] = {
      {"forward at its stop ends on every call", 0, 1, 300, 3, 300, 1},
      {"forward loop past its stop is held there", 2, 1, 550, 5, 500, 1},
      {"forward short of its stop", 0, 1, 250, 3, 250, 0},
      {"reverse at or below its stop", 3, 1, 100, 2, 200, 1},
      {"reverse above its stop", 1, 1, 300, 2, 300, 0},
      {"rate 0, reverse", 1, 0, 500, 2, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A zero advance is handed on to IAK_0, so both entries must give the same results.
    for (GuestFn fn : {game::IAK_0, game::InterpolateAnimationKey}) {
      TrackSpec s;
      s.mode = c.mode;
      s.rate = c.rate;
      s.position = c.p0;
      s.stop = c.stop;
      // A restart inside the track shows that loop modes do not wrap here: 550 with a stop of 500
      // is held at 500 rather than sent back to 450.
      s.restart = 1;
      s.hint = 4;
      make(s);
      ctx.set_a0(kTrack);
      ctx.set_a1(0);
      call_game(&ctx, fn);
      EXPECT_EQ(static_cast<int32_t>(ctx.v0()), c.end);
      EXPECT_EQ(position(), c.p);
      EXPECT_EQ(value(), c.p);
    }
  }
}

TEST_F(AnimTracks, ALoopSpanAwayFromTheLoopHoldsAtTheStopPoint) {
  struct Case {
    uint8_t mode;
    int32_t p0, stop, restart, a1;
  } cases[] = {{2, 450, 5, 5, 100}, {2, 450, 5, 6, 100}, {3, 150, 1, 1, 100}, {3, 150, 1, 0, 100}};
  // Restart equal to the stop gives a span of 0; the other cases have a span that leads further
  // from the loop, such as 600 - 500 = +100 for a position already above 500. Adding it repeatedly
  // could not bring the position back.
  for (const Case& c : cases) {
    test::LogCapture log;
    TrackSpec s;
    s.mode = c.mode;
    s.position = c.p0;
    s.stop = c.stop;
    s.restart = c.restart;
    s.hint = 4;
    make(s);
    // The loop modes report no end, even when the track is held at its stop.
    EXPECT_EQ(advance(c.a1), 0);
    EXPECT_EQ(position(), c.stop * 100);
    EXPECT_EQ(log.count("held at it"), 1);
  }
}

TEST_F(AnimTracks, TheWeightsFollowThePositionUnclamped) {
  struct Case {
    const char* what;
    std::vector<int32_t> times;
    int32_t position;
    float w0, w1;
  } cases[] = {
      {"a quarter of the way", {0, 4, 8}, 100, 0.75f, 0.25f},
      {"before key 1 extrapolates", {1, 3, 5}, 0, 1.5f, -0.5f},
      {"equal times before key 1 give -FLT_MAX", {1, 1, 3}, 50, kFltMax, -kFltMax},
  };
  // With keys at 0 and 4, position 100 is frame 1 and the second weight is 1/4. With both keys at
  // 1, position 50 gives a numerator of -0.5 over no distance, so the sign picks -FLT_MAX, and 1
  // minus that rounds to FLT_MAX.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GameDoubles doubles;
    float w0 = 0, w1 = 0;
    doubles.stub("asInterpolateNumber", [&](Ctx* ctx, test::RecordedCall&) {
      w0 = mem_read_f32(ctx->a0() + kWeightsW0);
      w1 = mem_read_f32(ctx->a0() + kWeightsW1);
      // The caller converts f0 to the stored number, so the double has to leave a defined value
      // there.
      ctx->set_f(0, 0.0f);
    });
    TrackSpec s;
    s.position = c.position;
    s.stop = 100;
    s.times = c.times;
    make(s);
    advance(0);
    ASSERT_EQ(doubles.calls().size(), 1u);
    EXPECT_EQ(w0, c.w0);
    EXPECT_EQ(w1, c.w1);
  }
}

TEST_F(AnimTracks, OnAKeyTheWholeKeyIsCopied) {
  TrackSpec s;
  s.position = 200;
  s.stop = 100;
  // Has no case of its own in either switch: on a key it falls to the whole-key copy, between keys
  // to nothing.
  s.type = 99;
  make(s);
  for (uint32_t i = 0; i < kKeySize; i += 4) mem_write32(key(2) + i, 0x11110000u + i);
  // The fill above also overwrote the key's time, which must be 2 again for position 200 to land
  // on this key.
  mem_write32(key(2), 2);
  test::GameDoubles doubles;
  // Copies nothing, so the marker in key 0 survives for the last check of this test.
  doubles.stub("gaMemCopy32", [](Ctx* ctx, test::RecordedCall&) { ctx->set_v0(0); });
  advance(0);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], key(0));
  EXPECT_EQ(doubles.calls()[0].a[1], key(2));
  EXPECT_EQ(doubles.calls()[0].a[2], kKeySize / 4);
  doubles.clear_calls();
  // Between keys a type without an interpolation writes nothing.
  mem_write32(kTrack + at::kPosition, 250);
  advance(0);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read16(key(0) + 8), 0xEEEE);
}

TEST_F(AnimTracks, NumbersSaturateAndKeepTheirLow16Bits) {
  TrackSpec s;
  s.mode = 1;  // reverse: a position below 0 extrapolates the pair key 1 / key 2
  s.stop = -100;
  s.position = -200;  // t = (-2 - 1) / (2 - 1) = -3
  s.times = {1, 2, 3};
  make(s);
  mem_write16(key(1) + 8, 0);
  mem_write16(key(2) + 8, 30000);
  // -90000 + 131072 = 41072 is what the halfword holds; the result is cut to 16 bits, not clamped
  // to -32768.
  advance(0);
  // 0 x 4 + 30000 x -3 = -90000: the low 16 bits of the integer.
  EXPECT_EQ(mem_read16(key(0) + 8), static_cast<uint16_t>(-90000));
}

TEST_F(AnimTracks, UvKeysUnpackOnAKeyAndKeepAFieldBetweenKeys) {
  TrackSpec s;
  s.type = value_type::kUv;
  s.stop = 100;
  s.position = 200;
  make(s);
  for (uint32_t k = 1; k <= 4; ++k) {
    mem_write16(key(k) + 8, static_cast<uint16_t>(512 * k));   // u = k / 2
    mem_write16(key(k) + 10, static_cast<uint16_t>(1024 * k)); // v = k
    // Different tags at +12 and +14 for each key show whose halfword ends up in the output.
    mem_write16(key(k) + 12, static_cast<uint16_t>(0xA000 + k));
    mem_write16(key(k) + 14, static_cast<uint16_t>(0xB000 + k));
  }
  advance(0);  // on key 2
  EXPECT_EQ(mem_read_f32(key(0) + 8), 1.0f);
  EXPECT_EQ(mem_read_f32(key(0) + 12), 2.0f);
  mem_write32(kTrack + at::kPosition, 300);  // half-way between keys 2 and 3
  advance(0);
  EXPECT_EQ(mem_read_f32(key(0) + 8), 1.25f);
  const uint32_t v_bits = float_bits(2.5f);
  // The blend writes v as a float at +12, then key 2's halfword replaces its low half. 2.5 is
  // 0x40200000, so the word reads 0x4020A002.
  EXPECT_EQ(mem_read32(key(0) + 12), (v_bits & 0xFFFF0000u) | 0xA002u);
}

TEST_F(AnimTracks, VectorTranslationsBlendTheFloatVector) {
  TrackSpec s;
  s.type = value_type::kTranslation;
  s.packed_extra = at::kVectorFlag;
  s.stop = 100;
  s.position = 300;
  make(s);
  // Only keys 2 and 3 are filled, the pair around position 300. Half-way, element 0 is (20 + 30) /
  // 2 = 25 and element 3 is (23 + 33) / 2 = 28.
  for (uint32_t k = 2; k <= 3; ++k)
    for (uint32_t i = 0; i < 4; ++i) mem_write_f32(key(k) + 16 + 4 * i, static_cast<float>(k * 10 + i));
  advance(0);
  EXPECT_EQ(mem_read_f32(key(0) + 16), 25.0f);
  EXPECT_EQ(mem_read_f32(key(0) + 28), 28.0f);
}

// Runs: entry i of key 0 at key 0 + 24 i; its array at +8, count at +12.
class AnimTrackRuns : public AnimTracks {
 protected:
  // Each entry's share is taken off the run's budget, so shares of 24 in a key of 24 x entries
  // bytes end the run just after the last entry.
  void make_run(int type, uint32_t extra, uint32_t entries, int32_t share = 24) {
    TrackSpec s;
    s.type = type;
    s.packed_extra = extra;
    s.key_size = 24 * entries;
    s.stop = 100;
    s.position = 300;
    make(s);
    for (uint32_t k = 0; k <= 4; ++k) {
      for (uint32_t e = 0; e < entries; ++e) {
        const GuestAddr en = key(k) + 24 * e;
        // The first word of entry 0 is also the key's time, so in keys 1..N it is left alone here.
        if (e > 0 || k == 0) mem_write32(en, 0);
        mem_write32(en + run_entry::kShare, static_cast<uint32_t>(share));
        // Gives every key and entry its own array address: entry 1 of key 2 is 5 + 2 = 7, at
        // kArrays + 0x700.
        mem_write32(en + run_entry::kArray, kArrays + 0x100 * (5 * e + k));
        mem_write32(en + run_entry::kCount, 2);
        mem_write16(en + run_entry::kNumber, static_cast<uint16_t>(100 * k + e));
      }
      mem_write32(key(k), k == 0 ? 0 : static_cast<uint32_t>(s.times[k - 1]));
    }
  }
};

TEST_F(AnimTrackRuns, EachEntryIsCopiedOrBlended) {
  struct Case {
    const char* what;
    int type;
    uint32_t extra;
    int32_t position;
    std::vector<std::string> calls;
    uint32_t count;  // a2 or t0 of the first call
  } cases[] = {
      {"61 vectors on a key", value_type::kVertices, at::kVectorFlag, 200, {"asMemCopy128c", "asMemCopy128c"}, 2},
      {"61 packed on a key", value_type::kVertices, 0, 200, {"asMemCopy16c", "asMemCopy16c"}, 6},
      {"62 on a key", value_type::kNormals, 0, 200, {"asMemCopy16c", "asMemCopy16c"}, 6},
      {"61 vectors between keys", value_type::kVertices, at::kVectorFlag, 300,
       {"asContInterpolateVector", "asContInterpolateVector"}, 2},
      {"61 packed between keys", value_type::kVertices, 3u << at::kFractionShift, 300,
       {"asContInterpolateZipTrans_XYZ", "asContInterpolateZipTrans_XYZ"}, 2},
      {"62 between keys", value_type::kNormals, 0, 300,
       {"asContInterpolateZipNormal_XYZ", "asContInterpolateZipNormal_XYZ"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_run(c.type, c.extra, 2);
    mem_write32(kTrack + at::kPosition, static_cast<uint32_t>(c.position));
    test::GameDoubles doubles;
    for (const std::string& n : c.calls) doubles.stub(n, 0);
    advance(0);
    EXPECT_EQ(doubles.names(), c.calls);
    const auto& first = doubles.calls()[0];
    // Position 200 is exactly key 2, which copies; 300 lies between keys 2 and 3, which blends.
    const bool copy = c.position == 200;
    EXPECT_EQ(first.a[0], kArrays);                   // key 0's array of entry 0
    EXPECT_EQ(first.a[1], kArrays + 0x100 * 2);       // key 2's
    if (!copy) EXPECT_EQ(first.a[2], kArrays + 0x100 * 3);
    // Copies take the count as third argument: 2 for vectors, but 2 x 3 = 6 halfwords for packed
    // elements. Blends take the element count as fifth argument, in t0, and packed vertices add
    // the fraction bits in t1.
    EXPECT_EQ(copy ? first.a[2] : first.t[0], c.count);
    if (c.extra == (3u << at::kFractionShift)) EXPECT_EQ(first.t[1], 3u);
    EXPECT_EQ(doubles.calls()[1].a[0], kArrays + 0x100 * 5);  // entry 1 of key 0
  }
}

TEST_F(AnimTrackRuns, AlphaNumbersBlendAndTheirWordIsCopied) {
  make_run(value_type::kAlpha, 0, 2);
  mem_write32(kTrack + at::kPosition, 250);
  advance(0);
  // A quarter of the way from key 2 to key 3.
  EXPECT_EQ(mem_read16(key(0) + run_entry::kNumber), 225);
  // Entry 1 blends 201 and 301: 201 x 0.75 + 301 x 0.25 = 226. The array word is not blended but
  // taken from the earlier key, key 2.
  EXPECT_EQ(mem_read16(key(0) + 24 + run_entry::kNumber), 226);
  EXPECT_EQ(mem_read32(key(0) + run_entry::kArray), kArrays + 0x100 * 2);
  EXPECT_EQ(mem_read32(key(0) + 24 + run_entry::kArray), kArrays + 0x100 * 7);
}

TEST_F(AnimTrackRuns, ANegativePackedWordHandlesNoAlphaEntry) {
  // Alpha runs use the whole packed word as a signed budget, not just its key size. With the top
  // bit set it is negative, so the walk ends before its first entry and key 0 keeps what make_run
  // wrote.
  make_run(value_type::kAlpha, 0x80000000u, 2);
  mem_write32(kTrack + at::kPosition, 250);
  advance(0);
  EXPECT_EQ(mem_read16(key(0) + run_entry::kNumber), 0);
  EXPECT_EQ(mem_read32(key(0) + run_entry::kArray), kArrays);
}

TEST_F(AnimTrackRuns, AShareOfZeroEndsTheRun) {
  test::LogCapture log;
  // A zero share would never use up the budget. The share is checked after the entry is handled,
  // so entry 0 is still blended to 225 and the run ends before entry 1.
  make_run(value_type::kAlpha, 0, 3, 0);
  mem_write32(kTrack + at::kPosition, 250);
  advance(0);
  EXPECT_EQ(mem_read16(key(0) + run_entry::kNumber), 225);
  EXPECT_EQ(mem_read16(key(0) + 24 + run_entry::kNumber), 1);  // untouched
  EXPECT_EQ(log.count("run ended"), 1);
}

}  // namespace
}  // namespace gm3::game
