#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "tests/support/hang_alarm.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/animation_scene.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::fbits;

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;

constexpr GuestAddr kTable = 0x01960000;     // BankDataTable
constexpr GuestAddr kX = 0x01970000;         // model-part table, three parts
constexpr GuestAddr kRecord = 0x01968000;    // BehaviorRecord
constexpr GuestAddr kTracks = 0x01969000;    // binding b's tracks at + 0x200 b
constexpr GuestAddr kKeys = 0x0196C000;      // key 0 of track t at + 0x40 t
constexpr GuestAddr kOut = 0x01975000;       // the caller's matrix
constexpr GuestAddr kScratch = 0x01976000;
constexpr float kFltMax = 3.4028234663852886e38f;
constexpr uint32_t kPositioningPart = 1;

struct TrackDef {
  int type;
  int8_t state = 1;
  uint8_t mode = 0;
  uint8_t rate = 1;
  uint32_t packed = 0;
};

std::vector<uint32_t> words(GuestAddr a, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read32(a + 4 * i));
  return v;
}

class Pose : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    anim_play_slow = 100;
    gGlobalNextTicksInterval = 2;  // rate 1: an advance of 2 ticks
    mem_write32(kTable + bank_table::kModelParts, kX);
    mem_write16(kX + model_parts::kPartCount, 3);
    for (uint32_t p = 0; p < 3; ++p) {
      const GuestAddr part = model_parts::record(kX, p);
      mem_write64(part + mp::kNameKey, p == kPositioningPart ? PositioningPartKey : 0x5000 + p);
      for (uint32_t i = 0; i < 16; ++i) {  // identity pre-matrix and local matrix, unit scale
        mem_write_f32(part + mp::kPreMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
        mem_write_f32(part + mp::kLocalMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
      }
      for (uint32_t i = 0; i < 4; ++i) mem_write_f32(part + mp::kScale + 4 * i, 1.0f);
    }
    doubles_.stub("SetExecuteAnimationHistory", 0);
    doubles_.stub("asStartAnimation", 0);
    doubles_.stub("asBehaviorActEndAnimation", 0);
    doubles_.stub("InterpolateAnimationKey", [this](Ctx* ctx, test::RecordedCall&) {
      const auto it = ends_.find(ctx->a0());
      ctx->set_v0(it == ends_.end() ? 0 : it->second);
    });
  }
  GuestAddr part(uint32_t p) const { return model_parts::record(kX, p); }
  GuestAddr track(uint32_t binding, uint32_t k) const { return kTracks + 0x200 * binding + at::kBytes * k; }
  GuestAddr key0(GuestAddr t) const { return mem_read32(t + at::kKey0); }

  // Bindings: (part number, tracks).
  void make(const std::vector<std::pair<int16_t, std::vector<TrackDef>>>& bindings) {
    mem_write16(kRecord + behavior::kBindingCount, static_cast<uint16_t>(bindings.size()));
    uint32_t n = 0;
    for (uint32_t b = 0; b < bindings.size(); ++b) {
      const GuestAddr bind = behavior::binding(kRecord, b);
      mem_write16(bind + behavior::kPartNo, static_cast<uint16_t>(bindings[b].first));
      mem_write16(bind + behavior::kTrackCount, static_cast<uint16_t>(bindings[b].second.size()));
      mem_write32(bind + behavior::kTracks, track(b, 0));
      for (uint32_t k = 0; k < bindings[b].second.size(); ++k) {
        const TrackDef& d = bindings[b].second[k];
        const GuestAddr t = track(b, k);
        const GuestAddr key = kKeys + 0x40 * n++;
        mem_write32(t + at::kKey0, key);
        mem_write32(t + at::kPacked, 32 | d.packed);
        mem_write8(t + at::kState, static_cast<uint8_t>(d.state));
        mem_write8(t + at::kType, static_cast<uint8_t>(d.type));
        mem_write8(t + at::kRate, d.rate);
        mem_write8(t + at::kMode, d.mode);
        put_key_value(key, d);
      }
    }
  }
  // A value of each pose type in key 0.
  static void put_key_value(GuestAddr key, const TrackDef& d) {
    switch (d.type) {
      case vt::kRotation:
      case vt::kPreRotation:  // a quarter turn about z
        mem_write16(key + 8, 0);
        mem_write16(key + 10, 0);
        mem_write16(key + 12, 11585);
        mem_write16(key + 14, 11585);
        break;
      case vt::kTranslation:
      case vt::kPreTranslation:
        mem_write16(key + 8, 16);  // n = 4: 1, 2, 3
        mem_write16(key + 10, 32);
        mem_write16(key + 12, 48);
        for (uint32_t i = 0; i < 4; ++i) mem_write_f32(key + 16 + 4 * i, 5.0f + static_cast<float>(i));
        break;
      case vt::kScale:
        mem_write16(key + 8, 0x4000);  // 2.0
        mem_write16(key + 10, 0x4040);  // 3.0
        mem_write16(key + 12, 0x4080);  // 4.0
        break;
      default:
        break;
    }
  }
  void blend_state(int32_t r, int32_t d, int32_t l, int8_t end_mode = 0) {
    mem_write8(kX + anim_header::kEndMode, static_cast<uint8_t>(end_mode));
    mem_write32(kX + anim_header::kBlendRemaining, static_cast<uint32_t>(r));
    mem_write32(kX + anim_header::kBlendDirection, static_cast<uint32_t>(d));
    mem_write32(kX + anim_header::kBlendLength, static_cast<uint32_t>(l));
  }
  uint32_t ea_100(GuestAddr out = 0, uint32_t hold = 0) {
    call_game_args(&ctx, game::EA_100, kRecord, kTable, out, hold);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t ea_001(GuestAddr out) {
    call_game_args(&ctx, game::EA_001, kRecord, kTable, out);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // What the real routines make of a quarter-turn ZipQuat: rotation rows 0-2.
  std::vector<uint32_t> quarter_turn_rows() {
    Ctx c;
    c.clear();
    c.set_sp(kStackTop);
    const GuestAddr key = kScratch + 0x100;
    put_key_value(key, {vt::kRotation});
    call_game_args(&c, game::asZipQuat2Quat, kScratch + 0x200, key + 8);
    call_game_args(&c, game::ConvertQuat2Matrix, kScratch, kScratch + 0x200);
    return words(kScratch, 12);
  }
  std::vector<uint32_t> calls_named(const std::string& n) const {
    std::vector<uint32_t> a0s;
    for (const auto& c : doubles_.calls_of(n)) a0s.push_back(c.a[0]);
    return a0s;
  }

  test::GameDoubles doubles_;
  std::map<GuestAddr, uint32_t> ends_;
};

std::vector<float> floats(GuestAddr a, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}
std::vector<float> as_floats(const std::vector<uint32_t>& w) {
  std::vector<float> v;
  for (uint32_t x : w) v.push_back(bits_float(x));
  return v;
}

TEST_F(Pose, WithoutABlendThePoseTypesAreWrittenStraight) {
  blend_state(0, 1, 10);
  make({{0, {{vt::kRotation}, {vt::kTranslation, 1, 0, 1, 4u << at::kFractionShift}, {vt::kScale}}},
        {2, {{vt::kPreRotation}, {vt::kPreTranslation, 1, 0, 1, at::kVectorFlag}, {vt::kNumber}}}});
  mem_write8(part(0) + mp::kChangeFlags, 0x80);
  const std::vector<uint32_t> before_local = words(part(2) + mp::kLocalMatrix, 16);
  EXPECT_EQ(ea_100(), 0u);
  EXPECT_EQ(doubles_.calls()[0].name, "SetExecuteAnimationHistory");
  EXPECT_EQ(std::vector<uint32_t>(doubles_.calls()[0].a, doubles_.calls()[0].a + 4),
            (std::vector<uint32_t>{kRecord, kTable, 0, 1}));
  EXPECT_EQ(doubles_.calls()[0].t[0], 10u);
  const std::vector<uint32_t> rows = quarter_turn_rows();
  EXPECT_EQ(words(part(0) + mp::kLocalMatrix, 12), rows);
  EXPECT_EQ(words(part(0) + mp::kLocalMatrix + 48, 4), fbits({1, 2, 3, 1}));
  EXPECT_EQ(words(part(0) + mp::kScale, 4), fbits({2, 3, 4, 1}));
  EXPECT_EQ(words(part(2) + mp::kPreMatrix, 12), rows);
  EXPECT_EQ(words(part(2) + mp::kPreMatrix + 48, 4), fbits({5, 6, 7, 8}));
  EXPECT_EQ(words(part(2) + mp::kLocalMatrix, 16), before_local);
  EXPECT_EQ(mem_read8(part(0) + mp::kChangeFlags), 0x81);
  EXPECT_EQ(mem_read8(part(2) + mp::kChangeFlags), 0x01);
  EXPECT_EQ(mem_read8(part(1) + mp::kChangeFlags), 0x00);
  // Each playing track advanced by rate x ticks x anim_play_slow / 100.
  for (const auto& c : doubles_.calls_of("InterpolateAnimationKey")) EXPECT_EQ(c.a[1], 2u);
}

TEST_F(Pose, BlendWeightsFollowTheRemainingTicks) {
  struct Case {
    const char* what;
    int32_t r, l;
    uint8_t rate;  // 1: d = 2; 0: d = 0
    int32_t d;
    float w0, w1;
  } cases[] = {
      {"R 5, L 10, d 2", 5, 10, 1, 1, 0.3f, 0.7f},
      {"D -1 swaps", 5, 10, 1, -1, 0.7f, 0.3f},
      {"R below d takes the behaviour's value", 1, 10, 1, 1, 0.0f, 1.0f},
      {"R above L keeps more than the present value", 20, 10, 0, 1, 2.0f, -1.0f},
      {"L 0", 5, 0, 1, 1, kFltMax, -kFltMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GameDoubles blend;
    std::vector<std::pair<float, float>> weights;
    blend.stub("asInterpolateVector", [&](Ctx* ctx, test::RecordedCall& rc) {
      weights.push_back({mem_read_f32(ctx->a3() + kWeightsW0), mem_read_f32(ctx->a3() + kWeightsW1)});
      rc.extra.push_back(ctx->a2());
    });
    blend_state(c.r, c.d, c.l);
    make({{0, {{vt::kScale, 1, 0, c.rate}}}});
    ea_100();
    ASSERT_EQ(blend.calls().size(), 1u);
    EXPECT_EQ(blend.calls()[0].a[0], part(0) + mp::kScale);
    EXPECT_EQ(blend.calls()[0].a[1], part(0) + mp::kScale);
    EXPECT_EQ(weights[0].first, c.w0);
    EXPECT_EQ(weights[0].second, c.w1);
    // The count-down by the last track's advance.
    const int32_t left = c.r - (c.rate == 1 ? 2 : 0);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kX + anim_header::kBlendRemaining)), left < 0 ? 0 : left);
  }
}

