// The screen-effect draw chains: the scene drawn, then the effect laid over it; the layered
// depth of field; and the high-quality depth of field, which draws the scene eight more
// times from eye points moved about the focus and blends each pass over the frame.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_types.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fneg;

constexpr int32_t kTopDofLayer = 4;
constexpr int32_t kUltimaNormalFrames = 5;
constexpr int32_t kSceneCameraClass = 6;
constexpr uint32_t kHqdofPasses = 8;

void normal_draw(Ctx* ctx) {
  call_game_args(ctx, AllDrawObject, pass_mode::kNormal);
  call_game_args(ctx, DrawObjectRefraction, pass_mode::kNormal);
  call_game(ctx, tiDrawLensFlares);
  call_game(ctx, PanicFilter);
}

void bgt_start(Ctx* ctx) { call_game_args(ctx, gaBGT_Start, bgt_ringbuffer.get(), kBgtRingBytes); }

// ---- The high-quality depth of field -------------------------------------------------------

// Its frame: the eye point, right, up and front vectors, the pass's offset and eye point.
constexpr uint32_t kHqdofFrameBytes = 112;
constexpr uint32_t kEyeSlot = 0, kRightSlot = 16, kUpSlot = 32, kFrontSlot = 48, kOffsetSlot = 64, kMovedEyeSlot = 80;

// O = R x a + U x b in x, y and z (a term whose factor is absent is left out); w from U when
// it has a U term, else from R.
VuVec scaled(const VuVec& v, float k) {
  VuVec o = v;
  for (int i = 0; i < 3; ++i) o.f[i] = fmul(ps2_clamp(v.f[i]), k);
  return o;
}
VuVec scaled_sum(const VuVec& r, float a, const VuVec& u, float b) {
  const VuVec ra = scaled(r, a), ub = scaled(u, b);
  VuVec o = ub;
  for (int i = 0; i < 3; ++i) o.f[i] = fadd(ra.f[i], ub.f[i]);
  return o;
}

// The eye offset of one pass, chosen by the code address the table holds for it; false when
// the address is none of the eight cases.
bool pass_offset(uint32_t code, const VuVec& r, const VuVec& u, float s, VuVec* o) {
  const float half = fdiv(s, 2.0f), neg_half = fdiv(fneg(s), 2.0f);
  switch (code) {
    case 0x01835E20: *o = scaled(r, s); return true;
    case 0x01835E44: *o = scaled(u, s); return true;
    case 0x01835E6C: *o = scaled(r, fneg(s)); return true;
    case 0x01835E98: *o = scaled(u, fneg(s)); return true;
    case 0x01835EC0: *o = scaled_sum(r, half, u, half); return true;
    case 0x01835F20: *o = scaled_sum(r, neg_half, u, half); return true;
    case 0x01835F88: *o = scaled_sum(r, half, u, neg_half); return true;
    case 0x01835FF0: *o = scaled_sum(r, neg_half, u, neg_half); return true;
    default: return false;
  }
}

// The part matrices of every drawn scene-kind bank and every shown character, for the
// current view matrix.
void rebuild_dof_matrices(Ctx* ctx) {
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (int64_t b = 0; b < kBankInfoRowCount; ++b) {
    const GuestAddr row = bank_info_row(static_cast<int32_t>(b));
    if (mem_read32(row + kBankDrawn) != 0 && mem_read32(row + kBankKind) == 1)
      call_game_args(ctx, asBuildDOFMatrixTree, pModelPartsHeader.get(static_cast<uint32_t>(b)));
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows > 1) b += rows - 1;
  }
  constexpr uint32_t kShown = character::kInPlay | character::kDrawn;
  for (uint32_t c = 0; c < character::kCount; ++c) {
    const GuestAddr chr = character::record(c);
    const int32_t bank = static_cast<int16_t>(mem_read16(chr + character::kShapeBank));
    if ((mem_read32(chr + character::kCharFlags) & kShown) != kShown || bank < 0 || bank >= kBankInfoRowCount) continue;
    call_game_args(ctx, asBuildDOFMatrixTree, pModelPartsHeader.get(static_cast<uint32_t>(bank)));
  }
}

}  // namespace

// ---- The chains -----------------------------------------------------------------------------

void ssBlurDrawAllObject(Ctx* ctx) {
  call_game(ctx, DrawAllObject_Normal);
  call_game(ctx, tiDrawShadingOff);
  call_game(ctx, XcmdScreenFilter);
  call_game(ctx, GlobalDrawObject);
  call_game(ctx, ssBGT_BlurSetDrawEnvPostRend);
  call_game_args(ctx, ssBGT_BlurDrawSprite, ScreenBlurLevel.get());
}

void ssHazyDrawAllObject(Ctx* ctx) {
  call_game(ctx, DrawAllObject_Normal);
  call_game(ctx, ssBGT_HazySetDrawEnvPostRend);
  call_game_args(ctx, ssBGT_HazyDrawSprite, ScreenHazyLevel.get(), HazeTransTime.get());
}

void ssWaveDrawAllObject(Ctx* ctx) {
  call_game(ctx, DrawAllObject_Normal);
  call_game(ctx, ss2DParticle_main);
  call_game(ctx, ssBGT_WaveSetDrawEnvPostRend);
  call_game(ctx, ssBGT_WaveDrawDiamond);
}

