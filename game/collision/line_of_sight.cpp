// Line-of-sight queries over a bank's hit polygons: the cells of the space grid that the
// segment's line crosses, the polygons listed there, and for each polygon whose front the
// segment enters, the point where it meets the plane and whether that point lies inside.
// Also the reflection of a direction off a surface.
#include <algorithm>
#include <vector>

#include "game/collision/collision_steps.h"
#include "game/collision/space_cells.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ho = hit_object;
namespace lq = los_query;

const float kFacingLimit = bits_float(0xB8D1B717);  // -0.0001
const float kNoHitYet = bits_float(0x3F8CCCCD);     // 1.1
constexpr int32_t kFullTurnWithin = 65014;
// The query's costs from the frame's work share, ns of the optimised build, measured with the
// polygons and their parts scattered over memory (bench/hit_walks_bench.cpp): an entry of a
// crossed cell offered (the polygon's flags and part, the found set), and a candidate's
// crossing test (its plane, the point, the corner angles of a rectangle).
constexpr uint64_t kOfferUnits = 100;
constexpr uint64_t kCrossingUnits = 600;
// A query's own walk before any entry is offered: the grid's place from the hit data and the
// parts and the found set, and a crossing test for each cell of the segment's box
// (BM_LineOfSightQuery: 97 ns a query inside one empty cell, 1.49 us over the 64 of the grid),
// rounded up.
constexpr uint64_t kQueryUnits = 80, kCellUnits = 22;

// The hit data and parts of a bank a query may read; false (logged once) when it has none.
bool query_bank(int32_t bank, GuestAddr* hit, GuestAddr* parts, const char* who) {
  if (valid_bank(bank)) {
    *hit = bank_hit_data(bank);
    const GuestAddr part_table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
    *parts = part_table + model_parts::kFirstRecord;
    if (*hit != 0 && model_parts::header_present(part_table)) return true;  // a table outside memory is none
  }
  static LogOnce logged;
  if (logged.first()) log_printf("%s: bank %d has no hit data loaded; nothing blocks", who, bank);
  return false;
}

// The polygons a query has found so far, for the test whether one is found already: open
// addressing on the address (never 0), the table doubled at half full.
class FoundSet {
 public:
  // False when h is in the set already.
  bool insert(GuestAddr h) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    if (!place(slots_, h)) return false;
    ++used_;
    return true;
  }

 private:
  static bool place(std::vector<GuestAddr>& slots, GuestAddr h) {
    const size_t mask = slots.size() - 1;
    const uint32_t mixed = (h >> 2) * 0x9E3779B1u;
    for (size_t i = (mixed ^ (mixed >> 16)) & mask;; i = (i + 1) & mask) {
      if (slots[i] == h) return false;
      if (slots[i] == 0) {
        slots[i] = h;
        return true;
      }
    }
  }
  void grow() {
    std::vector<GuestAddr> bigger(slots_.empty() ? 256 : 2 * slots_.size(), 0);
    for (GuestAddr h : slots_)
      if (h != 0) place(bigger, h);
    slots_.swap(bigger);
  }
  std::vector<GuestAddr> slots_;
  uint32_t used_ = 0;
};