TEST_F(Pose, ABlendedTranslationMovesFromThePresentValue) {
  blend_state(5, 1, 10);
  make({{0, {{vt::kTranslation, 1, 0, 1, at::kVectorFlag}}}, {2, {{vt::kPreTranslation, 1, 0, 1, 4u << at::kFractionShift}}}});
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(part(0) + mp::kLocalMatrix + 48 + 4 * i, 1.0f);
  ea_100();
  // 1 x 0.3 + (5, 6, 7, 8) x 0.7 and (0, 0, 0, 1) x 0.3 + (1, 2, 3, 1) x 0.7.
  EXPECT_EQ(mem_read_f32(part(0) + mp::kLocalMatrix + 48), 0.3f + 3.5f);
  EXPECT_EQ(mem_read_f32(part(2) + mp::kPreMatrix + 48), 0.7f);
  EXPECT_EQ(mem_read_f32(part(2) + mp::kPreMatrix + 60), 1.0f);
  EXPECT_EQ(mem_read8(part(0) + mp::kChangeFlags), 1);
  EXPECT_EQ(mem_read8(part(2) + mp::kChangeFlags), 1);
}

TEST_F(Pose, ARotationBlendGoesThroughQuaternions) {
  blend_state(5, 1, 10);
  make({{2, {{vt::kPreRotation}}}});
  test::GameDoubles q;
  for (const char* n : {"ConvertMatrix2Quat", "asZipQuat2Quat", "QuatSlerp", "ConvertQuat2Matrix"}) q.stub(n, 0);
  ea_100();
  ASSERT_EQ(q.names(), (std::vector<std::string>{"ConvertMatrix2Quat", "asZipQuat2Quat", "QuatSlerp", "ConvertQuat2Matrix"}));
  const auto& c = q.calls();
  EXPECT_EQ(c[1].a[1], key0(track(0, 0)) + 8);
  EXPECT_EQ(c[2].a[1], c[0].a[0]);  // present quaternion
  EXPECT_EQ(c[2].a[2], c[1].a[0]);  // the behaviour's
  EXPECT_EQ(c[3].a[1], c[2].a[0]);  // blended
}

