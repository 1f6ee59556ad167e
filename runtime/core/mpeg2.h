// The runtime's MPEG-2 video decoder (ISO/IEC 13818-2, main-profile subset of the game's
// movies): 4:2:0 frame pictures, frame and field motion compensation, both VLC tables, both
// scans, linear and non-linear quantiser scale, quantiser matrices. The stream arrives
// piecewise (mpeg2_append); mpeg2_next_picture returns the pictures in display order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace gm3 {

// One decoded picture. The planes cover whole macroblocks: luma is stride x (16 x mb_height)
// bytes, each chroma plane (stride / 2) x (8 x mb_height); width and height are the visible size.
struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> luma;
  std::vector<uint8_t> cb;
  std::vector<uint8_t> cr;
  int32_t stride = 0;
  int64_t pts = -1;
  int32_t type = 0;  // picture_coding_type: 1 I, 2 P, 3 B
};

// One DMA channel 4 transfer appended to a decoder (kept by the movie library replacements).
struct IpuDmaRecord {
  uint64_t stream_offset = 0;  // bytes the decoder had received before this transfer
  uint32_t guest_address = 0;  // main-RAM offset of the transfer's first byte
  uint32_t bytes = 0;
};

struct Mpeg2Decoder {
  // ---- stream and picture level ----
  std::function<int64_t()> pts_source;  // asked once per coded picture; may be empty
  std::vector<uint8_t> input;           // received bytes not yet dropped
  uint64_t read_pos = 0;                // offset in input of the next unit to examine
  uint64_t dropped = 0;                 // bytes removed from the front of input so far
  uint64_t picture_offset = 0;          // stream offset of the current picture's start code
  int64_t pending_start = -1;           // offset in input of a unit whose end has not arrived
  uint64_t resume_pos = 0;              // where the search for that end continues
  bool sequence_ended = false;
  bool sequence_seen = false;
  int32_t width = 0, height = 0;
  int32_t mb_width = 0, mb_height = 0;
  uint8_t intra_matrix[64] = {};
  uint8_t non_intra_matrix[64] = {};
  int32_t picture_coding_type = 0;
  int32_t f_code[2][2] = {{15, 15}, {15, 15}};  // [forward, backward][horizontal, vertical]
  int32_t intra_dc_precision = 0;
  int32_t picture_structure = 3;
  bool frame_pred_frame_dct = true;
  bool concealment_motion_vectors = false;
  bool q_scale_type = false;
  bool intra_vlc_format = false;
  bool alternate_scan = false;
  DecodedPicture older_ref, newer_ref;
  bool older_valid = false, newer_valid = false;
  bool held = false;  // newer_ref has not been delivered yet
  bool input_over = false;  // no more bytes will come: the last unit ends with the input
  DecodedPicture current;

  // ---- macroblock level ----
  const uint8_t* bit_data = nullptr;
  uint64_t bit_length = 0;
  uint64_t bit_pos = 0;
  int32_t quantiser_scale = 0;
  int32_t dc_pred[3] = {};
  int32_t pmv[2][2][2] = {};  // [r][s][t], half samples
  int32_t prev_mb_flags = 0;
  int32_t prev_motion_type = 2;
  int32_t prev_mv[2][2][2] = {};
  int32_t prev_field_select[2][2] = {};
  // Per macroblock of current (row-major): still to receive the picture's fill; empty when
  // the planes were filled whole beforehand.
  std::vector<uint8_t> mb_unfilled;

  // ---- movie library (kept in step by the library replacements) ----
  std::deque<IpuDmaRecord> dma_records;  // at most 4096, oldest first
  uint32_t callback_fn[8] = {};
  uint32_t callback_data[8] = {};
  int32_t decode_mode_i = -1, decode_mode_p = -1, decode_mode_b = -1;
  uint32_t output_count = 0;
  bool ended = false;
  // Stamps of pictures taken as their bytes arrived (stream offset of the start code, stamp),
  // oldest first, and the offset up to which the arrived bytes were searched for them.
  std::deque<std::pair<uint64_t, int64_t>> early_stamps;
  uint64_t stamp_scan = 0;
};