void ssVaselineDrawAllObject(Ctx* ctx) {
  call_game(ctx, DrawAllObject_Normal);
  call_game(ctx, ssBGT_VaselineSetDrawEnvPostRend);
  call_game(ctx, ssBGT_VaselineDrawDiamond);
}

// Five frames of the normal draw, then frames of the effect alone until the sprite routine
// sets the counter back to 0.
void ssUltimaDrawAllObject(Ctx* ctx) {
  const int32_t n = a_1034;
  a_1034 = static_cast<int32_t>(static_cast<uint32_t>(n) + 1);
  if (n < kUltimaNormalFrames) {
    call_game(ctx, DrawAllObject_Normal);
    return;
  }
  call_game(ctx, ssBGT_UltimaSetDrawEnvPostRend);
  call_game_args(ctx, ssBGT_UltimaDrawSprite, a_1034.addr());
}

// Layers 4 down to the level, the first with its lights set up; each but the last gets its
// blur sprite.
void ssDOF_DrawAllObject(Ctx* ctx) {
  // The layers are 0 to kTopDofLayer: a level below 0 is layer 0.
  const int32_t level = static_cast<int32_t>(ctx->a0()) < 0 ? 0 : static_cast<int32_t>(ctx->a0());
  // bound: a fixed table's size (the layers 0 to kTopDofLayer)
  for (int32_t k = kTopDofLayer; k >= level; --k) {
    call_game_args(ctx, ssBGT_DOFSetDrawEnvPreRend, k, level);
    call_game_args(ctx, AllDrawObject, k == kTopDofLayer ? pass_mode::kDofFirstLayer : pass_mode::kDofLayer);
    if (level < k) {
      call_game_args(ctx, ssBGT_DOFSetDrawEnvPostRend, k, level);
      call_game_args(ctx, ssBGT_DOFDrawSprite, k, level);
    }
  }
  call_game_args(ctx, DrawObjectRefraction, pass_mode::kNormal);
  call_game(ctx, tiDrawLensFlares);
  call_game(ctx, PanicFilter);
}

void ssHQDOF_DrawAllObject(Ctx* ctx) {
  normal_draw(ctx);
  if (EffectBuffer_Use != 0) return;

  call_game(ctx, gaBGT_End);
  EffectBuffer_Use = 1;
  GuestFrame frame(ctx, kHqdofFrameBytes, {kRa});
  const GuestAddr eye = frame.sp() + kEyeSlot, right = frame.sp() + kRightSlot, up = frame.sp() + kUpSlot;
  const GuestAddr offset = frame.sp() + kOffsetSlot, moved_eye = frame.sp() + kMovedEyeSlot;
  call_game_args(ctx, asViewMatrix2CamRUF, kMatrixGlobalView, eye, right, up, frame.sp() + kFrontSlot);
  const float s = fdiv(static_cast<float>(HQDOFCameraOffset.get()), 10.0f);

  for (uint32_t i = 0; i < kHqdofPasses; ++i) {
    const uint32_t code = mem_read32(kHqdofOffsetCases + 4 * i);
    VuVec o;
    if (!pass_offset(code, load_fvector(right), load_fvector(up), s, &o)) {
      call_guest_from_data(ctx, code, "ssHQDOF_DrawAllObject");
      frame.close();
      return;
    }
    store_fvector(offset, o);
    const VuVec p = load_fvector(eye);
    VuVec e = o;
    for (int k = 0; k < 3; ++k) e.f[k] = fadd(ps2_clamp(p.f[k]), ps2_clamp(o.f[k]));
    store_fvector(moved_eye, e);

    ctx->fpr[12] = mem_read32(kScreen0 + screen::kDistance);
    call_game_args(ctx, asEyeForcusUP2CamMat, kMatrixGlobalView, moved_eye, focusPos_905.addr(), up);
    rebuild_dof_matrices(ctx);

    // The pass into the cleared effect buffer.
    const uint32_t saved_fbuf = ga_draw_fbuf_address;
    ga_draw_fbuf_address = kEffectBufferAddress;
    call_game_args(ctx, FlushCache, 0);
    bgt_start(ctx);
    call_game(ctx, ssBGT_HQDOF_SetDrawEnvPreRend);
    call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlFrameClear);
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawComFrameClear);
    call_game_args(ctx, AllDrawObject, pass_mode::kNormal);
    call_game_args(ctx, DrawObjectRefraction, pass_mode::kNormal);
    call_game(ctx, gaBGT_End);
    ga_draw_fbuf_address = saved_fbuf;

    // Laid over the frame.
    bgt_start(ctx);
    call_game_args(ctx, ssBGT_HQDOF_WriteBackFB, static_cast<uint32_t>(HQDOFOpacity.get()) * 128u / 100u);
    call_game(ctx, gaBGT_End);
  }

  // The next run looks at where the scene camera looks now.
  call_game_args(ctx, asCheckBankID, kSceneCameraClass);
  const GuestAddr camera = Cam.addr() + cam_record::kBytes * ctx->v0();
  uint8_t focus[16];
  mem_read128(camera + cam_record::kTarget, focus);
  mem_write128(focusPos_905.addr(), focus);
  EffectBuffer_Use = 0;
  frame.close();
  bgt_start(ctx);
}

}  // namespace gm3::game
