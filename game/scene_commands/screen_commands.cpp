// Script commands of the whole picture: eased fog of a scene and of its characters, the
// full-screen colour filter, the picture's position on the display and the clip distances.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

DataSymbol filter_kind0_word{"@1543"};
DataSymbol filter_kind1_word{"@1544"};
DataSymbol filter_colour_format{"@1545"};
DataSymbol filter_ending_word{"@1546"};
constexpr GuestAddr kScreenReadWord1 = 0x01936F60;
constexpr GuestAddr kScreenReadWord2 = 0x01936F68;

// FilterChangeWork (40 bytes).
namespace filter_work {
constexpr GuestAddr kBase = FilterChangeWork.addr();
constexpr uint32_t kFlags = 0, kKind = 2, kFrames = 4, kTarget = 8, kCurrent = 24;  // alpha, red, green, blue
constexpr uint16_t kShown = 1, kEndWhenDone = 2;
}  // namespace filter_work

// The DISPLAY word of ga_disp: DX bits 0-11, DY bits 12-22.
constexpr uint32_t kDisplayWord = 24;
constexpr int32_t kCentreDx = 636, kDxStep = 5, kCentreDy = 50, kMaxOffset = 16;

GuestAddr fog_row(int32_t bank) { return kFogAnimeBuff + kFogAnimeBuffRow * static_cast<uint32_t>(bank); }

// One group of a fog command: a switch, then one float target or three integer targets.
void fog_float(const XcmdArgs& args, uint32_t i, GuestAddr target, uint8_t bit, uint8_t* mask) {
  if (args.number(i) == 0) return;
  mem_write_f32(target, static_cast<float>(args.number(i + 1)));
  *mask |= bit;
}
void fog_colour(const XcmdArgs& args, uint32_t i, GuestAddr target, uint8_t bit, uint8_t* mask) {
  if (args.number(i) == 0) return;
  for (uint32_t k = 0; k < 3; ++k) mem_write32(target + 4 * k, static_cast<uint32_t>(args.number(i + 1 + k)));
  *mask |= bit;
}

// One half of a FogAnimeBuff row, as a fog command fills it: three switched floats (bits 0-2)
// and a switched colour (bit 3); the scene half has the background colour (bit 4) besides.
// The frame count follows the last group.
struct FogHalf {
  uint32_t mask, frames, params, colour;
  bool background;
};
constexpr FogHalf kSceneFog{fog_anime::kSceneMask, fog_anime::kSceneFrames, fog_anime::kSceneParams,
                            fog_anime::kSceneColour, true};
constexpr FogHalf kCharFog{fog_anime::kCharMask, fog_anime::kCharFrames, fog_anime::kCharParams,
                           fog_anime::kCharColour, false};

void fog_animation(Ctx* ctx, const FogHalf& half) {
  const XcmdArgs args(ctx);
  if (valid_bank(args.bank())) {
    const GuestAddr row = fog_row(args.bank());
    mem_write8(row + half.mask, 0);
    uint8_t mask = 0;
    for (uint32_t k = 0; k < 3; ++k) fog_float(args, 2 * k, row + half.params + 4 * k, static_cast<uint8_t>(1u << k), &mask);
    fog_colour(args, 6, row + half.colour, 0x08, &mask);
    uint32_t frames_arg = 10;
    if (half.background) {
      fog_colour(args, 10, row + fog_anime::kBackground, 0x10, &mask);
      frames_arg = 14;
    }
    mem_write8(row + half.mask, mask);
    mem_write16(row + half.frames, static_cast<uint16_t>(args.number(frames_arg)));
  }
  ctx->set_v0(1);
}

// sscanf(text, @1545, &red, &green, &blue, &alpha) into four words from `rgb` (red, green,
// blue) and `alpha`.
void scan_colour(Ctx* ctx, GuestAddr text, GuestAddr rgb, GuestAddr alpha) {
  call_game_args(ctx, sscanf, text, filter_colour_format.addr(), rgb, rgb + 4, rgb + 8, alpha);
}

}  // namespace

// tnXcmd_SceneFogAnimation(five switched groups, frames) -> 1
void tnXcmd_SceneFogAnimation(Ctx* ctx) { fog_animation(ctx, kSceneFog); }

// tnXcmd_CharFogAnimation(four switched groups, frames) -> 1
void tnXcmd_CharFogAnimation(Ctx* ctx) { fog_animation(ctx, kCharFog); }

