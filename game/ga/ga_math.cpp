// The 3D library's vector and matrix math: sine and cosine from the table, rotation
// matrices and their compositions, the matrix product, transpose and rigid inverse, batch
// transforms and the small vector routines. All arithmetic is VU0 macro arithmetic on the
// caller's VU0 registers; each routine leaves changed exactly the registers noted on it.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_math.h"
#include "game/ga/ga_types.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

constexpr int kX = 8, kXyz = 14, kXyzw = 15;
constexpr uint32_t kSignBit = 0x80000000u;

inline void set_f0(Ctx* ctx, uint32_t bits) { ctx->fpr[0] = bits; }

// 0 + value, as ADDq or ADDbc with a zero field computes it: -0 becomes +0.
inline uint32_t zero_plus(float value) { return ps2_clamp_bits(float_bits(0.0f + value)); }

void load_rows(Ctx* ctx, int first_reg, GuestAddr m) {
  for (int r = 0; r < 4; ++r) ctx->vf[first_reg + r] = load_fvector(m + fmatrix_row(r));
}

// ---- rotation builders -------------------------------------------------------------

// vf5 = (0, 0, 1, 0), vf6 = (0, 1, 0, 0), vf7 = (1, 0, 0, 0): vf0 rotated.
void build_identity_rows(Ctx* ctx) {
  vu0_mr32(ctx, kXyzw, 5, 0);
  vu0_mr32(ctx, kXyzw, 6, 5);
  vu0_mr32(ctx, kXyzw, 7, 6);
}

// An out address that is no record of the game (a null or garbage pointer) receives nothing.
void store_identity_rows(Ctx* ctx, GuestAddr out) {
  if (!game_record_present(qword_address(out), kFMatrixSize)) return;
  store_fvector(out + kFMatrixRow3, ctx->vf[0]);
  store_fvector(out + kFMatrixRow2, ctx->vf[5]);
  store_fvector(out + kFMatrixRow1, ctx->vf[6]);
  store_fvector(out + kFMatrixRow0, ctx->vf[7]);
}

// Where a builder puts c, s, -s and c (in this order).
struct RotationElements {
  uint32_t c0, s, minus_s, c1;
};
constexpr RotationElements kRotX{fmatrix_element(1, 1), fmatrix_element(1, 2), fmatrix_element(2, 1),
                                 fmatrix_element(2, 2)};
constexpr RotationElements kRotY{fmatrix_element(0, 0), fmatrix_element(0, 2), fmatrix_element(2, 0),
                                 fmatrix_element(2, 2)};
constexpr RotationElements kRotZ{fmatrix_element(0, 0), fmatrix_element(0, 1), fmatrix_element(1, 0),
                                 fmatrix_element(1, 1)};

// a0 = out, a1 = angle. The identity is stored without a table read, by the X builder itself
// and by Y and Z through the X builder's store tail.
void build_rotation(Ctx* ctx, const RotationElements& at, bool own_identity_store) {
  const GuestAddr out = ctx->a0();
  build_identity_rows(ctx);
  const uint32_t index = ga_sincos_index(ctx->a1());
  if (index == 0) {
    if (own_identity_store)
      store_identity_rows(ctx, out);
    else
      call_game(ctx, gaSetRotMatrixX_018A6BFC);
    return;
  }
  const uint64_t entry = ga_sincos_table.get(index);
  const uint32_t s = static_cast<uint32_t>(entry);
  const uint32_t c = static_cast<uint32_t>(entry >> 32);
  if (!game_record_present(qword_address(out), kFMatrixSize)) return;  // no matrix to build into
  store_identity_rows(ctx, out);
  mem_write32(out + at.c0, c);
  mem_write32(out + at.s, s);
  mem_write32(out + at.minus_s, s ^ kSignBit);
  mem_write32(out + at.c1, c);
}

// ---- compositions ------------------------------------------------------------------

constexpr uint32_t kRotFrameBytes = kFMatrixSize;  // the temporary rotation

// a0 = out, a1 = angle, a2 = in: out = in * R(angle), R built on the guest stack.
void rotate_matrix(Ctx* ctx, GuestFn builder) {
  const GuestAddr out = ctx->a0(), in = ctx->a2();
  const uint32_t angle = ctx->a1();
  const uint32_t sp = ctx->sp();
  const GuestAddr temp = sp - kRotFrameBytes;
  ctx->set_sp(temp);
  ctx->set_a0(temp);
  ctx->set_a1(angle);
  call_game(ctx, builder);
  ctx->set_a0(out);
  ctx->set_a1(temp);
  ctx->set_a2(in);
  call_game(ctx, gaMulMatrix);
  ctx->set_sp(sp);
}

