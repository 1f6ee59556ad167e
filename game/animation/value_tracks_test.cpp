#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/work_share.h"
#include "tests/support/animation_scene.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::fbits;

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;
namespace ob = anim_object;
using S = test::AnimationScene;

constexpr float kFltMax = 3.4028234663852886e38f;

uint32_t fb(float f) { return float_bits(f); }
class ValueTracks : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    scene_ = std::make_unique<S>();
  }
  void run() {
    call_game_args(&ctx, game::EA_010, S::kRecord, S::kTable);
    EXPECT_EQ(ctx.sp(), S::kStackTop);
    EXPECT_EQ(ctx.v0(), 0u);
  }
  // The values of every value type in key 0 of the tracks of make_all().
  void make_all(int8_t state = 1) {
    const uint32_t packed_n4 = 4u << at::kFractionShift;
    scene_->make({{0,
                   {{vt::kFloat14, state},
                    {vt::kNumber, state},
                    {vt::kVector, state},
                    {vt::kFloat9, state},
                    {vt::kUv, state},
                    {vt::kPattern, state}}},
                  {1, {{vt::kVertices, state, packed_n4 | 10}, {vt::kNormals, state, 10}, {vt::kAlpha, state, 10}}}});
    const GuestAddr k = S::kKeys;
    mem_write16(k + 0x000 + 8, 0x1234);                    // 33
    mem_write16(k + 0x100 + 8, 0xFFF3);                    // 34: -13
    S::put_s16s(k + 0x200 + 8, {0x4080, 0x40C0, 0x4100});  // 41: 4, 6, 8
    mem_write16(k + 0x300 + 8, 0x0600);                    // 42: 3.0
    mem_write_f32(k + 0x400 + 8, 5.0f);                    // 51: u, v, group 1
    mem_write_f32(k + 0x400 + 12, 6.0f);
    mem_write16(k + 0x400 + 28, 1);
    mem_write16(k + 0x500 + 8, 3);  // 52: word 3, group 2
    mem_write16(k + 0x500 + 10, 2);
    S::group(1, 2, 2);
    S::group_objects(2, {3, 1});
    S::group(2, 0, 2);
    S::group_objects(0, {0, 2});
    mem_write32(S::kPatternWords + 12, 0xCAFEF00D);
    // 61: one entry of two packed positions for object 1, n = 4.
    S::run_entry(k + 0x600, 0, 10, S::kSources, 2, 1);
    S::put_s16s(S::kSources, {16, 32, 48, -16, 0, 8});
    // 62: one entry of two normals for object 2.
    S::run_entry(k + 0x700, 0, 10, S::kSources + 0x100, 2, 2);
    S::put_s16s(S::kSources + 0x100, {16384, 0, 0, 0, -16384, 0});
    // 72: one entry of two base alphas for object 4, 100 %.
    S::run_entry(k + 0x800, 0, 10, S::kSources + 0x200, 2, 4, 100);
    mem_write8(S::kSources + 0x200, 100);
    mem_write8(S::kSources + 0x201, 0xF6);  // -10

    // The present values.
    mem_write16(S::part(0) + anim_part::kPackedValue, 0x4000);  // 1.0
    mem_write16(S::part(0) + anim_part::kNumber, 10);
    S::put_floats(S::part(0) + mp::kExtraVector, {1, 2, 3, 1});
    S::put_floats(S::part(0) + mp::kScale, {2, 7, 8, 9});
    for (uint32_t n = 0; n < S::kObjects; ++n) {
      S::put_floats(S::ga(n) + ob::kU, {1, 2});
      S::put_floats(S::vertices(n), {4, 4, 4, 1, 4, 4, 4, 1});
      mem_write32(S::pattern_target(n), 0x11111111);
      for (uint32_t k2 = 0; k2 < 2; ++k2) mem_write32(S::colour(n, k2), 0x80402010);
    }
  }

  std::unique_ptr<S> scene_;
};

