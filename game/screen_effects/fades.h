// Fades and cross-fades: the fade lays a black or white full-screen sprite over the frame with
// an opacity that grows or shrinks over a set time; the cross-fade keeps the last frame before
// it started in the effect buffer and draws it over the new frames with falling opacity.
// Lengths are given in tenths of a second; time runs in game ticks of 1/300 s.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// The fade (fFade, FadeStartTicks and FadeEndTicks have their owners in the main loop's and
// the card menus' headers).
inline constexpr GuestGlobal<uint8_t> Fade_Type{0x0193D350};
// The cross-fade's length in ticks (fXFade, XFade_Type, XfadeStartTicks have other owners).
inline constexpr GuestGlobal<int32_t> XfadeEndTicks{0x01942950};

namespace fades {
constexpr GuestAddr kFadeDrawCtrl = 0x0193D2C0;     // 144 bytes, rebuilt every frame
constexpr GuestAddr kInitBlack = 0x01938C80;        // init_black: black full-screen sprite
constexpr GuestAddr kInitWhite = 0x01938CE0;        // init_white
constexpr GuestAddr kBlackCoverCtrl = 0x0193D380;   // init_black_drawctrl
constexpr GuestAddr kColourTable = 0x01934510;      // 8 code addresses: the sprite per type
constexpr GuestAddr kRuleTable = 0x01934530;        // 8 code addresses: the opacity rule per type
constexpr uint32_t kTypes = 8;
constexpr GuestAddr kFadeDrawCode = 0x0188D160;     // tiFade_Draw

// The cases of tiFade_Draw that the two tables' words select, by their code addresses.
struct FadeCases {
  GuestAddr fade_in = 0, fade_out = 0;  // opacity rules
  GuestAddr black = 0, white = 0;       // sprite sends (0: none of the table's words is it)
};
const FadeCases& fade_cases();
void set_fade_cases(const FadeCases& cases);  // also for tests
void reset_fade_cases();                      // not read: no case known, said once again
}  // namespace fades

// Reads the fade's cases from the code of tiFade_Draw (the rule that forms 1.0 is the fade-out;
// the sprite is the one each case sends). False, logged, when they do not show as expected.
bool derive_fade_cases();

}  // namespace gm3::game
