// The pendulum chain solvers: one frame of an open chain (strands side by side) or a closed
// one (strands in a ring). The chain's positions are carried from the anchor part's space
// into the world, every free node is pulled towards its sagging rest point, dragged along its
// normal against the air and the wind, slowed by its change of motion, tied to its grid
// neighbours, integrated, held at its rest length from its parent and pushed out of the
// chain's capsules and faces; optionally the midpoints between neighbouring strands are pushed
// out too. Then everything goes back into part space. The two kinds differ in their sag
// vector, in the side springs across the outer strands and in the seam between the last
// strand and the first.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/particles/motion.h"
#include "game/secondary_motion/pendulum.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::Vec;
namespace hc = huriko_chain;
namespace hn = huriko_node;
namespace hs = huriko_shape;
using pendulum::Grid;

constexpr float kTicksPerStep = 5.0f;    // 0x40A00000
constexpr float kTicksPerWind = 300.0f;  // 0x43960000
constexpr float kHalf = 0.5f;

float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

// One word of a chain's shape list with its shape's checks (the shape record and its enable
// word, each out of the cache) and, for an enabled one, its place in the working lists, taken
// from the frame's work share: the list runs to its 0 word or the end of game memory, whatever
// the 50 a kind that the lists keep. 86-112 ns a word at the dearest run, quiet to loaded
// (bench/object_list_walks_bench.cpp: 120,000 enabled capsules and their enable words at
// random places of their own over 16 MiB), rounded up. Once the
// share is spent the gathering ends there, and the chain is left as it is.
constexpr uint64_t kGatherWordUnits = 130;
// ns a node of the chain's grid: its move into the world and back with its primary position, and
// for a free node its step (the pull, the drag, the inertia, four springs, the step limit and the
// rest-length hold, each with its callee) and a segment's midpoint, on the optimised build,
// measured over nodes scattered over memory (bench/pendulum_solver_bench.cpp BM_PendulumSolve,
// shapes 0: 780-880 ns a node at a load of 21-25 on 15 cores), rounded up.
constexpr uint64_t kNodeUnits = 900;
// ns a test of a free node or a segment's midpoint against one gathered shape (tiCheckHit_Capsule
// or tiCheckHit_Face, each pushing the point out), measured the same way (BM_PendulumSolve,
// shapes 100: 53-56 ns a test, the node's own work counted in), rounded up.
constexpr uint64_t kShapeTestUnits = 60;

// Guest stack slots of one call: the inverse part matrix and the vectors handed to callees.
constexpr uint32_t kInverse = 0, kU = 64, kN = 80, kE = 96, kMid = 112, kFrameBytes = 128;

struct Solver {
  Ctx* ctx;
  const Grid& g;
  util::Frame& frame;
  uint32_t faces = 0, capsules = 0;

  // The chain's enabled shapes into hFace and hCapsule, in list order; at most 50 of a kind.
  // False when the share was spent before the list's end.
  bool gather() {
    const bool whole = pendulum::for_each_listed(mem_read32(g.chain + hc::kHitShapes), "chain's shape list",
                                                 kGatherWordUnits, "a pendulum chain's shape list", [&](GuestAddr shape) {
      if (!pendulum::shape_in_memory(shape) || !pendulum::shape_enabled(shape)) return true;
      const bool face = mem_read16(shape + hs::kKind) == hs::kFace;
      uint32_t& n = face ? faces : capsules;
      if (n == kShapeSlots) {
        log_once(pendulum::fault_said(pendulum::Fault::kShapeOverflow),
                 "pendulum chains: chain %08X collides with more than %u shapes of a kind; the rest left", g.chain,
                 kShapeSlots);
        return true;
      }
      (face ? hFace : hCapsule).set(n++, shape);
      return true;
    });
    return whole;
  }

  // The low bytes of the tests of the point at `at` against every capsule, then every face.
  uint32_t collide(GuestAddr at) {
    uint32_t hit = 0;
    for (uint32_t k = 0; k < capsules; ++k) {
      call_game_args(ctx, tiCheckHit_Capsule, at, hCapsule.get(k));
      hit |= ctx->v0() & 0xFFu;
    }
    for (uint32_t k = 0; k < faces; ++k) {
      call_game_args(ctx, tiCheckHit_Face, at, hFace.get(k));
      hit |= ctx->v0() & 0xFFu;
    }
    return hit;
  }

