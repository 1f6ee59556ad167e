// Strand geometry: the general 4x4 inverse, the cubic Bezier point, and the skin palette that
// bends each strand of a bank between its two parts, plain or with the end part's twist
// spread over the vertices.
#include "game/strands/strands.h"

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/strands/strand_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

// The damaged records a strand walk meets, each said for the first one only: a damaged list
// names them again for every strand and every frame.
enum Said { kSaidSkinList, kSaidObject, kSaidArray, kSaidRecords, kSaidPart, kSaidCount };
LogOnce g_said[kSaidCount];
using namespace strand_steps;

// Game data: the scaling matrix of the inverse (its diagonal takes 1 / det).
constexpr GuestAddr kInverseScale = 0x019399B0;
constexpr float kHandleShare = 0.25f;
constexpr float kPaletteSteps = 255.0f;
// The record counter is a signed 16-bit value: no strand block holds more records.
constexpr uint32_t kMaxRecords = 32767;

float el(const Mat& m, int i, int j) {
  const Vec& r = m.r[i];
  return j == 0 ? r.x : j == 1 ? r.y : j == 2 ? r.z : r.w;
}
float fneg(float a) { return fsteps::fneg(a); }
// a b - c d, each product rounded.
float pair(float a, float b, float c, float d) { return fsub(fmul(a, b), fmul(c, d)); }
// x a - y b + z c.
float tri(float x, float a, float y, float b, float z, float c) { return fadd(fsub(fmul(x, a), fmul(y, b)), fmul(z, c)); }

// ---- The strand step's work frame -------------------------------------------------------
constexpr uint32_t kCtl = 0;        // P0..P3, 64 bytes
constexpr uint32_t kQA = 64, kQB = 80, kQ = 96, kWeights = 112, kBezier = 128;
constexpr uint32_t kEndMatrix = 144;  // MB'
constexpr uint32_t kInvA = 208;
constexpr uint32_t kMt = 272;
constexpr uint32_t kRot = 336;
constexpr uint32_t kStrawFrameBytes = 400;

struct Strand {
  GuestAddr f;  // the work frame
  GuestAddr palette;
  Mat ma, mb_end, inv_a, rinv_a;
  Vec v;
  int32_t sq;
  bool done[kSkinPaletteEntries];
};

constexpr const char* kStraw = "asMakeStraw";

Mat offset_frame(const Strand& s, float t) {
  Mat m = s.ma;
  const float n = fneg(t);
  m.r[3] = {fmul(n, s.v.x), fmul(n, s.v.y), fmul(n, s.v.z), 1.0f};
  return m;
}

void build_entry(Ctx* ctx, Strand& s, uint32_t e) {
  Mat m;
  if (e == 0) {
    m = s.sq == 0 ? identity() : s.ma;
  } else if (e == kSkinPaletteEntries - 1) {
    m = multiply(multiply(offset_frame(s, 1.0f), s.rinv_a), s.mb_end);
    if (s.sq == 0) m = multiply(m, s.inv_a);
  } else {
    const float t = fdiv(static_cast<float>(e), kPaletteSteps), u = fsub(1.0f, t);
    mem_write_f32(s.f + kWeights, u);
    mem_write_f32(s.f + kWeights + 4, t);
    call_game_args(ctx, game::QuatSlerp, s.f + kQ, s.f + kQA, s.f + kQB, s.f + kWeights);
    call_game_args(ctx, game::ConvertQuat2Matrix, s.f + kMt, s.f + kQ);
    ctx->set_f(12, u);
    ctx->set_f(13, t);
    call_game_args(ctx, game::asGetBeziePosition, s.f + kBezier, s.f + kCtl);
    Mat mt = load_mat(s.f + kMt);
    const Vec bp = load_vec(s.f + kBezier);
    mt.r[3] = {fadd(mt.r[3].x, bp.x), fadd(mt.r[3].y, bp.y), fadd(mt.r[3].z, bp.z), mt.r[3].w};
    m = multiply(multiply(offset_frame(s, t), s.rinv_a), mt);
    if (s.sq == 0) m = multiply(m, s.inv_a);
  }
  store_mat(s.palette + 64 * e, m);
}

