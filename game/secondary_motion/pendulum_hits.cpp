// The pendulum chains' collision shapes: once a frame every enabled face and capsule of the
// updated banks is carried into the world by its part's matrix; the chain solvers push their
// points out of them with the face and capsule tests. Also the two vector normalisers of the
// chain code.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_math.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace pendulum {

bool shape_in_memory(GuestAddr shape) {
  namespace hs = huriko_shape;
  bool fits = usable(shape, hs::kBytes);
  if (fits) {
    const GuestAddr source = mem_read32(shape + hs::kSource);
    fits = usable(mem_read32(shape + hs::kEnableWord), 4) && usable(mem_read32(shape + hs::kMatrix), kFMatrixSize) &&
           (mem_read16(shape + hs::kKind) == hs::kFace
                ? usable(source, kFVectorSize) && usable(mem_read32(shape + hs::kNormalSource), kFVectorSize)
                : usable(source, hs::kCapsuleBytes));
  }
  if (!fits)
    log_once(fault_said(Fault::kShape), "pendulum chains: hit shape %08X leads outside guest memory; shape left",
             shape);
  return fits;
}

bool shape_enabled(GuestAddr shape) {
  return (mem_read32(mem_read32(shape + huriko_shape::kEnableWord)) & model_part::kOffBit) == 0;
}

}  // namespace pendulum

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fneg;
using util::fsub;
using util::Vec;
namespace hs = huriko_shape;

float dot(const Vec& a, const Vec& b) { return fadd(fadd(fmul(a.x, b.x), fmul(a.y, b.y)), fmul(a.z, b.z)); }

// What the placing takes from the frame's work share, ns of the optimised build: a list entry
// with its shape's checks (the shape and its enable word read, its matrix and sources checked),
// and a shape placed (its matrix and its two points read, the points through the matrix),
// measured over 50,000 faces whose shape, enable word, matrix, point and normal each lie at a
// place of their own over 16 MiB (bench/copy_walks_bench.cpp BM_PendulumShapesPlaced: an entry
// 80-106 ns, an entry with its placing 262-323 ns, at a load of 49 on 15 cores, where a unit of
// the dearest calibrated walk took 0.8-0.9 ns). A list that names shapes again and again ends
// where the share is spent, the shapes after it where the last frame left them.
constexpr uint64_t kShapeEntryUnits = 80;
constexpr uint64_t kShapePlaceUnits = 220;

void place_shapes(uint32_t bank) {
  const GuestAddr table = All_table_TBL.get(bank);
  if (!pendulum::usable(table, bank_table::kHitShapes + 4)) return;
  pendulum::for_each_listed(mem_read32(table + bank_table::kHitShapes), "hit-shape list", kShapeEntryUnits,
                            "tiHurikoHitUpdate", [](GuestAddr shape) {
    if (!pendulum::shape_in_memory(shape) || !pendulum::shape_enabled(shape)) return true;
    if (!work_take(kShapePlaceUnits, "tiHurikoHitUpdate")) return false;
    const GuestAddr m = mem_read32(shape + hs::kMatrix), source = mem_read32(shape + hs::kSource);
    const GuestAddr second = mem_read16(shape + hs::kKind) == hs::kFace ? mem_read32(shape + hs::kNormalSource)
                                                                        : source + hs::kCapsuleEndB;
    util::store_vec(shape + hs::kWorldA, util::transform(util::load_vec(source), m));
    util::store_vec(shape + hs::kWorldB, util::transform(util::load_vec(second), m));
    return true;
  });
}

}  // namespace

// Places the shapes of every drawn bank that is not held; while the game is paused without
// bit 1 of `pause`, only those of banks 0 to 5.
void tiHurikoHitUpdate(Ctx*) {
  const uint32_t paused = pause_.get();
  const int32_t limit = paused != 0 && (paused & 2) == 0 ? kBankFirstSlotRow : kBankInfoRowCount;
  pendulum::for_each_drawn_bank(0, limit, [](uint32_t bank, bool held) {
    if (!held) place_shapes(bank);
  });
}

// a0 = point, a1 = face: a point behind the plane (or on it) is moved onto it along the normal;
// v0 = 1 then, else 0.
void tiCheckHit_Face(Ctx* ctx) {
  const GuestAddr at = ctx->a0(), shape = ctx->a1();
  if (!game_record_present(at, kFVectorSize)) {
    ctx->set_v0(0);  // no point, nothing pushed
    return;
  }
  const Vec p = util::load_vec(at), q = util::load_vec(shape + hs::kWorldA), n = util::load_vec(shape + hs::kWorldB);
  const float sd = fadd(fneg(dot(q, n)), dot(p, n));
  if (sd > 0.0f) {
    ctx->set_v0(0);
    return;
  }
  const float push = fneg(sd);
  pendulum::store_xyz(at, {fadd(p.x, fmul(n.x, push)), fadd(p.y, fmul(n.y, push)), fadd(p.z, fmul(n.z, push)), p.w});
  ctx->set_v0(1);
}

// a0 = point, a1 = capsule: a point inside the capsule (the side strictly, the end caps with
// their surface) is moved to the surface away from the nearest axis point; v0 = 1 then, else 0.
void tiCheckHit_Capsule(Ctx* ctx) {
  const GuestAddr at = ctx->a0(), shape = ctx->a1();
  if (!game_record_present(at, kFVectorSize)) {
    ctx->set_v0(0);  // no point, nothing pushed
    return;
  }
  const Vec p = util::load_vec(at), a = util::load_vec(shape + hs::kWorldA), b = util::load_vec(shape + hs::kWorldB);
  const float r = ps2_clamp(mem_read_f32(mem_read32(shape + hs::kSource) + hs::kCapsuleRadius));
  const Vec d = util::sub_xyz(p, a), u = util::sub_xyz(b, a);
  const float t = fdiv(dot(d, u), dot(u, u));
  // K, with the raw w of the end point it comes from.
  GuestAddr w_from = shape + hs::kWorldA;
  Vec k = a;
  bool side = false;
  if (t > 1.0f) {
    k = b;
    w_from = shape + hs::kWorldB;
  } else if (t >= 0.0f) {
    k = util::add_xyz(a, util::scale_xyz(u, t));
    side = true;
  }
  const Vec e = util::sub_xyz(p, k);
  const float q = util::reciprocal_root(e);
  const Vec n = util::scale_xyz(e, q);
  const float len = fdiv(1.0f, q);
  if (side ? !(len < r) : !(len <= r)) {
    ctx->set_v0(0);
    return;
  }
  pendulum::store_xyz(at, util::add_xyz(k, util::scale_xyz(n, r)));
  mem_write32(at + kFVectorW, mem_read32(w_from + kFVectorW));
  ctx->set_v0(1);
}

// a0 = dst, a1 = src: dst = (src.xyz normalised, src.w). The 3D library's table row at
// 0x018A77A4 is the same code.
void gaNormalizeVectorXYZ(Ctx* ctx) {
  if (game_record_present(ctx->a0(), kFVectorSize)) ga_normalize_xyz(ctx);
}
void asm_018A77A4(Ctx* ctx) { gaNormalizeVectorXYZ(ctx); }

// The same, and f0 = the length 1 / (1 / |src.xyz|), 0 for a zero vector.
// A dst that is no record is not written, and the length is then 0 as for no vector.
void gaNormalizeVector3XYZ(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), kFVectorSize)) {
    ctx->set_f(0, 0.0f);
    return;
  }
  ga_normalize_xyz_length(ctx);
}

}  // namespace gm3::game