// Units of the frame's work share the decoding takes (ns of the optimised build,
// bench/mpeg2_bench.cpp): a picture each macroblock it has, before anything of it is done (its
// planes filled, copied out in display order, converted to RGBA and written to the game's
// buffer: 720 x 576 pictures through the picture request, 869 ns a macroblock), and each
// macroblock a slice decodes or skips (intra macroblocks whose 384 coefficients are all
// escape codes, 720 x 576, 2.29 us a macroblock with its picture's share). A picture the share cannot give is not
// decoded: it stays in the input, and the next picture request decodes it with a fresh share.
constexpr uint64_t kMpegPictureMacroblockUnits = 900;
constexpr uint64_t kMpegMacroblockUnits = 2300;
// Every unit the decoder reads (a slice, an extension, a header, user data, anything after a
// start code) takes kMpegUnitUnits, and its bytes kMpegQwordUnits each 16 (slices that hold no
// macroblock, five bytes each, one picture of them: BM_Mpeg2EmptySlices). A picture takes the
// units of one slice a macroblock row and of kMpegPictureFreeUnits headers and extensions with
// its macroblocks; a unit past those takes its own as it is reached, and one the share cannot
// give ends the picture there (what no slice reached keeps the fill).
constexpr uint64_t kMpegUnitUnits = 60;
constexpr uint64_t kMpegQwordUnits = 2;
constexpr uint64_t kMpegPictureFreeUnits = 16;

// The most bytes a picture can hold, from its start code to the code that ends it: each
// macroblock of the sequence's size coded at its largest (six blocks of 64 escape-coded
// coefficients, 24 bits each, with their DC sizes and differentials and end codes, and the
// macroblock's header at its longest: address increment, type, motion and DCT type, quantiser,
// four vectors with their field selects and residuals, pattern: 9,600 bits), a slice header a
// macroblock (every slice holds one at the least), and kMpegHeaderBytes for the picture header,
// its extensions and user data. A unit outside a picture holds at most kMpegHeaderBytes (a
// sequence header with both matrices is 140). A unit whose end has not come within its bound
// ends there: the decoder's input never holds more than that past what it has read.
constexpr uint64_t kMpegMacroblockBytes = 1200;
constexpr uint64_t kMpegSliceHeaderBytes = 8;
constexpr uint64_t kMpegHeaderBytes = 65536;

// Builds the code tables, scans and inverse-DCT basis (idempotent; the other calls do it too).
void mpeg2_tables_init();

// Every decoding field back to its initial value.
void mpeg2_init(Mpeg2Decoder* dec);
// For tests: the notes on stream features the decoder does not support are said once per run;
// this lets them be said again.
void mpeg2_reset_reports_for_tests();
// Back to the stream start: input emptied, references invalid, a sequence header needed again.
void mpeg2_reset(Mpeg2Decoder* dec);
// Appends received stream bytes.
void mpeg2_append(Mpeg2Decoder* dec, const uint8_t* bytes, size_t count);
// Decodes up to the next picture in display order and copies it into *out. False when the
// buffered bytes do not complete one yet, or the frame's share could not give the next one.
bool mpeg2_next_picture(Mpeg2Decoder* dec, DecodedPicture* out);
// The input is over without a sequence end code: from now on a unit whose end has not
// arrived ends with the bytes received (a cut picture decodes as far as it goes), until
// more bytes are appended.
void mpeg2_end_input(Mpeg2Decoder* dec);
// The reference picture still held for display (when there is one) goes into *out and is no
// longer held.
bool mpeg2_take_held(Mpeg2Decoder* dec, DecodedPicture* out);
// dropped + buffered: every byte the decoder has received.
uint64_t mpeg2_total_received(const Mpeg2Decoder* dec);

// Decodes one slice (row = slice start code - 1, bytes after the start code) into dec->current.
void mpeg2_decode_slice(Mpeg2Decoder* dec, int slice_row, const uint8_t* bytes, size_t count);

}  // namespace gm3
