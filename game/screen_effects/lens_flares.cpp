// Lens flares: rows of textured sprites along the line from an anchor object's screen position
// through the screen centre, faded with the anchor's alpha. Scene start links each flare to its
// anchor and builds the elements' packets; the draw places them every frame.
#include <algorithm>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/model_hierarchy/mirror.h"  // kMatrixGlobalView
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/screen_effects.h"
#include "game/screen_effects/sprite_calls.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;

LogOnceSet g_said;

GuestAddr flare_list(int32_t bank) {
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  // A data table outside the game's memory holds no flare list.
  return game_record_present(table, bank_table::kLensFlares + 4) ? mem_read32(table + bank_table::kLensFlares) : 0;
}

// What the frame's share of work gives a flare looked at (its switch test and screen position),
// an element drawn (its packet filled and sent) and an element set up (its texture buffer and
// packet built): ns on the optimised build, rounded up from 1,677,721 flares of one element
// drawn in 1.3 s and 3,000,000 set up in 243 ms, the callees recording doubles. A walk the share
// cuts ends where it stands, the rest of its lists unread.
constexpr uint64_t kFlareUnits = 780, kElementUnits = 780, kElementInitUnits = 100;

// What one call of the draw has loaded and queued so far, and whether the frame's share of work
// has ended it.
struct DrawState {
  uint32_t last_descriptor = 0xFFFFFFFF;
  uint32_t last_args = 0xFFFFFFFF;
  bool over = false;
  // Takes the step's units; true once the share has given no more (and for every step after).
  bool spent(uint64_t units, const char* routine) {
    if (!work_take(units, routine)) over = true;
    return over;
  }
};

// Calls fn for each emitter of the bank's list, up to its 0 or the end of game memory, or
// until fn returns false; each emitter reached takes a flare's units first, and the walk ends
// where the share gives no more.
template <typename Fn>
void for_each_emitter(int32_t bank, DrawState& st, const char* routine, Fn fn) {
  const GuestAddr list = flare_list(bank);
  for (uint32_t i = 0;; ++i) {
    const GuestAddr emitter = list_word(list, i);
    if (emitter == 0 || st.spent(kFlareUnits, routine) || !fn(emitter)) return;
  }
}

// The emitter's element count, as far as its element array lies in game memory.
uint32_t element_count(GuestAddr emitter, int32_t bank) {
  const int32_t n = static_cast<int32_t>(mem_read32(emitter + flare_emitter::kElementCount));
  if (n <= 0) return 0;
  const GuestAddr elements = mem_read32(emitter + flare_emitter::kElements);
  const auto there = static_cast<uint32_t>(game_records_present(elements, flare_element::kBytes, static_cast<uint32_t>(n)));
  if (there < static_cast<uint32_t>(n)) {
    log_once(g_said, "screen effects", "a lens flare of bank %d has too many elements", bank);
  }
  return there;
}

constexpr uint32_t kTexArgsBytes = 4 * flare_tex_args::kWords;

uint32_t uv_word(uint32_t u, uint32_t v) { return ((u * 16 + 8) & 0xFFFF) + (v << 20) + 0x90000; }

void init_element(Ctx* ctx, GuestAddr element) {
  using namespace flare_packet;
  const GuestAddr read_args = mem_read32(element + flare_element::kTexArgs);
  // Texture arguments outside the game's memory are none.
  const GuestAddr args = game_record_present(read_args, kTexArgsBytes) ? read_args : 0;
  if (args != 0) {
    GuestStackFrame frame(ctx, 32);
    call_with_slots(ctx, qelSetupTBufferData, mem_read32(element + flare_element::kTexBuffer),
                    {word_arg(args + 0), word_arg(args + 4), word_arg(args + 8), word_arg(args + 12),
                     word_arg(args + 16), word_arg(args + 20), word_arg(args + 24), word_arg(args + 28),
                     word_arg(args + 32), word_arg(args + 36), word_arg(args + 40)});
  }
  const GuestAddr packet = mem_read32(element + flare_element::kDrawPacket);
  // An element without a draw packet in the game's memory is never drawn (see the draw).
  if (!game_record_present(packet, flare_packet::kBytes)) return;
  mem_write64(packet + kDmaTag, kDmaTagValue);
  mem_write64(packet + kTagWord, 0);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(packet + kVifNops + 4 * k, 0);
  mem_write32(packet + kVifDirect, kVifDirectValue);
  mem_write64(packet + kGifTag, kGifTagValue);
  mem_write64(packet + kRegs, kRegsValue);
  mem_write64(packet + kPrim, kPrimSprite);
  const auto w = [&](uint32_t off) { return args == 0 ? 0u : mem_read32(args + off); };
  using namespace flare_tex_args;
  mem_write64(packet + kUv0, uv_word(w(kLeft), w(kTop)));
  mem_write64(packet + kUv1, uv_word(w(kWidth) + w(kLeft), w(kHeight) + w(kTop)));
}

