// The mirror pass: reflected draw matrices and their way back, the polygon winding flags
// of a reflected model, the mirror's clip rectangle, and the depth-of-field rebuild.
#include <utility>

#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

using namespace model_part;
using mh::Vec;

namespace {

// Each part the view rebuild reads takes its cost from the frame's work share, and each it
// rebuilds the cost of its matrices: the rebuild runs for every drawn bank and shown character
// of a mirror or depth-of-field pass, so tables of memory's worth of parts, all banks naming one,
// end where the share is spent, the parts after it keeping the matrices they had. Measured on
// the optimised build (matrix_tree_bench, a table of 26,000 parts), rounded up: a part read and
// passed over, a part's two matrix products with its copies, and the mirror's third product.
constexpr uint64_t kPartUnits = 7;
constexpr uint64_t kRebuildUnits = 170;
constexpr uint64_t kSecondViewUnits = 80;

// Rebuilds the buffered view matrices of every part from its buffered L2W matrix:
// +320 = W x view (x second_view when given), +256 = scale x +320.
void rebuild_view_matrices(Ctx* ctx, GuestAddr scale_template, GuestAddr view, GuestAddr second_view) {
  const GuestAddr table = ctx->a0();
  mh::Frame frame(ctx, 128);
  const GuestAddr s = frame.at(0), w = frame.at(64);
  mh::copy_quads(s, scale_template, 4);
  bool spent = false;
  mh::for_each_part(table, [&](GuestAddr p, uint32_t) {
    if (spent || !work_take(kPartUnits, "view matrix rebuild")) {
      spent = true;  // the parts after it keep their matrices
      return;
    }
    const int8_t type = mh::part_type(p);
    if (type == kTypePoint || type == kTypeKeepWorldPos || type == kTypeKeepScale) return;
    if (!work_take(kRebuildUnits + (second_view != 0 ? kSecondViewUnits : 0), "view matrix rebuild")) {
      spent = true;
      return;
    }
    mh::copy_quads(w, p + kBufferedL2W, 4);
    for (uint32_t r = 0; r < 3; ++r) mem_write32(w + fmatrix_element(r, 3), 0);
    mem_write32(s + fmatrix_element(0, 0), mem_read32(p + kBufferedScaleX));
    mem_write32(s + fmatrix_element(1, 1), mem_read32(p + kBufferedScaleY));
    mem_write32(s + fmatrix_element(2, 2), mem_read32(p + kBufferedScaleZ));
    mh::mul_matrix_first_then(ctx, p + kBufferedL2V, w, view);
    if (second_view != 0) mh::mul_matrix_first_then(ctx, p + kBufferedL2V, p + kBufferedL2V, second_view);
    mh::mul_matrix_first_then(ctx, p + kBufferedScaledL2V, s, p + kBufferedL2V);
  });
}

// An object word of a run toggled: the word, the object and its draw record out of the cache,
// as the scene set-up's colour pointing of the same lists measures (23 ns), rounded up.
constexpr uint64_t kToggleWordUnits = 30;

// Toggles bit 0 of the draw records of one zero-ended run of object addresses; returns the
// address past its zero word. A run keeps no count: it ends at its zero word, or where it
// leaves the game's memory, or where the frame's work share is spent (each word takes its
// reads; the objects after it keep their bit, and the run's end is not reached: 0).
GuestAddr toggle_run(GuestAddr a) {
  for (; game_record_present(a, 4); a += 4) {
    if (!work_take(kToggleWordUnits, "asGAobjectControlPolygonDisplayRotateFlagReverse")) return 0;
    const GuestAddr object = mem_read32(a);
    if (object == 0) return a + 4;
    const GuestAddr draw = mem_read32(object + qel_object::kDrawRecord);
    if (!game_record_present(draw + ga_object::kFlagByte, 1)) continue;  // no draw record to toggle
    mem_write8(draw + ga_object::kFlagByte, mem_read8(draw + ga_object::kFlagByte) ^ 1u);
  }
  return a;
}

// The lowest and highest of four values: v0 first, then each lower one or else higher one.
void min_max(const float (&v)[4], float& lo, float& hi) {
  lo = hi = v[0];
  for (int i = 1; i < 4; ++i) {
    if (v[i] < lo)
      lo = v[i];
    else if (hi < v[i])
      hi = v[i];
  }
}
float clamp_edge(float v, float low, float high) {
  if (v < low) return low;
  if (!(v <= high)) return high;
  return v;
}

void set_clip(float x1, float x2, float y1, float y2) {
  Clipping_X1_pos = x1;
  Clipping_X2_pos = x2;
  Clipping_Y1_pos = y1;
  Clipping_Y2_pos = y2;
}

}  // namespace

