// Script commands that fly a scripted arrow: an arrow model that is a character of its own,
// placed at a model part, held on a moving part and turned with it, pushed along its flight
// direction while it steers towards a target, and dropped where a hit was recorded.
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Vec;

constexpr GuestAddr kPathTurn = 0x0193A920;  // game data: the matrix L of the steered path
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kTargetPoint = 400;       // Character: FVector the arrows steer to
constexpr uint32_t kDirectionRow = 384;      // ModelPart: its first row is the part's direction
constexpr float kStep = 60.0f;
constexpr uint32_t kHitRecords = 32;         // BankHitData of a scene bank: its 32-byte hit records
constexpr int32_t kMostTurn = 400;           // angle units per call

using monster_commands::character_from_script;

// Part n of a bank, 0 when the bank has no model-part table.
GuestAddr part_of(int32_t bank, uint32_t n) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  // A table or part outside the game's memory is none: nothing is read or turned there.
  return model_parts::record_present(pModelPartsHeader.get(static_cast<uint32_t>(bank)), n);
}
// Part n of a character's own model.
GuestAddr own_part(GuestAddr chr, uint32_t n) {
  return part_of(static_cast<int16_t>(mem_read16(chr + character::kShapeBank)), n);
}

// x, y and z divided by their length; w kept.
Vec normalised(const Vec& v) {
  const float length = ps2_sqrt(util::square_sum(v));
  return {util::fdiv(v.x, length), util::fdiv(v.y, length), util::fdiv(v.z, length), v.w};
}

// The part's direction with x, y and z negated: the way the arrow flies.
Vec flight_direction(GuestAddr part) {
  const Vec row = util::load_vec(part + kDirectionRow);
  return {util::fneg(row.x), util::fneg(row.y), util::fneg(row.z), row.w};
}

// The character's position x, y, z moved by 60 x d, w from d.
void advance(GuestAddr chr, const Vec& from, const Vec& d) {
  Vec to = util::add_xyz(from, util::scale_xyz(d, kStep));
  to.w = d.w;
  util::store_vec(chr + character::kPos, to);
}

int32_t variable(Ctx* ctx, const XcmdArgs& args, uint32_t text, int32_t scope) {
  call_game_args(ctx, ssTrigGetVariable, static_cast<uint32_t>(args.number(text)) & 0xFFFFu, scope, args.bank());
  return ctx->v0_s32();
}

int32_t arc_cos_of(Ctx* ctx, GuestAddr a, GuestAddr b) { return util::arc_cos(ctx, util::inner_product(ctx, a, b)); }

}  // namespace

// [0] value, [1] global variable (low 16 bits).
void ssXcmd_SetArwRotMaxID(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t value = args.number(0);
  call_game_args(ctx, ssTrigSetVariable, static_cast<uint32_t>(args.number(1)) & 0xFFFFu, value, 1, args.bank());
  ctx->set_v0(1);
}

// [0] global variable holding the arrow character A, [1] part of the calling bank, [2] global
// hold variable: while the hold variable is 1 or more, A stands at the part facing its way
// (0, run again); below 1 the command ends.
void ssXcmd_ArrowSetStartPos(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssTrigCheckVariable, args.number(2), 1, 1, 4, args.bank());
  if (ctx->v0() != 0) return ctx->set_v0(1);
  const GuestAddr arrow = character_from_script("ssXcmd_ArrowSetStartPos", variable(ctx, args, 0, 1), logged);
  const GuestAddr part = part_of(args.bank(), static_cast<uint32_t>(args.number(1)));
  if (arrow == 0 || part == 0) return ctx->set_v0(1);
  mem_write32(arrow + character::kFacing, static_cast<uint32_t>(monster_commands::facing_of(ctx, part + kDirectionRow)));
  util::copy_quad(arrow + character::kPos, part + model_part::kWorldPos);
  ctx->set_v0(0);
}

