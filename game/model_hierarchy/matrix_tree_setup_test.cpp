#include <gtest/gtest.h>

#include "game/functions.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/model_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;

constexpr GuestAddr kTable = 0x01000000;
constexpr GuestAddr kObjects = 0x01100000;
constexpr GuestAddr kObjectRecords = 0x01110000;
constexpr GuestAddr kDrawRecords = 0x01120000;
constexpr GuestAddr kMatUnitAddr = 0x01939E40;

class MatrixTreeSetup : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles_.stub("asCopyDoubleBufferL2V");
    // 0 root; 1 omni light; 2 below it; 3 a point part; 4 below the point part; 5 type 3;
    // 6 type 23; 7 a point part of level 1; 8 a direction light root; 9 below it.
    test_tables::build_table(kTable, {{0, 0}, {1, 4}, {2, 0}, {2, 1}, {3, 0}, {1, 3}, {2, 23}, {1, 1}, {0, 5}, {1, 0}});
  }

  // Object o hangs on part `part_index`; its draw record follows at kDrawRecords + 128 o.
  GuestAddr object(uint32_t o, int32_t part_index) {
    const GuestAddr rec = kObjectRecords + 32 * o;
    mem_write32(rec + qel_object::kDrawRecord, draw(o));
    mem_write32(rec + qel_object::kPartIndex, static_cast<uint32_t>(part_index));
    return rec;
  }
  static GuestAddr draw(uint32_t o) { return kDrawRecords + 128 * o; }

  void link() {
    ctx.set_a0(kObjects);
    ctx.set_a1(kTable);
    call_game(&ctx, LinkMatrixTree);
  }

  test::GameDoubles doubles_;
};

TEST_F(MatrixTreeSetup, LinksEveryPartToItsParentsMatrix) {
  mem_write32(kObjects, 0);
  mem_write32(kObjects + 4, 0);
  mem_write32(kObjects + 8, 0);
  link();
  const GuestAddr expected[10] = {kMatUnitAddr,            part(kTable, 0) + kTreeMatrix, part(kTable, 1) + kTreeMatrix,
                                  part(kTable, 1) + kL2W,  part(kTable, 3) + kTreeMatrix, part(kTable, 0) + kTreeMatrix,
                                  part(kTable, 5) + kTreeMatrix, part(kTable, 0) + kL2W,  kMatUnitAddr,
                                  part(kTable, 8) + kTreeMatrix};
  for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(mem_read32(part(kTable, n) + kParentMatrix), expected[n]) << "part " << n;
}

TEST_F(MatrixTreeSetup, ObjectsGetTheirPartsBufferedMatricesAndViewMarkers) {
  const uint32_t words[] = {object(0, 2), object(1, 3), 0, object(2, 9), 0, object(3, 9), object(4, 50), 0,
                            object(5, 6)};  // the last one lies past the third zero word
  for (uint32_t i = 0; i < std::size(words); ++i) mem_write32(kObjects + 4 * i, words[i]);
  for (uint32_t n = 0; n < 10; ++n) mem_write_f32(part(kTable, n) + kViewMarker, 7.0f);
  link();
  // Object 1 is on the point part 3, so it is drawn with part 1's matrices.
  const uint32_t on_part[] = {2, 1, 9, 9};
  for (uint32_t o = 0; o < 4; ++o) {
    EXPECT_EQ(mem_read32(draw(o) + ga_object::kScaledL2V), part(kTable, on_part[o]) + kBufferedScaledL2V) << o;
    EXPECT_EQ(mem_read32(draw(o) + ga_object::kL2V), part(kTable, on_part[o]) + kBufferedL2V) << o;
  }
  EXPECT_EQ(mem_read32(draw(4) + ga_object::kScaledL2V), 0u);  // names no part of the table
  EXPECT_EQ(mem_read32(draw(5) + ga_object::kScaledL2V), 0u);
  // Objects (2, 1, 9), light types (1, 8) need view matrices; the rest do not.
  const float markers[10] = {1, 0, 0, 1, 1, 1, 1, 1, 0, 0};
  for (uint32_t n = 0; n < 10; ++n) EXPECT_EQ(mem_read_f32(part(kTable, n) + kViewMarker), markers[n]) << n;
}

