// Packed key values: the 16-bit forms that animation data keeps its keys in, their
// unpacking and packing, and the interpolation between two keys, singly and in runs.
#include <initializer_list>

#include "game/animation/anim_math.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

using anim::fadd;
using anim::fdiv;
using anim::fint;
using anim::fmul;
using anim::fsqrt;
using anim::Quad;

namespace {

constexpr float kOne = 1.0f;
constexpr uint32_t kOneBits = 0x3F800000u;
constexpr float kFloat0_7_9Scale = 512.0f;
constexpr float kFloat0_7_9Unscale = 1.0f / 512.0f;
constexpr float kFloat1_1_14Scale = 16384.0f;
constexpr float kFloat1_1_14Unscale = 1.0f / 16384.0f;
constexpr float kUvUnscale = 1.0f / 1024.0f;
constexpr float kFltMax = 3.4028234663852886e38f;
// No run in the game's data comes near this; a larger count is a corrupt record.
constexpr uint32_t kMaxRun = 1u << 20;

int32_t read_s16(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

// Fixed point: float(field) x 2^-n in, trunc(value x 2^n) with the low 16 bits kept out.
float unpack_fixed(int32_t field, float unscale) { return fmul(fint(field), unscale); }
uint16_t pack_fixed(float v, float scale) { return static_cast<uint16_t>(ps2_float_to_int(fmul(v, scale))); }

// The scales of n fraction bits: the float of the signed integer 1 << (n mod 32) and its
// reciprocal (n = 31 gives the negative scale of the sign bit).
float trans_scale(uint32_t n) { return fint(static_cast<int32_t>(1u << (n & 31u))); }
float trans_unscale(uint32_t n) { return fdiv(kOne, trans_scale(n)); }

Quad unpack_trans(GuestAddr zip, float unscale, uint32_t w_bits) {
  Quad q;
  q.w[0] = float_bits(unpack_fixed(read_s16(zip + kZipX), unscale));
  q.w[1] = float_bits(unpack_fixed(read_s16(zip + kZipY), unscale));
  q.w[2] = float_bits(unpack_fixed(read_s16(zip + kZipZ), unscale));
  q.w[3] = w_bits;
  return q;
}
void pack_trans(GuestAddr zip, const Quad& q, float scale) {
  mem_write16(zip + kZipX, pack_fixed(q.f(0), scale));
  mem_write16(zip + kZipY, pack_fixed(q.f(1), scale));
  mem_write16(zip + kZipZ, pack_fixed(q.f(2), scale));
}

// ZipVECTOR_XYZ: the upper halves of the floats' bit patterns.
Quad unpack_vector(GuestAddr zip, uint32_t w_bits) {
  Quad q;
  q.w[0] = static_cast<uint32_t>(mem_read16(zip + kZipX)) << 16;
  q.w[1] = static_cast<uint32_t>(mem_read16(zip + kZipY)) << 16;
  q.w[2] = static_cast<uint32_t>(mem_read16(zip + kZipZ)) << 16;
  q.w[3] = w_bits;
  return q;
}
void pack_vector(GuestAddr zip, const Quad& q) {
  mem_write16(zip + kZipX, static_cast<uint16_t>(q.w[0] >> 16));
  mem_write16(zip + kZipY, static_cast<uint16_t>(q.w[1] >> 16));
  mem_write16(zip + kZipZ, static_cast<uint16_t>(q.w[2] >> 16));
}

Quad unpack_quat(GuestAddr zip) {
  Quad q;
  for (uint32_t i = 0; i < 4; ++i) q.w[i] = float_bits(unpack_fixed(read_s16(zip + 2 * i), kFloat1_1_14Unscale));
  return q;
}
void pack_quat(GuestAddr zip, const Quad& q) {
  for (uint32_t i = 0; i < 4; ++i) mem_write16(zip + 2 * i, pack_fixed(q.f(static_cast<int>(i)), kFloat1_1_14Scale));
}

Quad unpack_uv(GuestAddr zip) {
  Quad q;
  q.w[0] = float_bits(unpack_fixed(read_s16(zip + kZipUvU), kUvUnscale));
  q.w[1] = float_bits(unpack_fixed(read_s16(zip + kZipUvV), kUvUnscale));
  q.w[2] = float_bits(fint(read_s16(zip + kZipUvP)));
  q.w[3] = float_bits(fint(read_s16(zip + kZipUvQ)));
  return q;
}

// The two weights of an InterpolationWeights record.
struct Weights {
  float w0, w1;
};
Weights load_weights(GuestAddr record) {
  const Quad q = anim::load_quad(record);
  return {q.f(0), q.f(1)};
}

// The four-component interpolation: A itself when A and B are equal as floats, else
// A w0 + B w1 per component, the product A w0 formed first.
Quad interpolate(const Quad& a, const Quad& b, const Weights& w) {
  bool equal = true;
  for (int i = 0; i < 4; ++i) equal = equal && a.f(i) == b.f(i);
  if (equal) return a;
  Quad r;
  for (int i = 0; i < 4; ++i) r.w[i] = float_bits(fadd(fmul(a.f(i), w.w0), fmul(b.f(i), w.w1)));
  return r;
}

// x, y and z scaled to unit length (w kept); a zero vector stays zero.
Quad renormalise(const Quad& v) {
  const float x = v.f(0), y = v.f(1), z = v.f(2);
  float s = fmul(x, x);
  s = fadd(s, fmul(y, y));
  s = fadd(s, fmul(z, z));
  const float root = fsqrt(s);
  const float q = root == 0.0f ? kFltMax : fdiv(kOne, root);
  Quad r = v;
  r.w[0] = float_bits(fmul(x, q));
  r.w[1] = float_bits(fmul(y, q));
  r.w[2] = float_bits(fmul(z, q));
  return r;
}

bool run_count_ok(const char* routine, uint32_t count) {
  if (count <= kMaxRun) return true;
  log_printf("%s: a run of %u elements is beyond any animation; nothing written", routine, count);
  return false;
}

// Whether the results of a run of count elements of stride bytes at out lie in the game's
// memory (count is at most kMaxRun, so the extent fits 32 bits); an empty run writes nothing.
bool run_results_present(GuestAddr out, uint32_t count, uint32_t stride) {
  return count == 0 || game_record_present(out, stride, count);
}

// The units of an element of each run: its time over half the longest run (2^19 elements, the
// arrays apart, keys that differ everywhere and none marked), the caches emptied first, on a
// loaded machine (bench/caller_counts_bench.cpp BM_PackedKeyRun), rounded up with room.
constexpr uint64_t kZipNormalUnits = 90;         // 81 ns: both keys unpacked, renormalised
constexpr uint64_t kVectorZipNormalUnits = 66;   // 60 ns
constexpr uint64_t kZipTransUnits = 50;          // 45 ns
constexpr uint64_t kVectorZipTransUnits = 30;    // 27 ns, marked or not
constexpr uint64_t kVectorUnits = 26;            // 14 ns, 23.5 ns marked
constexpr uint64_t kUnpackUnits = 10;            // 7.6-8.8 ns, a key unpacked

// Whether a run of count elements is made: a count beyond any animation, results that do not
// lie in the game's memory or a share that cannot give the run leave every result as it is. The
// count is the caller's, so the run takes its cost from the frame's work share before its first
// element.
// A source array a wrong pointer puts off plain memory (the hardware's windows and registers,
// unmapped space) is read through the slow paths an access at a time: each of its elements there
// takes a slow read's units for each of its reads past the element's own units (a packed key's
// three halfwords and a marker's, a vector's four words).
struct Source {
  GuestAddr at;
  uint32_t stride;
  uint64_t reads;
};
uint64_t slow_reads(uint32_t count, std::initializer_list<Source> sources) {
  uint64_t reads = 0;
  for (const Source& s : sources) reads += libc::records_off_fast_paths(s.at, s.stride, count) * s.reads;
  return reads;
}
bool run_ready(const char* routine, uint32_t count, GuestAddr out, uint32_t stride, uint64_t units_an_element,
               std::initializer_list<Source> sources) {
  return run_count_ok(routine, count) && run_results_present(out, count, stride) &&
         work_take(count, units_an_element, routine) &&
         work_take(slow_reads(count, sources), libc::kSlowByteUnits, routine);
}

// The guest frame of the single-value interpolations: two unpacked keys and the result.
struct KeyFrame {
  uint32_t saved_sp, a, b, result;
};
KeyFrame open_frame(Ctx* ctx) {
  const uint32_t sp = ctx->sp();
  const uint32_t frame = sp - 64;
  ctx->set_sp(frame);
  return {sp, frame, frame + 16, frame + 32};
}

// Interpolates the quadwords at f.a and f.b into f.result with the game function fn.
void call_interpolator(Ctx* ctx, const KeyFrame& f, GuestFn fn, GuestAddr weights) {
  ctx->set_a0(f.result);
  ctx->set_a1(f.a);
  ctx->set_a2(f.b);
  ctx->set_a3(weights);
  call_game(ctx, fn);
  ctx->set_sp(f.saved_sp);
}

// asInterpolateNumber on two unpacked numbers.
float interpolate_number(Ctx* ctx, float a, float b, GuestAddr weights) {
  ctx->set_f(12, a);
  ctx->set_f(13, b);
  ctx->set_a0(weights);
  call_game(ctx, game::asInterpolateNumber);
  return ps2_clamp(ctx->f(0));
}

}  // namespace

// ---- One value: unpacking and packing -------------------------------------------------

void asZipFloat0_7_9X2Float(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 4)) return;
  mem_write_f32(ctx->a0(), unpack_fixed(mem_read16(ctx->a1()), kFloat0_7_9Unscale));
}
void asFloat2ZipFloat0_7_9X(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 2)) return;
  mem_write16(ctx->a0(), pack_fixed(anim::ld_f32(ctx->a1()), kFloat0_7_9Scale));
}
void asZipFloat1_1_14X2Float(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 4)) return;
  mem_write_f32(ctx->a0(), unpack_fixed(read_s16(ctx->a1()), kFloat1_1_14Unscale));
}
void asFloat2ZipFloat1_1_14X(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 2)) return;
  mem_write16(ctx->a0(), pack_fixed(anim::ld_f32(ctx->a1()), kFloat1_1_14Scale));
}
void asZipQuat2Quat(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  anim::store_quad(ctx->a0(), unpack_quat(ctx->a1()));
}
void asQuat2ZipQuat(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 8)) return;
  pack_quat(ctx->a0(), anim::load_quad(ctx->a1()));
}
void asZipTrans2Trans_XYZ0(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  anim::store_quad(ctx->a0(), unpack_trans(ctx->a1(), trans_unscale(ctx->a2()), 0));
}
void asZipTrans2Trans_XYZ1(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  anim::store_quad(ctx->a0(), unpack_trans(ctx->a1(), trans_unscale(ctx->a2()), kOneBits));
}
void asTrans2ZipTrans_XYZ(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), kZipXyzBytes)) return;
  pack_trans(ctx->a0(), anim::load_quad(ctx->a1()), trans_scale(ctx->a2()));
}

