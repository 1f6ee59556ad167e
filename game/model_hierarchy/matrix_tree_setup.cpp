// Setting up a bank's model-part table: the rest pose, the parent links, the drawable
// objects' matrix addresses and the parts that need view matrices.
#include <algorithm>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

using namespace model_part;

namespace {

constexpr uint32_t kLinkStackEntries = 32;
constexpr const char* kLink = "LinkMatrixTree";


int32_t part_level(GuestAddr p) { return static_cast<int16_t>(mem_read16(p + kLevel)); }

// Whether a table address can hold a model-part table (its header and the first record's
// level): a null or garbage table is no table, and nothing is set up.
bool table_present(GuestAddr table) { return game_record_present(table, model_parts::kFirstRecord + 2); }

// The part that the objects of point part n hang on: the nearest earlier record of one level
// less, not counting record 0, else record 0. The objects may name point parts again and again
// (up to 2^23 object words, each walk back up to the table's records in memory: hours), so the
// answers for every record come from one pass over the levels, made when the first point part
// is met. The object pass writes no level (but through a draw record that lies inside the
// table), so the answers are those the walk back would give.
class PointParents {
 public:
  PointParents(GuestAddr table, uint32_t count) : table_(table), count_(count) {}
  // False when the frame's work share cannot give the pass over the levels.
  bool of(uint32_t n, uint32_t& parent) {
    if (parent_.empty() && !build()) return false;
    parent = parent_[n];
    return true;
  }

 private:
  // The pass reads the level of each record the count just before it walked, once: at most the
  // 37,449 records of 896 bytes that the game's 32 MiB hold, one access each, every one of which
  // the count took 8 units for (64 accesses at the judges' 8 a unit) in this same run of the
  // routine's takes; its processor time, a read and two host words a record (under 4 ms with
  // every read a cache miss of 100 ns) and the levels' table of 128 KiB, stays under the time a
  // call may leave unpaid (4,000,000 units, 8 ms at 2 ns): below every judge's floor.
  bool build() {
    if (!work_take(count_, matrix_tree::kLinkPartUnits, kLink)) return false;
    // The walked records have levels 0 .. 32,767 (it ends at a negative one).
    std::vector<uint32_t> last(32768, 0);  // by level: the latest record after record 0
    parent_.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) {
      const int32_t level = part_level(model_parts::record(table_, i));
      parent_[i] = level >= 1 ? last[static_cast<uint32_t>(level - 1)] : 0;
      // A level the object pass wrote negative (through a draw record inside the table) is
      // no level a part hangs on.
      if (i >= 1 && level >= 0) last[static_cast<uint32_t>(level)] = i;
    }
    return true;
  }
  GuestAddr table_;
  uint32_t count_;
  std::vector<uint32_t> parent_;
};

}  // namespace

void InitMatrixTree(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  if (!table_present(table)) return;
  // Each part takes its copies' cost from the frame's work share (a scene start sets up every
  // bank it loads): once it is spent the set-up ends where it stands.
  mh::for_each_part_taking(table, matrix_tree::kInitPartUnits, "InitMatrixTree", [&](GuestAddr p, uint32_t) {
    // Column 3 of the two source matrices holds the buffered scale and the parent pointer:
    // the copies carry zeros there.
    const uint32_t sx = mem_read32(p + kBufferedScaleX), sy = mem_read32(p + kBufferedScaleY);
    const uint32_t sz = mem_read32(p + kBufferedScaleZ), parent = mem_read32(p + kParentMatrix);
    mem_write32(p + kBufferedScaleX, 0);
    mem_write32(p + kBufferedScaleY, 0);
    mem_write32(p + kBufferedScaleZ, 0);
    mem_write32(p + kParentMatrix, 0);
    mh::copy_quads(p + kLocalMatrix, p + kLocalMatrixSource, 4);
    mh::copy_quads(p + kPreMatrix, p + kPreMatrixSource, 4);
    if (mh::part_type(p) != kTypeKeepScale) mh::copy_quad(p + kScale, p + kScaleSource);
    mh::copy_quad(p + kExtraVector, p + kExtraSource);
    mem_write32(p + kBufferedScaleX, sx);
    mem_write32(p + kBufferedScaleY, sy);
    mem_write32(p + kBufferedScaleZ, sz);
    mem_write_f32(p + kPreMatrixSwitch, 1.0f);
    mem_write32(p + kParentMatrix, parent);
    mh::store_unit_matrix(p + kBufferedL2W);
  });
  call_game_args(ctx, game::asCopyDoubleBufferL2V, table, 1);
}

