// Slices and macroblocks: macroblock modes, motion vectors, coefficient blocks, inverse
// quantisation and reconstruction.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <type_traits>

#include "runtime/core/mpeg2.h"
#include "runtime/core/mpeg2_bits.h"
#include "runtime/core/mpeg2_idct.h"
#include "runtime/core/mpeg2_motion.h"
#include "runtime/core/mpeg2_tables.h"
#include "runtime/core/work_share.h"

namespace gm3 {

using namespace mpeg2;

namespace {

void report_dual_prime() {
  if (g_reports.dual_prime) return;
  g_reports.dual_prime = true;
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
  int which_intra = 0;                   // the coefficient table of intra blocks
  int scale = -1;
  int32_t qw[2][64] = {};  // [intra][scan position]
  uint8_t order[64] = {};  // the scan again, beside the factors (one base register for both)
  // [intra]: no code of the two levels can give a coefficient outside -2048..2047 with these
  // factors, so that those need no clamp.
  bool in_range[2] = {};
};

// The largest |2 level + k| of the codes of coefficient table `which` that the coefficient
// loop takes without a clamp test: those of both levels (the escapes are always clamped).
int largest_factor(const Tables& t, int which, int k) {
  int m = 0;
  for (const CoeffCode& c : t.coeff_both[which]) {
    if (c.run <= 63) m = std::max(m, std::abs(static_cast<int>(c.factor[k])));
  }
  return m;
}

void set_scale(BlockContext& c, const Mpeg2Decoder* d) {
  if (c.scale == d->quantiser_scale) return;
  c.scale = d->quantiser_scale;
  int32_t largest[2] = {0, 0};
  for (int n = 0; n < 64; ++n) {
    c.qw[0][n] = d->non_intra_matrix[c.scan[n]] * c.scale;
    c.qw[1][n] = d->intra_matrix[c.scan[n]] * c.scale;
    largest[0] = std::max(largest[0], c.qw[0][n]);
    largest[1] = std::max(largest[1], c.qw[1][n]);
  }
  static const int factor_non_intra = largest_factor(*c.t, 0, 0);
  static const int factor_intra[2] = {largest_factor(*c.t, 0, 1), largest_factor(*c.t, 1, 1)};
  // |factor qw| / 32 stays below 2048 while the product stays below 65536.
  c.in_range[0] = factor_non_intra * largest[0] < 65536;
  c.in_range[1] = factor_intra[c.which_intra] * largest[1] < 65536;
}

// The codes of the coefficient loop that are not a plain run and level: End of Block, Escape,
// the long codes (second table) and the invalid ones. n is the next position; on a
// coefficient, the result has n moved past the run and the factor 2 level + k.
enum class Rare { kCoefficient, kEnd, kDamaged };
struct RareResult {
  Rare what;
  int n;
  int factor;
};

template <bool kIntra>
[[gnu::noinline]] RareResult decode_rare(BitReader& bs, const Tables& t, int which, CoeffCode e, int n) {
  int run, level;
  if (e.run <= 63) {
    bs.skip(e.length);
    return {Rare::kDamaged, n, 0};  // past position 63
  }
  // Running out of bits after a coefficient ends the coefficients like End of Block. The
  // bits past the end read as zeros, which make no short code, so this is the only place
  // where that can be noticed.
  if (n > (kIntra ? 1 : 0) && !bs.more()) return {Rare::kEnd, n, 0};
  if (e.run == kCoeffRunEob) {
    bs.skip(e.length);
    return {Rare::kEnd, n, 0};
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
      return {Rare::kDamaged, n, 0};
    }
    bs.skip(l.length);
    run = l.run;
    level = l.factor[1] / 2;
  } else if (e.run == kCoeffRunLong) {
    // Not reached with the tables of the standard (every long code begins with seven zeros);
    // kept so that the two-level lookup never decides on its own.
    const int v = bs.vlc(t.coeff[which]);
    if (v == kVlcInvalid) return {Rare::kDamaged, n, 0};
    if (v == kCoeffEob) return {Rare::kEnd, n, 0};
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
    return {Rare::kDamaged, n, 0};
  }
  n += run;
  if (n > 63) return {Rare::kDamaged, n, 0};
  return {Rare::kCoefficient, n, 2 * level + (kIntra ? 0 : level > 0 ? 1 : -1)};
}

// The reader's state while a block is decoded, kept in registers: the cache and its bit count
// as in BitReader, and the next byte's address as a number (past the end it goes on counting).
struct BlockBits {
  uint64_t cache;
  int avail;
  uintptr_t at;
};

BlockBits block_bits(const BitReader& bs) {
  return {bs.cache, bs.avail, reinterpret_cast<uintptr_t>(bs.data) + static_cast<uintptr_t>(bs.next)};
}

void give_back(BitReader& bs, const BlockBits& b) {
  bs.cache = b.cache;
  bs.avail = b.avail;
  bs.next = b.at - reinterpret_cast<uintptr_t>(bs.data);
}

// The top-up near and past the end, by the reader itself (to 57 bits or more, zeros past the end).
[[gnu::noinline]] BlockBits top_up_near_end(BitReader& bs, BlockBits b) {
  give_back(bs, b);
  bs.refill();
  return block_bits(bs);
}

// Tops the cache up to 56 bits or more; last_load is the last address an 8-byte load may start
// at. Taking in bits already held changes nothing, so this needs no test of avail.
[[gnu::always_inline]] inline void top_up(BitReader& bs, BlockBits& b, uintptr_t last_load) {
  if (b.at <= last_load) [[likely]] {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(b.at), 8);
    b.cache |= __builtin_bswap64(v) >> b.avail;
    const int take = (63 - b.avail) >> 3;
    b.at += static_cast<uintptr_t>(take);
    b.avail += 8 * take;
  } else {
    b = top_up_near_end(bs, b);
  }
}