// a0 = out, a1 = angles: out = R_first(word 2) * R_mid(word 1) * R_last(word 0); each
// angle word is read just before its step.
void compose_rotation(Ctx* ctx, GuestFn first_builder, GuestFn mid_rotation, GuestFn last_rotation) {
  const GuestAddr out = ctx->a0(), angles = ctx->a1();
  ctx->set_a0(out);
  ctx->set_a1(mem_read32(angles + kIVectorZ));
  call_game(ctx, first_builder);
  ctx->set_a0(out);
  ctx->set_a1(mem_read32(angles + kIVectorY));
  ctx->set_a2(out);
  call_game(ctx, mid_rotation);
  ctx->set_a0(out);
  ctx->set_a1(mem_read32(angles + kIVectorX));
  ctx->set_a2(out);
  call_game(ctx, last_rotation);
}

// a0 = out, a1 = angles, a2 = in: out = in * composed. The rotation is built in out first.
void rotate_by_composition(Ctx* ctx, GuestFn composition) {
  const GuestAddr out = ctx->a0(), angles = ctx->a1(), in = ctx->a2();
  ctx->set_a0(out);
  ctx->set_a1(angles);
  call_game(ctx, composition);
  ctx->set_a0(out);
  ctx->set_a1(out);
  ctx->set_a2(in);
  call_game(ctx, gaMulMatrix);
}

// ---- vector helpers ----------------------------------------------------------------

// Register copies: the short vector routines work on copies of the VU0 registers they use
// and store each once at the end. Written one field at a time and read back whole, a
// register in the context would stall the host's loads on its partial stores at every step.

// vf1 = src; vf2.x = (x*x + y*y) + z*z; Q = 1 / sqrt(vf2.x); dst = (src.xyz * Q, src.w);
// vf2.x = 0 + Q. vf2.w keeps its value.
void normalize_xyz(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), src = ctx->a1();
  VuVec v1 = load_fvector(src);
  VuVec v2 = ctx->vf[2];
  for (int k = 0; k < 3; ++k) v2.u[k] = vu0_detail::product(v1.f[k], v1.f[k]);
  v2.u[0] = vu0_detail::sum(v2.f[0], v2.f[1]);
  v2.u[0] = vu0_detail::sum(v2.f[0], v2.f[2]);
  vu0_rsqrt(ctx, ctx->vf[0].f[3], v2.f[0]);
  const float q = ctx->q;
  for (int k = 0; k < 3; ++k) v1.u[k] = vu0_detail::product(v1.f[k], q);
  if (game_record_present(qword_address(dst), kFVectorSize)) store_fvector(dst, v1);
  v2.u[0] = vu0_detail::sum(ctx->vf[0].f[0], q);
  ctx->vf[1] = v1;
  ctx->vf[2] = v2;
}

// vf1 = v, vf2 = d; for each field of mask in x, y, z, w order: Q = v.c / d.c, vf1.c = 0 + Q.
void divide_fields(Ctx* ctx, int fields) {
  const GuestAddr dst = ctx->a0();
  ctx->vf[1] = load_fvector(ctx->a1());
  ctx->vf[2] = load_fvector(ctx->a2());
  for (int c = 0; c < fields; ++c) {
    vu0_div(ctx, ctx->vf[1].f[c], ctx->vf[2].f[c]);
    ctx->vf[1].u[c] = zero_plus(ctx->q);
  }
  if (game_record_present(qword_address(dst), kFVectorSize)) store_fvector(dst, ctx->vf[1]);
}

// vf1 = v, vf2 = lower (f12), vf3 = upper (f13); vf1 = min(max(v, lower), upper).
void clamp_fields(Ctx* ctx, int mask) {
  const GuestAddr dst = ctx->a0();
  ctx->vf[1] = load_fvector(ctx->a1());
  for (int k = 0; k < 4; ++k) {
    ctx->vf[2].u[k] = ctx->fpr[12];
    ctx->vf[3].u[k] = ctx->fpr[13];
  }
  vu0_max(ctx, mask, 1, 1, ctx->vf[2].f);
  vu0_mini(ctx, mask, 1, 1, ctx->vf[3].f);
  if (game_record_present(qword_address(dst), kFVectorSize)) store_fvector(dst, ctx->vf[1]);
}

}  // namespace

