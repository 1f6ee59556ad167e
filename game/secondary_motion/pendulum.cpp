// Pendulum chain set-up: when a bank's file has been loaded, every chain of the bank is marked
// for a reset, its roots keep their modelled positions, every node is linked to the primary
// positions of its four grid neighbours and gets its rest offset from its parent and its
// first world position, and the bank's collision shapes are bound to their model parts.
// Also the checks of the chain data that the whole chain code shares.
#include <algorithm>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace pendulum {

namespace {

LogOnce said[static_cast<uint32_t>(Fault::kCount)];

// Every entry of a list of copyCount guest addresses leads to a vector.
bool vectors_in_memory(GuestAddr list, uint32_t entries) {
  if (!game_record_present(list, 4, entries)) return false;
  for (uint32_t k = 0; k < entries; ++k) {
    if (!usable(mem_read32(list + 4 * k), kFVectorSize)) return false;
  }
  return true;
}

}  // namespace

LogOnce& fault_said(Fault f) { return said[static_cast<uint32_t>(f)]; }

GuestAddr anchor_record(uint32_t bank, uint32_t n) {
  const GuestAddr table = pModelPartsHeader.get(bank);
  if (!usable(table, model_parts::kFirstRecord) || n >= mem_read16(table + model_parts::kPartCount)) return 0;
  const GuestAddr record = model_parts::record(table, n);
  if (!readable(record, model_parts::kRecordBytes)) return 0;
  if (static_cast<int8_t>(mem_read8(record + model_part::kType)) == model_part::kTypePoint) {
    return model_parts::record(table, 0);
  }
  return record;
}

GuestAddr chain_anchor(uint32_t bank, GuestAddr chain) {
  if (bank >= kBankCount || !usable(chain, huriko_chain::kBytes)) {
    log_once(fault_said(Fault::kChainMemory), "pendulum chains: bank %u chain %08X lies outside guest memory", bank,
             chain);
    return 0;
  }
  const GuestAddr anchor = anchor_record(bank, mem_read32(chain + huriko_chain::kAnchorPart));
  if (anchor == 0) {
    log_once(fault_said(Fault::kAnchor),
             "pendulum chains: bank %u chain %08X hangs from part %u, outside the part table", bank, chain,
             mem_read32(chain + huriko_chain::kAnchorPart));
  }
  return anchor;
}

GuestAddr Grid::node(uint32_t index) const {
  const GuestAddr n = mem_read32(nodes + 4 * index);
  return usable(n, huriko_node::kBytes) ? n : 0;
}

namespace {
// Entry k of the node's list at `list_word`: 0 when the node is 0, or the entry or its vector
// does not lie in the game's memory.
GuestAddr list_vector(GuestAddr node, uint32_t list_word, uint32_t k) {
  if (node == 0) return 0;
  const GuestAddr entry = mem_read32(node + list_word) + 4 * k;
  if (!readable(entry, 4)) return 0;
  const GuestAddr v = mem_read32(entry);
  return usable(v, kFVectorSize) ? v : 0;
}
}  // namespace

GuestAddr Grid::position(GuestAddr node, uint32_t k) { return list_vector(node, huriko_node::kPositionList, k); }
GuestAddr Grid::normal(GuestAddr node, uint32_t k) { return list_vector(node, huriko_node::kNormalList, k); }
uint32_t Grid::entries(GuestAddr node) {
  const int32_t n = static_cast<int32_t>(mem_read32(node + huriko_node::kCopyCount));
  return n < 1 ? 1u : static_cast<uint32_t>(n);
}

// ns the check of one list entry past a node's first, in both its lists, on the optimised build,
// measured over nodes scattered over memory (bench/copy_walks_bench.cpp BM_PendulumGridCheck:
// 19-25 ns at a load of 10 on 15 cores), rounded up.
constexpr uint64_t kGridEntryUnits = 25;

uint64_t grid_nodes_to_pay(GuestAddr chain) {
  const uint64_t strands = mem_read16(chain + huriko_chain::kStrandCount);
  return std::max(strands, strands * mem_read16(chain + huriko_chain::kNodeCount));
}