// Drops n bits (at most 32; the cache holds at least 32 between codes).
[[gnu::always_inline]] inline void consume(BitReader& bs, BlockBits& b, uintptr_t last_load, int n) {
  b.cache <<= n;
  b.avail -= n;
  if (b.avail < 32) top_up(bs, b, last_load);
}

// Dequantises at position n with factor 2 level + k (k = 0 intra, else the sign of level).
#define GM3_PUT(factor, clamp)                                             \
  do {                                                                      \
    int value_ = (factor) * qw[n];                                          \
    value_ = (value_ + ((value_ >> 31) & 31)) >> 5; /* / 32, toward zero */ \
    if (clamp) value_ = std::min(std::max(value_, -2048), 2047);            \
    coef[order[n]] = value_;                                                \
    sum += value_;                                                          \
    ++n;                                                                    \
  } while (0)

// One code of the coefficient loop: 0 to go on, 1 at the end of the block, 2 when it is
// damaged. n is the next position, sum the sum of the coefficients so far. kTopUp: top the
// cache up after a short code too.
template <bool kIntra, bool kInRange, bool kTopUp>
[[gnu::always_inline]] inline int block_code(BitReader& bs, BlockBits& b, uintptr_t last_load, const BlockContext& c,
                                             int which, int32_t coef[64], int& n, int& sum) {
  const Tables& t = *c.t;
  const CoeffCode* first = t.coeff_first[which];
  const CoeffCode* second = t.coeff_second[which];
  const CoeffCode* both = t.coeff_both[which];
  const int32_t* qw = c.qw[kIntra ? 1 : 0];
  const uint8_t* order = c.order;
  const uintptr_t base = reinterpret_cast<uintptr_t>(bs.data);
  const uint64_t length = bs.length;
  // One code. The cache holds 39 bits or more here (56 after a top-up, less at most one code
  // of 17 bits): it is topped up after every second code. A long code (seven zeros first)
  // is found in the second level, chosen by the index alone.
  const uint64_t window = b.cache >> (64 - kCoeffLongZeros - kCoeffSecondBits);
  const bool is_long = b.cache < (uint64_t{1} << (64 - kCoeffLongZeros));
  const uint64_t index =
      is_long ? Tables::kCoeffBothSecond + window : window >> (kCoeffLongZeros + kCoeffSecondBits - kCoeffFirstBits);
  const CoeffCode code = both[index];
  // The special codes and the invalid long ones have runs above 63 too: one test for all.
  if (n + code.run <= 63) [[likely]] {
    n += code.run;
    b.cache <<= code.length;
    b.avail -= code.length;
    if (kTopUp) top_up(bs, b, last_load);
    GM3_PUT(code.factor[kIntra ? 1 : 0], !kInRange);
    return 0;
  }
  const CoeffCode e = first[b.cache >> (64 - kCoeffFirstBits)];
  // Running out of bits after a coefficient ends the coefficients like End of Block. The
  // bits past the end read as zeros, which make no short code, so this is the only place
  // where that can be noticed.
  const bool ended = n > (kIntra ? 1 : 0) && (b.at - base) * 8 - static_cast<uint64_t>(b.avail) >= length;
  if (e.run > 63 && ended) return 1;
  if (e.run == kCoeffRunEob) {
    consume(bs, b, last_load, e.length);
    return 1;
  }
  int factor;
  const CoeffCode l = second[b.cache >> (64 - kCoeffLongZeros - kCoeffSecondBits) & ((1u << kCoeffSecondBits) - 1)];
  if (e.run == kCoeffRunEscape) {
    // Six bits of run and twelve of signed level after the code (24 bits in all).
    const int run = static_cast<int>(b.cache >> (64 - e.length - 6) & 63);
    int level = static_cast<int>(b.cache >> (64 - e.length - 18) & 0xFFF);
    if (level & 0x800) level -= 0x1000;
    b.cache <<= e.length + 18;
    b.avail -= e.length + 18;
    n += run;
    if (n > 63) return 2;
    factor = 2 * level + (kIntra ? 0 : level > 0 ? 1 : -1);
  } else if (e.run == kCoeffRunLong && (b.cache >> (64 - kCoeffLongZeros)) == 0 && l.length != 0) {
    b.cache <<= l.length;
    b.avail -= l.length;
    n += l.run;
    if (n > 63) return 2;
    factor = l.factor[kIntra ? 1 : 0];
  } else {
    // Past position 63, an invalid code, or a long code the second table does not hold.
    give_back(bs, b);
    const RareResult r = decode_rare<kIntra>(bs, t, which, e, n);
    b = block_bits(bs);
    if (r.what != Rare::kCoefficient) return r.what == Rare::kEnd ? 1 : 2;
    n = r.n;
    factor = r.factor;
  }
  top_up(bs, b, last_load);
  GM3_PUT(factor, true);
  return 0;
}

