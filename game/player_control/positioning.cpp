// Character positioning: the root part's world placement from a character's position and Y
// angle (turned about the pivot part when the model has one), the positioning by a movement
// delta with its stairway veto, and the re-basing of the root reference when a main-track
// motion starts.
#include <cstdint>

#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/motion_info.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

using namespace player;
namespace mp = model_part;

namespace {

// NameHash64 of the pivot part a model turns about.
constexpr uint64_t kPivotKey = 0x74DDA77D0CBCF0C2ull;
constexpr uint32_t kAlternateRebuild = 1u << 25;  // flags: one-shot alternate rebuild
constexpr uint32_t kNoCopy = 1u << 30;            // +140: no double-buffer copy here
constexpr uint32_t kStairway = 0x00100000;        // HitSurface attributes
constexpr uint32_t kSurfaceAttributes = 404;
// With another kSubKind value, 2 for example, the stairway check answers 0 before it looks at a
// contact.
constexpr int8_t kClassCrouch = 1, kClassDown = 3;
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kMatrixLastElement = 60;       // row 3, column 3
constexpr float kTwoPi = 6.2831855f;

GuestAddr root_of(GuestAddr table) { return model_parts::record(table, 0); }
GuestAddr local_matrix(GuestAddr part) { return part + mp::kLocalMatrix; }
// Row 3 of the four 16-byte rows, 3 * 16 = 48 bytes in.
GuestAddr translation_row(GuestAddr part) { return part + mp::kLocalMatrix + 48; }
// ORs the request in so the other build flags survive. It goes with each local matrix write here,
// and on the positioning paths it comes before build_tree.
void mark_updated(GuestAddr part) {
  mem_write8(part + mp::kBuildFlags, mem_read8(part + mp::kBuildFlags) | mp::kChangeRequest);
}
// The key is 64 bits wide, so it goes in through set_r64. A result of 0 means the model has no
// pivot, and both callers branch on it.
GuestAddr pivot_of(Ctx* ctx, GuestAddr table) {
  ctx->set_a0(table);
  ctx->set_r64(kA1, kPivotKey);
  call_game(ctx, asFindModelParts);
  return ctx->v0();
}
// The sign of bank carries the kind of rebuild: bank 7 is passed as 7 for the plain one and as -7
// for the alternate one.
void build_tree(Ctx* ctx, int32_t bank) { call_game_args(ctx, BuildMatrixTree, bank, 2, 0); }
GuestAddr bank_parts(int32_t bank) {
  return bank_table::word(All_table_TBL.get(static_cast<uint32_t>(bank)), bank_table::kModelParts);
}

}  // namespace

void asCharacterPositioning(Ctx* ctx) {
  const GuestAddr array = ctx->a0();
  // The two arguments select independently: a1 takes the records without the player-controlled
  // bit, a2 those with it. Both set position both groups, both zero position nobody.
  const bool others = ctx->a1() != 0, controlled = ctx->a2() != 0;
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr r = array + character::kBytes * i;
    // A free slot can still hold flags that would pass the tests below, so the slot number is
    // checked first.
    if (static_cast<int8_t>(mem_read8(r + chr::kSlotNo)) == -1) continue;
    const uint32_t flags = mem_read32(r + chr::kCharFlags);
    if ((flags & chr::kInPlay) == 0) continue;
    const bool is_controlled = (flags & chr::kPlayerControlled) != 0;
    if ((others && !is_controlled) || (controlled && is_controlled)) call_game_args(ctx, as1CharacterPositioning, r);
  }
}

