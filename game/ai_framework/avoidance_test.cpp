#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_fixture.h"
#include "game/ga/ga_types.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::get_vec;
using test_ai::put_vec;
using test_ai::V4;

constexpr GuestAddr kDir = 0x00420000;
constexpr GuestAddr kState = 0x00430000;
constexpr GuestAddr kGoal = 0x00440000;   // goalPos$1620
constexpr GuestAddr kWall = 0x00450000;   // the HitPolygon of the tests' wall
constexpr GuestAddr kOther = 0x00460000;  // another polygon
constexpr int32_t kRoom = 20;

// The sine and cosine of the table entry that an angle selects.
struct SinCos {
  float s, c;
};
SinCos entry_of(uint32_t angle) {
  const uint32_t i = ga_sincos_index(angle);
  const double a = 4.0 * i * 6.283185307179586 / 65536.0;
  return {static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))};
}
// v turned by the angle as the function must turn it: x cos - z sin, x sin + z cos.
V4 turned(V4 v, uint32_t angle) {
  const SinCos e = entry_of(angle);
  return {v.x * e.c - v.z * e.s, v.y, v.x * e.s + v.z * e.c, v.w};
}
V4 unit_h(V4 v) {
  const float q = 1.0f / std::sqrt(v.x * v.x + v.z * v.z);
  return {v.x * q, 0.0f, v.z * q, v.w};
}
V4 add(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
V4 sub(V4 a, V4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w}; }
V4 scale(V4 v, float s) { return {v.x * s, v.y * s, v.z * s, v.w}; }

void expect_near(const V4& got, const V4& want, const std::string& what) {
  EXPECT_FLOAT_EQ(got.x, want.x) << what;
  EXPECT_FLOAT_EQ(got.y, want.y) << what;
  EXPECT_FLOAT_EQ(got.z, want.z) << what;
  EXPECT_FLOAT_EQ(got.w, want.w) << what;
}

class AiAvoidance : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    install_guest_tables({{kGoal, 16, 0, "goalPos$1620"}});
    for (uint32_t angle : {2730u, 62790u, 5460u, 60060u, 8190u, 57330u}) {
      const SinCos e = entry_of(angle);
      ga_sincos_table.set(ga_sincos_index(angle),
                          static_cast<uint64_t>(float_bits(e.s)) | static_cast<uint64_t>(float_bits(e.c)) << 32);
    }
    Player_BankID.set(0);
    boss_ = monster(3);
    mem_write16(boss_ + kSceneNo, kRoom);
    set_boss({0, 0, 0, 1});
    set_player({0, 0, 150, 1});
    put_vec(kDir, {0, 0, 1, 0});
    // CheckLOS answers from the list (a polygon address, or 0 for a free probe) and records
    // every probe.
    doubles_.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& r) {
      r.extra.push_back(c->a1());
      starts_.push_back(get_vec(c->a1()));
      ends_.push_back(get_vec(c->a1() + 16));
      const uint32_t hit = next_ < answers_.size() ? answers_[next_++] : 0;
      if (hit != 0) mem_write32(c->a1() + 48, hit);
      c->set_v0(hit != 0 ? 1 : 0);
    });
  }
  void TearDown() override { install_guest_tables({}); }
  void set_boss(V4 p) { put_vec(boss_ + kPos, p); }
  void set_player(V4 p) { put_vec(record(0) + kPos, p); }
  uint32_t avoid(std::vector<uint32_t> answers, uint32_t state = 0) {
    answers_ = std::move(answers);
    next_ = 0;
    starts_.clear();
    ends_.clear();
    doubles_.clear_calls();
    mem_write32(kState, state);
    call_game_args(&ctx, tiAvoidObject, kDir, boss_, kState);
    EXPECT_EQ(ctx.sp(), kStackTop);
    for (const auto& r : doubles_.calls_of("CheckLOS")) EXPECT_EQ(r.a[0], static_cast<uint32_t>(kRoom));
    return ctx.v0();
  }
  // The wall: C0 (0,0,0), C1 (100,0,0), C2 (100,100,0), C3 (0,100,0), normal (0,0,-1).
  void wall(GuestAddr at, const V4 (&corners)[4], V4 normal) {
    for (uint32_t i = 0; i < 4; ++i) put_vec(at + 64 + 16 * i, corners[i]);
    put_vec(at + 144, normal);
  }
  static constexpr V4 kWallCorners[4] = {{0, 0, 0, 1}, {100, 0, 0, 1}, {100, 100, 0, 1}, {0, 100, 0, 1}};

  GuestAddr boss_ = 0;
  test::GameDoubles doubles_;
  std::vector<uint32_t> answers_;
  size_t next_ = 0;
  std::vector<V4> starts_, ends_;
};

