#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

class GhostSetup : public test_ghost::GhostTest {};

TEST_F(GhostSetup, Init1SetsHomeFirstTargetAndTimers) {
  struct Case {
    int32_t draw;
    uint32_t angle;
    V4 target;
  } cases[] = {
      {0, 0, {0, 0, 70, 0}},       // heading (0,0,1) unturned: (10, 0, 70)
      {90, 16380, {50, 0, 20, 0}},  // a quarter turn (90 x 182 units): 50 to the side
  };
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < brain::kBytes; i += 4) mem_write32(B + i, 0xA5A5A5A5u);
    put_vec(test_ghost::kInitHeading, {0, 0, 1, 0});
    put_vec(c_ + character::kPos, {10, 0, 20, 1});
    set_f(c_ + kOpacity, 40.0f);
    set_f(B + kWanderDist, 50.0f);
    mem_write16(B + kStartMotion, 12);
    draws = {k.draw};
    run(tiBrain_Init1);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(lines(), (Strings{"tnRand 360", "rot " + std::to_string(k.angle), "motion 0 12", "load"}));
    const V4 t = get_vec(B + kTarget);
    EXPECT_NEAR(std::fabs(t.x - 10.0f), k.target.x, 1e-3) << k.draw;  // the side of the turn is the matrix's
    EXPECT_NEAR(t.z, k.target.z, 0.05) << k.draw;  // 16380 falls 4 units short of a quarter turn
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(get_vec(B + kHome), (V4{10, 0, 20, 1}));
    EXPECT_EQ(mem_read16(B + kCaught), 0);
    EXPECT_EQ(s32(B + kDecideInterval), 600);
    EXPECT_EQ(s32(B + kDecideTicks), 0);
    EXPECT_EQ(mem_read8(B + kCooldown), 0);
    EXPECT_EQ(mem_read8(B + kStep), 1);
    EXPECT_EQ(f(B + kFullOpacity), 40.0f);
    EXPECT_EQ(s32(B + kVoiceTicks), 0);
    EXPECT_EQ(s32(B + kVoiceInterval), 300);
    EXPECT_EQ(mem_read8(B + kRate), 100);
    EXPECT_EQ(s32(B + kRateStep), 5);
    EXPECT_EQ(d_.calls_of("SSLoadSE")[0].a[0], test_ghost::kBankName);
    EXPECT_EQ(d_.calls_of("SSLoadSE")[0].a[1], 0u);
  }
}

TEST_F(GhostSetup, Init2AndInit3WriteOnlyTheirFields) {
  for (GuestFn fn : {tiBrain_Init2, tiBrain_Init3}) {
    for (uint32_t i = 0; i < brain::kBytes; i += 4) mem_write32(B + i, 0xA5A5A5A5u);
    put_vec(c_ + character::kPos, {1, 2, 3, 1});
    set_f(c_ + kOpacity, 0.0f);
    mem_write16(B + kStartMotion, 0xFFFF);
    run(fn);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(lines(), (Strings{"motion 0 -1", "load"}));
    EXPECT_EQ(get_vec(B + kHome), (V4{1, 2, 3, 1}));
    EXPECT_EQ(f(B + kFullOpacity), 0.0f);
    EXPECT_EQ(mem_read16(B + kCaught), 0);
    EXPECT_EQ(mem_read8(B + kRate), 100);
    EXPECT_EQ(s32(B + kRateStep), 5);
    EXPECT_EQ(mem_read32(B + kDecideTicks), 0xA5A5A5A5u);
    EXPECT_EQ(mem_read32(B + kDecideInterval), 0xA5A5A5A5u);
    if (fn == tiBrain_Init2) {
      EXPECT_EQ(mem_read8(B + kCooldown), 0);
      EXPECT_EQ(mem_read16(B + kPole), 0xA5A5);
      EXPECT_EQ(mem_read32(B + kVoiceInterval), 0xA5A5A5A5u);
    } else {
      EXPECT_EQ(mem_read8(B + kCooldown), 0xA5);
      EXPECT_EQ(mem_read16(B + kPole), 0);
      EXPECT_EQ(s32(B + kCool1Ticks), 0);
      EXPECT_EQ(s32(B + kVoiceTicks), 0);
      EXPECT_EQ(s32(B + kVoiceInterval), 300);
    }
  }
}

