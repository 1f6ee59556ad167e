// The end of a shadow bracket: two fixed draws over the effect buffer, drawing back on the
// picture, and the picture darkened (or, for a negative shadow value, lightened) where the
// effect buffer holds the volumes' marks: by 56 flat-coloured 64 x 64 sprites, or by up to four
// fans around the caster point's screen position fading out to the picture's edges.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/mirror.h"
#include "game/shadows/shadows.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {
namespace si = shadow_info;
using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;

constexpr const char* kEnd = "asShadowEnd";
constexpr uint32_t kDrawCtrlBytes = 144;
constexpr uint32_t kBuilderSlots = 22 * 8;
constexpr uint32_t kFanBlockBytes = 640;  // four fan packets of 160 bytes
constexpr uint32_t kQOne = 0x3F800000;  // Q = 1.0
constexpr uint32_t kShadowAlpha = 0x80;
constexpr uint32_t kPictureWidth = 512, kPictureHeight = 448;
constexpr uint32_t kTexelsAcross = 8192, kTexelsDown = 7168;  // the picture in 1/16 texels

// The draw commands of the two effect-buffer draws, game data whose places only the pass end's
// code gives (0 = not read).
struct Draws {
  GuestAddr add = 0, subtract = 0;
};
Draws g_draws;

// The pass end's own packets: draw controls built once by gaSetupDrawCtrlData and the tile
// table filled once, kept for the run. Nothing else reads them and no data of the game places
// them, so their images are kept here and queued from the guest stack (the queue copies them).
using DrawCtrl = std::array<uint8_t, kDrawCtrlBytes>;
struct Blend {
  bool built = false;
  DrawCtrl light{}, dark{};  // W (adding) and B (subtracting)
};
struct EndPackets {
  bool add_built = false, subtract_built = false;
  DrawCtrl add{}, subtract{};  // gaDC_EBclear_D and _F
  Blend tiles, fans;
  bool tiles_filled = false;
  std::array<uint8_t, 56 * 96> tile_table{};  // asFS
};
EndPackets g_packets;

// gaSetupDrawCtrlData's 29 mode words (see asDrawShadowVolumeInit for their order).
DrawCtrl build(Ctx* ctx, std::initializer_list<uint64_t> words) {
  GuestStackFrame frame(ctx, kBuilderSlots + kDrawCtrlBytes);
  const GuestAddr packet = frame.at(kBuilderSlots);
  call_with_slots(ctx, gaSetupDrawCtrlData, packet, words);
  DrawCtrl out;
  for (uint32_t i = 0; i < kDrawCtrlBytes; ++i) out[i] = mem_read8(packet + i);
  return out;
}
template <size_t N>
void queue_image(Ctx* ctx, GuestFn queue, const std::array<uint8_t, N>& bytes, size_t from = 0, size_t n = N) {
  GuestStackFrame frame(ctx, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) mem_write8(frame.base() + static_cast<uint32_t>(i), bytes[from + i]);
  call_game_args(ctx, queue, frame.base());
}
void queue_draw_ctrl(Ctx* ctx, const DrawCtrl& p) { queue_image(ctx, gaBGT_ExecDrawCtrlData_VIF1, p); }

void build_blend(Ctx* ctx, Blend& b, uint64_t gouraud) {
  if (b.built) return;
  b.light = build(ctx, {gouraud, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 2, 2, 1, 255, 0, 0, 0, 1, 1, 0, 0, 0});
  b.dark = build(ctx, {gouraud, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 0, 2, 1, 255, 0, 0, 0, 1, 1, 0, 0, 0});
  b.built = true;
}

void put64(uint8_t* p, uint32_t at, uint64_t v) { std::memcpy(p + at, &v, 8); }

// A tile corner's XYZ2: the pixel by way of float and double times 16.0, truncated.
uint64_t tile_xyz(uint32_t px, uint32_t py) {
  const auto t = [](uint32_t p) {
    return static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(static_cast<float>(p)) * 16.0));
  };
  return ((t(px) + 0x8000u) & 0xFFFFu) | (((t(py) + 0x8000u) & 0xFFFFu) << 16);
}
uint64_t tile_uv(uint32_t u, uint32_t v) { return (u & 0xFFFFu) | ((v & 0xFFFFu) << 16); }

