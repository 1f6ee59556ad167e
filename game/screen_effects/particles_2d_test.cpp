// The wave's particle ring: births at a steady rate, one push checked word for word, expiry
// from the front, the rise, the Y and V words of the packets, the projected screen rectangle and
// the draw order around the ring.
#include "game/screen_effects/particles_2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace p2d;
using Names = std::vector<std::string>;

constexpr GuestAddr kBuffer = 0x00400000;

class Particles2dTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_particles_2d_said();
    pause_ = 0;
    ss2DpData = kBuffer;
    tnRandSeed = 0x12345678;
    // A template whose every byte tells where it came from.
    for (uint32_t off = 0; off < kTemplateBytes; ++off) mem_write8(kDiamondTemplate + off, static_cast<uint8_t>(0x40 + off));
  }
  static void set16(uint32_t off, uint16_t v) { mem_write16(kInfo + off, v); }
  static void set8(uint32_t off, uint8_t v) { mem_write8(kInfo + off, v); }
  static uint32_t get16(uint32_t off) { return mem_read16(kInfo + off); }
  static void ring(uint16_t capacity, uint16_t front, uint16_t back) {
    set16(kCapacity, capacity);
    set16(kFront, front);
    set16(kBack, back);
  }
  static uint32_t live() {
    const uint32_t c = get16(kCapacity);
    return (get16(kBack) + c - get16(kFront)) % c;
  }
  static GuestAddr vertex(GuestAddr rec, uint32_t k, uint32_t word) { return rec + kVertexArea + kVertexBytes * k + word; }

  test::GameDoubles doubles;
};

TEST_F(Particles2dTest, BirthsFollowTheRateUntilTheRingIsFull) {
  struct Case {
    uint16_t capacity, life_span;
    std::vector<uint32_t> live_after;  // frame by frame
  };
  const Case cases[] = {
      {8, 4, {2, 4, 6, 7, 7}},   // rate 2.0, one record always free
      {1, 4, {0, 0, 0}},         // always full
      {8, 0, {7, 7, 7}},         // rate 3.4e38: the first frame fills the ring, then no births
      {3, 6, {0, 1, 1, 2, 2}},   // rate 0.5: every second frame
  };
  for (const Case& c : cases) {
    ring(c.capacity, 0, 0);
    set16(kLifeSpan, c.life_span);
    mem_write32(kInfo + kFrameCount, 0);
    std::vector<uint32_t> seen;
    for (size_t f = 0; f < c.live_after.size(); ++f) {
      call_game(&ctx, ssGenerate2DParticle);
      seen.push_back(live());
    }
    EXPECT_EQ(seen, c.live_after) << c.capacity << "/" << c.life_span;
    EXPECT_EQ(mem_read32(kInfo + kFrameCount), c.live_after.size());
  }
}

TEST_F(Particles2dTest, APushWritesTheRecordWordForWord) {
  ring(8, 3, 5);
  set16(kRangeX, 100);
  set16(kRangeY, 50);
  set16(kRangeW, 64);
  set16(kRangeH, 200);
  set8(kRiseSpeed, 30);
  set8(kRiseSpeedJitter, 20);
  set8(kHalfWidth, 16);
  set8(kHalfWidthJitter, 50);
  set8(kUvAmplitude, 10);
  call_game_args(&ctx, ss2DParticlePush_Back, kBuffer);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(get16(kBack), 6u);
  // Seed 0x12345678: tnRand(64) 19, tnRand(40) 34, tnRand(100) 78, tnRand(200) 169 and 132.
  EXPECT_EQ(tnRandSeed.get(), 0x002F2D14u);
  const GuestAddr rec = record(kBuffer, 5);
  EXPECT_EQ(mem_read32(rec + kUvOffsetX), 0x3F30A3D8u);  // (169 - 100) x 10 x 0.001
  EXPECT_EQ(mem_read32(rec + kUvOffsetY), 0x3EA3D70Bu);  // (132 - 100) x 10 x 0.001
  EXPECT_EQ(mem_read16(rec + kPosX), 119u);
  EXPECT_EQ(mem_read16(rec + kPosY), 250u);
  EXPECT_EQ(mem_read16(rec + kAge), 0u);
  EXPECT_EQ(mem_read8(rec + kRecRiseSpeed), 34u);  // 30 x 1.14
  EXPECT_EQ(mem_read8(rec + kRecHalfWidth), 20u);  // 16 x 1.28
  const uint64_t xs[6] = {0x8770, 0x8770, 0x8630, 0x8770, 0x88B0, 0x8770};
  const uint64_t us[6] = {0x77B, 0x77B, 0x63B, 0x77B, 0x8BB, 0x77B};
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(mem_read64(vertex(rec, k, kXyzWord)), xs[k]) << k;
    EXPECT_EQ(mem_read64(vertex(rec, k, kUvWord)), us[k]) << k;
  }
  // Everything else is the template: the header, each vertex's first quadword, the high halves.
  for (uint32_t off = 0; off < kTemplateBytes; ++off) {
    const uint32_t in_vertex = off < kVertexArea ? 0 : (off - kVertexArea) % kVertexBytes;
    if (off >= kVertexArea && (in_vertex == 16 || in_vertex == 32)) {
      off += 7;  // the low doubleword written above
      continue;
    }
    ASSERT_EQ(mem_read8(rec + off), static_cast<uint8_t>(0x40 + off)) << off;
  }
}