TEST_F(ValueTracks, WithoutABlendEveryTypeTakesKeyZerosValue) {
  S::blend_state(0, 1, 10);
  make_all();
  run();
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kPackedValue), 0x1234);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 0xFFF3);
  EXPECT_EQ(S::words(S::part(0) + mp::kExtraVector, 4), fbits({4, 6, 8, 1}));
  EXPECT_EQ(S::words(S::part(0) + mp::kScale, 4), fbits({3, 7, 8, 9}));  // x only
  for (uint32_t n : {1u, 3u}) EXPECT_EQ(S::words(S::ga(n) + ob::kU, 2), fbits({5, 6})) << n;
  for (uint32_t n : {0u, 2u}) EXPECT_EQ(S::words(S::ga(n) + ob::kU, 2), fbits({1, 2})) << n;
  for (uint32_t n = 0; n < S::kObjects; ++n) {
    EXPECT_EQ(mem_read32(S::pattern_target(n)), n == 0 || n == 2 ? 0xCAFEF00D : 0x11111111u) << n;
  }
  EXPECT_EQ(S::words(S::vertices(1), 8), fbits({1, 2, 3, 1, -1, 0, 0.5f, 1}));
  EXPECT_EQ(S::words(S::vertices(0), 4), fbits({4, 4, 4, 1}));
  EXPECT_EQ(S::words(S::normals(2), 8), fbits({1, 0, 0, 0, 0, -1, 0, 0}));
  EXPECT_EQ(S::words(S::colour(4, 0), 2), (std::vector<uint32_t>{0x64402010, 0xF6402010}));
  for (uint32_t t = 0; t < 6; ++t) EXPECT_EQ(S::state(S::track(0, t)), 1) << t;
}

// R = 3, L = 4 and a play rate of 0: the weights (0.75, 0.25).
TEST_F(ValueTracks, ABlendMixesThePresentValueWithKeyZero) {
  S::blend_state(3, 1, 4);
  make_all();
  run();
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kPackedValue), 0x348D);  // 0.75 + 0.25 x 0x1234 / 16384
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 4);            // 7.5 - 3.25 = 4.25
  EXPECT_EQ(S::words(S::part(0) + mp::kExtraVector, 4), fbits({1.75f, 3, 4.25f, 1}));
  EXPECT_EQ(S::words(S::part(0) + mp::kScale, 4), fbits({2.25f, 7, 8, 9}));
  for (uint32_t n : {1u, 3u}) EXPECT_EQ(S::words(S::ga(n) + ob::kU, 2), fbits({2, 3})) << n;
  EXPECT_EQ(mem_read32(S::pattern_target(2)), 0xCAFEF00Du);  // patterns never blend
  // (4, 4, 4, 1) x 0.75 + (1, 2, 3, 1) x 0.25 and with (-1, 0, 0.5, 1).
  EXPECT_EQ(S::words(S::vertices(1), 8), fbits({3.25f, 3.5f, 3.75f, 1, 2.75f, 3, 3.125f, 1}));
  // Alpha: -128 x 0.75 + 100 x 0.25 = -71; -128 x 0.75 - 10 x 0.25 = -98.5 -> -98.
  EXPECT_EQ(S::words(S::colour(4, 0), 2), (std::vector<uint32_t>{0xB9402010, 0x9E402010}));
}

TEST_F(ValueTracks, AnEndedTrackIsAppliedPlainlyOnceThenLeft) {
  S::blend_state(3, 1, 4);
  scene_->make({{0, {{vt::kNumber, at::kEnded}, {vt::kRotation, at::kEnded}, {vt::kFloat14, 0}, {vt::kFloat9, 2}}}});
  mem_write16(S::kKeys + 8, 40);
  mem_write16(S::kKeys + 0x200 + 8, 0x1234);
  mem_write16(S::kKeys + 0x300 + 8, 0x0600);
  const std::vector<uint32_t> local = S::words(S::part(0) + mp::kLocalMatrix, 16);
  run();
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 40);
  EXPECT_EQ(S::state(S::track(0, 0)), at::kStopped);
  EXPECT_EQ(S::state(S::track(0, 1)), at::kEnded);  // a transform track is passed over
  EXPECT_EQ(S::words(S::part(0) + mp::kLocalMatrix, 16), local);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kPackedValue), 0);  // state 0: not applied
  EXPECT_EQ(mem_read32(S::part(0) + mp::kScale), 0u);              // state 2: not applied
  mem_write16(S::kKeys + 8, 99);
  run();
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 40);
}

