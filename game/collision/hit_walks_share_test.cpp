// The collision walks over damaged data take their cost from the frame's one work share and
// end where it is spent, while valid data runs whole: the rooms' polygon lists brought to the
// world and into the cells, the check list gathered, and the line of sight's cells.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "game/collision/collision.h"
#include "tests/support/hang_alarm.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_identity;
using test::put_v4;
namespace ch = character;
namespace hd = hit_data;
namespace ho = hit_object;

constexpr GuestAddr kArena = 0x01000000;
constexpr GuestAddr kLongList = 0x00200000;
constexpr uint32_t kLongWords = 3'500'000;  // 14 MB, up to 0x00F56000
// A small share, so that the slowest build spends it in well under a second.
constexpr uint64_t kSmallShare = 4'000'000;

// Fills `n` words from `at` with `value` through a host pointer.
void fill_words(GuestAddr at, uint32_t n, uint32_t value) {
  uint8_t* p = guest_fast_span(at, 4 * static_cast<size_t>(n));
  ASSERT_NE(p, nullptr);
  for (uint32_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &value, 4);
}

class CollisionShare : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t i = 0; i < ch::kCount; ++i) mem_write8(ch::record(i) + ch::kSlotNo, 0xFF);
    // Other folders' functions the pass reaches: the crawl test and the model's move.
    doubles.stub("ssAI_IsHaiHaiPlaying", [](Ctx* c, test::RecordedCall&) { c->set_v0(0); });
    doubles.stub("asCharacterPositioningOnlyDeltaPos");
  }
  void TearDown() override {
    work_share_open();
    GuestCallTest::TearDown();
  }

  test::GameDoubles doubles;
  test::HitWorld world{kArena};
};

// Four rooms whose object lists hold 3.5 million words naming one moving polygon, a character
// standing in each: the frame's moving-polygon walks (to the world, into the cells) take from
// the frame's one share, so the first room's walk spends it, the other rooms' walks end at
// once, and the frame ends within the share, said once. The next frame's share gives a room of
// valid polygons its moving polygon's world data and cells as before.
TEST_F(CollisionShare, FourRoomsOfMillionsOfWordsNamingOneMovingPolygonEndTheFrameWithinTheShare) {
  test::HitWorld::Scene rooms[4];
  GuestAddr polygon = 0;
  for (int32_t r = 0; r < 4; ++r) {
    rooms[r] = world.scene(20 + r);
    if (r == 0) polygon = world.floor(rooms[r], 0.25f, 0.25f, 0.75f, 0.75f, 0.0f, ho::kKindMoving);
    mem_write32(rooms[r].hit + hd::kObjectList, kLongList);
    world.character_bank(40 + r, {{0, 0, 0, 1}, {0, 2, 0, 1}});
    test::HitWorld::character(static_cast<uint32_t>(r), 40 + r, 20 + r, {5, 0, 5, 1});
  }
  fill_words(kLongList, kLongWords, polygon);
  mem_write32(kLongList + 4 * kLongWords, 0);

  const double t0 = test::this_thread_cpu_seconds();
  {
    test::HangAlarm alarm(std::chrono::seconds(120), "the hit pass over four rooms of one moving polygon");
    work_share_open(kSmallShare);
    call_game(&ctx, ssProcessHit);
  }
  const double seconds = test::this_thread_cpu_seconds() - t0;  // processor time: load does not change it
  EXPECT_EQ(ctx.sp(), kStackTop);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(seconds, 60.0);
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(gSceneL2WStatus.get(static_cast<uint32_t>(20 + r)), 1) << r;

  // Valid rooms: room 0 lists the polygon once, moved by its part; the frame's share gives it
  // its world corners and its cell.
  mem_write32(rooms[0].hit + hd::kObjectList, rooms[0].objects);
  for (int32_t r = 1; r < 4; ++r) mem_write32(ch::record(static_cast<uint32_t>(r)) + ch::kCharFlags, 0);
  put_identity(rooms[0].part(0) + model_part::kWorldMatrix, {2, 0, 0, 1});
  work_share_open();
  call_game(&ctx, ssProcessHit);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read_f32(polygon + ho::kWorldVertex), 2.25f);
  EXPECT_EQ(mem_read_f32(polygon + ho::kMoveDelta), 2.0f);
  EXPECT_EQ(mem_read8(rooms[0].hit + hd::kDynamicCellCount + 2), 1);  // column 2, row 0
  EXPECT_EQ(mem_read16(mem_read32(rooms[0].hit + hd::kDynamicCell + 8)), 0);
}

