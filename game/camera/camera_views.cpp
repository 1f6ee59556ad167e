// The views handed to the draw passes: each record's view saved for the frame's drawing, the
// view of a bank made current, the depth-of-field level of the scene camera, and the portal
// clip rectangle's side planes.
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"         // DrawMode
#include "game/model_hierarchy/mirror.h"  // kMatrixGlobalView, Clipping_*_pos

namespace gm3::game {

using namespace cam;

namespace {
constexpr uint32_t kDofOff = 4;
}  // namespace

// Every record's view and focal length saved for this frame's drawing.
void asCopyCameraMatrix(Ctx* ctx) {
  (void)ctx;
  for (uint32_t n = 0; n < cam_record::kRecords; ++n) {
    const GuestAddr r = Cam.addr(n);
    copy_quads(r + cam_record::kMatViewDraw, r + cam_record::kMatView, 4);
    mem_write32(r + cam_record::kFocalDraw, mem_read32(r + cam_record::kFocal));
  }
}

// a0 = bank: the saved view of the bank's record becomes the current view.
void asChangeViewMatrix_forTheBank(Ctx* ctx) {
  call_game(ctx, asCheckBankID);
  const GuestAddr r = Cam.addr(ctx->v0());
  copy_quads(kMatrixGlobalView, r + cam_record::kMatViewDraw, 4);
  ctx->set_f(12, mem_read_f32(r + cam_record::kFocalDraw));
  call_game(ctx, asFocalLength_LEICA2PS2);
  mem_write_f32(kScreen0 + screen_rec::kD, ctx->f(0));
}

// a0 = level: the scene camera's depth-of-field level; 4 (off) leaves the depth-of-field
// draw chain, any other level selects it.
void CamSetNowDOFLevel(Ctx* ctx) {
  const uint32_t level = ctx->a0();
  mem_write8(Cam.addr(cam_record::kSceneCamera) + cam_record::kDofLevel, static_cast<uint8_t>(level));
  if ((level & 0xFFFF) != kDofOff) DrawMode = 1;
  else if (DrawMode == 1) DrawMode = 0;
}

// v0 = the scene camera's depth-of-field level.
void CamGetNowDOFLevel(Ctx* ctx) {
  ctx->set_v0(mem_read8(Cam.addr(cam_record::kSceneCamera) + cam_record::kDofLevel));
}

// a0 = ga3dlibwork, a1 = screen_0: the four side planes through the clip rectangle's edges;
// the norm factors from the full screen.
void Clipping_Portal(Ctx* ctx) {
  const GuestAddr work = ctx->a0(), screen = ctx->a1();
  if (!game_record_present(work + view_block::kSecLeft, view_block::kTanTop + 4 - view_block::kSecLeft)) return;
  auto f = [&](uint32_t field) { return ps2_clamp(mem_read_f32(screen + field)); };
  const float w = f(screen_rec::kWidth), h = f(screen_rec::kHeight), cx = f(screen_rec::kCx), cy = f(screen_rec::kCy);
  const float sx = f(screen_rec::kSx), sy = f(screen_rec::kSy), d = f(screen_rec::kD);
  auto norm = [&](float u) { return fdiv(ps2_sqrt(fadd(fmul(d, d), fmul(u, u))), d); };
  auto put = [&](uint32_t field, float v) { mem_write_f32(work + field, v); };
  const float x1 = ps2_clamp(Clipping_X1_pos), x2 = ps2_clamp(Clipping_X2_pos);
  const float y1 = ps2_clamp(Clipping_Y1_pos), y2 = ps2_clamp(Clipping_Y2_pos);
  put(view_block::kSecLeft, norm(fdiv(cx, sx)));
  put(view_block::kTanLeft, fdiv(fdiv(fsub(x1, cx), sx), d));
  put(view_block::kSecRight, norm(fdiv(fsub(w, cx), sx)));
  put(view_block::kTanRight, fdiv(fdiv(fsub(x2, cx), sx), d));
  put(view_block::kSecBottom, norm(fdiv(fsub(h, cy), sy)));
  put(view_block::kTanBottom, fdiv(fdiv(fsub(cy, y2), sy), d));
  put(view_block::kSecTop, norm(fdiv(cy, sy)));
  put(view_block::kTanTop, fdiv(fdiv(fsub(cy, y1), sy), d));
}

}  // namespace gm3::game