TEST_F(AiAvoidance, AFreeWayLeavesTheDirectionAndResetsTheState) {
  struct Case {
    V4 player;
    float length;
  } cases[] = {
      {{0, 0, 150, 1}, 150.0f},
      {{0, 0, 500, 1}, 200.0f},                        // capped
      {{0, 40, 150, 1}, std::sqrt(1600.0f + 22500.0f)},  // y counts in the length
  };
  for (const Case& k : cases) {
    set_player(k.player);
    put_vec(kDir, {0, 0, 1, 0});
    EXPECT_EQ(avoid({}, kWall), 0u);
    ASSERT_EQ(starts_.size(), 3u);  // the direct probe and two side probes
    for (const V4& s : starts_) EXPECT_EQ(s, (V4{0, 30, 0, 1}));
    EXPECT_EQ(ends_[0], (V4{0, 30, k.length, 1})) << k.length;  // along dir, not towards the player
    expect_near(ends_[1], add({0, 30, 0, 1}, turned({0, 0, 60, 0}, 8190)), "side +45");
    expect_near(ends_[2], add({0, 30, 0, 1}, turned({0, 0, 60, 0}, 57330)), "side -45");
    EXPECT_EQ(mem_read32(kState), 0u);
    EXPECT_EQ(get_vec(kDir), (V4{0, 0, 1, 0}));
  }
  // The probe runs along dir even when the player is elsewhere.
  put_vec(kDir, {1, 0, 0, 0});
  set_player({0, 0, 150, 1});
  avoid({});
  EXPECT_EQ(ends_[0], (V4{150, 30, 0, 1}));
}

TEST_F(AiAvoidance, SideProbesTurnAwayFromAWallBesideThePath) {
  // +45 blocked: turned by 57330, and the second side probe is not made.
  EXPECT_EQ(avoid({0, kWall}), 1u);
  EXPECT_EQ(starts_.size(), 2u);
  expect_near(get_vec(kDir), turned({0, 0, 1, 0}, 57330), "+45 blocked");
  EXPECT_EQ(mem_read32(kState), 0u);
  // -45 blocked: turned by 8190.
  put_vec(kDir, {0, 0, 1, 0});
  EXPECT_EQ(avoid({0, 0, kWall}), 1u);
  EXPECT_EQ(starts_.size(), 3u);
  expect_near(get_vec(kDir), turned({0, 0, 1, 0}, 8190), "-45 blocked");
}

TEST_F(AiAvoidance, TheFanTurnsByTheFirstFreeProbe) {
  struct Case {
    size_t free_probe;  // 1..4
    uint32_t probe_angle, turn;
  } cases[] = {{1, 2730, 8190}, {2, 62790, 57330}, {3, 5460, 5460}, {4, 60060, 60060}};
  for (const Case& k : cases) {
    put_vec(kDir, {0, 0, 1, 0});
    std::vector<uint32_t> answers(k.free_probe + 1, kWall);  // direct and fan probes blocked ...
    answers.back() = 0;                                       // ... up to the free one
    EXPECT_EQ(avoid(answers), 1u) << k.free_probe;
    ASSERT_EQ(starts_.size(), k.free_probe + 3) << k.free_probe;  // then the two side probes
    expect_near(ends_[k.free_probe], add({0, 30, 0, 1}, turned({0, 0, 150, 0}, k.probe_angle)), "fan probe");
    const V4 dir = turned({0, 0, 1, 0}, k.turn);
    expect_near(get_vec(kDir), dir, "turned dir");
    EXPECT_EQ(mem_read32(kState), 0u);
    // The side probes follow the turned direction.
    expect_near(ends_[k.free_probe + 1], add({0, 30, 0, 1}, turned(scale(dir, 60.0f), 8190)), "side after the fan");
  }
}

TEST_F(AiAvoidance, ABlockedWayBesideAWallHeadsForAWaypointByItsCorners) {
  wall(kWall, kWallCorners, {0, 0, -1, 0});
  set_player({-50, 0, -100, 1});
  const V4 boss{20, 0, -200, 1};
  set_boss(boss);
  struct Case {
    const char* what;
    bool face_blocked;
    V4 goal;
  } cases[] = {
      // N = C0 (111.8), F = C1 (180.3, ties with C2 kept), u (-1,0,0), n_h (0,0,-1).
      {"face probe free", false, add(kWallCorners[0], scale(unit_h({-1, 0, -1, 0}), 100.0f))},
      {"face probe blocked", true, add(kWallCorners[1], scale(unit_h({1, 0, -1, 0}), 100.0f))},
  };
  for (const Case& k : cases) {
    put_vec(kDir, {0, 0, 1, 0});
    std::vector<uint32_t> answers(5, kWall);  // direct and the whole fan
    answers.push_back(k.face_blocked ? kWall : 0);
    EXPECT_EQ(avoid(answers), 1u) << k.what;
    ASSERT_EQ(starts_.size(), 8u) << k.what;  // the most a call makes
    EXPECT_EQ(starts_[5], (V4{100, 30, -1, 1})) << k.what;
    EXPECT_EQ(ends_[5], (V4{-1, 30, -1, 1})) << k.what;
    expect_near(get_vec(kGoal), k.goal, k.what);
    EXPECT_EQ(mem_read32(kState), kWall) << k.what;
    V4 dir = unit_h(sub(k.goal, boss));
    dir.w = 0.0f;
    expect_near(get_vec(kDir), dir, k.what);
  }
  EXPECT_NEAR(get_vec(kGoal).x, 170.71f, 0.01f);
  EXPECT_NEAR(get_vec(kGoal).z, -70.71f, 0.01f);
}

