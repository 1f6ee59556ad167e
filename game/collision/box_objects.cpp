// A character's box against one hit polygon (which corners straddle its plane, the shape
// test, the crossing point of a box edge with a triangle, the slide along the surface) and
// against every polygon of its check list, with the re-check that picks one of several
// contacts by moving the box back and forth along the move.
#include "game/collision/collision_steps.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ho = hit_object;
namespace obb = hit_obb;
namespace hc = hit_contact;

const float kCornerMargin = bits_float(0x3E99999A);  // 0.3
constexpr float kPreferredWidening = 5.0f;
constexpr int32_t kFullTurnWithin = 65014;
const float kMovedFar = bits_float(0x3C23D70A);      // 0.01: moveDelta squared
const float kShortMove = bits_float(0x3DCCCCCD);     // 0.1
constexpr int32_t kDepthLimit = 6;
// The check list walk's costs from the frame's work share, ns of the optimised build,
// measured with the polygons scattered over memory (bench/hit_walks_bench.cpp): an object of
// the list looked at (its kind and the pre-test), and its box test at its dearest (a box edge
// through a triangle's inside, or a rectangle met, its slide and contact recorded).
constexpr uint64_t kListedObjectUnits = 115;
constexpr uint64_t kObjectTestUnits = 760;

// Adds `delta` to the float32 fields of the preferred object's shape (its half-lengths).
void widen(GuestAddr h, uint32_t fields, float delta) {
  for (uint32_t k = 0; k < fields; ++k) {
    const GuestAddr at = h + ho::kWorldShape + ho::kShapeSideHalf + 4 * k;
    mem_write_f32(at, fadd(ps2_clamp(mem_read_f32(at)), delta));
  }
}

// One HitContact entry's fields copied to another (the unused tail stays).
void copy_contact(GuestAddr to, GuestAddr from, bool with_approach) {
  mem_write32(to + hc::kHitObject, mem_read32(from + hc::kHitObject));
  if (with_approach) mem_write32(to + hc::kApproach, mem_read32(from + hc::kApproach));
  copy_quad(to + hc::kSlideVector, from + hc::kSlideVector);
  copy_quad(to + hc::kRelativeMove, from + hc::kRelativeMove);
}

uint32_t check_one(Ctx* ctx, GuestAddr box, GuestAddr h, GuestAddr move, GuestAddr slide, GuestAddr preferred) {
  call_game_args(ctx, game::ssHitCheckOneObject, box, h, move, slide, preferred);
  return ctx->v0();
}

}  // namespace