void skin_vertex(Ctx* ctx, Strand& s, uint32_t e, int32_t w, GuestAddr p_addr, GuestAddr n_addr, GuestAddr p_out,
                 GuestAddr n_out) {
  const GuestAddr entry = s.palette + 64 * e;
  const Mat m = load_mat(entry);
  const Vec p = load_vec(p_addr), nv = load_vec(n_addr);
  if (s.sq == 0) {
    store_vec(p_out, transform(p, m));
    store_vec(n_out, transform(nv, m));
    return;
  }
  const int32_t a = wrap_mul(w, s.sq) / 255;  // the product wraps as the console's does
  if (a == 0 && e == 0) {
    store_fvector(p_out, load_fvector(p_addr));
    store_fvector(n_out, load_fvector(n_addr));
    return;
  }
  if (a == 0) {
    store_vec(p_out, transform(transform(p, m), s.inv_a));
    store_vec(n_out, transform(transform(nv, m), s.inv_a));
    return;
  }
  call_game_args(ctx, game::asMakeRotMatrixByQuartanion, s.f + kRot, entry + 16, static_cast<uint32_t>(a));
  const Mat r = load_mat(s.f + kRot);
  const Vec turned = add4(transform(transform({p.x, p.y, p.z, 0.0f}, m), r), m.r[3]);
  store_vec(p_out, transform(turned, s.inv_a));
  store_vec(n_out, transform(transform(transform(nv, m), r), s.inv_a));
}

// The objects of one strand record: a zero-ended list that keeps no count (it ends at its zero
// word, where it leaves guest memory, or where the frame's work share is spent), each
// object's vertices counted in 16 bits.
void skin_objects(Ctx* ctx, Strand& s, GuestAddr list) {
  for (uint32_t k = 0;; ++k) {
    if (!work_take(kSkinEntryUnits, kStraw)) return;
    const GuestAddr entry = list + straw_skin::kBytes * k;
    if (!in_guest(entry, straw_skin::kBytes)) {
      log_once(g_said[kSaidSkinList], "asMakeStraw: skin list %08X leaves guest memory", list);
      return;
    }
    const GuestAddr obj = mem_read32(entry + straw_skin::kObject);
    if (obj == 0) return;
    if (!in_guest(obj, 128)) {
      log_once(g_said[kSaidObject], "asMakeStraw: object %08X lies outside guest memory; skipped", obj);
      continue;
    }
    const int32_t n = static_cast<int16_t>(mem_read16(obj + ga_object::kVertexCount));
    if (n <= 0) continue;
    const GuestAddr src_p = mem_read32(entry + straw_skin::kPositions), src_n = mem_read32(entry + straw_skin::kNormals);
    const GuestAddr refs = mem_read32(entry + straw_skin::kRefs);
    const GuestAddr out_p = mem_read32(obj + ga_object::kVertices), out_n = mem_read32(obj + ga_object::kNormals) + 16;
    const uint32_t bytes = 16 * static_cast<uint32_t>(n);
    if (!in_guest(src_p, bytes) || !in_guest(src_n, bytes) || !game_record_present(out_p, bytes) ||
        !game_record_present(out_n, bytes) ||
        !game_record_present(refs, straw_vertex::kBytes, static_cast<uint32_t>(n))) {
      log_once(g_said[kSaidArray], "asMakeStraw: an array of object %08X lies outside guest memory; skipped", obj);
      continue;
    }
    if (!work_take(static_cast<uint32_t>(n), kStrawVertexUnits, kStraw)) return;
    for (uint32_t j = 0; j < static_cast<uint32_t>(n); ++j) {
      work_resume(kStrawVertexUnits, kStraw);  // after the takes of the vertex before's rotation
      const GuestAddr ref = refs + straw_vertex::kBytes * j;
      const uint32_t e = static_cast<uint32_t>(static_cast<int8_t>(mem_read8(ref + straw_vertex::kCode)) + 128);
      const int32_t w = s.sq != 0 ? static_cast<int8_t>(mem_read8(ref + straw_vertex::kWeight)) + 128 : 0;
      if (!s.done[e]) {
        // An entry is built at most once a vertex, in the step of a vertex whose take above paid
        // 300 units. Were this take gone, the vertex's units would pay for the build as well: the
        // build's 23 accesses (its three callees' included) and the vertex's 18 at most, 41 of the
        // 2,400 its units allow, and 496 ns for 300 units (bench/behaviour_walks_bench.cpp
        // BM_StrawStep/0, every vertex naming its own entry: 1.7 ns a unit), inside every sweep
        // judge's allowance a unit; the unit test of the entries' cost sees it.
        if (!work_take(kPaletteEntryUnits, kStraw)) return;
        s.done[e] = true;
        build_entry(ctx, s, e);
      }
      skin_vertex(ctx, s, e, w, src_p + 16 * j, src_n + 16 * j, out_p + 16 * j, out_n + 16 * j);
    }
  }
}
}  // namespace