// a0 = four floats (4-byte aligned), a1 = ZipUV.
void asZipUV2UV(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  const Quad uv = unpack_uv(ctx->a1());
  for (uint32_t i = 0; i < 4; ++i) mem_write32(ctx->a0() + 4 * i, uv.w[i]);
}
// a0 = ZipUV_R (2-byte aligned), a1 = float u, v: copied bit for bit.
void asUV2ZipUV_R(Ctx* ctx) {
  const uint32_t u = mem_read32(ctx->a1()), v = mem_read32(ctx->a1() + 4);
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 8)) return;
  mem_write16(out + 0, static_cast<uint16_t>(u));
  mem_write16(out + 2, static_cast<uint16_t>(u >> 16));
  mem_write16(out + 4, static_cast<uint16_t>(v));
  mem_write16(out + 6, static_cast<uint16_t>(v >> 16));
}
void asZipVECTOR2VECTOR_XYZ0(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  anim::store_quad(ctx->a0(), unpack_vector(ctx->a1(), 0));
}
void asZipVECTOR2VECTOR_XYZ1(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  anim::store_quad(ctx->a0(), unpack_vector(ctx->a1(), kOneBits));
}
void asVECTOR2ZipVECTOR_XYZ(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), kZipXyzBytes)) return;
  pack_vector(ctx->a0(), anim::load_quad(ctx->a1()));
}