void ga_normalize_xyz(Ctx* ctx) { normalize_xyz(ctx); }

void ga_normalize_xyz_length(Ctx* ctx) {
  normalize_xyz(ctx);
  vu0_div(ctx, ctx->vf[0].f[3], ctx->vf[2].f[0]);
  vu0_add_masked(ctx, kX, 2, 0, Vu0Bc(ctx->q).f);
  set_f0(ctx, ctx->vf[2].u[0]);
}

// ---- sine and cosine ---------------------------------------------------------------

// a0 = sine out, a1 = cosine out, a2 = angle. VU0: nothing.
void gaSinCos(Ctx* ctx) {
  const uint64_t entry = ga_sincos_table.get(ga_sincos_index(ctx->a2()));
  // An out address that is no record of the game receives nothing.
  if (game_record_present(ctx->a0())) mem_write32(ctx->a0(), static_cast<uint32_t>(entry));
  if (game_record_present(ctx->a1())) mem_write32(ctx->a1(), static_cast<uint32_t>(entry >> 32));
}

// ---- rotation builders: a0 = out, a1 = angle. VU0: vf5-vf7 (the identity rows). ------

void gaSetRotMatrixX(Ctx* ctx) { build_rotation(ctx, kRotX, true); }
void gaSetRotMatrixY(Ctx* ctx) { build_rotation(ctx, kRotY, false); }
void gaSetRotMatrixZ(Ctx* ctx) { build_rotation(ctx, kRotZ, false); }

// The store tail of the builders: the identity rows of vf0, vf5, vf6, vf7 to a0. VU0: nothing.
void gaSetRotMatrixX_018A6BFC(Ctx* ctx) { store_identity_rows(ctx, ctx->a0()); }

// ---- compositions. VU0: vf1-vf7, vf9, ACC. -----------------------------------------

void gaRotMatrixX(Ctx* ctx) { rotate_matrix(ctx, gaSetRotMatrixX); }
void gaRotMatrixY(Ctx* ctx) { rotate_matrix(ctx, gaSetRotMatrixY); }
void gaRotMatrixZ(Ctx* ctx) { rotate_matrix(ctx, gaSetRotMatrixZ); }

// out = Rz(word 2) * Ry(word 1) * Rx(word 0).
void gaSetRotMatrixXYZ(Ctx* ctx) { compose_rotation(ctx, gaSetRotMatrixZ, gaRotMatrixY, gaRotMatrixX); }
// out = Rx(word 2) * Ry(word 1) * Rz(word 0).
void gaSetRotMatrixZYX(Ctx* ctx) { compose_rotation(ctx, gaSetRotMatrixX, gaRotMatrixY, gaRotMatrixZ); }

// a2 = in must differ from a0 = out: the rotation is built in out before in is read.
void gaRotMatrixXYZ(Ctx* ctx) { rotate_by_composition(ctx, gaSetRotMatrixXYZ); }
void gaRotMatrixZYX(Ctx* ctx) { rotate_by_composition(ctx, gaSetRotMatrixZYX); }

// ---- matrices ----------------------------------------------------------------------

// a0 = out, a1 = b, a2 = a: out = a * b. b's rows in vf4-vf7, a's rows in vf1, vf2, vf3, vf9,
// which then receive out's rows. VU0: vf1-vf7, vf9, ACC.
// With SSE2 each row's four steps run on its four fields at once (every product and sum
// rounded and held to the rules per field, as the macro instructions do).
void gaMulMatrix(Ctx* ctx) {
  static constexpr int kRowRegs[4] = {1, 2, 3, 9};
  const GuestAddr out = ctx->a0();
  load_rows(ctx, 4, ctx->a1());
  for (int i = 0; i < 4; ++i) ctx->vf[kRowRegs[i]] = load_fvector(ctx->a2() + fmatrix_row(i));
#if defined(__SSE2__)
  using fsteps::lanes::clamp;
  const __m128 b0 = _mm_loadu_ps(ctx->vf[4].f), b1 = _mm_loadu_ps(ctx->vf[5].f), b2 = _mm_loadu_ps(ctx->vf[6].f),
               b3 = _mm_loadu_ps(ctx->vf[7].f);
  __m128 acc = _mm_setzero_ps();
  for (int i = 0; i < 4; ++i) {
    VuVec& row = ctx->vf[kRowRegs[i]];
    const __m128 a = _mm_loadu_ps(row.f);
    const __m128 ax = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0)), ay = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 2, 2)), aw = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3));
    acc = clamp(_mm_add_ps(clamp(_mm_mul_ps(b0, ax)), clamp(_mm_mul_ps(b1, ay))));
    acc = clamp(_mm_add_ps(acc, clamp(_mm_mul_ps(b2, az))));
    _mm_storeu_ps(row.f, clamp(_mm_add_ps(acc, clamp(_mm_mul_ps(b3, aw)))));
  }
  _mm_storeu_ps(ctx->vu_acc.f, acc);