TEST_F(GhostSetup, NearestPoleIsStrictlyNearerAndPoleZeroAlwaysCounts) {
  struct Case {
    std::vector<V4> at;
    int32_t count;
    int32_t want;
  } cases[] = {
      {{{5, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}}, 3, 1},   // equal distances: the first wins
      {{{5, 0, 0, 1}}, 1, 0},
      {{{5, 0, 0, 1}, {1, 0, 0, 1}}, 0, 0},                  // pole 0 measured whatever the count
      {{{0, 0, 0, 1}, {0, 0, 0, 1}}, 2, 0},                  // a pole on the point: distance 0
      {{{9, 0, 0, 1}, {0, 0, -2, 1}, {0, 1, 1, 1}}, 3, 2},
  };
  put_vec(0x00420000, {0, 0, 0, 1});
  for (const Case& k : cases) {
    poles(k.at, k.count);
    call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
    EXPECT_EQ(ctx.v0_s32(), k.want) << k.at.size() << " poles";
  }
}

TEST_F(GhostSetup, NearestPoleOfAnUnreadableListIsNone) {
  test::LogCapture log;
  poles({{1, 0, 0, 1}, {2, 0, 0, 1}});
  put_vec(0x00420000, {0, 0, 0, 1});
  call_game_args(&ctx, tiGetNearPole, 0x00420000, 0);
  EXPECT_EQ(ctx.v0_s32(), -1);
  call_game_args(&ctx, tiGetNearPole, 0x00420000, 0x0A000000);
  EXPECT_EQ(ctx.v0_s32(), -1);
  mem_write32(test_ghost::kPoleArray, 0x0FFFFFF0);  // pole 0 unreadable: the others still count
  call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
  EXPECT_EQ(ctx.v0_s32(), 1);
  // a count far beyond guest RAM stops at its end
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCount, 0x7FFFFFFF);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kPoles, kGuestRamBytes - 8);
  mem_write32(kGuestRamBytes - 8, test_ghost::kPoleVectors);
  mem_write32(kGuestRamBytes - 4, test_ghost::kPoleVectors + 16);
  call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
  EXPECT_EQ(ctx.v0_s32(), 0);
}

// A pole list whose count names 4 million poles, the nearest at the end: each pole measured takes
// from the frame's work share, so the frame's share measures them all and finds it, and where the
// share is spent the walk gives the nearest it measured so far.
TEST_F(GhostSetup, NearestPoleOfAHugeListTakesFromTheShare) {
  constexpr GuestAddr kArray = 0x00800000, kFar = 0x00430000, kNear = 0x00430010;
  constexpr uint32_t kPoles = 4000000;
  put_vec(0x00420000, {0, 0, 0, 1});
  put_vec(kFar, {9, 0, 0, 1});
  put_vec(kNear, {1, 0, 0, 1});
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCount, kPoles);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kPoles, kArray);
  for (uint32_t i = 0; i + 1 < kPoles; ++i) mem_write32(kArray + 4 * i, kFar);
  mem_write32(kArray + 4 * (kPoles - 1), kNear);
  const struct {
    uint64_t share;
    int32_t want;
  } cases[] = {{kWorkShareUnits, static_cast<int32_t>(kPoles - 1)}, {1u << 20, 0}};
  for (const auto& k : cases) {
    work_share_open(k.share);
    call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
    EXPECT_EQ(ctx.v0_s32(), k.want) << k.share;
    EXPECT_EQ(work_share_spent(), k.share != kWorkShareUnits) << k.share;
  }
  work_share_open();
}