struct WeightCase {
  const char* name;
  int32_t r, d, l;
  uint8_t rate;  // step = 2 x rate
  float w0, w1;
};

TEST_F(ValueTracks, BlendWeightsFollowTheRemainingTicks) {
  const WeightCase cases[] = {
      {"R = L, step 0", 10, 1, 10, 0, 1.0f, 0.0f},
      {"R = L, step 0, D < 0", 10, -1, 10, 0, 0.0f, 1.0f},
      {"R = step", 2, 1, 10, 1, 0.0f, 1.0f},
      {"R < step", 1, 1, 10, 1, 0.0f, 1.0f},
      {"R = 2L", 20, 1, 10, 0, 2.0f, -1.0f},
      {"L = 0, R above the step", 5, 1, 0, 1, kFltMax, -kFltMax},
      {"L = 0, R at the step", 2, 1, 0, 1, kFltMax, -kFltMax},
      {"L = 0, R below the step", 1, 1, 0, 1, 0.0f, 1.0f},
      {"R = 5, L = 10, step 2", 5, 1, 10, 1, 0.3f, 0.7f},
  };
  for (const WeightCase& c : cases) {
    test::GameDoubles doubles;
    std::vector<float> seen;
    doubles.stub("asInterpolateNumber", [&](Ctx* ctx, test::RecordedCall&) {
      seen = {mem_read_f32(ctx->a0()), mem_read_f32(ctx->a0() + 4)};
      ctx->set_f(0, 0.0f);
    });
    S::blend_state(c.r, c.d, c.l);
    scene_->make({{0, {{vt::kNumber, 1, 0, c.rate}}}});
    mem_write16(S::kKeys + 8, 5);
    run();
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(fb(seen[0]), fb(c.w0)) << c.name;
    EXPECT_EQ(fb(seen[1]), fb(c.w1)) << c.name;
  }
}

// The whole numbers of a blend are truncated and saturated before their low bits are kept.
TEST_F(ValueTracks, BlendedNumbersSaturate) {
  S::blend_state(5, 1, 0);  // weights (FLT_MAX, -FLT_MAX)
  scene_->make({{0, {{vt::kNumber}}}, {1, {{vt::kNumber}}}});
  mem_write16(S::part(0) + anim_part::kNumber, 1);       // FLT_MAX -> 0x7FFFFFFF
  mem_write16(S::part(1) + anim_part::kNumber, 0xFFFF);  // -FLT_MAX -> 0x80000000
  run();
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 0xFFFF);
  EXPECT_EQ(mem_read16(S::part(1) + anim_part::kNumber), 0x0000);
}

struct AlphaCase {
  int8_t base;
  int16_t percent;
  uint8_t stored;
};

TEST_F(ValueTracks, VertexAlphaIsBaseTimesPercentCappedAt127) {
  const AlphaCase cases[] = {{100, 150, 127}, {50, 50, 25}, {-10, 100, 0xF6}, {60, -50, 0xE2}, {3, 33, 0}};
  S::blend_state(0, 1, 10);
  scene_->make({{0, {{vt::kAlpha, 1, 5}}}});
  for (uint32_t i = 0; i < 5; ++i) {
    mem_write8(S::kSources + i, static_cast<uint8_t>(cases[i].base));
    S::run_entry(S::kKeys, i, 1, S::kSources + i, 1, i, cases[i].percent);
    mem_write32(S::colour(i, 0), 0x55443322);
  }
  run();
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(mem_read32(S::colour(i, 0)), 0x00443322u | (uint32_t{cases[i].stored} << 24)) << i;
  }
}