#else
  for (int i = 0; i < 4; ++i) {
    const VuVec a = ctx->vf[kRowRegs[i]];
    vu0_mula_masked(ctx, kXyzw, 4, Vu0Bc(a.f[0]).f);
    vu0_madda_masked(ctx, kXyzw, 5, Vu0Bc(a.f[1]).f);
    vu0_madda_masked(ctx, kXyzw, 6, Vu0Bc(a.f[2]).f);
    vu0_madd(ctx, kXyzw, kRowRegs[i], 7, Vu0Bc(a.f[3]).f);
  }
#endif
  // An out address that is no record of the game receives nothing (the registers hold the product).
  if (!game_record_present(qword_address(out), kFMatrixSize)) return;
  for (int i = 0; i < 4; ++i) store_fvector(out + fmatrix_row(i), ctx->vf[kRowRegs[i]]);
}

namespace {
LogOnce g_ga_bad_logged[static_cast<int>(GaBadData::kCount)];
constexpr const char* kGaBadText[static_cast<int>(GaBadData::kCount)] = {
    "gaContMulMatrix: the entry table runs past guest memory; nothing multiplied",
    "gaProjectScreen: the output runs past guest memory; nothing projected",
    "gaSearchNearLight4: the light table runs past guest memory; the lights after its end are left out",
    "gaSearchNearLight4: the results run past guest memory; nothing searched",
    "qelBGT_LoadGSTexClutData_VIF1: the CLUT list runs past guest memory; no CLUT uploaded",
};
}  // namespace

void ga_note_bad_data(GaBadData what) {
  if (!g_ga_bad_logged[static_cast<int>(what)].first()) return;
  log_printf("%s", kGaBadText[static_cast<int>(what)]);
}

void reset_ga_reports_for_tests() {
  for (LogOnce& b : g_ga_bad_logged) b.reset();
}

// a0 = table of {out, first, second} entries, a1 = count, t1 = the value for vi13. Even
// entries: vf4-vf7 and vf8-vf11, micro routine at 0, result vf8-vf11; odd entries: vf12-vf15
// and vf16-vf19, routine at 128, result vf16-vf19. Entry k + 1 is loaded before entry k's
// result is stored. VU0: vf4-vf19, vi13 and what the micro routines change.
// ns an entry of gaContMulMatrix takes on the optimised build, measured
// (bench/light_walks_bench.cpp) with routines of the game's length.
constexpr uint64_t kContMulEntryUnits = 140;

