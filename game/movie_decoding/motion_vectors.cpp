// Motion vectors of one macroblock: the variable-length codes through the IPU's VDEC, the
// fixed-length fields through the bit reader, and the reconstruction from the predictors in
// the slice's pmv array. All arithmetic is on 32-bit signed words as the console computes it.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;

int32_t s32_at(GuestAddr p) { return static_cast<int32_t>(mem_read32(p)); }
void put_s32(GuestAddr p, int32_t v) { mem_write32(p, static_cast<uint32_t>(v)); }

int32_t vdec(Ctx* ctx, GuestAddr st, uint32_t table) {
  call_game_args(ctx, _ipuVdec, st, table);
  return ctx->v0_s32();
}

// One component: motion_code, then its residual when there is one.
void component(Ctx* ctx, GuestAddr st, GuestAddr p, int32_t r_size, int32_t full_pel) {
  const int32_t code = vdec(ctx, st, kVdecMotionCode);
  const int32_t residual = r_size != 0 && code != 0 ? mpeg_next_bits(ctx, st, r_size) : 0;
  call_game_args(ctx, _decode_motion_vector, p, r_size, code, residual, full_pel);
}

}  // namespace

// a0 = state, a1 = code table (0-3). v0 = bits 0-15 of the VDEC result, sign-extended.
void _ipuVdec(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const uint32_t table = ctx->a1();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: no code
  ipu_ctrl_wait(ctx, st);
  mem_write32(ipu_reg::kCmd, kVdec | (table << 26));
  uint64_t r = mem_read64(ipu_reg::kCmd);
  mem_write32(st + kIpuDirty, ipu_dirty_entry(3));
  uint32_t passes = 0;
  while ((r >> 63) != 0 && ipu_failed_poll(ctx, st, &passes)) r = mem_read64(ipu_reg::kCmd);
  ipu_refresh_window_from_top(st);
  mem_write32(st + kVdecZero, static_cast<uint32_t>(r) == 0 ? 1 : 0);
  ctx->set_v0(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(r & 0xFFFF))));
}

// a0 = state. v0 = a dmvector (-1, 0 or 1).
void _dmVector(Ctx* ctx) { call_game_args(ctx, _ipuVdec, ctx->a0(), kVdecDmvector); }

// a0 = one PMV word, a1 = r_size, a2 = motion_code, a3 = motion_residual, t0 = full pel.
void _decode_motion_vector(Ctx* ctx) {
  const GuestAddr p = ctx->a0();
  const int32_t r_size = ctx->s32(kA1), code = ctx->s32(kA2), residual = ctx->s32(kA3), full_pel = ctx->s32(kT0);
  if (!game_record_present(p)) return;  // no predictor word to update
  const int32_t pred = full_pel != 0 ? s32_at(p) >> 1 : s32_at(p);
  const int32_t f16 = wrap_shl(16, r_size);
  int32_t v = pred;
  if (code > 0) {
    v = wrap_add(wrap_add(wrap_add(pred, wrap_shl(code - 1, r_size)), residual), 1);
    if (v >= f16) v = wrap_sub(v, wrap_shl(f16, 1));
  } else if (code < 0) {
    v = wrap_sub(pred, wrap_add(wrap_add(wrap_shl(wrap_sub(wrap_sub(0, code), 1), r_size), residual), 1));
    if (v < wrap_sub(0, f16)) v = wrap_add(v, wrap_shl(f16, 1));
  }
  put_s32(p, full_pel != 0 ? wrap_shl(v, 1) : v);
}

// a0 = state, a1 = PMV[r][s][0] (the vertical word follows), a2 = dmvector, a3 = r_size
// horizontal, t0 = r_size vertical, t1 = dual prime, t2 = field in frame, t3 = full pel.
void _motionVector(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), p = ctx->a1(), dmv = ctx->a2();
  const int32_t r_h = ctx->s32(kA3), r_v = ctx->s32(kT0), dual = ctx->s32(kT1), field_in_frame = ctx->s32(kT2),
                full_pel = ctx->s32(kT3);
  // The two words of the vector, and the dmvector pair when it is read, must lie in the game's
  // memory, as must the state the codes come through.
  if (!mpeg_state_present(st) || !game_record_present(p, 8) || (dual != 0 && !game_record_present(dmv, 8))) return;
  component(ctx, st, p, r_h, full_pel);
  if (dual != 0) {
    call_game_args(ctx, _dmVector, st);
    mem_write32(dmv, ctx->v0());
  }
  const int32_t code = vdec(ctx, st, kVdecMotionCode);
  const int32_t residual = r_v != 0 && code != 0 ? mpeg_next_bits(ctx, st, r_v) : 0;
  if (field_in_frame != 0) put_s32(p + 4, s32_at(p + 4) >> 1);
  call_game_args(ctx, _decode_motion_vector, p + 4, r_v, code, residual, full_pel);
  if (field_in_frame != 0) put_s32(p + 4, wrap_shl(s32_at(p + 4), 1));
  if (dual != 0) {
    call_game_args(ctx, _dmVector, st);
    mem_write32(dmv + 4, ctx->v0());
  }
}

// a0 = state, a1 = pmv, a2 = dmvector, a3 = fieldSelect, t0 = s, t1 = vector count, t2 = vector
// format, t3 = r_size horizontal; on the caller's stack: r_size vertical, dual prime, field in frame.
void _motionVectors(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), pmv = ctx->a1(), dmv = ctx->a2(), select = ctx->a3();
  const uint32_t s = ctx->t0();
  const int32_t count = ctx->s32(kT1), format = ctx->s32(kT2), r_h = ctx->s32(kT3);
  const GuestAddr args = ctx->sp();
  const int32_t r_v = s32_at(args), dual = s32_at(args + 8), field_in_frame = s32_at(args + 16);
  // The slice's pmv (8 words) and fieldSelect (4 words) arrays, and the state, in the game's memory.
  // s is the vector's direction, 0 forward or 1 backward.
  if (!mpeg_state_present(st) || !game_record_present(pmv, 32) || !game_record_present(select, 16) || s > 1) return;
  auto vector = [&](uint32_t index) {
    call_game_args(ctx, _motionVector, st, pmv + 4 * index, dmv, r_h, r_v, dual, field_in_frame, 0);
  };
  if (count != 1) {
    mem_write32(select + 4 * s, static_cast<uint32_t>(mpeg_next_bits(ctx, st, 1)));
    vector(2 * s);
    mem_write32(select + 4 * (2 + s), static_cast<uint32_t>(mpeg_next_bits(ctx, st, 1)));
    vector(4 + 2 * s);
    return;
  }
  if (format == 0 && dual == 0) {
    const uint32_t b = static_cast<uint32_t>(mpeg_next_bits(ctx, st, 1));
    mem_write32(select + 4 * (2 + s), b);
    mem_write32(select + 4 * s, b);
  }
  vector(2 * s);
  mem_write32(pmv + 4 * (4 + 2 * s), mem_read32(pmv + 4 * (2 * s)));
  mem_write32(pmv + 4 * (5 + 2 * s), mem_read32(pmv + 4 * (1 + 2 * s)));
}

}  // namespace gm3::game
