// The whole movement collision of one frame, every collision function real: a character
// standing on a floor, and one walking into a wall.
#include <gtest/gtest.h>

#include "game/collision/collision.h"
#include "game/ga/ga_types.h"
#include "game/functions.h"
#include "game/triggers/character.h"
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

constexpr GuestAddr kArena = 0x00800000;

class CollisionFlow : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::set_exact_quarter_turns();  // quarter turns exactly, as the game's table holds them
    test::fill_exact_acos_table();
    test::put_matrix(kHitObbAxisConstant, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    for (uint32_t i = 0; i < ch::kCount; ++i) mem_write8(ch::record(i) + ch::kSlotNo, 0xFF);
    Player_BankID = 0;

    room = world.scene(20, -50.0f, -50.0f, 12.5f);  // cells over -50 .. 50
    world.floor(room, -50, -50, 50, 50);
    world.polygon(room, {{2, 0, -10, 1}, {2, 0, 10, 1}, {2, 10, 10, 1}, {2, 10, -10, 1}}, {-1, 0, 0, 0});
    for (uint32_t c = 0; c < space_cells::kCells; ++c)
      for (uint16_t k = 0; k < 2; ++k) world.list_static(room, c, k);
    // The character: collision points of a box x, z in +-0.5, y 0 .. 2 on its root part.
    body = world.character_bank(30, {{-0.5f, 0, -0.5f, 1}, {0.5f, 0, -0.5f, 1}, {0.5f, 2, 0.5f, 1}, {-0.5f, 2, 0.5f, 1}});
    chr = test::HitWorld::character(0, 30, 20);
    mem_write8(chr + ch::kFallStep, 3);

    doubles.stub("ssHitCheckAttackList").stub("ssHitClearAttackRequest").stub("ssAI_IsHaiHaiPlaying", 0u);
    // The model moves with the character: its root part's buffered matrix by the delta.
    doubles.stub("asCharacterPositioningOnlyDeltaPos", [this](Ctx* c, test::RecordedCall&) {
      const V4 d = get_v4(c->a1());
      const GuestAddr row = body.part(0) + model_part::kBufferedL2W + 48;
      const V4 t = get_v4(row);
      put_v4(row, {t.x + d.x, t.y + d.y, t.z + d.z, t.w});
    });
  }
  // One frame: the stored position becomes the current one, the character moves, the pass.
  void frame(V4 move) {
    put_v4(chr + ch::kPrevPos, get_v4(chr + ch::kPos));
    const V4 p = get_v4(chr + ch::kPos);
    put_v4(chr + ch::kPos, {p.x + move.x, p.y + move.y, p.z + move.z, 1});
    call_game(&ctx, ssProcessHit);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  GuestAddr floor_object() const { return mem_read32(room.objects); }
  GuestAddr wall_object() const { return mem_read32(room.objects + 4); }

  test::GameDoubles doubles;
  test::HitWorld world{kArena};
  test::HitWorld::Scene room;
  test::HitWorld::CharBank body;
  GuestAddr chr = 0;
};

TEST_F(CollisionFlow, AStandingCharacterSettlesAMarginAboveTheFloor) {
  frame({0, 0, 0, 0});
  EXPECT_NEAR(mem_read_f32(chr + ch::kPos + 4), 0.3f, 1e-5f);
  EXPECT_EQ(mem_read32(chr + ch::kFloorContact), floor_object());
  EXPECT_EQ(mem_read32(chr + ch::kWallContact), 0u);
  EXPECT_EQ(mem_read8(chr + ch::kFallStep), 3);
  EXPECT_EQ(doubles.calls_of("asCharacterPositioningOnlyDeltaPos").size(), 1u);
  for (int k = 0; k < 3; ++k) frame({0, 0, 0, 0});
  EXPECT_NEAR(mem_read_f32(chr + ch::kPos + 4), 0.3f, 1e-5f);
  EXPECT_EQ(doubles.calls_of("asCharacterPositioningOnlyDeltaPos").size(), 1u);  // it stays put
  EXPECT_EQ(mem_read32(chr + ch::kPrevFloorContact), floor_object());
  EXPECT_EQ(mem_read8(chr + ch::kFallStep), 3);
  EXPECT_EQ(mem_read8(chr + ch::kAirFrames), 0);
  EXPECT_EQ(mem_read8(room.hit + hit_data::kSceneHitInfoCount0), 0);
}

TEST_F(CollisionFlow, AWalkIntoAWallStopsAMarginBeforeIt) {
  frame({0, 0, 0, 0});
  frame({5, 0, 0, 0});
  // The box's half width 0.5 and the margin 0.3 before the wall at x = 2.
  EXPECT_NEAR(mem_read_f32(chr + ch::kPos), 1.2f, 1e-4f);
  EXPECT_NEAR(mem_read_f32(chr + ch::kPos + 4), 0.3f, 1e-4f);
  EXPECT_NEAR(mem_read_f32(chr + ch::kPos + 8), 0.0f, 1e-4f);
  EXPECT_EQ(mem_read32(chr + ch::kWallContact), wall_object());
  EXPECT_EQ(mem_read32(chr + ch::kFloorContact), floor_object());
  // The mark the hit check sets on a polygon while it works on it is gone again.
  EXPECT_EQ(mem_read32(wall_object() + hit_object::kFlags) & hit_object::kFlagInProcess, 0u);
}

}  // namespace
}  // namespace gm3::game
