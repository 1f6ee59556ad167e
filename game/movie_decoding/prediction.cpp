// Prediction forming: the sixteen half-sample variants build a macroblock's prediction in the
// 16-bit prediction buffer from the reference groups that channel 9 fetched, and _doMC finishes
// the macroblock from the IPU's samples, the prediction alone or the prediction plus residual,
// saturated to 0..255.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace prediction_block;

constexpr uint32_t kMacroblockSamples = 384;
constexpr GuestAddr kErrIntraWithoutSamples = 0x019313E0;
// No pass outputs more rows than the prediction buffer holds.
constexpr int32_t kMaxPassRows = 32;

int32_t s32_at(GuestAddr p) { return static_cast<int32_t>(mem_read32(p)); }

// The group (2 x 2 reference macroblocks) a scratchpad address lies in, or 0.
GuestAddr group_of(GuestAddr a) {
  for (GuestAddr area : {mpeg_scratchpad::kRefArea0, mpeg_scratchpad::kRefArea1}) {
    if (a >= area && a - area < kMpegRefGroupBytes * macroblock_buffer::kMaxBlocks) {
      return area + (a - area) / kMpegRefGroupBytes * kMpegRefGroupBytes;
    }
  }
  return 0;
}

// The sixteen prediction variants: a variant word of a buffer that names none of them (stray
// data rather than the library's tables) is no variant, and its block is skipped.
LogOnce g_stray_variant_said;
bool names_a_variant(GuestAddr addr) {
  static constexpr GuestFn kVariants[] = {_rix_000, _rix_001, _rix_010, _rix_011, _rix_100, _rix_101,
                                          _rix_110, _rix_111, _ri0_000, _ri0_001, _ri0_010, _ri0_011,
                                          _ri0_100, _ri0_101, _ri0_110, _ri0_111};
  const GuestFn fn = find_guest_function_from_data(addr).fn;
  if (std::find(std::begin(kVariants), std::end(kVariants), fn) != std::end(kVariants)) return true;
  if (g_stray_variant_said.first()) {
    log_printf("mpeg: a prediction block whose variant word %08X names no prediction variant is skipped", addr);
  }
  return false;
}

uint8_t saturate(int16_t s) { return static_cast<uint8_t>(std::clamp<int16_t>(s, 0, 255)); }

// One component of a variant. Unit is the width of one source piece (16 luma, 8 chroma), the
// row has `unit` samples; a window of two pieces, left and right column.
template <uint32_t kUnit, bool kAverage, bool kH, bool kV>
struct Component {
  static constexpr uint32_t kPassStep = kUnit == 16 ? 128 : 320;

  GuestAddr group;  // the group the block's rows must stay in, 0 when none
  uint32_t x;       // window position of sample 0
  int32_t stride;
  bool unsafe = false;

  // Reads the window of the row at (left, right); false when a piece it uses lies outside
  // the group.
  bool read(GuestAddr left, GuestAddr right, uint16_t out[kUnit + 1]) {
    uint8_t window[4 * kUnit] = {};
    const uint32_t used_end = x + kUnit + (kH ? 1 : 0);
    const GuestAddr l = left & ~(kUnit - 1), r = right & ~(kUnit - 1);
    auto inside = [&](GuestAddr a) { return group != 0 && a >= group && a - group <= kMpegRefGroupBytes - kUnit; };
    if (x < kUnit) {
      if (!inside(l)) return false;
      guest_read_bytes(l, window, kUnit);
    }
    if (used_end > kUnit) {
      if (!inside(r)) return false;
      guest_read_bytes(r, window + kUnit, kUnit);
    }
    for (uint32_t i = 0; i <= kUnit; ++i) out[i] = window[x + i];
    return true;
  }

