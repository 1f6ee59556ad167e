// The fade and shading commands: full-screen fades and cross-fades started or broken off,
// a character's edge shading switched and its translucence and edge values stepped towards
// targets frame by frame, and the pendulum chains of a bank or a character reset.
#include <cstdint>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {

namespace {
using command_values::Note;
using command_values::set_global_flag;

constexpr int32_t kFlagFadeHold = 74;
constexpr uint32_t kEdgeShading = 2;  // the translucence flag of edge shading
constexpr uint32_t kEdgeAmplitudeX = 1342, kEdgeAmplitudeY = 1344;

// The game's keyword texts.
DataSymbol kOn{"@1611"};
DataSymbol kIncrease{"@1672"};
DataSymbol kDecrease{"@1673"};
DataSymbol kFirstColour{"@1706"};
DataSymbol kSecondColour{"@1707"};
// Fade kinds 1-4: the fade type for each colour and what becomes of flag 74.
struct FadeKind {
  DataSymbol* text;
  int32_t type[2];  // by colour
  bool hold;
};
DataSymbol kKind1{"@1708"}, kKind2{"@1709"}, kKind3{"@1710"}, kKind4{"@1711"};
const FadeKind kFadeKinds[] = {
    {&kKind1, {0, 2}, false}, {&kKind2, {1, 3}, true}, {&kKind3, {4, 5}, true}, {&kKind4, {6, 7}, false}};

Note shading_note, alpha_note, edge_note, huriko_note;

// Character number n of a command, or -1 (said once) when there is no such record.
int32_t character_of(Note& note, const char* command, int32_t n) {
  if (n >= 0 && n < static_cast<int32_t>(character::kCount)) return n;
  note.say("%s: no character %d, nothing done", command, n);
  return -1;
}

enum class Sign { kNone, kUp, kDown };
Sign sign_of(const XcmdArgs& args, uint32_t i) {
  if (args.equals(i, kIncrease.addr())) return Sign::kUp;
  if (args.equals(i, kDecrease.addr())) return Sign::kDown;
  return Sign::kNone;
}

// One step of a channel towards its target; true when it has arrived. The value is stored in
// the field's own width first and compared as stored.
bool step_level(GuestAddr field, Sign sign, float step, float target) {
  const float v = sign == Sign::kUp ? fsteps::fadd(mem_read_f32(field), step) : fsteps::fsub(mem_read_f32(field), step);
  mem_write_f32(field, v);
  const float stored = mem_read_f32(field);
  if (sign == Sign::kUp ? stored < target : stored > target) return false;
  mem_write_f32(field, target);
  return true;
}
bool step_offset(GuestAddr field, Sign sign, uint8_t step, uint8_t target) {
  const uint8_t v = mem_read8(field);
  mem_write8(field, static_cast<uint8_t>(sign == Sign::kUp ? v + step : v - step));
  const uint8_t stored = mem_read8(field);
  if (sign == Sign::kUp ? stored < target : stored > target) return false;
  mem_write8(field, target);
  return true;
}
bool step_amplitude(GuestAddr field, Sign sign, int16_t step, int16_t target) {
  const uint16_t v = mem_read16(field);
  const uint16_t s = static_cast<uint16_t>(step);
  mem_write16(field, static_cast<uint16_t>(sign == Sign::kUp ? v + s : v - s));
  const int16_t stored = static_cast<int16_t>(mem_read16(field));
  if (sign == Sign::kUp ? stored < target : stored > target) return false;
  mem_write16(field, static_cast<uint16_t>(target));
  return true;
}
}  // namespace

// tiXcmd_FadeStart(seconds or var, kind, colour[, scope]) -> 1. Three arguments give the
// seconds as a number, any other count as the variable (argument 0, scope argument 3).
void tiXcmd_FadeStart(Ctx* ctx) {
  const XcmdArgs args(ctx);
  int32_t colour = 0;
  if (!args.equals(2, kFirstColour.addr()) && args.equals(2, kSecondColour.addr())) colour = 1;
  int32_t type = 0;
  for (const FadeKind& k : kFadeKinds) {
    if (!args.equals(1, k.text->addr())) continue;
    type = k.type[colour];
    set_global_flag(ctx, kFlagFadeHold, k.hold);
    break;
  }
  float seconds = 0.0f;
  if (args.count() == 3) {
    seconds = args.amount(0);
  } else {
    const uint32_t index = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
    call_game_args(ctx, ssTrigGetVariable, index, args.number(3), args.bank());
    seconds = static_cast<float>(ctx->v0_s32());
  }
  ctx->set_f(12, seconds);
  call_game_args(ctx, tiFade_Start, type);
  ctx->set_v0(1);
}