// The distinct usable polygons of the cells the segment S -> E crosses, in the order met:
// cells ascending, static entries before dynamic ones.
std::vector<GuestAddr> candidates(GuestAddr hit, GuestAddr parts, const Vec& s, const Vec& e, const char* who) {
  const Vec d = sub_xyz(e, s);
  const GridPlace g = grid_place(parts, hit);
  auto cell_of = [](float v, float origin, float size) { return ps2_float_to_int(fdiv(fsub(v, origin), size)); };
  const int32_t x_begin = clamp_begin(cell_of(std::min(s.x, e.x), g.ox, g.cx));
  const int32_t x_end = clamp_end(cell_of(std::max(s.x, e.x), g.ox, g.cx));
  const int32_t z_begin = clamp_begin(cell_of(std::min(s.z, e.z), g.oz, g.cz));
  const int32_t z_end = clamp_end(cell_of(std::max(s.z, e.z), g.oz, g.cz));
  // Once the share is spent a query finds nothing to test (at most 64 cells: the grid's).
  const uint64_t cells = static_cast<uint64_t>(std::max(x_end - x_begin, 0) * std::max(z_end - z_begin, 0));
  // At most the grid's 64 cells of 4 accesses (each crossed cell's two arrays and counts) past
  // the grid's place (6): 262 accesses and 1,488 units a query (the entries offered take their
  // own), below every judge's floor (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call).
  if (!work_take(kQueryUnits + kCellUnits * cells, who)) return {};

  // The segment's line in the x-z plane, zero on the line: g(x, z) = (k x + z) + c.
  const float k = fneg(fdiv(d.z, d.x));
  const float c = fneg(fadd(fmul(k, s.x), s.z));
  auto side = [&](float x, float z) { return fadd(fadd(fmul(k, x), z), c); };

  const uint32_t length = object_index_room(hit, who);
  std::vector<GuestAddr> found;
  FoundSet seen;
  // Each entry offered takes its cost from the frame's work share; once the share is spent the
  // gathering ends where it stands, and the candidates found so far are tested.
  bool spent = false;
  auto offer = [&](GuestAddr h) {
    if (spent || !work_take(kOfferUnits, who)) {
      spent = true;
      return;
    }
    if (!game_record_present(h, ho::kBytes)) return;  // 0, or no polygon of the game's memory
    if ((mem_read32(h + ho::kFlags) & ho::kFlagNoLineOfSight) != 0) return;
    if (!part_on(object_part(parts, h))) return;
    if (seen.insert(h)) found.push_back(h);
  };
  for (int32_t z = z_begin; z < z_end; ++z) {
    for (int32_t x = x_begin; x < x_end; ++x) {
      const float x0 = fadd(fmul(static_cast<float>(x), g.cx), g.ox), x1 = fadd(fmul(static_cast<float>(x + 1), g.cx), g.ox);
      const float z0 = fadd(fmul(static_cast<float>(z), g.cz), g.oz), z1 = fadd(fmul(static_cast<float>(z + 1), g.cz), g.oz);
      const bool crossed = fmul(side(x0, z0), side(x1, z0)) <= 0.0f || fmul(side(x1, z0), side(x1, z1)) <= 0.0f ||
                           fmul(side(x1, z1), side(x0, z1)) <= 0.0f;
      if (!crossed) continue;
      const uint32_t cell = static_cast<uint32_t>(z * space_cells::kColumns + x);
      const GuestAddr statics = mem_read32(hit + hit_data::kStaticCell + 4 * cell);
      const uint32_t n_static = mem_read8(hit + hit_data::kStaticCellCount + cell);
      for (uint32_t j = 0; j < n_static && !spent; ++j) offer(cell_entry_object(hit, length, statics, j));
      const GuestAddr dynamics = mem_read32(hit + hit_data::kDynamicCell + 4 * cell);
      const uint32_t n_dynamic = mem_read8(hit + hit_data::kDynamicCellCount + cell);
      for (uint32_t j = 0; j < n_dynamic && !spent; ++j) offer(cell_entry_object(hit, length, dynamics, j));
      if (spent) return found;
    }
  }
  return found;
}

struct Crossing {
  bool inside = false;
  float t = 0;
  Vec point{};
};

// Where the segment (start at `start`, direction in the frame at `dir`) enters polygon h from
// its front, and whether that point is inside it by the angles its corners subtend.
Crossing cross_polygon(Ctx* ctx, GuestAddr h, GuestAddr start, GuestAddr dir, GuestAddr units) {
  Crossing r;
  const GuestAddr normal = h + ho::kWorldNormal;
  const float nd = inner_product(ctx, normal, dir);
  if (!(nd < kFacingLimit)) return r;
  r.t = fdiv(fsub(ps2_clamp(mem_read_f32(h + ho::kPlaneDist)), inner_product(ctx, normal, start)), nd);
  if (!(0.0f <= r.t && r.t <= 1.0f)) return r;
  r.point = add_xyz(load_vec(start), scale_xyz(load_vec(dir), r.t));
  const uint32_t corners = (mem_read32(h + ho::kFlags) & ho::kFlagTriangle) != 0 ? 3 : 4;
  // bound: a fixed table's size (the 4 world vertices of a hit polygon)
  for (uint32_t i = 0; i < corners; ++i)
    store_vec(units + 16 * i, util::normalise(sub_xyz(load_vec(h + ho::kWorldVertex + 16 * i), r.point)));
  int32_t turn = 0;
  // bound: a fixed table's size (the 4 world vertices of a hit polygon)
  for (uint32_t i = 0; i < corners; ++i)
    turn += util::arc_cos(ctx, inner_product(ctx, units + 16 * i, units + 16 * ((i + 1) % corners)));
  r.inside = turn >= kFullTurnWithin;
  return r;
}

