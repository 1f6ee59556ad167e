// Slices and macroblocks: macroblock modes, motion vectors, coefficient blocks, inverse
// quantisation and reconstruction.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/core/mpeg2.h"
#include "runtime/core/mpeg2_bits.h"
#include "runtime/core/mpeg2_idct.h"
#include "runtime/core/mpeg2_motion.h"
#include "runtime/core/mpeg2_tables.h"

namespace gm3 {

using namespace mpeg2;

namespace {

void report_dual_prime() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fputs("mpeg2: dual prime not supported\n", stderr);
}

int scale_from_code(const Mpeg2Decoder* d, uint32_t code) {
  return d->q_scale_type ? tables().non_linear_scale[code & 31] : static_cast<int>(2 * (code & 31));
}

void reset_dc(Mpeg2Decoder* d) {
  const int v = 1 << (7 + (d->intra_dc_precision & 3));
  d->dc_pred[0] = d->dc_pred[1] = d->dc_pred[2] = v;
}

void reset_pmv(Mpeg2Decoder* d) { std::memset(d->pmv, 0, sizeof d->pmv); }

int motion_component(BitReader& bs, const Tables& t, int f_code, int prediction) {
  // f_code 0 is forbidden; it is read like 1 so that the shifts stay defined.
  const int r_size = std::clamp(f_code, 1, 15) - 1;
  const int code = bs.vlc(t.motion_code);
  if (code == kVlcInvalid) return prediction;
  int delta = code;
  if (code != 0) {
    const bool negative = bs.get(1) != 0;
    if (r_size != 0) {
      const int residual = static_cast<int>(bs.get(r_size));
      delta = ((code - 1) << r_size) + residual + 1;
    }
    if (negative) delta = -delta;
  }
  int vector = prediction + delta;
  if (vector < -(16 << r_size)) vector += 32 << r_size;
  if (vector >= (16 << r_size)) vector -= 32 << r_size;
  return vector;
}

// What the blocks of a slice share: the tables, the scan, and the matrices already multiplied
// by the quantiser scale, in scan order ((2 level + k) W qs is the same product either way).
struct BlockContext {
  const Tables* t = nullptr;
  const uint8_t* scan = nullptr;
  const uint8_t* rows_before = nullptr;  // of the scan
  int scale = -1;
  int32_t qw[2][64] = {};  // [intra][scan position]
};

void set_scale(BlockContext& c, const Mpeg2Decoder* d) {
  if (c.scale == d->quantiser_scale) return;
  c.scale = d->quantiser_scale;
  for (int n = 0; n < 64; ++n) {
    c.qw[0][n] = d->non_intra_matrix[c.scan[n]] * c.scale;
    c.qw[1][n] = d->intra_matrix[c.scan[n]] * c.scale;
  }
}

// Decodes and dequantises one block into coef (natural order, zero on entry); row_mask gets a
// bit for every row that may have been written. False when the block is damaged.
template <bool kIntra>
[[gnu::always_inline]] inline bool decode_block_in(BitReader& bs, Mpeg2Decoder* d, const BlockContext& c, int block,
                                                   int32_t coef[64], unsigned* row_mask) {
  const Tables& t = *c.t;
  const uint8_t* scan = c.scan;
  const int32_t* qw = c.qw[kIntra ? 1 : 0];
  int sum = 0;
  int n = 0;
  // Dequantises at position n with factor 2 level + k (k = 0 intra, else the sign of level).
  const auto put = [&](int factor) {
    int value = factor * qw[n];
    value = (value + ((value >> 31) & 31)) >> 5;  // / 32, toward zero
    value = std::min(std::max(value, -2048), 2047);
    coef[scan[n]] = value;
    sum += value;
    ++n;
  };
  const auto factor_of = [](int level) { return 2 * level + (kIntra ? 0 : level > 0 ? 1 : -1); };
  if (kIntra) {
    const int size = bs.vlc(t.dc_size[block < 4 ? 0 : 1]);
    if (size == kVlcInvalid) return false;
    int differential = 0;
    if (size != 0) {
      const int v = static_cast<int>(bs.get(size));
      differential = v < (1 << (size - 1)) ? v - ((1 << size) - 1) : v;
    }
    int& pred = d->dc_pred[block < 4 ? 0 : block - 3];
    pred += differential;
    coef[0] = pred * (8 >> (d->intra_dc_precision & 3));
    sum = coef[0];
    n = 1;
  } else if (bs.peek(1)) {
    // The first coefficient of a non-intra block: "1" is run 0, level 1.
    const int level = bs.peek(2) & 1 ? -1 : 1;
    bs.skip(2);
    put(factor_of(level));
  }
  {
    const int which = kIntra && d->intra_vlc_format ? 1 : 0;
    const CoeffCode* first = t.coeff_first[which];
    for (;;) {
      const CoeffCode e = first[bs.peek(kCoeffFirstBits)];
      // The special codes have runs above 63 too: one test for both.
      n += e.run;
      int factor = e.factor[kIntra ? 1 : 0];
      if (n > 63) [[unlikely]] {
        n -= e.run;
        int run, level;
        if (e.run <= 63) {
          bs.skip(e.length);
          return false;  // past position 63
        }
        // Running out of bits after a coefficient ends the coefficients like End of Block.
        // The bits past the end read as zeros, which make no short code, so this is the
        // only place where that can be noticed.
        if (n > (kIntra ? 1 : 0) && !bs.more()) break;
        if (e.run == kCoeffRunEob) {
          bs.skip(e.length);
          break;
        }
        if (e.run == kCoeffRunEscape) {
          bs.skip(e.length);
          run = static_cast<int>(bs.get(6));
          level = static_cast<int>(bs.get(12));
          if (level & 0x800) level -= 0x1000;
        } else if (e.run == kCoeffRunLong && bs.peek(kCoeffLongZeros) == 0) {
          const CoeffCode l =
              t.coeff_second[which][bs.peek(kCoeffLongZeros + kCoeffSecondBits) & ((1u << kCoeffSecondBits) - 1)];
          if (l.length == 0) {
            bs.skip(1);
            return false;
          }
          bs.skip(l.length);
          run = l.run;
          level = l.factor[1] / 2;
        } else if (e.run == kCoeffRunLong) {
          // Not reached with the tables of the standard (every long code begins with seven
          // zeros); kept so that the two-level lookup never decides on its own.
          const int v = bs.vlc(t.coeff[which]);
          if (v == kVlcInvalid) return false;
          if (v == kCoeffEob) break;
          if (v == kCoeffEscape) {
            run = static_cast<int>(bs.get(6));
            level = static_cast<int>(bs.get(12));
            if (level & 0x800) level -= 0x1000;
          } else {
            run = v >> 8;
            level = v & 0xFF;
            if (bs.get(1)) level = -level;
          }
        } else {
          bs.skip(1);
          return false;
        }
        n += run;
        if (n > 63) return false;
        factor = factor_of(level);
      } else {
        bs.skip(e.length);
      }
      put(factor);
    }
  }
  {
    // Mismatch control without a branch: an even sum toggles coefficient 63.
    const int even = ~sum & 1;
    coef[63] ^= even;
    *row_mask = c.rows_before[n] | static_cast<unsigned>(even) << 7;
  }
  return true;
}

// The reader is copied in and out so that its state stays in registers for the whole block.
template <bool kIntra>
bool decode_block(BitReader& bs, Mpeg2Decoder* d, const BlockContext& c, int block, int32_t coef[64],
                  unsigned* row_mask) {
  BitReader local = bs;
  const bool ok = decode_block_in<kIntra>(local, d, c, block, coef, row_mask);
  bs = local;
  return ok;
}

// Where a block of a macroblock goes in current, and the pitch of its lines.
uint8_t* block_destination(Mpeg2Decoder* d, int col, int row, int block, int dct_type, int* pitch) {
  DecodedPicture& cur = d->current;
  if (block < 4) {
    const int x = 16 * col + 8 * (block & 1);
    int y;
    if (dct_type) {
      y = 16 * row + (block >> 1);
      *pitch = 2 * cur.stride;
    } else {
      y = 16 * row + 8 * (block >> 1);
      *pitch = cur.stride;
    }
    return cur.luma.data() + static_cast<size_t>(y) * cur.stride + x;
  }
  *pitch = cur.stride / 2;
  return (block == 4 ? cur.cb : cur.cr).data() + static_cast<size_t>(8 * row) * *pitch + 8 * col;
}

// Inverse DCT of a block and its store (intra) or addition (non-intra) into current.
void idct_store(Mpeg2Decoder* d, int col, int row, int block, int dct_type, bool intra,
                int32_t coef[64], unsigned row_mask) {
  alignas(16) int16_t res[64];
  idct(coef, row_mask, res);
  for (int v = 0; v < 8; ++v) {
    if (row_mask >> v & 1) std::memset(coef + 8 * v, 0, 8 * sizeof(int32_t));
  }
  int pitch;
  uint8_t* dst = block_destination(d, col, row, block, dct_type, &pitch);
  if (intra) block_store(res, dst, pitch);
  else block_add(res, dst, pitch);
}

// The picture's fill (luma 0, chroma 128) is written only where no prediction or intra
// block covers it: a macroblock's first visit in a picture claims it (false when it was
// claimed before, or when the picture is not filled that way).
bool claim_macroblock(Mpeg2Decoder* d, int col, int row) {
  const size_t i = static_cast<size_t>(row) * d->mb_width + col;
  if (i >= d->mb_unfilled.size() || !d->mb_unfilled[i]) return false;
  d->mb_unfilled[i] = 0;
  return true;
}

void fill_blocks(Mpeg2Decoder* d, int col, int row, int from_block, int dct_type) {
  for (int b = from_block; b < 6; ++b) {
    int pitch;
    uint8_t* dst = block_destination(d, col, row, b, dct_type, &pitch);
    for (int y = 0; y < 8; ++y) std::memset(dst + static_cast<ptrdiff_t>(y) * pitch, b < 4 ? 0 : 128, 8);
  }
}

// Prediction of a macroblock on its first visit: where nothing was predicted, the fill.
void predict_claimed(Mpeg2Decoder* d, int col, int row, int flags, int motion_type, const int32_t mv[2][2][2],
                     const int32_t fs[2][2]) {
  const bool claimed = claim_macroblock(d, col, row);
  if (!predict_macroblock(d, col, row, flags, motion_type, mv, fs) && claimed) fill_blocks(d, col, row, 0, 0);
}

void skipped_macroblock(Mpeg2Decoder* d, int col, int row) {
  reset_dc(d);
  if (d->picture_coding_type == 3) {
    // The previous macroblock's directions, predicted frame-based with the vector predictors
    // as vectors (after a field-predicted macroblock, its first vector in frame lines).
    int32_t mv[2][2][2] = {};
    std::memcpy(mv[0], d->pmv[0], sizeof mv[0]);
    static const int32_t zero_fs[2][2] = {};
    predict_claimed(d, col, row, d->prev_mb_flags, 2, mv, zero_fs);
  } else if (d->picture_coding_type == 2) {
    reset_pmv(d);
    static const int32_t zero_mv[2][2][2] = {};
    static const int32_t zero_fs[2][2] = {};
    predict_claimed(d, col, row, kMbForward, 2, zero_mv, zero_fs);
  }
}

}  // namespace

