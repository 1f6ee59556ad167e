// The heavy-frame benchmark's scene is deterministic: a few of main's frames over it leave the
// same guest memory and send the same GS packets every time, so that a change made for speed
// that alters any result shows here.
#include <gtest/gtest.h>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "game/shadows/shadows.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_scene.h"

namespace gm3::test {
namespace {

class HeavyFrameTest : public ::testing::Test {
 protected:
  void TearDown() override { heavy_frame_tear_down(); }
  Ctx ctx;
};

TEST_F(HeavyFrameTest, FramesLeaveTheRecordedMemoryAndPackets) {
  heavy_frame_set_up(&ctx);
  // The start-up's six frames without drawing (four of the game's start, two of the scene
  // camera's first switch), then two that draw.
  for (int f = 0; f < 6; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  const uint32_t gs_before_drawing = heavy_frame_gs_crc();
  for (int f = 0; f < 2; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_NE(heavy_frame_gs_crc(), gs_before_drawing);
  EXPECT_EQ(heavy_frame_memory_crc(), 0x945753B4u);
  EXPECT_EQ(heavy_frame_gs_crc(), 0x160EE8BAu);
}

// The frames reach the room's population: the hit pass settles the player and every monster
// it collides on the floor under it, the AI driver runs every monster's brain each frame, the
// emitters fill their rings, every character plays a motion and casts a shadow volume, and a
// frame makes thousands of guest calls, not the hundred of an
// empty room.
TEST_F(HeavyFrameTest, FramesReachThePopulation) {
  namespace ch = game::character;
  heavy_frame_set_up(&ctx);
  auto run_ticks = [](uint32_t i) {
    const GuestAddr brain = mem_read32(ch::record(kHeavyFirstMonster + i) + ch::kBrain);
    return brain == 0 ? -1 : static_cast<int32_t>(mem_read32(brain + game::brain::kRunTicks));
  };
  const uint64_t calls0 = seam_calls_counted();
  for (int f = 0; f < 4; ++f) {
    int32_t before[kHeavyMonsters];
    for (uint32_t i = 0; i < kHeavyMonsters; ++i) before[i] = run_ticks(i);
    const int32_t ticks = game::gNextTicksInterval.get();
    ASSERT_TRUE(heavy_frame_run(&ctx));
    // The AI driver ran every monster's brain, which goes on.
    for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
      ASSERT_NE(run_ticks(i), -1) << f << " " << i;
      EXPECT_EQ(run_ticks(i), before[i] + ticks) << f << " " << i;
    }
  }
  EXPECT_GT((seam_calls_counted() - calls0) / 4, 5000u);
  // Every emitter has particles alive in its ring.
  for (uint32_t i = 0; i < kHeavyEmitters; ++i) {
    const GuestAddr m = heavy_frame_emitter(i);
    EXPECT_NE(mem_read16(m + game::ss_emitter_field::kTail), mem_read16(m + game::ss_emitter_field::kHead)) << i;
  }

  // The floor contact is one of the squares the character's box overlaps.
  auto stands_on_its_floor = [](uint32_t n) {
    const GuestAddr r = ch::record(n);
    const int32_t x = static_cast<int32_t>(mem_read_f32(r + ch::kPos) / kHeavySquare);
    const int32_t z = static_cast<int32_t>(mem_read_f32(r + ch::kPos + 8) / kHeavySquare);
    const GuestAddr contact = mem_read32(r + ch::kFloorContact);
    bool near = false;
    for (int32_t dz = -1; dz <= 1; ++dz)
      for (int32_t dx = -1; dx <= 1; ++dx)
        near = near || contact == heavy_frame_hit_polygon(static_cast<uint32_t>((z + dz) * static_cast<int32_t>(kHeavyFloorSide) + x + dx));
    EXPECT_TRUE(near) << n;
    EXPECT_NEAR(mem_read_f32(r + ch::kPos + 4), 0.3f, 1e-5f) << n;
  };
  // The shadow pass built a volume from every character's capsule.
  auto casts_a_shadow = [](uint32_t n) {
    const int32_t bank = static_cast<int16_t>(mem_read16(ch::record(n) + ch::kShapeBank));
    const GuestAddr work = mem_read32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kShadowVolumeWork);
    const GuestAddr first = mem_read32(work + game::shadow_volume_work::kRecords);
    EXPECT_NE(mem_read8(first + game::shadow_volume_list::kKind), game::shadow_volume_list::kEnd) << n;
  };
  // A motion plays from the behaviour bank: its length is the behaviour's, its position moves.
  auto plays_a_motion = [](uint32_t n) {
    const GuestAddr r = ch::record(n);
    EXPECT_NE(static_cast<int16_t>(mem_read16(r + ch::kCurrentMotion)), -1) << n;
    EXPECT_EQ(mem_read32(r + ch::kPlayLen), 60u) << n;
    EXPECT_GT(static_cast<int32_t>(mem_read32(r + ch::kPlayPos)), 0) << n;
  };
  stands_on_its_floor(0);
  casts_a_shadow(0);
  plays_a_motion(0);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const uint32_t n = kHeavyFirstMonster + i;
    const GuestAddr r = ch::record(n);
    EXPECT_EQ(mem_read32(r + ch::kCharFlags) & (ch::kInPlay | ch::kDrawn), ch::kInPlay | ch::kDrawn) << n;
    if (n != 11 && n != 12) stands_on_its_floor(n);  // records 11 and 12 are never collided
    casts_a_shadow(n);
    plays_a_motion(n);
  }

  // Once the frames draw, they look at the room through the scene's camera: the clipping check
  // finds most of what a frame judges (the particles) inside the view, and a sphere round each
  // character, judged with the view the particles are drawn with, inside it too.
  uint64_t judged = 0, seen = 0;
  install_game_double(&game::gaObjectClippingCheck, [&](Ctx* c) {
    game::gaObjectClippingCheck(c);
    ++judged;
    if (c->v0_s32() >= 0) ++seen;
  });
  while (game::SkipMain.get() != 0) ASSERT_TRUE(heavy_frame_run(&ctx));
  // The first frame that draws does so with the view the camera had before it ran.
  ASSERT_TRUE(heavy_frame_run(&ctx));
  judged = seen = 0;
  ASSERT_TRUE(heavy_frame_run(&ctx));
  remove_game_double(&game::gaObjectClippingCheck);
  EXPECT_GT(judged, 0u);
  EXPECT_GT(seen, judged / 2) << seen << " of " << judged;
  const GuestAddr view = game::Cam.addr(game::cam_record::kSceneCamera) + game::kCamDrawMatrix;
  // The sphere's object record lies in the guest stack's free room, well under main's frame.
  const GuestAddr body = (kHeavyFrameMainSp - 0x8000) & ~15u;
  auto in_view = [&](uint32_t n) {
    const GuestAddr r = ch::record(n);
    mem_write32(body + game::ga_object::kMatrix, view);
    mem_write_f32(body + game::ga_object::kCentre, mem_read_f32(r + ch::kPos));
    mem_write_f32(body + game::ga_object::kCentre + 4, 80.0f);
    mem_write_f32(body + game::ga_object::kCentre + 8, mem_read_f32(r + ch::kPos + 8));
    mem_write_f32(body + game::ga_object::kCentre + 12, 1.0f);
    mem_write_f32(body + game::ga_object::kRadius, 80.0f);
    call_game_args(&ctx, game::gaObjectClippingCheck, body);
    EXPECT_GE(ctx.v0_s32(), 0) << n;
  };
  in_view(0);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) in_view(kHeavyFirstMonster + i);
}

}  // namespace
}  // namespace gm3::test
