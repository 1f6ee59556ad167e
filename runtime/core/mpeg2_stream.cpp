// Stream and picture level: input buffering, start codes, headers and extensions, picture
// decoding and display order.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/core/mpeg2.h"
#include "runtime/core/mpeg2_bits.h"
#include "runtime/core/mpeg2_tables.h"
#include "runtime/core/work_share.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gm3 {

using namespace mpeg2;

namespace {

constexpr uint64_t kDropThreshold = 1048576;

// The first start code (00 00 01 xx, all four bytes present) at or after `from`; -1 if none.
int64_t find_start_code(const uint8_t* p, size_t size, size_t from) {
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen candidate positions at a time, while their four bytes are all present.
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  while (i + 19 <= size) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, one));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (m != 0) return static_cast<int64_t>(i + static_cast<size_t>(__builtin_ctz(m)));
    i += 16;
  }
#endif
  while (i + 3 < size) {
    const uint8_t c = p[i + 2];
    if (c > 1) {
      i += 3;  // no start code can begin at i, i + 1 or i + 2
    } else if (c == 0) {
      i += 1;
    } else {
      if (p[i] == 0 && p[i + 1] == 0) return static_cast<int64_t>(i);
      i += 3;
    }
  }
  return -1;
}

bool ends_picture(uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB7 || code == 0xB8; }

// The end of a picture: the next picture, sequence header, sequence end or GOP start code.
int64_t find_picture_end(const uint8_t* p, size_t size, size_t from) {
  for (;;) {
    const int64_t e = find_start_code(p, size, from);
    if (e < 0 || ends_picture(p[e + 3])) return e;
    from = static_cast<size_t>(e) + 4;
  }
}

void set_default_matrices(Mpeg2Decoder* d) {
  std::memcpy(d->intra_matrix, tables().default_intra_matrix, 64);
  std::memset(d->non_intra_matrix, 16, 64);
}

void read_matrix(BitReader& bs, uint8_t matrix[64]) {
  const uint8_t* zigzag = tables().scan[0];
  for (int i = 0; i < 64; ++i) matrix[zigzag[i]] = static_cast<uint8_t>(bs.get(8));
}

void parse_sequence_header(Mpeg2Decoder* d, const uint8_t* p, size_t n) {
  if (n < 8) return;
  BitReader bs(p, n);
  d->width = static_cast<int32_t>(bs.get(12));
  d->height = static_cast<int32_t>(bs.get(12));
  d->mb_width = (d->width + 15) / 16;
  d->mb_height = (d->height + 15) / 16;
  bs.seek(62);
  if (bs.get(1)) read_matrix(bs, d->intra_matrix);
  else std::memcpy(d->intra_matrix, tables().default_intra_matrix, 64);
  if (bs.get(1)) read_matrix(bs, d->non_intra_matrix);
  else std::memset(d->non_intra_matrix, 16, 64);
  d->sequence_seen = true;
}

void parse_extension(Mpeg2Decoder* d, const uint8_t* p, size_t n) {
  BitReader bs(p, n);
  switch (bs.get(4)) {
    case 3:  // quant matrix extension
      if (bs.get(1)) read_matrix(bs, d->intra_matrix);
      if (bs.get(1)) read_matrix(bs, d->non_intra_matrix);
      break;
    case 8:  // picture coding extension
      d->f_code[0][0] = static_cast<int32_t>(bs.get(4));
      d->f_code[0][1] = static_cast<int32_t>(bs.get(4));
      d->f_code[1][0] = static_cast<int32_t>(bs.get(4));
      d->f_code[1][1] = static_cast<int32_t>(bs.get(4));
      d->intra_dc_precision = static_cast<int32_t>(bs.get(2));
      d->picture_structure = static_cast<int32_t>(bs.get(2));
      bs.skip(1);  // top_field_first
      d->frame_pred_frame_dct = bs.get(1) != 0;
      d->concealment_motion_vectors = bs.get(1) != 0;
      d->q_scale_type = bs.get(1) != 0;
      d->intra_vlc_format = bs.get(1) != 0;
      d->alternate_scan = bs.get(1) != 0;
      break;
    default:
      break;
  }
}

