#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_v4;
using test::V4;
namespace ho = hit_object;
namespace obb = hit_obb;
namespace hc = hit_contact;
using Names = std::vector<std::string>;

constexpr GuestAddr kArena = 0x00800000;

class BoxObjects : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    s = world.scene(20);
    box = chr + character::kHitObb;
    cube(-1, 1);
    out = world.alloc(16);
    move = world.alloc(16);
  }
  // An axis-aligned box x, z in [-1, 1], y in [lo, hi], corners in the builder's order.
  void cube(float lo, float hi) {
    const float y[8] = {lo, lo, hi, hi, hi, lo, lo, hi};
    const float x[8] = {-1, 1, 1, -1, -1, -1, 1, 1};
    const float z[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
    for (uint32_t k = 0; k < 8; ++k) put_v4(box + obb::kCorner + 16 * k, {x[k], y[k], z[k], 1});
    put_v4(box + obb::kCenter, {0, (lo + hi) / 2, 0, 1});
    put_v4(box + obb::kAxisX, {1, 0, 0, 0});
    put_v4(box + obb::kAxisY, {0, 1, 0, 0});
    put_v4(box + obb::kAxisZ, {0, 0, 1, 0});
    put_v4(box + obb::kHalfExtent, {1, (hi - lo) / 2, 1, 0});
  }
  void corner_heights(std::vector<float> y) {
    for (uint32_t k = 0; k < 8; ++k) mem_write_f32(box + obb::kCorner + 16 * k + 4, y[k < y.size() ? k : y.size() - 1]);
  }
  uint32_t one(GuestAddr h, GuestAddr m = 0, GuestAddr preferred = 0) {
    call_game_args(&ctx, ssHitCheckOneObject, box, h, m, m ? out : 0, preferred);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  GuestAddr triangle() { return world.polygon(s, {{-5, 0, -5, 1}, {5, 0, -5, 1}, {0, 0, 5, 1}}, {0, 1, 0, 0}); }
  // ahAcos answering the given angles in turn.
  void angles(std::vector<int32_t> a) {
    doubles.stub("ahAcos", [a, k = size_t{0}](Ctx* c, test::RecordedCall&) mutable { c->set_v0(static_cast<uint32_t>(a[k++ % a.size()])); });
  }

  test::GameDoubles doubles;
  test::HitWorld world{kArena};
  test::HitWorld::Scene s;
  GuestAddr chr = character::record(1), box = 0, out = 0, move = 0;
};

TEST_F(BoxObjects, ABoxThatDoesNotStraddleThePlaneIsNeverShapeTested) {
  doubles.stub("ssHitCheckOBB_Plane", 1).stub("ssHitCheckOBB_TriangleSides", 1);
  const GuestAddr floor = world.floor(s, -5, -5, 5, 5);
  cube(0.5f, 2);  // wholly above
  EXPECT_EQ(one(floor), 0u);
  corner_heights({-1, 0, 1});  // terms +, 0.0, -, - ...: a zero term breaks the crossing
  EXPECT_EQ(one(floor), 0u);
  corner_heights({1, 1, 1, 1, 1, 1, 1, -1});  // the last edge, 6-7, crosses
  EXPECT_EQ(one(floor), 1u);
  EXPECT_EQ(doubles.names(), (Names{"ssHitCheckOBB_Plane"}));
}

TEST_F(BoxObjects, ATriangleSideMissedLeadsToTheCrossingPointTest) {
  doubles.stub("ssHitCheckOBB_TriangleSides", 0);
  const GuestAddr tri = triangle();
  // Terms 1, 1, -1: the first raised to 1.3, j = 2; e = c2 - c1 = (0, 2, 0), t = 1 / 2.
  angles({21672, 21671, 21671});
  EXPECT_EQ(one(tri), 1u);  // 65014
  angles({21671, 21671, 21671});
  EXPECT_EQ(one(tri), 0u);  // 65013
  // The crossing point P = c1 + e t = (1, 0, -1) seen from the corners: the cosines ahAcos gets.
  test::GameDoubles record;
  std::vector<float> cosines;
  record.stub("ahAcos", [&](Ctx* c, test::RecordedCall&) {
    cosines.push_back(c->f(12));
    c->set_v0(21672);
  });
  EXPECT_EQ(one(tri), 1u);
  ASSERT_EQ(cosines.size(), 3u);
  // u0 = (-6, 0, -4)/|.|, u1 = (4, 0, -4)/|.|, u2 = (-1, 0, 6)/|.|.
  auto unit = [](float x, float z) {
    const float q = ps2_rsqrt(1.0f, ps2_clamp(x * x) + ps2_clamp(z * z));
    return std::pair<float, float>{ps2_clamp(x * q), ps2_clamp(z * q)};
  };
  const auto u0 = unit(-6, -4), u1 = unit(4, -4), u2 = unit(-1, 6);
  EXPECT_EQ(cosines[0], ps2_clamp(ps2_clamp(u0.first * u1.first) + ps2_clamp(u0.second * u1.second)));
  EXPECT_EQ(cosines[2], ps2_clamp(ps2_clamp(u2.first * u0.first) + ps2_clamp(u2.second * u0.second)));
}

TEST_F(BoxObjects, TheCrossingParameterUsesTheRaisedTermsAndKeepsBothEnds) {
  doubles.stub("ssHitCheckOBB_TriangleSides", 0);
  angles({21672});
  const GuestAddr tri = triangle();
  // Terms 1.0, 2.0, 1.5 are stored 1.3, 2.3, 1.5; then corner 3 crosses: t = 1.5 / den.
  corner_heights({-1, -2, -1.5f, 0.5f});
  EXPECT_EQ(one(tri), 1u);  // den = 2.0, t = 0.75
  // Terms 1.0, 2.0 (stored 2.3), -0.2: t = 2.3 / 2.2 > 1 rejects, where 2.0 / 2.2 would not.
  corner_heights({-1, -2, 0.2f});
  EXPECT_EQ(one(tri), 0u);
  // t exactly 1: term 0.5 raised to s, and corner 1 just s above corner 0.
  const float raised = ps2_clamp(0.5f + bits_float(0x3E99999A));
  corner_heights({-0.5f, ps2_clamp(-0.5f + raised)});
  EXPECT_EQ(one(tri), 1u);
  // t exactly 0: 0.3 over an edge so long that the quotient is flushed to zero.
  corner_heights({-1e-20f, 3e38f});
  EXPECT_EQ(one(tri), 1u);
}

TEST_F(BoxObjects, ThePreferredObjectIsTestedWiderForTheShapeTestOnly) {
  for (bool triangle_shape : {false, true}) {
    SCOPED_TRACE(triangle_shape);
    const GuestAddr h = triangle_shape ? triangle() : world.floor(s, -5, -5, 5, 5);
    const uint32_t fields = triangle_shape ? 3 : 2;
    for (uint32_t k = 0; k < fields; ++k) mem_write_f32(h + ho::kWorldShape + ho::kShapeSideHalf + 4 * k, 0.1f);
    std::vector<float> seen;
    for (const char* name : {"ssHitCheckOBB_Plane", "ssHitCheckOBB_TriangleSides"})
      doubles.stub(name, [&](Ctx* c, test::RecordedCall&) {
        EXPECT_EQ(c->a1(), h + ho::kWorldShape);
        seen.push_back(mem_read_f32(c->a1() + ho::kShapeSideHalf));
        c->set_v0(0x101);  // only the low byte counts
      });
    one(h, 0, h);
    one(h, 0, h + 16);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], ps2_clamp(0.1f + 5.0f));
    EXPECT_EQ(seen[1], ps2_clamp(ps2_clamp(0.1f + 5.0f) - 5.0f));  // what the widening left
    for (uint32_t k = 0; k < fields; ++k)
      EXPECT_EQ(mem_read_f32(h + ho::kWorldShape + ho::kShapeSideHalf + 4 * k), ps2_clamp(ps2_clamp(0.1f + 5.0f) - 5.0f));
    // A low byte of 0 is no overlap.
    doubles.stub(triangle_shape ? "ssHitCheckOBB_TriangleSides" : "ssHitCheckOBB_Plane", 0x100);
    if (!triangle_shape) {
      EXPECT_EQ(one(h), 0u);
    }
  }
}