// Decodes and dequantises one block into coef (natural order, zero on entry); row_mask gets a
// bit for every row that may have been written. False when the block is damaged. b is the
// reader's state (bs holds it only in the rare paths); last_load is the last address an 8-byte
// load may start at, 0 when there are fewer than 8 bytes (blocks are only read from a slice
// with data, so every address is above it). kInRange: the codes of the two levels need no
// clamp (BlockContext::in_range).
template <bool kIntra, bool kInRange>
[[gnu::always_inline]] inline bool decode_block(BitReader& bs, BlockBits& b, uintptr_t last_load, Mpeg2Decoder* d,
                                                const BlockContext& c, int block, int32_t coef[64],
                                                unsigned* row_mask) {
  const Tables& t = *c.t;
  const int32_t* qw = c.qw[kIntra ? 1 : 0];
  const uint8_t* order = c.order;
  int sum = 0;
  int n = 0;
  if (kIntra) {
    const VlcTable& sizes = t.dc_size[block < 4 ? 0 : 1];
    const uint32_t e = sizes.entries[b.cache >> (64 - sizes.bits)];
    if ((e & 0xFF) == 0) {
      consume(bs, b, last_load, 1);
      return false;
    }
    consume(bs, b, last_load, static_cast<int>(e & 0xFF));
    const int size = static_cast<int32_t>(e) >> 8;
    int differential = 0;
    if (size != 0) {
      const int v = static_cast<int>(b.cache >> (64 - size));
      consume(bs, b, last_load, size);
      differential = v < (1 << (size - 1)) ? v - ((1 << size) - 1) : v;
    }
    int& pred = d->dc_pred[block < 4 ? 0 : block - 3];
    pred += differential;
    coef[0] = pred * (8 >> (d->intra_dc_precision & 3));
    sum = coef[0];
    n = 1;
  } else if (b.cache >> 63) {
    // The first coefficient of a non-intra block: "1" is run 0, level 1.
    const bool negative = (b.cache >> 62) & 1;
    consume(bs, b, last_load, 2);
    GM3_PUT(negative ? -3 : 3, !kInRange);  // 2 level + 1 for level 1, 2 level - 1 for level -1
  }
  const int which = kIntra && d->intra_vlc_format ? 1 : 0;
  top_up(bs, b, last_load);
  int status;
  for (;;) {
    if ((status = block_code<kIntra, kInRange, false>(bs, b, last_load, c, which, coef, n, sum)) != 0) break;
    if ((status = block_code<kIntra, kInRange, true>(bs, b, last_load, c, which, coef, n, sum)) != 0) break;
  }
#undef GM3_PUT
  if (status == 2) {
    if (b.avail < 32) top_up(bs, b, last_load);  // the reader's own state: 32 bits or more
    return false;
  }
  {
    // Mismatch control without a branch: an even sum toggles coefficient 63.
    const int even = ~sum & 1;
    coef[63] ^= even;
    *row_mask = c.rows_before[n] | static_cast<unsigned>(even) << 7;
  }
  return true;
}

