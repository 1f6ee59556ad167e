// The pendulum chains of the loaded banks: the chain, node and collision-shape records of the
// bank data, the anchor part rule, and the checks that keep the chain code inside guest
// memory. Shared by the chain set-up, the collision shapes, the solvers and the update.
#pragma once

#include <cstdint>
#include <type_traits>

#include "game/file_loading/bank_info.h"
#include "game/ga/float_steps.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// HurikoChain: one chain, a grid of strandCount strands of nodeCount nodes (node 0 the root).
namespace huriko_chain {
constexpr uint32_t kAnchorPart = 0;         // u32 part number in the bank's part table
constexpr uint32_t kStrandCount = 4;        // u16 S
constexpr uint32_t kNodeCount = 6;          // u16 N, the root included
constexpr uint32_t kDragCoef = 8;           // f32
constexpr uint32_t kForceDivisor = 12;      // f32
constexpr uint32_t kNodeTable = 16;         // u32 S x N HurikoNode addresses, strand-major
constexpr uint32_t kHitShapes = 20;         // u32 zero-ended list of HurikoHitShape addresses
constexpr uint32_t kFlags = 24;             // u32, bits below
constexpr uint32_t kTargetGain = 28;        // f32
constexpr uint32_t kSpringStiffness = 32;   // f32
constexpr uint32_t kVelocityRetention = 36; // f32
constexpr uint32_t kStepLimit = 40;         // f32; 0 or less = no limit
constexpr uint32_t kBytes = 44;

constexpr uint32_t kClosed = 0x1;           // the strands form a ring
constexpr uint32_t kSprings = 0x2;          // springs to the four grid neighbours
constexpr uint32_t kResetRequest = 0x4;
constexpr uint32_t kResetPending = 0x8;
constexpr uint32_t kSegmentPass = 0x10;
constexpr uint32_t kWind = 0x80000000u;
}  // namespace huriko_chain

// HurikoNode: one node of the grid; its vertex position and normal with their duplicates.
namespace huriko_node {
constexpr uint32_t kPositionList = 0;       // u32 copyCount position addresses; entry 0 primary
constexpr uint32_t kNormalList = 4;         // u32 copyCount normal addresses
constexpr uint32_t kCopyCount = 8;          // s32
constexpr uint32_t kRestLength = 12;        // f32 to the previous node of the strand
constexpr uint32_t kNextRestLength = 16;    // f32
constexpr uint32_t kLeftRestLength = 20;    // f32
constexpr uint32_t kRightRestLength = 24;   // f32
constexpr uint32_t kContactWord = 28;       // u32
constexpr uint32_t kPrevLink = 32;          // u32 primary position of node i - 1
constexpr uint32_t kNextLink = 36;          // u32 primary position of node i + 1
constexpr uint32_t kLeftLink = 40;          // u32 primary position of node i of strand s - 1
constexpr uint32_t kRightLink = 44;         // u32 primary position of node i of strand s + 1
constexpr uint32_t kRestOffset = 48;        // FVector, anchor part space, w 0
constexpr uint32_t kVelocity = 64;          // FVector
constexpr uint32_t kLastDisplacement = 80;  // FVector
constexpr uint32_t kWorldPos = 96;          // FVector; a root's saved part-space position
constexpr uint32_t kBytes = 112;
}  // namespace huriko_node

// HurikoHitShape: a collision face or capsule that follows a model part.
namespace huriko_shape {
constexpr uint32_t kPart = 0;          // s32 owning part
constexpr uint32_t kKind = 4;          // u16: 0 face, else capsule
constexpr uint32_t kEnableWord = 8;    // u32 address of the owning part's enable word
constexpr uint32_t kSource = 12;       // u32 face: plane point; capsule: its block
constexpr uint32_t kNormalSource = 16; // u32 face only: the plane normal
constexpr uint32_t kMatrix = 20;       // u32 address of the owning part's matrix (+448)
constexpr uint32_t kWorldA = 32;       // FVector: face point Q, capsule end A
constexpr uint32_t kWorldB = 48;       // FVector: face normal n, capsule end B
constexpr uint32_t kBytes = 64;
constexpr uint16_t kFace = 0;
// The capsule block at kSource.
constexpr uint32_t kCapsuleEndA = 0, kCapsuleEndB = 16, kCapsuleRadius = 32, kCapsuleBytes = 36;
}  // namespace huriko_shape

