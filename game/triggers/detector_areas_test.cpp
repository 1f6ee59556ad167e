#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kBank = 20;
constexpr GuestAddr kTable = 0x00300000, kShapeList = 0x00310000, kShapes = 0x00320000, kParts = 0x00400000;
constexpr uint32_t kPartCount = 5;
constexpr uint32_t kChar = 3;

struct V {
  float x, y, z, w;
};
void put(GuestAddr at, V v) {
  mem_write_f32(at, v.x);
  mem_write_f32(at + 4, v.y);
  mem_write_f32(at + 8, v.z);
  mem_write_f32(at + 12, v.w);
}
GuestAddr part_record(uint32_t part) { return model_parts::record(kParts, part); }
GuestAddr shape_at(uint32_t k) { return kShapes + 0x400 * k; }

// The parts: 1 the box (translated), 2 the plane-entry square (turned 90 degrees about y and
// translated), 3 the cube (translated), 4 a part no shape names.
class TriggerAreasTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_acos_table();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, kPartCount);
    mem_write32(kTable + bank_table::kDetectorShapes, kShapeList);
    matrix(1, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1});
    matrix(2, {0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 2, 5, 1});
    matrix(3, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 10, 0, 1});
    // The box: centre (0, 0, 0) local, half-sizes 1, 2, 3 on the world axes.
    shape(0, 1);
    put(shape_at(0) + detector_shape::kCentre, {0, 0, 0, 1});
    mem_write_f32(shape_at(0) + detector_shape::kHalfSize, 1);
    mem_write_f32(shape_at(0) + detector_shape::kHalfSize + 4, 2);
    mem_write_f32(shape_at(0) + detector_shape::kHalfSize + 8, 3);
    // The square: face 0's normal +z local, corners around the edge.
    shape(1, 2);
    faces(1, {{{0, 0, 1, 0}, 4}});
    vertices(1, {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0, 1}});
    // The cube of half-size 1: six faces with outward normals, each face's first vertex on it.
    shape(2, 3);
    faces(2, {{{1, 0, 0, 0}, 2}, {{-1, 0, 0, 0}, 2}, {{0, 1, 0, 0}, 2}, {{0, -1, 0, 0}, 2},
              {{0, 0, 1, 0}, 2}, {{0, 0, -1, 0}, 2}});
    vertices(2, {{1, 0, 0, 1}, {9, 9, 9, 1}, {-1, 0, 0, 1}, {9, 9, 9, 1}, {0, 1, 0, 1}, {9, 9, 9, 1},
                 {0, -1, 0, 1}, {9, 9, 9, 1}, {0, 0, 1, 1}, {9, 9, 9, 1}, {0, 0, -1, 1}, {9, 9, 9, 1}});
    mem_write32(shape_at(2) + detector_shape::kFaceCount, 6);
    for (uint32_t k = 0; k < 3; ++k) mem_write32(kShapeList + 4 * k, shape_at(k));
    mem_write32(kShapeList + 12, 0);
    ctx.set_a0(kBank);
    call_game(&ctx, InitTriggerDetectorShape);
  }
  void matrix(uint32_t part, V r0, V r1, V r2, V r3) {
    const GuestAddr m = part_record(part) + model_part::kWorldMatrix;
    put(m, r0);
    put(m + 16, r1);
    put(m + 32, r2);
    put(m + 48, r3);
  }
  void shape(uint32_t k, int16_t part) {
    mem_write32(shape_at(k) + detector_shape::kMatrix, 0xDEADBEE0);
    mem_write16(shape_at(k) + detector_shape::kPartNo, static_cast<uint16_t>(part));
    mem_write32(shape_at(k) + detector_shape::kFaces, shape_at(k) + 0x100);
    mem_write32(shape_at(k) + detector_shape::kVertices, shape_at(k) + 0x200);
  }
  void faces(uint32_t k, const std::vector<std::pair<V, int32_t>>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const GuestAddr f = shape_at(k) + 0x100 + 32 * static_cast<uint32_t>(i);
      put(f, list[i].first);
      mem_write32(f + detector_face::kVertexCount, static_cast<uint32_t>(list[i].second));
    }
  }
  void vertices(uint32_t k, const std::vector<V>& list) {
    for (size_t i = 0; i < list.size(); ++i) put(shape_at(k) + 0x200 + 16 * static_cast<uint32_t>(i), list[i]);
  }
  void move(V from, V to, uint32_t c = kChar) {
    put(record(c) + kPrevPos, from);
    put(record(c) + kPos, to);
  }
  uint32_t test(GuestFn fn, uint32_t part, uint32_t c = kChar, int32_t bank = kBank) {
    ctx.set_a0(static_cast<uint32_t>(bank));
    ctx.set_a1(c);
    ctx.set_a2(part);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
};

