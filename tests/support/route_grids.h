// Pole-group graphs of the shape scenes are built of, for the route search's tests and its
// benchmark: a grid of rows x columns groups (a ladder when rows is 2) with equal legs. Group
// r x columns + c carries the id first_id + its index; its neighbours are listed in index order
// (up, left, right, down); crossing any group costs 1; the start and the target group have a
// gate towards each of their neighbours at 1 from the start and the target point, which both
// lie at the origin. A route of h hops then measures h + 1.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "runtime/core/memory.h"

namespace gm3::test {

struct RouteGridLayout {
  int32_t bank;
  GuestAddr data_table, pole_table, poles, groups, lists, matrix, route;
  GuestAddr start_point, target_point;
};

inline std::vector<int32_t> route_grid_neighbours(uint32_t rows, uint32_t columns, uint32_t g) {
  const uint32_t r = g / columns, c = g % columns;
  std::vector<int32_t> out;
  if (r > 0) out.push_back(static_cast<int32_t>(g - columns));
  if (c > 0) out.push_back(static_cast<int32_t>(g - 1));
  if (c + 1 < columns) out.push_back(static_cast<int32_t>(g + 1));
  if (r + 1 < rows) out.push_back(static_cast<int32_t>(g + columns));
  return out;
}

inline void put_point(GuestAddr at, float x) {
  mem_write_f32(at, x);
  mem_write_f32(at + 4, 0.0f);
  mem_write_f32(at + 8, 0.0f);
  mem_write_f32(at + 12, 1.0f);
}

// Writes the grid into the bank's navigation data; start and target are group indexes. With
// `every_gate` every other border has its gate too, a pair of poles listed before the gates of
// the two ends (as a scene's pole table holds them), so that each lookup of an end's gate walks
// past them all; the routes stay the same. `ordinary_ahead` ordinary poles (no gates, in group
// first_id) come first of all.
inline void build_route_grid(const RouteGridLayout& at, uint32_t rows, uint32_t columns, int16_t first_id,
                             uint32_t start, uint32_t target, bool every_gate = false, uint32_t ordinary_ahead = 0) {
  using namespace gm3::game;
  const uint32_t n = rows * columns;
  All_table_TBL.set(static_cast<uint32_t>(at.bank), at.data_table);
  mem_write32(at.data_table + bank_table::kPoles, at.pole_table);
  mem_write32(at.pole_table + pole_table::kPoles, at.poles);
  mem_write32(at.pole_table + pole_table::kGroups, at.groups);
  mem_write32(at.pole_table + pole_table::kGroupCount, n);
  mem_write32(at.pole_table + pole_table::kRouteBuffer, at.route);
  for (uint32_t k = 0; k < 16; ++k) mem_write_f32(at.matrix + 4 * k, 1.0f);
  for (uint32_t g = 0; g < n; ++g) {
    const GuestAddr rec = at.groups + pole_group::kBytes * g, list = at.lists + 8 * g;
    const std::vector<int32_t> ns = route_grid_neighbours(rows, columns, g);
    for (size_t i = 0; i < ns.size(); ++i)
      mem_write16(list + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(ns[i]));
    mem_write32(rec + pole_group::kNeighbours, list);
    mem_write8(rec + pole_group::kNeighbourCount, static_cast<uint8_t>(ns.size()));
    mem_write8(rec + pole_group::kOnPath, 0);
    mem_write16(rec + pole_group::kGroupId, static_cast<uint16_t>(first_id + static_cast<int32_t>(g)));
    mem_write32(rec + pole_group::kLinkDistances, at.matrix);
  }
  uint32_t count = 0;
  for (; count < ordinary_ahead; ++count) {
    const GuestAddr p = at.poles + pole::kBytes * count;
    put_point(p + pole::kWorldA, 1.0f);
    put_point(p + pole::kWorldB, 1.0f);
    mem_write16(p + pole::kPairId, static_cast<uint16_t>(count));
    mem_write16(p + pole::kGroupId, static_cast<uint16_t>(first_id));
    mem_write8(p + pole::kFlags, 0);
  }
  // A gate: a pair of poles, one on either side, the first in group a.
  auto gate = [&](int32_t a, int32_t b) {
    for (uint32_t side = 0; side < 2; ++side) {
      const GuestAddr p = at.poles + pole::kBytes * (count + side);
      put_point(p + pole::kWorldA, 1.0f);
      put_point(p + pole::kWorldB, 1.0f);
      mem_write16(p + pole::kPairId, static_cast<uint16_t>(count + 1 - side));
      mem_write16(p + pole::kGroupId, static_cast<uint16_t>(first_id + (side == 0 ? a : b)));
      mem_write8(p + pole::kFlags, pole::kGroupLink);
    }
    count += 2;
  };
  auto is_end = [&](uint32_t g) { return g == start || g == target; };
  if (every_gate) {
    for (uint32_t g = 0; g < n; ++g)
      for (const int32_t other : route_grid_neighbours(rows, columns, g))
        if (static_cast<uint32_t>(other) > g && !is_end(g) && !is_end(static_cast<uint32_t>(other)))
          gate(static_cast<int32_t>(g), other);
  }
  // The gates of the start and the target group, each towards every neighbour.
  for (const uint32_t end : {start, target})
    for (const int32_t other : route_grid_neighbours(rows, columns, end)) gate(static_cast<int32_t>(end), other);
  mem_write32(at.pole_table + pole_table::kPoleCount, count);
  put_point(at.start_point, 0.0f);
  put_point(at.target_point, 0.0f);
}

// The group indexes of the route that starts at `from` and takes the moves in order: 'U', 'L',
// 'R' or 'D', each followed by its count.
inline std::vector<int32_t> route_grid_walk(uint32_t columns, uint32_t from, const char* moves) {
  std::vector<int32_t> out;
  int32_t g = static_cast<int32_t>(from);
  for (const char* m = moves; *m;) {
    const char dir = *m++;
    int32_t count = 0;
    while (*m >= '0' && *m <= '9') count = 10 * count + (*m++ - '0');
    const int32_t step = dir == 'U'   ? -static_cast<int32_t>(columns)
                         : dir == 'D' ? static_cast<int32_t>(columns)
                         : dir == 'L' ? -1
                                      : 1;
    for (int32_t k = 0; k < count; ++k) out.push_back(g += step);
    while (*m == ' ') ++m;
  }
  return out;
}

}  // namespace gm3::test