void gaContMulMatrix(Ctx* ctx) {
  struct Bank {
    int first, second;
    uint32_t routine;
  };
  static constexpr Bank kBanks[2] = {{4, 8, 0}, {12, 16, 128}};
  constexpr uint32_t kEntryBytes = 12;
  constexpr int kVi13 = 13;
  GuestAddr entry = ctx->a0();
  int32_t count = ctx->s32(kA1);
  // The loop ends only where the decremented count reaches 0: a count below 1 would walk
  // through some 2^32 entries. It does nothing instead.
  if (count <= 0) return;
  // The walk ends at the table's end: a table that does not lie wholly in guest memory (at
  // most 2^25 / 12 entries) is not walked.
  if (!game_record_present(entry, kEntryBytes, static_cast<uint32_t>(count))) {
    ga_note_bad_data(GaBadData::kMatrixTable);
    return;
  }
  struct Entry {
    GuestAddr out, first, second;
  };
  auto read_entry = [&](GuestAddr at) { return Entry{mem_read32(at), mem_read32(at + 4), mem_read32(at + 8)}; };
  auto load_bank = [&](const Bank& bank, const Entry& e) {
    load_rows(ctx, bank.first, e.first);
    load_rows(ctx, bank.second, e.second);
  };
  // Each entry takes its cost from the frame's work share: its two matrices loaded, its
  // product stored and its micro routine run (the game's routines are a few dozen pairs each);
  // the entries the share cannot give are left as they are. A routine that never ends is the
  // hardware's hang, not the table's length: each program stops at the unit's bound of pairs,
  // and the programs of the whole table share one such bound, so that endless routines cost one
  // program's bound a call, not one for each entry.
  Vu0MicroWork vu_work;
  // Were this take gone, the first entry alone would go unpaid (the loop takes for each entry
  // after it): 3 reads and 8 loads, 11 accesses, below every judge's floor (8,192 a
  // stretch); its routine takes its own.
  if (!work_take(kContMulEntryUnits, "gaContMulMatrix")) return;
  vu0_ctc2(ctx, kVi13, ctx->t1());
  Entry current = read_entry(entry);
  load_bank(kBanks[0], current);
  for (uint32_t k = 0;; ++k) {
    const Bank& bank = kBanks[k & 1];
    --count;
    // The next entry is loaded while this one runs: it is taken first.
    if (count != 0 && !work_take(kContMulEntryUnits, "gaContMulMatrix")) count = 0;
    entry += kEntryBytes;
    // The entry after the last one is not read.
    const Entry next = count != 0 ? read_entry(entry) : Entry{};
    vu0_call_micro(ctx, bank.routine);
    if (count != 0) load_bank(kBanks[(k + 1) & 1], next);
    vu0_ctc2(ctx, kVi13, ctx->t1());
    // An out address that is no record of the game receives nothing.
    if (game_record_present(qword_address(current.out), kFMatrixSize))
      for (int r = 0; r < 4; ++r) store_fvector(current.out + fmatrix_row(r), ctx->vf[bank.second + r]);
    if (count == 0) return;
    current = next;
  }
}

// a0 = out, a1 = in: out = transpose of in, bit for bit; out may be in. VU0: nothing.
void gaTransposeMatrix(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), in = ctx->a1();
  VuVec rows[4], cols[4];
  for (int r = 0; r < 4; ++r) rows[r] = load_fvector(in + fmatrix_row(r));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) cols[c].u[r] = rows[r].u[c];
  if (!game_record_present(qword_address(out), kFMatrixSize)) return;  // no matrix to write
  for (int r = 0; r < 4; ++r) store_fvector(out + fmatrix_row(r), cols[r]);
}

// a0 = out, a1 = in: the rigid-body inverse. Rows 0-2 = the columns of in's 3x3 with w = 0
// (vf4-vf6), U = T.x*row0 + T.y*row1 + T.z*row2 (vf8), row 3 = (0 - U, in.m33) (vf9);
// in's row 3 stays in vf7. VU0: vf4-vf9, ACC.
void gaInversMatrix(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  load_rows(ctx, 4, ctx->a1());
  const VuVec r0 = ctx->vf[4], r1 = ctx->vf[5], r2 = ctx->vf[6];
  for (int j = 0; j < 3; ++j) {
    VuVec& col = ctx->vf[4 + j];
    col.u[0] = r0.u[j];
    col.u[1] = r1.u[j];
    col.u[2] = r2.u[j];
    col.u[3] = ctx->vf[0].u[0];
  }
  const VuVec t = ctx->vf[7];
  vu0_mula_masked(ctx, kXyz, 4, Vu0Bc(t.f[0]).f);
  vu0_madda_masked(ctx, kXyz, 5, Vu0Bc(t.f[1]).f);
  vu0_madd(ctx, kXyz, 8, 6, Vu0Bc(t.f[2]).f);
  vu0_sub(ctx, kXyz, 9, 0, ctx->vf[8].f);
  ctx->vf[9].u[3] = t.u[3];
  if (!game_record_present(qword_address(out), kFMatrixSize)) return;  // no matrix to write
  for (int r = 0; r < 3; ++r) store_fvector(out + fmatrix_row(r), ctx->vf[4 + r]);
  store_fvector(out + kFMatrixRow3, ctx->vf[9]);
}

// A vector of gaContApplyMatrix: 14.6 ns over the most vectors half of the memory after
// 00100000 holds, the caches emptied first, on a loaded machine (bench/caller_counts_bench.cpp
// BM_GaContApplyMatrix), rounded up with room.
constexpr uint64_t kAppliedVectorUnits = 16;