// ---- One value: interpolation ---------------------------------------------------------

// f12 = A, f13 = B, a0 = weights; f0 = A when A equals B, else A w0 + B w1.
void asInterpolateNumber(Ctx* ctx) {
  const float a = ps2_clamp(ctx->f(12)), b = ps2_clamp(ctx->f(13));
  if (a == b) {
    ctx->fpr[0] = ctx->fpr[12];
    return;
  }
  const Weights w = load_weights(ctx->a0());
  ctx->set_f(0, fadd(fmul(a, w.w0), fmul(b, w.w1)));
}

// a0 = result, a1 = A, a2 = B, a3 = weights; both read before the result is written.
void asInterpolateVector(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;
  const Quad a = anim::load_quad(ctx->a1());
  const Quad b = anim::load_quad(ctx->a2());
  anim::store_quad(ctx->a0(), interpolate(a, b, load_weights(ctx->a3())));
}

void asInterpolateZipFloat0_7_9X(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 2)) return;
  const float a = unpack_fixed(mem_read16(ctx->a1()), kFloat0_7_9Unscale);
  const float b = unpack_fixed(mem_read16(ctx->a2()), kFloat0_7_9Unscale);
  mem_write16(out, pack_fixed(interpolate_number(ctx, a, b, ctx->a3()), kFloat0_7_9Scale));
}