TEST_F(Pose, EndModeOneRestartsLoopsAndReportsOnlyWhenNothingPlays) {
  blend_state(0, 0, 0, 1);
  make({{0, {{vt::kNumber, 1, at::kModeLoop}, {vt::kRotation}}}});
  ends_[track(0, 0)] = 1;
  ends_[track(0, 1)] = 1;
  EXPECT_EQ(ea_100(), 0u);
  EXPECT_EQ(calls_named("asStartAnimation"), (std::vector<uint32_t>{track(0, 0)}));
  EXPECT_EQ(mem_read8(track(0, 1) + at::kState), 0);  // a pose track that ends stops
  ends_.clear();
  EXPECT_EQ(ea_100(), 0u);
  mem_write8(track(0, 0) + at::kState, 3);
  EXPECT_TRUE(calls_named("asBehaviorActEndAnimation").empty());
  EXPECT_EQ(ea_100(), 1u);
  EXPECT_EQ(calls_named("asBehaviorActEndAnimation"), (std::vector<uint32_t>{kRecord}));
}

TEST_F(Pose, OtherEndModesReportWhenNoTrackIsShortOfItsEnd) {
  for (int8_t mode : {2, 0}) {
    SCOPED_TRACE(mode);
    doubles_.clear_calls();
    blend_state(0, 0, 0, mode);
    make({{0, {{vt::kNumber}, {vt::kTranslation}}}});
    ends_ = {{track(0, 1), 1}};
    EXPECT_EQ(ea_100(), 0u);
    EXPECT_EQ(mem_read8(track(0, 1) + at::kState), 0);
    ends_ = {{track(0, 0), 1}};
    EXPECT_EQ(ea_100(), 1u);
    EXPECT_EQ(mem_read8(track(0, 0) + at::kState), 3);  // any other type ends in state 3
    EXPECT_EQ(calls_named("asBehaviorActEndAnimation").size(), mode == 2 ? 1u : 0u);
  }
}

