// The shadow pass of the scene draw: every bank of the shadow draw list draws the volume it
// prepared this frame into the effect buffer (plus faces subtracting, minus faces adding,
// depth-tested against the picture), bracketed once for the whole list or once per bank by
// the pass start (the effect buffer made the draw buffer and cleared) and the pass end.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/object_draw/draw_cost.h"
#include "game/shadows/shadows.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
namespace si = shadow_info;
namespace vl = shadow_volume_list;
using shadows::kNext;
using shadows::kQuery;
using shadows::kRebuild;

// The pass's packets (built once, kept for the run) and the game data they are built from.
constexpr GuestAddr SDW_drawctrl_S = 0x0193C8C0;  // the plus faces: Cd - Cs x As
constexpr GuestAddr SDW_drawctrl_A = 0x0193C980;  // the minus faces: Cd + Cs x As
constexpr GuestAddr gaDC_EBclear_B = 0x0193C3C0;  // the effect buffer's clear: an ordinary blend
constexpr GuestAddr d_buffer_A = 0x0193C580;      // the effect buffer as the draw buffer
constexpr GuestAddr tex_A = 0x0193C480;           // the effect buffer as the texture
constexpr GuestAddr tex_attr_A = 0x01937C80;
constexpr GuestAddr ShadowVolume_light_work_data = 0x01937830;
// The once flags of the packets.
inline constexpr GuestGlobal<uint8_t> kStartBuilt{0x0193BD70};   // d_buffer_A and tex_A
inline constexpr GuestGlobal<uint8_t> kClearBuilt{0x0193BD74};   // gaDC_EBclear_B
inline constexpr GuestGlobal<uint8_t> kVolumeBuilt{0x0193BD8C};  // SDW_drawctrl_S and _A

// The draw-control state of a bank's walk: none yet, minus (adding), plus (subtracting).
constexpr int32_t kNoState = 0, kAdding = -1, kSubtracting = 1;

int32_t trans_mode(Ctx* ctx, int32_t command) {
  call_game_args(ctx, asShadowDrawing_CheckTransMode, static_cast<uint32_t>(command));
  return ctx->s32(kV0);
}
void queue_draw_ctrl(Ctx* ctx, GuestAddr packet) { call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, packet); }

// A record of the volume list, ns of the optimised build, taken from the frame's work share:
// the walk's own step (its kind read and cleared) measured at 12, rounded up; the record's draw
// takes the processor side of the object draw by its vertices and polygons (object_draw_units)
// with it, and its VU1 programs, GS drawing and the chain's DMA, VIF and GIF work (and a
// draw-control send's) take their own units from the same share as the draw runs.
constexpr uint64_t kRecordUnits = 20;

// Room for the 22 stack words of the packet builders.
constexpr uint32_t kBuilderSlots = 22 * 8;

// PRMODE (IIP, TME, FGE, ABE, AA1, FST, CTXT, FIX), TEST_1 (ATE, ATST, AREF, AFAIL, DATE, DATM,
// ZTE, ZTST), ALPHA_1 (A, B, C, D, FIX), FBA_1, TEX1_1 (LCM, MXL, MMAG, MMIN, bit 15, K), TEXA.
// The faces: blended, flat, no alpha test, depth-tested GEQUAL against the picture.
void build_volume_states(Ctx* ctx) {
  GuestStackFrame frame(ctx, kBuilderSlots);
  call_with_slots(ctx, gaSetupDrawCtrlData, SDW_drawctrl_A,
                  {0, 0, 0, 1, 0, 1, 0, 0,  //
                   0, 1, 0, 1, 0, 0, 1, 2,  //
                   0, 2, 0, 1, 0,           //
                   0,                       //
                   0, 0, 1, 1, 0, 0,        //
                   0});
  call_with_slots(ctx, gaSetupDrawCtrlData, SDW_drawctrl_S,
                  {0, 0, 0, 1, 0, 1, 0, 0,  //
                   0, 1, 0, 1, 0, 0, 1, 2,  //
                   2, 0, 0, 1, 0,           //
                   0,                       //
                   0, 0, 1, 1, 0, 0,        //
                   0});
}

}  // namespace

void asDrawShadowVolumeLoop(Ctx* ctx) {
  if (EffectBuffer_Use.get() == 0 && iPleaseShadowDraw.get() != 0) {
    EffectBuffer_Use = 1;
    const int32_t grouping = trans_mode(ctx, kRebuild);
    if (grouping == 0) {
      call_game(ctx, asDrawShadowVolumeInit);
      call_game(ctx, asShadowStart);
    }
    int32_t last = -1;
    // bound: a fixed table's size (the 256 slots of the shadow draw list)
    for (int32_t bank = trans_mode(ctx, kNext); bank != -1; bank = trans_mode(ctx, kNext)) {
      call_game(ctx, asGetForceMatrixOperationFlag);
      if (ctx->v0() == 0) call_game_args(ctx, asDrawShadowVolume, static_cast<uint32_t>(bank));
      last = bank;
    }
    if (trans_mode(ctx, kQuery) == 0) {
      if (last != -1) {
        call_game_args(ctx, asShadowEnd, static_cast<uint32_t>(last));
      } else if (grouping == 0) {
        // A volume was asked for but the list handed out no bank (a casting character the
        // list leaves out): drawing goes back to the picture all the same.
        shadows::say_once("asDrawShadowVolumeLoop", "the draw list handed out no bank; the picture's draw buffer is restored");
        ga_draw_fbuf_address = asSD_BackBufferAdd.get();
        call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
      }
    }
    EffectBuffer_Use = 0;
  }
  iPleaseShadowDraw = 0;
}

