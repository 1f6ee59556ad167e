// The font slots, style flags and alignments the painters name (shared by the portable layout
// code and the Windows drawing code).
#pragma once

#include <cstdint>

namespace gm3::launcher {

enum : int32_t { kSlotDisplay = 0, kSlotText = 1, kSlotItalic = 2 };
enum : int32_t { kStyleRegular = 0, kStyleBold = 1, kStyleItalic = 2, kStylePathEllipsis = 0x100 };
enum : int32_t { kTextNear = 0, kTextCentre = 1, kTextFar = 2 };

}  // namespace gm3::launcher
