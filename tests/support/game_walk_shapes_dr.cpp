// Shapes of the game's walks whose steps print or draw, for the device shape sweep: the heap's
// block list shown through the game's printf, each block's lines a step of the walk, over block
// headers that lie apart with the host's caches emptied before each repetition.
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"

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
constexpr int32_t kSevenMarks = 7 * 102400;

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

}  // namespace

std::vector<DeviceShape> game_walk_shapes_dr() {
  return {
      {"game: the heap's display of blocks of seven marks, apart", prepare_heap_display, run_heap_display},
  };
}

}  // namespace gm3::test