// Each pole measured takes its cost as measured with the poles' vectors scattered over memory
// (every read missing the caches), not as one vector named again and again: a small share
// measures no more poles than its units pay for at that cost.
TEST_F(GhostSetup, NearestPoleTakesAScatteredPolesCost) {
  constexpr GuestAddr kArray = 0x00800000, kVectors = 0x00A00000;
  constexpr uint32_t kPoles = 100000;
  put_vec(0x00420000, {0, 0, 0, 1});
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCount, kPoles);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kPoles, kArray);
  // Each pole nearer than the one before: the walk's answer is the last pole it measured.
  for (uint32_t i = 0; i < kPoles; ++i) {
    mem_write32(kArray + 4 * i, kVectors + 16 * i);
    put_vec(kVectors + 16 * i, {static_cast<float>(kPoles - i), 0, 0, 1});
  }
  work_share_open(900'000);
  call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GE(ctx.v0_s32(), 9'000);
  EXPECT_LT(ctx.v0_s32(), 11'000);  // 900,000 units at 90 a pole
  work_share_open();
}

// A pole list, pole array or pole in the kernel's memory (named directly or through kseg0)
// is none, even where a copy of a sound list lies there.
TEST_F(GhostSetup, NearestPoleOfAListInTheKernelsMemoryIsNone) {
  poles({{1, 0, 0, 1}, {2, 0, 0, 1}});
  put_vec(0x00420000, {0, 0, 0, 1});
  constexpr GuestAddr kKernel = 0x100;
  for (uint32_t k = 0; k < ghost_pole_list::kBytes; k += 4)
    mem_write32(kKernel + k, mem_read32(test_ghost::kPoleList + k));
  for (const GuestAddr list : {kKernel, 0x80000000u | kKernel}) {
    call_game_args(&ctx, tiGetNearPole, 0x00420000, list);
    EXPECT_EQ(ctx.v0_s32(), -1) << std::hex << list;
  }
  // The list's pole array there: no poles.
  mem_write32(kKernel + 0x40, test_ghost::kPoleVectors);
  mem_write32(kKernel + 0x44, test_ghost::kPoleVectors + 16);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kPoles, kKernel + 0x40);
  call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
  EXPECT_EQ(ctx.v0_s32(), -1);
  // Pole 0 there: the other pole is the nearest.
  poles({{1, 0, 0, 1}, {2, 0, 0, 1}});
  put_vec(kKernel + 0x80, {0, 0, 0, 1});
  mem_write32(test_ghost::kPoleArray, 0x80000000u | (kKernel + 0x80));
  call_game_args(&ctx, tiGetNearPole, 0x00420000, test_ghost::kPoleList);
  EXPECT_EQ(ctx.v0_s32(), 1);
}

TEST_F(GhostSetup, PlayerOutOfReachOnEvent99NoHitPointsOrEvent77) {
  struct Case {
    bool e99;
    int32_t hp;
    bool e77;
    uint32_t want;
  } cases[] = {
      {false, 100, false, 0}, {true, 100, false, 1}, {false, 0, false, 1},
      {false, -5, false, 1},  {false, 1, true, 1},   {true, 0, true, 1},
  };
  for (const Case& k : cases) {
    event(99, k.e99);
    event(77, k.e77);
    mem_write32(player_ + character::kHp, static_cast<uint32_t>(k.hp));
    call_game(&ctx, tiCheckMariStatusForGhost);
    EXPECT_EQ(ctx.v0(), k.want) << k.e99 << " " << k.hp << " " << k.e77;
  }
}

// With a Player_BankID that names no character record there is nobody to haunt: every brain
// step, change and initialiser waits (no call, the brain record and the ghost's position as
// they were), and the player counts as out of the ghosts' reach.
TEST_F(GhostSetup, WithoutAPlayerRecordTheGhostsWait) {
  struct Case {
    const char* what;
    GuestFn fn;
  };
  const Case cases[] = {
      {"Approach1", tiBrain_Approach_Ghost1},
      {"Approach2", tiBrain_Approach_Ghost2},
      {"ChgApproach1", tiBrain_ChgApproach_Ghost1},
      {"ChgApproach2", tiBrain_ChgApproach_Ghost2},
      {"Attack1", tiBrain_Attack_Ghost1},
      {"Attack2", tiBrain_Attack_Ghost2},
      {"Attack3", tiBrain_Attack_Ghost3},
      {"Attack4", tiBrain_Attack_Ghost4},
      {"ChgAttack1", tiBrain_ChgAttack_Ghost1},
      {"ChgAttack2", tiBrain_ChgAttack_Ghost2},
      {"ChgAttack3", tiBrain_ChgAttack_Ghost3},
      {"ChgAttack4", tiBrain_ChgAttack_Ghost4},
      {"Damage1", tiBrain_Damage1},
      {"Damage2", tiBrain_Damage2},
      {"Damage3", tiBrain_Damage3},
      {"Search1", tiBrain_Search_Ghost1},
      {"Search2", tiBrain_Search_Ghost2},
      {"Search3", tiBrain_Search_Ghost3},
      {"ChgSearch1", tiBrain_ChgSearch_Ghost1},
      {"ChgSearch2", tiBrain_ChgSearch_Ghost2},
      {"ChgSearch3", tiBrain_ChgSearch_Ghost3},
      {"Init1", tiBrain_Init1},
      {"Init2", tiBrain_Init2},
      {"Init3", tiBrain_Init3},
      {"Trace1", tiBrain_Trace_Ghost1},
      {"ChgTrace", tiBrain_ChgTrace_Ghost},
      {"Return1", tiBrain_Return_Ghost1},
      {"ChgReturn1", tiBrain_ChgReturn1},
      {"ChgReturn2", tiBrain_ChgReturn2},
  };
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN}) {
    Player_BankID = n;
    for (const Case& k : cases) {
      std::vector<uint8_t> before(brain::kBytes);
      for (uint32_t i = 0; i < brain::kBytes; ++i) before[i] = mem_read8(B + i);
      const std::vector<float> pos = {mem_read_f32(c_ + character::kPos), mem_read_f32(c_ + character::kPos + 4),
                                      mem_read_f32(c_ + character::kPos + 8)};
      run(k.fn);
      EXPECT_TRUE(lines(true).empty()) << k.what << " player " << n;
      std::vector<uint8_t> after(brain::kBytes);
      for (uint32_t i = 0; i < brain::kBytes; ++i) after[i] = mem_read8(B + i);
      EXPECT_EQ(after, before) << k.what << " player " << n;
      EXPECT_EQ((std::vector<float>{mem_read_f32(c_ + character::kPos), mem_read_f32(c_ + character::kPos + 4),
                                    mem_read_f32(c_ + character::kPos + 8)}),
                pos)
          << k.what << " player " << n;
    }
    event(99, false);
    event(77, false);
    call_game(&ctx, tiCheckMariStatusForGhost);
    EXPECT_EQ(ctx.v0(), 1u) << n;
  }
  Player_BankID = 0;
}