// a0 = output FMatrix, a1 = input FMatrix (not overlapping): the adjugate over the
// determinant. The determinant expands along row 0 with cofactors from the 2x2 products of
// rows 2 and 3 (A0..A5 over the column pairs 01 02 03 12 13 23); rows 2 and 3 of the adjugate
// take their cofactors from the products of rows 0 and 1 (B0..B5) the same way. Every step is
// one float operation: products, then (x a - y b) + z c, then the sum over row 0 in column order.
void ssCalcInversMatrix2(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), in = ctx->a1();
  if (!game_record_present(out, 64)) return;  // no output to fill
  const Mat m = load_mat(in);
  auto x = [&](int i, int j) { return el(m, i, j); };
  const float a0 = pair(x(2, 0), x(3, 1), x(2, 1), x(3, 0)), a1 = pair(x(2, 0), x(3, 2), x(2, 2), x(3, 0));
  const float a2 = pair(x(2, 0), x(3, 3), x(2, 3), x(3, 0)), a3 = pair(x(2, 1), x(3, 2), x(2, 2), x(3, 1));
  const float a4 = pair(x(2, 1), x(3, 3), x(2, 3), x(3, 1)), a5 = pair(x(2, 2), x(3, 3), x(2, 3), x(3, 2));
  const float b0 = pair(x(0, 0), x(1, 1), x(0, 1), x(1, 0)), b1 = pair(x(0, 0), x(1, 2), x(0, 2), x(1, 0));
  const float b2 = pair(x(0, 0), x(1, 3), x(0, 3), x(1, 0)), b3 = pair(x(0, 1), x(1, 2), x(0, 2), x(1, 1));
  const float b4 = pair(x(0, 1), x(1, 3), x(0, 3), x(1, 1)), b5 = pair(x(0, 2), x(1, 3), x(0, 3), x(1, 2));
  float c[4][4];
  c[0][0] = tri(x(1, 1), a5, x(1, 2), a4, x(1, 3), a3);
  c[0][1] = fneg(tri(x(1, 0), a5, x(1, 2), a2, x(1, 3), a1));
  c[0][2] = tri(x(1, 0), a4, x(1, 1), a2, x(1, 3), a0);
  c[0][3] = fneg(tri(x(1, 0), a3, x(1, 1), a1, x(1, 2), a0));
  c[1][0] = fneg(tri(x(0, 1), a5, x(0, 2), a4, x(0, 3), a3));
  c[1][1] = tri(x(0, 0), a5, x(0, 2), a2, x(0, 3), a1);
  c[1][2] = fneg(tri(x(0, 0), a4, x(0, 1), a2, x(0, 3), a0));
  c[1][3] = tri(x(0, 0), a3, x(0, 1), a1, x(0, 2), a0);
  c[2][0] = tri(x(3, 1), b5, x(3, 2), b4, x(3, 3), b3);
  c[2][1] = fneg(tri(x(3, 0), b5, x(3, 2), b2, x(3, 3), b1));
  c[2][2] = tri(x(3, 0), b4, x(3, 1), b2, x(3, 3), b0);
  c[2][3] = fneg(tri(x(3, 0), b3, x(3, 1), b1, x(3, 2), b0));
  c[3][0] = fneg(tri(x(2, 1), b5, x(2, 2), b4, x(2, 3), b3));
  c[3][1] = tri(x(2, 0), b5, x(2, 2), b2, x(2, 3), b1);
  c[3][2] = fneg(tri(x(2, 0), b4, x(2, 1), b2, x(2, 3), b0));
  c[3][3] = tri(x(2, 0), b3, x(2, 1), b1, x(2, 2), b0);
  const float det =
      fadd(fadd(fadd(fmul(x(0, 0), c[0][0]), fmul(x(0, 1), c[0][1])), fmul(x(0, 2), c[0][2])), fmul(x(0, 3), c[0][3]));
  if (float_bits(det) == 0) return;  // +0.0 only: the output keeps its contents
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j) mem_write_f32(out + 16 * i + 4 * j, c[j][i]);
  const float r = fdiv(1.0f, det);
  GuestFrame frame(ctx, 64);
  const GuestAddr d = frame.sp();
  for (uint32_t k = 0; k < 64; k += 16) store_fvector(d + k, load_fvector(kInverseScale + k));
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(d + 20 * k, r);
  call_game_args(ctx, game::gaMulMatrix, out, out, d);
  frame.close();
}

// a0 = result, a1 = P0..P3, f12 = u, f13 = v.
void asGetBeziePosition(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), ctl = ctx->a1();
  if (!game_record_present(out, 16)) return;
  const float u = ps2_clamp(ctx->f(12)), v = ps2_clamp(ctx->f(13));
  const float uu = fmul(u, u), c0 = fmul(u, uu), c1 = fmul(fmul(uu, v), 3.0f);
  const float vv = fmul(v, v), c2 = fmul(fmul(u, vv), 3.0f), c3 = fmul(vv, v);
  const Vec r = add4(add4(add4(scale4(load_vec(ctl), c0), scale4(load_vec(ctl + 16), c1)), scale4(load_vec(ctl + 32), c2)),
                     scale4(load_vec(ctl + 48), c3));
  store_vec(out, r);
}