TEST_F(BoxObjects, AContactGivesTheMoveAlongTheSurface) {
  doubles.stub("ssHitCheckOBB_Plane", 1);
  const GuestAddr floor = world.floor(s, -5, -5, 5, 5);
  put_v4(move, {1, -2, 3, 5});
  put_v4(out, {9, 9, 9, 9});
  EXPECT_EQ(one(floor), 1u);  // no move: nothing written
  EXPECT_EQ(get_v4(out).x, 9.0f);
  EXPECT_EQ(one(floor, move), 1u);
  const V4 slide = get_v4(out);
  EXPECT_EQ((std::vector<float>{slide.x, slide.y, slide.z, slide.w}), (std::vector<float>{1, 0, 3, 0}));
}

TEST_F(BoxObjects, TheListedObjectsAreTestedWhereTheBoxMovesAgainstThem) {
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, -2, 0, 1});  // moving down
  const GuestAddr ceiling = world.polygon(s, {{-5, 3, -5, 1}, {5, 3, -5, 1}, {5, 3, 5, 1}, {-5, 3, 5, 1}}, {0, -1, 0, 0});
  const GuestAddr lift = world.polygon(s, {{-5, 3, -5, 1}, {5, 3, -5, 1}, {5, 3, 5, 1}, {-5, 3, 5, 1}}, {0, -1, 0, 0}, ho::kKindMoving);
  put_v4(lift + ho::kMoveDelta, {std::sqrt(0.0101f), 0, 0, 0});
  const GuestAddr floor = world.floor(s, -5, -5, 5, 5);
  const GuestAddr list = mem_read32(s.hit + hit_data::kCheckList);
  for (GuestAddr h : {ceiling, 0u, lift, floor}) {
    mem_write32(list + 4 * mem_read32(s.hit + hit_data::kCheckCount), h);
    mem_write32(s.hit + hit_data::kCheckCount, mem_read32(s.hit + hit_data::kCheckCount) + 1);
  }
  std::vector<GuestAddr> tested;
  doubles.stub("ssHitCheckOneObject", [&](Ctx* c, test::RecordedCall&) {
    tested.push_back(c->a1());
    EXPECT_EQ(c->a0(), box);
    EXPECT_EQ(c->t0(), 0x4440u);
    EXPECT_EQ(get_v4(c->a2()).y, -2.0f);
    if (c->a1() == floor) put_v4(c->a3(), {7, 0, 8, 0});
    c->set_v0(c->a1() == floor ? 1 : 0);
  });
  doubles.stub("ssHitReCheckAllObject");
  put_v4(out, {9, 9, 9, 9});
  call_game_args(&ctx, ssHitCheckAllObject, chr, s.hit, out, 0x4440);
  EXPECT_EQ(ctx.v0(), floor);
  EXPECT_EQ(tested, (std::vector<GuestAddr>{lift, floor}));  // the ceiling the box moves away from is skipped
  EXPECT_EQ(get_v4(out).x, 7.0f);
  EXPECT_TRUE(doubles.calls_of("ssHitReCheckAllObject").empty());
  // No contact: 0, the slide untouched.
  mem_write32(s.hit + hit_data::kCheckCount, 1);
  put_v4(out, {9, 9, 9, 9});
  call_game_args(&ctx, ssHitCheckAllObject, chr, s.hit, out, 0x4440);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(get_v4(out).x, 9.0f);
}

