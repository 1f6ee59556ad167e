// The environment effects' globals and the records of the loaded bank data that they read and
// rewrite. Used inside game/env_effects/ and by its tests.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// The direction helpers' data of the game's data image.
constexpr GuestAddr kCharaDirectionConstant = 0x019389E0;  // FVector
constexpr GuestAddr kMatUnit = 0x01939E40;                 // FMatrix, the unit matrix
constexpr uint32_t kDegreesPerRadianBits = 0x42652EE0;     // 57.2957763671875f

// Texture-file sets: the direction of the last load ahead of a double-buffered set (1 = the
// other buffer holds the next page, 0 = the previous one), one byte for every set of every bank.
inline constexpr GuestGlobal<uint8_t> page_set{0x0193CB4C};
// The page-file path prefix handed to every page load.
constexpr GuestAddr kTexFilePathPrefix = 0x01933860;

// TexFileSetHeader (bank data table +140).
namespace tex_file_header {
constexpr uint32_t kSets = 0;     // TexFileSetEntry array, ended by a record whose +0 is 0
constexpr uint32_t kPages = 4;    // TexFilePageList array
constexpr uint32_t kBuffers = 8;  // TexFileBufferList array
}  // namespace tex_file_header

// TexFileSetEntry, 20 bytes.
namespace tex_file_set {
constexpr uint32_t kIds = 0;          // s32 ids ended by -1
constexpr uint32_t kKind = 4;         // 0 = pages loaded from files, else compressed in the bank
constexpr uint32_t kPage = 8;         // s32 current page
constexpr uint32_t kPageList = 12;    // s32 index into the page lists
constexpr uint32_t kBufferList = 16;  // s32 index into the buffer lists
constexpr uint32_t kBytes = 20;
}  // namespace tex_file_set

// TexFilePageList and TexFileBufferList, 8 bytes each: a count and an array address.
namespace tex_file_list {
constexpr uint32_t kCount = 0;
constexpr uint32_t kArray = 4;
constexpr uint32_t kBytes = 8;
}  // namespace tex_file_list

// TexFileSlot, 24 bytes: one page buffer of a set.
namespace tex_file_slot {
constexpr uint32_t kHandle = 0;    // s32 queued load, -1 = none
constexpr uint32_t kBuffer = 4;    // where the page goes; the image address once shown
constexpr uint32_t kImageWords = 8;  // three words copied to the image record's +32, +36, +40
constexpr uint32_t kLinkedWord = 20;  // stored through the image record's +48
constexpr uint32_t kBytes = 24;
}  // namespace tex_file_slot

// TBufferImage: the image record a texture's upload packet is built from.
namespace tbuffer_image {
constexpr uint32_t kImage = 28;
constexpr uint32_t kWords = 32;       // +32, +36, +40
constexpr uint32_t kLinkedWordAddress = 48;
}  // namespace tbuffer_image

// For tests: the texture-file sets' once-only reports are said again.
void reset_tex_file_reports_for_tests();

}  // namespace gm3::game
