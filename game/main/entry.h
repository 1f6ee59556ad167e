// The start code's memory layout and the data main's start-up writes.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// The executable's zero-initialised data, the main thread's stack and the kernel heap.
constexpr GuestAddr kBssStart = 0x0193BC80;
constexpr GuestAddr kBssEnd = 0x01C8D780;  // also the start of the kernel heap
constexpr GuestAddr kMainStackBase = 0x01FC0000;
constexpr uint32_t kMainStackBytes = 0x40000;
constexpr GuestAddr kArgumentArea = 0x01C8D5C0;  // argument count, then the pointer vector
constexpr uint32_t kKernelHeapBytes = 0x20000;

// main's start-up.
inline constexpr GuestGlobal<uint32_t> gArgc{0x01942B44};
inline constexpr GuestGlobal<uint32_t> gArgv{0x01942B40};
inline constexpr GuestGlobal<uint32_t> bgt_ringbuffer{0x01941808};
constexpr uint32_t kBgtRingBase = 0x01AD8000;  // bgt_ringbuffer_work (0x01AD7C20) aligned to 0x8000
constexpr uint32_t kBgtRingBytes = 0x8000;
inline constexpr GuestGlobal<uint32_t> ga_disp_fbuf_address{0x0193E680};
inline constexpr GuestGlobal<uint32_t> ga_draw_fbuf_address{0x019398C8};
inline constexpr GuestGlobal<uint32_t> ga_zbuf_address{0x019398CC};
constexpr GuestAddr kGsInit = 0x01941E40;            // gsinit
constexpr GuestAddr kDrawComFrameClear = 0x01939CC0; // drawcom_frameclear; +56 is its RGBAQ
constexpr GuestAddr kGaDisp = 0x0193EEC0;            // ga_disp: PMODE, SMODE2, DISPFB, DISPLAY, BGCOLOR
constexpr uint32_t kMainFrameBytes = 80;

}  // namespace gm3::game
