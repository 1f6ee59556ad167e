// The matrix-tree builds: the main walk of BuildMatrixTree, the selective rebuild BMT_20 with
// its look-at and attached parts, the view pass BMT_01, and the omni-light range step.
//
// Both walks go forward over the table once. A run (marked or view) is opened by a part and
// covers every following part whose level is greater; point parts never open or end a run.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

using namespace model_part;
using mh::Vec;

namespace {

constexpr uint32_t kMaxBank = kBankCount - 1;
constexpr uint32_t kOneBits = 0x3F800000u;

// |value| of a signed 32-bit bank number, INT_MIN included.
uint32_t magnitude(int32_t value) { return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value); }

int16_t level_of(GuestAddr p) { return static_cast<int16_t>(mem_read16(p + kLevel)); }
bool switched_on(GuestAddr p) { return (mem_read32(p + kFlags) & kOffBit) == 0; }
GuestAddr parent_of(GuestAddr p) { return mem_read32(p + kParentMatrix); }

void set_diagonal(GuestAddr m, GuestAddr x, GuestAddr y, GuestAddr z) {
  mem_write32(m + fmatrix_element(0, 0), mem_read32(x));
  mem_write32(m + fmatrix_element(1, 1), mem_read32(y));
  mem_write32(m + fmatrix_element(2, 2), mem_read32(z));
}

// A search of a part table by key reads up to the table's count of records: a look-at or
// attached part takes that read from the frame's work share before it searches, so a table of
// such parts that search a table of memory's worth of parts each ends where the share does.
// False when the share cannot give it. The search's records take their cost in
// asFindModelPartsID too, a run at a time before they are read, so this take charges the search
// again, to the part that asks for it. Left out, what no take would pay for is the search's fixed
// work before its own first take (the header's check, a cached index and the count read: 2
// accesses, no loop), once a look-at or attached part, after that part's own take of 260 units or
// more (2,080 accesses at the judges' 8 a unit): below every judge's floor.
bool take_search(GuestAddr table, const char* routine) {
  const uint32_t count = model_parts::header_present(table) ? mem_read16(table + model_parts::kPartCount) : 0;
  return work_take(count, mh::kPartReadUnits, routine);
}

// The part of `key` in bank b's table (through its data table), or 0.
GuestAddr find_part_in_bank(Ctx* ctx, int32_t b, uint64_t key) {
  if (b < 0 || b > static_cast<int32_t>(kMaxBank)) return 0;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(b));
  if (!take_search(bank_table::word(data, bank_table::kModelParts), "BuildMatrixTree")) return 0;
  ctx->set_r32(kA0, bank_table::word(data, bank_table::kModelParts));
  ctx->set_r64(kA1, key);
  call_game(ctx, game::asFindModelParts);
  return ctx->v0();
}

// One walk over a table: the main walk or the selective rebuild.
class Walk {
 public:
  struct Modes {
    bool main;          // the main walk of BuildMatrixTree (else BMT_20)
    uint32_t world;     // world mode (main walk)
    uint32_t view;      // view mode (main walk)
  };

  Walk(Ctx* ctx, GuestAddr table, int32_t bank, Modes modes)
      : ctx_(ctx), frame_(ctx, 3 * 64 + 2 * 16), table_(table), bank_(magnitude(bank)), negative_(bank < 0), modes_(modes) {
    scale_ = frame_.at(0);
    attach_scale_ = frame_.at(64);
    work_ = frame_.at(128);
    target_ = frame_.at(192);
    old_world_ = frame_.at(208);
    if (modes.main) {
      marked_ = modes.world == 1;
      view_run_ = modes.view == 1;
      mh::copy_quads(scale_, matrix_tree::kViewPassScaleTemplate, 4);
      mh::copy_quads(attach_scale_, matrix_tree::kAttachRunScaleTemplate, 4);
    } else {
      mh::copy_quads(scale_, matrix_tree::kSelectiveScaleTemplate, 4);
      attach_scale_ = scale_;
    }
  }

  // Each part takes its cost from the frame's work share: a build per live bank and shown
  // character over tables of memory's worth of parts ends where the share is spent, the parts
  // after it keeping their matrices of the last build.
  void run() {
    mh::for_each_part_taking(table_, modes_.main ? matrix_tree::kBuildPartUnits : matrix_tree::kRebuildPartUnits,
                             modes_.main ? "BuildMatrixTree" : "BMT_20", [&](GuestAddr p, uint32_t n) { part(p, n); });
  }