// Writes the root's rotation, then its translation, marks the root and only then builds the tree
// from it. Each check that fails on the way to the root returns before anything is written.
void as1CharacterPositioning(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, chr::kBytes)) return;  // no character record
  const int32_t bank = checked_bank("as1CharacterPositioning", r);
  if (bank < 0) return;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (table == 0) return;
  const GuestAddr root = root_of(table);
  if (!game_record_present(root, model_parts::kRecordBytes)) return;  // a stray part table: nothing placed
  const GuestAddr pivot = pivot_of(ctx, table);
  const int32_t rot_y = static_cast<int32_t>(mem_read32(r + chr::kFacing));
  const mh::Vec pos = mh::load_vec(r + chr::kPos);
  if (pivot == 0) {
    call_game_args(ctx, gaSetRotMatrixY, local_matrix(root), rot_y);
    mh::store_vec(translation_row(root), pos);
  } else {
    mh::Vec v = mh::load_vec(translation_row(pivot));
    // The root goes to pos plus the turned negative of the pivot's offset, which lands the pivot
    // itself on pos. With pivot (0, 90, 10), a quarter turn and pos (100, 0, 0), the offset (0,
    // -90, -10) turns to (10, -90, 0) and the root lands on (110, -90, 0).
    v = {-v.x, -v.y, -v.z, v.w};
    const int32_t yaw = static_cast<int32_t>(mem_read32(r + chr::kRootYaw));
    // The level-1 parts already carry kRootYaw from asResetCharacterRotation, so the root turns by
    // the rest only. This matrix must be written before the transform below reads it.
    call_game_args(ctx, gaSetRotMatrixY, local_matrix(root), wrap_sub(rot_y, yaw));
    const mh::Vec t = mh::transform(v, local_matrix(root));
    mh::store_vec(translation_row(root), {mh::fadd(t.x, pos.x), mh::fadd(t.y, pos.y), mh::fadd(t.z, pos.z), t.w});
  }
  mark_updated(root);
  const uint32_t flags = mem_read32(r + chr::kCharFlags);
  build_tree(ctx, (flags & kAlternateRebuild) != 0 ? -bank : bank);
  // The flags are read again, not taken from the copy above, so that a change made during the
  // build is kept. Clearing the bit makes the next call use the plain bank.
  mem_write32(r + chr::kCharFlags, mem_read32(r + chr::kCharFlags) & ~kAlternateRebuild);
  if ((mem_read32(r + chr::kPrevCharFlags) & kNoCopy) == 0 && (mem_read32(r + chr::kCharFlags) & chr::kDrawn) != 0) {
    call_game_args(ctx, asCopyDoubleBufferL2W, bank_parts(bank));
  }
}

void asCharacterPositioningOnlyDeltaPos(Ctx* ctx) {
  // Only the low 16 bits count, as a signed number: 0xFFFF becomes -1 and is refused below.
  const int32_t bank = static_cast<int16_t>(ctx->a0());
  const GuestAddr delta = ctx->a1();
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) {
    log_printf("asCharacterPositioningOnlyDeltaPos: bank %d outside 0..%u", bank, kBankCount - 1);
    return;
  }
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  const GuestAddr root = root_of(table);
  if (!game_record_present(root, model_parts::kRecordBytes)) return;  // the bank has no parts to move
  // The veto has to come before the translation is written. When it answers 1 it has already put
  // the player's position back, and the root is neither moved nor rebuilt.
  call_game(ctx, asCheckMaribelOnStairway);
  if (ctx->v0() != 0) return;
  const mh::Vec d = mh::load_vec(delta), t = mh::load_vec(translation_row(root));
  // Only x, y and z of the delta count; the row keeps its own w.
  mh::store_vec(translation_row(root), {mh::fadd(t.x, d.x), mh::fadd(t.y, d.y), mh::fadd(t.z, d.z), t.w});
  mark_updated(root);
  build_tree(ctx, bank);
}

// Looks at character record 0 whichever bank the caller moves. The result is set to 0 first, so
// each early return means no veto.
void asCheckMaribelOnStairway(Ctx* ctx) {
  const GuestAddr r = character::record(0);
  ctx->set_v0(0);
  if (static_cast<int8_t>(mem_read8(r + chr::kSlotNo)) == -1) return;
  if ((mem_read32(r + chr::kCharFlags) & chr::kInPlay) == 0) return;
  const int16_t m = cur_motion(r, 0);
  if (m < 0) return;
  const GuestAddr e = checked_motion_entry("asCheckMaribelOnStairway", r, m);
  if (e == 0) return;
  const int8_t cls = static_cast<int8_t>(mem_read8(e + mi::kSubKind));
  if (cls != kClassCrouch && cls != kClassDown) return;
  const GuestAddr wall = mem_read32(r + chr::kWallContact), floor = mem_read32(r + chr::kFloorContact);
  if (floor == 0) return;
  // A floor contact is required, but a wall contact decides when there is one: a plain wall beside
  // a stairway floor gives no veto.
  const GuestAddr surface = wall != 0 ? wall : floor;
  if ((mem_read32(surface + kSurfaceAttributes) & kStairway) == 0) return;
  mh::copy_quad(r + chr::kPos, r + chr::kPrevPos);
  ctx->set_v0(1);
}