// a0 = bank: its shadow volume list, when it was prepared this frame and not drawn yet.
void asDrawShadowVolume(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr work = shadows::casting_work("asDrawShadowVolume", bank);
  if (work == 0) return;
  const GuestAddr row = bank_info_row(bank);
  const uint8_t flags = mem_read8(row + si::kVolumeFlags);
  if ((flags & 1u) == 0) return;
  mem_write8(row + si::kVolumeFlags, flags & ~1u);
  if (static_cast<int32_t>(mem_read32(row + si::kPreparedFrame)) != FrameCounter.get()) return;

  if (trans_mode(ctx, kQuery) != 0) {
    call_game(ctx, asDrawShadowVolumeInit);
    call_game(ctx, asShadowStart);
  }
  int32_t state = kNoState;
  bool more = true;
  GuestAddr r = mem_read32(work + shadow_volume_work::kRecords);
  if (r == 0) shadows::say_once("asDrawShadowVolume", "a bank without a shadow volume record area draws no volume");
  // The list has no count: it ends at a record of kind 0, or where the record area leaves the
  // game's memory (each record is visited once, in order; an area in the kernel's memory is
  // none), or where the frame's share of work is spent (the records after it left as they are).
  for (; r != 0; r += vl::kRecordBytes) {
    if (!game_record_present(r, vl::kRecordBytes)) {
      shadows::say_once("asDrawShadowVolume", "a shadow volume list without an end is cut off");
      break;
    }
    const uint8_t kind = mem_read8(r + vl::kKind);
    if (kind == vl::kEnd || !more) break;
    if (!work_take(kRecordUnits + object_draw_units(r), "asDrawShadowVolume")) break;
    if (kind == vl::kMinusPair || kind == vl::kMinusSingle) {
      if (kind == vl::kMinusSingle) more = false;
      mem_write8(r + vl::kKind, vl::kEnd);
      if (state != kAdding) {
        queue_draw_ctrl(ctx, SDW_drawctrl_A);
        state = kAdding;
      }
    } else if (kind == vl::kPlusPair || kind == vl::kPlusSingle) {
      mem_write8(r + vl::kKind, vl::kEnd);
      if (state != kSubtracting) {
        queue_draw_ctrl(ctx, SDW_drawctrl_S);
        state = kSubtracting;
      }
    }
    call_game_args(ctx, gaBGT_DrawObject, r, 0);
    if (!work_take(object_redraw_units(), "asDrawShadowVolume")) break;
  }
  if (trans_mode(ctx, kQuery) != 0) call_game_args(ctx, asShadowEnd, static_cast<uint32_t>(bank));
}

void asDrawShadowVolumeInit(Ctx* ctx) {
  call_game_args(ctx, gaSetLight, ShadowVolume_light_work_data, matrix_global_view_for_shadow);
  if (kVolumeBuilt.get() != 0) return;
  build_volume_states(ctx);
  kVolumeBuilt = 1;
}

void asShadowStart(Ctx* ctx) {
  asSD_BackBufferAdd = ga_draw_fbuf_address.get();
  ga_draw_fbuf_address = kShadowEffectBuffer;
  if (kStartBuilt.get() == 0) {
    call_game_args(ctx, qelSetupTBufferData, tex_A, tex_attr_A, kShadowEffectBuffer, 0, 0, 1, 1, 0);
    // 512 wide, 32-bit; the picture's depth buffer tested but never written; scissor 0-511 x
    // 0-447, no offset, no dither.
    GuestStackFrame frame(ctx, kBuilderSlots);
    call_with_slots(ctx, gaSetupDBufferData, d_buffer_A,
                    {ga_draw_fbuf_address.get(), 512, 0, 0, 0, 0, 1, 0, 0, 511, 447, 0, 0, 0});
    kStartBuilt = 1;
  }
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, d_buffer_A);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, tex_A);
  if (kClearBuilt.get() == 0) {
    GuestStackFrame frame(ctx, kBuilderSlots);
    call_with_slots(ctx, gaSetupDrawCtrlData, gaDC_EBclear_B,
                    {0, 0, 0, 0, 0, 1, 0, 0,  //
                     0, 1, 0, 0, 0, 0, 0, 1,  //
                     0, 1, 0, 1, 0,           //
                     0,                       //
                     0, 0, 1, 1, 0, 0,        //
                     0});
    kClearBuilt = 1;
  }
  queue_draw_ctrl(ctx, gaDC_EBclear_B);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, dc_EBclear_C);
}

}  // namespace gm3::game