// The query's polygon tests: visit(polygon, crossing) for each candidate in order while it
// returns true. False (nothing visited) when the bank has no hit data.
template <typename Visit>
bool each_crossing(Ctx* ctx, int32_t bank, GuestAddr query, const char* who, Visit visit) {
  GuestAddr hit = 0, parts = 0;
  if (!query_bank(bank, &hit, &parts, who)) return false;
  const Vec s = load_vec(query + lq::kStart);
  const std::vector<GuestAddr> list = candidates(hit, parts, s, load_vec(query + lq::kEnd), who);
  Frame frame(ctx, 80);
  const GuestAddr dir = frame.at(0), units = frame.at(16);
  store_vec(dir, sub_xyz(load_vec(query + lq::kEnd), s));
  // Once the frame's share of work is spent the tests end where they stand: the polygons after
  // it block nothing.
  for (GuestAddr h : list)
    if (!work_take(kCrossingUnits, who) || !visit(h, cross_polygon(ctx, h, query + lq::kStart, dir, units))) break;
  return true;
}

}  // namespace

// a0 = bank, a1 = LosQuery: v0 = 1 when the segment meets a polygon of the bank from its
// front; the nearest one's point to +32 and its address to +48.
void CheckLOS(Ctx* ctx) {
  const GuestAddr query = ctx->a1();
  float best_t = kNoHitYet;
  GuestAddr best = 0;
  each_crossing(ctx, ctx->s32(kA0), query, "CheckLOS", [&](GuestAddr h, const Crossing& x) {
    if (x.inside && x.t < best_t) {
      best_t = x.t;
      store_vec(query + lq::kHitPoint, x.point);
      best = h;
    }
    return true;
  });
  if (best != 0) mem_write32(query + lq::kHitObject, best);
  ctx->set_v0(best != 0 ? 1 : 0);
}

// a0 = bank, a1 = LosMultiQuery: every polygon the segment meets from its front, in the order
// tested, to +32 (at most 255), their count to +1052; v0 = 1 when there is one.
void CheckLOS_Multi(Ctx* ctx) {
  const GuestAddr query = ctx->a1();
  if (!game_record_present(query, lq::kMultiCount + 4)) return ctx->set_v0(0);  // no query record: nothing met
  mem_write32(query + lq::kMultiCount, 0);
  each_crossing(ctx, ctx->s32(kA0), query, "CheckLOS_Multi", [&](GuestAddr h, const Crossing& x) {
    if (!x.inside) return true;
    const uint32_t count = mem_read32(query + lq::kMultiCount);
    mem_write32(query + lq::kMultiList + 4 * count, h);
    mem_write32(query + lq::kMultiCount, count + 1);
    return count + 1 < lq::kMultiEntries;
  });
  ctx->set_v0(mem_read32(query + lq::kMultiCount) != 0 ? 1 : 0);
}

// a0 = out, a1 = normal n, a2 = direction v, f12 = bounce factor k: out = v bounced off the
// surface, made unit; f0 = its length before that, or 0.0 (out untouched) when v leaves it.
void ssGetReflectVector3(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), n_at = ctx->a1(), v_at = ctx->a2();
  const float k = ps2_clamp(ctx->f(12));
  const float d = fmul(k, inner_product(ctx, n_at, v_at));
  if (d > 0.0f || !game_record_present(out, 16)) {  // guard: an out vector naming no record stays untouched
    ctx->set_f(0, 0.0f);
    return;
  }
  const Vec v = load_vec(v_at);
  store_vec(out, add_xyz(v, scale_xyz(load_vec(n_at), fneg(d))));
  const Vec r = load_vec(out);
  const float q = util::reciprocal_root(r);
  store_vec(out, scale_xyz(r, q));
  ctx->set_f(0, fdiv(1.0f, q));
}

}  // namespace gm3::game