// The object table's runs keep no count: a first run of more than three times 65,536 words is
// walked to its end, and the table ends at its third zero word.
TEST_F(MatrixTreeSetup, ALongObjectRunIsWalkedToItsEnd) {
  constexpr GuestAddr kLong = 0x00400000;
  constexpr uint32_t kWords = 3 * 65536 + 1;
  const GuestAddr elsewhere = object(1, 50);  // names no part of the table
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, elsewhere);
  const uint32_t tail[] = {object(0, 2), 0, 0, object(2, 9), 0, object(3, 2)};
  for (uint32_t i = 0; i < std::size(tail); ++i) mem_write32(kLong + 4 * (kWords + i), tail[i]);
  ctx.set_a0(kLong);
  ctx.set_a1(kTable);
  call_game(&ctx, LinkMatrixTree);
  EXPECT_EQ(mem_read32(draw(0) + ga_object::kScaledL2V), part(kTable, 2) + kBufferedScaledL2V);
  EXPECT_EQ(mem_read32(draw(2) + ga_object::kScaledL2V), part(kTable, 9) + kBufferedScaledL2V);
  EXPECT_EQ(mem_read32(draw(3) + ga_object::kScaledL2V), 0u);  // past the third zero word
  // A table that reaches the end of the game's memory ends there.
  mem_write32(kGuestRamBytes - 4, object(4, 2));
  ctx.set_a0(kGuestRamBytes - 4);
  ctx.set_a1(kTable);
  call_game(&ctx, LinkMatrixTree);
  EXPECT_EQ(mem_read32(draw(4) + ga_object::kScaledL2V), part(kTable, 2) + kBufferedScaledL2V);
}

// Objects that name the same point part again and again each hang on its parent as one walk
// back would find it: here 2^18 object words name the last of 16,000 point parts of level 1,
// whose walk back finds no part of level 0 after record 0 (4.2e9 steps walked one by one), and
// one names a point part of level 2, which hangs on the part of level 1 before it.
TEST_F(MatrixTreeSetup, ObjectsOfPointPartsNamedAgainAndAgainFindTheirParent) {
  constexpr GuestAddr kBig = 0x00100000, kWords = 0x01C00000;
  constexpr uint32_t kParts = 16000, kTimes = 1u << 18;
  for (uint32_t n = 0; n < kParts; ++n) {
    mem_write16(part(kBig, n) + kLevel, 1);
    mem_write8(part(kBig, n) + kType, kTypePoint);
  }
  mem_write16(part(kBig, 15995) + kLevel, 2);
  mem_write16(part(kBig, kParts) + kLevel, static_cast<uint16_t>(-1));
  const GuestAddr last = object(0, kParts - 1), deep = object(1, 15995);
  for (uint32_t i = 0; i < kTimes; ++i) mem_write32(kWords + 4 * i, last);
  mem_write32(kWords + 4 * kTimes, deep);
  ctx.set_a0(kWords);
  ctx.set_a1(kBig);
  call_game(&ctx, LinkMatrixTree);
  EXPECT_EQ(mem_read32(draw(0) + ga_object::kL2V), part(kBig, 0) + kBufferedL2V);
  EXPECT_EQ(mem_read32(draw(1) + ga_object::kL2V), part(kBig, 15994) + kBufferedL2V);
}

// Each part of the link's passes and each object word takes its cost from the frame's work
// share: 1,000 objects link whole with the frame's share, and with a share of the two part walks
// and 500 objects and a half the link ends at the 501st, its later objects and the last pass
// (the lights' view marker) left as they were.
TEST_F(MatrixTreeSetup, TheLinkTakesItsPartsAndObjectsFromTheFramesShare) {
  namespace mt = matrix_tree;
  constexpr uint32_t kCount = 1000, kLinked = 500, kTableParts = 10;
  struct Case { uint64_t share; uint32_t linked; float light_marker; };
  for (const Case& c : {Case{kWorkShareUnits, kCount, 0.0f},
                        Case{2 * kTableParts * mt::kLinkPartUnits + kLinked * mt::kLinkObjectUnits + mt::kLinkObjectUnits / 2,
                             kLinked, 1.0f}}) {
    SCOPED_TRACE(c.linked);
    for (uint32_t o = 0; o < kCount; ++o) {
      mem_write32(kObjects + 4 * o, object(o, 2));
      mem_write32(draw(o) + ga_object::kL2V, 0);
    }
    for (uint32_t z = 0; z < 3; ++z) mem_write32(kObjects + 4 * (kCount + z), 0);
    work_share_open(c.share);
    link();
    EXPECT_EQ(mem_read32(draw(c.linked - 1) + ga_object::kL2V), part(kTable, 2) + kBufferedL2V);
    if (c.linked < kCount) {
      EXPECT_EQ(mem_read32(draw(c.linked) + ga_object::kL2V), 0u);
    }
    EXPECT_EQ(mem_read_f32(part(kTable, 1) + kViewMarker), c.light_marker);
  }
  work_share_open();
}