// a0 = box (HitOBB layout), a1 = HitObject, a2 = move or 0, a3 = slide out, t0 = preferred
// object: v0 = 1 when the box touches the polygon; with a move, the slide along it to a3.
void ssHitCheckOneObject(Ctx* ctx) {
  const GuestAddr box = ctx->a0(), h = ctx->a1(), move = ctx->a2(), out = ctx->a3(), preferred = ctx->t0();
  if (!game_record_present(h, ho::kBytes)) {  // a polygon naming no record of the game's memory is not touched
    ctx->set_v0(0);
    return;
  }
  const GuestAddr normal = h + ho::kWorldNormal;
  const float plane = ps2_clamp(mem_read_f32(h + ho::kPlaneDist));

  // Which corners lie behind the plane: the first edge of the corner walk that crosses it.
  float d[8];
  float before = 0.0f, top = 0.0f;
  uint32_t j = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    d[i] = fsub(plane, inner_product(ctx, normal, box + obb::kCorner + 16 * i));
    if (j == 0 && fmul(d[i], before) < 0.0f) j = i;
    if (d[i] > top) {
      d[i] = fadd(d[i], kCornerMargin);
      top = d[i];
    }
    before = d[i];
  }
  if (j == 0) {
    ctx->set_v0(0);
    return;
  }

  const bool triangle = (mem_read32(h + ho::kFlags) & ho::kFlagTriangle) != 0;
  const bool is_preferred = h == preferred;
  const uint32_t fields = triangle ? 3 : 2;
  if (is_preferred) widen(h, fields, kPreferredWidening);
  call_game_args(ctx, triangle ? game::ssHitCheckOBB_TriangleSides : game::ssHitCheckOBB_Plane, box, h + ho::kWorldShape);
  const bool overlap = (ctx->v0() & 0xFFu) != 0;
  if (is_preferred) widen(h, fields, -kPreferredWidening);

  if (!overlap && !triangle) {
    ctx->set_v0(0);
    return;
  }
  if (!overlap) {
    // Where the edge from corner j - 1 to corner j meets the plane, and whether that point
    // lies inside the triangle: its corners seen from it add up to a full turn.
    Frame frame(ctx, 80);
    const GuestAddr edge = frame.at(0), units = frame.at(16);
    const Vec from = load_vec(box + obb::kCorner + 16 * (j - 1));
    const Vec e = sub_xyz(load_vec(box + obb::kCorner + 16 * j), from);
    store_vec(edge, e);
    const float den = inner_product(ctx, normal, edge);
    const float t = fdiv(d[j - 1], den);
    if (!(0.0f <= t) || !(t <= 1.0f)) {
      ctx->set_v0(0);
      return;
    }
    const Vec p = add_xyz(from, scale_xyz(e, t));
    for (uint32_t k = 0; k < 3; ++k)
      store_vec(units + 16 * k, util::normalise(sub_xyz(load_vec(h + ho::kWorldVertex + 16 * k), p)));
    int32_t turn = 0;
    for (uint32_t k = 0; k < 3; ++k)
      turn += util::arc_cos(ctx, inner_product(ctx, units + 16 * k, units + 16 * ((k + 1) % 3)));
    if (turn < kFullTurnWithin) {
      ctx->set_v0(0);
      return;
    }
  }

  if (move != 0 && game_record_present(out, 16)) {  // guard: no slide out to an absent vector
    const float k = fneg(inner_product(ctx, move, normal));
    const Vec n = load_vec(normal);
    const Vec slide = add_xyz(load_vec(move), scale_xyz(n, k));
    store_vec(out, {slide.x, slide.y, slide.z, n.w});
  }
  ctx->set_v0(1);
}

// a0 = character, a1 = scene HitData, a2 = slide out, a3 = preferred object: v0 = the
// polygon of the check list the box runs into (one of several chosen by the re-check), or 0.
void ssHitCheckAllObject(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), hit = ctx->a1(), out = ctx->a2(), preferred = ctx->a3();
  // A character, HitData or slide vector naming no record of the game's memory: no contact.
  if (!game_record_present(c, character::kBytes) || !game_record_present(hit, hit_data::kSceneBytes) ||
      !game_record_present(out, 16)) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr box = c + character::kHitObb;
  Frame frame(ctx, 80 + hc::kBytes * hc::kTableEntries);
  const GuestAddr move = frame.at(0), dir = frame.at(16), slide = frame.at(32), unit = frame.at(48), centre = frame.at(64),
                  table = frame.at(80);

  const Vec d = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
  store_vec(move, d);
  const float q = util::reciprocal_root(d);
  if (fdiv(1.0f, q) < kShortMove) copy_quad(dir, box + obb::kAxisZ);
  else store_vec(dir, scale_xyz(d, q));

  const GuestAddr list = mem_read32(hit + hit_data::kCheckList);
  // The count as far as the list lies in the game's memory.
  const int32_t count_word = static_cast<int32_t>(mem_read32(hit + hit_data::kCheckCount));
  const int32_t listed = count_word <= 0 ? 0 : static_cast<int32_t>(game_records_present(list, 4, static_cast<uint32_t>(count_word)));
  uint32_t count = 0;
  // Once the frame's share of work is spent the walk ends where it stands: the contacts found
  // so far are chosen from.
  for (int32_t i = 0; i < listed && static_cast<uint32_t>(i) < kHitWalkLimit; ++i) {
    if (!work_take(kListedObjectUnits, "ssHitCheckAllObject")) break;
    const GuestAddr h = mem_read32(list + 4 * static_cast<uint32_t>(i));
    if (!game_record_present(h, ho::kBytes)) continue;  // 0, or no polygon of the game's memory
    const bool moving = static_cast<int8_t>(mem_read8(h + ho::kKind)) == ho::kKindMoving;
    float approach = 0.0f;
    if (!(moving && inner_product(ctx, h + ho::kMoveDelta, h + ho::kMoveDelta) > kMovedFar)) {
      approach = inner_product(ctx, h + ho::kWorldNormal, dir);
      if (!(approach < 0.0f)) continue;
    }
    if (!work_take(kObjectTestUnits, "ssHitCheckAllObject")) break;
    if (check_one(ctx, box, h, move, slide, preferred) == 0) continue;
    if (count == hc::kTableEntries) {
      static LogOnce logged;
      if (logged.first())
        log_printf("ssHitCheckAllObject: more than %u contacts; the rest are not recorded", hc::kTableEntries);
      continue;
    }
    const GuestAddr entry = table + hc::kBytes * count;
    mem_write32(entry + hc::kHitObject, h);
    copy_quad(entry + hc::kSlideVector, slide);
    if (moving) {
      const Vec rel = sub_xyz(d, load_vec(h + ho::kMoveDelta));
      store_vec(entry + hc::kRelativeMove, rel);
      store_vec(unit, util::normalise(rel));
      approach = inner_product(ctx, h + ho::kWorldNormal, unit);
    } else {
      copy_quad(entry + hc::kRelativeMove, move);
    }
    mem_write_f32(entry + hc::kApproach, approach);
    ++count;
  }

  if (count == 0) {
    ctx->set_v0(0);
    return;
  }
  if (count >= 2) {
    copy_quad(centre, box + obb::kCenter);
    ctx->set_f(12, -2.0f);
    call_game_args(ctx, game::ssHitReCheckAllObject, c, centre, table, count, 0, preferred);
    copy_quad(box + obb::kCenter, centre);
  }
  copy_quad(out, table + hc::kSlideVector);
  ctx->set_v0(mem_read32(table + hc::kHitObject));
}