// tnXcmd_Filter_Change(switch, kind, colour[, frames, start colour[, ending]]) -> 0 while a
// colour change runs, else the filter shown or switched off, 1
void tnXcmd_Filter_Change(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr w = filter_work::kBase;
  const bool on = switch_word_on(args, 0);
  if (mem_read32(w + filter_work::kFrames) != 0) {
    ctx->set_v0(0);
    return;
  }
  if (!on) {
    mem_write16(w + filter_work::kFlags, 0);
    mem_write32(w + filter_work::kFrames, 0);
    ctx->set_v0(1);
    return;
  }
  mem_write16(w + filter_work::kFlags, filter_work::kShown);
  if (args.equals(1, filter_kind0_word.addr())) mem_write16(w + filter_work::kKind, 0);
  if (args.equals(1, filter_kind1_word.addr())) mem_write16(w + filter_work::kKind, 1);
  scan_colour(ctx, args.text(2), w + filter_work::kTarget + 4, w + filter_work::kTarget);
  if (args.count() >= 5) {
    mem_write32(w + filter_work::kFrames, static_cast<uint32_t>(args.number(3)));
    scan_colour(ctx, args.text(4), w + filter_work::kCurrent + 4, w + filter_work::kCurrent);
  } else {
    mem_write32(w + filter_work::kFrames, 0);
  }
  if (args.count() >= 6 && args.equals(5, filter_ending_word.addr()))
    mem_write16(w + filter_work::kFlags, filter_work::kShown | filter_work::kEndWhenDone);
  ctx->set_v0(1);
}

// wideXcmd_ScreenAdjust(direction, x variable, y variable) -> 1: the picture's position read
// into the bank's variables, or applied from them (each held to -16..16)
void wideXcmd_ScreenAdjust(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t xv = static_cast<uint32_t>(args.number(1)) & 0xFFFFu, yv = static_cast<uint32_t>(args.number(2)) & 0xFFFFu;
  const GuestAddr display = kGaDisp + kDisplayWord;
  const uint64_t word = mem_read64(display);
  if (args.equals(0, kScreenReadWord1) || args.equals(0, kScreenReadWord2)) {
    const int32_t dx = static_cast<int32_t>(word & 0xFFFu), dy = static_cast<int32_t>((word >> 12) & 0x7FFu);
    call_game_args(ctx, ssTrigSetVariable, xv, (dx - kCentreDx) / kDxStep, 0, args.bank());
    call_game_args(ctx, ssTrigSetVariable, yv, dy - kCentreDy, 0, args.bank());
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, ssTrigGetVariable, xv, 0, args.bank());
  int32_t x = ctx->v0_s32();
  call_game_args(ctx, ssTrigGetVariable, yv, 0, args.bank());
  int32_t y = ctx->v0_s32();
  x = x < -kMaxOffset ? -kMaxOffset : x > kMaxOffset ? kMaxOffset : x;
  y = y < -kMaxOffset ? -kMaxOffset : y > kMaxOffset ? kMaxOffset : y;
  const uint64_t dx = static_cast<uint64_t>(kCentreDx + kDxStep * x) & 0xFFFu;
  const uint64_t dy = static_cast<uint64_t>(kCentreDy + y) & 0x7FFu;
  mem_write64(display, (word & ~uint64_t{0x7FFFFF}) | dx | (dy << 12));
  call_game_args(ctx, sceGsPutDispEnv, kGaDisp);
  call_game_args(ctx, ssTrigSetVariable, xv, x, 0, args.bank());
  call_game_args(ctx, ssTrigSetVariable, yv, y, 0, args.bank());
  ctx->set_v0(1);
}

// tnXcmd_SetNearClip(distance) -> 1
void tnXcmd_SetNearClip(Ctx* ctx) {
  const XcmdArgs args(ctx);
  mem_write_f32(kScreen0 + screen_rec::kNear, static_cast<float>(args.number(0)));
  ctx->set_v0(1);
}

// tnXcmd_SetFarClip(distance) -> 1
void tnXcmd_SetFarClip(Ctx* ctx) {
  const XcmdArgs args(ctx);
  mem_write_f32(kScreen0 + screen_rec::kFar, static_cast<float>(args.number(0)));
  ctx->set_v0(1);
}

}  // namespace gm3::game
