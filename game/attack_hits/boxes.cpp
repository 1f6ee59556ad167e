// The boxes of the attack check: an attack volume's box around its world rows, on request
// turned towards the attacking part's movement and stretched along it, and a character's
// whole-body box around all of its damage boxes.
#include "game/attack_hits/attack_steps.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace attack;
namespace hd = hit_data;
namespace atk = atk_hit_data;
namespace dmg = dmg_hit_data;

const float kShortestSweep = bits_float(0x3DCCCCCD);  // 0.1
// The boxes' costs from the frame's work share, ns of the optimised build, measured with the
// records scattered over memory (bench/hit_walks_bench.cpp): a block of four rows of a plain
// box, of a swept box (turned into the box's frame), and a damage box's corners taken into a
// whole-body box. A box whose build the share cuts is left as it was.
constexpr uint64_t kPlainBlockUnits = 16;
constexpr uint64_t kSweptBlockUnits = 55;
constexpr uint64_t kBodyBoxUnits = 230;

// The centre over row 0 of the frame F at `f`, half-lengths, both from the bounds.
void store_frame(GuestAddr box, GuestAddr f, const Bounds& b) {
  util::copy_quads(box + obb::kCenter, f, 4);
  store_vec(box + obb::kCenter, b.centre());
  store_vec(box + obb::kHalfExtent, b.half());
}

}  // namespace

// a0 = AtkHitData, a1 = sweep flag: the volume's box around its world rows in the attack
// template's frame; with the flag set and a movement ssHitBPos -> ssHitNPos longer than 0.1,
// in a frame whose third axis is the movement, reaching that much further along it.
void ssHitMakeAttackOBB(Ctx* ctx) {
  const GuestAddr volume = ctx->a0();
  if (!game_record_present(volume, atk::kRowCount + 2)) return;  // no volume, no box
  const bool sweep = ctx->a1() != 0;
  const GuestAddr box = volume + atk::kBox;
  const GuestAddr rows = mem_read32(volume + atk::kWorldRows);
  const int32_t n = s16_at(volume + atk::kRowCount);
  if (rows == 0) {
    static GroupLogOnce logged{g_reports};
    if (logged.first())
      log_printf("ssHitMakeAttackOBB: attack volume at %08X has no world rows; box left as it was", volume);
    return;
  }

  Frame frame(ctx, 288);
  const GuestAddr f = frame.at(0), u_at = frame.at(64), axis = frame.at(80), r = frame.at(96), r_inv = frame.at(160),
                  q = frame.at(224);
  util::copy_quads(f, kAttackBoxFrame.addr(), 4);
  const Vec d = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));

  float length = 0.0f;
  Vec u{};
  if (sweep) {
    const float rr = util::reciprocal_root(d);
    u = scale_xyz(d, rr);
    length = fdiv(1.0f, rr);
  }

  // A volume without rows gets the plain box of its row 0, as the plain box starts there.
  if (!sweep || !(length > kShortestSweep) || n <= 0) {
    // The rows' blocks of four, and row 0 alone when there are none.
    const uint32_t row_count = n > 0 ? static_cast<uint32_t>(n) : 0;
    const uint64_t row0_alone = row_count == 0 ? 1 : 0;
    if (!work_take((static_cast<uint64_t>(row_count) + 3) / 4 + row0_alone, kPlainBlockUnits, "ssHitMakeAttackOBB"))
      return;
    Bounds b(load_vec(rows));
    for (uint32_t i = 0; i < row_count; i += 4)
      for (uint32_t k = 0; k < 4; ++k) b.take(load_vec(rows + 16 * (i + k)));
    b.store_corners(box);
    store_frame(box, f, b);
    return;
  }

  if (!work_take((static_cast<uint64_t>(n) + 3) / 4, kSweptBlockUnits, "ssHitMakeAttackOBB")) return;
  // The rotation R that turns the movement onto the template's third axis, and back.
  const GuestAddr f3 = f + 48;
  store_vec(u_at, u);
  store_vec(axis, cross(load_vec(f3), u));
  const int32_t angle = util::arc_cos(ctx, inner_product(ctx, f3, u_at));
  call_game_args(ctx, game::asMakeRotMatrixByQuartanion, r, axis, angle);
  util::matrix_call(ctx, game::gaInversMatrix, r_inv, r);

  util::mul_matrix_ga_order(ctx, q, r, rows);
  Bounds b(load_vec(q));
  for (int32_t i = 0; i < n; i += 4) {
    if (i > 0) util::mul_matrix_ga_order(ctx, q, r, rows + 16 * static_cast<uint32_t>(i));
    for (uint32_t k = 0; k < 4; ++k) b.take(load_vec(q + 16 * k));
  }
  b.max.z = fadd(length, b.max.z);

  b.store_corners(box);
  util::mul_matrix_ga_order(ctx, box + obb::kCorner, r_inv, box + obb::kCorner);
  util::mul_matrix_ga_order(ctx, box + obb::kCorner + 64, r_inv, box + obb::kCorner + 64);
  store_vec(f, b.centre());
  store_vec(box + obb::kHalfExtent, b.half());
  util::mul_matrix_ga_order(ctx, box + obb::kCenter, r_inv, f);
}

// a0 = CharHitData: its whole-body box (centre, axes and half-lengths; never the corners)
// around the eight world corners of every damage box, in the body template's frame.
void ssHitMakeDamageOBB(Ctx* ctx) {
  const GuestAddr hit = ctx->a0();
  if (!game_record_present(hit)) return;
  const uint32_t n = mem_read8(hit + hd::kDamageCount);
  const GuestAddr list = mem_read32(hit + hd::kDamageVolumes), body = mem_read32(hit + hd::kWholeBodyBox);
  if (n == 0) return;
  if (list == 0 || !game_record_present(body, obb::kBoxBytes)) {
    static GroupLogOnce logged{g_reports};
    if (logged.first())
      log_printf("ssHitMakeDamageOBB: hit data at %08X has no damage list or body box; passed over", hit);
    return;
  }
  bool started = false;
  Bounds b(Vec{});
  // The list as far as it lies in the game's memory; a box that names no record of it is
  // passed over as a 0 one (logged by the transform of the same list).
  const uint32_t boxes = static_cast<uint32_t>(game_records_present(list, 4, n));
  // At most 255 boxes (an 8-bit count) of 9 accesses (the list's word, eight corners) and 230
  // units: 2,295 accesses and 58,650 units a call, below every judge's floor (8,192 accesses a
  // stretch, 32,768 a call; 4,000,000 units a call).
  if (!work_take(boxes, kBodyBoxUnits, "ssHitMakeDamageOBB")) return;
  for (uint32_t i = 0; i < boxes; ++i) {
    const GuestAddr world = mem_read32(list + 4 * i);
    if (!game_record_present(world, dmg::kWorldBox + obb::kCenter)) continue;
    const GuestAddr corners = world + dmg::kWorldBox + obb::kCorner;
    if (!started) {
      b = Bounds(load_vec(corners));
      started = true;
    }
    for (uint32_t k = 0; k < 8; ++k) b.take(load_vec(corners + 16 * k));
  }
  if (!started) return;
  store_frame(body, kBodyBoxFrame.addr(), b);
}

}  // namespace gm3::game