TEST_F(AiAvoidance, TheStateWordDecidesBetweenWaypointAndNewPolygon) {
  wall(kWall, kWallCorners, {0, 0, -1, 0});
  set_player({-50, 0, -100, 1});
  const V4 boss{20, 0, -200, 1};
  set_boss(boss);
  // Walking around the wall and blocked by it again: straight for the waypoint, no fan.
  put_vec(kGoal, {-300, 7, 0, 5});
  EXPECT_EQ(avoid({kWall}, kWall), 1u);
  EXPECT_EQ(starts_.size(), 3u);
  expect_near(get_vec(kDir), unit_h({-320, 0, 200, 0}), "towards the waypoint");
  EXPECT_EQ(get_vec(kDir).w, 0.0f);
  EXPECT_EQ(mem_read32(kState), kWall);
  EXPECT_EQ(get_vec(kGoal), (V4{-300, 7, 0, 5}));

  // Walking around another polygon and blocked by the wall: a new waypoint beside the corner
  // nearest the player, the state moves to the wall, dir kept and the fan never tried.
  put_vec(kDir, {0, 0, 1, 0});
  EXPECT_EQ(avoid({kWall, 0, 0, 0, 0}, kOther), 1u);
  EXPECT_EQ(starts_.size(), 3u);
  expect_near(get_vec(kGoal), add(kWallCorners[0], scale(unit_h({-1, 0, -1, 0}), 100.0f)), "new waypoint");
  EXPECT_EQ(mem_read32(kState), kWall);
  EXPECT_EQ(get_vec(kDir), (V4{0, 0, 1, 0}));
  // The same with a side probe blocked: only that turn changes dir; the result stays 1.
  EXPECT_EQ(avoid({kWall, kWall}, kOther), 1u);
  expect_near(get_vec(kDir), turned({0, 0, 1, 0}, 57330), "side turn");
}

TEST_F(AiAvoidance, DegenerateCornersFollowTheFloatRules) {
  set_player({-50, 0, -100, 1});
  // All four corners at one horizontal distance: u is zero, the waypoint lies along n_h.
  const V4 same[4] = {{0, 0, 0, 1}, {0, 50, 0, 1}, {0, -50, 0, 1}, {0, 9, 0, 1}};
  wall(kWall, same, {0, 0, -1, 7});
  EXPECT_EQ(avoid({kWall, kWall, kWall, kWall, kWall, 0}), 1u);
  expect_near(get_vec(kGoal), {0, 0, -100, 1}, "along n_h");
  // A polygon facing straight up as well: the waypoint is C0 itself, no NaN anywhere.
  wall(kWall, same, {0, 1, 0, 0});
  EXPECT_EQ(avoid({kWall, kWall, kWall, kWall, kWall, kWall}), 1u);
  EXPECT_EQ(get_vec(kGoal), (V4{0, 0, 0, 1}));
  const V4 dir = get_vec(kDir);
  EXPECT_FALSE(std::isnan(dir.x) || std::isnan(dir.z));
  EXPECT_EQ(dir, (V4{0, 0, 0, 0}));  // the boss stands on the waypoint: the zero vector
}

TEST_F(AiAvoidance, APolygonOutsideGuestMemoryCountsAsFree) {
  EXPECT_EQ(avoid({0x7F000000}, kWall), 0u);
  EXPECT_EQ(starts_.size(), 3u);  // no fan
  EXPECT_EQ(mem_read32(kState), 0u);
  EXPECT_EQ(get_vec(kDir), (V4{0, 0, 1, 0}));
}

// A player number that names no character record gives no probe length and no corner to head
// for: nothing is avoided, nothing probed, the direction and the state word stay.
TEST_F(AiAvoidance, APlayerNumberOfNoRecordAvoidsNothing) {
  for (int32_t n : {-1, static_cast<int32_t>(kCount), 40, INT32_MIN, 0x7FFFFFFF}) {
    Player_BankID.set(n);
    put_vec(kDir, {0, 0, 1, 0});
    EXPECT_EQ(avoid({kWall, kWall, kWall}, 0x1234), 0u) << n;
    EXPECT_TRUE(doubles_.calls_of("CheckLOS").empty()) << n;
    EXPECT_EQ(mem_read32(kState), 0x1234u) << n;
    EXPECT_EQ(get_vec(kDir), (V4{0, 0, 1, 0})) << n;
  }
  Player_BankID.set(0);
}

}  // namespace
}  // namespace gm3::game