// a0 = character, a1 = the box centre as built, a2 = HitContact table, a3 = entries, t0 =
// depth, t1 = preferred object, f12 = k: narrows the contacts to one, in entry 0.
void ssHitReCheckAllObject(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), centre_at = ctx->a1(), table = ctx->a2(), preferred = ctx->t1();
  const uint32_t n = ctx->a3();
  const int32_t depth = ctx->s32(kT0);
  const float k = ps2_clamp(ctx->f(12));
  // guard: a character or contact table naming no record of the game's memory is not narrowed
  if (!game_record_present(c, character::kBytes) || n > hc::kTableEntries ||
      !game_record_present(table, hc::kBytes, (n == 0 ? 1 : n)))
    return;
  const GuestAddr box = c + character::kHitObb;
  auto entry = [&](uint32_t i) { return table + hc::kBytes * i; };

  if (depth >= kDepthLimit) {
    float best = ps2_clamp(mem_read_f32(entry(0) + hc::kApproach));
    // bound: a fixed table's size (the 64 entries of the hit contact table, n checked above)
    for (uint32_t i = 1; i < n; ++i) {
      if (mem_read32(entry(i) + hc::kHitObject) == preferred) {
        copy_contact(entry(0), entry(i), false);
        return;
      }
      const float approach = ps2_clamp(mem_read_f32(entry(i) + hc::kApproach));
      if (approach <= best) {
        copy_contact(entry(0), entry(i), false);
        best = approach;
      }
    }
    return;
  }

  const Vec centre = load_vec(centre_at);
  const float back = fsub(k, 1.0f);
  uint32_t kept = 0;
  // Each contact's box test takes its cost from the frame's work share (as the list's own);
  // once it is spent the narrowing ends where it stands, entry 0 (a contact either way, the
  // first or the first kept) the one chosen.
  for (uint32_t i = 0; i < n; ++i) {
    if (!work_take(kObjectTestUnits, "ssHitReCheckAllObject")) return;
    const Vec rel = load_vec(entry(i) + hc::kRelativeMove);
    const Vec moved = add_xyz(centre, scale_xyz(rel, back));
    store_vec(box + obb::kCenter, {moved.x, moved.y, moved.z, rel.w});
    if (check_one(ctx, box, mem_read32(entry(i) + hc::kHitObject), 0, 0, preferred) == 0) continue;
    if (kept != i) copy_contact(entry(kept), entry(i), true);
    ++kept;
  }
  if (kept == 1) return;
  const float step = fdiv(2.0f, static_cast<float>(ssPow_2data.get(static_cast<uint32_t>(depth))));
  ctx->set_f(12, kept >= 2 ? fsub(k, step) : fadd(k, step));
  call_game_args(ctx, game::ssHitReCheckAllObject, c, centre_at, table, kept >= 2 ? kept : n, depth + 1, preferred);
}

}  // namespace gm3::game
