// The sprite spans that draw four pixels per step (raster_sprite_lanes4.h): this file chooses
// the loop and builds the first of the eight parts of its table; raster_sprite_simd_1.cpp to
// raster_sprite_simd_7.cpp build the others.
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include "runtime/graphics/raster_sprite_lanes4.h"
#endif

namespace gm3 {

#if defined(__SSE2__)
const SpriteSpanFn* sprite_lanes4_part0() { return sprite4_part<0>(); }

namespace {
void draw_nothing(const SpanPipe&, int, int, int, float, float, float, float) {}
}  // namespace
#endif

SpriteSpanFn sprite_span4(const SpanPipe& s) {
#if defined(__SSE2__)
  if (!raster_span_four_wide()) return nullptr;
  if (!s.colour_on) return nullptr;
  const bool x = s.ate || s.date || s.fge || s.fbmsk;
  // Depth test NEVER: nothing is drawn; ALWAYS without a depth write does nothing.
  if (s.zte && s.ztst == 0) return &draw_nothing;
  const bool z = s.zte && (s.ztst != 1 || s.zwrite);
  size_t tf = s.tex == SpanTex::kNone ? 0 : s.tfx * 2 + (s.tcc ? 1 : 0);
  // MODULATE by the neutral colour (0x80 in each channel, and in alpha where the texel's alpha
  // is taken) leaves every texel as it is: DECAL's loop draws the same pixels.
  const GsVertex& vc = s.prim->vertices[1];
  if (s.tex != SpanTex::kNone && s.tfx == 0 && vc.r == 0x80 && vc.g == 0x80 && vc.b == 0x80 && (!s.tcc || vc.a == 0x80))
    tf = 2 + (s.tcc ? 1 : 0);
  const size_t frame = s.frame == SpanFrame::kCt16 ? 1 : s.frame == SpanFrame::kCt24 ? 2 : 0;
  const bool indexed = s.tex != SpanTex::kNone && s.tex_index;
  const size_t index = (s.abe && s.colclamp ? 1 : 0) | tf << 1 | (s.abe ? 16 : 0) | static_cast<size_t>(s.tex) << 5 |
                       frame << 7 | (indexed ? 512 : 0) | (z ? 1024 : 0) | (x ? 2048 : 0);
  static const SpriteSpanFn* const parts[8] = {sprite_lanes4_part0(), sprite_lanes4_part1(), sprite_lanes4_part2(),
                                               sprite_lanes4_part3(), sprite_lanes4_part4(), sprite_lanes4_part5(),
                                               sprite_lanes4_part6(), sprite_lanes4_part7()};
  return parts[sprite4_part_of(index)][index >> 3];
#else
  (void)s;
  return nullptr;
#endif
}

}  // namespace gm3
