// The game data the matrix-tree builds read: scale-matrix templates and default look-at targets.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::matrix_tree {

// Scale-matrix templates (64 bytes each); the builds overwrite the diagonal with a scale.
inline constexpr GuestAddr kViewPassScaleTemplate = 0x019376B0;   // main walk, view pass
inline constexpr GuestAddr kAttachRunScaleTemplate = 0x019376F0;  // main walk, below attached parts
inline constexpr GuestAddr kSelectiveScaleTemplate = 0x01937660;  // BMT_20
inline constexpr GuestAddr kViewRebuildScaleTemplate = 0x01937620;  // BMT_01

// Default look-at targets (16 bytes each).
inline constexpr GuestAddr kMainDefaultTarget = 0x01937730;
inline constexpr GuestAddr kSelectiveDefaultTarget = 0x019376A0;

// The global event flag that stops matrix-dependent drawing.
inline constexpr uint32_t kForceMatrixEvent = 104;

// What the set-up's link steps cost, taken from the frame's work share (a scene start links
// every bank it loads, and a table's object words may name its parts again and again):
// nanoseconds of the optimised build, measured (bench/behaviour_walks_bench.cpp), rounded up.
inline constexpr uint64_t kLinkPartUnits = 8;    // a part of a pass over the table, or of its levels: measured 7.4
inline constexpr uint64_t kLinkObjectUnits = 12;  // an object word tied to its part: measured 10.9

// No attach run open.
inline constexpr int32_t kNoAttachLevel = 99999999;

}  // namespace gm3::game::matrix_tree
