// Motion-compensated prediction of the MPEG-2 decoder: half-sample interpolation from a
// reference plane whose reads are clamped to its edges.
#pragma once

#include <cstdint>

#include "runtime/core/mpeg2.h"

namespace gm3::mpeg2 {

// Predicts a bw x bh block (bw 16 or 8) at plane position (x, y) displaced by the vector
// (mvx, mvy) in half samples. Reads are clamped to columns 0..limit_w - 1 and lines
// 0..limit_h - 1 of the reference. With `average` the prediction is averaged into dst,
// (stored + new + 1) >> 1; otherwise it is stored.
void predict_block(const uint8_t* ref, int ref_pitch, int limit_w, int limit_h, int x, int y,
                   int mvx, int mvy, uint8_t* dst, int dst_pitch, int bw, int bh, bool average);

// Predicts one macroblock of dec->current from the references (flags: macroblock-type bits;
// motion_type: frame_motion_type, 1 field, anything else frame; mv[r][s][t]; fs[r][s]).
// True when a prediction was stored (it covers the whole macroblock).
bool predict_macroblock(Mpeg2Decoder* dec, int col, int row, int flags, int motion_type,
                        const int32_t mv[2][2][2], const int32_t fs[2][2]);

}  // namespace gm3::mpeg2
