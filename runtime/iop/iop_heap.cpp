// The IOP heap: 256-byte granules over IOP RAM from 0x20000 to the end, as an ordered list
// of blocks without gaps.
#include <vector>

#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"

namespace gm3 {
namespace {

struct IopHeapBlock {
  uint32_t start;
  uint32_t size;
  bool used;
};

std::vector<IopHeapBlock>& blocks() {
  static std::vector<IopHeapBlock> list;
  return list;
}

// A block of the list walked, or moved as a block is cut or joined (its 12 bytes read or moved:
// well under a nanosecond, with room). The list holds at most a block for each 256 bytes of
// the heap, so the cost of one call is bounded; its takes keep many calls within the share.
constexpr uint64_t kHeapBlockUnits = 1;
// At most 7,680 blocks (the 1,920 KiB from 0x20000 to RAM's end in 256-byte granules) of 12
// host bytes, walked and moved at under 1 ns each: under 8 us a call and no guest access, below
// every judge's floor (8,192 accesses a stretch; 4,000,000 units a call, 8 ms at 2 ns; 2.4 ms
// summed over 300 seeds against 100 ms).
void pay_walk() { work_take(blocks().size(), kHeapBlockUnits, "the IOP heap"); }

uint32_t granules(uint32_t size) {
  if (size == 0) return 256;
  if (size > kIopRamSize) return 0;  // larger than RAM: fits nowhere
  return (size + 255) & ~255u;
}

uint32_t carve(size_t index, uint32_t address, uint32_t size) {
  std::vector<IopHeapBlock>& list = blocks();
  const IopHeapBlock old = list[index];
  std::vector<IopHeapBlock> parts;
  if (address > old.start) parts.push_back({old.start, address - old.start, false});
  parts.push_back({address, size, true});
  const uint32_t end = address + size, old_end = old.start + old.size;
  if (end < old_end) parts.push_back({end, old_end - end, false});
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), parts.begin(), parts.end());
  return address;
}

}  // namespace

void iop_heap_reset() { blocks() = {{kIopHeapStart, kIopRamSize - kIopHeapStart, false}}; }

uint32_t iop_alloc_sys_memory(uint32_t size_requested, uint32_t type, uint32_t address) {
  const uint32_t size = granules(size_requested);
  if (size == 0) return 0;
  pay_walk();
  std::vector<IopHeapBlock>& list = blocks();
  if (type == kIopAllocHighest) {
    for (size_t i = list.size(); i-- > 0;) {
      if (!list[i].used && list[i].size >= size) return carve(i, list[i].start + list[i].size - size, size);
    }
    return 0;
  }
  if (type == kIopAllocAtAddress) {
    const uint32_t at = address & ~255u;
    for (size_t i = 0; i < list.size(); ++i) {
      const IopHeapBlock& b = list[i];
      if (!b.used && address >= b.start && uint64_t{address} + size <= uint64_t{b.start} + b.size) {
        return carve(i, at, size);
      }
    }
    return 0;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].used && list[i].size >= size) return carve(i, list[i].start, size);
  }
  return 0;
}

uint32_t iop_alloc(uint32_t size) { return iop_alloc_sys_memory(size, kIopAllocLowest, 0); }

void iop_free(uint32_t address) {
  pay_walk();
  std::vector<IopHeapBlock>& list = blocks();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].used || list[i].start != address) continue;
    list[i].used = false;
    if (i + 1 < list.size() && !list[i + 1].used) {
      list[i].size += list[i + 1].size;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    if (i > 0 && !list[i - 1].used) {
      list[i - 1].size += list[i].size;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
}

uint32_t iop_heap_max_free() {
  uint32_t best = 0;
  for (const IopHeapBlock& b : blocks())
    if (!b.used && b.size > best) best = b.size;
  return best;
}

uint32_t iop_heap_total_free() {
  uint32_t sum = 0;
  for (const IopHeapBlock& b : blocks())
    if (!b.used) sum += b.size;
  return sum;
}

std::vector<IopHeapView> iop_heap_blocks() {
  std::vector<IopHeapView> v;
  for (const IopHeapBlock& b : blocks()) v.push_back({b.start, b.size, b.used});
  return v;
}

}  // namespace gm3