// Each walk alone over one room's list: the share the test opens is spent inside the list and
// nothing past that is written; the same data is cut at the same place each time.
TEST_F(CollisionShare, TheMovingPolygonWalksEndWhereTheShareIsSpent) {
  auto room = world.scene(20);
  const GuestAddr polygon = world.floor(room, 0.25f, 0.25f, 0.75f, 0.75f, 0.0f, ho::kKindMoving);
  mem_write32(room.hit + hd::kObjectList, kLongList);
  fill_words(kLongList, kLongWords, polygon);
  mem_write32(kLongList + 4 * kLongWords, 0);
  test::HangAlarm alarm(std::chrono::seconds(120), "the moving polygon walks");
  for (GuestFn fn : {ssTransHitDataL2W, ssDivideHitDataToSpaceCell}) {
    work_share_open(kSmallShare);
    call_game_args(&ctx, fn, room.parts, room.hit, ho::kKindMoving);
    EXPECT_TRUE(work_share_spent());
  }
  // The division put the polygon into its cell until the cell was full.
  EXPECT_EQ(mem_read8(room.hit + hd::kDynamicCellCount), 255);
  // A list longer than a cell's 16-bit index can name: the polygons past 65,536 entries are
  // left out, not entered under another's index.
  fill_words(kLongList, 65536 + 10, polygon);
  mem_write32(kLongList + 4 * (65536 + 10), 0);
  const GuestAddr other = world.floor(room, 5.25f, 0.25f, 5.75f, 0.75f, 0.0f, ho::kKindMoving);
  mem_write32(kLongList + 4 * (65536 + 5), other);  // index 65541, which 16 bits would make 5
  for (uint32_t c = 0; c < 64; ++c) mem_write8(room.hit + hd::kDynamicCellCount + c, 0);
  work_share_open();
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, room.parts, room.hit);
  EXPECT_EQ(mem_read8(room.hit + hd::kDynamicCellCount + 5), 0);
  EXPECT_EQ(mem_read8(room.hit + hd::kDynamicCellCount), 255);
}

