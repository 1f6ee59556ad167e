// Obstacle avoidance of the bosses: the wanted walking direction bent around the scene
// geometry by line-of-sight probes 30 units above the boss: a direct probe towards the player,
// a fan of four turned probes while nothing is being walked around, a waypoint beside the
// blocking polygon (kept in goalPos$1620 while the battle's state word names the polygon), and
// two short side probes that turn the boss away from a wall close beside its path.
#include <cstdint>

#include "game/ai_framework/ai_data.h"
#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using util::Vec;

constexpr float kProbeLift = 30.0f;
constexpr float kLongestProbe = 200.0f;
constexpr float kWaypointDistance = 100.0f;
constexpr float kSideProbeLength = 60.0f;
constexpr uint32_t kLeft45 = 8190;    // 0x1FFE
constexpr uint32_t kRight45 = 57330;  // 0xDFF2

// The fan: each probe's angle and the turn when it is the first free one.
struct FanRow {
  uint32_t probe, turn;
};
constexpr FanRow kFan[] = {{2730, kLeft45}, {62790, kRight45}, {5460, 5460}, {60060, 60060}};

constexpr uint32_t kCornerCount = 4;
// The fields of a HitPolygon read here end with its normal.
constexpr uint32_t kPolygonBytesRead = hit_object::kWorldNormal + 16;

// The work areas of one call in its guest stack frame.
constexpr uint32_t kProbeRecord = 0;   // LosRecord of the probes from the boss
constexpr uint32_t kFaceRecord = 64;   // LosRecord of the face probe
constexpr uint32_t kMatrix = 128;      // FMatrix of each rotation in turn
constexpr uint32_t kNormal = 192;      // FVector: the blocking polygon's normal
constexpr uint32_t kFrameBytes = 208;

LogOnce g_bad_polygon_said;
LogOnce g_no_player_said;

Vec with_y(Vec v, float y) {
  v.y = y;
  return v;
}
// v with y set to 0, scaled to length 1 (a zero vector stays the zero vector); w kept.
Vec unit_h(const Vec& v) { return util::normalise(with_y(v, 0.0f)); }
float horizontal_distance(const Vec& a, const Vec& b) { return ps2_sqrt(util::square_sum(with_y(util::sub_xyz(a, b), 0.0f))); }

class Avoidance {
 public:
  Avoidance(Ctx* ctx, GuestAddr frame, int32_t room, const Vec& boss)
      : ctx_(ctx), frame_(frame), room_(room), boss_(boss), start_(with_y(boss, util::fadd(boss.y, kProbeLift))) {
    util::store_vec(frame_ + kProbeRecord + los_query::kStart, start_);
  }

  // A probe from the start along `offset`: true when the scene blocks it.
  bool probe(const Vec& offset) {
    util::store_vec(frame_ + kProbeRecord + los_query::kEnd, util::add_xyz(start_, offset));
    return blocked(frame_ + kProbeRecord);
  }
  GuestAddr probe_polygon() const { return mem_read32(frame_ + kProbeRecord + los_query::kHitObject); }

  // v turned about the y axis by `angle`: v times the rotation gaSetRotMatrixY builds; w kept.
  Vec turned(const Vec& v, uint32_t angle) {
    call_game_args(ctx_, gaSetRotMatrixY, frame_ + kMatrix, angle);
    Vec r = util::transform(v, frame_ + kMatrix);
    r.w = v.w;
    return r;
  }

  // The corners of polygon p nearest to and farthest from the player (ties keep the lower
  // corner), the horizontal unit vector from the farthest to the nearest, and p's normal
  // without its y.
  struct Corners {
    Vec nearest, farthest, u, normal_h;
  };
  Corners scan(GuestAddr p, const Vec& player) {
    Corners k;
    k.nearest = k.farthest = util::load_vec(p + hit_object::kWorldVertex);
    float near_d = horizontal_distance(k.nearest, player);
    float far_d = near_d;
    for (uint32_t i = 1; i < kCornerCount; ++i) {
      const Vec corner = util::load_vec(p + hit_object::kWorldVertex + 16 * i);
      const float d = horizontal_distance(corner, player);
      if (d < near_d) {
        k.nearest = corner;
        near_d = d;
      }
      if (d > far_d) {
        k.farthest = corner;
        far_d = d;
      }
    }
    k.u = unit_h(util::sub_xyz(k.nearest, k.farthest));
    call_game_args(ctx_, gaCopyVectorXYZ, frame_ + kNormal, p + hit_object::kWorldNormal);
    k.normal_h = with_y(util::load_vec(frame_ + kNormal), 0.0f);
    return k;
  }

  // The face probe along the polygon, one normal's length in front of it at probe height:
  // true when it is blocked.
  bool face_blocked(const Corners& k) {
    const float lift = util::fadd(boss_.y, kProbeLift);
    const GuestAddr rec = frame_ + kFaceRecord;
    util::store_vec(rec + los_query::kStart, util::add_xyz(with_y(k.farthest, lift), k.normal_h));
    util::store_vec(rec + los_query::kEnd, util::add_xyz(util::add_xyz(with_y(k.nearest, lift), k.normal_h), k.u));
    return blocked(rec);
  }