TEST_F(Pose, HoldEvaluatesWithoutAdvancingYetCountsDown) {
  blend_state(5, 1, 10);
  make({{0, {{vt::kNumber}}}});
  ea_100(0, 0x100);  // only the low byte counts: not held
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey")[0].a[1], 2u);
  doubles_.clear_calls();
  ea_100(0, 1);
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey")[0].a[1], 0u);
  EXPECT_EQ(mem_read32(kX + anim_header::kBlendRemaining), 1u);
}

TEST_F(Pose, FrameHistoryOfEveryTrack) {
  blend_state(0, 0, 0);
  make({{0, {{vt::kNumber}, {vt::kNumber, 3}}}});
  for (uint32_t k = 0; k < 2; ++k) {
    mem_write32(track(0, k) + at::kPosition, static_cast<uint32_t>(-250));
    mem_write32(track(0, k) + at::kFrameHistory, 0x00010003);
  }
  ea_100();
  EXPECT_EQ(mem_read32(track(0, 0) + at::kFrameHistory), 0x0003FFFEu);
  EXPECT_EQ(mem_read32(track(0, 1) + at::kFrameHistory), 0x0003FFFEu);
}

TEST_F(Pose, ThePositioningPartReturnsItsMatrix) {
  blend_state(0, 0, 0);
  make({{kPositioningPart, {{vt::kTranslation, 1, 0, 1, 4u << at::kFractionShift}, {vt::kScale}}}});
  ends_[track(0, 0)] = 1;  // ended, still found
  ea_100(kOut);
  const auto calls = doubles_.calls_of("InterpolateAnimationKey");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].a[1], 2u);
  EXPECT_EQ(calls[1].a[0], track(0, 0));
  EXPECT_EQ(calls[1].a[1], 0u);
  EXPECT_EQ(words(kOut, 12), fbits({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(words(kOut + 48, 4), (std::vector<uint32_t>{float_bits(1), float_bits(2), float_bits(3), 0x01000000u}));
  // Without a matrix the positioning part is an ordinary part.
  doubles_.clear_calls();
  make({{kPositioningPart, {{vt::kTranslation}}}});
  ea_100();
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey").size(), 1u);
}

TEST_F(Pose, APositioningMatrixIsBTimesA) {
  blend_state(0, 0, 0);
  make({{kPositioningPart, {{vt::kRotation}, {vt::kPreTranslation, 1, 0, 1, at::kVectorFlag}}}});
  ea_100(kOut);
  // B = translation (5, 6, 7, 8), A = quarter turn: row 3 of B x A = (5, 6, 7) turned.
  const std::vector<float> r = as_floats(quarter_turn_rows());
  EXPECT_EQ(floats(kOut, 12), r);
  EXPECT_EQ(mem_read32(kOut + 60), 0x00010100u);
  EXPECT_NEAR(mem_read_f32(kOut + 48), 5 * r[0] + 6 * r[4] + 7 * r[8], 1e-3f);
  EXPECT_NEAR(mem_read_f32(kOut + 52), 5 * r[1] + 6 * r[5] + 7 * r[9], 1e-3f);
  EXPECT_NEAR(std::fabs(mem_read_f32(kOut + 48)), 6.0f, 1e-3f);
}

TEST_F(Pose, ABindingOutsideThePartTableIsSkipped) {
  test::LogCapture log;
  blend_state(0, 0, 0);
  make({{3, {{vt::kNumber}}}, {-1, {{vt::kNumber}}}, {0, {{vt::kNumber}}}});
  ea_100();
  EXPECT_EQ(calls_named("InterpolateAnimationKey"), (std::vector<uint32_t>{track(2, 0)}));
  EXPECT_EQ(log.count("skipped"), 2);
}

TEST_F(Pose, PositioningFromKeysOnlyFlagsTracksShortOfTheirStop) {
  make({{0, {{vt::kTranslation}}},
        {kPositioningPart,
         {{vt::kTranslation, 1, 0, 1, at::kVectorFlag}, {vt::kRotation}, {vt::kNumber}, {vt::kPreRotation, 3}}}});
  ends_[track(1, 1)] = 1;  // the rotation is at its stop
  EXPECT_EQ(ea_001(kOut), 0u);
  EXPECT_EQ(calls_named("InterpolateAnimationKey"), (std::vector<uint32_t>{track(1, 0), track(1, 1)}));
  for (const auto& c : doubles_.calls_of("InterpolateAnimationKey")) EXPECT_EQ(c.a[1], 0u);
  EXPECT_EQ(floats(kOut, 12), as_floats(quarter_turn_rows()));
  EXPECT_EQ(mem_read32(kOut + 60), 0x01000000u);
  EXPECT_TRUE(doubles_.calls_of("SetExecuteAnimationHistory").empty());
}

TEST_F(Pose, PositioningFromKeysWithoutThePartIsTheIdentity) {
  make({{0, {{vt::kTranslation}, {vt::kRotation}}}, {kPositioningPart, {{vt::kNumber}, {vt::kScale}}}});
  ea_001(kOut);
  EXPECT_TRUE(doubles_.calls_of("InterpolateAnimationKey").empty());
  EXPECT_EQ(words(kOut, 16), (std::vector<uint32_t>{float_bits(1), 0, 0, 0, 0, float_bits(1), 0, 0, 0, 0,
                                                    float_bits(1), 0, 0, 0, 0, 0}));
}

TEST_F(Pose, PositioningFromKeysPackedTranslationGetsW1) {
  make({{kPositioningPart,
         {{vt::kPreTranslation, 1, 0, 1, 4u << at::kFractionShift}, {vt::kTranslation, 1, 0, 1, at::kVectorFlag}}}});
  ea_001(kOut);
  // (1, 2, 3, w) x A with A's row 3 = (5, 6, 7, 8): w = 1 adds A's translation once.
  EXPECT_EQ(words(kOut + 48, 4), (std::vector<uint32_t>{float_bits(6), float_bits(8), float_bits(10), 0x01000100u}));
}

// A behaviour whose bindings name the same track records again and again (here 200 bindings of
// the same 32,767 tracks, 6.5 million visits) is visited while the frame's work share lasts,
// each track taking its cost first: with a share of 100 visits and a half each executor mode
// visits exactly 100 tracks (the pose mode keeps their frame history), and ends with the share
// spent and its guest frame closed.
TEST_F(Pose, ABehaviourNamingTheSameTracksAgainAndAgainEndsWhereTheShareIsSpent) {
  constexpr GuestAddr kManyTracks = 0x01000000;
  constexpr uint16_t kBindings = 200, kCount = 32767;
  constexpr uint32_t kVisits = 100;
  test::name_same_tracks(kRecord, kBindings, kPositioningPart, kCount, kManyTracks);
  struct Mode { const char* name; GuestFn fn; uint64_t visit; };
  const Mode modes[] = {{"EA_100", EA_100, anim_exec::kTrackVisitUnits},
                        {"EA_010", EA_010, anim_exec::kRunVisitUnits},
                        {"EA_001", EA_001, anim_exec::kTrackVisitUnits}};
  for (const auto& [name, fn, visit] : modes) {
    SCOPED_TRACE(name);
    for (uint32_t k = 0; k <= kVisits; ++k) mem_write32(kManyTracks + at::kBytes * k + at::kFrameHistory, 0xFFFFFFFF);
    work_share_open(kVisits * visit + visit / 2);
    call_game_args(&ctx, fn, kRecord, kTable, kOut, 0);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(ctx.sp(), kStackTop);
    if (fn == EA_100) {
      EXPECT_EQ(mem_read32(kManyTracks + at::kBytes * (kVisits - 1) + at::kFrameHistory), 0xFFFF0000u);
      EXPECT_EQ(mem_read32(kManyTracks + at::kBytes * kVisits + at::kFrameHistory), 0xFFFFFFFFu);
    }
  }
  work_share_open();
}

// A behaviour's binding count is 16 bits, and its bindings may name nothing any mode plays: each
// binding visited takes its cost from the frame's work share whether it plays or not (and a
// skip said in the log its own), so 32,767 bindings of no tracks, of tracks outside memory or of
// a part past the table's count take what their walk costs, and a share of 1,000 visits ends
// the walk after the 1,000th binding.
TEST_F(Pose, BindingsThatPlayNothingTakeTheirVisitsAndEndWhereTheShareIsSpent) {
  constexpr uint32_t kBindings = 32767, kVisits = 1000;
  constexpr GuestAddr kBig = 0x01000000;  // a record of 32,767 bindings, clear of the fixture's
  struct Kind { const char* what; uint16_t count; GuestAddr tracks; int16_t part; uint64_t units; };
  const Kind kinds[] = {
      {"no tracks", 0, kTracks, 0, anim_exec::kBindingVisitUnits},
      {"tracks outside memory", 1, 0x02100000, 0, anim_exec::kBindingVisitUnits},
      {"a part past the table", 1, kTracks, 7, anim_exec::kBindingVisitUnits + anim_exec::kBindingSkipSaidUnits},
  };
  struct Mode { const char* name; GuestFn fn; };
  const Mode modes[] = {{"EA_100", EA_100}, {"EA_010", EA_010}, {"EA_001", EA_001}};
  for (const Kind& k : kinds) {
    mem_write16(kBig + behavior::kBindingCount, kBindings);
    for (uint32_t i = 0; i < kBindings; ++i) {
      const GuestAddr b = behavior::binding(kBig, i);
      mem_write16(b + behavior::kPartNo, static_cast<uint16_t>(k.part));
      mem_write16(b + behavior::kTrackCount, k.count);
      mem_write32(b + behavior::kTracks, k.tracks);
    }
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(k.what) + ", " + m.name);
      work_share_open();
      call_game_args(&ctx, m.fn, kBig, kTable, kOut, 0);
      EXPECT_EQ(kWorkShareUnits - work_share_left(), uint64_t{kBindings} * k.units);
      work_share_open(kVisits * k.units + anim_exec::kBindingVisitUnits / 2);
      call_game_args(&ctx, m.fn, kBig, kTable, kOut, 0);
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(ctx.sp(), kStackTop);
    }
  }
  work_share_open();
}