// a0 = the bank's StrawInfo (0 = none), a1 = its model-part table.
void asMakeStraw(Ctx* ctx) {
  const GuestAddr palette = SkinWork.get();
  const GuestAddr info = ctx->a0(), table = ctx->a1();
  if (!game_record_present(info)) return;
  if (!game_record_present(palette, kSkinPaletteBytes)) {
    log_printf("asMakeStraw: no skin palette (%08X); strands of %08X skipped", palette, info);
    return;
  }
  const GuestAddr records = mem_read32(info + straw_info::kRecords);
  uint32_t count = mem_read16(info + straw_info::kCount);
  if (count > kMaxRecords) {
    log_printf("asMakeStraw: %u strand records; the first %u are made", count, kMaxRecords);
    count = kMaxRecords;
  }
  GuestFrame frame(ctx, kStrawFrameBytes);
  Strand s;
  s.f = frame.sp();
  s.palette = palette;
  for (uint32_t i = 0; i < count && work_take(kStrawRecordUnits, kStraw); ++i) {
    const GuestAddr rec = records + straw_data::kBytes * i;
    if (!in_guest(rec, straw_data::kBytes)) {
      log_once(g_said[kSaidRecords], "asMakeStraw: strand records %08X leave guest memory", records);
      break;
    }
    const uint16_t word_a = mem_read16(rec + straw_data::kPartA);
    const GuestAddr pa = model_parts::record(table, word_a & straw_data::kPartMask);
    const GuestAddr pb = model_parts::record(table, mem_read16(rec + straw_data::kPartB));
    if (!in_guest(pa, model_parts::kRecordBytes) || !in_guest(pb, model_parts::kRecordBytes)) {
      log_once(g_said[kSaidPart], "asMakeStraw: strand %u of %08X names a part outside guest memory; skipped", i, info);
      continue;
    }
    const GuestAddr ma_addr = pa + model_part::kBufferedL2W, mb_addr = pb + model_part::kBufferedL2W;
    s.ma = load_mat(ma_addr);
    const Mat mb = load_mat(mb_addr);
    const float handle = ps2_clamp(mem_read_f32(rec + straw_data::kHandle));
    const float rest = ps2_clamp(mem_read_f32(rec + straw_data::kRest));
    const Vec p0 = transform(load_vec(pa + model_part::kRefPoint), s.ma);
    const Vec p3 = transform(load_vec(pb + model_part::kRefPoint), mb);
    call_game_args(ctx, game::ConvertMatrix2Quat, s.f + kQA, ma_addr);
    if ((word_a & straw_data::kTwist) != 0) {
      call_game_args(ctx, game::asDelSqueezeInformation, s.f + kEndMatrix, ma_addr, mb_addr);
      s.sq = static_cast<int32_t>(0u - ctx->v0());
    } else {
      for (uint32_t k = 0; k < 64; k += 16) store_fvector(s.f + kEndMatrix + k, load_fvector(mb_addr + k));
      s.sq = 0;
    }
    s.mb_end = load_mat(s.f + kEndMatrix);
    call_game_args(ctx, game::ConvertMatrix2Quat, s.f + kQB, s.f + kEndMatrix);
    const float h = fmul(handle, kHandleShare);
    const Vec ya = s.ma.r[1], yb = s.mb_end.r[1];
    const Vec p1{fadd(p0.x, fmul(ya.x, h)), fadd(p0.y, fmul(ya.y, h)), fadd(p0.z, fmul(ya.z, h)), p0.w};
    const Vec p2{fadd(p3.x, fmul(fneg(yb.x), h)), fadd(p3.y, fmul(fneg(yb.y), h)), fadd(p3.z, fmul(fneg(yb.z), h)), p3.w};
    store_vec(s.f + kCtl, p0);
    store_vec(s.f + kCtl + 16, p1);
    store_vec(s.f + kCtl + 32, p2);
    store_vec(s.f + kCtl + 48, p3);
    s.v = {fmul(ya.x, rest), fmul(ya.y, rest), fmul(ya.z, rest), 1.0f};
    // A matrix that cannot be inverted leaves the identity: the strand is then drawn in world
    // coordinates rather than from stale values.
    store_mat(s.f + kInvA, identity());
    call_game_args(ctx, game::ssCalcInversMatrix2, s.f + kInvA, ma_addr);
    s.inv_a = load_mat(s.f + kInvA);
    s.rinv_a = s.inv_a;
    s.rinv_a.r[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (bool& d : s.done) d = false;
    skin_objects(ctx, s, mem_read32(rec + straw_data::kSkins));
  }
  frame.close();
}

}  // namespace gm3::game