  // The horizontal unit vector from the boss to the waypoint, w 0.
  Vec towards_waypoint() const {
    Vec d = unit_h(util::sub_xyz(util::load_vec(goalPos_1620.addr()), boss_));
    d.w = 0.0f;
    return d;
  }

 private:
  bool blocked(GuestAddr rec) {
    call_game_args(ctx_, CheckLOS, room_, rec);
    return ctx_->v0() != 0;
  }

  Ctx* ctx_;
  GuestAddr frame_;
  int32_t room_;
  Vec boss_;
  Vec start_;
};

// The waypoint 100 units out from `corner`, away from the polygon along unit_h(t + n_h).
void set_waypoint(const Vec& corner, const Vec& t, const Vec& normal_h) {
  const Vec out = util::scale_xyz(unit_h(util::add_xyz(t, normal_h)), kWaypointDistance);
  util::store_vec(goalPos_1620.addr(), util::add_xyz(corner, out));
}

}  // namespace

// tiAvoidObject(dir, boss, state word): the direction to walk into dir; 0 when the direct and
// both side probes were free (dir unchanged), 1 otherwise
void tiAvoidObject(Ctx* ctx) {
  const GuestAddr dir_at = ctx->a0();
  const GuestAddr boss_at = ctx->a1();
  const GuestAddr state_at = ctx->a2();
  // a direction, boss or state word naming no record of the game's memory: nothing to avoid
  if (!game_record_present(dir_at, 16) || !game_record_present(boss_at, character::kBytes) ||
      !game_record_present(state_at)) {
    ctx->set_v0(0);
    return;
  }
  // nor without a player record to measure the probe by and to walk around towards
  const int32_t pn = Player_BankID.get();
  if (!character::valid(pn)) {
    if (g_no_player_said.first()) {
      log_printf("tiAvoidObject: Player_BankID %d names no character record; nothing is avoided", pn);
    }
    ctx->set_v0(0);
    return;
  }
  const int32_t room = static_cast<int16_t>(mem_read16(boss_at + character::kSceneNo));
  const Vec boss = util::load_vec(boss_at + character::kPos);
  const GuestAddr player_at = character::record(static_cast<uint32_t>(pn));
  const Vec player = util::load_vec(player_at + character::kPos);

  util::Frame frame(ctx, kFrameBytes);
  Avoidance a(ctx, frame.at(0), room, boss);

  Vec dir = util::load_vec(dir_at);
  auto set_dir = [&](const Vec& v) {
    dir = v;
    util::store_vec(dir_at, dir);
  };
  uint32_t result = 0;

  float length = ps2_sqrt(util::square_sum(util::sub_xyz(player, boss)));
  if (length > kLongestProbe) length = kLongestProbe;
  const Vec probe = util::scale_xyz(dir, length);
  bool direct_blocked = a.probe(probe);
  const GuestAddr p = direct_blocked ? a.probe_polygon() : 0;
  if (direct_blocked && !game_record_present(p, kPolygonBytesRead)) {
    // guard: a polygon that is not in the game's memory cannot be walked around
    if (g_bad_polygon_said.first()) {
      log_printf("tiAvoidObject: CheckLOS reported the polygon %08X outside the game's memory; the way counts as free", p);
    }
    direct_blocked = false;
  }

  if (!direct_blocked) {
    mem_write32(state_at, 0);
  } else {
    result = 1;
    const uint32_t state = mem_read32(state_at);
    if (state == p) {
      set_dir(a.towards_waypoint());
    } else if (state != 0) {
      const Avoidance::Corners k = a.scan(p, player);
      set_waypoint(k.nearest, k.u, k.normal_h);
      mem_write32(state_at, p);
    } else {
      bool fan_free = false;
      for (const FanRow& row : kFan) {
        if (!a.probe(a.turned(probe, row.probe))) {
          set_dir(a.turned(dir, row.turn));
          fan_free = true;
          break;
        }
      }
      if (!fan_free) {
        const Avoidance::Corners k = a.scan(p, player);
        if (!a.face_blocked(k)) set_waypoint(k.nearest, k.u, k.normal_h);
        else set_waypoint(k.farthest, unit_h(util::sub_xyz(k.farthest, k.nearest)), k.normal_h);
        mem_write32(state_at, p);
        set_dir(a.towards_waypoint());
      }
    }
  }

  const Vec side = util::scale_xyz(dir, kSideProbeLength);
  if (a.probe(a.turned(side, kLeft45))) {
    set_dir(a.turned(dir, kRight45));
    result = 1;
  } else if (a.probe(a.turned(side, kRight45))) {
    set_dir(a.turned(dir, kLeft45));
    result = 1;
  }
  ctx->set_v0(result);
}

}  // namespace gm3::game