void report_field_pictures() {
  if (g_reports.field_pictures) return;
  g_reports.field_pictures = true;
  std::fputs("mpeg2: field pictures are not supported\n", stderr);
}

// A reference can predict the current picture only when it has the current picture's planes.
bool reference_fits(const DecodedPicture& ref, const DecodedPicture& cur) {
  return ref.stride == cur.stride && ref.luma.size() == cur.luma.size() &&
         ref.cb.size() == cur.cb.size() && ref.cr.size() == cur.cr.size();
}

// The fill of every macroblock that no slice reached.
void fill_unclaimed(Mpeg2Decoder* d) {
  DecodedPicture& cur = d->current;
  const size_t stride = static_cast<size_t>(cur.stride), cstride = stride / 2;
  for (size_t i = 0; i < d->mb_unfilled.size(); ++i) {
    if (!d->mb_unfilled[i]) continue;
    const size_t col = i % static_cast<size_t>(d->mb_width), row = i / static_cast<size_t>(d->mb_width);
    for (size_t y = 0; y < 16; ++y) std::memset(cur.luma.data() + (16 * row + y) * stride + 16 * col, 0, 16);
    for (size_t y = 0; y < 8; ++y) {
      std::memset(cur.cb.data() + (8 * row + y) * cstride + 8 * col, 128, 8);
      std::memset(cur.cr.data() + (8 * row + y) * cstride + 8 * col, 128, 8);
    }
  }
  d->mb_unfilled.clear();
}

// The most bytes a unit that starts with `code` can hold (see kMpegMacroblockBytes).
uint64_t unit_bytes_bound(const Mpeg2Decoder* d, uint8_t code) {
  if (code != 0x00) return kMpegHeaderBytes;
  const uint64_t macroblocks = uint64_t(std::max(d->mb_width, 0)) * uint64_t(std::max(d->mb_height, 0));
  return macroblocks * (kMpegMacroblockBytes + kMpegSliceHeaderBytes) + kMpegHeaderBytes;
}

// The units a picture takes with its macroblocks: a slice a macroblock row and its headers.
uint64_t picture_free_units(const Mpeg2Decoder* d) { return uint64_t(std::max(d->mb_height, 0)) + kMpegPictureFreeUnits; }

// What reading a unit of `bytes` (from its start code on) takes.
uint64_t unit_read_units(uint64_t bytes) { return kMpegUnitUnits + (bytes + 15) / 16 * kMpegQwordUnits; }

void decode_picture(Mpeg2Decoder* d, const uint8_t* p, size_t n, int64_t pts) {
  const int type = n >= 2 ? (p[1] >> 3) & 7 : 0;
  d->picture_coding_type = type;
  DecodedPicture& cur = d->current;
  cur.width = d->width;
  cur.height = d->height;
  cur.stride = 16 * d->mb_width;
  cur.pts = pts;
  cur.type = type;
  const size_t luma_size = static_cast<size_t>(cur.stride) * 16 * static_cast<size_t>(d->mb_height);
  cur.luma.resize(luma_size);
  cur.cb.resize(luma_size / 4);
  cur.cr.resize(luma_size / 4);

  bool decodes = true;
  if (type == 2) decodes = d->newer_valid && reference_fits(d->newer_ref, cur);
  if (type == 3) {
    decodes = d->newer_valid && d->older_valid && reference_fits(d->newer_ref, cur) &&
              reference_fits(d->older_ref, cur);
  }
  // The fill (black) goes where the slices leave a macroblock untouched; the slices write it
  // themselves where a macroblock is only partly covered.
  const size_t macroblocks = static_cast<size_t>(d->mb_width) * static_cast<size_t>(d->mb_height);
  d->mb_unfilled.assign(decodes ? macroblocks : 0, 1);
  if (!decodes) {
    std::fill(cur.luma.begin(), cur.luma.end(), uint8_t{0});
    std::fill(cur.cb.begin(), cur.cb.end(), uint8_t{128});
    std::fill(cur.cr.begin(), cur.cr.end(), uint8_t{128});
  }

  int64_t s = find_start_code(p, n, 0);
  uint64_t free_units = picture_free_units(d);
  while (s >= 0) {
    // The units past the picture's own take theirs as they come (their bytes are taken).
    if (free_units != 0) --free_units;
    else if (!work_take(kMpegUnitUnits, "the movie decoder")) break;
    const int64_t next = find_start_code(p, n, static_cast<size_t>(s) + 4);
    const size_t end = next < 0 ? n : static_cast<size_t>(next);
    const uint8_t code = p[s + 3];
    const uint8_t* unit = p + s + 4;
    const size_t unit_size = end - static_cast<size_t>(s) - 4;
    if (code == 0xB5) {
      parse_extension(d, unit, unit_size);
    } else if (code >= 0x01 && code <= 0xAF && decodes) {
      if (d->picture_structure == 3) mpeg2_decode_slice(d, code - 1, unit, unit_size);
      else report_field_pictures();
    }
    s = next;
  }
  fill_unclaimed(d);
}