// An object's draw record may lie inside the table, so that the object pass writes a part's
// level before the first point part is met: here the matrix address written lands on part 5's
// level and reads as a negative one. The point part 3 still hangs on part 1, the part of its
// parent's level before it.
TEST_F(MatrixTreeSetup, ALevelTheObjectPassWritesNegativeHangsNothing) {
  constexpr GuestAddr kLowTable = 0x0100F000;  // part addresses whose low halves read negative
  test_tables::build_table(kLowTable, {{0, 0}, {1, 4}, {2, 0}, {2, 1}, {3, 0}, {1, 3}, {2, 23}, {1, 1}, {0, 5}, {1, 0}});
  const GuestAddr first = object(0, 2), on_point = object(1, 3);
  mem_write32(first + qel_object::kDrawRecord, part(kLowTable, 5) + kLevel - ga_object::kScaledL2V);
  const uint32_t words[] = {first, on_point, 0, 0, 0};
  for (uint32_t i = 0; i < std::size(words); ++i) mem_write32(kObjects + 4 * i, words[i]);
  ctx.set_a0(kObjects);
  ctx.set_a1(kLowTable);
  call_game(&ctx, LinkMatrixTree);
  ASSERT_LT(static_cast<int16_t>(mem_read16(part(kLowTable, 5) + kLevel)), 0);
  EXPECT_EQ(mem_read32(draw(1) + ga_object::kL2V), part(kLowTable, 1) + kBufferedL2V);
}

TEST_F(MatrixTreeSetup, EmptyTableLinksNothing) {
  test_tables::build_table(kTable, {});
  const uint32_t words[] = {object(0, 0), 0, 0, 0};
  for (uint32_t i = 0; i < std::size(words); ++i) mem_write32(kObjects + 4 * i, words[i]);
  link();
  EXPECT_EQ(mem_read32(draw(0) + ga_object::kScaledL2V), 0u);
  ctx.set_a0(kTable);
  call_game(&ctx, InitMatrixTree);
  EXPECT_EQ(doubles_.names(), (std::vector<std::string>{"asCopyDoubleBufferL2V"}));
}

TEST_F(MatrixTreeSetup, LevelsAboveThirtyAreHeldInTheStacks) {
  std::initializer_list<std::pair<int16_t, int8_t>> parts = {{0, 0}, {1, 0}, {40, 0}, {41, 0}};
  test_tables::build_table(kTable, parts);
  mem_write32(kObjects, 0);
  mem_write32(kObjects + 4, 0);
  mem_write32(kObjects + 8, 0);
  link();
  EXPECT_EQ(mem_read32(part(kTable, 1) + kParentMatrix), part(kTable, 0) + kTreeMatrix);
  // Both deep parts sit at level 30; neither writes past the stacks.
  EXPECT_EQ(mem_read32(part(kTable, 3) + kParentMatrix), mem_read32(part(kTable, 2) + kParentMatrix));
}