void asInterpolateZipFloat1_1_14X(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 2)) return;
  const float a = unpack_fixed(read_s16(ctx->a1()), kFloat1_1_14Unscale);
  const float b = unpack_fixed(read_s16(ctx->a2()), kFloat1_1_14Unscale);
  mem_write16(out, pack_fixed(interpolate_number(ctx, a, b, ctx->a3()), kFloat1_1_14Scale));
}

// The spherical interpolation of two packed quaternions (QuatSlerp writes the angle into
// the caller's weights record).
void asQuatSlerpZipVECTOR(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), weights = ctx->a3();
  if (!game_record_present(out, 8)) return;
  const Quad a = unpack_quat(ctx->a1()), b = unpack_quat(ctx->a2());
  const KeyFrame f = open_frame(ctx);
  anim::store_quad(f.a, a);
  anim::store_quad(f.b, b);
  call_interpolator(ctx, f, game::QuatSlerp, weights);
  pack_quat(out, anim::load_quad(f.result));
}

// t0 = n fraction bits.
void asInterpolateZipTrans_XYZ(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), weights = ctx->a3();
  if (!game_record_present(out, kZipXyzBytes)) return;
  const uint32_t n = ctx->t0();
  const float unscale = trans_unscale(n);
  const Quad a = unpack_trans(ctx->a1(), unscale, kOneBits), b = unpack_trans(ctx->a2(), unscale, kOneBits);
  const KeyFrame f = open_frame(ctx);
  anim::store_quad(f.a, a);
  anim::store_quad(f.b, b);
  call_interpolator(ctx, f, game::asInterpolateVector, weights);
  pack_trans(out, anim::load_quad(f.result), trans_scale(n));
}

// a0 = ZipUV_R result, a1, a2 = ZipUV keys: the interpolated u and v as floats.
void asInterpolateZipUV(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), weights = ctx->a3();
  if (!game_record_present(out, 8)) return;
  const Quad a = unpack_uv(ctx->a1()), b = unpack_uv(ctx->a2());
  const KeyFrame f = open_frame(ctx);
  anim::store_quad(f.a, a);
  anim::store_quad(f.b, b);
  call_interpolator(ctx, f, game::asInterpolateVector, weights);
  const Quad r = anim::load_quad(f.result);
  mem_write16(out + 0, static_cast<uint16_t>(r.w[0]));
  mem_write16(out + 2, static_cast<uint16_t>(r.w[0] >> 16));
  mem_write16(out + 4, static_cast<uint16_t>(r.w[1]));
  mem_write16(out + 6, static_cast<uint16_t>(r.w[1] >> 16));
}

