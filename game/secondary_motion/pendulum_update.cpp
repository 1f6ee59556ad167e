// The pendulum chains' frame: every chain of the drawn banks whose anchor part is switched on
// goes through its reset hand-shake (a request becomes pending, a pending reset rebuilds the
// rest pose), is solved with the frame's ticks and gets new vertex normals. Banks 0 to 5 move
// even while the game is paused; the scene banks stop then, and while their animation is held.
// Also the scripts' reset request.
#include <unordered_set>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::Vec;
namespace hc = huriko_chain;
namespace hn = huriko_node;
using pendulum::Grid;

float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

void set_flags(GuestAddr chain, uint32_t set, uint32_t clear) {
  mem_write32(chain + hc::kFlags, (mem_read32(chain + hc::kFlags) & ~clear) | set);
}

// ns a chain-list word read and looked up in the chains the frame has met, on the optimised
// build, measured.
constexpr uint64_t kWordUnits = 12;
// ns a chain's enable test and reset hand-shake on the optimised build, measured at its dearest
// (its solver and its normals are their own walks over the chain's grid): the chain's record and
// its anchor part out of the cache, chains scattered over memory as a frame's update meets them
// (env_walks_bench BM_PendulumChainListScattered: 220-226 ns a chain with its word, pinned
// beside 60 busy processes, three runs; the device shape sweep's pendulum chain shape,
// tests/support/game_walk_shapes.cpp, judges it), less its word's 12, rounded up; chains that lie
// one after another in the cache run 38-42 ns with their words (BM_PendulumChainList/distinct:1).
constexpr uint64_t kChainUnits = 220;
// Without this take a chain is still charged its word's 12 units, a twentieth of its cost; where
// the enable test is a stand-in (the call sweep's), what is left to this take is a flag word and
// the call's two argument words, so the device shape sweep is where this take is judged.
// ns a node of the normals' grid (its check, then its normal from three nodes' positions and
// the normalising call; a copy of a normal into one more entry of its list is
// pendulum::kListCopyUnits), on the
// optimised build, measured over nodes and vectors scattered over memory
// (bench/copy_walks_bench.cpp BM_PendulumNormals: 340-390 ns a node, 15-30 ns a copy), rounded up.
constexpr uint64_t kNormalNodeUnits = 400;
// ns a node of a reset: into the world and its rest pose there, then back into part space, on the
// optimised build, measured over nodes scattered over memory (bench/pendulum_solver_bench.cpp
// BM_PendulumReset: 680-850 ns a node at a load of about 40 on 15 cores), rounded up.
constexpr uint64_t kResetNodeUnits = 900;
// ns a chain-list word of a reset request (the word, its chain's part and flags) on the
// optimised build, measured over chains scattered over memory (bench/copy_walks_bench.cpp BM_PendulumResetRequest).
constexpr uint64_t kResetWordUnits = 60;

// What one frame's update has met: the chain lists it walked and the chains it stepped. A
// chain stands for its grid's one motion a frame: a list that names a chain again (or one that
// another bank's list named) does not step it again, and a list another bank named too is not
// walked again.
struct FramePass {
  std::unordered_set<GuestAddr> lists, chains;
};

// One bank's chains; banks 0 to 5 (`first_group`) are solved in the frame their reset request
// turns pending, the scene banks only from the next one.
void chain_pass(Ctx* ctx, uint32_t bank, int32_t ticks, bool first_group, FramePass* pass) {
  const GuestAddr table = All_table_TBL.get(bank);
  if (!pendulum::usable(table, bank_table::kPendulums + 4)) return;
  const GuestAddr list = mem_read32(table + bank_table::kPendulums);
  if (!pass->lists.insert(list).second) return;
  // A list the share cannot give whole: the rest wait for the next frame.
  pendulum::for_each_listed(list, "chain list", kWordUnits, "tiHurikoUpdate", [&](GuestAddr chain) {
    if (!pass->chains.insert(chain).second) return true;
    if (!pendulum::usable(chain, hc::kBytes)) {
      log_once(pendulum::fault_said(pendulum::Fault::kChainMemory),
               "pendulum chains: bank %u chain %08X lies outside guest memory", bank, chain);
      return true;
    }
    if (!work_take(kChainUnits, "tiHurikoUpdate")) return false;
    const uint32_t f = mem_read32(chain + hc::kFlags);
    call_game_args(ctx, ssTrigCheckEnable, mem_read32(chain + hc::kAnchorPart) & 0xFFFFu, bank);
    if (ctx->v0() == 0) {
      set_flags(chain, hc::kResetRequest, 0);
      return true;
    }
    if (f & hc::kResetPending) {
      call_game_args(ctx, tiHurikoReset, bank, chain);
      set_flags(chain, 0, hc::kResetPending);
    }
    if (f & hc::kResetRequest) {
      set_flags(chain, 0, hc::kResetRequest);
      set_flags(chain, hc::kResetPending, 0);
      if (!first_group) return true;
    }
    call_game_args(ctx, (f & hc::kClosed) ? tiCalc_HurikoCLOSED : tiCalc_HurikoOPEN, chain, bank, ticks);
    call_game_args(ctx, tiGetNewNormalData, chain);
    return true;
  });
}