// [0] bank variable holding the parent character P, [1] bank variable holding its part m,
// [2] arrow character A (11 or 12), [3] bank event, [4] part of A's model to turn: A stays on
// P's part and its part turns as that part turns, while the event is set (0); the first call
// that finds it clear ends the attachment (1).
void ssXcmd_ArrowSetChild(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr parent_chr = character_from_script("ssXcmd_ArrowSetChild", variable(ctx, args, 0, 0), logged);
  const int32_t m = variable(ctx, args, 1, 0);
  const int32_t a = args.number(2);
  const GuestAddr arrow = character_from_script("ssXcmd_ArrowSetChild", a, logged);
  const GuestAddr parent = parent_chr == 0 ? 0 : own_part(parent_chr, static_cast<uint32_t>(m));
  if (arrow == 0 || parent == 0) return ctx->set_v0(1);

  // Only arrow characters 11 and 12 have an attachment; any other is only placed.
  const int slot = a == 11 ? 0 : a == 12 ? 1 : -1;
  const GuestAddr flag = slot == 0 ? monster_commands::flag0.addr() : slot == 1 ? monster_commands::flag1.addr() : 0;
  if (slot >= 0) {
    const GuestAddr last = slot == 0 ? monster_commands::lastTargDir0.addr() : monster_commands::lastTargDir1.addr();
    const Vec c = normalised(util::load_vec(parent + kDirectionRow));
    if (mem_read32(flag) == 0) {
      mem_write32(flag, 1);
      util::store_vec(last, c);
    } else {
      util::Frame frame(ctx, 16 + 16 + kMatrixBytes);
      const GuestAddr c_at = frame.at(0), axis = frame.at(16), turn = frame.at(32);
      util::store_vec(c_at, c);
      util::store_vec(axis, util::cross(c, util::load_vec(last)));
      const int32_t angle = arc_cos_of(ctx, last, c_at);
      call_game_args(ctx, asMakeRotMatrixByQuartanion, turn, axis, angle);
      const GuestAddr turned = own_part(arrow, static_cast<uint32_t>(args.number(4)));
      if (turned != 0) util::mul_matrix_ga_order(ctx, turned + model_part::kLocalMatrix, turn, turned + model_part::kLocalMatrix);
      util::store_vec(last, c);
    }
  }
  util::copy_quad(arrow + character::kPos, parent + model_part::kWorldPos);
  call_game_args(ctx, ssTrigCheckEvent, static_cast<uint32_t>(args.number(3)) & 0xFFFFu, 0, args.bank());
  if (ctx->v0() != 0) return ctx->set_v0(0);
  if (flag != 0) mem_write32(flag, 0);
  ctx->set_v0(1);
}

// [0] arrow character A, [1] global variable holding the target character T, [2] part of A's
// model: the flight turns towards T's target point by at most 400 angle units, the part turns
// with it, and A advances 60 x the direction.
void ssXcmd_SetArrowPath(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  util::Frame frame(ctx, 3 * kMatrixBytes + 48);
  const GuestAddr l = frame.at(0), r = frame.at(kMatrixBytes), rl = frame.at(2 * kMatrixBytes);
  const GuestAddr d_at = frame.at(3 * kMatrixBytes), u_at = d_at + 16, axis = d_at + 32;
  for (uint32_t row = 0; row < 4; ++row) util::copy_quad(l + 16 * row, kPathTurn + 16 * row);
  const GuestAddr arrow = character_from_script("ssXcmd_SetArrowPath", args.number(0), logged);
  const GuestAddr target = character_from_script("ssXcmd_SetArrowPath", variable(ctx, args, 1, 1), logged);
  const GuestAddr part = arrow == 0 ? 0 : own_part(arrow, static_cast<uint32_t>(args.number(2)));
  if (target == 0 || part == 0) return ctx->set_v0(1);

  const Vec q = util::load_vec(arrow + character::kPos);
  const Vec d = flight_direction(part);
  const Vec u = normalised(util::sub_xyz(util::load_vec(target + kTargetPoint), q));
  util::store_vec(d_at, d);
  util::store_vec(u_at, u);
  util::store_vec(axis, util::cross(u, d));
  int32_t angle = arc_cos_of(ctx, d_at, u_at);
  if (angle > kMostTurn) angle = kMostTurn;
  call_game_args(ctx, asMakeRotMatrixByQuartanion, r, axis, angle);
  const Vec turned = util::transform(d, r);
  util::mul_matrix_ga_order(ctx, rl, l, r);  // R x L
  util::mul_matrix_ga_order(ctx, part + model_part::kLocalMatrix, rl, part + model_part::kLocalMatrix);
  advance(arrow, q, turned);
  ctx->set_v0(1);
}

// [0] arrow character A, [1] part of A's model: A advances 60 x the part's flight direction.
void ssXcmd_SetArrowPath2(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr arrow = character_from_script("ssXcmd_SetArrowPath2", args.number(0), logged);
  const GuestAddr part = arrow == 0 ? 0 : own_part(arrow, static_cast<uint32_t>(args.number(1)));
  if (part != 0) advance(arrow, util::load_vec(arrow + character::kPos), flight_direction(part));
  ctx->set_v0(1);
}

// [0] arrow character A, [1] bank variable holding a hit-record index k: A stands at the
// calling bank's hit record k.
void ssXcmd_ArrowSetHitPos(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr arrow = character_from_script("ssXcmd_ArrowSetHitPos", args.number(0), logged);
  const int32_t k = variable(ctx, args, 1, 0);
  const GuestAddr hits = monster_commands::bank_hit_data(args.bank());
  const GuestAddr records = hits == 0 ? 0 : mem_read32(hits + kHitRecords);
  if (arrow != 0 && records != 0) util::copy_quad(arrow + character::kPos, records + 32u * static_cast<uint32_t>(k));
  ctx->set_v0(1);
}

}  // namespace gm3::game