  void store(GuestAddr dest, const uint16_t p[kUnit + 1], const uint16_t* p2) {
    const GuestAddr row = dest & ~15u;
    if (row < mpeg_scratchpad::kPredictionBuffer ||
        row - mpeg_scratchpad::kPredictionBuffer > kMpegPredictionBytes - 2 * kUnit) {
      unsafe = true;
      return;
    }
    uint16_t q[kUnit];
    for (uint32_t i = 0; i < kUnit; ++i) {
      if (kH && kV) {
        q[i] = static_cast<uint16_t>((p[i] + p[i + 1] + p2[i] + p2[i + 1] + 2) >> 2);
      } else if (kH) {
        q[i] = static_cast<uint16_t>((p[i] + p[i + 1] + 1) >> 1);
      } else if (kV) {
        q[i] = static_cast<uint16_t>((p[i] + p2[i] + 1) >> 1);
      } else {
        q[i] = p[i];
      }
    }
    uint8_t bytes[2 * kUnit];
    if (kAverage) guest_read_bytes(row, bytes, sizeof bytes);
    for (uint32_t i = 0; i < kUnit; ++i) {
      uint16_t v = q[i];
      if (kAverage) {
        const uint16_t old = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        v = static_cast<uint16_t>((old + v + 1) >> 1);
      }
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    guest_write_bytes(row, bytes, sizeof bytes);
  }

  void run(GuestAddr dest, GuestAddr left, GuestAddr right, int32_t top_rows, int32_t bottom_rows) {
    const uint32_t s = static_cast<uint32_t>(stride), d = 2 * s;
    uint16_t prev[kUnit + 1] = {}, cur[kUnit + 1] = {};
    bool prev_ok = false;
    if (kV) {
      prev_ok = read(left, right, prev);
      left += s;
      right += s;
    }
    auto pass = [&](int32_t rows) {
      if (rows > kMaxPassRows) {
        unsafe = true;
        rows = kMaxPassRows;
      }
      for (int32_t n = 0; n < rows; ++n) {
        const bool ok = read(left, right, cur);
        if (!ok || (kV && !prev_ok)) {
          unsafe = true;
        } else {
          store(dest, kV ? prev : cur, cur);
        }
        if (kV) {
          std::copy(cur, cur + kUnit + 1, prev);
          prev_ok = ok;
        }
        left += s;
        right += s;
        dest += d;
      }
    };
    pass(kV ? std::max(top_rows, 0) : std::max(top_rows, 1));
    if (bottom_rows != 0) {
      left += kPassStep;
      right += kPassStep;
      pass(kV ? std::max(bottom_rows, 0) : std::max(bottom_rows, 1));
    }
  }
};

template <bool kLuma, bool kAverage, bool kH, bool kV>
void variant(Ctx* ctx) {
  constexpr uint32_t kUnit = kLuma ? 16 : 8;
  const GuestAddr b = ctx->a0();
  const GuestAddr dest = mem_read32(b + kDest), left = mem_read32(b + kSrcLeft), right = mem_read32(b + kSrcRight);
  const int32_t top = s32_at(b + kTopRows), bottom = s32_at(b + kBottomRows);
  Component<kUnit, kAverage, kH, kV> c{group_of(left & ~(kUnit - 1)), mem_read32(b + kByteOffset) & 15,
                                       s32_at(b + kSrcStride)};
  c.run(dest, left, right, top, bottom);
  if (!kLuma) c.run(dest + 128, left + 64, right + 64, top, bottom);
  if (c.unsafe) {
    mpeg_log_once(MpegGuard::kPredictionRows,
                  "a prediction row outside its reference group or the prediction buffer is skipped");
  }
}

}  // namespace

void prediction_reset_for_tests() { g_stray_variant_said.reset(); }

// a0 = dst (384 bytes), a1 = src (384 s16).
void _copyRefImage(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), src = ctx->a1();
  // A macroblock or samples outside the game's memory: nothing is copied.
  if (!game_record_present(dst, kMacroblockSamples) || !game_record_present(src, 2, kMacroblockSamples)) return;
  uint8_t in[2 * kMacroblockSamples], out[kMacroblockSamples];
  guest_read_bytes(src, in, sizeof in);
  for (uint32_t i = 0; i < kMacroblockSamples; ++i) {
    out[i] = saturate(static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8));
  }
  guest_write_bytes(dst, out, sizeof out);
}

// a0 = dst (384 bytes), a1 = prediction (384 s16), a2 = residual (384 s16).
void _copyAddRefImage(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), pred = ctx->a1(), resid = ctx->a2();
  // A macroblock, prediction or residual outside the game's memory: nothing is copied.
  if (!game_record_present(dst, kMacroblockSamples) || !game_record_present(pred, 2, kMacroblockSamples) ||
      !game_record_present(resid, 2, kMacroblockSamples))
    return;
  uint8_t p[2 * kMacroblockSamples], r[2 * kMacroblockSamples], out[kMacroblockSamples];
  guest_read_bytes(pred, p, sizeof p);
  guest_read_bytes(resid, r, sizeof r);
  for (uint32_t i = 0; i < kMacroblockSamples; ++i) {
    const uint16_t sum = static_cast<uint16_t>((p[2 * i] | p[2 * i + 1] << 8) + (r[2 * i] | r[2 * i + 1] << 8));
    out[i] = saturate(static_cast<int16_t>(sum));
  }
  guest_write_bytes(dst, out, sizeof out);
}