// The normal of node (s, i) from the two edges to the parents a and b: a unit vector, w 0, in
// every copy.
void renew_normal(Ctx* ctx, const Grid& g, uint32_t s, uint32_t i, uint32_t sa, uint32_t sb) {
  const Vec p = util::load_vec(g.primary(s, i));
  const Vec d1 = util::sub_xyz(util::load_vec(g.primary(sa, i - 1)), p);
  const Vec d2 = util::sub_xyz(util::load_vec(g.primary(sb, i - 1)), p);
  Vec n = util::cross(d1, d2);
  n.w = d1.w;
  const GuestAddr node = g.node(s, i), at = Grid::normal(node);
  if (at == 0) return;
  util::store_vec(at, n);
  call_game_args(ctx, gaNormalizeVectorXYZ, at, at);
  mem_write_f32(at + kFVectorW, 0.0f);
  const uint32_t entries = Grid::entries(node);
  // No copies, or the share spent: the copies left as they are.
  if (entries <= 1 || !work_take(entries - 1, pendulum::kListCopyUnits, "tiGetNewNormalData")) return;
  for (uint32_t k = 1; k < entries; ++k) {
    const GuestAddr copy = Grid::normal(node, k);
    if (copy == 0) break;  // the list ends where it leaves the game's memory
    util::copy_quad(copy, at);
  }
}

}  // namespace

// Every frame: banks 0 to 5 by the global ticks, then, unless the game is paused without bit 1
// of `pause`, the scene banks that are not held by the scene ticks.
void tiHurikoUpdate(Ctx* ctx) {
  FramePass pass;
  pendulum::for_each_drawn_bank(0, kBankFirstSlotRow, [&](uint32_t bank, bool) {
    chain_pass(ctx, bank, gGlobalNextTicksInterval.get(), true, &pass);
  });
  const uint32_t paused = pause_.get();
  if (paused != 0 && (paused & 2) == 0) return;
  pendulum::for_each_drawn_bank(kBankFirstSlotRow, kBankInfoRowCount, [&](uint32_t bank, bool held) {
    if (!held) chain_pass(ctx, bank, gNextTicksInterval.get(), false, &pass);
  });
}

// a0 = bank, a1 = chain: the chain's rest pose around its anchor part's matrix now; every free
// node at its parent plus the sag and its turned rest offset, at rest.
void tiHurikoReset(Ctx* ctx) {
  const uint32_t bank = ctx->a0();
  const GuestAddr chain = ctx->a1();
  const GuestAddr anchor = pendulum::chain_anchor(bank, chain);
  Grid g;
  // The grid's size comes from the chain's record: its nodes take their cost before they are
  // checked, and once the share is spent the chain is left as it is.
  const uint64_t node_units = anchor != 0 ? pendulum::grid_nodes_to_pay(chain) * kResetNodeUnits : 0;
  if (anchor == 0 || !work_take(node_units, "tiHurikoReset") || !pendulum::load_grid(chain, false, &g, "tiHurikoReset"))
    return;
  const Vec sag = util::load_vec(kResetSag);
  const GuestAddr m = anchor + model_part::kBufferedL2W;
  util::Frame frame(ctx, kFMatrixSize);
  const GuestAddr inverse = frame.at(0);
  util::matrix_call(ctx, gaInversMatrix, inverse, m);
  // The copies back into part space take theirs last: a share that cannot hold them leaves the
  // chain as it is too, and is spent as at any take it cannot give.
  if (const uint64_t copies = pendulum::grid_copy_units(g); work_share_left() < copies) {
    work_take(copies, "tiHurikoReset");
    return;
  }
  // The walks below are what the reset's takes paid for, the inverse's own takes between.
  work_resume(node_units + g.entry_units, "tiHurikoReset");
  const uint32_t strands = g.strands, count = g.count;
  pendulum::grid_to_world(g, m);
  // bound: a 16-bit count (the chain's u16 strand count; the grid's nodes taken for above)
  for (uint32_t s = 0; s < strands; ++s) {
    // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
    for (uint32_t i = 1; i < count; ++i) {
      const GuestAddr node = g.node(s, i), at = Grid::position(node);
      if (at == 0) continue;
      const Vec a = util::add_xyz(util::load_vec(mem_read32(node + hn::kPrevLink)),
                                  util::scale_xyz(sag, f32(node + hn::kRestLength)));
      util::store_vec(at, util::add_xyz(a, util::transform(util::load_vec(node + hn::kRestOffset), m)));
    }
  }
  pendulum::grid_to_part_space(g, inverse, true, "tiHurikoReset");
}