void fill_tiles(std::array<uint8_t, 56 * 96>& table) {
  for (uint32_t row = 0; row < 7; ++row) {
    for (uint32_t col = 0; col < 8; ++col) {
      uint8_t* t = table.data() + 96 * (8 * row + col);
      put64(t, 0, 0x10000005);  // cnt, 5 quadwords
      put64(t, 8, 0);
      put64(t, 16, 0);
      put64(t, 24, 0x5000000400000000ull);  // a NOP and DIRECT 4
      put64(t, 32, 0x6400000000008001ull);  // NLOOP 1, EOP, REGLIST of 6
      put64(t, 40, 0x434310);               // PRIM, RGBAQ, UV, XYZ2, UV, XYZ2
      put64(t, 48, 6);                      // sprite
      put64(t, 64, tile_uv(1024 * col, 1024 * row));
      put64(t, 72, tile_xyz(64 * col, 64 * row));
      put64(t, 80, tile_uv(1024 * (col + 1), 1024 * (row + 1)));
      put64(t, 88, tile_xyz(64 * (col + 1), 64 * (row + 1)));
    }
  }
}

// The shadow colour: each of the bank's colour bytes scaled by |shadowValue| / 100, its low
// byte kept; alpha 0x80, Q 1.0.
uint64_t shadow_colour(Ctx* ctx, GuestAddr row, uint32_t m) {
  uint32_t c[3];
  for (uint32_t k = 0; k < 3; ++k) c[k] = (mem_read8(row + si::kColour + k) * m / 100u) & 0xFFu;
  call_game_args(ctx, asDR_RGBAQ, c[0], c[1], c[2], kShadowAlpha, kQOne);
  return ctx->r64(kV0);
}
uint64_t uv(Ctx* ctx, uint32_t u, uint32_t v) {
  call_game_args(ctx, asDR_UV, u, v);
  return ctx->r64(kV0);
}
uint64_t xyz(Ctx* ctx, uint32_t x, uint32_t y) {
  call_game_args(ctx, asDR_XYZ3, x, y, 0);
  return ctx->r64(kV0);
}

void tiled(Ctx* ctx, GuestAddr row, bool light, uint32_t m) {
  build_blend(ctx, g_packets.tiles, 0);
  queue_draw_ctrl(ctx, light ? g_packets.tiles.light : g_packets.tiles.dark);
  if (!g_packets.tiles_filled) {
    g_packets.tiles_filled = true;
    fill_tiles(g_packets.tile_table);
  }
  const uint64_t colour = shadow_colour(ctx, row, m);
  for (uint32_t t = 0; t < 56; ++t) {
    put64(g_packets.tile_table.data(), 96 * t + 56, colour);
    queue_image(ctx, gaBGT_ExecDrawCommandData_VIF1, g_packets.tile_table, 96 * t, 96);
  }
}

// Which side of the limits a coordinate lies: 0 before the first, 2 past the second (a NaN
// included), 1 between; the coordinate is clamped to the limit.
uint32_t clamp_side(float& s, float first, float second) {
  if (s < first) {
    s = first;
    return 0;
  }
  if (!(s <= second)) {
    s = second;
    return 2;
  }
  return 1;
}