// Display order: B pictures come out at once, I and P pictures when the next one arrives.
bool reorder(Mpeg2Decoder* d, DecodedPicture* out) {
  if (d->picture_coding_type == 3) {
    std::swap(*out, d->current);
    return true;
  }
  const bool had_held = d->held;
  std::swap(d->older_ref, d->newer_ref);
  d->older_valid = d->newer_valid;
  std::swap(d->newer_ref, d->current);
  d->newer_valid = true;
  d->held = true;
  if (!had_held) return false;
  *out = d->older_ref;
  return true;
}

}  // namespace

void mpeg2_tables_init() { (void)tables(); }

void mpeg2_reset_reports_for_tests() { g_reports = Reports{}; }

void mpeg2_init(Mpeg2Decoder* d) {
  mpeg2_tables_init();
  // The buffers come back empty but keep their storage, so that decoding another stream
  // allocates nothing new.
  std::vector<uint8_t> buffers[10];
  DecodedPicture* pictures[3] = {&d->older_ref, &d->newer_ref, &d->current};
  buffers[0] = std::move(d->input);
  for (int i = 0; i < 3; ++i) {
    buffers[1 + 3 * i] = std::move(pictures[i]->luma);
    buffers[2 + 3 * i] = std::move(pictures[i]->cb);
    buffers[3 + 3 * i] = std::move(pictures[i]->cr);
  }
  *d = Mpeg2Decoder{};
  for (std::vector<uint8_t>& b : buffers) b.clear();
  d->input = std::move(buffers[0]);
  for (int i = 0; i < 3; ++i) {
    pictures[i]->luma = std::move(buffers[1 + 3 * i]);
    pictures[i]->cb = std::move(buffers[2 + 3 * i]);
    pictures[i]->cr = std::move(buffers[3 + 3 * i]);
  }
  set_default_matrices(d);
}

void mpeg2_reset(Mpeg2Decoder* d) {
  d->input.clear();
  d->read_pos = 0;
  d->dropped = 0;
  d->picture_offset = 0;
  d->pending_start = -1;
  d->resume_pos = 0;
  d->older_valid = d->newer_valid = false;
  d->held = false;
  d->input_over = false;
  d->sequence_ended = false;
  d->sequence_seen = false;
  set_default_matrices(d);
}

void mpeg2_end_input(Mpeg2Decoder* d) { d->input_over = true; }

bool mpeg2_take_held(Mpeg2Decoder* d, DecodedPicture* out) {
  if (!d->held) return false;
  *out = d->newer_ref;
  d->held = false;
  return true;
}

uint64_t mpeg2_total_received(const Mpeg2Decoder* d) { return d->dropped + d->input.size(); }

void mpeg2_append(Mpeg2Decoder* d, const uint8_t* bytes, size_t count) {
  if (d->read_pos > kDropThreshold && d->read_pos > d->input.size() / 2) {
    d->input.erase(d->input.begin(), d->input.begin() + static_cast<ptrdiff_t>(d->read_pos));
    d->dropped += d->read_pos;
    d->pending_start = -1;
    d->read_pos = 0;
  }
  if (count != 0) {
    d->input.insert(d->input.end(), bytes, bytes + count);
    d->input_over = false;
  }
}