void asInterpolateZipVECTOR_XYZ(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), weights = ctx->a3();
  if (!game_record_present(out, kZipXyzBytes)) return;
  const Quad a = unpack_vector(ctx->a1(), 0), b = unpack_vector(ctx->a2(), 0);
  const KeyFrame f = open_frame(ctx);
  anim::store_quad(f.a, a);
  anim::store_quad(f.b, b);
  call_interpolator(ctx, f, game::asInterpolateVector, weights);
  pack_vector(out, anim::load_quad(f.result));
}

// ---- Runs -----------------------------------------------------------------------------
// Elements in ascending order, each finished before the next; FVector arrays advance 16
// bytes, packed arrays 6. The interpolating runs take count in t0 and n in t1.

// a0 = results, a1 = A, a2 = B (FVector arrays), a3 = weights, t0 = count.
void asContInterpolateVector(Ctx* ctx) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready("asContInterpolateVector", count, out, 16, kVectorUnits, {{a, 16, 4}, {b, 16, 4}})) return;
  const Weights w = load_weights(ctx->a3());
  for (uint32_t i = 0; i < count; ++i, out += 16, a += 16, b += 16) {
    anim::store_quad(out, interpolate(anim::load_quad(a), anim::load_quad(b), w));
  }
}

// As asContInterpolateVector; f12 = marker: an element whose A.w equals it is left alone.
void asContInterpolateVector_nw(Ctx* ctx) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready("asContInterpolateVector_nw", count, out, 16, kVectorUnits, {{a, 16, 4}, {b, 16, 4}})) return;
  const Weights w = load_weights(ctx->a3());
  const float marker = ps2_clamp(ctx->f(12));
  for (uint32_t i = 0; i < count; ++i, out += 16, a += 16, b += 16) {
    const Quad qa = anim::load_quad(a);
    if (qa.f(3) == marker) continue;
    anim::store_quad(out, interpolate(qa, anim::load_quad(b), w));
  }
}

// a0 = results, a1 = A, a2 = B (ZipTrans_XYZ arrays), a3 = weights, t0 = count, t1 = n.
void asContInterpolateZipTrans_XYZ(Ctx* ctx) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready("asContInterpolateZipTrans_XYZ", count, out, kZipXyzBytes, kZipTransUnits,
                 {{a, kZipXyzBytes, 3}, {b, kZipXyzBytes, 3}}))
    return;
  const Weights w = load_weights(ctx->a3());
  const float scale = trans_scale(ctx->t1()), unscale = trans_unscale(ctx->t1());
  for (uint32_t i = 0; i < count; ++i, out += kZipXyzBytes, a += kZipXyzBytes, b += kZipXyzBytes) {
    const Quad qa = unpack_trans(a, unscale, kOneBits), qb = unpack_trans(b, unscale, kOneBits);
    pack_trans(out, interpolate(qa, qb, w), scale);
  }
}

namespace {
// The FVector-and-ZipTrans run; with a marker, an element whose packed x equals the
// marker's low 16 bits (both signed) is left alone.
void interpolate_vector_trans_run(Ctx* ctx, const char* routine, bool has_marker) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready(routine, count, out, 16, kVectorZipTransUnits, {{a, 16, 4}, {b, kZipXyzBytes, has_marker ? 4u : 3u}}))
    return;
  const Weights w = load_weights(ctx->a3());
  const float unscale = trans_unscale(ctx->t1());
  const int32_t marker = static_cast<int16_t>(ctx->t2());
  for (uint32_t i = 0; i < count; ++i, out += 16, a += 16, b += kZipXyzBytes) {
    if (has_marker && read_s16(b + kZipX) == marker) continue;
    anim::store_quad(out, interpolate(anim::load_quad(a), unpack_trans(b, unscale, kOneBits), w));
  }
}