bool load_grid(GuestAddr chain, bool with_normals, Grid* out, const char* routine) {
  Grid g;
  g.chain = chain;
  g.strands = mem_read16(chain + huriko_chain::kStrandCount);
  g.count = mem_read16(chain + huriko_chain::kNodeCount);
  g.nodes = mem_read32(chain + huriko_chain::kNodeTable);
  const uint32_t cells = g.strands * g.count;
  bool fits = cells == 0 || (cells <= kGuestRamBytes / 4 && game_record_present(g.nodes, 4, cells));
  uint64_t listed = 0;  // the entries of the grid's lists so far
  for (uint32_t j = 0; fits && j < cells; ++j) {
    const GuestAddr node = g.node(j);
    fits = usable(node, huriko_node::kBytes);
    if (!fits) break;
    const uint32_t entries = Grid::entries(node);
    // A node's lists are as long as its count says: each entry past its first takes its check's
    // cost; once the share is spent the chain is left as it is.
    if (entries > 1 && !work_take(entries - 1, kGridEntryUnits, routine)) return false;
    if (entries > 1) g.entry_units += uint64_t{entries - 1} * kGridEntryUnits;
    listed += entries;
    fits = listed <= kGuestRamBytes / 4 && vectors_in_memory(mem_read32(node + huriko_node::kPositionList), entries) &&
           (!with_normals || vectors_in_memory(mem_read32(node + huriko_node::kNormalList), entries));
  }
  if (!fits) {
    log_once(fault_said(Fault::kChainMemory),
             "pendulum chains: chain %08X: its node grid leaves guest memory; chain left", chain);
    return false;
  }
  *out = g;
  return true;
}

// The walks over the grid below are what their callers took for before them (the grid's
// nodes, grid_nodes_to_pay) and load_grid took for as it checked (the list entries).
void grid_to_world(const Grid& g, GuestAddr m) {
  // bound: a 16-bit count (the chain's u16 strand count)
  for (uint32_t s = 0; s < g.strands; ++s) {
    // bound: a 16-bit count (the chain's u16 node count)
    for (uint32_t i = 0; i < g.count; ++i) {
      const GuestAddr at = Grid::position(g.node(s, i));
      if (at != 0) util::store_vec(at, util::transform(util::load_vec(at), m));
    }
  }
}

uint64_t grid_copy_units(const Grid& g) { return g.entry_units / kGridEntryUnits * kListCopyUnits; }

void grid_to_part_space(const Grid& g, GuestAddr inverse, bool at_rest, const char* routine) {
  const util::Vec rest{0.0f, 0.0f, 0.0f, 1.0f};
  // The duplicates load_grid checked are the most copied, and their copies are taken for first:
  // a copy that lands on a node's count (damaged lists) cannot make the walk longer than its
  // check. A share that cannot give them leaves the duplicates as they were.
  const uint64_t most = g.entry_units / kGridEntryUnits;
  const uint64_t paid = work_take(most, kListCopyUnits, routine) ? most : 0;
  uint64_t made = 0;
  // bound: a 16-bit count (the chain's u16 strand count)
  for (uint32_t s = 0; s < g.strands; ++s) {
    const GuestAddr root = g.node(s, 0);
    if (const GuestAddr at = Grid::position(root); at != 0) util::copy_quad(at, root + huriko_node::kWorldPos);
    // bound: a 16-bit count (the chain's u16 node count)
    for (uint32_t i = 1; i < g.count; ++i) {
      const GuestAddr node = g.node(s, i), at = Grid::position(node);
      if (at == 0) continue;
      util::copy_quad(node + huriko_node::kWorldPos, at);
      util::store_vec(at, util::transform(util::load_vec(at), inverse));
      const uint64_t copies = Grid::entries(node) - 1;
      for (uint64_t k = 1; k <= copies && made < paid; ++k, ++made) {
        const GuestAddr copy = Grid::position(node, k);
        if (copy == 0) break;  // the list ends where it leaves the game's memory
        util::copy_quad(copy, at);
      }
      if (at_rest) {
        util::store_vec(node + huriko_node::kVelocity, rest);
        util::store_vec(node + huriko_node::kLastDisplacement, rest);
      }
    }
  }
}

}  // namespace pendulum

void reset_pendulum_reports_for_tests() {
  for (LogOnce& once : pendulum::said) once.reset();
}

namespace {

using util::Vec;
namespace hc = huriko_chain;
namespace hn = huriko_node;
namespace hs = huriko_shape;
using pendulum::Grid;

float f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

// Links, rest offsets and world positions of one chain's nodes; m the anchor part's matrix
// (+384), minv its inverse, w a vector slot in the guest stack. load_grid checked every node,
// but the set-up's own writes can change a damaged grid's node table (a table that overlaps
// the nodes it names): a node that no longer lies in the game's memory is passed over (Grid).
void set_up_chain(Ctx* ctx, const Grid& g, GuestAddr m, GuestAddr minv, GuestAddr w_slot, const Vec& c) {
  const uint32_t strands = g.strands, count = g.count;
  for (uint32_t s = 0; s < strands; ++s) {
    const GuestAddr root = g.node(s, 0);
    if (root != 0) util::copy_quad(root + hn::kWorldPos, Grid::position(root));
  }
  for (uint32_t s = 0; s < strands; ++s) {
    const uint32_t left = static_cast<uint32_t>(static_cast<int32_t>(s + strands - 1) % static_cast<int32_t>(strands));
    const uint32_t right = static_cast<uint32_t>(static_cast<int32_t>(s + 1) % static_cast<int32_t>(strands));
    for (uint32_t i = 1; i < count; ++i) {
      const GuestAddr node = g.node(s, i);
      if (node == 0) continue;
      mem_write32(node + hn::kPrevLink, g.primary(s, i - 1));
      if (i < count - 1) mem_write32(node + hn::kNextLink, g.primary(s, i + 1));
      mem_write32(node + hn::kLeftLink, g.primary(left, i));
      mem_write32(node + hn::kRightLink, g.primary(right, i));
    }
  }
  for (uint32_t s = 0; s < strands; ++s) {
    Vec p = util::transform(util::load_vec(g.primary(s, 0)), m);
    for (uint32_t i = 1; i < count; ++i) {
      const GuestAddr node = g.node(s, i);
      if (node == 0) continue;
      const Vec w = util::transform(util::load_vec(Grid::position(node)), m);
      util::store_vec(w_slot, w);
      call_game_args(ctx, gaCopyVectorXYZ, node + hn::kWorldPos, w_slot);
      Vec d = util::scale_xyz(c, f32(node + hn::kRestLength));
      d = util::add_xyz(p, d);
      d = util::sub_xyz(w, d);
      d.w = 0.0f;
      util::store_vec(node + hn::kRestOffset, util::transform(d, minv));
      p = w;
    }
  }
}

}  // namespace