TEST_F(TriggerAreasTest, ShapesAreBoundToTheirPartsMatrices) {
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(mem_read32(shape_at(k) + detector_shape::kMatrix), part_record(k + 1) + model_part::kWorldMatrix);
  }
}

// The square lies on the world plane x = 10, corners (10, 1.5 .. 2.5, 4.5 .. 5.5); its front
// side is +x.
TEST_F(TriggerAreasTest, PlaneEntryHandWorked) {
  struct Case {
    const char* name;
    V from, to;
    uint32_t expect;
  } cases[] = {
      {"through the centre", {11, 2, 5, 1}, {9, 2, 5, 1}, 1},
      {"through the centre, a slanted path", {12, 1.75f, 4.75f, 1}, {8, 2.25f, 5.25f, 1}, 1},
      {"beside the opening", {11, 5, 5, 1}, {9, 5, 5, 1}, 0},
      {"beside, ending behind the opening", {11, 2, 8, 1}, {9.5f, 2, 5, 1}, 0},
      {"through an edge", {11, 2, 5.5f, 1}, {9, 2, 5.5f, 1}, 1},
      {"through a corner", {11, 1.5f, 5.5f, 1}, {9, 1.5f, 5.5f, 1}, 0},
      {"starting on the plane", {10, 2, 5, 1}, {9, 2, 5, 1}, 1},
      {"ending on the plane", {11, 2, 5, 1}, {10, 2, 5, 1}, 0},
      {"backwards", {9, 2, 5, 1}, {11, 2, 5, 1}, 0},
      {"no motion in front", {11, 2, 5, 1}, {11, 2, 5, 1}, 0},
      {"no motion behind", {9, 2, 5, 1}, {9, 2, 5, 1}, 0},
  };
  for (const Case& c : cases) {
    move(c.from, c.to);
    EXPECT_EQ(test(CheckPlaneEntry, 2), c.expect) << c.name;
  }
  move({11, 2, 5, 1}, {9, 2, 5, 1});
  EXPECT_EQ(test(CheckPlaneEntry, 4), 0u);      // no shape names part 4
  EXPECT_EQ(test(CheckPlaneEntry, 5), 0u);      // past the part count
  EXPECT_EQ(test(CheckPlaneEntry, 2, 35), 0u);  // past the characters
  EXPECT_EQ(test(CheckPlaneEntry, 2, kChar, 86), 0u);
  mem_write32(part_record(2) + model_part::kFlags, 0x10 | 1);
  EXPECT_EQ(test(CheckPlaneEntry, 2), 0u);  // switched off
  mem_write32(part_record(2) + model_part::kFlags, 0x10);
  EXPECT_EQ(test(CheckPlaneEntry, 2), 1u);
}