// a0 = dst array, a1 = m, a2 = src array, a3 = count (0 or less: nothing stored).
// m's rows in vf4-vf7, src[i] in vf1, dst[i] in vf2; src[i + 1] is read before dst[i] is
// stored, so dst may be src. VU0: vf1, vf2, vf4-vf7, ACC.
void gaContApplyMatrix(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), src = ctx->a2();
  const int32_t count = ctx->s32(kA3);
  load_rows(ctx, 4, ctx->a1());
  if (count <= 0) return;
  // The whole dst array must lie in the game's memory: an array that is no record (a null or
  // garbage pointer, or a count that runs past memory) receives nothing.
  const uint64_t dst_bytes = static_cast<uint64_t>(count) * kFVectorSize;
  if (!game_record_present(qword_address(dst), dst_bytes)) return;
  // The count is the caller's (up to the whole of memory): the vectors take their cost from the
  // frame's work share before the first is read, and a share that cannot give them stores none.
  if (!work_take(static_cast<uint32_t>(count), kAppliedVectorUnits, "gaContApplyMatrix")) return;
  ctx->vf[1] = load_fvector(src);
  for (int32_t i = 0; i < count; ++i) {
    const VuVec v = ctx->vf[1];
    vu0_mula_masked(ctx, kXyzw, 4, Vu0Bc(v.f[0]).f);
    vu0_madda_masked(ctx, kXyzw, 5, Vu0Bc(v.f[1]).f);
    vu0_madda_masked(ctx, kXyzw, 6, Vu0Bc(v.f[2]).f);
    vu0_madd(ctx, kXyzw, 2, 7, Vu0Bc(v.f[3]).f);
    const uint32_t offset = static_cast<uint32_t>(i) * kFVectorSize;
    if (i + 1 < count) ctx->vf[1] = load_fvector(src + offset + kFVectorSize);
    store_fvector(dst + offset, ctx->vf[2]);
  }
}

// ---- vectors -----------------------------------------------------------------------

// a0 = dst, a1 = src: x and y as one doubleword, z as one word; dst.w untouched. VU0: nothing.
void gaCopyVectorXYZ(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), src = ctx->a1();
  const uint64_t xy = mem_read64(src + kFVectorX);
  const uint32_t z = mem_read32(src + kFVectorZ);
  if (!game_record_present(dst + kFVectorX, 12)) return;  // no vector to write
  mem_write64(dst + kFVectorX, xy);
  mem_write32(dst + kFVectorZ, z);
}

// a0, a1 = vectors: f0 = (a.x*b.x + a.y*b.y) + a.z*b.z. VU0: vf1, vf2.
// MUL.xyz vf1, vf1, vf2, then ADD.x vf1, vf1, vf1y and ADD.x vf1, vf1, vf1z, worked on copies
// of the registers that are stored once (see the register copies above).
// The hit pass and the line-of-sight tests call it some ten thousand times a frame: where both
// vectors lie in RAM or the scratchpad, the steps run on the host's copies, the three
// products on three lanes at once, each result held to the rules as the step gives it.
namespace {
[[gnu::noinline]] void inner_product_by_steps(Ctx* ctx) {
  VuVec v1 = load_fvector(ctx->a0());
  const VuVec v2 = load_fvector(ctx->a1());
  for (int k = 0; k < 3; ++k) v1.u[k] = vu0_detail::product(v1.f[k], v2.f[k]);
  v1.u[0] = vu0_detail::sum(v1.f[0], v1.f[1]);
  v1.u[0] = vu0_detail::sum(v1.f[0], v1.f[2]);
  ctx->vf[1] = v1;
  ctx->vf[2] = v2;
  set_f0(ctx, v1.u[0]);
}
}  // namespace