void centred(Ctx* ctx, GuestAddr row, bool light, uint32_t m) {
  build_blend(ctx, g_packets.fans, 1);
  queue_draw_ctrl(ctx, light ? g_packets.fans.light : g_packets.fans.dark);
  GuestAddr block = mem_read32(row + si::kPacketBlock);
  if (block == 0) {
    call_game_args(ctx, _QelAlloc, kHeapJunc, kFanBlockBytes, 16);
    block = ctx->v0();
    if (!game_record_present(block, kFanBlockBytes)) {
      shadows::say_once(kEnd, "no room for the fans' packet block; the fans are left out and tried again next time");
      return;
    }
    mem_write32(row + si::kPacketBlock, block);
    mem_write8(row + si::kPacketBlockReady, 1);
  } else if (!game_record_present(block, kFanBlockBytes)) {
    // A damaged bank row: its word names no block of the game's memory, and nothing is built there.
    shadows::say_once(kEnd, "a bank's fan packet block lies outside the game's memory; the fans are left out");
    return;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const GuestAddr p = block + 160 * k;
    mem_write64(p + 0, 0x10000009);  // cnt, 9 quadwords
    mem_write64(p + 8, 0);
    mem_write32(p + 16, 0);
    mem_write32(p + 20, 0);
    mem_write32(p + 24, 0);
    mem_write32(p + 28, 0x50000008);              // DIRECT 8
    mem_write64(p + 32, 0xE400000000008001ull);   // NLOOP 1, EOP, REGLIST of 14
    mem_write64(p + 40, 0x00D4314314314310ull);   // PRIM, (RGBAQ, UV, XYZ2) x 4, XYZ3
    mem_write64(p + 48, 5);                       // triangle fan
    for (const uint32_t at : {80u, 104u, 128u}) mem_write64(p + at, 0x3F80000000000000ull);  // no colour
  }

  // The caster point on the screen, clamped to the screen's limits.
  const util::Vec v = util::transform(util::load_vec(row + si::kCasterPoint), kMatrixGlobalView);
  const auto s = [](uint32_t at) { return ps2_clamp(mem_read_f32(kScreen0 + at)); };
  namespace sr = screen_rec;
  float sx = fadd(s(sr::kCx), fmul(fdiv(fmul(s(sr::kD), v.x), v.z), s(sr::kSx)));
  float sy = fsub(s(sr::kCy), fmul(fdiv(fmul(v.y, s(sr::kD)), v.z), s(sr::kSy)));
  const uint32_t hx = clamp_side(sx, s(sr::kOx), fadd(s(sr::kOx), fdiv(s(sr::kWidth), s(sr::kSx))));
  const uint32_t hy = clamp_side(sy, s(sr::kOy), fadd(s(sr::kOy), fdiv(s(sr::kHeight), s(sr::kSy))));
  const uint32_t px = static_cast<uint32_t>(ps2_float_to_int(sx)), py = static_cast<uint32_t>(ps2_float_to_int(sy));
  const uint64_t colour = shadow_colour(ctx, row, m);

  struct Corner {
    uint32_t x, y, u, v;
  };
  const Corner centre{px, py, 16 * px, 16 * py};
  const Corner left{0, py, 0, 16 * py}, right{kPictureWidth, py, kTexelsAcross, 16 * py};
  const Corner top{px, 0, 16 * px, 0}, bottom{px, kPictureHeight, 16 * px, kTexelsDown};
  const Corner top_left{0, 0, 0, 0}, top_right{kPictureWidth, 0, kTexelsAcross, 0};
  const Corner bottom_left{0, kPictureHeight, 0, kTexelsDown};
  const Corner bottom_right{kPictureWidth, kPictureHeight, kTexelsAcross, kTexelsDown};
  struct Quadrant {
    bool drawn;
    Corner a, b, c;
  };
  const Quadrant quadrants[] = {
      {hx != 0 && hy != 0, left, top_left, top},
      {hx != 2 && hy != 0, top, top_right, right},
      {hx != 0 && hy != 2, bottom, bottom_left, left},
      {hx != 2 && hy != 2, right, bottom_right, bottom},
  };
  uint32_t next = 0;
  for (const Quadrant& q : quadrants) {
    if (!q.drawn) continue;
    const GuestAddr p = block + 160 * next++;
    mem_write64(p + 56, colour);
    mem_write64(p + 64, uv(ctx, centre.u, centre.v));
    mem_write64(p + 72, xyz(ctx, centre.x, centre.y));
    uint32_t at = 88;
    for (const Corner& c : {q.a, q.b, q.c}) {
      mem_write64(p + at, uv(ctx, c.u, c.v));
      mem_write64(p + at + 8, xyz(ctx, c.x, c.y));
      at += 24;
    }
    mem_write64(p + 152, xyz(ctx, q.c.x, q.c.y));
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, p);
  }
}

void queue_draw_command(Ctx* ctx, GuestAddr command) {
  if (command != 0) {
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, command);
    return;
  }
  shadows::say_once(kEnd, "the effect buffer's two draw commands were not read from the game's code; they are left out");
}