// The sag vectors of the game's data: of the set-up, the open and closed solvers, the reset.
constexpr GuestAddr kSetUpSag = 0x019389F0;
constexpr GuestAddr kOpenSag = 0x01938A00;
constexpr GuestAddr kClosedSag = 0x01938A10;
constexpr GuestAddr kResetSag = 0x01938A20;

// The solvers' working lists of one chain's enabled faces and capsules.
constexpr uint32_t kShapeSlots = 50;
inline constexpr GuestArray<uint32_t> hFace{0x0193D750, kShapeSlots};
inline constexpr GuestArray<uint32_t> hCapsule{0x0193D820, kShapeSlots};

namespace pendulum {

// A pointer of the bank data that leads to a record of n bytes in the game's memory (not the
// kernel's): `readable` where the record is only read, `usable` where it is also written.
inline bool readable(GuestAddr a, uint32_t n) { return game_record_present(a, n); }
inline bool usable(GuestAddr a, uint32_t n) { return game_record_present(a, n); }

// x, y and z of v written at `at`; the w there stays as it is, bit for bit.
inline void store_xyz(GuestAddr at, const fsteps::Vec& v) {
  mem_write_f32(at + kFVectorX, v.x);
  mem_write_f32(at + kFVectorY, v.y);
  mem_write_f32(at + kFVectorZ, v.z);
}

// The faults of hostile bank data the chain code steps round, each reported once.
enum class Fault : uint32_t {
  kBank, kCharacter, kListEnd, kChainMemory, kAnchor, kShape, kRows, kShapeOverflow,
  kCount
};
// The note of each fault, said the first time the fault is met: log_once(fault_said(f), ...).
LogOnce& fault_said(Fault f);

// The anchor part rule: part n of bank b's part table, or record 0 when part n's type byte is 1.
// 0 when the bank has no part table or n lies outside it.
GuestAddr anchor_record(uint32_t bank, uint32_t n);

// The anchor record of a chain of bank b whose record lies in guest memory; 0 (reported once)
// otherwise.
GuestAddr chain_anchor(uint32_t bank, GuestAddr chain);

// Each entry of a zero-ended list of guest addresses, up to its 0 word or the end of guest
// memory (each word once); fn, which takes each word's cost from the frame's work share, ends
// the walk with false. `what` names the list in the report.
template <typename Fn>
void for_each_listed(GuestAddr list, const char* what, Fn fn);

// A chain's node grid whose records, position lists (and normal lists when asked) all lie in
// guest memory: node i of strand s, its primary position and its copies. A node's lists hold
// its s32 copyCount of entries, each list its own array of words, so the lists of one grid hold
// no more entries in all than guest memory holds words.
// The grid's words are read where they are used, as the game reads them; a step's own writes
// can change a damaged grid (a vector laid over the node table, a node or a list) after
// load_grid checked it. So node() is 0 for a word that no longer names a node record of the
// game's memory, position() and normal() are 0 for a node of 0 or an entry that no longer
// names a vector there, and every writer passes over what is 0.
struct Grid {
  GuestAddr chain = 0, nodes = 0;
  uint32_t strands = 0, count = 0;  // S, N
  uint64_t entry_units = 0;  // what load_grid took for the list entries past each node's first
  GuestAddr node(uint32_t s, uint32_t i) const { return node(s * count + i); }
  GuestAddr node(uint32_t index) const;
  static GuestAddr position(GuestAddr node, uint32_t k = 0);
  static GuestAddr normal(GuestAddr node, uint32_t k = 0);
  // The entries of a node's lists: copyCount, and at least the primary one.
  static uint32_t entries(GuestAddr node);
  GuestAddr primary(uint32_t s, uint32_t i) const { return position(node(s, i)); }
};
// Every node's primary position, roots too, times m (part space into the world).
void grid_to_world(const Grid& g, GuestAddr m);
// Back into part space after a step or a reset: roots from their saved positions, every free
// node's world position kept in its worldPos, its primary position times `inverse` and copied
// to its duplicates; at rest, with velocity and lastDisplacement (0, 0, 0, 1). Its copies take
// their cost as `routine`'s (the solver's or the reset's, whose nodes' take paid for the rest).
void grid_to_part_space(const Grid& g, GuestAddr inverse, bool at_rest, const char* routine);
// ns a copy of a vector into one more entry of a node's list (a normal, or a position back in
// part space) on the optimised build, measured over nodes and vectors scattered over memory
// (bench/copy_walks_bench.cpp BM_PendulumNormals: 15-30 ns a copy), rounded up.
constexpr uint64_t kListCopyUnits = 40;
// What grid_to_part_space takes for its copies into the duplicates load_grid checked, before it
// moves a node: a caller that leaves the chain as it was when the share cannot pay sees first
// that the share holds this.
uint64_t grid_copy_units(const Grid& g);
// The nodes a walk over chain's whole grid pays for, from its record: its strands times their
// nodes, and a strand of no nodes as one (its root's place is still read on the way back into
// part space).
uint64_t grid_nodes_to_pay(GuestAddr chain);
// Reads and checks chain's grid; false (reported once) when a part of it lies outside guest
// memory, and then nothing of the chain may be touched but its record. The check of each node's
// list entries past its first takes its cost as `routine`'s; false, quietly, once the share is
// spent.
bool load_grid(GuestAddr chain, bool with_normals, Grid* out, const char* routine);

// A shape whose record, enable word, matrix and source vectors lie in guest memory (reported
// once otherwise), and whether its part is switched on.
bool shape_in_memory(GuestAddr shape);
bool shape_enabled(GuestAddr shape);

// The BankInfo rows from `first` while below `limit`: a row that is not drawn or belongs to a
// behaviour bank is passed by one row; any other bank goes to fn(bank, held), held being bit 2
// of its +40 word, and the walk steps over all of its rows (at least one).
template <typename Fn>
void for_each_drawn_bank(int32_t first, int32_t limit, Fn fn);

// The list's length comes from the bank data: each word before its 0 takes `units` from the
// frame's work share as `routine`'s before fn sees it; fn returns false to end the walk. False
// when the share was spent before the list's end (the entries not reached left as they are).
template <typename Fn>
bool for_each_listed(GuestAddr list, const char* what, uint64_t units, const char* routine, Fn fn) {
  if (list == 0) return true;
  for (uint32_t i = 0;; ++i) {
    const GuestAddr at = list + 4 * i;
    if (!readable(at, 4)) {
      log_once(fault_said(Fault::kListEnd), "pendulum chains: the %s at %08X runs past guest memory", what, list);
      return true;
    }
    const GuestAddr entry = mem_read32(at);
    if (entry == 0) return true;
    if (!work_take(units, routine)) return false;
    static_assert(std::is_same_v<decltype(fn(entry)), bool>, "a list walk's visit says whether it goes on");
    if (!fn(entry)) return true;
  }
}

template <typename Fn>
void for_each_drawn_bank(int32_t first, int32_t limit, Fn fn) {
  // bound: a fixed table's size (the bank information table's rows, each stepped over once)
  for (int32_t b = first; b < limit && b < kBankInfoRowCount;) {
    const GuestAddr row = bank_info_row(b);
    if (mem_read32(row + kBankDrawn) == 0 || static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindBehaviour) {
      ++b;
      continue;
    }
    fn(static_cast<uint32_t>(b), (mem_read32(row + kBankFlags) & kBankFlagForceAnim1) != 0);
    int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows < 1) {
      // A drawn bank holds at least its own row; a count below that would hold the walk.
      log_once(fault_said(Fault::kRows), "pendulum chains: bank row %d counts %d rows; stepping one", b, rows);
      rows = 1;
    }
    b = rows > kBankInfoRowCount - b ? kBankInfoRowCount : b + rows;
  }
}

}  // namespace pendulum

// For tests: the pendulum chains' once-only reports are said again.
void reset_pendulum_reports_for_tests();

}  // namespace gm3::game