// One corner's XYZF2: the product by 16 in double precision, truncated; depth 0xFFFFFE, fog 0.
uint64_t corner_word(float x, float y) {
  return sprite::screen_coord(x) | sprite::screen_coord(y) << 16 | flare_packet::kDepth << 32;
}

// The emitter's flare units were taken by the list's walk.
void draw_emitter(Ctx* ctx, int32_t bank, GuestAddr emitter, DrawState& st) {
  if (!game_record_present(emitter, flare_emitter::kElements + 4)) return;  // no flare record to draw
  const uint32_t anchor = mem_read32(emitter + flare_emitter::kAnchor);
  const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (!game_record_present(parts, model_parts::kPartCount + 2) || anchor >= mem_read16(parts + model_parts::kPartCount)) {
    log_once(g_said, "screen effects", "a lens flare of bank %d hangs on no model part", bank);
    return;
  }
  call_game_args(ctx, ssTrigCheckEnable, anchor & 0xFFFF, bank);
  if (ctx->v0() == 0) return;

  const GuestAddr anchor_pos = mem_read32(emitter + flare_emitter::kAnchorPos);
  const GuestAddr colour = mem_read32(emitter + flare_emitter::kColourEntry);
  if (!game_record_present(anchor_pos, 16) || !game_record_present(colour + flare_emitter::kColourAlpha, 4)) {
    log_once(g_said, "screen effects", "a lens flare of bank %d has no anchor position or colour in the game's memory", bank);
    return;
  }
  const util::Vec p = util::load_vec(anchor_pos);
  const util::Vec v = util::transform(p, kMatrixGlobalView);
  if (!(v.z > 0.0f)) return;
  const auto screen = [](uint32_t off) { return ps2_clamp(mem_read_f32(kScreen0 + off)); };
  const float d = screen(screen_rec::kD);
  const float sx = fadd(fmul(fdiv(fmul(v.x, d), v.z), screen(screen_rec::kSx)), screen(screen_rec::kCx));
  const float sy = fsub(screen(screen_rec::kCy), fmul(fdiv(fmul(d, v.y), v.z), screen(screen_rec::kSy)));
  if (!(sx >= 0.0f && sx <= kFrameWidth && sy >= 0.0f && sy <= kFrameHeight)) return;

  // The flare line towards the screen centre.
  const util::Vec line = {fsub(256.0f, sx), fsub(224.0f, sy), fsub(0.0f, v.z), 0.0f};
  const float inverse = fdiv(1.0f, ps2_sqrt(util::square_sum(line)));
  const util::Vec n = util::scale_xyz(line, inverse);
  const float length = fdiv(1.0f, inverse);

  const float alpha_offset = mem_read_f32(colour + flare_emitter::kColourAlpha);
  const uint64_t alpha = ps2_double_to_uint64(static_cast<double>(fadd(ps2_clamp(alpha_offset), 128.0f)));
  const GuestAddr elements = mem_read32(emitter + flare_emitter::kElements);
  const uint32_t count = element_count(emitter, bank);
  for (uint32_t i = 0; i < count; ++i) {
    if (st.spent(kElementUnits, "tiDrawLensFlares")) return;
    const GuestAddr el = elements + flare_element::kBytes * i;
    const GuestAddr args = mem_read32(el + flare_element::kTexArgs);
    if (!game_record_present(args, kTexArgsBytes)) continue;  // no texture arguments in the game's memory: never drawn
    const GuestAddr packet = mem_read32(el + flare_element::kDrawPacket);
    if (!game_record_present(packet, flare_packet::kBytes)) continue;  // no packet to fill and send
    const GuestAddr tex_buffer = mem_read32(el + flare_element::kTexBuffer);
    const float h = fmul(static_cast<float>(mem_read32(el + flare_element::kSpriteSize)), 0.5f);
    mem_write64(packet + flare_packet::kRgbaq, alpha << 24 | 0x808080 | kRgbaqQOne);
    const float along = fmul(ps2_clamp(mem_read_f32(el + flare_element::kLinePos)), length);
    const float ex = fadd(sx, fmul(along, n.x)), ey = fadd(sy, fmul(along, n.y));
    mem_write64(packet + flare_packet::kXyz0, corner_word(fsub(ex, h), fsub(ey, h)));
    mem_write64(packet + flare_packet::kXyz1, corner_word(fadd(ex, h), fadd(ey, h)));
    call_game_args(ctx, FlushCache, 0);
    if (args != st.last_args) {
      const uint32_t descriptor = mem_read32(args + flare_tex_args::kDescriptor);
      if (descriptor != st.last_descriptor) {
        call_game_args(ctx, qelBGT_LoadGSTexClutData_VIF1, tex_buffer);
        call_game(ctx, gaBGT_End);
        call_game_args(ctx, gaBGT_Start, bgt_ringbuffer.get(), kBgtRingBytes);
        st.last_descriptor = descriptor;
      }
      call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, tex_buffer);
    }
    st.last_args = args;
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, packet);
  }
}

}  // namespace