// The corners are read only after a front-to-back crossing.
TEST_F(TriggerAreasTest, PlaneEntryComputesTheAnglesOnlyAfterACrossing) {
  test::GameDoubles doubles;
  doubles.stub("ahAcos", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->fpr[12]);
    c->set_v0(16384);
  });
  doubles.stub("gaClampVector", [](Ctx* c, test::RecordedCall& call) {
    for (uint32_t k = 0; k < 4; ++k) call.extra.push_back(mem_read32(c->a1() + 4 * k));
  });
  move({9, 2, 5, 1}, {11, 2, 5, 1});
  EXPECT_EQ(test(CheckPlaneEntry, 2), 0u);
  EXPECT_TRUE(doubles.calls().empty());
  move({11, 2, 5, 1}, {9, 2, 5, 1});
  EXPECT_EQ(test(CheckPlaneEntry, 2), 1u);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"gaClampVector", "ahAcos", "ahAcos", "ahAcos", "ahAcos"}));
  const auto& clamp = doubles.calls()[0];
  EXPECT_EQ(clamp.a[0], clamp.a[1]);  // over the same vector
  EXPECT_EQ(clamp.a[0] & 15u, 0u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(clamp.extra[k] & 0x7FFFFFFFu, 0u) << k;  // right angles
}

