// The heavy-frame benchmark's scene is deterministic: a few of main's frames over it leave the
// same guest memory and send the same GS packets every time, so that a change made for speed
// that alters any result shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <utility>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/particles.h"
#include "game/shadows/shadows.h"
#include "game/sound/sound_data.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"
#include "tests/support/heavy_frame_lights.h"
#include "tests/support/heavy_frame_models.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_routes.h"
#include "tests/support/heavy_frame_scene.h"
#include "tests/support/heavy_frame_sound.h"
#include "tests/support/log_capture.h"
#include "tests/support/work_time_judge.h"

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
  EXPECT_EQ(heavy_frame_memory_crc(), 0x310928D6u);
  EXPECT_EQ(heavy_frame_gs_crc(), 0x6AB5DCA9u);
}

// The heavy frames take a small part of their work shares: every walk's and every hardware
// step's charge is measured on its dearest shape, yet a busy real room's frame stays far inside
// the second (about 20 to 27 million units a frame once the room is full), and their processor
// time is paid for by the units they take.
TEST_F(HeavyFrameTest, FramesStayFarInsideTheirShare) {
  heavy_frame_set_up(&ctx);
  const uint64_t cut = work_share_cut_count();
  const WorkTimeJudged judged;
  for (int f = 0; f < 12; ++f) {
    ASSERT_TRUE(heavy_frame_run(&ctx));
    EXPECT_LT(kWorkShareUnits - work_share_left(), kWorkShareUnits / 20) << "frame " << f;
  }
  EXPECT_FALSE(judged.found()) << judged.finding();
  EXPECT_EQ(work_share_cut_count(), cut);
}