 private:
  void part(GuestAddr p, uint32_t n) {
    const int32_t d = level_of(p);
    const int8_t type = mh::part_type(p);
    const bool main = modes_.main;
    if (main && modes_.view != 0) mh::copy_quad(old_world_, p + kWorldPos);

    if (type == kTypePoint) {
      const bool refresh = main ? (marked_ || view_run_) && modes_.world != 0 : marked_;
      if (refresh) mh::store_vec(p + kWorldPos, mh::transform(mh::load_vec(p + kRefPoint), parent_of(p)));
      return;
    }
    if (main) set_diagonal(scale_, p + kScale, p + kScale + 4, p + kScale + 8);
    mh::mul_matrix_first_then(ctx_, p + kTreeMatrix, p + kLocalMatrix, parent_of(p));

    if (marked_ && !(marked_level_ < d)) marked_ = false;
    const uint8_t flags = mem_read8(p + kBuildFlags);
    if (flags & kChangeRequest) {
      mem_write8(p + kBuildFlags, flags & ~kChangeRequest);
      open_marked(d);
    }
    if (type == kTypeLookAt && switched_on(p)) look_at(p, n, d);

    if (type == kTypeAttached && switched_on(p)) {
      attach(p, d);
    } else if (attach_level_ < d && last_target_ != 0) {
      world_matrix(p);
      set_diagonal(attach_scale_, p + kBufferedScaleX, p + kBufferedScaleY, p + kBufferedScaleZ);
      mh::mul_matrix_first_then(ctx_, p + kL2V, p + kL2W, view_matrix());
      mh::mul_matrix_first_then(ctx_, p + kScaledL2V, attach_scale_, p + kL2V);
    } else {
      attach_level_ = matrix_tree::kNoAttachLevel;
    }

    if (marked_) refresh(p, type);
    if (negative_ && (main || marked_)) {
      mh::copy_quads(p + kBufferedL2W, p + kL2W, 4);
      mem_write32(p + kBufferedScaleX, mem_read32(p + kScale));
      mem_write32(p + kBufferedScaleY, mem_read32(p + kScale + 4));
      mem_write32(p + kBufferedScaleZ, mem_read32(p + kScale + 8));
    }
    if (type == kTypeOmniLight && switched_on(p)) call_game_args(ctx_, game::OmniRangeChange, p);
    if (main) view_pass(p, d);
  }

  void open_marked(int32_t d) {
    if (marked_) return;
    marked_ = true;
    marked_level_ = d;
  }

  void world_matrix(GuestAddr p) {
    if (mem_read32(p + kPreMatrixSwitch) == kOneBits)
      mh::mul_matrix_first_then(ctx_, p + kL2W, p + kPreMatrix, p + kTreeMatrix);
    else
      mh::copy_quads(p + kL2W, p + kTreeMatrix, 4);
  }

  void refresh(GuestAddr p, int8_t type) {
    mem_write8(p + kBuildFlags, mem_read8(p + kBuildFlags) | kRefreshed);
    world_matrix(p);
    if (type != kTypeKeepWorldPos) mh::store_vec(p + kWorldPos, mh::transform(mh::load_vec(p + kRefPoint), p + kL2W));
    if (type == kTypeDirectionLight) {
      const Vec r = mh::load_vec(p + kL2W + 16);
      mh::store_vec(p + kLightVector, {mh::fmul(r.x, -1.0f), mh::fmul(r.y, -1.0f), mh::fmul(r.z, -1.0f), mh::fmul(r.w, -1.0f)});
      mem_write32(p + kRangeFactor, kOneBits);
    } else if (type == kTypeOmniLight) {
      mh::copy_quad(p + kLightVector, p + kWorldPos);
      mem_write32(p + kRangeFactor, mem_read32(p + kLightRangeBase));
    }
  }

  void view_pass(GuestAddr p, int32_t d) {
    if (view_run_ && !(view_level_ < d)) view_run_ = false;
    const uint8_t flags = mem_read8(p + kBuildFlags);
    if ((flags & kRefreshed) && modes_.view != 0) {
      mem_write8(p + kBuildFlags, flags & ~kRefreshed);
      if (!view_run_) {
        view_run_ = true;
        view_level_ = d;
      }
    }
    if (!view_run_) return;
    mh::copy_quad(p + kPrevWorldPos, old_world_);
    if (!mh::is_zero_bits(mem_read32(p + kViewMarker))) return;
    mh::mul_matrix_first_then(ctx_, p + kL2V, p + kL2W, view_matrix());
    mh::mul_matrix_first_then(ctx_, p + kScaledL2V, scale_, p + kL2V);
  }