// Runs the new motion's behaviour into a scratch matrix and takes a new reference yaw and position
// from it. The change of yaw goes into the level-1 parts, and as1CharacterPositioning later takes
// kRootYaw off the root's turn.
void asResetCharacterPosition(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!game_record_present(r, chr::kBytes)) return;  // no character record
  const int16_t m = cur_motion(r, 0);
  if (m == kNoMotion) return;
  const GuestAddr e = checked_motion_entry("asResetCharacterPosition", r, m);
  const int32_t bank = checked_bank("asResetCharacterPosition", r);
  if (e != 0 && bank >= 0) {
    ctx->set_a0(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(mem_read8(r + chr::kSlotNo)))));
    ctx->set_r64(kA1, mem_read64(e + mi::kBehavior));
    call_game(ctx, asFindBehaviorByCharacter);
    const GuestAddr beh = ctx->v0();
    if (beh != 0) {
      mh::Frame frame(ctx, kMatrixBytes);
      const GuestAddr M = frame.at(0);
      const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
      call_game_args(ctx, ExecuteAnimation, beh, data, M, 0, 0, 1, 0);
      const GuestAddr table = bank_table::word(data, bank_table::kModelParts);
      const GuestAddr pivot = pivot_of(ctx, table);
      if (pivot != 0) {
        // The last element arrives as a flag word, so its bits are saved before 1.0 makes the
        // matrix usable for points. Its first and third bytes gate the yaw, the whole word gates
        // the position: 0x100 keeps the old yaw yet still updates kRootPos.
        const uint32_t w = mem_read32(M + kMatrixLastElement);
        mem_write_f32(M + kMatrixLastElement, 1.0f);
        const int32_t old_yaw = static_cast<int32_t>(mem_read32(r + chr::kRootYaw));
        int32_t yaw = old_yaw;
        if (((w & 0xFF) + ((w >> 16) & 0xFF)) != 0) {
          call_game_args(ctx, asRadianByO, M + 16, 1);
          const float a = ctx->f(0);
          // Radians become negated units of 65536 to the turn, and the mask brings them into
          // 0..65535: -pi/2 gives 16384, +pi/2 gives -16384, kept as 49152.
          const float turns = ps2_div(mh::fmul(a, -65536.0f), kTwoPi);
          yaw = static_cast<int32_t>(static_cast<uint32_t>(ps2_float_to_int(turns)) & 0xFFFF);
        }
        const int32_t d = wrap_sub(yaw, old_yaw);
        mem_write32(r + chr::kRootYaw, static_cast<uint32_t>(yaw));
        if (w != 0) mh::store_vec(r + chr::kRootPos, mh::transform(mh::load_vec(pivot + mp::kRefPoint), M));
        call_game_args(ctx, asResetCharacterRotation, 0, root_of(table), d);
      }
    }
  }
  // Reached without a motion entry, bank, behaviour or pivot too; x, y and z then stay as they
  // were. Only a missing record or motion skips it.
  mem_write_f32(r + chr::kRootPos + 12, 1.0f);
}

// ns of the rotation reset on the optimised build, measured over parts scattered over memory
// (bench/copy_walks_bench.cpp BM_ResetCharacterRotation): a part's level read, and a level-1
// part's local matrix turned.
constexpr uint64_t kResetPartUnits = 10;
constexpr uint64_t kResetTurnUnits = 40;

// a1 = the first model part, a2 = the yaw: the level-1 parts turned by it, up to the part of a
// negative level. The walk's length comes from the part table: each part takes its cost from
// the frame's share, and once it is spent the reset ends where it stands.
void asResetCharacterRotation(Ctx* ctx) {
  const GuestAddr first = ctx->a1();
  const int32_t angle = ctx->s32(kA2);
  if (first == 0) return;
  mh::Frame frame(ctx, kMatrixBytes);
  const GuestAddr Q = frame.at(0);
  call_game_args(ctx, gaSetRotMatrixY, Q, angle);
  for (uint32_t n = 0; n < kModelPartWalkLimit; ++n) {
    const GuestAddr p = first + model_parts::kRecordBytes * n;
    if (!game_record_present(p, model_parts::kRecordBytes)) {
      log_printf("asResetCharacterRotation: model parts from %08X lie outside the game's memory", first);
      return;
    }
    // Each cost is taken before its work, so a part is either turned whole or left alone. A
    // level-1 part costs 10 + 40 = 50 units, another part 10.
    if (!work_take(kResetPartUnits, "asResetCharacterRotation")) return;
    const int16_t level = static_cast<int16_t>(mem_read16(p + mp::kLevel));
    if (level < 0) return;
    if (level == 1) {
      if (!work_take(kResetTurnUnits, "asResetCharacterRotation")) return;
      // The part's own matrix applies first and Q second, so its translation turns along with its
      // axes. The result replaces the matrix in place, so a second reset adds to the first.
      mh::mul_matrix_first_then(ctx, local_matrix(p), local_matrix(p), Q);
      mark_updated(p);
    }
  }
}

}  // namespace gm3::game