TEST_F(MatrixTreeSetup, InitResetsTheRestPoseAndKeepsTheLinks) {
  for (uint32_t n = 0; n < 10; ++n) {
    const GuestAddr p = part(kTable, n);
    test_tables::fill_words(p + kPreMatrixSource, 16, 0x1000 + 64 * n);
    test_tables::fill_words(p + kLocalMatrixSource, 16, 0x2000 + 64 * n);
    test_tables::fill_words(p + kScaleSource, 4, 0x3000 + 64 * n);
    test_tables::fill_words(p + kExtraSource, 4, 0x4000 + 64 * n);
    test_tables::fill_words(p + kScale, 4, 0x5000 + 64 * n);
    test_tables::fill_words(p + kBufferedL2W, 16, 0x6000);
  }
  mem_write32(kObjects, 0);
  mem_write32(kObjects + 4, 0);
  mem_write32(kObjects + 8, 0);
  link();
  ctx.set_a0(kTable);
  call_game(&ctx, InitMatrixTree);
  for (uint32_t n = 0; n < 10; ++n) {
    const GuestAddr p = part(kTable, n);
    const uint32_t pre = 0x1000 + 64 * n, local = 0x2000 + 64 * n;
    for (uint32_t w = 0; w < 16; ++w) {
      const bool pre_hole = w == 3 || w == 7 || w == 11;
      EXPECT_EQ(mem_read32(p + kPreMatrix + 4 * w), pre_hole ? 0u : pre + w) << n << " " << w;
      EXPECT_EQ(mem_read32(p + kLocalMatrix + 4 * w), w == 3 ? 0u : local + w) << n << " " << w;
    }
    // The buffered scale survives; the switch becomes 1.0; the pre-matrix keeps the file's [3][3].
    EXPECT_EQ(mem_read32(p + kBufferedScaleX), pre + 3);
    EXPECT_EQ(mem_read32(p + kBufferedScaleZ), pre + 11);
    EXPECT_EQ(mem_read_f32(p + kPreMatrixSwitch), 1.0f);
    EXPECT_EQ(mem_read32(p + kPreMatrix + 60), pre + 15);
    EXPECT_EQ(mem_read32(p + kScale), n == 5 ? 0x5000 + 64 * n : 0x3000 + 64 * n) << n;  // part 5 is type 3
    EXPECT_EQ(mem_read32(p + kExtraVector + 12), 0x4000 + 64 * n + 3);
    float m[4][4];
    test_tables::get_matrix(p + kBufferedL2W, m);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], r == c ? 1.0f : 0.0f);
  }
  EXPECT_EQ(mem_read32(part(kTable, 4) + kParentMatrix), part(kTable, 3) + kTreeMatrix);
  EXPECT_EQ(mem_read32(part(kTable, 7) + kParentMatrix), part(kTable, 0) + kL2W);
  ASSERT_EQ(doubles_.names(), (std::vector<std::string>{"asCopyDoubleBufferL2V"}));
  EXPECT_EQ(doubles_.calls()[0].a[0], kTable);
  EXPECT_EQ(doubles_.calls()[0].a[1], 1u);
}

// A damaged bank whose object's draw record lies on the level that ends its table: the object
// pass writes a matrix address there that reads as a level of 576, so that the last pass walks
// on past the one record the first passes saw, to the end of the game's memory (35,107
// records). It takes their cost as it goes, and the judges of the measuring build find no work
// the takes do not pay for.
class HostileSweepMatrixTreeSetup : public MatrixTreeSetup {};

TEST_F(HostileSweepMatrixTreeSetup, AnEndingLevelTheObjectPassWritesLongerLengthensTheLastPassWithinItsTakes) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kLowTable = 0x00200100;  // part 0's matrix addresses have low halves of 0x0240 and up
  test_tables::build_table(kLowTable, {{0, 0}});
  const uint32_t far_records = (kGuestRamBytes - kLowTable - model_parts::kFirstRecord) / model_parts::kRecordBytes;
  const GuestAddr far = part(kLowTable, far_records - 1);
  mem_write8(far + kType, static_cast<uint8_t>(kTypeLookAt));  // a type the last pass marks
  mem_write_f32(far + kViewMarker, 1.0f);
  const GuestAddr first = object(0, 0);
  mem_write32(first + qel_object::kDrawRecord, part(kLowTable, 1) + kLevel - ga_object::kScaledL2V);
  const uint32_t words[] = {first, 0, 0, 0};
  for (uint32_t i = 0; i < std::size(words); ++i) mem_write32(kObjects + 4 * i, words[i]);
  work_share_open();
  {
    test::FrameJudged judged;
    ctx.set_a0(kObjects);
    ctx.set_a1(kLowTable);
    call_game(&ctx, LinkMatrixTree);
    EXPECT_EQ(judged.finding(), "");
  }
  ASSERT_EQ(static_cast<int16_t>(mem_read16(part(kLowTable, 1) + kLevel)), 0x0240);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read_f32(far + kViewMarker), 0.0f);  // reached by the last pass
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
