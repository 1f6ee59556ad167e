/*
 * Runs the three collision response routines on a small world built in guest memory and checks the
 * step they leave in ssHitBPos and ssHitNPos, the slide vector, and the calls they make. A common
 * fixture supplies the scene and the sine table; each derived fixture replaces some callees with
 * doubles that record their arguments. The slide position tests feed one plane directly, the hit
 * check tests script which contact each successive check meets, and the character tests build real
 * boxes from collision points. Positions persist in guest memory between calls, so a test that
 * runs a routine again relies on what the last call left or sets them anew. Most expected floats
 * are compared exactly, so they are computed with the same steps in the same order as the routine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/collision/collision.h"
#include "game/ga/ga_types.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_v4;
using test::V4;
namespace ch = character;
namespace ho = hit_object;
namespace obb = hit_obb;
using Names = std::vector<std::string>;

constexpr GuestAddr kArena = 0x00800000;

// Packs all four components so that one EXPECT_EQ compares them and prints them together; w is
// included because the routines carry it through in particular ways.
std::vector<float> xyzw(V4 v) { return {v.x, v.y, v.z, v.w}; }
// Wrapped around each intermediate result of an expected value. The nesting spells out the order
// of operations, which matters because float addition is not associative and the comparisons are
// exact.
float f(float x) { return ps2_clamp(x); }

class HitResponse : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    // Entry 0 is set by hand so that angle 0 has a sine of exactly 0 and a cosine of exactly 1. An
    // entry is 8 bytes, sine first and cosine at +4.
    mem_write_f32(kGaSinCosTable, 0.0f);
    mem_write_f32(kGaSinCosTable + 4, 1.0f);
    test::put_matrix(kHitObbAxisConstant, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    // Room 20 is also the room number given to the characters the derived fixtures create.
    s = world.scene(20);
    // Holds the two angle words that check() passes: yaw at +0 and pitch at +4.
    words = world.alloc(16);
    slide = world.alloc(16);
  }
  test::GameDoubles doubles;
  test::HitWorld world{kArena};
  test::HitWorld::Scene s;
  GuestAddr words = 0, slide = 0;
};

// ---- The slide position -------------------------------------------------------------

class SlidePosition : public HitResponse {
 protected:
  void SetUp() override {
    HitResponse::SetUp();
    // This polygon acts as the plane y = 0 with its normal along +y, which is what the expected
    // depth below relies on.
    floor = world.floor(s, -5, -5, 5, 5);
    box = world.alloc(512);
    // The centre is 0.5 above the plane and the half height is 1, so the box reaches 0.5 below it.
    put_v4(box + obb::kCenter, {0, 0.5f, 0, 1});
    put_v4(box + obb::kAxisX, {1, 0, 0, 0});
    put_v4(box + obb::kAxisY, {0, 1, 0, 0});
    put_v4(box + obb::kAxisZ, {0, 0, 1, 0});
    put_v4(box + obb::kHalfExtent, {0.5f, 1, 0.5f, 0});
    // The displacement lies in the routine's own stack frame, so it has to be read while the call
    // is running; it is kept as raw bits because extra holds integers.
    doubles.stub("ssMoveAllHitObjCoordinate", [](Ctx* c, test::RecordedCall& call) {
      const V4 e = get_v4(c->a1());
      call.extra = {float_bits(e.x), float_bits(e.y), float_bits(e.z), float_bits(e.w)};
    });
    // Reach along the normal 1, plane distance 0 and clearance 0.3, less the centre's 0.5, give
    // 0.8: 0.5 to bring the box's bottom up to the plane and 0.3 of margin. The additions are
    // grouped as in ssHitCalcSlidePos2.
    depth = f(f(f(1.0f + 0.0f) + bits_float(0x3E99999A)) - 0.5f);  // ((r + d) + 0.3) - N.c
  }
  // Performs one slide calculation from freshly written inputs. 0x7000 stands for the character's
  // HitData: the routine just forwards it to the doubled ssMoveAllHitObjCoordinate, so no record
  // is needed there. The stack pointer check shows that the frame was released.
  void run(V4 from, V4 to, V4 p, uint32_t flags = 0) {
    mem_write32(floor + ho::kFlags, flags);
    put_v4(ssHitBPos, from);
    put_v4(ssHitNPos, to);
    put_v4(slide, p);
    doubles.clear_calls();
    call_game_args(&ctx, ssHitCalcSlidePos2, 0x7000u, box, floor, slide);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // An empty result means the displacement call was not made at all, which differs from a call
  // with a zero displacement.
  std::vector<float> moved_by() {
    const auto calls = doubles.calls_of("ssMoveAllHitObjCoordinate");
    if (calls.empty()) return {};
    EXPECT_EQ(calls[0].a[0], 0x7000u);
    std::vector<float> e;
    for (uint64_t b : calls[0].extra) e.push_back(bits_float(static_cast<uint32_t>(b)));
    return e;
  }
  GuestAddr floor = 0, box = 0;
  float depth = 0;
};

// The move goes down by 2, so its unit vector has a product of -1 with the normal and t = 0.8 / -1
// is negative. Backing out along the move is then not used; the push goes along the normal and the
// slide stays whole. The base's w turns from 1 to 0 because the sum takes w from the displacement,
// here the normal's 0.
TEST_F(SlidePosition, PushOutAlongTheNormalWhenTheMoveRunsIntoThePlane) {
  EXPECT_NEAR(depth, 0.8f, 1e-6f);
  run({0, 1, 0, 1}, {0, -1, 0, 1}, {0.5f, 0, 0, 0});
  EXPECT_EQ(moved_by(), (std::vector<float>{0, depth, 0, 0}));
  EXPECT_EQ(xyzw(get_v4(ssHitBPos)), (std::vector<float>{0, f(1.0f + depth), 0, 0}));
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{0.5f, f(1.0f + depth), 0, 0}));
  EXPECT_EQ(xyzw(get_v4(slide)), (std::vector<float>{0.5f, 0, 0, 0}));
  // No move at all: straight out by the depth as well.
  run({0, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0});
  // A zero length is handled before the product with the unit direction is taken, so a character
  // that did not move is still lifted clear.
  EXPECT_EQ(moved_by(), (std::vector<float>{0, depth, 0, 0}));
}

// The move goes up by 2, with the normal, so t = 0.8 and the push-out follows the move itself. It
// uses up 0.8 of the 2 units, which leaves the slide (2 - 0.8) / 2 = 0.6 of its length.
TEST_F(SlidePosition, AlongTheMoveThePushOutShortensTheSlide) {
  run({0, 1, 0, 1}, {0, 3, 0, 1}, {1, 0, 0, 0});
  EXPECT_EQ(moved_by(), (std::vector<float>{0, depth, 0, 1}));  // u x t keeps u's w (the move's)
  // The length is taken through the reciprocal root and a division, as the routine does, instead
  // of using depth directly, since the rounding may differ.
  const float l = ps2_div(1.0f, ps2_rsqrt(1.0f, f(depth * depth)));
  const float share = f(f(2.0f - l) / 2.0f);
  EXPECT_EQ(xyzw(get_v4(slide)), (std::vector<float>{share, 0, 0, 0}));
  EXPECT_NEAR(share, 0.6f, 1e-6f);
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{share, f(1.0f + depth), 0, 0}));
  // A move shorter than the push-out: nothing moves and the whole move is the slide.
  run({0, 1, 0, 1}, {0, 1.5f, 0, 1}, {1, 0, 0, 0});
  // The move of 0.5 is shorter than the push-out of 0.8, so the routine returns before the
  // displacement call and before either position is written.
  EXPECT_TRUE(moved_by().empty());
  EXPECT_EQ(xyzw(get_v4(slide)), (std::vector<float>{0, 0.5f, 0, 1}));
  EXPECT_EQ(xyzw(get_v4(ssHitBPos)), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{0, 1.5f, 0, 1}));
  // A move along the plane is not pushed at all.
  run({0, 1, 0, 1}, {2, 1, 0, 1}, {2, 0, 0, 0});
  // The product with the normal is 0, below the 0.001 limit, so no division by it takes place. The
  // displacement call is still made, with a zero vector whose w is 1.
  EXPECT_EQ(moved_by(), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{2, 1, 0, 0}));
}

TEST_F(SlidePosition, SomeSurfacesStopTheSlide) {
  // The floor form stops a slide that points strictly downward: -0.1 stops and 0.0 does not.
  // Without either flag a downward slide goes on, and the stop flag works even for an upward one.
  const struct {
    uint32_t flags;
    float py;
    bool stops;
  } cases[] = {{ho::kFlagStopSlide, 0.5f, true}, {ho::kFlagFloorForm, -0.1f, true}, {ho::kFlagFloorForm, 0.0f, false}, {0, -0.1f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.py);
    run({0, 1, 0, 1}, {0, 1, 0, 1}, {1, c.py, 0, 0}, c.flags);
    const V4 b = get_v4(ssHitBPos), n = get_v4(ssHitNPos);
    if (c.stops) {
      // On a stop the whole quad is copied from the base, so w matches too.
      EXPECT_EQ(xyzw(n), xyzw(b));
      EXPECT_EQ(xyzw(get_v4(slide)), (std::vector<float>{0, 0, 0, 1}));
    } else {
      EXPECT_EQ(n.x, 1.0f);
      EXPECT_EQ(n.y, f(b.y + c.py));
    }
  }
}

// ---- The hit check --------------------------------------------------------------------

class HitCheck : public HitResponse {
 protected:
  void SetUp() override {
    HitResponse::SetUp();
    chr = test::HitWorld::character(2, 30, 20);
    for (const char* name : {"ssGetCharSpaceCell", "ssAddHitDataToCheckList"}) doubles.stub(name);
    // Angles and ssHitNPos are captured at call time, because the routine rewrites the angle words
    // between levels and borrows ssHitNPos for the rebuilt box. In extra, 0 is yaw, 1 is pitch and
    // 2 to 4 are the x, y and z of ssHitNPos.
    doubles.stub("ssMakeCharOBB", [](Ctx* c, test::RecordedCall& call) {
      const V4 n = get_v4(ssHitNPos);
      call.extra = {mem_read32(c->a3()), mem_read32(c->t0()), float_bits(n.x), float_bits(n.y), float_bits(n.z)};
    });
    // Contacts are handed out by the order of checks over all levels, and a check past the end of
    // found meets nothing. During the third check a further flag bit is set on the touched object,
    // so a test can tell whether the flags are read afresh when the in-process mark is removed.
    doubles.stub("ssHitCheckAllObject", [this](Ctx* c, test::RecordedCall& call) {
      const size_t k = all_calls++;
      call.extra = {mark_seen()};
      if (k == 2 && touched != 0) mem_write32(touched + ho::kFlags, mem_read32(touched + ho::kFlags) | 1);
      c->set_v0(k < found.size() ? found[k] : 0);
    });
    // Records the incoming slide and the height of ssHitNPos, then hands out slide_value for the
    // first slides_left contacts and a zero slide afterwards. The zero slide ends the recursion at
    // that contact; with a slide each time, levels would nest down to the depth limit. ssHitNPos
    // is set to base plus slide, as the real routine does when nothing stops the slide.
    doubles.stub("ssHitCalcSlidePos2", [this](Ctx* c, test::RecordedCall& call) {
      const V4 p = get_v4(c->a3());
      call.extra = {float_bits(p.x), float_bits(p.y), float_bits(p.z), float_bits(get_v4(ssHitNPos).y)};
      const V4 next = slides_left > 0 ? slide_value : V4{0, 0, 0, 1};
      if (slides_left > 0) --slides_left;
      put_v4(c->a3(), next);
      const V4 b = get_v4(ssHitBPos);
      put_v4(ssHitNPos, {b.x + next.x, b.y + next.y, b.z + next.z, 1});
    });
    doubles.stub("ssMoveAllHitObjCoordinate");
  }
  // Tells whether the touched object carries the in-process mark at this moment; 0 when no object
  // is being watched.
  uint64_t mark_seen() const { return touched != 0 && (mem_read32(touched + ho::kFlags) & ho::kFlagInProcess) != 0; }
  // The angle words start with recognisable values, so a test can tell the caller's angles from
  // those the routine writes. The previous contact is passed through the levels without being
  // read, so a made-up word will do.
  uint32_t check(int32_t depth, uint32_t previous = 0x9990) {
    mem_write32(words, 0x5555);
    mem_write32(words + 4, 0x6666);
    call_game_args(&ctx, ssHitCheckAndProcess, chr, s.hit, 0x7000u, s.parts, words, words + 4, depth, previous);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }

  GuestAddr chr = 0, touched = 0;
  // HitObject addresses for successive checks: index 0 is the top level, and when the children get
  // no slide, 1 is the horizontal level and 2 the vertical one.
  std::vector<uint32_t> found;
  size_t all_calls = 0;
  int slides_left = 0;
  V4 slide_value{};
};

TEST_F(HitCheck, OneLevelThatMeetsNothing) {
  // Both counters start at 9 so that their reset to 0 can be seen.
  mem_write8(chr + ch::kHitObb + obb::kCellCount, 9);
  mem_write32(s.hit + hit_data::kCheckCount, 9);
  EXPECT_EQ(check(0), 0u);
  EXPECT_EQ(doubles.names(), (Names{"ssMakeCharOBB", "ssGetCharSpaceCell", "ssAddHitDataToCheckList", "ssHitCheckAllObject"}));
  const auto box = doubles.calls_of("ssMakeCharOBB")[0];
  EXPECT_EQ((std::vector<uint32_t>{box.a[0], box.a[1], box.a[2], box.a[3], box.t[0]}),
            (std::vector<uint32_t>{chr, 0x7000u, 1, words, words + 4}));
  EXPECT_EQ(box.extra[0], 0x5555u);  // the caller's angles as they are
  EXPECT_EQ(doubles.calls_of("ssAddHitDataToCheckList")[0].a[3], 1u);
  const auto all = doubles.calls_of("ssHitCheckAllObject")[0];
  EXPECT_EQ((std::vector<uint32_t>{all.a[0], all.a[1], all.a[3]}), (std::vector<uint32_t>{chr, s.hit, 0x9990u}));
  EXPECT_EQ(mem_read8(chr + ch::kHitObb + obb::kCellCount), 0);
  EXPECT_EQ(mem_read32(s.hit + hit_data::kCheckCount), 0u);
  // The last level gathers the static cells only; depth 6 does nothing at all.
  doubles.clear_calls();
  check(5);
  EXPECT_EQ(doubles.calls_of("ssAddHitDataToCheckList")[0].a[3], 0u);
  doubles.clear_calls();
  EXPECT_EQ(check(6), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

// The slide (1, 1, 0) splits into (1, 0, 0) and (0, 1, 0), both long enough to be followed. The
// horizontal level meets nothing, so its step is committed to the base and the vertical level
// tests from (0, 0, 0) + (1, 0, 0) up to (1, 1, 0).
TEST_F(HitCheck, AContactSlidesAndRecursesHorizontallyThenVertically) {
  touched = world.floor(s, -5, -5, 5, 5);
  found = {touched};
  slides_left = 1;
  slide_value = {1, 1, 0, 0};
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, -1, 0, 1});
  EXPECT_EQ(check(0), touched);
  // ssMoveAllHitObjCoordinate stands between the two deeper levels: the collision points must
  // follow the committed base before the vertical level gathers its contacts.
  EXPECT_EQ(doubles.names(), (Names{"ssMakeCharOBB", "ssGetCharSpaceCell", "ssAddHitDataToCheckList", "ssHitCheckAllObject",
                                    "ssMakeCharOBB", "ssHitCalcSlidePos2",
                                    "ssMakeCharOBB", "ssGetCharSpaceCell", "ssAddHitDataToCheckList", "ssHitCheckAllObject",
                                    "ssMoveAllHitObjCoordinate",
                                    "ssMakeCharOBB", "ssGetCharSpaceCell", "ssAddHitDataToCheckList", "ssHitCheckAllObject"}));
  const auto boxes = doubles.calls_of("ssMakeCharOBB");
  EXPECT_EQ(boxes[1].a[2], 0u);  // rebuilt, not lengthened, along the slide
  EXPECT_EQ((std::vector<uint64_t>{boxes[1].extra[0], boxes[1].extra[1]}), (std::vector<uint64_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  // The horizontal level starts with the yaw left to be chosen and the pitch fixed at 0; the
  // vertical level resets just the pitch to be chosen.
  EXPECT_EQ((std::vector<uint64_t>{boxes[2].extra[0], boxes[2].extra[1]}), (std::vector<uint64_t>{0xFFFFFFFFu, 0u}));
  EXPECT_EQ(boxes[3].extra[1], 0xFFFFFFFFu);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[2].extra[2])), 1.0f);  // the horizontal part
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[3].extra[3])), 1.0f);  // the vertical part from the committed base
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[3].extra[2])), 1.0f);
  for (const auto& a : doubles.calls_of("ssHitCheckAllObject")) EXPECT_EQ(a.a[3], 0x9990u);
  const auto all = doubles.calls_of("ssHitCheckAllObject");
  // The mark is set after the top level's own check, so that check sees 0 and both deeper ones see
  // 1.
  EXPECT_EQ((std::vector<uint64_t>{all[0].extra[0], all[1].extra[0], all[2].extra[0]}), (std::vector<uint64_t>{0, 1, 1}));
  EXPECT_EQ(mem_read32(touched + ho::kFlags), 1u);  // the mark cleared, the bit set meanwhile kept
}

TEST_F(HitCheck, TheDeepestLevelThatMeetsSomethingNamesTheResult) {
  const GuestAddr first = world.floor(s, -5, -5, 5, 5);
  const GuestAddr wall = world.floor(s, -5, -5, 5, 5);
  const GuestAddr ground = world.floor(s, -5, -5, 5, 5);
  // A deeper level that returns 0 leaves the result as it was, and one that meets something
  // replaces it. As the vertical level runs last, ground wins over wall, and first remains when
  // neither deeper level meets anything.
  const struct {
    std::vector<uint32_t> found;
    GuestAddr want;
  } cases[] = {{{first, wall, ground}, ground}, {{first, wall, 0}, wall}, {{first, 0, 0}, first}, {{first, 0, ground}, ground}};
  for (const auto& c : cases) {
    doubles.clear_calls();
    // The script position and the slide count are used up by each run, so both are set again for
    // every row.
    all_calls = 0;
    found = c.found;
    slides_left = 1;
    slide_value = {1, 1, 0, 0};
    EXPECT_EQ(check(0), c.want);
  }
}

// From depth 5 the deeper calls arrive at depth 6 and return 0 at once. ssHitNPos therefore keeps
// the full horizontal step, which is added to the base with no check behind it.
TEST_F(HitCheck, TheLastLevelCommitsItsHorizontalSlideUnchecked) {
  touched = world.floor(s, -5, -5, 5, 5);
  found = {touched};
  slides_left = 1;
  slide_value = {1, 1, 0, 0};
  put_v4(ssHitBPos, {0, 0, 0, 1});
  EXPECT_EQ(check(5), touched);
  EXPECT_EQ(doubles.names(), (Names{"ssMakeCharOBB", "ssGetCharSpaceCell", "ssAddHitDataToCheckList", "ssHitCheckAllObject",
                                    "ssMakeCharOBB", "ssHitCalcSlidePos2", "ssMoveAllHitObjCoordinate"}));
  EXPECT_EQ(xyzw(get_v4(ssHitBPos)), (std::vector<float>{1, 0, 0, 0}));
  // The vertical part stays in ssHitNPos alone; this level does not add it to the base, whose y is
  // still 0.
  EXPECT_EQ(get_v4(ssHitNPos).y, 1.0f);
}

TEST_F(HitCheck, SlidePartsOfAHundredthSquaredOrLessAreDropped) {
  // The limit of 0.01 applies to the squared length, so a part must be longer than about 0.1 to be
  // followed.
  const float limit = bits_float(0x3C23D70A);
  const auto [x, z] = test::pair_with_square_sum(limit);
  ASSERT_NE(z, 0.0f);
  touched = world.floor(s, -5, -5, 5, 5);
  // The first value lands exactly on the limit and the second is the next float above it. That
  // step may still round to the same sum, so the expected count comes from the computed sum.
  for (float px : {x, std::nextafter(x, 1.0f)}) {
    SCOPED_TRACE(px);
    const float sum = f(f(f(px * px) + 0.0f) + f(z * z));
    doubles.clear_calls();
    all_calls = 0;
    found = {touched};
    slides_left = 1;
    slide_value = {px, 0, z, 0};
    check(0);
    const size_t boxes = doubles.calls_of("ssMakeCharOBB").size();
    // Two boxes are the level's own and the rebuilt one; the third belongs to the horizontal
    // level. The slide has no y, so the vertical level cannot add another.
    EXPECT_EQ(boxes, sum > limit ? 3u : 2u);
    if (px == x) {
      EXPECT_EQ(sum, limit);
    }
  }
}

TEST_F(HitCheck, TheBoxAlongTheSlideBorrowsTheTestPosition) {
  touched = world.floor(s, -5, -5, 5, 5);
  put_v4(ssHitBPos, {10, 0, 0, 1});
  put_v4(ssHitNPos, {10, -1, 0, 1});
  // A long slide vector: the box faces along it, one unit from the base.
  doubles.stub("ssHitCheckAllObject", [&](Ctx* c, test::RecordedCall&) {
    put_v4(c->a2(), {0, 0, 4, 0});
    c->set_v0(touched);
  });
  check(0);
  auto boxes = doubles.calls_of("ssMakeCharOBB");
  // The slide (0, 0, 4) is scaled to length 1 and added to the base (10, 0, 0), which puts the
  // borrowed position at (10, 0, 1).
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[1].extra[2])), 10.0f);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[1].extra[4])), 1.0f);
  auto slide_call = doubles.calls_of("ssHitCalcSlidePos2")[0];
  EXPECT_EQ(bits_float(static_cast<uint32_t>(slide_call.extra[3])), -1.0f);  // given back before the slide
  // A floor-form object with the enlargement: faced against its normal, the slide grows by half.
  doubles.clear_calls();
  mem_write32(touched + ho::kFlags, ho::kFlagFloorForm | ho::kFlagEnlarge);
  // The facing row (0, 0, 1) gives -1 against this normal, below the -0.4 limit, so the slide's z
  // grows from 4 to 4 x 1.5 = 6.
  put_v4(touched + ho::kWorldNormal, {0, 0, -1, 0});
  mem_write32(chr + ch::kFacing, 0);  // row 2 of the Y rotation is (0, 0, 1)
  check(0);
  boxes = doubles.calls_of("ssMakeCharOBB");
  EXPECT_EQ(bits_float(static_cast<uint32_t>(boxes[1].extra[4])), -1.0f);  // one unit along the normal
  slide_call = doubles.calls_of("ssHitCalcSlidePos2")[0];
  EXPECT_EQ(bits_float(static_cast<uint32_t>(slide_call.extra[2])), 6.0f);
  // Facing away from the normal: no enlargement.
  doubles.clear_calls();
  mem_write32(chr + ch::kFacing, 32768);
  // 32768 is half a turn and falls on entry 8192, four angle units to an entry. With a sine of 0
  // and a cosine of -1 the facing row becomes (0, 0, -1), its product with the normal is +1, and
  // the slide keeps its 4.
  mem_write_f32(kGaSinCosTable + 8 * 8192, 0.0f);
  mem_write_f32(kGaSinCosTable + 8 * 8192 + 4, -1.0f);
  check(0);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(doubles.calls_of("ssHitCalcSlidePos2")[0].extra[2])), 4.0f);
}

// ---- Character against character ------------------------------------------------------

class CharAgainstChar : public HitResponse {
 protected:
  void SetUp() override {
    HitResponse::SetUp();
    // The answer is read from the field at each call, so a test can start the crawling between two
    // calls. ssMakeCharOBB is not doubled here.
    doubles.stub("ssAI_IsHaiHaiPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(crawling); });
    // A has slot number 0, the one slot for which the routine asks about crawling.
    a = test::HitWorld::character(0, 30, 20, {0, 0, 0, 1});
    b = test::HitWorld::character(3, 31, 20, {1, 0, 0, 1});
  }
  // Collision points of a box x in cx +- r, y in [y0, y0 + 2], z in +- r.
  test::HitWorld::CharBank bank(int32_t n, float cx, float r, float y0 = 0) {
    // Two opposite corners are enough to span the box. Its height is 2, so each character
    // contributes a half height of 1.
    return world.character_bank(n, {{cx - r, y0, -r, 1}, {cx + r, y0 + 2, r, 1}});
  }
  uint32_t test_pair(GuestAddr a_hit) {
    put_v4(ssHitBPos, {0, 0, 0, 1});
    put_v4(ssHitNPos, {0.25f, 0, 0.5f, 1});
    call_game_args(&ctx, ssColCheckChar_Chara, a, b, a_hit);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  GuestAddr a = 0, b = 0;
  uint32_t crawling = 0;
};

TEST_F(CharAgainstChar, ThePlayerIsPushedAwayByTheOverlap) {
  const auto ah = bank(30, 0, 0.75f);
  bank(31, 1, 0.75f);
  // A's box is lengthened along +z by its step (0.25, 0, 0.5); B's is built standing.
  EXPECT_EQ(test_pair(ah.hit), 1u);
  const V4 ca = get_v4(a + ch::kHitObb + obb::kCenter), cb = get_v4(b + ch::kHitObb + obb::kCenter);
  // Offset 8 is the third half extent, the one the routine adds up against the horizontal
  // distance.
  const float ha = mem_read_f32(a + ch::kHitObb + obb::kHalfExtent + 8), hb = mem_read_f32(b + ch::kHitObb + obb::kHalfExtent + 8);
  EXPECT_EQ(hb, 0.75f);
  EXPECT_EQ(cb.x, 1.0f);
  // The push runs from B's centre to A's, horizontally, by the overlap.
  const float dx = f(ca.x - cb.x), dz = f(ca.z - cb.z);
  const float q = ps2_rsqrt(1.0f, f(f(dx * dx) + f(dz * dz)));
  const float overlap = f(f(hb + ha) - ps2_div(1.0f, q));
  const V4 n = get_v4(ssHitNPos);
  EXPECT_EQ(n.x, f(0.25f + f(f(dx * q) * overlap)));
  EXPECT_EQ(n.z, f(0.5f + f(f(dz * q) * overlap)));
  // The height difference is cleared before the direction is formed, so the push leaves y alone.
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(xyzw(get_v4(ssHitBPos)), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(CharAgainstChar, StandingCharactersSideBySide) {
  // Both comparisons are strict, so boxes that just touch sideways (0.5 + 0.5 against 1.0) or in
  // height (1 + 1 against 2) do not count as met.
  const struct {
    float a_radius, b_radius, b_y;
    uint32_t want;
    float nx;
  } cases[] = {
      {0.75f, 0.75f, 0, 1, -0.5f},  // centres 1.0 apart: overlap 0.5 pushes A away from B
      {0.5f, 0.5f, 0, 0, 0},        // touching: no overlap
      {0.75f, 0.75f, 2, 0, 0},      // heights add up to the vertical distance exactly
      {0.75f, 0.75f, 1.9f, 1, -0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a_radius << " " << c.b_y);
    const auto ah = bank(30, 0, c.a_radius);
    // Number 31 is the bank B was created with, and the routine finds B's hit data through it; A's
    // is passed in directly.
    bank(31, 1, c.b_radius, c.b_y);
    put_v4(ssHitBPos, {0, 0, 0, 1});
    put_v4(ssHitNPos, {0, 0, 0, 1});
    call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
    EXPECT_EQ(ctx.v0(), c.want);
    EXPECT_EQ(mem_read_f32(ssHitNPos), c.nx);
  }
}

TEST_F(CharAgainstChar, SameSpotRoomsAndCrawling) {
  auto ah = bank(30, 0, 0.75f);
  bank(31, 0, 0.75f);
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, 0, 0, 1});
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 1u);  // no direction to push in
  // The centres coincide, so the direction is zero and the overlap of 1.5 scales it to nothing.
  // The result 1 reports the contact even though the position did not change.
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{0, 0, 0, 1}));
  // A crawling player undoes its step and turn.
  crawling = 1;
  put_v4(a + ch::kPrevPos, {-3, 0, 0, 1});
  mem_write32(a + ch::kFacing, 500);
  mem_write32(a + ch::kPrevFacing, 100);
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(get_v4(ssHitBPos).x, -3.0f);
  EXPECT_EQ(get_v4(ssHitNPos).x, -3.0f);
  EXPECT_EQ(mem_read32(a + ch::kFacing), 100u);
  // Different rooms: nothing built.
  mem_write16(b + ch::kSceneNo, 21);
  // B's box was filled by the calls above, so a pattern is written over it to show that a pair in
  // different rooms returns before any box is built.
  for (uint32_t k = 0; k < obb::kBoxBytes; k += 4) mem_write32(b + ch::kHitObb + k, 0xABABABAB);
  put_v4(ssHitNPos, {7, 0, 0, 1});
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(mem_read32(b + ch::kHitObb + obb::kCenter), 0xABABABABu);
  // B without hit data: not tested.
  mem_write16(b + ch::kSceneNo, 20);
  mem_write32(All_table_TBL.get(31) + bank_table::kHitData, 0);
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(get_v4(ssHitNPos).x, 7.0f);
}

// A character word naming no record of the game's memory (the kernel's memory, directly or
// through kseg0, or a record running past memory's end) meets nothing, even where the bytes
// there would make an overlapping, crawling pair: 0, and nothing written there or to the step.
TEST_F(CharAgainstChar, ACharacterOutsideTheGamesMemoryMeetsNothing) {
  auto ah = bank(30, 0, 0.75f);
  bank(31, 0, 0.75f);
  crawling = 1;
  put_v4(a + ch::kPrevPos, {-3, 0, 0, 1});
  mem_write32(a + ch::kPrevFacing, 100);
  mem_write32(a + ch::kFacing, 500);
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0, 0, 0, 1});
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);  // both boxes built, overlapping
  ASSERT_EQ(ctx.v0(), 1u);
  // The crawling undo has just set the facing to 100. It is put back to 500 before the copy is
  // taken, so that a later undo would show.
  mem_write32(a + ch::kFacing, 500);
  constexpr GuestAddr kKernel = 0x100;
  std::vector<uint32_t> image;
  // The copy of A brings along its room, slot and bank, so the record placed at the stray address
  // would pass those tests if it were read.
  for (uint32_t k = 0; k < ch::kBytes; k += 4) image.push_back(mem_read32(a + k));
  struct Case {
    bool moving;  // the stray word is A's (else B's)
    GuestAddr at;
  };
  // The last of A's addresses starts 16 bytes before 0x02000000, so its beginning is in range but
  // the record is not.
  for (const Case& c : {Case{true, kKernel}, Case{true, 0x80000000u | kKernel}, Case{true, 0x02000000u - 16},
                        Case{false, kKernel}, Case{false, 0x80000000u | kKernel}}) {
    SCOPED_TRACE(testing::Message() << c.moving << " " << std::hex << c.at);
    for (uint32_t k = 0; k < ch::kBytes; k += 4) mem_write32(kKernel + k, image[k / 4]);
    // A known word at address 0 reveals a write through a null address.
    mem_write32(0, 0x5A5A5A5A);
    put_v4(ssHitBPos, {1, 0, 0, 1});
    put_v4(ssHitNPos, {2, 0, 0, 1});
    call_game_args(&ctx, ssColCheckChar_Chara, c.moving ? c.at : a, c.moving ? b : c.at, ah.hit);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(mem_read32(kKernel + ch::kFacing), 500u);
    EXPECT_EQ(mem_read32(0), 0x5A5A5A5Au);
    EXPECT_EQ(xyzw(get_v4(ssHitBPos)), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{2, 0, 0, 1}));
  }
  // The valid pair as before.
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read32(a + ch::kFacing), 100u);
}

TEST_F(CharAgainstChar, NoOverlapLeavesTheTestPositionAsItWas) {
  // The centres are 5 apart and the boxes are small, so nothing overlaps. ssHitNPos is still
  // overwritten with the base while B's box is built, and the test shows that the step is given
  // back afterwards.
  const auto ah = bank(30, 0, 0.25f);
  bank(31, 5, 0.25f);
  put_v4(ssHitBPos, {0, 0, 0, 1});
  put_v4(ssHitNPos, {0.5f, 0.25f, 0, 1});
  call_game_args(&ctx, ssColCheckChar_Chara, a, b, ah.hit);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(xyzw(get_v4(ssHitNPos)), (std::vector<float>{0.5f, 0.25f, 0, 1}));
}

}  // namespace
}  // namespace gm3::game