TEST_F(TriggerAreasTest, BoxFacesBelongToTheOutside) {
  // Centre (5, 6, 7), half-sizes 1, 2, 3.
  const float below6 = std::nextafter(6.0f, 0.0f);
  struct Case {
    V pos;
    uint32_t expect;
  } cases[] = {
      {{5, 6, 7, 1}, 1},      {{6, 6, 7, 1}, 0},      {{below6, 6, 7, 1}, 1}, {{4, 6, 7, 1}, 0},
      {{5, 8, 7, 1}, 0},      {{5, 7.9f, 7, 1}, 1},   {{5, 6, 4, 1}, 0},      {{5, 6, 4.01f, 1}, 1},
      {{5.5f, -1, 7, 1}, 0},
  };
  for (const Case& c : cases) {
    move(c.pos, c.pos);
    EXPECT_EQ(test(CheckAxisAlignedBounds, 1), c.expect) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
  }
  move({5, 6, 7, 1}, {5, 6, 7, 1});
  mem_write32(part_record(1) + model_part::kFlags, 1);
  EXPECT_EQ(test(CheckAxisAlignedBounds, 1), 0u);
  mem_write32(part_record(1) + model_part::kFlags, 0);
  EXPECT_EQ(test(CheckAxisAlignedBounds, 4), 0u);
  EXPECT_EQ(test(CheckAxisAlignedBounds, 1, 35), 0u);
  // The centre follows the part; the half-sizes do not turn.
  matrix(1, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  move({0.9f, 1.9f, 2.9f, 1}, {0.9f, 1.9f, 2.9f, 1});
  EXPECT_EQ(test(CheckAxisAlignedBounds, 1), 1u);
}

TEST_F(TriggerAreasTest, InsidePlanesOfACube) {
  // The cube spans -1 .. 1 around (0, 10, 0).
  struct Case {
    V pos;
    uint32_t expect;
  } cases[] = {
      {{0, 10, 0, 1}, 1},   {{0.5f, 10.2f, -0.3f, 1}, 1}, {{1, 10, 0, 1}, 0},  {{0, 11, 0, 1}, 0},
      {{0, 10, -1, 1}, 0},  {{0, 10, 1.5f, 1}, 0},        {{-0.99f, 9.01f, 0.99f, 1}, 1},
  };
  for (const Case& c : cases) {
    move(c.pos, c.pos);
    EXPECT_EQ(test(CheckInsidePlanes, 3), c.expect) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
  }
  // No faces (or fewer): inside wherever the character is.
  move({50, 50, 50, 1}, {50, 50, 50, 1});
  for (int32_t count : {0, -3}) {
    mem_write32(shape_at(2) + detector_shape::kFaceCount, static_cast<uint32_t>(count));
    EXPECT_EQ(test(CheckInsidePlanes, 3), 1u) << count;
  }
  mem_write32(part_record(3) + model_part::kFlags, 1);
  EXPECT_EQ(test(CheckInsidePlanes, 3), 0u);
}

TEST_F(TriggerAreasTest, ContactAndRoom) {
  const GuestAddr c = record(kChar);
  const GuestAddr contacts[2] = {0x00500000, 0x00500400};
  mem_write16(c + kSceneNo, kBank);
  mem_write32(c + kContact, 0);
  mem_write32(c + kContact + 4, contacts[1]);
  mem_write16(contacts[1] + 408, 0xFFFF);  // -1 against a zero-extended 0xFFFF: no
  EXPECT_EQ(test(CheckContactSurface, 0xFFFF), 0u);
  mem_write16(contacts[1] + 408, 7);
  EXPECT_EQ(test(CheckContactSurface, 7), 1u);
  mem_write32(c + kContact, contacts[0]);
  mem_write16(contacts[0] + 408, 9);
  EXPECT_EQ(test(CheckContactSurface, 9), 1u);
  EXPECT_EQ(test(CheckContactSurface, 7), 1u);
  EXPECT_EQ(test(CheckContactSurface, 8), 0u);
  EXPECT_EQ(test(CheckContactSurface, 7, kChar, 21), 0u);  // another bank
  mem_write16(c + kSceneNo, 21);
  EXPECT_EQ(test(CheckContactSurface, 7, kChar, 21), 1u);  // the switch is not consulted

  mem_write64(c + kRoomKey, 0x0000000100000005ull);
  auto room = [&](uint64_t key, uint32_t chr = kChar) {
    ctx.set_a0(chr);
    ctx.set_r64(kA1, key);
    call_game(&ctx, CheckRoomEntry);
    return ctx.v0();
  };
  EXPECT_EQ(room(0x0000000100000005ull), 1u);
  EXPECT_EQ(room(0x0000000200000005ull), 0u);  // all 64 bits
  EXPECT_EQ(room(0x0000000100000005ull, 35), 0u);
}

// ssTrigCheckDetector over hand-made area blocks, with the tests recorded.
class TriggerDetectorDispatchTest : public TriggerAreasTest {
 protected:
  static constexpr GuestAddr kSection = 0x00600001, kWork = 0x00610000;
  void SetUp() override {
    TriggerAreasTest::SetUp();
    const uint32_t bodies[6] = {0x018D861C, 0x018D8690, 0x018D8708, 0x018D8780, 0x018D87F0, 0x018D8868};
    for (uint32_t k = 0; k < 6; ++k) mem_write32(0x019369B0 + 4 * k, bodies[k]);
    DetData.set(kBank, kSection);
    DetWork.set(kBank, kWork);
    for (const char* name : {"CheckAxisAlignedBounds", "CheckPlaneEntry", "CheckInsidePlanes", "CheckContactSurface"}) {
      const std::string shown = name;
      doubles.stub(name, [this, shown](Ctx* c, test::RecordedCall&) {
        seen.push_back(shown + " " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->a1()) + " " +
                       std::to_string(c->a2()));
        c->set_v0(c->a2() == pass ? 0x101 : 0x100);  // only the low 8 bits count
      });
    }
    doubles.stub("CheckRoomEntry", [this](Ctx* c, test::RecordedCall&) {
      seen.push_back("CheckRoomEntry " + std::to_string(c->a0()) + " " + std::to_string(c->r64(kA1)));
      c->set_v0(c->r64(kA1) == pass_key ? 1 : 0);
    });
  }
  uint32_t detect(const std::vector<uint8_t>& area, uint32_t detector = 2) {
    const uint32_t offset = 0x40 + 0x10 * detector;
    const GuestAddr r = kWork + 28 * detector;
    mem_write32(r + detector_work::kModeOffset, offset);
    mem_write8(kSection + offset, 0x77);  // the activation mode
    guest_write_bytes(kSection + offset + 1, area.data(), area.size());
    seen.clear();
    ctx.set_a0(detector | 0xABCD0000u);  // taken as 16 bits
    ctx.set_a1(kBank);
    call_game(&ctx, ssTrigCheckDetector);
    read = mem_read32(r + detector_work::kCursor) - offset - 1;
    return ctx.v0();
  }
  test::GameDoubles doubles;
  std::vector<std::string> seen;
  uint32_t pass = 0xFFFFFFFF;
  uint64_t pass_key = 0;
  uint32_t read = 0;
};

