#include "tests/support/heavy_frame_routes.h"

#include <cmath>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/heavy_frame_population.h"

namespace gm3::test {
namespace {

namespace ch = game::character;

constexpr uint32_t kColumns = kHeavyRouteColumns;
constexpr uint32_t kGridGroups = kColumns * kColumns;
constexpr uint32_t kGroups = kGridGroups + 1;
// A grid group's side, and the gates: kGateWidth wide in the middle of each shared side, each
// side's pole kGateInset inside its own group.
constexpr float kSide = kHeavySquare * kHeavyFloorSide / kColumns;
constexpr float kGateWidth = 200.0f;
constexpr float kGateInset = 10.0f;
constexpr float kPortalHeight = 300.0f;
// The player's group: a square kNookHalf either way round the middle of the floor (the
// monsters' ring lies outside it), with a gate on each side into the grid group beyond.
constexpr float kMiddle = kHeavySquare * kHeavyFloorSide / 2.0f + kHeavySquare / 2.0f;
constexpr float kNookHalf = 60.0f;
// Search poles (0x40) that are also hide poles (0x01): one in the middle of every group.
constexpr uint8_t kSearchAndHide = 0x41;

struct Point {
  float x, z;
};
float distance(Point a, Point b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }

// A gate between two groups: its segment, and the side of it each group's pole stands on
// (the unit offset from the segment into group `a`).
struct Gate {
  int16_t a, b;
  Point from, to;
  Point into_a;
};

int16_t grid_group(uint32_t column, uint32_t row) { return static_cast<int16_t>(row * kColumns + column); }
int16_t group_at(float x, float z) {
  const uint32_t column = static_cast<uint32_t>(x / kSide), row = static_cast<uint32_t>(z / kSide);
  return grid_group(column < kColumns ? column : kColumns - 1, row < kColumns ? row : kColumns - 1);
}

std::vector<Gate> gates() {
  std::vector<Gate> g;
  for (uint32_t row = 0; row < kColumns; ++row) {
    for (uint32_t column = 0; column < kColumns; ++column) {
      const float x0 = kSide * static_cast<float>(column), z0 = kSide * static_cast<float>(row);
      const float mid_x = x0 + kSide / 2.0f, mid_z = z0 + kSide / 2.0f;
      if (column + 1 < kColumns) {  // the side at x0 + kSide
        g.push_back({grid_group(column, row), grid_group(column + 1, row), {x0 + kSide, mid_z - kGateWidth / 2.0f},
                     {x0 + kSide, mid_z + kGateWidth / 2.0f}, {-1.0f, 0.0f}});
      }
      if (row + 1 < kColumns) {  // the side at z0 + kSide
        g.push_back({grid_group(column, row), grid_group(column, row + 1), {mid_x - kGateWidth / 2.0f, z0 + kSide},
                     {mid_x + kGateWidth / 2.0f, z0 + kSide}, {0.0f, -1.0f}});
      }
    }
  }
  // The player's group: a gate near one end of each side, each into the grid group it lies in
  // (the grid's lines cross the square, so its four sides lead into four groups).
  const float lo = kMiddle - kNookHalf, hi = kMiddle + kNookHalf;
  const Gate nook[4] = {
      {kHeavyPlayerGroup, 0, {lo, lo + 5.0f}, {lo, lo + 30.0f}, {1.0f, 0.0f}},
      {kHeavyPlayerGroup, 0, {hi - 30.0f, lo}, {hi - 5.0f, lo}, {0.0f, 1.0f}},
      {kHeavyPlayerGroup, 0, {hi, hi - 30.0f}, {hi, hi - 5.0f}, {-1.0f, 0.0f}},
      {kHeavyPlayerGroup, 0, {lo + 5.0f, hi}, {lo + 30.0f, hi}, {0.0f, -1.0f}},
  };
  for (Gate n : nook) {
    const Point mid = {(n.from.x + n.to.x) / 2.0f, (n.from.z + n.to.z) / 2.0f};
    n.b = group_at(mid.x - n.into_a.x * kGateInset, mid.z - n.into_a.z * kGateInset);
    g.push_back(n);
  }
  return g;
}

Point group_middle(int16_t id) {
  if (id == kHeavyPlayerGroup) return {kMiddle, kMiddle};
  const uint32_t column = static_cast<uint32_t>(id) % kColumns, row = static_cast<uint32_t>(id) / kColumns;
  return {kSide * (static_cast<float>(column) + 0.5f), kSide * (static_cast<float>(row) + 0.5f)};
}

// A pole on part 0 of the scene (its points in world coordinates: the part stands at rest).
void put_pole(GuestAddr p, Point a, Point b, int16_t group, int16_t pair, uint8_t flags) {
  namespace pl = game::pole;
  put_v4(p + pl::kLocalA, {a.x, 0.0f, a.z, 1.0f});
  put_v4(p + pl::kLocalB, {b.x, 0.0f, b.z, 1.0f});
  mem_write32(p + pl::kLinkRoomKey, 0);
  mem_write16(p + pl::kPairId, static_cast<uint16_t>(pair));
  mem_write16(p + pl::kGroupId, static_cast<uint16_t>(group));
  mem_write8(p + pl::kFlags, flags);
  mem_write8(p + pl::kDoorOrShadow, 0xFF);  // no door
  mem_write16(p + pl::kModelPartIndex, 0);
}

// The vertical portal on a gate's side of its groups: the whole shared side, the plane's
// front towards group b.
void put_portal(GuestAddr r, const Gate& g, Point side_from, Point side_to) {
  namespace gp = game::group_portal;
  const V4 corners[4] = {{side_from.x, 0.0f, side_from.z, 1.0f},
                         {side_to.x, 0.0f, side_to.z, 1.0f},
                         {side_to.x, kPortalHeight, side_to.z, 1.0f},
                         {side_from.x, kPortalHeight, side_from.z, 1.0f}};
  for (uint32_t k = 0; k < 4; ++k) put_v4(r + gp::kLocalCorners + 16 * k, corners[k]);
  put_v4(r + gp::kLocalNormal, {-g.into_a.x, 0.0f, -g.into_a.z, 0.0f});
  mem_write16(r + gp::kPartNo, 0);
  mem_write16(r + gp::kFrontGroup, static_cast<uint16_t>(g.b));
  mem_write16(r + gp::kBackGroup, static_cast<uint16_t>(g.a));
}

// The scene bank's pole table, groups, route deque and group portals, into world space by the
// scene start's own conversion.
void navigation(Ctx* ctx, HitWorld& world) {
  namespace pt = game::pole_table;
  namespace pg = game::pole_group;
  const std::vector<Gate> all = gates();
  const uint32_t poles = kGroups + 2 * static_cast<uint32_t>(all.size());
  const GuestAddr table = world.alloc(24), data = world.alloc(game::pole::kBytes * poles);
  const GuestAddr groups = world.alloc(pg::kBytes * kGroups);
  mem_write32(table + pt::kPoles, data);
  mem_write32(table + pt::kPoleCount, poles);
  mem_write32(table + pt::kGroups, groups);
  mem_write32(table + pt::kGroupCount, kGroups);
  mem_write32(table + pt::kRouteBuffer, world.alloc(2 * kGroups));
  // Poles 0 .. kGroups - 1: the groups' middles; then each gate's two poles, side a first.
  for (uint32_t id = 0; id < kGroups; ++id) {
    const Point m = group_middle(static_cast<int16_t>(id));
    put_pole(data + game::pole::kBytes * id, m, m, static_cast<int16_t>(id), -1, kSearchAndHide);
  }
  // Per group its neighbours in gate order and the midpoint of its own pole of each gate.
  std::vector<std::vector<int16_t>> neighbours(kGroups);
  std::vector<std::vector<Point>> gate_points(kGroups);
  for (uint32_t k = 0; k < all.size(); ++k) {
    const Gate& g = all[k];
    const int16_t pa = static_cast<int16_t>(kGroups + 2 * k), pb = static_cast<int16_t>(pa + 1);
    const Point in_a = {g.into_a.x * kGateInset, g.into_a.z * kGateInset};
    const Point a0 = {g.from.x + in_a.x, g.from.z + in_a.z}, a1 = {g.to.x + in_a.x, g.to.z + in_a.z};
    const Point b0 = {g.from.x - in_a.x, g.from.z - in_a.z}, b1 = {g.to.x - in_a.x, g.to.z - in_a.z};
    put_pole(data + game::pole::kBytes * static_cast<uint32_t>(pa), a0, a1, g.a, pb, game::pole::kGroupLink);
    put_pole(data + game::pole::kBytes * static_cast<uint32_t>(pb), b0, b1, g.b, pa, game::pole::kGroupLink);
    neighbours[static_cast<uint32_t>(g.a)].push_back(g.b);
    gate_points[static_cast<uint32_t>(g.a)].push_back({(a0.x + a1.x) / 2.0f, (a0.z + a1.z) / 2.0f});
    neighbours[static_cast<uint32_t>(g.b)].push_back(g.a);
    gate_points[static_cast<uint32_t>(g.b)].push_back({(b0.x + b1.x) / 2.0f, (b0.z + b1.z) / 2.0f});
  }
  // The groups: index = id, the neighbour lists and the cost of crossing between two gates.
  for (uint32_t id = 0; id < kGroups; ++id) {
    const GuestAddr g = groups + pg::kBytes * id;
    const uint32_t n = static_cast<uint32_t>(neighbours[id].size());
    const GuestAddr list = world.alloc(2 * n), costs = world.alloc(4 * n * n);
    for (uint32_t j = 0; j < n; ++j) {
      mem_write16(list + 2 * j, static_cast<uint16_t>(neighbours[id][j]));
      for (uint32_t k = 0; k < n; ++k) mem_write_f32(costs + 4 * (j * n + k), distance(gate_points[id][j], gate_points[id][k]));
    }
    mem_write32(g + pg::kNeighbours, list);
    mem_write8(g + pg::kNeighbourCount, static_cast<uint8_t>(n));
    mem_write16(g + pg::kGroupId, static_cast<uint16_t>(id));
    mem_write32(g + pg::kLinkDistances, costs);
  }
  // The group portals: the whole shared side of two grid groups, or the player group's side.
  const GuestAddr portals = world.alloc(4 * (static_cast<uint32_t>(all.size()) + 1));
  for (uint32_t k = 0; k < all.size(); ++k) {
    const Gate& g = all[k];
    Point from = g.from, to = g.to;
    if (g.a != kHeavyPlayerGroup) {  // a grid side: from corner to corner
      const bool along_z = g.from.x == g.to.x;
      const float centre = along_z ? (g.from.z + g.to.z) / 2.0f : (g.from.x + g.to.x) / 2.0f;
      (along_z ? from.z : from.x) = centre - kSide / 2.0f;
      (along_z ? to.z : to.x) = centre + kSide / 2.0f;
    } else {  // the player group's side, from its gate's end to the grid line crossing it
      const bool along_z = g.from.x == g.to.x;
      float& f = along_z ? from.z : from.x;
      float& t = along_z ? to.z : to.x;
      const float grid_line = kSide * std::floor(kMiddle / kSide);
      if (f < grid_line) {
        f = kMiddle - kNookHalf;
        t = grid_line;
      } else {
        f = grid_line;
        t = kMiddle + kNookHalf;
      }
    }
    const GuestAddr r = world.alloc(176);
    put_portal(r, g, from, to);
    mem_write32(portals + 4 * k, r);
  }
  const GuestAddr bank_table = game::All_table_TBL.get(kHeavySceneBank);
  mem_write32(bank_table + game::bank_table::kPoles, table);
  mem_write32(bank_table + game::bank_table::kGroupPortals, portals);
  call_game_args(ctx, game::ssAI_GRS_InitParam, kHeavySceneBank);
  call_game_args(ctx, game::ssAI_SceneInit, kHeavySceneBank);
}

// A script command run as the trigger engine's byte-code runs it: its argument texts on the
// guest, the calling bank the scene's.
void script(Ctx* ctx, HitWorld& world, GuestFn command, std::initializer_list<std::string> args) {
  const GuestAddr argv = world.alloc(4 * static_cast<uint32_t>(args.size()));
  uint32_t k = 0;
  for (const std::string& a : args) {
    const GuestAddr text = world.alloc(static_cast<uint32_t>(a.size() + 1));
    for (size_t i = 0; i < a.size(); ++i) mem_write8(text + static_cast<uint32_t>(i), static_cast<uint8_t>(a[i]));
    mem_write32(argv + 4 * k++, text);
  }
  call_game_args(ctx, command, static_cast<uint32_t>(args.size()), argv, kHeavySceneBank);
}

// Every character into the group it stands in (the player's own round it), as the scene's
// script puts them there.
void place_in_groups(Ctx* ctx, HitWorld& world) {
  auto place = [&](uint32_t n, int16_t group) {
    script(ctx, world, game::test_ssXcmd_SetGroupID, {std::to_string(n), std::to_string(group)});
  };
  place(0, kHeavyPlayerGroup);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const GuestAddr r = ch::record(kHeavyFirstMonster + i);
    place(kHeavyFirstMonster + i, group_at(mem_read_f32(r + ch::kPos), mem_read_f32(r + ch::kPos + 8)));
  }
}

// Each monster bank's brain parameters (the bank's parameter entry 0 and its one attack):
// the approach turns into an attack within kAttackReach of the player; an attacking monster
// holds its place within kHoldRange, and past it walks back into the approach, which plans a
// route to the player's group; the attack is chosen every kStrikeVblanks (a little more for
// each monster, so that the strikes drift apart) with the weight that always chooses it, and
// strikes in any direction within its range.
constexpr float kAttackReach = 300.0f;
constexpr float kHoldRange = 200.0f;
// The monsters that plan: they stand past their hold range but within their attack reach, so
// that the attack brain sends them back into the approach (a route search) and the approach
// into the attack again, frame after frame.
constexpr float kPlannerHoldRange = 100.0f;
constexpr uint32_t kStrikeVblanks = 3;
constexpr uint32_t kAlwaysChosen = 16;  // sixteenths
constexpr uint32_t kAnyDirection = 0xFFFF;
namespace bp = game::brain_param;
namespace bap = game::brain_attack_param;
constexpr uint32_t kReachWord = bp::kTuningFloats, kHoldWord = bp::kTuningFloats + 4;
constexpr uint32_t kLargeRoomWeightWord = bap::kBytes32;  // the weight a room this size reads

void brain_parameters(uint32_t i, float hold) {
  const int32_t bank = static_cast<int16_t>(mem_read16(ch::record(kHeavyFirstMonster + i) + ch::kShapeBank));
  const GuestAddr table = mem_read32(game::All_table_TBL.get(static_cast<uint32_t>(bank)) + game::bank_table::kBrainParams);
  const GuestAddr entry = mem_read32(table + game::brain_param_table::kEntries);
  const GuestAddr param = mem_read32(entry + game::brain_param_entry::kParam);
  const GuestAddr attack = mem_read32(mem_read32(entry + game::brain_param_entry::kAttackItems) + game::brain_param_entry::kItemParam);
  mem_write_f32(param + kReachWord, kAttackReach);
  mem_write_f32(param + kHoldWord, hold);
  mem_write32(param + bp::kTime532, kStrikeVblanks + i);
  mem_write32(attack + bap::kHalves, kAnyDirection);
  mem_write32(attack + kLargeRoomWeightWord, kAlwaysChosen);
}

// ---- The strikes' hit data ----------------------------------------------------------------
// Every monster's bank has one attack volume on part 0 (attack 0, the one the attack motion's
// hit window names), a box round the monster reaching kStrikeReach either way; the player's
// bank a damage box round its body on part 0. The monsters' attacks are tested against the
// player alone (target list 1). The executable's box frames: row 0 a placeholder, rows 1-3
// the unit axes.
constexpr float kStrikeReach = 150.0f;
constexpr uint32_t kHitRecords = 32;  // room of each bank's hit-information tables
constexpr int8_t kStrikePower = 10;

uint32_t shape_bank(uint32_t n) { return static_cast<uint32_t>(static_cast<int16_t>(mem_read16(ch::record(n) + ch::kShapeBank))); }
GuestAddr char_hit_data(uint32_t n) {
  return mem_read32(game::All_table_TBL.get(shape_bank(n)) + game::bank_table::kHitData);
}

void hit_tables(HitWorld& world, GuestAddr hit) {
  namespace hd = game::hit_data;
  mem_write32(hit + hd::kCharHitInfoTable0, world.alloc(game::atk_hit_info::kBytes * kHitRecords));
  mem_write32(hit + hd::kCharHitInfoTable1, world.alloc(game::dmg_hit_info::kBytes * kHitRecords));
}

void strikes(HitWorld& world) {
  namespace hd = game::hit_data;
  namespace atk = game::atk_hit_data;
  namespace dmg = game::dmg_hit_data;
  for (GuestAddr frame : {game::kAttackBoxFrame.addr(), game::kBodyBoxFrame.addr()})
    put_matrix(frame, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
  mem_write16(game::ssAtkCharaList1.addr(), 0);
  // The player's body.
  const GuestAddr body = char_hit_data(0);
  const GuestAddr box = world.alloc(432), list = world.alloc(4);
  const V4 lo = {-25.0f, 0.0f, -25.0f, 1.0f}, hi = {25.0f, 160.0f, 25.0f, 1.0f};
  for (uint32_t at : {dmg::kLocalBox, dmg::kWorldBox}) {
    namespace obb = game::obb;
    static constexpr int kPick[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    for (uint32_t k = 0; k < 8; ++k)
      put_v4(box + at + obb::kCorner + 16 * k, {kPick[k][0] ? hi.x : lo.x, kPick[k][1] ? hi.y : lo.y, kPick[k][2] ? hi.z : lo.z, 1});
    put_v4(box + at + obb::kCenter, {0.0f, 80.0f, 0.0f, 1.0f});
    put_matrix(box + at + obb::kAxisX, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {25.0f, 80.0f, 25.0f, 0});
  }
  mem_write16(box + dmg::kPart, 0);
  mem_write32(list, box);
  mem_write32(body + hd::kDamageVolumes, list);
  mem_write8(body + hd::kDamageCount, 1);
  mem_write32(body + hd::kWholeBodyBox, world.alloc(208));
  hit_tables(world, body);
  // The monsters' strikes.
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const uint32_t n = kHeavyFirstMonster + i;
    const GuestAddr hit = char_hit_data(n);
    const GuestAddr v = world.alloc(224), local = world.alloc(16 * 4), wrows = world.alloc(16 * 4), volumes = world.alloc(4);
    put_v4(local, {-kStrikeReach, 0.0f, -kStrikeReach, 1.0f});
    put_v4(local + 16, {kStrikeReach, 160.0f, kStrikeReach, 1.0f});
    mem_write32(v + atk::kLocalRows, local);
    mem_write32(v + atk::kWorldRows, wrows);
    mem_write16(v + atk::kRowCount, 2);
    mem_write16(v + atk::kPart, 0);
    mem_write8(v + atk::kId, 0);
    mem_write8(v + atk::kPower, static_cast<uint8_t>(kStrikePower));
    mem_write32(volumes, v);
    mem_write32(hit + hd::kAttackVolumes, volumes);
    mem_write8(hit + hd::kAttackCount, 1);
    hit_tables(world, hit);
    mem_write8(game::charaAttr.addr() + 4 * n, 1);
  }
}

// The scene bank's name, whose first four characters are the room's code: the room key that
// the characters and the brains compare. The characters enter the named room as the
// character set-up does.
constexpr char kRoomName[] = "HV01_ROOM";
void name_room(Ctx* ctx) {
  const GuestAddr name = game::bank_info_row(kHeavySceneBank) + game::kBankName;
  for (uint32_t k = 0; k < sizeof(kRoomName); ++k) mem_write8(name + k, static_cast<uint8_t>(kRoomName[k]));
  call_game_args(ctx, game::Character_Init, 0, 0, 1);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) call_game_args(ctx, game::Character_Init, kHeavyFirstMonster + i, 0, 1);
  // The set-up starts the motions afresh: the player stands again (the monsters take their
  // brains' start motion below).
  call_game_args(ctx, game::asCharacterMortionChangeRequest, 0, 0, 0);
}

}  // namespace

void heavy_frame_routes(Ctx* ctx, HitWorld& world) {
  name_room(ctx);
  navigation(ctx, world);
  place_in_groups(ctx, world);
  strikes(world);
  // The brains afresh, now that the monsters stand in a named room: attack mode (the second
  // planner's approach), starting with the motion of the one attack.
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const bool plans = i == kHeavyRoutePlanners[0] || i == kHeavyRoutePlanners[1];
    brain_parameters(i, plans ? kPlannerHoldRange : kHoldRange);
    const char* mode = i == kHeavyRoutePlanners[1] ? "1" : "3";
    script(ctx, world, game::test_ssXcmd_BrainSet4, {std::to_string(kHeavyFirstMonster + i), "0", mode, "5"});
  }
}

}  // namespace gm3::test
