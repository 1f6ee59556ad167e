// tiFade_Start and tiFade_Draw, tiXFadeOut_Start, tiXFadeOut_Start2 and tiXFadeOut_Draw, and
// the reading of the fade's cases from its code.
//
// The fade chooses its opacity rule and its sprite through two tables of code addresses that
// the game keeps in read-only data, one word per type: each word is the address of a case of
// tiFade_Draw. Which of its code is which case only the executable knows, so the cases are read
// from it at start-up; a table word that is none of them is handed to the dispatcher.
#include "game/screen_effects/fades.h"

#include <set>

#include "game/animation/animation.h"
#include "game/code_data/code_sites.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "game/memcard_saves/card_menus.h"
#include "game/screen_effects/image_ops.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace fades;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr float kTicksPerTenth = 30.0f;
constexpr uint32_t kOneFloat = 0x3F800000u;  // 1.0f
constexpr GuestAddr kDrawCommandSend = 0x018A2E70;  // gaBGT_ExecDrawCommandData_VIF1

FadeCases g_cases;
LogOnce g_unread_said;

bool cases_known() { return g_cases.fade_in != 0 && g_cases.fade_out != 0; }

int32_t length_ticks(float tenths) { return ps2_float_to_int(fmul(tenths, kTicksPerTenth)); }

// FIX of an opacity 0..1: trunc(f x 128).
uint32_t fix_of(float f) { return static_cast<uint32_t>(ps2_float_to_int(fmul(f, 128.0f))); }

float share(int32_t part, int32_t whole) { return fdiv(static_cast<float>(part), static_cast<float>(whole)); }

void flush_cache(Ctx* ctx) { call_game_args(ctx, FlushCache, 0); }

bool not_read(const char* why, GuestAddr where) {
  log_printf("tiFade_Draw: the fade's cases are not read from the code (%s %08X); fades draw nothing", why, where);
  return false;
}

}  // namespace

namespace fades {
const FadeCases& fade_cases() { return g_cases; }
void set_fade_cases(const FadeCases& cases) { g_cases = cases; }
void reset_fade_cases() {
  g_cases = {};
  g_unread_said.reset();
}
}  // namespace fades

bool derive_fade_cases() {
  reset_fade_cases();
  const std::optional<code::CodeSpan> fn = code_sites::function_code_at("tiFade_Draw", kFadeDrawCode);
  if (!fn) return false;
  // The distinct words of a table that are addresses inside the function.
  const auto cases_in = [&](GuestAddr table, std::set<GuestAddr>* out) {
    for (uint32_t t = 0; t < kTypes; ++t) {
      const std::optional<uint32_t> w = code::ram_word(table + 4 * t);
      if (!w) return false;
      if (fn->contains(*w)) out->insert(*w);
    }
    return true;
  };
  std::set<GuestAddr> rules, sprites;
  if (!cases_in(kRuleTable, &rules) || !cases_in(kColourTable, &sprites))
    return not_read("the tables are not in main RAM at", kColourTable);
  if (rules.size() != 2) return not_read("the rule table does not hold two cases of the function, table", kRuleTable);
  if (sprites.empty() || sprites.size() > 2)
    return not_read("the colour table does not hold one or two cases of the function, table", kColourTable);

  code::WalkLimits limits = code_sites::kCaseLimits;
  limits.gp = kGameGp;
  // Of the two rules the fade-out alone forms 1.0 (1 - remaining / length, or 1 for length 0).
  FadeCases found;
  for (const GuestAddr at : rules) {
    const code::Walk w = code::walk_code(at, *fn, {}, limits);
    if (w.exhausted) return not_read("the rule case is too long to read at", at);
    GuestAddr& slot = w.float_words.count(kOneFloat) != 0 ? found.fade_out : found.fade_in;
    if (slot != 0) return not_read("not one rule alone forms 1.0, the second at", at);
    slot = at;
  }
  // Each sprite case sends one of the two sprites.
  for (const GuestAddr at : sprites) {
    const code::Walk w = code::walk_code(at, *fn, {}, limits);
    std::set<int32_t> sent;
    for (const code::Call& c : w.calls)
      if (c.target == kDrawCommandSend) sent.insert(c.args[0].value_or(0));
    const bool black = sent.size() == 1 && *sent.begin() == static_cast<int32_t>(kInitBlack);
    const bool white = sent.size() == 1 && *sent.begin() == static_cast<int32_t>(kInitWhite);
    if (w.exhausted || (!black && !white)) return not_read("the sprite case sends neither sprite alone at", at);
    GuestAddr& slot = black ? found.black : found.white;
    if (slot != 0) return not_read("two cases send one sprite, the second at", at);
    slot = at;
  }
  g_cases = found;
  log_printf("tiFade_Draw: the fade's cases read from the code: fade in %08X, fade out %08X, black %08X, white %08X",
             found.fade_in, found.fade_out, found.black, found.white);
  return true;
}

// ---- The fade ------------------------------------------------------------------------------

// tiFade_Start(type; f12 length in tenths of a second)
void tiFade_Start(Ctx* ctx) {
  Fade_Type = static_cast<uint8_t>(ctx->a0());
  fFade = 1;
  FadeStartTicks = 0;
  FadeEndTicks = length_ticks(ctx->f(12));
}

