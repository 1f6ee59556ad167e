// The layered depth of field: each depth slice's draw set-up and range, the test that keeps an
// object to its slice, the blur laid over the frame after every slice behind the focus; and
// the z-buffer clear of the global-object pass.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/draw_calls.h"
#include "game/screen_effects/screen_effects.h"
#include "game/screen_effects/sprite_calls.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

struct SliceRange {
  float near_limit, far_limit;
};

// Slices 1 to 4 from the nearest; any other slice has the empty range.
SliceRange slice_range(int32_t slice) {
  switch (slice) {
    case 1: return {kDofOpenNear, 500.0f};
    case 2: return {500.0f, 1000.0f};
    case 3: return {1000.0f, 1500.0f};
    case 4: return {1500.0f, 10000.0f};
    default: return {0.0f, 0.0f};
  }
}

}  // namespace

void ssSetDOFClipRange(Ctx* ctx) {
  DOF_NearClip = ctx->f(12);
  DOF_FarClip = ctx->f(13);
}

// Slice p of the focus level L: the focus slice (p = L) takes in everything in front of its
// far limit.
void ssBGT_DOFSetDrawEnvPreRend(Ctx* ctx) {
  const int32_t slice = static_cast<int32_t>(ctx->a0());
  const int32_t level = static_cast<int32_t>(ctx->a1());
  SliceRange range = slice_range(slice);
  if (slice == level) range.near_limit = kDofOpenNear;
  sprite::setup_dbuffer(ctx, 0);
  ctx->set_f(12, range.near_limit);
  ctx->set_f(13, range.far_limit);
  call_game(ctx, ssSetDOFClipRange);
}

// 1 when the object belongs to the current slice: its view depth inside [near, far), or, for
// a depth class of 2 or more, the slice's near limit open.
void ssDOF_ClipObjectFromZRange(Ctx* ctx) {
  const GuestAddr obj = ctx->a0();
  const uint32_t depth_class = ctx->a1();
  const float near_limit = DOF_NearClip;
  if (depth_class >= 2) {
    ctx->set_v0(near_limit == kDofOpenNear ? 1 : 0);
    return;
  }
  const util::Vec position = util::load_vec(obj + ga_object::kCentre);
  const float depth = util::transform(position, mem_read32(obj + ga_object::kMatrix)).z;
  ctx->set_v0(near_limit <= depth && depth < DOF_FarClip.get() ? 1 : 0);
}

// After a slice: depth writes off, the frame being drawn as the texture, the blur sprites'
// draw control built (queued by the sprite draw).
void ssBGT_DOFSetDrawEnvPostRend(Ctx* ctx) {
  sprite::setup_dbuffer(ctx, 1);
  sprite::setup_frame_texture(ctx, ga_draw_fbuf_address);
  sprite::setup_draw_ctrl(ctx, kDrawCtrlSsSprite2, 0, 1);
}

// The hazy screen's three offsets of level 1, drawn once over the frame. The UV pair is the one
// the packet holds.
void ssBGT_DOFDrawSprite(Ctx* ctx) {
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlSsSprite2);
  sprite::set_col(ctx, 128, 128, 128, 32);
  sprite::set_pos(ctx, -2.0f, -1.16f, 510.0f, 446.84f, 0.0f);
  sprite::send(ctx);
  sprite::set_pos(ctx, 2.0f, -1.16f, 514.0f, 446.84f, 0.0f);
  sprite::send(ctx);
  sprite::set_pos(ctx, 0.0f, 1.6f, 512.0f, 449.6f, 0.0f);
  sprite::send(ctx);
}

// Every pixel fails the alpha test and writes only its depth: the whole z-buffer takes the depth
// of the frame-clear packet.
void ssBGT_ZBufferClear(Ctx* ctx) {
  {
    GuestStackFrame frame(ctx, 176);
    call_with_slots(ctx, gaSetupDrawCtrlData, kDrawCtrlZClear,
                    {0, 0, 0, 0, 0, 0, 0, 0,  // PRMODE: untextured, no blending
                     1, 0, 0, 2, 0, 0, 1, 1,  // TEST_1: alpha test NEVER, AFAIL z-buffer only, depth ALWAYS
                     0, 1, 0, 1, 0,           // ALPHA_1
                     0,                       // FBA_1
                     0, 0, 1, 1, 0, 0,        // TEX1_1
                     0});                     // TEXA
  }
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlZClear);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawComFrameClear);
}

}  // namespace gm3::game