void reset_flare_reports_for_tests() {
  g_said.reset();
}

// a0 = scene bank: links each flare to its anchor, builds its elements' texture buffers and
// packets, then the flares' draw control.
void tiLensFlaresInit(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  if (bank >= 0 && bank < static_cast<int32_t>(kBankCount)) {
    const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
    const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(bank));
    DrawState limits;
    for_each_emitter(bank, limits, "tiLensFlaresInit", [&](GuestAddr emitter) {
      if (!game_record_present(emitter, flare_emitter::kElements + 4)) return true;  // no flare record to link
      const uint32_t anchor = mem_read32(emitter + flare_emitter::kAnchor);
      mem_write32(emitter + flare_emitter::kColourEntry,
                  bank_table::word(table, bank_table::kPartColours) + 16 * anchor);
      mem_write32(emitter + flare_emitter::kAnchorPos, model_parts::record(parts, anchor) + model_part::kWorldPos);
      const GuestAddr elements = mem_read32(emitter + flare_emitter::kElements);
      const uint32_t count = element_count(emitter, bank);
      for (uint32_t i = 0; i < count && !limits.spent(kElementInitUnits, "tiLensFlaresInit"); ++i)
        init_element(ctx, elements + flare_element::kBytes * i);
      return true;  // every flare the share reaches is linked to its anchor
    });
  }
  GuestStackFrame frame(ctx, 176);
  call_with_slots(ctx, gaSetupDrawCtrlData, kDrawCtrlFlare,
                  {1, 1, 0, 1, 0, 1, 0, 0,  // PRMODE: Gouraud, textured, blended, UV coordinates
                   1, 0, 0, 1, 0, 0, 1, 1,  // TEST_1: colour only, never hidden by depth
                   0, 1, 0, 1, 0,           // ALPHA_1: (Cs - Cd) x As / 128 + Cd
                   0,                       // FBA_1
                   1, 2, 1, 1, 0, 0,        // TEX1_1: bilinear
                   0});                     // TEXA
}

// The flares of every drawn scene bank but the behaviour banks; the draw control goes once, at
// the first such bank.
void tiDrawLensFlares(Ctx* ctx) {
  DrawState st;
  bool draw_ctrl_sent = false;
  // bound: a fixed table's size (the bank information table's rows, each stepped over once)
  for (int32_t b = kFirstSceneBank; b < kBankInfoRowCount; ++b) {
    const GuestAddr row = kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b);
    if (mem_read32(row + kBankDrawn) != 0 && static_cast<int32_t>(mem_read32(row + kBankKind)) != kBankKindBehaviour) {
      if (!draw_ctrl_sent) {
        call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlFlare);
        draw_ctrl_sent = true;
      }
      for_each_emitter(b, st, "tiDrawLensFlares", [&](GuestAddr emitter) {
        draw_emitter(ctx, b, emitter, st);
        return !st.over;
      });
      if (st.over) return;
    }
    // A bank's further rows are stepped over; a row count below 1 still moves on by one.
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows > 1) b = b + std::min(rows - 1, kBankInfoRowCount);
  }
}

}  // namespace gm3::game