void gaInnerProductXYZ(Ctx* ctx) {
#if defined(__SSE2__)
  const uint8_t* pa = guest_fast_ptr(qword_address(ctx->a0()));
  const uint8_t* pb = guest_fast_ptr(qword_address(ctx->a1()));
  if (pa != nullptr && pb != nullptr) [[likely]] {
    using fsteps::lanes::clamp;
    memory_detail::count_access();
    memory_detail::count_access();
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(pa));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(pb));
    const __m128 p = clamp(_mm_mul_ps(a, b));                                                  // x, y, z, (w)
    const __m128 xy = clamp(_mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1))));    // x + y, (y, z, w)
    const __m128 xyz = clamp(_mm_add_ss(xy, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2))));  // xy + z, (y, z, w)
    // vf1 = (xy + z, y, z, a.w).
    const __m128 zw = _mm_unpackhi_ps(p, a);  // z, a.z, (w), a.w
    _mm_storeu_ps(ctx->vf[1].f, _mm_shuffle_ps(_mm_move_ss(p, xyz), zw, _MM_SHUFFLE(3, 0, 1, 0)));
    _mm_storeu_ps(ctx->vf[2].f, b);
    set_f0(ctx, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(xyz))));
    return;
  }
#endif
  inner_product_by_steps(ctx);
}

// a0 = dst, a1 = src: dst = (src.xyz / |src.xyz|, src.w); f0 = the reciprocal length
// (FLT_MAX for a zero vector). VU0: vf1, vf2, Q.
void gaNormalizeVector2XYZ(Ctx* ctx) {
  ga_normalize_xyz(ctx);
  set_f0(ctx, ctx->vf[2].u[0]);
}

// The routine right after gaNormalizeVector2XYZ: the same, and f0 = 1 / (1 / length), the
// length (+0 for a zero vector). VU0: vf1, vf2, Q.
void asm_018A7804(Ctx* ctx) { ga_normalize_xyz_length(ctx); }

// a0 = dst, a1 = v, a2 = d: dst.xyz = 0 + v.xyz / d.xyz one field at a time, dst.w = v.w.
// VU0: vf1, vf2, Q.
void gaDivVectorXYZ(Ctx* ctx) { divide_fields(ctx, 3); }
// The same in all four fields.
void gaDivVector(Ctx* ctx) { divide_fields(ctx, 4); }

// a0 = dst, a1 = v, f12 = lower, f13 = upper: max with the lower bound first, then min with
// the upper one; dst.w = v.w. VU0: vf1, vf2, vf3.
void gaClampVectorXYZ(Ctx* ctx) { clamp_fields(ctx, kXyz); }
// The same in all four fields.
void gaClampVector(Ctx* ctx) { clamp_fields(ctx, kXyzw); }

// a0 = dst, a1 = a, a2 = b, f12 = t: ACC = 0 + a.xyz, vf2 = b - a, dst.xyz = ACC + vf2 * t,
// dst.w = a.w. VU0: vf1 (a, then dst), vf2, vf3 (t), ACC.
void gaInterVectorXYZ(Ctx* ctx) {
  const GuestAddr dst = ctx->a0();
  ctx->vf[1] = load_fvector(ctx->a1());
  ctx->vf[2] = load_fvector(ctx->a2());
  ctx->vf[3].u[0] = ctx->fpr[12];
  vu0_adda_masked(ctx, kXyz, 0, ctx->vf[1].f);
  vu0_sub(ctx, kXyz, 2, 2, ctx->vf[1].f);
  vu0_madd(ctx, kXyz, 1, 2, Vu0Bc(ctx->vf[3].f[0]).f);
  if (game_record_present(qword_address(dst), kFVectorSize)) store_fvector(dst, ctx->vf[1]);
}

// ---- conversions -------------------------------------------------------------------

// f12 -> v0: FTOI0 (truncating, saturating). The value travels as the 128-bit v0 of a move
// from f12 (the word sign-extended), all four lanes are converted into vf1, and v0 takes
// lane 0 as a 32-bit result. VU0: vf1.
void gaInt(Ctx* ctx) {
  Reg128 lanes = ctx->gpr[kV0];
  lanes.sd[0] = static_cast<int32_t>(ctx->fpr[12]);
  for (int k = 0; k < 4; ++k) ctx->vf[1].u[k] = lanes.uw[k];
  vu0_ftoi0(ctx, kXyzw, 1, 1);
  ctx->set_v0(ctx->vf[1].u[0]);
}

// a0 -> f0: ITOF0 (the nearest float) of all four lanes of a0 into vf1; f0 = lane 0. VU0: vf1.
void gaFloat(Ctx* ctx) {
  for (int k = 0; k < 4; ++k) ctx->vf[1].u[k] = ctx->gpr[kA0].uw[k];
  vu0_itof0(ctx, kXyzw, 1, 1);
  set_f0(ctx, ctx->vf[1].u[0]);
}

}  // namespace gm3::game