TEST_F(Particles2dTest, PushEdges) {
  struct Case {
    const char* what;
    uint16_t capacity, front, back, range_w;
    uint8_t speed, speed_jitter, width, width_jitter;
    uint32_t result, x, speed_out, width_out, draws;
  };
  const Case cases[] = {
      {"ring full", 4, 2, 1, 64, 30, 0, 16, 0, 0, 0, 0, 0, 0},
      {"no capacity", 0, 0, 0, 64, 30, 0, 16, 0, 0, 0, 0, 0, 0},
      {"rangeW 0: x = rangeX - 1", 4, 0, 0, 0, 30, 0, 16, 0, 1, 99, 30, 16, 3},
      {"no jitter keeps small values", 4, 0, 0, 10, 5, 0, 3, 0, 1, 0, 5, 3, 3},
      // Jitter 200: a speed factor of 0 gives 0, raised to 10; a width factor of -1 gives the low
      // 8 bits of -16 (240), lowered to 100.
      {"large jitters", 4, 0, 0, 10, 30, 200, 16, 200, 1, 0, 10, 100, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ring(c.capacity, c.front, c.back);
    set16(kRangeX, 100);
    set16(kRangeW, c.range_w);
    set8(kRiseSpeed, c.speed);
    set8(kRiseSpeedJitter, c.speed_jitter);
    set8(kHalfWidth, c.width);
    set8(kHalfWidthJitter, c.width_jitter);
    test::GameDoubles d;
    std::vector<uint32_t> draws = {0, 100, 0, 100, 100};  // x + 0, then the jitters' draws
    size_t next = 0;
    d.stub("tnRand", [&](Ctx* cx, test::RecordedCall&) {
      cx->set_v0(cx->a0() == 0 ? 0xFFFFFFFFu : draws[next++ % draws.size()]);
    });
    call_game_args(&ctx, ss2DParticlePush_Back, kBuffer);
    EXPECT_EQ(ctx.v0(), c.result);
    const size_t calls = d.calls().size();
    if (c.result == 0) {
      EXPECT_EQ(calls, 0u);  // no random number drawn
      continue;
    }
    const GuestAddr rec = record(kBuffer, c.back);
    EXPECT_EQ(calls, c.draws);
    if (c.range_w == 0) {
      EXPECT_EQ(mem_read16(rec + kPosX), c.x);
    }
    EXPECT_EQ(mem_read8(rec + kRecRiseSpeed), c.speed_out);
    EXPECT_EQ(mem_read8(rec + kRecHalfWidth), c.width_out);
  }
}

TEST_F(Particles2dTest, AParticleRisesAndGoesOnTheFrameItsAgePassesItsLifeSpan) {
  ring(4, 0, 0);
  set16(kRangeY, 50);
  set16(kRangeH, 200);
  set16(kLifeSpan, 3);
  set8(kRiseSpeed, 25);
  call_game_args(&ctx, ss2DParticlePush_Back, kBuffer);
  doubles.stub("ssGenerate2DParticle");  // no further births
  std::vector<uint32_t> heights;
  int frames = 0;
  while (live() != 0 && frames < 10) {
    call_game(&ctx, ss2DParticle_main);
    ++frames;
    if (live() != 0) heights.push_back(mem_read16(record(kBuffer, 0) + kPosY));
  }
  EXPECT_EQ(heights, (std::vector<uint32_t>{250, 248, 245, 243}));  // ages 0 to 3, 2.5 pixels a frame
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(get16(kFront), 1u);
}

TEST_F(Particles2dTest, TheRiseTakesTheBufferOnceThoughItsRecordsCoverItsPointer) {
  // Record 0's height and age lie on ss2DpData itself: the rise rewrites the pointer, and
  // record 1 is still the one after record 0.
  const GuestAddr buffer = ss2DpData.addr() - kPosY;
  ASSERT_EQ(buffer + kAge, ss2DpData.addr() + 2);
  ss2DpData = buffer;
  ring(4, 0, 2);
  set16(kRangeY, 0x10);
  set16(kRangeH, 0x20);
  mem_write16(record(buffer, 1) + kAge, 7);
  doubles.stub("ss2DParticleSetDrawData");
  call_game(&ctx, ssCalc2DParticleOrbit);
  EXPECT_EQ(mem_read16(record(buffer, 1) + kAge), 8u);
  EXPECT_EQ(doubles.calls().size(), 2u);
}

TEST_F(Particles2dTest, LifeCheckLooksOnlyAtLiveIndices) {
  set16(kLifeSpan, 5);
  for (uint32_t i = 0; i < 8; ++i) mem_write16(record(kBuffer, i) + kAge, 9);
  struct Case {
    uint16_t front, back;
    uint32_t index, expired;
  };
  const Case cases[] = {{2, 5, 2, 1}, {2, 5, 5, 0}, {2, 5, 1, 0}, {6, 2, 7, 1}, {6, 2, 1, 1},
                        {6, 2, 3, 0}, {3, 3, 3, 0}, {2, 5, 0x10003, 1}};
  for (const Case& c : cases) {
    ring(8, c.front, c.back);
    call_game_args(&ctx, ss2DParticleLifeCheck, c.index);
    EXPECT_EQ(ctx.v0(), c.expired) << c.front << " " << c.back << " " << c.index;
  }
  mem_write16(record(kBuffer, 3) + kAge, 5);  // not past it yet
  ring(8, 2, 5);
  call_game_args(&ctx, ss2DParticleLifeCheck, 3);
  EXPECT_EQ(ctx.v0(), 0u);
}

// A ring whose back lies at or past its capacity (a start that rewrites the capacity only)
// has no live particles: the expiry ends at once and leaves the ring alone (it popped round
// the slots forever, the front never reaching the back).
TEST_F(Particles2dTest, ExpiryEndsOnARingWhoseBackIsPastItsCapacity) {
  set16(kLifeSpan, 5);
  for (uint32_t i = 0; i < 16; ++i) mem_write16(record(kBuffer, i) + kAge, 9);
  struct Case {
    uint16_t capacity, front, back;
  };
  for (const Case c : {Case{4, 0, 4}, Case{4, 2, 9}, Case{4, 6, 1}, Case{0, 0, 3}}) {
    ring(c.capacity, c.front, c.back);
    call_game(&ctx, ssCalc2DParticleLifeSpan);
    EXPECT_EQ(get16(kFront), c.front) << c.capacity << " " << c.front << " " << c.back;
    EXPECT_EQ(get16(kBack), c.back);
    call_game_args(&ctx, ss2DParticleLifeCheck, c.front);
    EXPECT_EQ(ctx.v0(), 0u);
    call_game_args(&ctx, ss2DParticlePop_Front, kBuffer);
    EXPECT_EQ(ctx.v0(), 0u);
  }
  // A sound ring still expires every particle past its life span.
  ring(8, 6, 2);
  call_game(&ctx, ssCalc2DParticleLifeSpan);
  EXPECT_EQ(get16(kFront), 2u);
}

// However the birth answers, a frame tries no more births than the ring has slots.
TEST_F(Particles2dTest, AFrameTriesNoMoreBirthsThanSlots) {
  doubles.stub("ss2DParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  ring(6, 0, 0);
  set16(kLifeSpan, 0);  // a rate of 3.4e38
  mem_write32(kInfo + kFrameCount, 0);
  call_game(&ctx, ssGenerate2DParticle);
  EXPECT_EQ(doubles.calls_of("ss2DParticlePush_Back").size(), 6u);
}

TEST_F(Particles2dTest, PopTakesTheFrontAndWraps) {
  ring(4, 3, 1);
  call_game_args(&ctx, ss2DParticlePop_Front, kBuffer);
  EXPECT_EQ(ctx.v0(), record(kBuffer, 3));
  EXPECT_EQ(get16(kFront), 0u);
  ring(4, 1, 1);
  call_game_args(&ctx, ss2DParticlePop_Front, kBuffer);
  EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(Particles2dTest, SetDrawDataVerticalWords) {
  struct Case {
    int16_t y;
    uint8_t r;
    float dy;
    uint32_t v[5];  // centre, bottom, left, top, right
  };
  const Case cases[] = {
      {0, 20, -30.0f, {32, 48, 32, 16, 32}},              // wholly above the picture
      {0, 20, 0.0f, {32, 320, 32, 16, 32}},               // the centre above
      {10, 20, 0.0f, {160, 480, 160, 16, 160}},           // the top corner alone
      {100, 20, -0.3f, {1595, 1915, 1595, 1275, 1595}},   // no clamp, truncated
      {440, 20, 30.0f, {7520, 7840, 7520, 7200, 7520}},   // below the picture: not clamped
  };
  ring(8, 0, 0);
  const GuestAddr rec = record(kBuffer, 2);
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 6; ++k) {
      mem_write64(vertex(rec, k, kXyzWord), 0xFFFFFFFFFFFF0000ull | (0x8000 + k));
      mem_write64(vertex(rec, k, kUvWord), 0xFFFFFFFFFFFF0000ull | (0x100 + k));
      mem_write64(vertex(rec, k, kXyzWord) + 8, 0x1111);
    }
    mem_write16(rec + kPosY, static_cast<uint16_t>(c.y));
    mem_write8(rec + kRecHalfWidth, c.r);
    mem_write_f32(rec + kUvOffsetY, c.dy);
    call_game_args(&ctx, ss2DParticleSetDrawData, 2);
    const int32_t ys[5] = {c.y, c.y + c.r, c.y, c.y - c.r, c.y};
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(mem_read64(vertex(rec, k, kUvWord)), (0x100 + k) | static_cast<uint64_t>(c.v[k]) << 32) << c.y << " " << k;
      EXPECT_EQ(mem_read64(vertex(rec, k, kXyzWord)),
                (0x8000 + k) | static_cast<uint64_t>((ys[k] + 2048) * 16 & 0xFFFF) << 32);
      EXPECT_EQ(mem_read64(vertex(rec, k, kXyzWord) + 8), 0x1111u);
    }
    EXPECT_EQ(mem_read64(vertex(rec, 5, kUvWord)), mem_read64(vertex(rec, 1, kUvWord)));
    EXPECT_EQ(mem_read64(vertex(rec, 5, kXyzWord)), mem_read64(vertex(rec, 1, kXyzWord)));
  }
}

