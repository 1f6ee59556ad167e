/*
 * Builds the motion-compensated prediction of a macroblock from earlier decoded pictures.
 * predict_macroblock picks a reference for each direction, derives the chroma vectors and passes
 * each luma and chroma block to predict_block_in. That splits the vector into a whole-sample
 * position and half-sample flags, copies border samples into a small buffer when the block leaves
 * the plane, and has run_kernel choose the matching kernel. The first direction used stores its
 * samples in the current picture and a second one averages onto them, so both must run in sequence
 * on the same destination.
 */
#include "runtime/core/mpeg2_motion.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/mpeg2_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gm3::mpeg2 {

namespace {

#if defined(__SSE2__)

// Reads exactly BW bytes, with no alignment needed. For BW 8 they land in the low half and the
// high half is zero.
template <int BW>
inline __m128i load_row(const uint8_t* p) {
  if constexpr (BW == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Writes exactly BW bytes, so the block to the right is left alone.
template <int BW>
inline void store_row(uint8_t* p, __m128i v) {
  if constexpr (BW == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// _mm_avg_epu8 is (a + b + 1) >> 1, the rounding of both the half-sample and the
// bidirectional averages. Vertical half samples read each reference line once: the line
// below (or its horizontal sums) is kept for the next output line.
template <int BW, int HX, int HY, bool AVG>
void kernel(const uint8_t* src, int sp, uint8_t* dst, int dp, int bh) {
  // Emits one output line and moves dst on, so each kernel form must call it once per line, from
  // top to bottom. With AVG the line already in dst is the first prediction.
  const auto put = [&](__m128i p) {
    if (AVG) p = _mm_avg_epu8(load_row<BW>(dst), p);
    store_row<BW>(dst, p);
    dst += dp;
  };
  if constexpr (!HX && !HY) {
    for (int y = 0; y < bh; ++y, src += sp) put(load_row<BW>(src));
  } else if constexpr (HX && !HY) {
    for (int y = 0; y < bh; ++y, src += sp) put(_mm_avg_epu8(load_row<BW>(src), load_row<BW>(src + 1)));
  } else if constexpr (!HX && HY) {
    // With a vertical half sample, bh + 1 lines are read in all, which is why the caller reserves
    // an extra line.
    __m128i above = load_row<BW>(src);
    for (int y = 0; y < bh; ++y) {
      src += sp;
      const __m128i below = load_row<BW>(src);
      put(_mm_avg_epu8(above, below));
      above = below;
    }
  } else {
    // (a + b + c + d + 2) >> 2 per byte from the 16-bit sums of horizontal neighbours.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    // 16 bits are needed: four samples plus the rounding term reach 4 * 255 + 2 = 1022. For BW 8
    // all eight sums fit in lo, and hi is not written.
    const auto sums = [&](const uint8_t* p, __m128i* lo, __m128i* hi) {
      const __m128i a = load_row<BW>(p), b = load_row<BW>(p + 1);
      *lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      if constexpr (BW == 16) *hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    };
    __m128i lo0, hi0 = zero;
    sums(src, &lo0, &hi0);
    for (int y = 0; y < bh; ++y) {
      src += sp;
      __m128i lo1, hi1 = zero;
      sums(src, &lo1, &hi1);
      // Two chained byte averages would round up twice: samples 0, 1, 0, 0 would give 1, where (1
      // + 2) >> 2 gives 0.
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
      if constexpr (BW == 8) {
        put(_mm_packus_epi16(lo, lo));
      } else {
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2);
        put(_mm_packus_epi16(lo, hi));
      }
      lo0 = lo1;
      hi0 = hi1;
    }
  }
}

#else

template <int BW, int HX, int HY, bool AVG>
void kernel(const uint8_t* src, int sp, uint8_t* dst, int dp, int bh) {
  for (int y = 0; y < bh; ++y, src += sp, dst += dp) {
    for (int x = 0; x < BW; ++x) {
      unsigned p;
      if (!HX && !HY) {
        p = src[x];
      } else if (HX && !HY) {
        p = (src[x] + src[x + 1] + 1u) >> 1;
      } else if (!HX && HY) {
        p = (src[x] + src[x + sp] + 1u) >> 1;
      } else {
        p = (src[x] + src[x + 1] + src[x + sp] + src[x + sp + 1] + 2u) >> 2;
      }
      // The half-sample value is rounded first and then averaged: samples 10 and 11 give 11, and
      // with 20 in dst the result is (20 + 11 + 1) >> 1 = 16.
      if (AVG) p = (dst[x] + p + 1u) >> 1;
      dst[x] = static_cast<uint8_t>(p);
    }
  }
}

#endif

// Turns the run-time half flags into template arguments, so that the choice is made once per block
// and not per line. Both flags must be 0 or 1.
template <int BW, bool AVG>
void run_kernel(int hx, int hy, const uint8_t* src, int sp, uint8_t* dst, int dp, int bh) {
  switch (hx | hy << 1) {
    case 0: kernel<BW, 0, 0, AVG>(src, sp, dst, dp, bh); break;
    case 1: kernel<BW, 1, 0, AVG>(src, sp, dst, dp, bh); break;
    case 2: kernel<BW, 0, 1, AVG>(src, sp, dst, dp, bh); break;
    default: kernel<BW, 1, 1, AVG>(src, sp, dst, dp, bh); break;
  }
}

}  // namespace

namespace {

// The prediction of one block, built into each caller.
[[gnu::always_inline]] inline void predict_block_in(const uint8_t* ref, int ref_pitch, int limit_w, int limit_h, int x,
                                                    int y, int mvx, int mvy, uint8_t* dst, int dst_pitch, int bw, int bh,
                                                    bool average) {
  // An empty plane has no sample to repeat, and std::clamp needs a lower bound no greater than the
  // upper. dst stays as it was.
  if (limit_w <= 0 || limit_h <= 0) return;
  // Vectors count half samples. The mask and the arithmetic shift agree for negative values too:
  // -3 gives flag 1 and whole part -2, which is -1.5.
  const int hx = mvx & 1, hy = mvy & 1;
  const int x0 = x + (mvx >> 1), y0 = y + (mvy >> 1);
  // A half sample needs one more column or line than the block has.
  const int need_w = bw + hx, need_h = bh + hy;
  const uint8_t* src;
  int sp;
  // Room for the largest read, a 16 x 16 block with both half flags set; bw and bh must not exceed
  // 16.
  uint8_t edge[17 * 17];
  // For a plane 64 wide, bw 16 and hx 1, the last direct x0 is 47, reading samples 47 to 63. A
  // plane smaller than the block makes the right side negative, so the test fails and the samples
  // are gathered.
  if (x0 >= 0 && y0 >= 0 && x0 <= limit_w - need_w && y0 <= limit_h - need_h) {
    src = ref + static_cast<ptrdiff_t>(y0) * ref_pitch + x0;
    sp = ref_pitch;
  } else {
    // Near or beyond the border: gather the clamped samples the block reads, whole lines
    // where the columns are all inside.
    const bool columns_inside = x0 >= 0 && x0 <= limit_w - need_w;
    int column[17];
    if (!columns_inside) {
      // Positions outside repeat the border sample: x0 = -2 gives columns 0, 0, 0, 1, 2 and so on.
      // They are the same for every line, so they are worked out once.
      for (int i = 0; i < need_w; ++i) column[i] = std::clamp(x0 + i, 0, limit_w - 1);
    }
    for (int j = 0; j < need_h; ++j) {
      const int yy = std::clamp(y0 + j, 0, limit_h - 1);
      const uint8_t* line = ref + static_cast<ptrdiff_t>(yy) * ref_pitch;
      if (columns_inside) std::memcpy(edge + j * 17, line + x0, static_cast<size_t>(need_w));
      else
        for (int i = 0; i < need_w; ++i) edge[j * 17 + i] = line[column[i]];
    }
    // The half flags still apply, since the buffer holds the extra column and line as well.
    src = edge;
    sp = 17;
  }
  if (bw == 16) {
    if (average) run_kernel<16, true>(hx, hy, src, sp, dst, dst_pitch, bh);
    else run_kernel<16, false>(hx, hy, src, sp, dst, dst_pitch, bh);
  } else {
    if (average) run_kernel<8, true>(hx, hy, src, sp, dst, dst_pitch, bh);
    else run_kernel<8, false>(hx, hy, src, sp, dst, dst_pitch, bh);
  }
}

}  // namespace

// The limits are the plane's size as seen through ref_pitch, so one field is passed with double
// the pitch and half the height. Any bw other than 16 is handled as 8. With average set, dst must
// already hold the first prediction.
void predict_block(const uint8_t* ref, int ref_pitch, int limit_w, int limit_h, int x, int y,
                   int mvx, int mvy, uint8_t* dst, int dst_pitch, int bw, int bh, bool average) {
  predict_block_in(ref, ref_pitch, limit_w, limit_h, x, y, mvx, mvy, dst, dst_pitch, bw, bh, average);
}

// Asks for the reference lines a macroblock four columns further on reads with the same
// vector (the lines are in cache for the four macroblocks that share them).
inline void prefetch_ahead(const uint8_t* ref, int pitch, int limit_w, int limit_h, int x, int y, int rows) {
  // Clamped like the prediction itself, so that a vector pointing outside does not form addresses
  // beyond the plane.
  const int xx = std::clamp(x, 0, limit_w - 1);
  for (int j = 0; j < rows; ++j) {
    const int yy = std::clamp(y + j, 0, limit_h - 1);
    __builtin_prefetch(ref + static_cast<ptrdiff_t>(yy) * pitch + xx);
  }
}

// mv is indexed by vector number, direction (0 forward, 1 backward) and component (0 horizontal, 1
// vertical); fs gives the source field for each vector and direction. Returns false when no
// direction had a usable reference, and the current picture is then unchanged.
bool predict_macroblock(Mpeg2Decoder* dec, int col, int row, int flags, int motion_type,
                        const int32_t mv[2][2][2], const int32_t fs[2][2]) {
  DecodedPicture& cur = dec->current;
  const int stride = cur.stride, cstride = stride / 2;
  const int luma_h = 16 * dec->mb_height, chroma_h = 8 * dec->mb_height;
  bool stored = false;
  for (int s = 0; s < 2; ++s) {
    if (!(flags & (s == 0 ? kMbForward : kMbBackward))) continue;
    // The forward reference of a P picture (type 2) is the latest reference picture; otherwise
    // forward reads the older one and backward the newer.
    const DecodedPicture& ref =
        (s == 0 && dec->picture_coding_type != 2) ? dec->older_ref : dec->newer_ref;
    // A reference of another size (or none at all) cannot be read safely: skip it.
    if (ref.stride != stride || ref.luma.size() != cur.luma.size() || ref.cb.size() != cur.cb.size() ||
        ref.cr.size() != cur.cr.size() || cur.luma.size() < static_cast<size_t>(stride) * luma_h) {
      continue;
    }
    // Depends on what was really written, not on the flags: if the forward reference was skipped,
    // the backward prediction stores instead of averaging with leftover samples.
    const bool avg = stored;
    if (motion_type == 1) {
      for (int r = 0; r < 2; ++r) {
        const int field = fs[r][s] & 1;
        const int mvx = mv[r][s][0], mvy = mv[r][s][1];
        predict_block_in(ref.luma.data() + field * stride, 2 * stride, stride, luma_h / 2, 16 * col,
                      8 * row, mvx, mvy, cur.luma.data() + (16 * row + r) * stride + 16 * col,
                      2 * stride, 16, 8, avg);
        // Division truncates toward zero, unlike the shift used for positions: a luma vector of -3
        // gives -1, half a chroma sample to the left, where a shift would give -2.
        const int cx = mvx / 2, cy = mvy / 2;
        const size_t cdst = static_cast<size_t>(8 * row + r) * cstride + 8 * col;
        predict_block_in(ref.cb.data() + field * cstride, 2 * cstride, cstride, chroma_h / 2, 8 * col,
                      4 * row, cx, cy, cur.cb.data() + cdst, 2 * cstride, 8, 4, avg);
        predict_block_in(ref.cr.data() + field * cstride, 2 * cstride, cstride, chroma_h / 2, 8 * col,
                      4 * row, cx, cy, cur.cr.data() + cdst, 2 * cstride, 8, 4, avg);
      }
    } else {
      // Any motion type other than 1 uses the first vector alone, on whole-frame lines.
      const int mvx = mv[0][s][0], mvy = mv[0][s][1];
      predict_block_in(ref.luma.data(), stride, stride, luma_h, 16 * col, 16 * row, mvx, mvy,
                    cur.luma.data() + 16 * row * stride + 16 * col, stride, 16, 16, avg);
      const int cx = mvx / 2, cy = mvy / 2;
      predict_block_in(ref.cb.data(), cstride, cstride, chroma_h, 8 * col, 8 * row, cx, cy,
                    cur.cb.data() + 8 * row * cstride + 8 * col, cstride, 8, 8, avg);
      predict_block_in(ref.cr.data(), cstride, cstride, chroma_h, 8 * col, 8 * row, cx, cy,
                    cur.cr.data() + 8 * row * cstride + 8 * col, cstride, 8, 8, avg);
      // Four macroblocks cover 64 luma bytes, so asking at every fourth column is enough. Chroma
      // blocks are half as wide, so the same distance ahead is eight columns. The row counts 17
      // and 9 include the line a vertical half sample adds.
      if ((col & 3) == 0) {
        prefetch_ahead(ref.luma.data(), stride, stride, luma_h, 16 * (col + 4) + (mvx >> 1), 16 * row + (mvy >> 1), 17);
        prefetch_ahead(ref.cb.data(), cstride, cstride, chroma_h, 8 * (col + 8) + (cx >> 1), 8 * row + (cy >> 1), 9);
        prefetch_ahead(ref.cr.data(), cstride, cstride, chroma_h, 8 * (col + 8) + (cx >> 1), 8 * row + (cy >> 1), 9);
      }
    }
    stored = true;
  }
  // The column test keeps the addresses within this macroblock row.
  if (stored && (col & 3) == 0 && col + 4 < dec->mb_width) {
    // The lines of the picture the next four macroblocks write.
    uint8_t* luma = cur.luma.data() + static_cast<size_t>(16 * row) * stride + 16 * (col + 4);
    for (int j = 0; j < 16; ++j) __builtin_prefetch(luma + static_cast<ptrdiff_t>(j) * stride, 1);
    // 64 chroma bytes span eight macroblocks, hence half as many requests as for luma.
    if ((col & 7) == 0 && col + 8 < dec->mb_width) {
      const size_t c = static_cast<size_t>(8 * row) * cstride + 8 * (col + 8);
      for (int j = 0; j < 8; ++j) {
        __builtin_prefetch(cur.cb.data() + c + static_cast<size_t>(j) * cstride, 1);
        __builtin_prefetch(cur.cr.data() + c + static_cast<size_t>(j) * cstride, 1);
      }
    }
  }
  return stored;
}

}  // namespace gm3::mpeg2