TEST_F(TriggerDetectorDispatchTest, KindsAndOperands) {
  pass = 6;
  EXPECT_EQ(detect({0, 4, 3, 5, 0, 6, 0, 7, 0}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckAxisAlignedBounds 20 4 5", "CheckAxisAlignedBounds 20 4 6"}));
  EXPECT_EQ(read, 7u);  // the third operand stays unread
  EXPECT_EQ(detect({1, 4, 1, 6, 0}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckPlaneEntry 20 4 6"}));
  EXPECT_EQ(detect({2, 9, 2, 5, 0, 0xFF, 0xFF}), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckInsidePlanes 20 9 5", "CheckInsidePlanes 20 9 65535"}));
  EXPECT_EQ(read, 7u);
  EXPECT_EQ(detect({4, 0, 1, 6, 0}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckContactSurface 20 0 6"}));
  pass_key = 0x0102030405060708ull;
  EXPECT_EQ(detect({3, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckRoomEntry 1 1", "CheckRoomEntry 1 72623859790382856"}));
  // Always: nothing more read.
  EXPECT_EQ(detect({5, 1, 1, 6, 0}), 1u);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(read, 1u);
  // No operands; kinds 6 and up.
  EXPECT_EQ(detect({0, 4, 0}), 0u);
  EXPECT_TRUE(seen.empty());
  for (uint8_t kind : {6, 7, 255}) {
    EXPECT_EQ(detect({kind, 4, 1, 6, 0}), 0u);
    EXPECT_EQ(read, 1u);
  }
}

TEST_F(TriggerDetectorDispatchTest, TheJumpTableDecides) {
  // Word 0 naming the always body and word 5 the box body.
  mem_write32(0x019369B0, 0x018D8868);
  mem_write32(0x019369B0 + 20, 0x018D861C);
  pass = 6;
  EXPECT_EQ(detect({0, 4, 1, 6, 0}), 1u);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(detect({5, 4, 1, 6, 0}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"CheckAxisAlignedBounds 20 4 6"}));
}

// A word that is none of the bodies and names no code (the table overwritten) calls nothing,
// said once: the detector does not fire.
TEST_F(TriggerDetectorDispatchTest, AJumpTableWordThatNamesNoCodeDoesNotFire) {
  ASSERT_FALSE(guest_code_at(0x018D8700));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kAreaJumpTable + 8, 0x018D8700);
  EXPECT_EQ(detect({2, 4, 1, 6, 0}), 0u);
  EXPECT_EQ(detect({2, 4, 1, 6, 0}), 0u);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(log.count("ssTrigCheckDetector: game data names 018D8700, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

// An area of 255 operands (the most its count byte gives), none holding until the last: each
// operand read and tested takes from the frame's work share, so the frame's share tests them all
// and the last holds, and where the share is spent the rest stay untested and the area does
// not hold.
TEST_F(TriggerDetectorDispatchTest, AnAreaOfManyOperandsTakesFromTheShare) {
  constexpr uint32_t kOperands = 255;
  std::vector<uint8_t> area{0, 4, kOperands};
  for (uint32_t k = 1; k <= kOperands; ++k) {
    area.push_back(static_cast<uint8_t>(k));
    area.push_back(0);
  }
  pass = kOperands;
  const struct {
    uint64_t share;
    uint32_t want;
    size_t tested;
  } cases[] = {{kWorkShareUnits, 1, kOperands}, {18 * 100, 0, 100}};  // 18 units an operand
  for (const auto& k : cases) {
    work_share_open(k.share);
    EXPECT_EQ(detect(area), k.want) << k.share;
    EXPECT_EQ(seen.size(), k.tested) << k.share;
    EXPECT_EQ(work_share_spent(), k.want == 0) << k.share;
  }
  work_share_open();
}

// The shape list runs to its 0 word however long it is: the shape of part 2 after 70,000
// entries of part 1 is found. A list without its 0 word ends where it leaves the game's
// memory, and a list address of 0 is empty.
TEST_F(TriggerAreasTest, AShapeListRunsToItsEnd) {
  const GuestAddr list = 0x00700000;
  mem_write32(kTable + bank_table::kDetectorShapes, list);
  for (uint32_t i = 0; i < 70000; ++i) mem_write32(list + 4 * i, shape_at(0));  // part 1 only
  mem_write32(list + 4 * 70000, shape_at(1));
  mem_write32(list + 4 * 70001, 0);
  move({11, 2, 5, 1}, {9, 2, 5, 1});
  EXPECT_EQ(test(CheckPlaneEntry, 2), 1u);
  const GuestAddr at_the_end = 0x02000000u - 4 * 64;
  for (uint32_t i = 0; i < 64; ++i) mem_write32(at_the_end + 4 * i, shape_at(0));
  mem_write32(kTable + bank_table::kDetectorShapes, at_the_end);
  EXPECT_EQ(test(CheckPlaneEntry, 2), 0u);
  mem_write32(kTable + bank_table::kDetectorShapes, 0);  // a list address of 0 is empty
  EXPECT_EQ(test(CheckPlaneEntry, 2), 0u);
}

// A shape list of 4 million words naming another part's shape ahead of the one wanted, as every
// operand of every detector looks it over: each word takes from the frame's work share, so the
// frame's share finds the shape at its end, and where the share is spent the search finds none
// and the area does not hold.
TEST_F(TriggerAreasTest, AShapeSearchTakesFromTheShare) {
  constexpr GuestAddr kList = 0x00800000;
  constexpr uint32_t kWords = 4000000;
  mem_write32(kTable + bank_table::kDetectorShapes, kList);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kList + 4 * i, shape_at(1));
  mem_write32(kList + 4 * kWords, shape_at(0));
  mem_write32(kList + 4 * (kWords + 1), 0);
  move({5, 6, 7, 1}, {5, 6, 7, 1});
  const struct {
    uint64_t share;
    uint32_t want;
  } cases[] = {{kWorkShareUnits, 1}, {1u << 20, 0}};
  for (const auto& k : cases) {
    work_share_open(k.share);
    EXPECT_EQ(test(CheckAxisAlignedBounds, 1), k.want) << k.share;
    EXPECT_EQ(work_share_spent(), k.want == 0) << k.share;
  }
  work_share_open();
}

// A convex solid of 4,096 faces (all of one plane, which the character stands behind), as a
// face count from the data can give: each face transformed and tested takes from the frame's
// work share, so the frame's share tests them all and the character is inside, and where the
// share is spent the faces left untested count as outside.
TEST_F(TriggerAreasTest, AConvexSolidOfManyFacesTakesFromTheShare) {
  constexpr GuestAddr kFaceArray = 0x00900000, kVertex = 0x00880000;
  constexpr uint32_t kFaces = 4096;
  for (uint32_t i = 0; i < kFaces; ++i) {
    put(kFaceArray + detector_face::kBytes * i + detector_face::kNormal, {1, 0, 0, 0});
    mem_write32(kFaceArray + detector_face::kBytes * i + detector_face::kVertexCount, 0);  // all on vertex 0
  }
  put(kVertex, {1, 0, 0, 1});
  mem_write32(shape_at(2) + detector_shape::kFaces, kFaceArray);
  mem_write32(shape_at(2) + detector_shape::kVertices, kVertex);
  mem_write32(shape_at(2) + detector_shape::kFaceCount, kFaces);
  move({0, 10, 0, 1}, {0, 10, 0, 1});  // the plane is x = 1 in the world
  const struct {
    uint64_t share;
    uint32_t want;
  } cases[] = {{kWorkShareUnits, 1}, {112 * 1000, 0}};  // 112 units a face: 1,000 of them
  for (const auto& k : cases) {
    work_share_open(k.share);
    EXPECT_EQ(test(CheckInsidePlanes, 3), k.want) << k.share;
    EXPECT_EQ(work_share_spent(), k.want == 0) << k.share;
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