// A box over all 64 cells whose 510 entries each name polygons of their own: the gathering
// takes each offer and its search from the share and ends where it is spent, the list holding
// each polygon it took once; the same cells with the frame's share are gathered whole.
TEST_F(CollisionShare, TheCheckListGatheringEndsWhereTheShareIsSpent) {
  constexpr uint32_t kPolygons = 64 * 255;
  test::HitWorld big{kArena, kPolygons + 16};
  auto room = big.scene(20);
  for (uint32_t i = 0; i < kPolygons; ++i) big.floor(room, 0, 0, 1, 1);
  const GuestAddr c = test::HitWorld::character(0, 40, 20);
  for (uint32_t cell = 0; cell < 64; ++cell) {
    // Each cell's array holds 255 entries: room for them past the world's own arrays.
    const GuestAddr statics = big.alloc(2 * 256), dynamics = big.alloc(2 * 256);
    mem_write32(room.hit + hd::kStaticCell + 4 * cell, statics);
    mem_write32(room.hit + hd::kDynamicCell + 4 * cell, dynamics);
    for (uint32_t j = 0; j < 255; ++j) {
      mem_write16(statics + 2 * j, static_cast<uint16_t>(cell * 255 + j));
      mem_write16(dynamics + 2 * j, static_cast<uint16_t>(((cell + 1) % 64) * 255 + j));  // listed again
    }
    mem_write8(room.hit + hd::kStaticCellCount + cell, 255);
    mem_write8(room.hit + hd::kDynamicCellCount + cell, 255);
    mem_write8(c + ch::kHitObb + hit_obb::kCellList + cell, static_cast<uint8_t>(cell));
  }
  mem_write8(c + ch::kHitObb + hit_obb::kCellCount, 64);
  auto gather = [&](uint64_t share) {
    mem_write32(room.hit + hd::kCheckCount, 0);
    work_share_open(share);
    call_game_args(&ctx, ssAddHitDataToCheckList, c, room.parts, room.hit, 1);
    return mem_read32(room.hit + hd::kCheckCount);
  };
  test::HangAlarm alarm(std::chrono::seconds(120), "the check list gathering");
  const uint32_t cut = gather(kSmallShare / 4);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, kPolygons);
  EXPECT_EQ(gather(kSmallShare / 4), cut) << "the same data is cut at the same place";
  const GuestAddr check = mem_read32(room.hit + hd::kCheckList);
  for (uint32_t k = 0; k < cut; ++k) ASSERT_EQ(mem_read32(check + 4 * k), mem_read32(room.objects + 4 * k)) << k;
  EXPECT_EQ(gather(kWorkShareUnits), kPolygons);
  EXPECT_FALSE(work_share_spent());
}

// A moving polygon brought to the world or put into the cells costs more than a word the walk
// passes over: a share of twice what a list of 200 words naming polygons of the other kind
// takes ends each walk over 200 moving polygons that span the whole grid part way, the first
// placed and those after it keeping their world data and staying out of the cells, and the
// frame's share places every one.
TEST_F(CollisionShare, MovingPolygonsPlacedTakeMoreThanTheWordsPassedOver) {
  constexpr uint32_t kPolygons = 200;
  constexpr float kUnplaced = -100.0f;
  auto room = world.scene(20);
  std::vector<GuestAddr> moving;
  for (uint32_t i = 0; i < kPolygons; ++i) moving.push_back(world.floor(room, 0, 0, 8, 8, 0.0f, ho::kKindMoving));
  const GuestAddr moving_list = room.objects;
  const GuestAddr fixed_list = world.alloc(4 * (kPolygons + 1));
  for (uint32_t i = 0; i < kPolygons; ++i)
    mem_write32(fixed_list + 4 * i, world.unlisted_polygon({{0, 0, 0, 1}, {8, 0, 0, 1}, {8, 0, 8, 1}, {0, 0, 8, 1}}, {0, 1, 0, 0}));
  const struct {
    const char* name;
    GuestFn fn;
    bool into_cells;
  } walks[] = {{"to the world", ssTransHitDataL2W, false}, {"into the cells", ssDivideHitDataToSpaceCell, true}};
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    // How many of the moving polygons the walk placed, in list order from the first.
    auto walk = [&](GuestAddr list, uint64_t share) {
      for (GuestAddr h : moving) mem_write_f32(h + ho::kWorldVertex, kUnplaced);
      for (uint32_t c = 0; c < 64; ++c) mem_write8(room.hit + hd::kDynamicCellCount + c, 0);
      mem_write32(room.hit + hd::kObjectList, list);
      work_share_open(share);
      call_game_args(&ctx, w.fn, room.parts, room.hit, ho::kKindMoving);
      uint32_t placed = 0;
      if (w.into_cells) {
        placed = mem_read8(room.hit + hd::kDynamicCellCount);
        const GuestAddr entries = mem_read32(room.hit + hd::kDynamicCell);
        for (uint32_t k = 0; k < placed; ++k) EXPECT_EQ(mem_read16(entries + 2 * k), k);
      } else {
        while (placed < kPolygons && mem_read_f32(moving[placed] + ho::kWorldVertex) != kUnplaced) ++placed;
        for (uint32_t k = placed; k < kPolygons; ++k) EXPECT_EQ(mem_read_f32(moving[k] + ho::kWorldVertex), kUnplaced) << k;
      }
      return placed;
    };
    const uint64_t before = work_share_taken_total();
    walk(fixed_list, kWorkShareUnits);
    const uint64_t passed_over = work_share_taken_total() - before;
    ASSERT_GT(passed_over, 0u);
    const uint32_t cut = walk(moving_list, 2 * passed_over);
    EXPECT_TRUE(work_share_spent());
    EXPECT_GT(cut, 0u);
    EXPECT_LT(cut, kPolygons);
    EXPECT_EQ(walk(moving_list, kWorkShareUnits), kPolygons);
    EXPECT_FALSE(work_share_spent());
  }
}