  // D + e x ((|e| - rest) x stiffness), e the unit vector from p to the neighbour.
  Vec spring(const Vec& d, const Vec& p, GuestAddr neighbour, float rest, float stiffness) {
    const GuestAddr e_slot = frame.at(kE);
    util::store_vec(e_slot, util::sub_xyz(util::load_vec(neighbour), p));
    call_game_args(ctx, gaNormalizeVector3XYZ, e_slot, e_slot);
    const float len = ctx->f(0);
    return util::add_xyz(d, util::scale_xyz(util::load_vec(e_slot), fmul(fsub(len, rest), stiffness)));
  }

  // The midpoint of a and b pushed out of the shapes moves both ends by its push, b first.
  void segment(GuestAddr a, GuestAddr b) {
    if (a == 0 || b == 0) return;
    const GuestAddr mid = frame.at(kMid);
    ctx->set_f(12, kHalf);
    call_game_args(ctx, gaInterVectorXYZ, mid, a, b);
    const Vec m0 = util::load_vec(mid);
    if (collide(mid) == 0) return;
    const Vec delta = util::sub_xyz(util::load_vec(mid), m0);
    pendulum::store_xyz(b, util::add_xyz(util::load_vec(b), delta));
    pendulum::store_xyz(a, util::add_xyz(util::load_vec(a), delta));
  }
};