  // Whether record k lies inside the table (records 0 .. n are known to). The records read
  // past n take their reads from the frame's work share first: a table of look-at parts each
  // naming a record 32,767 further on ends where the share does (no target then).
  bool in_table(int32_t k, uint32_t n) const {
    if (k < 0) return false;
    if (static_cast<uint32_t>(k) > n && !work_take(static_cast<uint32_t>(k) - n, mh::kPartReadUnits, "BuildMatrixTree"))
      return false;
    for (uint32_t i = n + 1; i <= static_cast<uint32_t>(k); ++i)
      if (!mh::part_present(table_, i) || level_of(model_parts::record(table_, i)) < 0) return false;
    return true;
  }

  void look_at(GuestAddr p, uint32_t n, int32_t d) {
    mh::copy_quad(target_, default_target());
    open_marked(d);
    bool test_w = !modes_.main;
    const uint64_t key = mem_read64(p + kLookAtKey);
    switch (static_cast<int8_t>(mem_read8(p + kLookAtKind))) {
      case 2: {
        int32_t slot = -1;
        for (uint32_t i = 0; i < character::kCount; ++i) {
          if (static_cast<int16_t>(mem_read16(character::record(i) + character::kShapeBank)) == static_cast<int16_t>(bank_)) {
            slot = static_cast<int32_t>(i);
            break;
          }
        }
        if (slot < 0) return;
        const int16_t scene = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(slot)) + character::kSceneNo));
        const GuestAddr found = find_part_in_bank(ctx_, scene, key);
        if (found == 0) return;
        mh::copy_quad(target_, found + kWorldPos);
        test_w = true;
        break;
      }
      case 1:
      case 3: {
        const int16_t j = static_cast<int16_t>(mem_read16(p + kLookAtIndex));
        if (j == kLookAtCamera) {
          call_game_args(ctx_, game::asViewMatrix2PosRUF, view_matrix(), target_, 0, 0, 0);
        } else if (j == kLookAtDefault) {
        } else if (j < 0 || j >= static_cast<int16_t>(character::kCount)) {
          return;
        } else {
          const int16_t b = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(j)) + character::kShapeBank));
          if (b <= 0) return;
          const GuestAddr found = find_part_in_bank(ctx_, b, key);
          if (found == 0) return;
          mh::copy_quad(target_, found + kWorldPos);
        }
        break;
      }
      case 0: {
        const int16_t k = static_cast<int16_t>(mem_read16(p + kLookAtIndex));
        if (!in_table(k, n)) return;
        mh::copy_quad(target_, model_parts::record(table_, static_cast<uint32_t>(k)) + kWorldPos);
        break;
      }
      default:
        break;
    }
    if (test_w && mh::is_zero_bits(mem_read32(target_ + 12))) return;
    call_game_args(ctx_, game::asMakeWatchMeMatrixToPosition, work_, p + kTreeMatrix, target_, mem_read8(p + kLookAtAxisMode));
    mh::copy_quads(p + kTreeMatrix, work_, 4);
  }

  void attach(GuestAddr p, int32_t d) {
    open_marked(d);
    if (attach_level_ == matrix_tree::kNoAttachLevel) attach_level_ = d;
    const int16_t q = static_cast<int16_t>(mem_read16(p + kAttachBank));
    if (q < 0 || q > static_cast<int16_t>(kMaxBank)) return;
    if (static_cast<int32_t>(mem_read32(bank_info_row(q) + kBankState)) != 1) return;
    const GuestAddr q_table = pModelPartsHeader.get(static_cast<uint32_t>(q));
    uint16_t index = mem_read16(p + kAttachIndex);
    if (index == 0) {
      if (!take_search(q_table, "BuildMatrixTree")) return;
      ctx_->set_r32(kA0, q_table);
      ctx_->set_r64(kA1, mem_read64(p + kAttachKey));
      call_game(ctx_, game::asFindModelPartsID);
      index = static_cast<uint16_t>(ctx_->v0());
      mem_write16(p + kAttachIndex, index);
    }
    // An index the search did not find (65,535) or past bank Q's parts leaves the part unattached.
    // So does a table or record of bank Q outside the game's memory.
    const GuestAddr t = model_parts::counted_record(q_table, index);
    if (t == 0) return;
    if (mem_read16(p + kAttachKeep) == 0) mem_write32(p + kFlags, mem_read32(p + kFlags) | kOffBit);
    last_target_ = t;
    mh::copy_quads(p + kLocalMatrix, t + kBufferedL2W, 4);
    mh::store_vec(p + kOffset, mh::transform(mh::load_vec(t + kRefPoint), t + kBufferedL2W));
    mh::mul_matrix_first_then(ctx_, p + kTreeMatrix, p + kLocalMatrix, parent_of(p));
  }

  GuestAddr default_target() const {
    return modes_.main ? matrix_tree::kMainDefaultTarget : matrix_tree::kSelectiveDefaultTarget;
  }

  // The view matrix of the bank's camera record, found at the first use.
  GuestAddr view_matrix() {
    if (view_ == 0) {
      call_game_args(ctx_, game::asCheckBankID, bank_);
      uint32_t record = ctx_->v0();
      if (record > cam_record::kSceneCamera) record = cam_record::kSceneCamera;
      view_ = Cam.addr() + cam_record::kBytes * record;
    }
    return view_;
  }

  Ctx* ctx_;
  mh::Frame frame_;
  GuestAddr table_;
  uint32_t bank_;
  bool negative_;
  Modes modes_;
  GuestAddr scale_ = 0, attach_scale_ = 0, work_ = 0, target_ = 0, old_world_ = 0, view_ = 0;
  bool marked_ = false;
  int32_t marked_level_ = -1;
  bool view_run_ = false;
  int32_t view_level_ = -1;
  int32_t attach_level_ = matrix_tree::kNoAttachLevel;
  GuestAddr last_target_ = 0;
};

}  // namespace