TEST_F(ValueTracks, PatternGroupsOfCountZeroTouchNoObject) {
  S::blend_state(0, 1, 10);
  scene_->make({{0, {{vt::kUv}, {vt::kPattern}}}});
  mem_write16(S::kKeys + 28, 4);
  mem_write16(S::kKeys + 0x100 + 10, 4);
  S::group(4, 0, 0);
  S::group_objects(0, {0, 1, 2});
  for (uint32_t n = 0; n < S::kObjects; ++n) {
    S::put_floats(S::ga(n) + ob::kU, {1, 2});
    mem_write32(S::pattern_target(n), 0x11111111);
  }
  run();
  for (uint32_t n = 0; n < S::kObjects; ++n) {
    EXPECT_EQ(S::words(S::ga(n) + ob::kU, 2), fbits({1, 2})) << n;
    EXPECT_EQ(mem_read32(S::pattern_target(n)), 0x11111111u) << n;
  }
}

// Every UV track of a call may name the same group of 32,767 objects. Each object a group walk
// visits takes its cost from the frame's work share, after the track's visit and application:
// 200 such blended tracks are applied while a share of two whole groups and 500 objects lasts.
TEST_F(ValueTracks, GroupsNamedByEveryTrackEndWhereTheShareIsSpent) {
  constexpr GuestAddr kNumbers = 0x01000000;  // all 0: object 0 each time
  constexpr uint32_t kTrackCount = 200, kObjectsInGroup = 32767, kWhole = 2, kRest = 500;
  S::blend_state(5, 1, 10);
  scene_->make({{0, std::vector<test::AnimTrackDef>(kTrackCount, test::AnimTrackDef{vt::kUv})}});
  for (uint32_t k = 0; k < kTrackCount; ++k) mem_write32(S::track(0, k) + at::kKey0, S::kKeys);
  mem_write16(S::kKeys + 28, 0);  // group 0
  S::group(0, 0, static_cast<uint16_t>(kObjectsInGroup));
  mem_write32(S::kTable + bank_table::kPatternObjects, kNumbers);
  uint64_t blends = 0;
  install_game_double(game::asInterpolateVector, [&](Ctx*) { ++blends; });
  const uint64_t a_track = anim_exec::kRunVisitUnits + anim_exec::value_units(true);
  work_share_open(anim_exec::kBindingVisitUnits + kWhole * (a_track + anim_exec::kUvObjectBlendedUnits * kObjectsInGroup) + a_track +
                  anim_exec::kUvObjectBlendedUnits * kRest + 1);
  run();
  remove_game_double(game::asInterpolateVector);
  EXPECT_EQ(blends, kWhole * kObjectsInGroup + kRest);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A UV key is 2-byte aligned: its halves are copied as they stand.
TEST_F(ValueTracks, UvKeysNeedOnlyTwoByteAlignment) {
  S::blend_state(0, 1, 10);
  scene_->make({{0, {{vt::kUv}}}});
  const GuestAddr key = S::kKeys + 0x802;
  mem_write32(S::track(0, 0) + at::kKey0, key);
  S::put_s16s(key + 8, {0x1111, 0x2222, 0x3333, 0x4444});
  mem_write16(key + 28, 0);
  S::group(0, 0, 1);
  S::group_objects(0, {5});
  run();
  EXPECT_EQ(S::words(S::ga(5) + ob::kU, 2), (std::vector<uint32_t>{0x22221111, 0x44443333}));
}

struct SkipCase {
  const char* name;
  uint32_t packed;
  int32_t r;
};

// Marked elements keep the vertex they have: a packed x of -32768, a vector source's w of
// 0.0 in the plain copy, a destination's w of 0.0 in the blend.
TEST_F(ValueTracks, SkipMarkersLeaveVerticesAlone) {
  const uint32_t skip = at::kSkipFlag, vec = at::kVectorFlag;
  const SkipCase cases[] = {{"packed plain", skip | 2, 0},
                            {"packed blend", skip | 2, 3},
                            {"vector plain", skip | vec | 2, 0},
                            {"vector blend", skip | vec | 2, 3}};
  for (const SkipCase& c : cases) {
    S::blend_state(c.r, 1, 4);
    scene_->make({{0, {{vt::kVertices, 1, c.packed}}}});
    S::run_entry(S::kKeys, 0, 2, S::kSources, 2, 0);
    const bool vector = (c.packed & vec) != 0;
    if (vector) {
      S::put_floats(S::kSources, {8, 8, 8, 0, 8, 0, -4, 1});
    } else {
      S::put_s16s(S::kSources, {-32768, 8, 8, 8, 0, -4});
    }
    // With the vector blend, the destination's first w is the marker instead.
    S::put_floats(S::vertices(0), {4, 4, 4, (vector && c.r != 0) ? 0.0f : 1.0f, 4, 4, 4, 1});
    if (vector && c.r != 0) mem_write_f32(S::kSources + 12, 1.0f);
    const std::vector<uint32_t> first = S::words(S::vertices(0), 4);
    run();
    EXPECT_EQ(S::words(S::vertices(0), 4), first) << c.name;
    const std::vector<uint32_t> second = c.r == 0 ? fbits({8, 0, -4, 1}) : fbits({5, 3, 2, 1});
    EXPECT_EQ(S::words(S::vertices(0) + 16, 4), second) << c.name;
  }
}

struct RunCallCase {
  const char* name;
  int type;
  uint32_t packed;
  int32_t r;
  const char* routine;
  std::vector<uint32_t> args;  // a0-a3, t0-t2
};

TEST_F(ValueTracks, RunsReachTheirRoutinesWithTheirRegisters) {
  const uint32_t skip = at::kSkipFlag, vec = at::kVectorFlag, n5 = 5u << at::kFractionShift;
  const GuestAddr dst = S::vertices(3), src = S::kSources, nrm = S::normals(3);
  const GuestAddr w = S::kStackTop - 352 + 256;  // the weights record of the run's frame
  const uint32_t mark = 0xFFFF8000u;
  const RunCallCase cases[] = {
      {"packed", vt::kVertices, n5 | 7, 0, "asContZipTrans2Trans_XYZ1", {dst, src, 7, 5}},
      {"packed, skip", vt::kVertices, n5 | skip | 7, 0, "asContZipTrans2Trans_XYZ1_nw", {dst, src, 7, 5, mark}},
      {"vector", vt::kVertices, vec | 7, 0, "asMemCopy128c", {dst, src, 7}},
      {"vector, skip", vt::kVertices, vec | skip | 7, 0, "asMemCopy128c_nw", {dst, src, 7}},
      {"packed blend", vt::kVertices, n5 | 7, 3, "asContInterpolateGA_VECTORZipTrans_XYZ1", {dst, dst, src, w, 7, 5}},
      {"packed blend, skip",
       vt::kVertices,
       n5 | skip | 7,
       3,
       "asContInterpolateGA_VECTORZipTrans_XYZ1_nw",
       {dst, dst, src, w, 7, 5, mark}},
      {"vector blend", vt::kVertices, vec | 7, 3, "asContInterpolateVector", {dst, dst, src, w, 7}},
      {"vector blend, skip", vt::kVertices, vec | skip | 7, 3, "asContInterpolateVector_nw", {dst, dst, src, w, 7}},
      {"normals", vt::kNormals, 7, 0, "asContZipNormal2Normal_XYZ0", {nrm, src, 7}},
      {"normals blend", vt::kNormals, 7, 3, "asContInterpolateGA_VECTORZipNormal_XYZ0", {nrm, nrm, src, w, 7}},
  };
  for (const RunCallCase& c : cases) {
    test::GameDoubles doubles;
    float f12 = -1.0f;
    doubles.stub(c.routine, [&](Ctx* ctx, test::RecordedCall&) { f12 = ctx->f(12); });
    S::blend_state(c.r, 1, 4);
    scene_->make({{0, {{c.type, 1, c.packed}}}});
    S::run_entry(S::kKeys, 0, 7, src, 7, 3);
    ctx.set_f(12, 9.0f);
    run();
    ASSERT_EQ(doubles.calls().size(), 1u) << c.name;
    const test::RecordedCall& call = doubles.calls()[0];
    const uint32_t regs[7] = {call.a[0], call.a[1], call.a[2], call.a[3], call.t[0], call.t[1], call.t[2]};
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(regs[i], c.args[i]) << c.name << " register " << i;
    if (std::string(c.routine).ends_with("Vector_nw") || std::string(c.routine).ends_with("128c_nw")) {
      EXPECT_EQ(fb(f12), 0u) << c.name;
    }
  }
}

TEST_F(ValueTracks, ARunEndsWhenItsBudgetIsSpent) {
  S::blend_state(0, 1, 10);
  // Budget 10: shares 4 and 6 apply two entries; the third is never reached.
  scene_->make({{0, {{vt::kVertices, 1, at::kVectorFlag | 10}}}});
  for (uint32_t i = 0; i < 3; ++i) {
    S::put_floats(S::vertices(i), {7, 7, 7, 7});
    S::run_entry(S::kKeys, i, i == 0 ? 4 : 6, S::kSources + 16 * i, 1, i);
    S::put_floats(S::kSources + 16 * i, {float(i), 0, 0, 1});
  }
  run();
  EXPECT_EQ(S::words(S::vertices(0), 1), fbits({0}));
  EXPECT_EQ(S::words(S::vertices(1), 1), fbits({1}));
  EXPECT_EQ(S::words(S::vertices(2), 1), fbits({7}));
  // A first share at least the budget: one entry.
  mem_write32(S::kKeys + run_entry::kShare, 10);
  mem_write_f32(S::kSources + 16, 9.0f);
  run();
  EXPECT_EQ(S::words(S::vertices(1), 1), fbits({1}));
}

// A share of 0 or less would never spend the budget: the run ends after that entry.
TEST_F(ValueTracks, AShareOfZeroOrLessEndsTheRun) {
  for (int32_t share : {0, -5}) {
    test::LogCapture log;
    S::blend_state(0, 1, 10);
    scene_->make({{0, {{vt::kVertices, 1, at::kVectorFlag | 10}}}});
    S::run_entry(S::kKeys, 0, share, S::kSources, 1, 0);
    S::run_entry(S::kKeys, 1, 10, S::kSources + 16, 1, 1);
    S::put_floats(S::kSources, {1, 1, 1, 1, 2, 2, 2, 2});
    S::put_floats(S::vertices(1), {0, 0, 0, 0});
    run();
    EXPECT_EQ(S::words(S::vertices(0), 4), fbits({1, 1, 1, 1})) << share;
    EXPECT_EQ(S::words(S::vertices(1), 4), fbits({0, 0, 0, 0})) << share;
    EXPECT_EQ(log.count("budget share"), 1) << share;
  }
}

TEST_F(ValueTracks, BrokenRecordsWriteNothing) {
  test::LogCapture log;
  S::blend_state(0, 1, 10);
  // An element count above 2^20, and a binding naming part 3 of 3.
  scene_->make({{0, {{vt::kAlpha, 1, 1}, {vt::kVertices, 1, at::kVectorFlag | 1}}}, {3, {{vt::kNumber}}}});
  S::run_entry(S::kKeys, 0, 1, S::kSources, (1u << 20) + 1, 0, 100);
  S::run_entry(S::kKeys + 0x100, 0, 1, S::kSources, 0x80000000u, 0);
  mem_write8(S::kSources, 50);
  mem_write32(S::colour(0, 0), 0x11223344);
  S::put_floats(S::vertices(0), {4, 4, 4, 1});
  mem_write16(S::kKeys + 0x200 + 8, 77);
  const uint32_t beyond = S::part(3) + anim_part::kNumber;
  run();
  EXPECT_EQ(mem_read32(S::colour(0, 0)), 0x11223344u);
  EXPECT_EQ(S::words(S::vertices(0), 4), fbits({4, 4, 4, 1}));
  EXPECT_EQ(mem_read16(beyond), 0);
  EXPECT_EQ(log.count("beyond any object"), 2);
  EXPECT_EQ(log.count("model part 3 of 3"), 1);
}

// A behaviour's runs are applied whole however many elements they hold in all: 130 runs of an
// object's 32,767 colour entries (an object's vertex count is 16 bits) are all applied.
TEST_F(ValueTracks, RunsOfMillionsOfElementsAreAppliedWhole) {
  constexpr uint32_t kItems = 130, kCount = 32767;
  constexpr GuestAddr kBigColours = 0x01000000;
  S::blend_state(0, 1, 10);
  scene_->make({{0, {{vt::kAlpha, 1, kItems}}}});
  mem_write32(S::ga(0) + ob::kColours, kBigColours);
  for (uint32_t i = 0; i < kItems; ++i)
    S::run_entry(S::kKeys, i, 1, S::kSources, kCount, 0, static_cast<int16_t>(i + 1 == kItems ? 50 : 100));
  for (uint32_t k = 0; k < kCount; ++k) mem_write8(S::kSources + k, 100);
  run();
  const auto alpha = [&](uint32_t k) { return mem_read8(kBigColours + ob::kBlockHeader + ob::kColourBytes * k + ob::kAlphaByte); };
  EXPECT_EQ(alpha(0), 50u);
  EXPECT_EQ(alpha(kCount - 1), 50u);
}

// A run's items and the elements each writes take their cost from the frame's work share before
// they are written: ten items of an object's 32,767 colour entries (each item's percentage its
// number) are all applied with the frame's share, and a share that gives the track and two whole
// items ends the run there, the third item writing nothing.
TEST_F(ValueTracks, RunItemsAndTheirElementsEndWhereTheShareIsSpent) {
  constexpr uint32_t kItems = 10, kCount = 32767, kWhole = 2;
  constexpr GuestAddr kBigColours = 0x01000000;
  S::blend_state(0, 1, 10);
  mem_write32(S::ga(0) + ob::kColours, kBigColours);
  for (uint32_t i = 0; i < kItems; ++i) S::run_entry(S::kKeys, i, 1, S::kSources, kCount, 0, static_cast<int16_t>(i + 1));
  for (uint32_t k = 0; k < kCount; ++k) mem_write8(S::kSources + k, 100);
  const auto alpha = [&](uint32_t k) {
    return uint32_t{mem_read8(kBigColours + ob::kBlockHeader + ob::kColourBytes * k + ob::kAlphaByte)};
  };
  const uint64_t an_item = anim_exec::kRunItemUnits + anim_exec::kRunElementUnits * kCount;
  const struct {
    uint64_t share;
    uint32_t last_item;  // the number of the last item applied
  } cases[] = {
      {kWorkShareUnits, kItems},
      {anim_exec::kBindingVisitUnits + anim_exec::kRunVisitUnits + anim_exec::value_units(false) + kWhole * an_item +
           anim_exec::kRunItemUnits,
       kWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    scene_->make({{0, {{vt::kAlpha, 1, kItems}}}});  // the track playing again
    work_share_open(c.share);
    run();
    EXPECT_EQ(alpha(0), c.last_item);
    EXPECT_EQ(alpha(kCount - 1), c.last_item);
    EXPECT_EQ(work_share_spent(), c.last_item != kItems);
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