// a0 = state, a1 = the mbBuffers entry to finish (0 or 1).
void _doMC(Ctx* ctx) {
  using namespace macroblock_buffer;
  const GuestAddr st = ctx->a0();
  const GuestAddr b = st + mpeg_state::kMbBuffers + macroblock_buffer::kBytes * (ctx->a1() & 1);
  // A buffer that no macroblock of this picture has set up (the picture's first macroblock is
  // not at address 0, or none was decoded) has nowhere to go: its output word is 0.
  if (mem_read32(b + kOutput) == 0) {
    mpeg_log_once(MpegGuard::kUnsetMacroblock, "a macroblock buffer that no macroblock of the picture set up is not finished");
    return;
  }
  if (s32_at(b + kPredicted) != 0) {
    // bound: a fixed table's size (the four prediction blocks of a macroblock buffer)
    for (uint32_t j = 0; static_cast<int32_t>(j) < s32_at(b + kBlockCount); ++j) {
      if (j == kMaxBlocks) {
        mpeg_log_once(MpegGuard::kPredictionBlocks, "a macroblock with more than four prediction blocks uses four");
        break;
      }
      const GuestAddr luma = mem_read32(b + kLumaVariant + 4 * j), chroma = mem_read32(b + kChromaVariant + 4 * j);
      if (!names_a_variant(luma) || !names_a_variant(chroma)) continue;
      ctx->set_a0(b + kLumaBlock + prediction_block::kBytes * j);
      call_guest_from_data(ctx, luma, "_doMC");
      ctx->set_a0(b + kChromaBlock + prediction_block::kBytes * j);
      call_guest_from_data(ctx, chroma, "_doMC");
    }
  }
  const bool intra = s32_at(b + kIntra) != 0, no_residual = s32_at(b + kNoResidual) != 0;
  if (intra && no_residual) mpeg_error(ctx, st, kErrIntraWithoutSamples);
  const GuestAddr output = mem_read32(b + kOutput), work = mem_read32(st + mpeg_state::kScratchpadWork);
  if (intra) {
    call_game_args(ctx, _copyRefImage, output, mem_read32(b + kCoefficients));
  } else if (no_residual) {
    call_game_args(ctx, _copyRefImage, output, work);
  } else {
    call_game_args(ctx, _copyAddRefImage, output, work, mem_read32(b + kCoefficients));
  }
}

// a0 = a PredictionBlock. The digits are averaging, horizontal and vertical half-sample.
void _rix_000(Ctx* ctx) { variant<true, false, false, false>(ctx); }
void _rix_001(Ctx* ctx) { variant<true, false, false, true>(ctx); }
void _rix_010(Ctx* ctx) { variant<true, false, true, false>(ctx); }
void _rix_011(Ctx* ctx) { variant<true, false, true, true>(ctx); }
void _rix_100(Ctx* ctx) { variant<true, true, false, false>(ctx); }
void _rix_101(Ctx* ctx) { variant<true, true, false, true>(ctx); }
void _rix_110(Ctx* ctx) { variant<true, true, true, false>(ctx); }
void _rix_111(Ctx* ctx) { variant<true, true, true, true>(ctx); }
void _ri0_000(Ctx* ctx) { variant<false, false, false, false>(ctx); }
void _ri0_001(Ctx* ctx) { variant<false, false, false, true>(ctx); }
void _ri0_010(Ctx* ctx) { variant<false, false, true, false>(ctx); }
void _ri0_011(Ctx* ctx) { variant<false, false, true, true>(ctx); }
void _ri0_100(Ctx* ctx) { variant<false, true, false, false>(ctx); }
void _ri0_101(Ctx* ctx) { variant<false, true, false, true>(ctx); }
void _ri0_110(Ctx* ctx) { variant<false, true, true, false>(ctx); }
void _ri0_111(Ctx* ctx) { variant<false, true, true, true>(ctx); }

}  // namespace gm3::game