// tiXcmd_XFadeOut2Start(seconds, type) -> 1.
void tiXcmd_XFadeOut2Start(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const float seconds = args.amount(0);
  const uint32_t type = static_cast<uint32_t>(args.number(1)) & 0xFFu;
  ctx->set_f(12, seconds);
  call_game_args(ctx, tiXFadeOut_Start2, type);
  ctx->set_v0(1);
}

// tiXcmd_XFade_Break() -> 1: the cross-fade ends at once, with the pause its types 1 and 3
// hold.
void tiXcmd_XFade_Break(Ctx* ctx) {
  const GuestAddr type = XFade_Type.addr();
  const uint8_t t = mem_read8(type);
  if (t == 1 || t == 3) pause_reservation = 0;
  mem_write8(type, 0);
  fXFade = 0;
  EffectBuffer_Use = 0;
  ctx->set_v0(1);
}

// tiXcmd_SetCharacterEdgeShading(character, level, on, offset) -> 1.
void tiXcmd_SetCharacterEdgeShading(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = character_of(shading_note, "tiXcmd_SetCharacterEdgeShading", args.number(0));
  if (c >= 0) {
    if (args.equals(2, kOn.addr())) {
      call_game_args(ctx, tiSet_CharaTranslucenceON, c, args.number(1), kEdgeShading);
      mem_write8(character::record(static_cast<uint32_t>(c)) + character::kEdgeWidth,
                 static_cast<uint8_t>(args.number(3)));
    } else {
      call_game_args(ctx, tiSet_CharaTranslucenceOFF, c, kEdgeShading);
    }
  }
  ctx->set_v0(1);
}

// tiXcmd_TranslucenceAlphaAnim(character, sign, step, target) -> 0 until the character's
// translucence level has reached the target.
void tiXcmd_TranslucenceAlphaAnim(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const float target = args.amount(3);
  const int32_t c = character_of(alpha_note, "tiXcmd_TranslucenceAlphaAnim", args.number(0));
  bool arrived = true;
  if (c >= 0) {
    const Sign sign = sign_of(args, 1);
    if (sign != Sign::kNone)
      arrived = step_level(character::record(static_cast<uint32_t>(c)) + character::kTranslucenceOpacity, sign,
                           args.amount(2), target);
  }
  ctx->set_v0(arrived ? 1 : 0);
}

// tiXcmd_CharaEdgeShadeAnim(character, 4 x (selector, sign, step, target)) -> 0 until every
// selected channel (level, offset, amplitude X, amplitude Y) has reached its target.
void tiXcmd_CharaEdgeShadeAnim(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  const float level_target = args.amount(4);
  const uint8_t offset_target = static_cast<uint8_t>(args.number(8));
  const int16_t x_target = static_cast<int16_t>(args.number(12));
  const int16_t y_target = static_cast<int16_t>(args.number(16));
  const int32_t c = character_of(edge_note, "tiXcmd_CharaEdgeShadeAnim", n);
  if (c < 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  bool done = true;
  for (uint32_t channel = 0; channel < 4; ++channel) {
    const uint32_t first = 1 + 4 * channel;
    if (!args.equals(first, kOn.addr())) continue;
    const Sign sign = sign_of(args, first + 1);
    if (sign == Sign::kNone) continue;
    bool arrived = true;
    switch (channel) {
      case 0: arrived = step_level(chr + character::kTranslucenceOpacity, sign, args.amount(first + 2), level_target); break;
      case 1:
        arrived = step_offset(chr + character::kEdgeWidth, sign, static_cast<uint8_t>(args.number(first + 2)),
                              offset_target);
        break;
      case 2:
        arrived = step_amplitude(chr + kEdgeAmplitudeX, sign, static_cast<int16_t>(args.number(first + 2)), x_target);
        break;
      default:
        arrived = step_amplitude(chr + kEdgeAmplitudeY, sign, static_cast<int16_t>(args.number(first + 2)), y_target);
        break;
    }
    done = done && arrived;
  }
  ctx->set_v0(done ? 1 : 0);
}

// tiXcmd_HurikoReset(mode, character or chain) -> 1: mode 1 resets every pendulum chain of the
// character's bank, mode 0 the running bank's chains of that id (0: all of them).
void tiXcmd_HurikoReset(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t mode = args.number(0);
  if (mode == 1) {
    const int32_t c = character_of(huriko_note, "tiXcmd_HurikoReset", args.number(1));
    if (c >= 0) call_game_args(ctx, tiHurikoReset_On, c, 0, 1);
  } else if (mode == 0) {
    call_game_args(ctx, tiHurikoReset_On, args.bank(), args.number(1), 0);
  }
  ctx->set_v0(1);
}

// Commands the game keeps without a body: they finish at once.
void tiXcmd_LightBeltStart(Ctx* ctx) { guest_return_one(ctx); }
void tiXcmd_LightBeltEnd(Ctx* ctx) { guest_return_one(ctx); }

}  // namespace gm3::game