bool draws_not_read(const char* why) {
  log_printf("%s: the effect buffer's draw commands are not read from the code (%s)", kEnd, why);
  return false;
}

}  // namespace

// a0 = bank whose shadow colours the darkening; negative: only the draw buffer is queued.
void asShadowEnd(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (shadows::usable_bank(kEnd, bank)) {
    const GuestAddr row = bank_info_row(bank);
    call_game_args(ctx, FlushCache, 0);
    // Cd + Cs over the effect buffer, then Cd - Cs.
    if (!g_packets.add_built) {
      g_packets.add = build(ctx, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 2, 2, 1, 128, 0, 1, 0, 1, 1, 0, 0, 0});
      g_packets.add_built = true;
    }
    queue_draw_ctrl(ctx, g_packets.add);
    queue_draw_command(ctx, g_draws.add);
    if (!g_packets.subtract_built) {
      g_packets.subtract =
          build(ctx, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 2, 0, 2, 1, 128, 0, 1, 0, 1, 1, 0, 0, 0});
      g_packets.subtract_built = true;
    }
    queue_draw_ctrl(ctx, g_packets.subtract);
    queue_draw_command(ctx, g_draws.subtract);
    ga_draw_fbuf_address = asSD_BackBufferAdd.get();
    call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);

    const int32_t value = static_cast<int8_t>(mem_read8(row + si::kShadowValue));
    const bool light = value < 0;
    const uint32_t m = static_cast<uint32_t>(light ? -value : value);
    call_game_args(ctx, asShadowDrawing_CheckTransMode, static_cast<uint32_t>(shadows::kQuery));
    if (ctx->v0() == shadows::kPassPerBankAsked) centred(ctx, row, light, m);
    else tiled(ctx, row, light, m);
  }
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
}

namespace shadows {

bool derive_pass_end_draws() {
  g_draws = {};
  const std::optional<code::Walk> w = code_sites::walk_function(kEnd);
  if (!w) return false;
  // The draw commands it queues from fixed places before drawing goes back to the picture, in
  // the order of its path: the additive draw's, then the subtractive draw's. Each is five
  // quadwords (its tag counts four).
  constexpr uint32_t kQueueCommand = 0x018A2E70;  // gaBGT_ExecDrawCommandData_VIF1
  constexpr uint32_t kQueueBuffer = 0x018A1F60;   // gaBGT_ExecDBufferData_VIF1
  const auto after_buffer_switch = [&w](size_t i) {
    for (std::optional<size_t> p = w->calls[i].previous; p; p = w->calls[*p].previous)
      if (w->calls[*p].target == kQueueBuffer) return true;
    return false;
  };
  std::vector<size_t> calls;
  std::vector<GuestAddr> places;
  for (size_t i = 0; i < w->calls.size(); ++i) {
    const code::Call& c = w->calls[i];
    if (c.target != kQueueCommand || !c.args[0] || after_buffer_switch(i)) continue;
    const GuestAddr a = static_cast<uint32_t>(*c.args[0]);
    if (std::find(places.begin(), places.end(), a) != places.end()) continue;
    places.push_back(a);
    calls.push_back(i);
  }
  if (places.size() != 2) return draws_not_read(places.empty() ? "it queues none from a fixed place" : "it does not queue exactly two");
  bool ordered = false;
  for (std::optional<size_t> p = w->calls[calls[1]].previous; p && !ordered; p = w->calls[*p].previous)
    ordered = *p == calls[0];
  if (!ordered) return draws_not_read("the two are not queued one after the other");
  for (const GuestAddr a : places) {
    const std::optional<uint32_t> tag = code::ram_word(a);
    if (!tag || (*tag & 0xFFFFu) != 4) return draws_not_read("a command is not five quadwords long");
  }
  g_draws = {places[0], places[1]};
  log_printf("%s: the effect buffer's draw commands read from the code: %08X and %08X", kEnd, places[0], places[1]);
  return true;
}

void set_pass_end_draws_for_tests(GuestAddr add, GuestAddr subtract) { g_draws = {add, subtract}; }
void reset_pass_end_for_tests() {
  g_packets = {};
  g_draws = {};
}

}  // namespace shadows
}  // namespace gm3::game
