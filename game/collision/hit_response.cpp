// The response of movement collision: one level of the recursive hit check (box, cells,
// check list, contact, push-out and slide, then the horizontal and vertical parts of the
// slide one level deeper), the push-out and slide of one contact, and the push of the player
// away from another character.
#include "game/collision/collision_steps.h"
#include "game/triggers/character.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ch = character;
namespace ho = hit_object;
namespace obb = hit_obb;

constexpr int32_t kDepthLimit = 6;
constexpr int32_t kStaticOnlyDepth = 5;
constexpr uint32_t kChoose = 0xFFFFFFFFu;
const float kTiny = bits_float(0x3A83126F);        // 0.001
const float kSlideMin = bits_float(0x3C23D70A);    // 0.01: a slide part's squared length
const float kFacingAgainst = bits_float(0xBECCCCCD);  // -0.4
const float kEnlarge = bits_float(0x3FC00000);     // 1.5
const float kClearance = bits_float(0x3E99999A);   // 0.3

void make_box(Ctx* ctx, GuestAddr c, GuestAddr hit, uint32_t lengthen, GuestAddr yaw, GuestAddr pitch) {
  call_game_args(ctx, game::ssMakeCharOBB, c, hit, lengthen, yaw, pitch);
}

// The box rebuilt while ssHitNPos is borrowed to point one unit along `toward` from the base.
void make_box_toward(Ctx* ctx, GuestAddr c, GuestAddr hit, GuestAddr yaw, GuestAddr pitch, const Vec& toward, GuestAddr keep) {
  copy_quad(keep, ssHitNPos);
  store_vec(ssHitNPos, add_xyz(toward, load_vec(ssHitBPos)));
  make_box(ctx, c, hit, 0, yaw, pitch);
  copy_quad(ssHitNPos, keep);
}

float magnitude(float p) { return p < 0.0f ? fneg(p) : p; }

}  // namespace

// a0 = C, a1 = room HitData, a2 = C's own HitData, a3 = room parts base, t0 = &yaw, t1 =
// &pitch, t2 = depth, t3 = previous contact: v0 = the HitObject that stopped the move at the
// deepest level that met one, or 0. The move runs from ssHitBPos to ssHitNPos.
void ssHitCheckAndProcess(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), sh = ctx->a1(), oh = ctx->a2(), sp = ctx->a3();
  const GuestAddr yaw = ctx->t0(), pitch = ctx->t1(), previous = ctx->t3();
  const int32_t depth = ctx->s32(kT2);
  // A character, room HitData or angle word naming no record of the game's memory: no contact.
  if (depth >= kDepthLimit || !game_record_present(c, ch::kBytes) || !game_record_present(sh, hit_data::kSceneBytes) ||
      !game_record_present(yaw) || !game_record_present(pitch)) {
    ctx->set_v0(0);
    return;
  }
  Frame frame(ctx, 160);
  const GuestAddr slide = frame.at(0), hs = frame.at(16), vs = frame.at(32), ms = frame.at(48), keep = frame.at(64),
                  result_at = frame.at(80), rot = frame.at(96);

  make_box(ctx, c, oh, 1, yaw, pitch);
  mem_write8(c + ch::kHitObb + obb::kCellCount, 0);
  mem_write32(sh + hit_data::kCheckCount, 0);
  call_game_args(ctx, game::ssGetCharSpaceCell, c, sp, sh);
  call_game_args(ctx, game::ssAddHitDataToCheckList, c, sp, sh, depth == kStaticOnlyDepth ? 0 : 1);
  call_game_args(ctx, game::ssHitCheckAllObject, c, sh, slide, previous);
  const GuestAddr obj = ctx->v0();
  if (!game_record_present(obj, ho::kBytes)) {  // no polygon met (or none in the game's memory)
    ctx->set_v0(0);
    return;
  }
  mem_write32(result_at, obj);
  const uint32_t flags = mem_read32(obj + ho::kFlags);

  if ((flags & ho::kFlagFloorForm) == 0) {
    mem_write32(yaw, kChoose);
    mem_write32(pitch, kChoose);
    const Vec p = load_vec(slide);
    const float q = util::reciprocal_root(p);
    if (!(fdiv(1.0f, q) > kTiny)) make_box(ctx, c, oh, 0, yaw, pitch);
    else make_box_toward(ctx, c, oh, yaw, pitch, scale_xyz(p, q), keep);
  } else {
    if ((flags & ho::kFlagEnlarge) != 0) {
      util::matrix_call(ctx, game::gaSetRotMatrixY, rot, mem_read32(c + ch::kFacing));
      if (inner_product(ctx, rot + kFMatrixRow2, obj + ho::kWorldNormal) < kFacingAgainst)
        store_vec(slide, scale_xyz(load_vec(slide), kEnlarge));
    }
    mem_write32(yaw, kChoose);
    mem_write32(pitch, kChoose);
    make_box_toward(ctx, c, oh, yaw, pitch, load_vec(obj + ho::kWorldNormal), keep);
  }

  call_game_args(ctx, game::ssHitCalcSlidePos2, oh, c + ch::kHitObb, obj, slide);
  call_game_args(ctx, game::ssSplitVectorHandV, hs, vs, slide);
  mem_write32(obj + ho::kFlags, mem_read32(obj + ho::kFlags) | ho::kFlagInProcess);

  auto deeper = [&] {
    call_game_args(ctx, game::ssHitCheckAndProcess, c, sh, oh, sp, yaw, pitch, depth + 1, previous);
    if (ctx->v0() != 0) mem_write32(result_at, ctx->v0());
  };
  const Vec h = load_vec(hs);
  if (square_sum(h) > kSlideMin) {
    store_vec(ssHitNPos, add_xyz(h, load_vec(ssHitBPos)));
    mem_write32(yaw, kChoose);
    mem_write32(pitch, 0);
    deeper();
    const Vec m = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
    if (square_sum(m) != 0.0f) {
      store_vec(ssHitBPos, add_xyz(m, load_vec(ssHitBPos)));
      store_vec(ms, m);
      call_game_args(ctx, game::ssMoveAllHitObjCoordinate, oh, ms);
    }
  }
  const Vec v = load_vec(vs);
  if (square_sum(v) > kSlideMin) {
    store_vec(ssHitNPos, add_xyz(v, load_vec(ssHitBPos)));
    mem_write32(pitch, kChoose);
    deeper();
  }
  mem_write32(obj + ho::kFlags, mem_read32(obj + ho::kFlags) & ~ho::kFlagInProcess);
  ctx->set_v0(mem_read32(result_at));
}