// Every track of a call may name the same run of 65,535 keys. Each key a search steps over takes
// its cost from the frame's work share, after the track's visit and evaluation: 200 tracks whose
// searches walk nearly all of them are evaluated while a share of three whole searches and
// 1,000 steps lasts: the fourth search stops where the share is spent, and no later track is
// evaluated.
TEST_F(Pose, KeySearchesOverTheSameKeysAgainAndAgainEndWhereTheShareIsSpent) {
  constexpr GuestAddr kManyKeys = 0x01000000;
  constexpr uint32_t kKeys = 65535, kTrackCount = 200, kKeyBytes = 8, kStop = 500;
  auto build = [&] {
    make({{0, std::vector<TrackDef>(kTrackCount, TrackDef{vt::kNumber, at::kPlaying, 0, 0})}});
    for (uint32_t k = 0; k < kTrackCount; ++k) {
      const GuestAddr t = track(0, k);
      mem_write32(t + at::kKey0, kManyKeys);
      mem_write32(t + at::kPacked, kKeyBytes);
      mem_write16(t + at::kKeyCount, kKeys);
      mem_write32(t + at::kStop, kStop);  // rate 0: held at its stop, frame 500
    }
  };
  build();
  mem_write32(kManyKeys + kKeyBytes * kKeys + at::kKeyTime, 2 * kStop);  // every earlier key at time 0
  doubles_.stub("InterpolateAnimationKey", [](Ctx* ctx, test::RecordedCall&) { InterpolateAnimationKey(ctx); });
  blend_state(0, 0, 0);
  const uint64_t a_track = anim_exec::kTrackVisitUnits + anim_exec::pose_units(vt::kNumber, false);
  const uint64_t a_search = a_track + anim_exec::kKeyStepUnits * (kKeys - 2);
  constexpr uint32_t kWhole = 3, kSteps = 1000;
  work_share_open(anim_exec::kBindingVisitUnits + kWhole * a_search + a_track + anim_exec::kKeyStepUnits * kSteps + 1);
  ea_100();
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey").size(), kWhole + 1);
  for (uint32_t k = 0; k < kWhole; ++k) ASSERT_EQ(mem_read16(track(0, k) + at::kHint), kKeys - 1) << k;
  EXPECT_EQ(mem_read16(track(0, kWhole) + at::kHint), 1 + kSteps);
  EXPECT_EQ(mem_read16(track(0, kWhole + 1) + at::kHint), 0);

  // With a frame's share all 200 searches run whole (13 million key steps).
  build();
  work_share_open();
  doubles_.clear_calls();
  ea_100();
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey").size(), kTrackCount);
  EXPECT_EQ(mem_read16(track(0, kTrackCount - 1) + at::kHint), kKeys - 1);
}

