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

// What a part of a matrix-tree build costs, taken from the frame's work share before it is
// built (the builds run per live bank and shown character every frame, over tables of up to
// memory's worth of parts): ns of the optimised build over a table of 23 MiB of parts, each
// part refreshed (bench/matrix_tree_bench.cpp, BM_BuildsOfAFullTable, at a load of 18 on 8
// cores), rounded up. A look-at or attached part's search of another table takes that table's
// records at mh::kPartReadUnits besides.
inline constexpr uint64_t kBuildPartUnits = 300;    // the main walk with its view pass: measured 257
inline constexpr uint64_t kRebuildPartUnits = 260;  // BMT_20, the selective rebuild: 231
inline constexpr uint64_t kViewPartUnits = 120;     // BMT_01, the view pass alone: 104
// The double buffer's copies and the set-up's copy of the source matrices, a part.
inline constexpr uint64_t kCopyL2WPartUnits = 20;   // asCopyDoubleBufferL2W: 15
inline constexpr uint64_t kCopyL2VPartUnits = 55;   // asCopyDoubleBufferL2V: 47
inline constexpr uint64_t kInitPartUnits = 90;      // InitMatrixTree: 78

// No attach run open.
inline constexpr int32_t kNoAttachLevel = 99999999;

}  // namespace gm3::game::matrix_tree