void solve(Ctx* ctx, GuestAddr sag, bool closed) {
  const GuestAddr chain = ctx->a0();
  const uint32_t bank = ctx->a1();
  const int32_t interval = ctx->s32(kA2);
  const char* const routine = closed ? "tiCalc_HurikoCLOSED" : "tiCalc_HurikoOPEN";
  const GuestAddr anchor = pendulum::chain_anchor(bank, chain);
  if (anchor == 0) return;
  // The grid's size comes from the chain's record: its nodes take their cost before they are
  // checked, and once the share is spent the chain is left as it is.
  Grid g;
  const uint64_t nodes = pendulum::grid_nodes_to_pay(chain);
  if (!work_take(nodes, kNodeUnits, routine) || !pendulum::load_grid(chain, true, &g, routine)) return;
  const Vec sag_vec = util::load_vec(sag);
  const int32_t ticks = gGlobalNextTicksInterval.get();
  const float t = ticks < 0 ? 0.0f : fdiv(static_cast<float>(ticks), kTicksPerStep);
  const float k = fmul(fmul(f32(chain + hc::kTargetGain), t), t);
  util::Frame frame(ctx, kFrameBytes);
  const GuestAddr m = anchor + model_part::kBufferedL2W, inverse = frame.at(kInverse);
  util::matrix_call(ctx, gaInversMatrix, inverse, m);
  const float inertia = fdiv(1.0f, f32(chain + hc::kForceDivisor));
  const float drag = fmul(f32(chain + hc::kDragCoef), inertia);
  const uint32_t flags = mem_read32(chain + hc::kFlags);
  const bool windy = (flags & hc::kWind) != 0;
  Vec wind{0.0f, 0.0f, 0.0f, 1.0f};
  if (windy) {
    const Vec sum = particle_wind_sum(ctx, m + kFMatrixRow3);
    wind = util::scale_xyz({sum.x, sum.y, sum.z, 1.0f}, fdiv(static_cast<float>(interval), kTicksPerWind));
  }
  Solver solver{ctx, g, frame};
  const uint32_t strands = g.strands, count = g.count;
  // Every free node, and every segment of the pass, is tested against every gathered shape: the
  // tests take their cost before the walk. Once the share is spent (in the gathering too) the
  // chain is left as it is.
  const uint64_t rows = count == 0 ? 0 : count - 1;  // the free nodes of a strand
  const uint64_t free_nodes = strands * rows;
  const uint64_t segments = (flags & hc::kSegmentPass) == 0 || strands == 0 ? 0 : rows * (closed ? strands : strands - 1);
  if (!solver.gather() ||
      !work_take((free_nodes + segments) * (solver.capsules + solver.faces), kShapeTestUnits, routine))
    return;
  // The walks below are what the nodes' take paid for, the gathering's own takes between.
  work_resume(nodes * kNodeUnits, routine);
  pendulum::grid_to_world(g, m);

  const float stiffness = f32(chain + hc::kSpringStiffness), retention = f32(chain + hc::kVelocityRetention);
  const float limit = f32(chain + hc::kStepLimit);
  const GuestAddr u_slot = frame.at(kU), n_slot = frame.at(kN), e_slot = frame.at(kE);
  // bound: a 16-bit count (the chain's u16 strand count; the grid's nodes taken for above)
  for (uint32_t s = 0; s < strands; ++s) {
    // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
    for (uint32_t i = 1; i < count; ++i) {
      const GuestAddr node = g.node(s, i), at = Grid::position(node);
      if (at == 0) continue;
      const GuestAddr parent = mem_read32(node + hn::kPrevLink);
      const float len = f32(node + hn::kRestLength);
      Vec p = util::load_vec(at);
      const Vec a = util::load_vec(parent);
      const Vec n = util::transform(util::load_vec(Grid::normal(node)), m);
      Vec target = util::add_xyz(util::scale_xyz(sag_vec, len), util::transform(util::load_vec(node + hn::kRestOffset), m));
      target = util::add_xyz(a, target);
      Vec d = util::scale_xyz(util::sub_xyz(p, target), fdiv(k, len));
      const Vec v = util::sub_xyz(p, util::load_vec(node + hn::kWorldPos));
      const Vec dv = util::sub_xyz(v, util::load_vec(node + hn::kLastDisplacement));
      util::store_vec(u_slot, windy ? util::sub_xyz(v, wind) : v);
      util::store_vec(n_slot, n);
      const float along = util::inner_product(ctx, u_slot, n_slot);
      d = util::sub_xyz(d, util::scale_xyz(n, fmul(along, drag)));
      d = util::sub_xyz(d, util::scale_xyz(dv, inertia));
      util::store_vec(node + hn::kLastDisplacement, v);
      if (flags & hc::kSprings) {
        d = solver.spring(d, p, parent, len, stiffness);
        if (i != count - 1) d = solver.spring(d, p, mem_read32(node + hn::kNextLink), f32(node + hn::kNextRestLength), stiffness);
        if (closed || s != 0) d = solver.spring(d, p, mem_read32(node + hn::kLeftLink), f32(node + hn::kLeftRestLength), stiffness);
        if (closed || s != strands - 1) {
          d = solver.spring(d, p, mem_read32(node + hn::kRightLink), f32(node + hn::kRightRestLength), stiffness);
        }
      }
      if (limit > 0.0f) {
        const float square = util::square_sum(d);
        if (ps2_sqrt(square) > limit) d = util::scale_xyz(util::scale_xyz(d, ps2_rsqrt(1.0f, square)), limit);
      }
      Vec vel = util::load_vec(node + hn::kVelocity);
      p = util::add_xyz(p, vel);
      p = util::add_xyz(p, util::scale_xyz(d, kHalf));
      util::store_vec(at, p);
      vel = util::scale_xyz(util::add_xyz(vel, d), retention);
      util::store_vec(node + hn::kVelocity, vel);
      util::store_vec(e_slot, util::sub_xyz(p, a));
      call_game_args(ctx, gaNormalizeVectorXYZ, e_slot, e_slot);
      util::store_vec(at, util::add_xyz(a, util::scale_xyz(util::load_vec(e_slot), len)));
      const uint32_t contact = solver.collide(at);
      mem_write32(node + hn::kContactWord, contact);
      if (contact != 0) util::store_vec(node + hn::kVelocity, {0.0f, 0.0f, 0.0f, 1.0f});
    }
  }

  if (flags & hc::kSegmentPass) {
    if (closed && strands > 0) {
      // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
      for (uint32_t i = 1; i < count; ++i) solver.segment(g.primary(strands - 1, i), g.primary(0, i));
    }
    // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
    for (uint32_t i = 1; i < count; ++i) {
      // bound: a 16-bit count (the chain's u16 strand count; the grid's nodes taken for above)
      for (uint32_t s = 1; s < strands; ++s) solver.segment(g.primary(s - 1, i), g.primary(s, i));
    }
  }

  pendulum::grid_to_part_space(g, inverse, false, routine);
}

}  // namespace

// a0 = chain, a1 = bank, a2 = the frame's ticks (they scale only the wind).
void tiCalc_HurikoOPEN(Ctx* ctx) { solve(ctx, kOpenSag, false); }
void tiCalc_HurikoCLOSED(Ctx* ctx) { solve(ctx, kClosedSag, true); }

}  // namespace gm3::game