// The coded blocks of a macroblock (block numbers in which[0..count - 1]) into coef[0..] and
// masks[0..], the reader's state in registers from the first to the last. Returns how many
// were decoded before a damaged one (count when none was).
template <bool kIntra, bool kInRange>
[[gnu::noinline]] int decode_blocks_with(BitReader& bs, Mpeg2Decoder* d, const BlockContext& c, const int* which,
                                         int count, int32_t (*coef)[64], unsigned* masks) {
  BlockBits b = block_bits(bs);
  const uintptr_t last_load = bs.bytes >= 8 ? reinterpret_cast<uintptr_t>(bs.data) + bs.bytes - 8 : 0;
  int i = 0;
  while (i < count && decode_block<kIntra, kInRange>(bs, b, last_load, d, c, which[i], coef[i], &masks[i])) ++i;
  give_back(bs, b);
  return i;
}

// Both forms, chosen by the context.
template <bool kIntra>
int decode_blocks(BitReader& bs, Mpeg2Decoder* d, const BlockContext& c, const int* which, int count,
                  int32_t (*coef)[64], unsigned* masks) {
  return c.in_range[kIntra ? 1 : 0] ? decode_blocks_with<kIntra, true>(bs, d, c, which, count, coef, masks)
                                    : decode_blocks_with<kIntra, false>(bs, d, c, which, count, coef, masks);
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
  alignas(32) int32_t coef[6][64] = {};
  unsigned masks[6];
  int block_of[6];
  BlockContext blocks;
  blocks.t = &t;
  blocks.scan = t.scan[d->alternate_scan ? 1 : 0];
  std::memcpy(blocks.order, blocks.scan, sizeof blocks.order);
  blocks.rows_before = t.rows_before[d->alternate_scan ? 1 : 0];
  blocks.which_intra = d->intra_vlc_format ? 1 : 0;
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
    // The macroblocks skipped up to this one and this one take their units first. The slice's
    // first increment is only its column: nothing before it is skipped.
    const uint64_t macroblocks = col < 0 ? 1 : static_cast<uint64_t>(std::min(increment, d->mb_width));
    if (!work_take(macroblocks, kMpegMacroblockUnits, "the movie decoder")) break;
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
    // All blocks of the macroblock are decoded before their inverse DCTs, so that the
    // coefficients written one at a time are in memory when the transform reads them whole.
    if (intra) {
      if (!d->concealment_motion_vectors) reset_pmv(d);
      const bool claimed = claim_macroblock(d, col, slice_row);
      static const int all_blocks[6] = {0, 1, 2, 3, 4, 5};
      const int decoded = decode_blocks<true>(bs, d, blocks, all_blocks, 6, coef, masks);
      for (int b = 0; b < decoded; ++b) idct_store(d, col, slice_row, b, dct_type, true, coef[b], masks[b]);
      if (decoded < 6) {
        if (claimed) fill_blocks(d, col, slice_row, decoded, dct_type);
        goto end;
      }
      d->prev_mb_flags = flags;
    } else {
      reset_dc(d);
      if (type == 2 && !(flags & kMbForward)) {
        flags |= kMbForward;
        motion_type = 2;
        reset_pmv(d);
      }
      int count = 0;
      for (int b = 0; b < 6; ++b) {
        if (cbp >> (5 - b) & 1) block_of[count++] = b;
      }
      const int coded = count != 0 ? decode_blocks<false>(bs, d, blocks, block_of, count, coef, masks) : 0;
      const bool damaged = coded < count;
      predict_claimed(d, col, slice_row, flags, motion_type, mv, fs);
      for (int i = 0; i < coded; ++i) idct_store(d, col, slice_row, block_of[i], dct_type, false, coef[i], masks[i]);
      if (damaged) goto end;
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