bool mpeg2_next_picture(Mpeg2Decoder* d, DecodedPicture* out) {
  mpeg2_tables_init();
  for (;;) {
    const size_t size = d->input.size();
    const uint8_t* in = d->input.data();
    const int64_t found = find_start_code(in, size, static_cast<size_t>(d->read_pos));
    if (found < 0) {
      // Nothing before the last three bytes can begin a start code any more.
      if (size >= 3 && d->read_pos < size - 3) d->read_pos = size - 3;
      return false;
    }
    size_t s = static_cast<size_t>(found);
    const uint8_t code = in[s + 3];
    size_t from = s + 4;
    if (d->pending_start == found) from = std::max<size_t>(static_cast<size_t>(d->resume_pos), from);
    // A sequence end code carries nothing after it: it counts at once, so that a stream whose
    // last bytes are that code (a movie player's flush marker) ends without a further start code.
    int64_t end = code == 0x00   ? find_picture_end(in, size, from)
                  : code == 0xB7 ? static_cast<int64_t>(s + 4)
                                 : find_start_code(in, size, from);
    // No valid unit runs past its bound: one that would ends there, and what follows it is
    // read as the units it holds.
    const uint64_t bound = unit_bytes_bound(d, code);
    if ((end < 0 ? size : static_cast<size_t>(end)) - s > bound) end = static_cast<int64_t>(s + bound);
    if (end < 0 && d->input_over) {
      end = static_cast<int64_t>(size);
    } else if (end < 0) {
      d->pending_start = found;
      d->resume_pos = size - s > 7 ? size - 3 : s + 4;
      d->read_pos = s;
      return false;
    }
    size_t e = static_cast<size_t>(end);
    d->pending_start = -1;
    // A unit the share cannot give waits in the input, its end already found.
    auto wait_in_input = [&] {
      d->read_pos = s;
      d->pending_start = found;
      d->resume_pos = e;
      return false;
    };

    if (code == 0x00) {
      if (!d->sequence_seen) {
        if (!work_take(unit_read_units(e - s), "the movie decoder")) return wait_in_input();
        d->read_pos = e;
        continue;
      }
      // The picture takes its macroblocks, its bytes and the units of its slices first.
      const uint64_t mbs = uint64_t(d->mb_width) * uint64_t(d->mb_height);
      if (!work_take(mbs * kMpegPictureMacroblockUnits + unit_read_units(e - s) +
                                  picture_free_units(d) * kMpegUnitUnits,
                              "the movie decoder"))
        return wait_in_input();
      d->sequence_ended = false;
      d->picture_offset = d->dropped + s;
      d->read_pos = s;
      int64_t pts = -1;
      if (d->pts_source) {
        const uint64_t dropped_before = d->dropped;
        const int64_t v = d->pts_source();
        if (v >= 0) pts = v;
        // Input appended meanwhile may have moved the buffer.
        const size_t moved = static_cast<size_t>(d->dropped - dropped_before);
        s -= moved;
        e -= moved;
      }
      d->read_pos = e;
      decode_picture(d, d->input.data() + s + 4, e - s - 4, pts);
      if (reorder(d, out)) return true;
      continue;
    }

    if (!work_take(unit_read_units(e - s), "the movie decoder")) return wait_in_input();
    switch (code) {
      case 0xB3:
        parse_sequence_header(d, in + s + 4, e - s - 4);
        d->sequence_ended = false;
        break;
      case 0xB5:
        parse_extension(d, in + s + 4, e - s - 4);
        break;
      case 0xB7:
        d->read_pos = s + 4;
        d->sequence_ended = true;
        if (d->held) {
          *out = d->newer_ref;
          d->held = false;
          return true;
        }
        continue;
      default:
        break;  // group of pictures, user data, stray slices, system codes
    }
    d->read_pos = e;
  }
}

}  // namespace gm3
