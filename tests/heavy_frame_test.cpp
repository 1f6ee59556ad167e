// The heavy-frame benchmark's scene is deterministic: a few of main's frames over it leave the
// same guest memory and send the same GS packets every time, so that a change made for speed
// that alters any result shows here.
#include <gtest/gtest.h>

#include <bit>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "game/shadows/shadows.h"
#include "game/sound/sound_data.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_scene.h"
#include "tests/support/heavy_frame_sound.h"

namespace gm3::test {
namespace {

class HeavyFrameTest : public ::testing::Test {
 protected:
  void TearDown() override { heavy_frame_tear_down(); }
  Ctx ctx;
};

TEST_F(HeavyFrameTest, FramesLeaveTheRecordedMemoryAndPackets) {
  heavy_frame_set_up(&ctx);
  // The start-up's four frames without drawing, then two that draw.
  for (int f = 0; f < 4; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  const uint32_t gs_before_drawing = heavy_frame_gs_crc();
  for (int f = 0; f < 2; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_NE(heavy_frame_gs_crc(), gs_before_drawing);
  EXPECT_EQ(heavy_frame_memory_crc(), 0xDA26EF49u);
  EXPECT_EQ(heavy_frame_gs_crc(), 0x7F62BE46u);
}

// The frames reach the room's population: the hit pass settles the player and every monster
// it collides on the floor under it, the AI driver runs every monster's brain each frame, the
// emitters fill their rings, every character plays a motion and casts a shadow volume, every
// one's positional sound goes on sounding and reaches the sound driver, and a frame makes
// thousands of guest calls, not the hundred of an empty room.
TEST_F(HeavyFrameTest, FramesReachThePopulation) {
  namespace ch = game::character;
  heavy_frame_set_up(&ctx);
  auto run_ticks = [](uint32_t i) {
    const GuestAddr brain = mem_read32(ch::record(kHeavyFirstMonster + i) + ch::kBrain);
    return brain == 0 ? -1 : static_cast<int32_t>(mem_read32(brain + game::brain::kRunTicks));
  };
  // The slot of sound n, and the sound-effect command the driver last took on its voice.
  auto sound_slot = [](uint32_t n) {
    for (uint32_t k = 0; k < game::kSdSESlots; ++k)
      if (mem_read32(game::sd_se_slot(k) + game::sd_se::kHandle) == heavy_sound_handle(n)) return game::sd_se_slot(k);
    return GuestAddr{0};
  };
  auto voice_of = [](GuestAddr slot) { return heavy_sound_voice(mem_read32(slot + game::sd_se::kChannel)); };
  const uint64_t calls0 = seam_calls_counted();
  for (int f = 0; f < 4; ++f) {
    uint32_t changes[kHeavySounds];
    for (uint32_t n = 0; n < kHeavySounds; ++n) changes[n] = voice_of(sound_slot(n)).changes;
    int32_t before[kHeavyMonsters];
    for (uint32_t i = 0; i < kHeavyMonsters; ++i) before[i] = run_ticks(i);
    const int32_t ticks = game::gNextTicksInterval.get();
    const uint32_t served = heavy_sound_commands(), queries = heavy_sound_commands_of(0x06),
                   effects = heavy_sound_commands_of(0x26);
    ASSERT_TRUE(heavy_frame_run(&ctx));
    // The sound step asked the driver which voices sound and sent one positional update.
    EXPECT_EQ(heavy_sound_commands_of(0x06), queries + 1) << f;
    EXPECT_EQ(heavy_sound_commands_of(0x26), effects + 1) << f;
    EXPECT_EQ(heavy_sound_commands(), served + 2) << f;
    // The update carried the volume and pan its slot holds.
    uint32_t updated = 0;
    for (uint32_t n = 0; n < kHeavySounds; ++n) {
      const GuestAddr slot = sound_slot(n);
      const HeavyVoice v = voice_of(slot);
      if (v.changes == changes[n]) continue;
      ++updated;
      const int32_t volume = static_cast<int32_t>(mem_read32(slot + game::sd_se::kVolume));
      EXPECT_EQ(v.op_word >> 24, 0x21u) << f << " " << n;
      EXPECT_EQ(v.voice_word >> 8 & 0xFF, static_cast<uint32_t>(volume == 0 ? 0x80 : (volume - 127) & 0xFF))
          << f << " " << n;
      EXPECT_EQ(v.voice_word & 0xFF, mem_read32(slot + game::sd_se::kPan)) << f << " " << n;
    }
    EXPECT_EQ(updated, 1u) << f;
    // The AI driver ran every monster's brain, which goes on.
    for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
      ASSERT_NE(run_ticks(i), -1) << f << " " << i;
      EXPECT_EQ(run_ticks(i), before[i] + ticks) << f << " " << i;
    }
  }
  EXPECT_GT((seam_calls_counted() - calls0) / 4, 5000u);
  EXPECT_TRUE(heavy_frame_skipped().empty());

  // Every sound was keyed on once and sounds on a voice of its own, and the game's mask of the
  // sounding voices is the driver's. A monster 120 units from the player sounds at 121.
  uint32_t voices = 0;
  for (uint32_t n = 0; n < kHeavySounds; ++n) {
    const GuestAddr slot = sound_slot(n);
    ASSERT_NE(slot, 0u) << n;
    EXPECT_EQ(mem_read32(slot + game::sd_se::kState), static_cast<uint32_t>(game::sd_se::kSounding)) << n;
    voices |= 1u << mem_read32(slot + game::sd_se::kChannel);
    EXPECT_EQ(voice_of(slot).key_ons, 1u) << n;
    EXPECT_NE(mem_read32(slot + game::sd_se::kRoutine), 0u) << n;  // the per-frame positional routine
    if (n != 0) EXPECT_EQ(static_cast<int32_t>(mem_read32(slot + game::sd_se::kVolume)), 121) << n;
  }
  EXPECT_EQ(std::popcount(voices), static_cast<int>(kHeavySounds));
  EXPECT_EQ(heavy_sound_sounding(), voices);
  EXPECT_EQ(game::gSdSEKeyOnCH.get(), voices);
  EXPECT_GT(heavy_sound_status_copies(), 0u);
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
}

}  // namespace
}  // namespace gm3::test