// a0 = C's own HitData, a1 = C's HitOBB, a2 = the HitObject met, a3 = slide vector P (in and
// out): moves ssHitBPos (and the collision points) out of the polygon's plane with a margin
// and sets ssHitNPos to the slide from there.
void ssHitCalcSlidePos2(Ctx* ctx) {
  const GuestAddr oh = ctx->a0(), box = ctx->a1(), obj = ctx->a2(), p_at = ctx->a3();
  if (!game_record_present(p_at, 16)) return;  // no slide vector to move out along
  const GuestAddr normal = obj + ho::kWorldNormal;
  Frame frame(ctx, 80);
  const GuestAddr unit = frame.at(0), half_axis = frame.at(16), disp = frame.at(64);

  const Vec mv = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
  const float q = util::reciprocal_root(mv);
  const Vec u = scale_xyz(mv, q);
  const float length = fdiv(1.0f, q);
  store_vec(unit, u);

  // The box's reach along the normal: Y, X, Z in this order.
  for (uint32_t k = 0; k < 3; ++k)
    store_vec(half_axis + 16 * k, scale_xyz(load_vec(box + obb::kAxisX + 16 * k), ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k))));
  const float reach = fadd(fadd(magnitude(inner_product(ctx, half_axis + 16, normal)), magnitude(inner_product(ctx, half_axis, normal))),
                           magnitude(inner_product(ctx, half_axis + 32, normal)));
  const float depth = fsub(fadd(fadd(reach, ps2_clamp(mem_read_f32(obj + ho::kPlaneDist))), kClearance),
                           inner_product(ctx, normal, box + obb::kCenter));

  const Vec n = load_vec(normal);
  Vec e;
  if (length == 0.0f) {
    e = scale_xyz(n, depth);
  } else {
    const float k = inner_product(ctx, normal, unit);
    if (!(magnitude(k) > kTiny)) {
      e = {0, 0, 0, 1};
    } else {
      const float t = fdiv(depth, k);
      if (t <= 0.0f) {
        e = scale_xyz(n, depth);
      } else {
        e = scale_xyz(u, t);
        const float l = fdiv(1.0f, util::reciprocal_root(e));
        if (l > length) {
          store_vec(p_at, mv);
          return;
        }
        store_vec(p_at, scale_xyz(load_vec(p_at), fdiv(fsub(length, l), length)));
      }
    }
  }
  store_vec(ssHitBPos, add_xyz(e, load_vec(ssHitBPos)));
  store_vec(disp, e);
  call_game_args(ctx, game::ssMoveAllHitObjCoordinate, oh, disp);

  const uint32_t flags = mem_read32(obj + ho::kFlags);
  const Vec p = load_vec(p_at);
  if ((flags & ho::kFlagStopSlide) != 0 || ((flags & ho::kFlagFloorForm) != 0 && p.y < 0.0f)) {
    copy_quad(ssHitNPos, ssHitBPos);
    store_vec(p_at, {0, 0, 0, 1});
  } else {
    store_vec(ssHitNPos, add_xyz(p, load_vec(ssHitBPos)));
  }
}