void unpack_trans_run(Ctx* ctx, const char* routine, bool has_marker) {
  const uint32_t count = ctx->a2();
  GuestAddr out = ctx->a0(), zip = ctx->a1();
  if (!run_ready(routine, count, out, 16, kUnpackUnits, {{zip, kZipXyzBytes, has_marker ? 4u : 3u}})) return;
  const float unscale = trans_unscale(ctx->a3());
  const int32_t marker = static_cast<int16_t>(ctx->t0());
  for (uint32_t i = 0; i < count; ++i, out += 16, zip += kZipXyzBytes) {
    if (has_marker && read_s16(zip + kZipX) == marker) continue;
    anim::store_quad(out, unpack_trans(zip, unscale, kOneBits));
  }
}
}  // namespace

// a0 = results, a1 = A (FVector arrays), a2 = B (ZipTrans_XYZ array), a3 = weights,
// t0 = count, t1 = n; B is unpacked as a point.
void asContInterpolateGA_VECTORZipTrans_XYZ1(Ctx* ctx) {
  interpolate_vector_trans_run(ctx, "asContInterpolateGA_VECTORZipTrans_XYZ1", false);
}
// The same; t2 = marker.
void asContInterpolateGA_VECTORZipTrans_XYZ1_nw(Ctx* ctx) {
  interpolate_vector_trans_run(ctx, "asContInterpolateGA_VECTORZipTrans_XYZ1_nw", true);
}

// a0 = results (FVector array), a1 = ZipTrans_XYZ array, a2 = count, a3 = n.
void asContZipTrans2Trans_XYZ1(Ctx* ctx) { unpack_trans_run(ctx, "asContZipTrans2Trans_XYZ1", false); }
// The same; t0 = marker.
void asContZipTrans2Trans_XYZ1_nw(Ctx* ctx) { unpack_trans_run(ctx, "asContZipTrans2Trans_XYZ1_nw", true); }

// a0 = results, a1 = A, a2 = B (ZipNormal_XYZ arrays), a3 = weights, t0 = count.
void asContInterpolateZipNormal_XYZ(Ctx* ctx) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready("asContInterpolateZipNormal_XYZ", count, out, kZipXyzBytes, kZipNormalUnits,
                 {{a, kZipXyzBytes, 3}, {b, kZipXyzBytes, 3}}))
    return;
  const Weights w = load_weights(ctx->a3());
  for (uint32_t i = 0; i < count; ++i, out += kZipXyzBytes, a += kZipXyzBytes, b += kZipXyzBytes) {
    const Quad qa = unpack_trans(a, kFloat1_1_14Unscale, 0), qb = unpack_trans(b, kFloat1_1_14Unscale, 0);
    pack_trans(out, renormalise(interpolate(qa, qb, w)), kFloat1_1_14Scale);
  }
}

// a0 = results, a1 = A (FVector arrays), a2 = B (ZipNormal_XYZ array), a3 = weights,
// t0 = count.
void asContInterpolateGA_VECTORZipNormal_XYZ0(Ctx* ctx) {
  const uint32_t count = ctx->t0();
  GuestAddr out = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!run_ready("asContInterpolateGA_VECTORZipNormal_XYZ0", count, out, 16, kVectorZipNormalUnits,
                 {{a, 16, 4}, {b, kZipXyzBytes, 3}}))
    return;
  const Weights w = load_weights(ctx->a3());
  for (uint32_t i = 0; i < count; ++i, out += 16, a += 16, b += kZipXyzBytes) {
    const Quad qb = unpack_trans(b, kFloat1_1_14Unscale, 0);
    anim::store_quad(out, renormalise(interpolate(anim::load_quad(a), qb, w)));
  }
}

// a0 = results (FVector array), a1 = ZipNormal_XYZ array, a2 = count.
void asContZipNormal2Normal_XYZ0(Ctx* ctx) {
  const uint32_t count = ctx->a2();
  GuestAddr out = ctx->a0(), zip = ctx->a1();
  if (!run_ready("asContZipNormal2Normal_XYZ0", count, out, 16, kUnpackUnits, {{zip, kZipXyzBytes, 3}})) return;
  for (uint32_t i = 0; i < count; ++i, out += 16, zip += kZipXyzBytes) {
    anim::store_quad(out, unpack_trans(zip, kFloat1_1_14Unscale, 0));
  }
}

}  // namespace gm3::game