void mpeg2_decode_slice(Mpeg2Decoder* d, int slice_row, const uint8_t* bytes, size_t count) {
  // Slices below the picture (and pictures without planes) have nowhere to go.
  if (slice_row < 0 || slice_row >= d->mb_height || d->mb_width <= 0) return;
  if (d->current.luma.size() < static_cast<size_t>(d->current.stride) * 16 * d->mb_height) return;
  const Tables& t = tables();
  BitReader bs(bytes, count);
  d->bit_data = bytes;
  d->bit_length = bs.length;

  d->quantiser_scale = scale_from_code(d, bs.get(5));
  while (bs.peek(1)) bs.skip(9);
  bs.skip(1);
  reset_dc(d);
  reset_pmv(d);

  const int type = d->picture_coding_type;
  const VlcTable& mb_type_table = t.mb_type[type == 1 ? 0 : type == 2 ? 1 : 2];
  alignas(16) int32_t coef[64] = {};
  BlockContext blocks;
  blocks.t = &t;
  blocks.scan = t.scan[d->alternate_scan ? 1 : 0];
  blocks.rows_before = t.rows_before[d->alternate_scan ? 1 : 0];
  int col = -1;
  while (bs.more() && bs.peek(23) != 0) {
    // macroblock_address_increment
    int increment = 0;
    for (;;) {
      const int v = bs.vlc(t.mb_addr_inc);
      if (v == kVlcInvalid) goto end;
      if (v == kMbaStuffing) continue;
      if (v == kMbaEscape) {
        increment = std::min(increment + 33, 1 << 20);
        continue;
      }
      increment += v;
      break;
    }
    int next_col;
    if (col < 0) {
      next_col = increment - 1;
    } else {
      next_col = col + increment;
      const int last = std::min(next_col, d->mb_width);
      for (int c = col + 1; c < last; ++c) skipped_macroblock(d, c, slice_row);
    }
    if (next_col >= d->mb_width) break;
    col = next_col;

    int flags = bs.vlc(mb_type_table);
    if (flags == kVlcInvalid) break;
    const bool intra = flags & kMbIntra;
    int motion_type = 2;
    if ((flags & (kMbForward | kMbBackward)) && !d->frame_pred_frame_dct) {
      motion_type = static_cast<int>(bs.get(2));
    }
    int dct_type = 0;
    if ((flags & (kMbIntra | kMbPattern)) && !d->frame_pred_frame_dct) {
      dct_type = static_cast<int>(bs.get(1));
    }
    if (flags & kMbQuant) d->quantiser_scale = scale_from_code(d, bs.get(5));

    int32_t mv[2][2][2] = {};
    int32_t fs[2][2] = {};
    for (int s = 0; s < 2; ++s) {
      const bool present = s == 0 ? ((flags & kMbForward) || (intra && d->concealment_motion_vectors))
                                  : (flags & kMbBackward) != 0;
      if (!present) continue;
      if (motion_type == 1) {
        for (int r = 0; r < 2; ++r) {
          fs[r][s] = static_cast<int32_t>(bs.get(1));
          mv[r][s][0] = motion_component(bs, t, d->f_code[s][0], d->pmv[r][s][0]);
          d->pmv[r][s][0] = mv[r][s][0];
          mv[r][s][1] = motion_component(bs, t, d->f_code[s][1], d->pmv[r][s][1] >> 1);
          d->pmv[r][s][1] = 2 * mv[r][s][1];
        }
      } else {
        if (motion_type == 3) report_dual_prime();
        for (int c = 0; c < 2; ++c) {
          mv[0][s][c] = motion_component(bs, t, d->f_code[s][c], d->pmv[0][s][c]);
          d->pmv[0][s][c] = d->pmv[1][s][c] = mv[0][s][c];
        }
      }
    }
    if (intra && d->concealment_motion_vectors) bs.skip(1);

    int cbp;
    if (flags & kMbPattern) {
      cbp = bs.vlc(t.cbp);
      if (cbp == kVlcInvalid) break;
    } else {
      cbp = intra ? 63 : 0;
    }

    set_scale(blocks, d);
    if (intra) {
      if (!d->concealment_motion_vectors) reset_pmv(d);
      const bool claimed = claim_macroblock(d, col, slice_row);
      for (int b = 0; b < 6; ++b) {
        unsigned mask = 0;
        if (!decode_block<true>(bs, d, blocks, b, coef, &mask)) {
          if (claimed) fill_blocks(d, col, slice_row, b, dct_type);
          goto end;
        }
        idct_store(d, col, slice_row, b, dct_type, true, coef, mask);
      }
      d->prev_mb_flags = flags;
    } else {
      reset_dc(d);
      if (type == 2 && !(flags & kMbForward)) {
        flags |= kMbForward;
        motion_type = 2;
        reset_pmv(d);
      }
      predict_claimed(d, col, slice_row, flags, motion_type, mv, fs);
      for (int b = 0; b < 6; ++b) {
        if (!(cbp >> (5 - b) & 1)) continue;
        unsigned mask = 0;
        if (!decode_block<false>(bs, d, blocks, b, coef, &mask)) goto end;
        idct_store(d, col, slice_row, b, dct_type, false, coef, mask);
      }
      d->prev_mb_flags = flags;
      d->prev_motion_type = motion_type;
      std::memcpy(d->prev_mv, mv, sizeof mv);
      std::memcpy(d->prev_field_select, fs, sizeof fs);
    }
  }
end:
  d->bit_pos = bs.pos();
  d->bit_data = nullptr;
}

}  // namespace gm3