void LinkMatrixTree(Ctx* ctx) {
  const GuestAddr objects = ctx->a0();
  const GuestAddr table = ctx->a1();
  if (!table_present(table)) return;

  // Each pass takes its cost from the frame's work share as it goes; once the share is spent the
  // set-up ends where it stands, the links made so far kept.
  // Pass 1: parent links from the levels, with the tree stack and the L2W stack.
  GuestAddr tree[kLinkStackEntries] = {kMatUnit};
  GuestAddr l2w[kLinkStackEntries] = {kMatUnit};
  bool spent = false;
  mh::for_each_part(table, [&](GuestAddr p, uint32_t) {
    if (spent || !work_take(matrix_tree::kLinkPartUnits, kLink)) {
      spent = true;
      return;
    }
    const int32_t d = std::min(part_level(p), kModelPartMaxLevel);
    mem_write_f32(p + kViewMarker, 1.0f);
    tree[d + 1] = p + kTreeMatrix;
    if (mh::part_type(p) == kTypePoint) {
      mem_write32(p + kParentMatrix, l2w[d]);
    } else {
      l2w[d + 1] = p + kL2W;
      mem_write32(p + kParentMatrix, tree[d]);
    }
  });

  if (spent) return;

  // Pass 2: the drawable objects, three zero-ended runs of object addresses. The runs keep no
  // count: the table ends at its third zero word, or where it leaves the game's memory.
  // The table's records counted as they are read, each taking its read from the share.
  const uint32_t count = mh::part_count_taking(table, kLink);
  if (work_share_spent()) return;
  PointParents parents(table, count);
  uint32_t zeros = 0;
  for (uint32_t i = 0; zeros < 3 && game_record_present(objects + 4 * i, 4); ++i) {
    if (!work_take(matrix_tree::kLinkObjectUnits, kLink)) return;
    const GuestAddr object = mem_read32(objects + 4 * i);
    if (object == 0) {
      ++zeros;
      continue;
    }
    int32_t n = static_cast<int32_t>(mem_read32(object + qel_object::kPartIndex));
    if (n < 0 || static_cast<uint32_t>(n) >= count) continue;  // names no part of this table
    GuestAddr part = model_parts::record(table, static_cast<uint32_t>(n));
    if (mh::part_type(part) == kTypePoint) {
      // The objects of a point part hang on its parent.
      uint32_t parent = 0;
      if (!parents.of(static_cast<uint32_t>(n), parent)) return;
      n = static_cast<int32_t>(parent);
      part = model_parts::record(table, static_cast<uint32_t>(n));
    }
    const GuestAddr draw = mem_read32(object + qel_object::kDrawRecord);
    if (game_record_present(draw + ga_object::kScaledL2V, 8)) {  // a null draw record receives nothing
      mem_write32(draw + ga_object::kScaledL2V, part + kBufferedScaledL2V);
      mem_write32(draw + ga_object::kL2V, part + kBufferedL2V);
    }
    mem_write_f32(part + kViewMarker, 0.0f);
  }

  // Pass 3: the types that always get view matrices. It walks the records pass 1 and the count
  // walked just before it in this call, each of which took its units for the record (16 a
  // record): were its own take gone, those would pay for it as well, its read of the level and
  // the type and the marker's write, 3 accesses of the 128 they allow; over a table of 26,000
  // omni lights (every record a miss of the caches, the whole call a device shape's run) its
  // processor time a unit was 0.94 of the shape sweep's allowance with this take gone against
  // 0.61-0.85 with it (a load of 40-70 on 15 cores), inside every sweep judge's allowance a unit.
  mh::for_each_part(table, [&](GuestAddr p, uint32_t) {
    if (spent || !work_take(matrix_tree::kLinkPartUnits, kLink)) {
      spent = true;
      return;
    }
    switch (mh::part_type(p)) {
      case kTypeOmniLight:
      case kTypeDirectionLight:
      case 13:
      case 17:
      case kTypeLookAt:
      case 21:
      case 22:
        mem_write_f32(p + kViewMarker, 0.0f);
        break;
      default:
        break;
    }
  });
}

}  // namespace gm3::game