TEST_F(GhostSetup, FloorFollowingStepsTowardsTheHitByTheLimits) {
  put_vec(c_ + character::kPos, {4, 10, 6, 1});
  floor_hit = true;
  floor_y = 13.0f;
  std::vector<float> ys;
  for (int i = 0; i < 4; ++i) {
    d_.clear_calls();
    floor_follow(&ctx, c_);
    ys.push_back(f(c_ + character::kPos + 4));
  }
  EXPECT_EQ(ys, (std::vector<float>{11, 12, 13, 13}));
  EXPECT_EQ(lines_of("los"), (Strings{"los 213 -487"}));
  EXPECT_EQ(d_.calls_of("CheckLOS")[0].a[0], 5u);
  // downwards by tiMoveD, upwards by tiMoveU, a miss changes nothing
  set_f(test_ghost::kMoveD, 2.0f);
  set_f(test_ghost::kMoveU, 2.0f);
  struct Case {
    bool hit;
    float hit_y, want;
  } cases[] = {{true, 7, 8}, {true, 9, 9}, {true, 10.5f, 10.5f}, {false, 0, 10}};
  for (const Case& k : cases) {
    set_f(c_ + character::kPos + 4, 10.0f);
    floor_hit = k.hit;
    floor_y = k.hit_y;
    floor_follow(&ctx, c_);
    EXPECT_EQ(f(c_ + character::kPos + 4), k.want) << k.hit_y;
  }
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(GhostSetup, VoiceFiresWhenTheSumPassesTheIntervalAtTheDistanceVolume) {
  struct Case {
    float d;
    uint32_t volume;
  } cases[] = {{0, 127}, {250, 95}, {500, 63}, {999, 0}, {1200, 0}};
  for (const Case& k : cases) {
    d_.clear_calls();
    put_vec(c_ + character::kPos, {0, 0, k.d, 1});
    mem_write32(B + kVoiceTicks, 291);
    mem_write32(B + kVoiceInterval, 300);
    gNextTicksInterval = 10;
    draws = {1};
    voice(&ctx, c_, B);
    EXPECT_EQ(lines(), (Strings{"se 0", "volume " + std::to_string(k.volume), "tnRand 2"})) << k.d;
    EXPECT_EQ(s32(B + kVoiceTicks), 0);
    EXPECT_EQ(s32(B + kVoiceInterval), 700);
    EXPECT_EQ(mem_read32(B + kSeHandle), se_handle);
    EXPECT_EQ(d_.calls_of("SdSetParamSE")[0].a[0], se_handle);
    EXPECT_EQ(d_.calls_of("SdSetParamSE")[0].a[1], 0x80000000u);
  }
  // 290 + 10 = 300 is not past 300
  d_.clear_calls();
  mem_write32(B + kVoiceTicks, 290);
  mem_write32(B + kVoiceInterval, 300);
  voice(&ctx, c_, B);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(s32(B + kVoiceTicks), 300);
}

TEST_F(GhostSetup, FadeInStopsAtFullOpacity) {
  struct Case {
    float now, full, step, want;
  } cases[] = {{97.5f, 100, 1, 98.5f}, {99.5f, 100, 1, 100}, {100, 100, 1, 100}, {120, 100, 1, 120}, {10, 100, 500, 100}};
  for (const Case& k : cases) {
    set_f(c_ + kOpacity, k.now);
    set_f(B + kFullOpacity, k.full);
    fade_in(c_, B, k.step);
    EXPECT_EQ(f(c_ + kOpacity), k.want) << k.now;
  }
}

}  // namespace
}  // namespace gm3::game