// A track is charged by its kind: a behaviour whose 32,767 entries name the same 32,767 playing
// tracks (10^9 evaluations) is cut where a share of 1,000 tracks of its kind and half a visit is
// spent: 1,000 evaluated, whether blended rotations (the dearest), plain rotations, translations
// or tracks of a type that writes no pose; its guest frame closed.
TEST_F(Pose, BlendedRotationsRepeatedPastTheShareAreStillCutAndEachKindTakesItsOwnCost) {
  test::HangAlarm alarm("EA_100 over 32,767 entries of the same 32,767 tracks");
  constexpr GuestAddr kManyTracks = 0x01000000;
  constexpr uint16_t kEntries = 32767, kCount = 32767;
  constexpr uint32_t kWhole = 1000;
  struct Case { const char* what; int type; int32_t r; };
  const Case cases[] = {{"blended rotations", vt::kRotation, 5},
                        {"rotations", vt::kRotation, 0},
                        {"blended translations", vt::kTranslation, 5},
                        {"numbers, evaluated only", vt::kNumber, 5}};
  // The rotation and vector math as stand-ins: what is counted is the walk.
  for (const char* name : {"asZipQuat2Quat", "ConvertQuat2Matrix", "ConvertMatrix2Quat", "QuatSlerp",
                           "asZipTrans2Trans_XYZ1", "asInterpolateVector"})
    doubles_.stub(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make({{0, {{c.type}}}});
    for (uint32_t k = 0; k < kCount; ++k)
      for (uint32_t w = 0; w < at::kBytes; w += 4) mem_write32(kManyTracks + at::kBytes * k + w, mem_read32(track(0, 0) + w));
    test::name_same_tracks(kRecord, kEntries, 0, kCount, kManyTracks);
    blend_state(c.r, 1, 10);
    const uint64_t a_track = anim_exec::kTrackVisitUnits + anim_exec::pose_units(c.type, c.r != 0);
    doubles_.clear_calls();
    work_share_open(kWhole * a_track + anim_exec::kTrackVisitUnits / 2);
    ea_100();
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey").size(), kWhole);
  }
  EXPECT_GT(anim_exec::pose_units(vt::kRotation, true), anim_exec::pose_units(vt::kTranslation, true));
  EXPECT_GT(anim_exec::pose_units(vt::kTranslation, false), anim_exec::pose_units(vt::kNumber, false));
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