// ns of the set-up on the optimised build, measured over records scattered over memory
// (bench/copy_walks_bench.cpp BM_PendulumSetUp): a chain-list word with its chain's record and
// matrix inverse, each node of its grid, and a hit-shape-list word with its shape bound.
constexpr uint64_t kSetUpChainUnits = 100;
constexpr uint64_t kSetUpNodeUnits = 550;
constexpr uint64_t kSetUpShapeUnits = 60;

// a0 = bank, whose part matrices have just been built: every chain of its chain list is set up
// around its anchor part's matrix, then every shape of its hit-shape list is bound to its part.
void tiHurikoInit(Ctx* ctx) {
  using namespace pendulum;
  const uint32_t bank = ctx->a0();
  if (bank >= kBankCount) {
    log_once(fault_said(Fault::kBank), "pendulum chains: set-up of bank %d, which does not exist", ctx->s32(kA0));
    return;
  }
  const Vec c = util::load_vec(kSetUpSag);
  const GuestAddr table = All_table_TBL.get(bank);
  if (!usable(table, bank_table::kHitShapes + 4)) {
    log_once(fault_said(Fault::kBank), "pendulum chains: bank %u has no data table; no chains set up", bank);
    return;
  }
  util::Frame frame(ctx, kFMatrixSize + kFVectorSize);
  const GuestAddr minv = frame.at(0), w_slot = frame.at(kFMatrixSize);
  // The lists' lengths and the grids' sizes come from the bank data: each chain, node and shape
  // takes its cost from the frame's share; once it is spent the set-up ends where it stands.
  bool spent = false;
  const bool whole = for_each_listed(mem_read32(table + bank_table::kPendulums), "chain list", kSetUpChainUnits,
                                     "tiHurikoInit", [&](GuestAddr chain) {
    if (!usable(chain, hc::kBytes)) {
      log_once(fault_said(Fault::kChainMemory), "pendulum chains: bank %u chain %08X lies outside guest memory", bank,
               chain);
      return true;
    }
    mem_write32(chain + hc::kFlags, mem_read32(chain + hc::kFlags) | hc::kResetRequest);
    const GuestAddr anchor = chain_anchor(bank, chain);
    Grid g;
    if (anchor == 0) return true;
    // The grid's nodes are checked, then set up: their cost is taken before the check (a strand
    // of no nodes as one, for its root's place is still read).
    if (!work_take(grid_nodes_to_pay(chain), kSetUpNodeUnits, "tiHurikoInit")) return !(spent = true);
    if (!load_grid(chain, false, &g, "tiHurikoInit")) return true;
    const GuestAddr m = anchor + model_part::kWorldMatrix;
    util::matrix_call(ctx, gaInversMatrix, minv, m);
    set_up_chain(ctx, g, m, minv, w_slot, c);
    return true;
  });
  if (spent || !whole) return;
  for_each_listed(mem_read32(table + bank_table::kHitShapes), "hit-shape list", kSetUpShapeUnits, "tiHurikoInit",
                  [&](GuestAddr shape) {
    const GuestAddr record = usable(shape, hs::kBytes) ? anchor_record(bank, mem_read32(shape + hs::kPart)) : 0;
    if (record == 0) {
      log_once(fault_said(Fault::kShape),
               "pendulum chains: bank %u hit shape %08X has no part of the part table; shape left", bank, shape);
      return true;
    }
    mem_write32(shape + hs::kMatrix, record + model_part::kBufferedL2W);
    mem_write32(shape + hs::kEnableWord, record + model_part::kFlags);
    return true;
  });
}

}  // namespace gm3::game