void tiFade_Draw(Ctx* ctx) {
  const int32_t end = FadeEndTicks;
  int32_t remaining = wrap_sub(end, FadeStartTicks);
  if (remaining < 0) remaining = 0;
  const uint8_t type = Fade_Type;

  float f = 0.0f;
  bool drawn = true;
  if (type < kTypes && !cases_known()) {
    if (g_unread_said.first()) {
      log_printf("tiFade_Draw: the fade's cases were not read from the code; fade type %u draws nothing", type);
    }
    drawn = false;
  } else if (type < kTypes) {
    const uint32_t rule = mem_read32(kRuleTable + 4 * type);
    if (rule == g_cases.fade_in) {
      f = end == 0 ? 0.0f : share(remaining, end);  // the cover thins
    } else if (rule == g_cases.fade_out) {
      f = end == 0 ? 1.0f : fsub(1.0f, share(remaining, end));  // the cover thickens
    } else if (call_guest_from_data(ctx, rule, "tiFade_Draw")) {
      return;  // the code the word names ends the frame's fade
    } else {
      drawn = false;  // a word that names no code: the fade draws nothing and runs its time
    }
  }

  if (drawn) {
    // Untextured, blended frame + (sprite - frame) x FIX / 128.
    setup_draw_ctrl(ctx, kFadeDrawCtrl,
                    {0, 0, 0, 1, 0, 1, 0, 0,  //
                     1, 1, 0, 1, 0, 0, 0, 1,  //
                     0, 1, 2, 1, fix_of(f),   //
                     1,                       //
                     1, 2, 1, 1, 0, 0,        //
                     0});
    flush_cache(ctx);
    call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kFadeDrawCtrl);
    if (type < kTypes) {
      const uint32_t sprite = mem_read32(kColourTable + 4 * type);
      if (sprite != 0 && sprite == g_cases.black) {
        call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kInitBlack);
      } else if (sprite != 0 && sprite == g_cases.white) {
        call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kInitWhite);
      } else if (call_guest_from_data(ctx, sprite, "tiFade_Draw")) {
        return;  // as the rule's code
      }  // a word that names no code: no cover sprite, and the fade runs its time
    }
  }

  const bool holds_pause = type == 6 || type == 7;
  if (remaining > 0) {
    if (holds_pause) pause_reservation = 1;
    FadeStartTicks = wrap_add(FadeStartTicks, gGlobalNextTicksInterval);
    return;
  }
  if (holds_pause) pause_reservation = 0;
  if (type != 4 && type != 5) fFade = 0;  // 4 and 5 keep their final cover drawn
}

// ---- The cross-fade ------------------------------------------------------------------------

namespace {
void xfade_start(uint8_t type, float tenths) {
  fXFade = 1;
  XfadeStartTicks = 0;
  XfadeEndTicks = length_ticks(tenths);
  XFade_Type = type;
}
bool covers_black(uint8_t type) { return type >= 2 && type <= 4; }
bool holds_pause(uint8_t type) { return type == 1 || type == 3; }
}  // namespace

// tiXFadeOut_Start(f12 length in tenths of a second)
void tiXFadeOut_Start(Ctx* ctx) { xfade_start(0, ctx->f(12)); }

// tiXFadeOut_Start2(type; f12 length): types 2-4 draw a black cover under the saved picture.
void tiXFadeOut_Start2(Ctx* ctx) {
  const uint8_t type = static_cast<uint8_t>(ctx->a0());
  xfade_start(type, ctx->f(12));
  if (!covers_black(type)) return;
  // Flat-addressed, no blending; the alpha test fails nothing it keeps.
  setup_draw_ctrl(ctx, kBlackCoverCtrl,
                  {0, 0, 0, 0, 0, 1, 0, 0,  //
                   0, 0, 0, 1, 0, 0, 0, 1,  //
                   0, 1, 2, 1, 0,           //
                   1,                       //
                   1, 2, 1, 1, 0, 0,        //
                   0});
}

void tiXFadeOut_Draw(Ctx* ctx) {
  const uint8_t type = XFade_Type;
  if (XfadeStartTicks == 0) {
    // The first frame keeps the frame just drawn: the copy is queued after its drawing.
    EffectBuffer_Use = 1;
    {
      GuestStackFrame frame(ctx, 32);
      mem_write64(frame.at(0), 0);    // destination y
      mem_write64(frame.at(8), 512);  // width
      mem_write64(frame.at(16), 448);  // height
      call_game_args(ctx, tiBGT_MoveImage, ga_draw_fbuf_address.get(), 512, kEffectBufferAddress, 512, 0, 0, 0, 0);
    }
    XfadeStartTicks = wrap_add(XfadeStartTicks, gGlobalNextTicksInterval);
    if (holds_pause(type)) pause_reservation = 1;
    return;
  }
  if (covers_black(type)) {
    flush_cache(ctx);
    call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kBlackCoverCtrl);
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kInitBlack);
  }
  const int32_t end = XfadeEndTicks;
  const int32_t remaining = wrap_sub(end, XfadeStartTicks);
  if (remaining > 0) {
    const float f = end == 0 ? 0.0f : share(remaining, end);
    vram_view(ctx, {kEffectBufferAddress, 512, 448, 9, 9, 0, 4, fix_of(f), 0.0f, 0.0f, 512.0f, 448.0f});
    XfadeStartTicks = wrap_add(XfadeStartTicks, gGlobalNextTicksInterval);
    return;
  }
  if (holds_pause(type)) pause_reservation = 0;
  if (type <= 3) {
    XFade_Type = 0;
    fXFade = 0;
  }
  EffectBuffer_Use = 0;  // types 4 and up keep fXFade (type 4 its black cover)
}

}  // namespace gm3::game