// A parts base in the hardware's registers (damaged data): its parts are no parts of the
// bank's, so no polygon is placed, put into a cell or listed by them, and no collision point
// moved; the bank's own parts do as before.
TEST_F(CollisionShare, PartsInTheHardwaresRegistersPlaceNoPolygon) {
  auto room = world.scene(20);
  const GuestAddr moving = world.floor(room, 0.25f, 0.25f, 0.75f, 0.75f, 0.0f, ho::kKindMoving);
  const GuestAddr fixed = world.floor(room, 1.25f, 0.25f, 1.75f, 0.75f);
  constexpr GuestAddr kRegisters = 0x10003C00 + model_parts::kFirstRecord;  // VIF1's
  for (GuestAddr h : {moving, fixed}) put_v4(h + ho::kWorldVertex, {-7, -7, -7, -7});
  for (int32_t kind : {ho::kKindMoving, ho::kKindFixed}) call_game_args(&ctx, ssTransHitDataL2W, kRegisters, room.hit, kind);
  for (GuestAddr h : {moving, fixed}) EXPECT_EQ(mem_read_f32(h + ho::kWorldVertex), -7.0f);
  put_v4(moving + ho::kWorldVertex, {0.25f, 0, 0.25f, 1});
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, kRegisters, room.hit);
  EXPECT_EQ(mem_read8(room.hit + hd::kDynamicCellCount), 0);
  const GuestAddr c = test::HitWorld::character(0, 40, 20);
  world.list_static(room, 1, 1);
  mem_write8(c + ch::kHitObb + hit_obb::kCellList, 1);
  mem_write8(c + ch::kHitObb + hit_obb::kCellCount, 1);
  call_game_args(&ctx, ssAddHitDataToCheckList, c, kRegisters, room.hit, 1);
  EXPECT_EQ(mem_read32(room.hit + hd::kCheckCount), 0u);
  call_game_args(&ctx, ssAddHitDataToCheckList, c, room.parts, room.hit, 1);
  EXPECT_EQ(mem_read32(room.hit + hd::kCheckCount), 1u);
  for (int32_t kind : {ho::kKindMoving, ho::kKindFixed}) call_game_args(&ctx, ssTransHitDataL2W, room.parts, room.hit, kind);
  EXPECT_EQ(mem_read_f32(moving + ho::kWorldVertex), 0.25f);
  EXPECT_EQ(mem_read_f32(fixed + ho::kWorldVertex), 1.25f);
  // A character bank's points on a part in the registers keep their world copies.
  auto own = world.character_bank(40, {{1, 2, 3, 1}});
  put_v4(own.world, {-7, -7, -7, -7});
  call_game_args(&ctx, ssTransColHitDataL2W, kRegisters, own.hit);
  EXPECT_EQ(mem_read_f32(own.world), -7.0f);
  call_game_args(&ctx, ssTransColHitDataL2W, own.parts, own.hit);
  EXPECT_EQ(mem_read_f32(own.world), 1.0f);
}

}  // namespace
}  // namespace gm3::game