// The frames reach the room's population: the hit pass settles the player and every monster
// it collides on the floor under it, the AI driver runs every monster's brain each frame, the
// emitters fill their rings, every character plays a motion and casts a shadow volume, two
// monsters take turns planning a route to the player while the others strike at the player,
// every frame that draws lights each character and the room's lit parts from the room's
// lights, every character's positional sound goes on sounding and reaches the sound driver, a
// frame makes thousands of guest calls, not the hundred of an empty room, and the frames that
// draw look through the scene's camera, judge every object of the room's and the characters'
// models and send those in view to VU1 and the GIF.
TEST_F(HeavyFrameTest, FramesReachThePopulation) {
  namespace ch = game::character;
  LogCapture log;
  heavy_frame_set_up(&ctx);
  auto run_ticks = [](uint32_t i) {
    const GuestAddr brain = mem_read32(ch::record(kHeavyFirstMonster + i) + ch::kBrain);
    return brain == 0 ? -1 : static_cast<int32_t>(mem_read32(brain + game::brain::kRunTicks));
  };
  // The route a planning monster's approach found: the search's state in the scene bank (the
  // player's group reached from the monster's), its first step taken off the route, the gate
  // into the player's group that the brain walks to and the point on it.
  const GuestAddr nav = game::pole_table_of(kHeavySceneBank);
  const GuestAddr player_group = mem_read32(nav + game::pole_table::kGroups) +
                                 game::pole_group::kBytes * static_cast<uint32_t>(kHeavyPlayerGroup);
  auto route_found = [&](GuestAddr planner, int f) {
    namespace pg = game::pole_group;
    namespace pt = game::pole_table;
    const int16_t group = static_cast<int16_t>(mem_read16(planner + ch::kGroupNo));
    EXPECT_EQ(static_cast<int16_t>(mem_read16(player_group + pg::kFrom)), group) << f;
    EXPECT_GT(mem_read_f32(player_group + pg::kBestDistance), 0.0f) << f;
    EXPECT_EQ(mem_read16(nav + pt::kRouteFront), mem_read16(nav + pt::kRouteRear)) << f;  // the one step popped
    const GuestAddr b = mem_read32(planner + ch::kBrain);
    const GuestAddr gate = game::pole_record(kHeavySceneBank, static_cast<int16_t>(mem_read16(b + game::brain::kGlinkPole)));
    ASSERT_NE(gate, 0u) << f;
    EXPECT_EQ(static_cast<int16_t>(mem_read16(gate + game::pole::kGroupId)), group) << f;
    const GuestAddr pair = game::pole_record(kHeavySceneBank, static_cast<int16_t>(mem_read16(gate + game::pole::kPairId)));
    EXPECT_EQ(static_cast<int16_t>(mem_read16(pair + game::pole::kGroupId)), kHeavyPlayerGroup) << f;
    // The point lies on the gate: between its ends, on its line.
    const float x = mem_read_f32(b + game::brain::kNextPoint), z = mem_read_f32(b + game::brain::kNextPoint + 8);
    const float ax = mem_read_f32(gate + game::pole::kWorldA), az = mem_read_f32(gate + game::pole::kWorldA + 8);
    const float bx = mem_read_f32(gate + game::pole::kWorldB), bz = mem_read_f32(gate + game::pole::kWorldB + 8);
    EXPECT_NEAR((bx - ax) * (z - az) - (bz - az) * (x - ax), 0.0f, 1e-2f) << f;
    EXPECT_LE((x - ax) * (x - bx) + (z - az) * (z - bz), 1e-2f) << f;
  };
  uint32_t approaches[2] = {0, 0};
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
    // The player group's search state is cleared, so that what the frame leaves is its own.
    mem_write16(player_group + game::pole_group::kFrom, 0xFFFF);
    mem_write_f32(player_group + game::pole_group::kBestDistance, 0.0f);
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
    // In every frame one planner turns from the attack back into the approach and plans, and
    // the other turns from the approach into the attack.
    uint32_t planning = 0;
    for (uint32_t k = 0; k < 2; ++k) {
      const GuestAddr planner = ch::record(kHeavyFirstMonster + kHeavyRoutePlanners[k]);
      const uint8_t mode = mem_read8(mem_read32(planner + ch::kBrain) + game::brain::kMode);
      if (mode == game::brain::kModeApproach) {
        ++approaches[k];
        ++planning;
        route_found(planner, f);
      } else {
        EXPECT_EQ(mode, game::brain::kModeAttack) << f << " " << k;
      }
    }
    EXPECT_EQ(planning, 1u) << f;
  }
  EXPECT_EQ(approaches[0], 2u);
  EXPECT_EQ(approaches[1], 2u);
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

  // The frames that draw (the scene camera's first switch holds the drawing back two frames)
  // light every character part and lit room part: its light matrices are
  // written again, its direct slots hold the room's direct lights (characters blend towards
  // them), and its point slots the omni lights in reach of it, nearest first. (The characters'
  // light view is the mirror matrix times the view: the draw pass first resets the mirror
  // matrix to the identity after the characters of its first frame, which are lit with a zero
  // view.)
  namespace lw = game::light_work;
  namespace mp = game::model_part;
  const GuestAddr scene_parts = game::pModelPartsHeader.get(static_cast<uint32_t>(kHeavySceneBank));
  auto light_record = [&](uint32_t part) { return game::model_parts::record(scene_parts, part); };
  auto lit_parts = [&](auto&& each) {
    for (uint32_t p = 0; p < kHeavyLitSceneParts; ++p) each(kHeavySceneBank, p);
    for (uint32_t n : {0u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
      const int32_t bank = static_cast<int16_t>(mem_read16(ch::record(n) + ch::kShapeBank));
      for (uint32_t p = 0; p < HitWorld::kParts; ++p) each(bank, p);
    }
  };
  auto nonzero = [](GuestAddr a) { return mem_read32(a) != 0 || mem_read32(a + 4) != 0 || mem_read32(a + 8) != 0; };
  auto same = [](const V4& a, const V4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
  while (game::SkipMain.get() != 0) ASSERT_TRUE(heavy_frame_run(&ctx));
  for (int f = 0; f < 2; ++f) {
    lit_parts([](int32_t bank, uint32_t p) {
      for (uint32_t k = 16; k < lw::kDirColour; k += 4) mem_write32(heavy_frame_light_work(bank, p) + k, 0);
    });
    ASSERT_TRUE(heavy_frame_run(&ctx));
    lit_parts([&](int32_t bank, uint32_t p) {
      const GuestAddr w = heavy_frame_light_work(bank, p);
      ASSERT_NE(w, 0u) << bank << " " << p;
      if (bank == kHeavySceneBank || f > 0) {
        EXPECT_TRUE(nonzero(w + 16) && nonzero(w + 80)) << f << " " << bank << " " << p;
      }
      for (uint32_t i = 0; i < lw::kSlots; ++i) {
        const GuestAddr light = light_record(kHeavyFirstDirectLight + i);
        if (bank == kHeavySceneBank) {
          EXPECT_TRUE(same(get_v4(w + lw::kDirVector + 16 * i), get_v4(light + mp::kLightVector))) << p << " " << i;
          EXPECT_TRUE(same(get_v4(w + lw::kDirColour + 16 * i), get_v4(light + mp::kExtraVector))) << p << " " << i;
        }
        EXPECT_TRUE(nonzero(w + lw::kDirVector + 16 * i) && nonzero(w + lw::kDirColour + 16 * i)) << bank << " " << p << " " << i;
      }
      // The omni lights in reach, by their squared distance over their squared reach.
      const V4 at = get_v4(game::model_parts::record(game::pModelPartsHeader.get(static_cast<uint32_t>(bank)), p) + mp::kWorldPos);
      std::vector<std::pair<double, V4>> reach;
      for (uint32_t k = 0; k < kHeavyOmniLights; ++k) {
        const V4 l = get_v4(light_record(kHeavyFirstOmniLight + k) + mp::kLightVector);
        const double dx = l.x - at.x, dy = l.y - at.y, dz = l.z - at.z;
        const double m = (dx * dx + dy * dy + dz * dz) * l.w * l.w;
        if (m <= 1.0) reach.push_back({m, l});
      }
      std::sort(reach.begin(), reach.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      // A character's parts (its limbs hang at its body) stand between four lights; the
      // room's parts stand in the corner of the room under one.
      ASSERT_EQ(reach.size(), bank != kHeavySceneBank ? 4u : 1u) << bank << " " << p;
      for (uint32_t i = 0; i < lw::kSlots; ++i) {
        const V4 got = get_v4(w + lw::kPointPosition + 16 * i);
        if (i >= reach.size()) {  // an empty slot
          EXPECT_TRUE(same(got, {0, 0, 0, 1}) && !nonzero(w + lw::kPointColour + 16 * i)) << bank << " " << p << " " << i;
          continue;
        }
        // Lights at the same distance may come in either order.
        const auto found = std::find_if(reach.begin(), reach.end(), [&](const auto& r) { return same(r.second, got); });
        ASSERT_NE(found, reach.end()) << bank << " " << p << " " << i;
        EXPECT_EQ(found->first, reach[i].first) << bank << " " << p << " " << i;
        EXPECT_TRUE(nonzero(w + lw::kPointColour + 16 * i)) << bank << " " << p << " " << i;
      }
    });
  }
  // Once the strikes begin, frames register a monster's hit on the player, who is not hurt
  // (about every other frame: a window of sixteen takes in the strikes' phases).
  namespace hd = game::hit_data;
  auto hit_data = [](uint32_t n) {
    const uint32_t bank = static_cast<uint16_t>(mem_read16(ch::record(n) + ch::kShapeBank));
    return mem_read32(game::All_table_TBL.get(bank) + game::bank_table::kHitData);
  };
  uint32_t struck = 0;
  for (int f = 4; f < 20; ++f) {
    ASSERT_TRUE(heavy_frame_run(&ctx));
    if (mem_read32(hit_data(0) + hd::kCharHitInfoCount1) == 0) continue;
    ++struck;
    uint32_t attackers = 0;
    for (uint32_t i = 0; i < kHeavyMonsters; ++i) attackers += mem_read32(hit_data(kHeavyFirstMonster + i) + hd::kCharHitInfoCount0);
    EXPECT_GT(attackers, 0u) << f;
  }
  EXPECT_GE(struck, 4u);
  EXPECT_EQ(mem_read32(ch::record(0) + ch::kHp), 100u);

  // The frames that draw send the models. Every object of the room's and of each character's
  // model is judged against the view; VIF1 starts one VU1 program for each object wholly in
  // view (MSCAL), which kicks each of the object's triangles to the GIF (XGKICK); the room's
  // far tiles and the player in front of the camera are among those.
  ASSERT_EQ(heavy_frame_model_banks().size(), 1 + 1 + kHeavyMonsters);
  static std::set<GuestAddr> judged, whole;
  install_game_double(&game::gaObjectClippingCheck, [](Ctx* c) {
    judged.insert(c->a0());
    game::gaObjectClippingCheck(c);
  });
  install_game_double(&game::gaBGT_DrawObject_NoClippingCheck2, [](Ctx* c) {
    whole.insert(c->a0());
    game::gaBGT_DrawObject_NoClippingCheck2(c);
  });
  constexpr uint32_t kMscal = 0x14;
  for (int f = 0; f < 2; ++f) {
    judged.clear();
    whole.clear();
    const uint64_t runs = vif_command_count(1, kMscal), kicks = xgkick_count();
    ASSERT_TRUE(heavy_frame_run(&ctx));
    EXPECT_EQ(vif_command_count(1, kMscal) - runs, whole.size()) << f;
    EXPECT_EQ(xgkick_count() - kicks, kHeavyModelPolygons * whole.size()) << f;
    for (int32_t bank : heavy_frame_model_banks()) {
      const std::vector<GuestAddr> objects = heavy_frame_model_objects(bank);
      for (GuestAddr o : objects) EXPECT_EQ(judged.count(o), 1u) << "frame " << f << " bank " << bank;
      const bool drawn = std::any_of(objects.begin(), objects.end(), [](GuestAddr o) { return whole.count(o) != 0; });
      if (bank == kHeavySceneBank || bank == static_cast<int16_t>(mem_read16(ch::record(0) + ch::kShapeBank))) {
        EXPECT_TRUE(drawn) << "frame " << f << " bank " << bank;
      }
    }
  }

  // Once the frames draw, they look at the room through the scene's camera: the clipping check
  // finds most of what a frame judges (the particles) inside the view, and a sphere round each
  // character, judged with the view the particles are drawn with, inside it too.
  uint64_t checks = 0, seen = 0;
  install_game_double(&game::gaObjectClippingCheck, [&](Ctx* c) {
    game::gaObjectClippingCheck(c);
    ++checks;
    if (c->v0_s32() >= 0) ++seen;
  });
  while (game::SkipMain.get() != 0) ASSERT_TRUE(heavy_frame_run(&ctx));
  // The first frame that draws does so with the view the camera had before it ran.
  ASSERT_TRUE(heavy_frame_run(&ctx));
  checks = seen = 0;
  ASSERT_TRUE(heavy_frame_run(&ctx));
  remove_game_double(&game::gaObjectClippingCheck);
  EXPECT_GT(checks, 0u);
  EXPECT_GT(seen, checks / 2) << seen << " of " << checks;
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
  // The motion blends turn the parts' rotation matrices into quaternions, none degenerate.
  EXPECT_EQ(log.count("holds no rotation"), 0) << log.text();
}

}  // namespace
}  // namespace gm3::test