// A check list of 65,536 listings of one floor the box moves against: the walk takes each
// listing and each box test from the frame's share of work, so a whole list runs in a frame's
// share and a small share ends it where it stands, the same data at the same place each time,
// the answer chosen from the contacts found so far.
TEST_F(BoxObjects, ACheckListOfOneFloorOverAndOverTakesFromTheFramesShare) {
  constexpr uint32_t kListings = 65536;
  constexpr GuestAddr kList = 0x00C00000;
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, -2, 0, 1});
  const GuestAddr floor = world.floor(s, -5, -5, 5, 5);
  mem_write32(s.hit + hit_data::kCheckList, kList);
  mem_write32(s.hit + hit_data::kCheckCount, kListings);
  for (uint32_t i = 0; i < kListings; ++i) mem_write32(kList + 4 * i, floor);
  uint32_t tests = 0, touch_from = kListings;
  doubles.stub("ssHitCheckOneObject", [&](Ctx* c, test::RecordedCall&) { c->set_v0(tests++ >= touch_from ? 1 : 0); });
  doubles.stub("ssHitReCheckAllObject");
  const auto check = [&](uint64_t share) {
    tests = 0;
    work_share_open(share);
    call_game_args(&ctx, ssHitCheckAllObject, chr, s.hit, out, 0);
    return tests;
  };
  EXPECT_EQ(check(kWorkShareUnits), kListings);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_FALSE(work_share_spent());
  const uint32_t small = check(100'000);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GT(small, 0u);
  EXPECT_LT(small, kListings);
  EXPECT_EQ(check(100'000), small) << "the next frame cuts the same data at the same place";
  touch_from = small - 1;  // the last test the share gives touches: it is the answer
  EXPECT_EQ(check(100'000), small);
  EXPECT_EQ(ctx.v0(), floor);
  work_share_open();
}

TEST_F(BoxObjects, SeveralContactsGoToTheReCheckWithTheBoxCentreKept) {
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, 0.05f, 0, 1});  // shorter than 0.1: the box's axisZ decides what it moves against
  const GuestAddr wall = world.polygon(s, {{-5, 0, 2, 1}, {5, 0, 2, 1}, {5, 2, 2, 1}, {-5, 2, 2, 1}}, {0, 0, -1, 0});
  const GuestAddr lift = world.floor(s, -5, -5, 5, 5, 0.0f, ho::kKindMoving);
  put_v4(lift + ho::kMoveDelta, {0, 0, 0.2f, 0});
  put_v4(lift + ho::kWorldNormal, {0, 0, -1, 0});
  const GuestAddr list = mem_read32(s.hit + hit_data::kCheckList);
  mem_write32(list, wall);
  mem_write32(list + 4, lift);
  mem_write32(s.hit + hit_data::kCheckCount, 2);
  doubles.stub("ssHitCheckOneObject", 1);
  std::vector<float> approaches;
  doubles.stub("ssHitReCheckAllObject", [&](Ctx* c, test::RecordedCall& call) {
    call.extra = {c->a3(), c->t0(), c->t1(), c->fpr[12]};
    for (uint32_t k = 0; k < 2; ++k) approaches.push_back(mem_read_f32(c->a2() + hc::kBytes * k + hc::kApproach));
    EXPECT_EQ(get_v4(c->a1()).y, 1.0f);  // the centre copy
    EXPECT_EQ(get_v4(c->a1()).z, 0.25f);
    put_v4(box + obb::kCenter, {4, 4, 4, 4});  // the re-check leaves it moved
    mem_write32(c->a2() + hc::kHitObject, lift);
  });
  put_v4(box + obb::kCenter, {0.5f, 1, 0.25f, 1});
  call_game_args(&ctx, ssHitCheckAllObject, chr, s.hit, out, 0);
  EXPECT_EQ(ctx.v0(), lift);
  const auto re = doubles.calls_of("ssHitReCheckAllObject");
  ASSERT_EQ(re.size(), 1u);
  EXPECT_EQ(re[0].extra, (std::vector<uint64_t>{2, 0, 0, float_bits(-2.0f)}));
  EXPECT_EQ(approaches[0], -1.0f);  // the wall: normal . axisZ
  // The lift: its normal against the move relative to it, (0, 0.05, -0.2) made unit.
  const float q = ps2_rsqrt(1.0f, ps2_clamp(ps2_clamp(0.05f * 0.05f) + ps2_clamp(0.2f * 0.2f)));
  EXPECT_EQ(approaches[1], ps2_clamp(-1.0f * ps2_clamp(-0.2f * q)));
  const V4 back = get_v4(box + obb::kCenter);
  EXPECT_EQ((std::vector<float>{back.x, back.y, back.z, back.w}), (std::vector<float>{0.5f, 1, 0.25f, 1}));
}

class ReCheck : public BoxObjects {
 protected:
  void SetUp() override {
    BoxObjects::SetUp();
    for (uint32_t d = 0; d < 6; ++d) ssPow_2data.set(d, static_cast<uint16_t>(2u << d));
    table = world.alloc(hc::kBytes * 4);
    centre = world.alloc(16);
    put_v4(centre, {0, 0, 0, 1});
    put_v4(box + obb::kCenter, {0, 0, 0, 1});
  }
  void entry(uint32_t i, GuestAddr object, float approach) {
    const GuestAddr e = table + hc::kBytes * i;
    mem_write32(e + hc::kHitObject, object);
    mem_write_f32(e + hc::kApproach, approach);
    put_v4(e + hc::kRelativeMove, {1, 0, 0, 7});
    put_v4(e + hc::kSlideVector, {static_cast<float>(object), 0, 0, 0});
  }
  // The object test answers by the box centre it sees: object 0xA touches from x = `a` on,
  // object 0xB from `b` on.
  void answer(float a, float b) {
    doubles.stub("ssHitCheckOneObject", [this, a, b](Ctx* c, test::RecordedCall& call) {
      const float x = mem_read_f32(box + obb::kCenter);
      call.extra = {float_bits(x)};
      EXPECT_EQ(c->a2(), 0u);
      EXPECT_EQ(c->a3(), 0u);
      EXPECT_EQ(mem_read_f32(box + obb::kCenter + 12), 7.0f);  // w from the relative move
      c->set_v0(x >= (c->a1() == 0xA ? a : b) ? 1 : 0);
    });
  }
  void recheck(uint32_t n, GuestAddr preferred) {
    ctx.set_f(12, -2.0f);
    call_game_args(&ctx, ssHitReCheckAllObject, chr, centre, table, n, 0, preferred);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  std::vector<float> centres() {
    std::vector<float> x;
    for (const auto& c : doubles.calls_of("ssHitCheckOneObject")) x.push_back(bits_float(static_cast<uint32_t>(c.extra[0])));
    return x;
  }
  GuestAddr chosen() { return mem_read32(table + hc::kHitObject); }

  GuestAddr table = 0, centre = 0;
};

TEST_F(ReCheck, OneContactLeftEndsTheSearch) {
  entry(0, 0xB, -0.5f);
  entry(1, 0xA, -0.5f);
  answer(-100, -2.5f);  // at k = -2 the centre is at x = -3: only A still touches
  recheck(2, 0);
  EXPECT_EQ(centres(), (std::vector<float>{-3, -3}));
  EXPECT_EQ(chosen(), 0xAu);
  EXPECT_EQ(mem_read_f32(table + hc::kSlideVector), static_cast<float>(0xA));
}

TEST_F(ReCheck, ContactsThatKeepTouchingMoveTheBoxBackUntilTheDepthLimit) {
  entry(0, 0xA, -0.5f);
  entry(1, 0xB, -0.5f);
  answer(-100, -100);
  recheck(2, 0);
  EXPECT_EQ(centres(), (std::vector<float>{-3, -3, -4, -4, -4.5f, -4.5f, -4.75f, -4.75f, -4.875f, -4.875f, -4.9375f, -4.9375f}));
  EXPECT_EQ(chosen(), 0xBu);  // equal approaches: the later one
  const struct {
    GuestAddr preferred;
    float a0, a1;
    GuestAddr want;
  } rule[] = {{0xB, -0.9f, -0.1f, 0xB}, {0, -0.9f, -0.1f, 0xA}, {0, -0.1f, -0.9f, 0xB}, {0xA, -0.9f, -0.9f, 0xB}};
  for (const auto& r : rule) {
    SCOPED_TRACE(testing::Message() << r.preferred << " " << r.a0 << " " << r.a1);
    entry(0, 0xA, r.a0);
    entry(1, 0xB, r.a1);
    recheck(2, r.preferred);
    EXPECT_EQ(chosen(), r.want);
    EXPECT_EQ(mem_read_f32(table + hc::kApproach), r.a0);  // entry 0's approach is not rewritten
  }
}

TEST_F(ReCheck, NoContactLeftMovesTheBoxForwardAgain) {
  entry(0, 0xA, -0.5f);
  entry(1, 0xB, -0.5f);
  answer(-2.2f, -1.8f);  // neither at x = -3; A alone at x = -2 (k = -1)
  recheck(2, 0);
  EXPECT_EQ(centres(), (std::vector<float>{-3, -3, -2, -2}));
  EXPECT_EQ(chosen(), 0xAu);
}

// Every box test of the narrowing takes its cost from the frame's share: a share that gives
// five of them ends the narrowing there, entry 0 still a contact; the frame's share gives the
// whole narrowing as before.
TEST_F(ReCheck, TheNarrowingsBoxTestsTakeFromTheShare) {
  entry(0, 0xA, -0.5f);
  entry(1, 0xB, -0.5f);
  answer(-100, -100);
  work_share_open(5 * 760 + 100);  // five box tests of their 760 units
  recheck(2, 0);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(centres(), (std::vector<float>{-3, -3, -4, -4, -4.5f}));
  EXPECT_EQ(chosen(), 0xAu);
  doubles.clear_calls();
  work_share_open();
  recheck(2, 0);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(centres().size(), 12u);
  EXPECT_EQ(chosen(), 0xBu);
}

}  // namespace
}  // namespace gm3::game