void asBuildMirrorMatrixTree(Ctx* ctx) {
  const GuestAddr scene_view = Cam.addr() + cam_record::kBytes * cam_record::kSceneCamera + cam_record::kMatViewDraw;
  rebuild_view_matrices(ctx, kMirrorScaleTemplate, kMrrReverseMatrix, scene_view);
}

void asBuildMirrorMatrixTreeBack(Ctx* ctx) {
  rebuild_view_matrices(ctx, kMirrorBackScaleTemplate, kMatrixGlobalView, 0);
}

void asBuildDOFMatrixTree(Ctx* ctx) {
  rebuild_view_matrices(ctx, kDofScaleTemplate, kMatrixGlobalView, 0);
}

void asGAobjectControlPolygonDisplayRotateFlagReverse(Ctx* ctx) {
  const GuestAddr first = bank_table::word(ctx->a0(), bank_table::kObjectList0);
  const GuestAddr second = toggle_run(first);
  if (second != 0) toggle_run(second);
}

void asMirrorCulling(Ctx* ctx) {
  const int8_t mode = static_cast<int8_t>(ctx->a0());
  const GuestAddr saved = mrr_MirrorCullingRect.addr();
  if (mode == 1) {
    set_clip(mem_read_f32(saved), mem_read_f32(saved + 4), mem_read_f32(saved + 8), mem_read_f32(saved + 12));
    Clipping_System = static_cast<int32_t>(mem_read32(mrr_MirrorClip_bk.addr()));
    return;
  }
  if (mode != 0) return;
  mem_write32(saved, float_bits(Clipping_X1_pos));
  mem_write32(saved + 4, float_bits(Clipping_X2_pos));
  mem_write32(saved + 8, float_bits(Clipping_Y1_pos));
  mem_write32(saved + 12, float_bits(Clipping_Y2_pos));
  mem_write32(mrr_MirrorClip_bk.addr(), static_cast<uint32_t>(Clipping_System.get()));
  Clipping_System = 1;

  const GuestAddr mirror = mem_read32(mrr_pActvMirrorMO.addr());
  const GuestAddr part = mem_read32(mrr_pActvMirrorMP.addr());
  if (mirror == 0 || part == 0) {  // no mirror selected: nothing shows through it
    set_clip(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  const GuestAddr m = part + kBufferedScaledL2V;
  Vec q[4];
  for (uint32_t i = 0; i < 4; ++i) q[i] = mh::transform(mh::load_vec(mirror + mirror_object::kCorner1 + 16 * i), m);

  const float left = mem_read_f32(kScreen0 + screen::kLeft), top = mem_read_f32(kScreen0 + screen::kTop);
  const float right = mh::fadd(left, mem_read_f32(kScreen0 + screen::kWidth));
  const float bottom = mh::fadd(top, mem_read_f32(kScreen0 + screen::kHeight));
  const float cx = mem_read_f32(kScreen0 + screen::kCentreX), cy = mem_read_f32(kScreen0 + screen::kCentreY);
  const float d = mem_read_f32(kScreen0 + screen::kDistance);

  int behind = 0;
  for (const Vec& v : q) behind += v.z < 0.0f;
  if (behind == 4) {
    set_clip(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  if (behind != 0) {
    set_clip(left, right, top, bottom);
    return;
  }
  float sx[4], sy[4];
  for (int i = 0; i < 4; ++i) {
    sx[i] = mh::fadd(mh::fdiv(mh::fmul(q[i].x, d), q[i].z), cx);
    sy[i] = mh::fadd(mh::fdiv(mh::fmul(q[i].y, d), q[i].z), cy);
  }
  float x1, x2, y1, y2;
  min_max(sx, x1, x2);
  x1 = clamp_edge(x1, left, right);
  x2 = clamp_edge(x2, left, right);
  if (!(x2 >= x1)) std::swap(x1, x2);
  min_max(sy, y1, y2);
  y1 = mh::fsub(bottom, y1);
  y2 = mh::fsub(bottom, y2);
  y1 = clamp_edge(y1, top, bottom);
  y2 = clamp_edge(y2, top, bottom);
  if (!(y2 >= y1)) std::swap(y1, y2);
  set_clip(x1, x2, y1, y2);
}

}  // namespace gm3::game
