// Shapes of the game's walks whose steps print or draw, and of its waits that end at a vertical
// blank, for the device shape sweep: the heap's block list shown through the game's printf, each
// block's lines a step of the walk, over block headers that lie apart with the host's caches
// emptied before each repetition; a DMA channel's wait on a channel that stays started, the
// sound driver's wait for a transfer's end that the IOP answers two blanks on, and the frame's
// wait for the blank, each through the blanks the shape's own clock drives (each waited blank
// opens a fresh share, so these are judged by the units the shares gave while they ran).
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/main/heap.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/shape_clock.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;

// QelAllocDebugDisp over a heap whose blocks fill the room, each 1 to 4 KiB above the one before
// (every header out of the caches), each block's size word saying the most marks a line shows
// (7, a block of 700 KiB or more): each block its separator, its state, its detail and its six
// marks printed, the dearest block the display shows. The game's texts are not in this
// process's memory, so each print formats an empty text and writes nothing.
constexpr GuestAddr kDispHeap = kRoom - 0x100;
constexpr uint32_t kDispGapMin = 1024, kDispGapSpan = 3072;
constexpr int32_t kSevenMarks = game::kQelDisplayMostMarks * game::kQelDisplayMarkBytes;

void prepare_heap_display(ShapeRng& rng) {
  namespace g = game;
  const GuestAddr first = kRoom;
  mem_write32(kDispHeap + g::kQelHeapAreaBase, first);
  mem_write32(kDispHeap + g::kQelHeapAreaSize, kRoomEnd - first);
  GuestAddr prev = 0;
  for (GuestAddr b = first;;) {
    const GuestAddr next = b + kDispGapMin + 16 * static_cast<uint32_t>(rng() % (kDispGapSpan / 16));
    const bool last = next + g::kQelBlockBytes > kRoomEnd;
    mem_write32(b + g::kQelBlockInUse, static_cast<uint32_t>(rng() & 1) * 64);
    mem_write32(b + g::kQelBlockSize, static_cast<uint32_t>(kSevenMarks + 16 * static_cast<int32_t>(rng() % 4096)));
    mem_write32(b + g::kQelBlockPrev, prev);
    mem_write32(b + g::kQelBlockNext, last ? 0 : next);
    if (last) break;
    prev = b;
    b = next;
  }
  empty_caches();
}
void run_heap_display() { call_game_args(&shape_ctx(), game::QelAllocDebugDisp, kDispHeap); }

// gaDmaSync_fromSPR on a handle that names a word of memory with the start bit set: no transfer
// runs that could end the wait, which polls until a whole blank has passed since it began (two
// blanks), each poll its spin point, which sleeps to the blank every few thousand polls.
constexpr GuestAddr kStartedWord = kRoom;
void prepare_stalled_channel(ShapeRng&) {
  install_ga_symbols();
  mem_write32(ga_symbols::kDmafromSPR, kStartedWord);
  mem_write32(kStartedWord, game::ga_reg::kChcrStr);
}
void run_stalled_channel() {
  const ShapeClock clock(nullptr, 1);
  call_game(&shape_ctx(), game::gaDmaSync_fromSPR);
}

// VtCheckEE_IOPComEnd waiting for a data transfer's end, its flag cleared at the first sleep two
// blanks after the wait began (the IOP's answer): each poll its take and its spin point.
constexpr GuestAddr kComEndFlags = game::kVtEE_IOPCallBack + game::kUncached;
uint64_t g_wait_began = 0;
void answer_two_blanks_on() {
  if (vsync_frame() >= g_wait_began + 2) mem_write32(kComEndFlags, 0);
}
void prepare_transfer_end(ShapeRng&) { mem_write32(kComEndFlags, game::kCallBackData); }
void run_transfer_end() {
  const ShapeClock clock(&answer_two_blanks_on, 1);
  g_wait_began = vsync_frame();
  call_game_args(&shape_ctx(), game::VtCheckEE_IOPComEnd, game::sd_cmd::kDataToSpu2, 0);
}

// The frame's wait for the blank (gaWaitVSync's body), the blank's callback clearing the wait's
// word at the first sleep after the blank: each poll its take and its spin point, then the
// frame buffers' flip.
uint64_t g_vsync_wait_began = 0;
void call_back_at_the_blank() {
  if (vsync_frame() > g_vsync_wait_began) game::wait_vsync_state = 0;
}
void prepare_vsync_wait(ShapeRng&) { install_ga_symbols(); }
void run_vsync_wait() {
  const ShapeClock clock(&call_back_at_the_blank, 1);
  g_vsync_wait_began = vsync_frame();
  game::gaWaitVSyncBody(&shape_ctx());
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_dr() {
  return {
      {"game: the heap's display of blocks of seven marks, apart", prepare_heap_display, run_heap_display},
      {"game: a DMA channel's wait on a channel that stays started, through two blanks", prepare_stalled_channel,
       run_stalled_channel, false, true},
      {"game: the sound driver's wait for a transfer's end the IOP answers two blanks on", prepare_transfer_end,
       run_transfer_end, false, true},
      {"game: the frame's wait for the blank", prepare_vsync_wait, run_vsync_wait, false, true},
  };
}

}  // namespace gm3::test