TEST_F(Particles2dTest, WaveDrawSendsTheLiveRecordsOldestFirst) {
  struct Case {
    uint16_t capacity, front, back;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {
      {8, 6, 2, {6, 7, 0, 1}}, {8, 2, 5, {2, 3, 4}}, {8, 4, 4, {}},
      {8, 6, 9, {}},  // back beyond the ring: corrupt, not walked
      {0, 1, 2, {}},
  };
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1");
  test::LogCapture log;
  for (const Case& c : cases) {
    doubles.clear_calls();
    ring(c.capacity, c.front, c.back);
    call_game(&ctx, ssBGT_WaveDrawDiamond);
    std::vector<uint32_t> sent;
    for (const test::RecordedCall& r : doubles.calls()) sent.push_back((r.a[0] - kBuffer) / kRecordBytes);
    EXPECT_EQ(sent, c.sent) << c.front << " " << c.back;
  }
  EXPECT_EQ(log.count("the particle ring cannot be used"), 1) << log.text();
}

TEST_F(Particles2dTest, NothingRunsWithoutABuffer) {
  ss2DpData = 0;
  ring(8, 6, 2);
  set16(kLifeSpan, 4);
  test::LogCapture log;
  doubles.stub("gaBGT_ExecDrawCommandData_VIF1");
  doubles.stub("ssGetScreenRange");
  mem_write32(kInfo + kRangeSource, 0x00500000);
  call_game(&ctx, ss2DParticle_main);
  call_game(&ctx, ssBGT_WaveDrawDiamond);
  call_game(&ctx, ssCalc2DParticleOrbit);
  call_game_args(&ctx, ss2DParticlePush_Back, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read64(0), 0u);
  EXPECT_EQ(log.count("no particle buffer"), 1) << log.text();
}

TEST_F(Particles2dTest, MainStepFollowsItsSourceAndThePause) {
  mem_write32(kInfo + kRangeSource, 0x00500000);
  mem_write_f32(kInfo + kSizeDepth, 64.0f);
  set8(kHalfWidth, 7);
  float depth = 2.0f;
  doubles.stub("ssGetScreenRange", [&](Ctx* c, test::RecordedCall&) { c->set_f(0, depth); });
  for (const char* n : {"ssGenerate2DParticle", "ssCalc2DParticleLifeSpan", "ssCalc2DParticleOrbit"}) doubles.stub(n);
  call_game(&ctx, ss2DParticle_main);
  EXPECT_EQ(doubles.names(),
            (Names{"ssGetScreenRange", "ssGenerate2DParticle", "ssCalc2DParticleLifeSpan", "ssCalc2DParticleOrbit"}));
  EXPECT_EQ(doubles.calls()[0].args(2), (test::Words{0x00500000, kInfo}));
  EXPECT_EQ(mem_read8(kInfo + kHalfWidth), 32u);
  depth = -1.0f;  // behind the viewer: the half-width stays
  call_game(&ctx, ss2DParticle_main);
  EXPECT_EQ(mem_read8(kInfo + kHalfWidth), 32u);
  for (uint32_t p : {1u, 5u}) {  // paused without bit 1: nothing
    pause_ = p;
    doubles.clear_calls();
    call_game(&ctx, ss2DParticle_main);
    EXPECT_TRUE(doubles.calls().empty());
  }
  pause_ = 2;
  doubles.clear_calls();
  call_game(&ctx, ss2DParticle_main);
  EXPECT_EQ(doubles.calls().size(), 4u);
}

class ScreenRangeTest : public Particles2dTest {
 protected:
  static constexpr GuestAddr kObject = 0x00500000, kMatrix = 0x00500100, kPoints = 0x00500200, kOut = 0x00500400;
  void SetUp() override {
    Particles2dTest::SetUp();
    for (uint32_t i = 0; i < 16; ++i) mem_write_f32(kMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    mem_write32(kObject + kSrMatrix, kMatrix);
    mem_write32(kObject + kSrPoints, kPoints);
    mem_write_f32(kScreen0 + screen_rec::kD, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSx, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSy, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kCx, 256.0f);
    mem_write_f32(kScreen0 + screen_rec::kCy, 224.0f);
  }
  void points(const std::vector<std::vector<float>>& ps) {
    mem_write16(kObject + kSrPointCount, static_cast<uint16_t>(ps.size()));
    for (size_t i = 0; i < ps.size(); ++i)
      for (uint32_t k = 0; k < 4; ++k) mem_write_f32(kPoints + 16 * static_cast<uint32_t>(i) + 4 * k, ps[i][k]);
  }
  std::vector<uint32_t> range() {
    call_game_args(&ctx, ssGetScreenRange, kObject, kOut);
    return {mem_read16(kOut), mem_read16(kOut + 2), mem_read16(kOut + 4), mem_read16(kOut + 6)};
  }
};

TEST_F(ScreenRangeTest, TheProjectedPointsBound) {
  points({{-50, -40, 2, 1}, {50, -40, 1, 1}, {50, 40, 1, 1}, {-50, 40, 1, 1}});
  EXPECT_EQ(range(), (std::vector<uint32_t>{206, 184, 100, 80}));  // the first point at depth 2: (231, 244)
  EXPECT_EQ(ctx.f(0), 2.0f);
  // Wholly right of the frame: the minimum stays above the clamped maximum.
  points({{1000, 0, 1, 1}, {2000, 10, 1, 1}});
  EXPECT_EQ(range(), (std::vector<uint32_t>{513, 214, 0xFFFF, 10}));
  // A point at depth 0 projects to the largest float and still counts.
  points({{10, 10, 0, 1}, {-10, -10, 1, 1}});
  EXPECT_EQ(range(), (std::vector<uint32_t>{246, 0, 266, 234}));
  EXPECT_EQ(ctx.f(0), 0.0f);
}

TEST_F(ScreenRangeTest, NoPointsAndPointsOutsideMemory) {
  points({});
  ctx.set_f(0, 9.0f);
  EXPECT_EQ(range(), (std::vector<uint32_t>{513, 449, 0xFDFE, 0xFE3E}));
  EXPECT_EQ(ctx.f(0), 0.0f);
  // A list running off the end of main memory: only the points inside it are read.
  mem_write32(kObject + kSrPoints, 0x01FFFFF0);
  mem_write16(kObject + kSrPointCount, 0xFFFF);
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(0x01FFFFF0 + 4 * k, k == 2 ? 1.0f : k == 3 ? 1.0f : 8.0f);
  test::LogCapture log;
  EXPECT_EQ(range(), (std::vector<uint32_t>{264, 216, 0, 0}));
  EXPECT_EQ(log.count("ssGetScreenRange: the point list at 01FFFFF0 leaves guest memory at point 1 of 65535"), 1)
      << log.text();
}

// Each point takes its cost from the frame's share: a share one unit short of the walk's ends it
// before the last point, and the rectangle written is that of the points measured so far.
TEST_F(ScreenRangeTest, ASpentShareEndsThePointsWithTheRectangleSoFar) {
  points({{-50, -40, 2, 1}, {50, -40, 1, 1}, {50, 40, 1, 1}, {-60, 60, 1, 1}});
  work_share_open();
  EXPECT_EQ(range(), (std::vector<uint32_t>{196, 164, 110, 100}));
  EXPECT_FALSE(work_share_spent());
  const uint64_t whole = kWorkShareUnits - work_share_left();
  ASSERT_GT(whole, 0u);
  work_share_open(whole);
  EXPECT_EQ(range(), (std::vector<uint32_t>{196, 164, 110, 100}));
  EXPECT_FALSE(work_share_spent());
  work_share_open(whole - 1);
  EXPECT_EQ(range(), (std::vector<uint32_t>{231, 184, 75, 80}));  // the first three points
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(ctx.f(0), 2.0f);
  work_share_open();
}

// Points in the kernel's memory are none: the rectangle is that of no points.
TEST_F(ScreenRangeTest, PointsInTheKernelsMemoryAreNone) {
  constexpr GuestAddr kLow = 0x100;
  mem_write32(kObject + kSrPoints, kLow);
  mem_write16(kObject + kSrPointCount, 2);
  for (uint32_t k = 0; k < 8; ++k) mem_write_f32(kLow + 4 * k, k % 4 >= 2 ? 1.0f : 8.0f);
  ctx.set_f(0, 9.0f);
  test::LogCapture log;
  EXPECT_EQ(range(), (std::vector<uint32_t>{513, 449, 0xFDFE, 0xFE3E}));
  EXPECT_EQ(ctx.f(0), 0.0f);
  EXPECT_EQ(log.count("ssGetScreenRange: the point list at 00000100 leaves guest memory at point 0 of 2"), 1)
      << log.text();
}


// An object, or its matrix, in the kernel's memory or past the end of memory is not followed:
// the rectangle is that of no points, and nothing is read there.
TEST_F(ScreenRangeTest, AnObjectOrMatrixOutsideTheGameMemoryHasNoPoints) {
  constexpr GuestAddr kLowObject = 0x100, kLowMatrix = 0x200;
  points({{-50, -40, 2, 1}, {50, 40, 1, 1}});
  // Copies of the object and its matrix where the kernel's memory is.
  for (uint32_t k = 0; k < 16; k += 4) mem_write32(kLowObject + k, mem_read32(kObject + k));
  for (uint32_t k = 0; k < 64; k += 4) mem_write32(kLowMatrix + k, mem_read32(kMatrix + k));
  struct Case {
    const char* what;
    GuestAddr object, matrix;
    const char* said;
  };
  const Case cases[] = {
      {"object in the kernel's memory", kLowObject, kMatrix, "lies outside the game's memory; no points"},
      {"object past the end of memory", kGuestRamBytes - 8, kMatrix, "lies outside the game's memory; no points"},
      {"matrix in the kernel's memory", kObject, kLowMatrix, "has no matrix in the game's memory"},
      {"matrix past the end of memory", kObject, kGuestRamBytes - 16, "has no matrix in the game's memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_particles_2d_said();
    reset_unmapped_count_for_tests();
    mem_write32(kObject + kSrMatrix, c.matrix);
    mem_write32(kLowObject + kSrMatrix, c.matrix);
    ctx.set_f(0, 9.0f);
    test::LogCapture log;
    call_game_args(&ctx, ssGetScreenRange, c.object, kOut);
    EXPECT_EQ((std::vector<uint32_t>{mem_read16(kOut), mem_read16(kOut + 2), mem_read16(kOut + 4), mem_read16(kOut + 6)}),
              (std::vector<uint32_t>{513, 449, 0xFDFE, 0xFE3E}));
    EXPECT_EQ(ctx.f(0), 0.0f);
    EXPECT_EQ(unmapped_access_count(), 0u);
    EXPECT_EQ(log.count(c.said), 1) << log.text();
  }
}

}  // namespace
}  // namespace gm3::game