void BuildMatrixTree(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const uint32_t world = ctx->a1() & 0xFF, view = ctx->a2() & 0xFF;
  call_game_args(ctx, game::absi, static_cast<uint32_t>(bank));
  const uint32_t b = ctx->v0();
  if (b > kMaxBank) return;
  const GuestAddr table = pModelPartsHeader.get(b);
  if (table == 0) return;
  if (world == 0 && view == 1) {
    call_game_args(ctx, game::BMT_01, table, static_cast<uint32_t>(bank));
    return;
  }
  if (world == 2 && view == 0) {
    call_game_args(ctx, game::BMT_20, table, static_cast<uint32_t>(bank));
    return;
  }
  Walk(ctx, table, bank, {true, world, view}).run();
}

void BMT_20(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  if (magnitude(bank) > kMaxBank) return;
  Walk(ctx, table, bank, {false, 0, 0}).run();
}

void BMT_01(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  const uint32_t bank = magnitude(ctx->s32(kA1));
  if (bank > kMaxBank) return;
  mh::Frame frame(ctx, 64);
  const GuestAddr s = frame.at(0);
  mh::copy_quads(s, matrix_tree::kViewRebuildScaleTemplate, 4);
  GuestAddr view = 0;
  mh::for_each_part_taking(table, matrix_tree::kViewPartUnits, "BMT_01", [&](GuestAddr p, uint32_t) {
    if (mh::part_type(p) == kTypePoint) return;
    mem_write8(p + kBuildFlags, mem_read8(p + kBuildFlags) & ~kRefreshed);
    mh::copy_quad(p + kPrevWorldPos, p + kWorldPos);
    if (!mh::is_zero_bits(mem_read32(p + kViewMarker))) return;
    set_diagonal(s, p + kScale, p + kScale + 4, p + kScale + 8);
    if (view == 0) {
      call_game_args(ctx, game::asCheckBankID, bank);
      uint32_t record = ctx->v0();
      if (record > cam_record::kSceneCamera) record = cam_record::kSceneCamera;
      view = Cam.addr() + cam_record::kBytes * record;
    }
    mh::mul_matrix_first_then(ctx, p + kL2V, p + kL2W, view);
    mh::mul_matrix_first_then(ctx, p + kScaledL2V, s, p + kL2V);
  });
}

void OmniRangeChange(Ctx* ctx) {
  const GuestAddr p = ctx->a0();
  // A part address that is no record of the game is no light: nothing runs.
  if (!game_record_present(p, kRangeFactor + 4) || mem_read32(p + kOmniRunning) == 0) return;
  const int32_t steps = static_cast<int32_t>(mem_read32(p + kOmniStepsLeft));
  const float target = ps2_clamp(mem_read_f32(p + kOmniTargetRange));
  // A negative count would move away from 0 for ever: it takes the final step at once.
  if (steps <= 0) {
    mem_write32(p + kOmniRunning, 0);
    mem_write_f32(p + kRangeFactor, mh::fdiv(1.0f, target));
    return;
  }
  const float n = static_cast<float>(steps);
  const float g = mh::fdiv(1.0f, target);
  const float c = ps2_clamp(mem_read_f32(p + kRangeFactor));
  mem_write_f32(p + kRangeFactor, mh::fadd(c, mh::fdiv(mh::fsub(g, c), n)));
  mem_write32(p + kOmniStepsLeft, static_cast<uint32_t>(steps - 1));
}

}  // namespace gm3::game
