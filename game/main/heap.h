// The game heaps: a 52-byte header over a fixed area of blocks, each behind a 16-byte
// header, linked both ways in address order.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// QelHeap
constexpr uint32_t kQelHeapBytes = 52;
constexpr uint32_t kQelHeapLabel = 0;        // u32: address of the heap's name text
constexpr uint32_t kQelHeapAreaSize = 4;     // s32
constexpr uint32_t kQelHeapAreaBase = 8;     // u32: the first block; 0 = no area
constexpr uint32_t kQelHeapUsedCount = 12;   // s32: allocations not yet freed
constexpr uint32_t kQelHeapSearchStart = 16; // u32: where _QelAlloc starts its walk; 0 = none

// QelAllocBlock
constexpr uint32_t kQelBlockBytes = 16;
constexpr uint32_t kQelBlockInUse = 0;  // s32: 0 = free, else the size asked for
constexpr uint32_t kQelBlockSize = 4;   // s32: the whole block, header included
constexpr uint32_t kQelBlockPrev = 8;   // u32: the block below, 0 for the first
constexpr uint32_t kQelBlockNext = 12;  // u32: the block above, 0 for the last
constexpr int32_t kQelMinBlockBytes = 20;
// A block of a walk over the list, taken from the frame's work share: its header out of the
// cache, measured at 106-134 ns (load 30) over a million blocks linked all over 16 MiB
// (bench/heap_walks_bench.cpp), and at 156-167 ns (load 100) over blocks 1 to 4 KiB apart that
// fill the area (the device sweep's heap border shape), rounded up. A damaged list that runs on over the whole area is
// walked as far as the share reaches: the search then finds no block (0, as when the heap is
// full, without the report).
constexpr uint64_t kQelBlockStepUnits = 200;
// A line the list's display prints of a block (its separator, its state, its detail and each
// mark past the first, nine at most), through the game's printf: 27-40 ns a line measured
// (bench/heap_walks_bench.cpp BM_DebugDisplay at a load of 53 on 15 cores: 82-87 ns a block of
// three lines one after another, 333-360 ns a block of nine lines, the blocks 1 to 4 KiB apart
// with the caches emptied, its header's read included), rounded up.
constexpr uint64_t kQelBlockLineUnits = 40;
// The marks a block's line shows: one for each 100 KiB of its size, at least one, at most seven.
constexpr int32_t kQelDisplayMarkBytes = 102400, kQelDisplayMostMarks = 7;
constexpr int32_t qel_display_marks(int32_t size) {
  const int32_t marks = size / kQelDisplayMarkBytes;
  return marks <= 0 ? 1 : marks < kQelDisplayMostMarks ? marks : kQelDisplayMostMarks;
}
// What the display takes for a block of `size` bytes: its step and its lines.
constexpr uint64_t qel_block_display_units(int32_t size) {
  return kQelBlockStepUnits + kQelBlockLineUnits * static_cast<uint64_t>(2 + qel_display_marks(size));
}

// The three heaps and their areas.
constexpr GuestAddr kHeapJunc = 0x0193BD30;         // gHeapJunc
constexpr GuestAddr kHeapSound = 0x0193BCB0;        // gHeapSound
constexpr GuestAddr kHeapGlobalScene = 0x0193BCF0;  // gHeapGlobalScene
constexpr GuestAddr kJuncAllocArea = 0x01BCE3C0;    // gJuncAllocArea
constexpr uint32_t kJuncAllocBytes = 614400;
constexpr GuestAddr kSoundAllocArea = 0x01AED3C0;   // gSoundAllocArea
constexpr uint32_t kSoundAllocBytes = 921600;
inline constexpr GuestGlobal<uint32_t> gGlobalBankArea{0x01939C54};
constexpr uint32_t kGlobalSceneAllocBytes = 0x300000;
constexpr GuestAddr kHeapJuncLabel = 0x01932FD0;
constexpr GuestAddr kHeapSoundLabel = 0x01932FD8;
constexpr GuestAddr kHeapGlobalSceneLabel = 0x01932FE0;

// The allocator's report texts (game data).
constexpr GuestAddr kHeapModuleText = 0x019335E0;
constexpr GuestAddr kHeapBadSizeTitle = 0x019335F0;
constexpr GuestAddr kHeapBadSizeFormat = 0x01933600;
constexpr GuestAddr kHeapFullTitle = 0x01933620;
constexpr GuestAddr kHeapFullFormat = 0x01933630;
constexpr GuestAddr kHeapBadFreeTitle = 0x01933640;
constexpr GuestAddr kHeapBadFreeFormat = 0x01933650;
constexpr GuestAddr kHeapNoAreaText = 0x019336B0;
constexpr GuestAddr kHeapDispSeparator = 0x019334F0;
constexpr GuestAddr kHeapDispInUse = 0x01933530;
constexpr GuestAddr kHeapDispFree = 0x01933548;
constexpr GuestAddr kHeapDispDetail = 0x01933550;
constexpr GuestAddr kHeapDispMark = 0x01933588;
constexpr GuestAddr kHeapDispUsedCount = 0x019335A0;

// The allocator's once-said messages speak again (a test).
void reset_heap_reports_for_tests();

}  // namespace gm3::game