// a0 = bank, or character when a2 is not 0; a1 = anchor part, 0 for every chain: raises the
// reset request of the bank's chains on that part.
void tiHurikoReset_On(Ctx* ctx) {
  int32_t bank = ctx->s32(kA0);
  const uint32_t part = ctx->a1();
  if (ctx->a2() != 0) {
    if (!character::valid(bank)) {
      log_once(pendulum::fault_said(pendulum::Fault::kCharacter),
               "pendulum chains: reset request for character %d, who does not exist", bank);
      return;
    }
    bank = static_cast<int16_t>(mem_read16(character_record(bank) + kCharShapeBank));
  }
  const GuestAddr table = bank >= 0 && bank < static_cast<int32_t>(kBankCount) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  if (!pendulum::usable(table, bank_table::kPendulums + 4)) {
    log_once(pendulum::fault_said(pendulum::Fault::kBank),
             "pendulum chains: reset request for bank %d, which has no data table", bank);
    return;
  }
  // The list's length comes from the bank data: each word takes its cost from the frame's share.
  pendulum::for_each_listed(mem_read32(table + bank_table::kPendulums), "chain list", kResetWordUnits, "tiHurikoReset_On",
                            [&](GuestAddr chain) {
    if (!pendulum::usable(chain, hc::kBytes)) return true;
    if (part == 0 || mem_read32(chain + hc::kAnchorPart) == part) set_flags(chain, hc::kResetRequest, 0);
    return true;
  });
}

// a0 = chain: the normals of the moved vertices from the positions of the nodes and their
// parents' neighbours; the last strand pairs with the one before it (open) or wraps round to
// strand 0 (closed). Roots keep theirs.
void tiGetNewNormalData(Ctx* ctx) {
  const GuestAddr chain = ctx->a0();
  Grid g;
  if (!pendulum::usable(chain, hc::kBytes)) return;
  // The grid's size comes from the chain's record: its nodes take their cost before they are
  // checked, and once the share is spent the chain keeps the normals it has (as does a node
  // whose copies it cannot pay for).
  const uint64_t cells = uint64_t{mem_read16(chain + hc::kStrandCount)} * mem_read16(chain + hc::kNodeCount);
  if (!work_take(cells, kNormalNodeUnits, "tiGetNewNormalData") || !pendulum::load_grid(chain, true, &g, "tiGetNewNormalData"))
    return;
  const uint32_t strands = g.strands, count = g.count;
  // bound: a 16-bit count (the chain's u16 strand count; the grid's nodes taken for above)
  for (uint32_t s = 0; s + 1 < strands; ++s) {
    // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
    for (uint32_t i = 1; i < count; ++i) renew_normal(ctx, g, s, i, s, s + 1);
  }
  const uint32_t closed = mem_read32(chain + hc::kFlags) & hc::kClosed;
  // A strip of one strand (or a ring of two) has no second strand for its last one to pair
  // with: its last strand keeps its normals.
  if (strands < 2 + closed) return;
  const uint32_t last = strands - 1, sa = strands - 2 - closed, sb = (1 - closed) * last;
  // bound: a 16-bit count (the chain's u16 node count; the grid's nodes taken for above)
  for (uint32_t i = 1; i < count; ++i) renew_normal(ctx, g, last, i, sa, sb);
}

}  // namespace gm3::game