// a0 = moving character A, a1 = other character B, a2 = A's HitData: v0 = 1 when A's step
// was pushed out of B (or, for a crawling player, undone).
void ssColCheckChar_Chara(Ctx* ctx) {
  const GuestAddr a = ctx->a0(), b = ctx->a1(), a_hit = ctx->a2();
  // A character naming no record of the game's memory meets nothing: no box is built, nothing
  // written (its box, its facing word).
  if (!game_record_present(a, ch::kBytes) || !game_record_present(b, ch::kBytes) ||
      mem_read16(a + ch::kSceneNo) != mem_read16(b + ch::kSceneNo)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t b_bank = static_cast<int16_t>(mem_read16(b + ch::kShapeBank));
  const GuestAddr b_hit = valid_bank(b_bank) ? bank_hit_data(b_bank) : 0;
  if (b_hit == 0) {
    static LogOnce logged;
    if (logged.first())
      log_printf("ssColCheckChar_Chara: character at %08X (bank %d) has no hit data; not tested", b, b_bank);
    ctx->set_v0(0);
    return;
  }
  Frame frame(ctx, 32);
  const GuestAddr yaw = frame.at(0), pitch = frame.at(4), keep = frame.at(16);
  mem_write32(yaw, 0);
  mem_write32(pitch, 0);
  make_box(ctx, a, a_hit, 1, yaw, pitch);
  copy_quad(keep, ssHitNPos);
  copy_quad(ssHitNPos, ssHitBPos);
  make_box(ctx, b, b_hit, 0, yaw, pitch);
  copy_quad(ssHitNPos, keep);

  const GuestAddr box_a = a + ch::kHitObb, box_b = b + ch::kHitObb;
  Vec d = sub_xyz(load_vec(box_a + obb::kCenter), load_vec(box_b + obb::kCenter));
  const float dy = magnitude(d.y);
  d.y = 0.0f;
  const float q = util::reciprocal_root(d);
  const Vec u = scale_xyz(d, q);
  const float dist = fdiv(1.0f, q);
  auto half = [](GuestAddr box, uint32_t k) { return ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k)); };
  const float overlap = fsub(fadd(half(box_b, 2), half(box_a, 2)), dist);
  if (!(overlap > 0.0f) || !(fadd(half(box_b, 1), half(box_a, 1)) > dy)) {
    ctx->set_v0(0);
    return;
  }
  if (mem_read8(a + ch::kSlotNo) == 0) {
    call_game_args(ctx, game::ssAI_IsHaiHaiPlaying, a);
    if (ctx->v0() != 0) {
      copy_quad(ssHitBPos, a + ch::kPrevPos);
      copy_quad(ssHitNPos, a + ch::kPrevPos);
      mem_write32(a + ch::kFacing, mem_read32(a + ch::kPrevFacing));
      ctx->set_v0(1);
      return;
    }
  }
  const Vec np = add_xyz(load_vec(ssHitNPos), scale_xyz(u, overlap));
  store_vec(ssHitNPos, {np.x, np.y, np.z, u.w});
  ctx->set_v0(1);
}

}  // namespace gm3::game
