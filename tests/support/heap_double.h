// A recording double of the game heap: _QelAlloc hands out 16-byte aligned blocks from a
// fixed area, filled with a marker byte (heap blocks are not cleared), and can be told to
// fail one request; _QelFree writes 0 into a non-zero cell as the real one does.
#pragma once

#include <cstdint>

#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"

namespace gm3::test {

class HeapDouble {
 public:
  explicit HeapDouble(GameDoubles& doubles, GuestAddr area = 0x00300000, uint8_t fill = 0xAA)
      : next_(area), fill_(fill) {
    doubles.stub("_QelAlloc", [this](Ctx* c, RecordedCall&) {
      const int index = count_++;
      if (index == fail_at_ || c->s32(kA1) < 1) {
        c->set_v0(0);
        return;
      }
      const GuestAddr block = next_;
      const uint32_t size = c->a1();
      for (uint32_t i = 0; i < size; ++i) mem_write8(block + i, fill_);
      next_ = (block + size + 16 + 15) & ~15u;
      c->set_v0(block);
    });
    doubles.stub("_QelFree", [](Ctx* c, RecordedCall& call) {
      const GuestAddr cell = c->a1();
      call.extra.push_back(cell != 0 ? mem_read32(cell) : 0);
      if (cell != 0 && mem_read32(cell) != 0) mem_write32(cell, 0);
    });
  }
  // Request number n (0 first) of this double gives 0.
  void fail_request(int n) { fail_at_ = n; }

 private:
  GuestAddr next_;
  uint8_t fill_;
  int count_ = 0;
  int fail_at_ = -1;
};

}  // namespace gm3::test
