// libFuzzer target: object relocation of arbitrary images at an arbitrary base. No host
// fault, and nothing outside the block is written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/file_loading/relocation.h"
#include "runtime/core/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (gm3::guest_memory_init(), true);
  (void)ready;
  if (size < 12) return 0;
  constexpr uint32_t kBlock = 0x00400000, kCapacity = 0x00040000, kGuard = 0x1000;
  uint32_t flag = data[0] & 1, shift = 0;
  std::memcpy(&shift, data + 4, 4);
  const size_t n = size - 8 > kCapacity ? kCapacity : size - 8;
  // The image at the block, its stored base moved by the fuzzer's word; guards around it.
  std::memset(gm3::guest_ram_ptr(kBlock - kGuard), 0xA5, kCapacity + 2 * kGuard);
  std::memset(gm3::guest_ram_ptr(kBlock), 0, kCapacity);
  std::memcpy(gm3::guest_ram_ptr(kBlock), data + 8, n);
  if (n >= 12) {
    // Mostly one of the three kinds, so that the walks are reached.
    static constexpr uint32_t kTags[3] = {0x52564842, 0x45504853, 0x4D4F4F52};
    if ((data[1] & 3) != 3) std::memcpy(gm3::guest_ram_ptr(kBlock + 4), &kTags[data[1] & 3], 4);
    uint32_t base = kBlock + shift;
    std::memcpy(gm3::guest_ram_ptr(kBlock + 8), &base, 4);
  }
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  gm3::game::relocate_file_object(&ctx, kBlock, flag, kCapacity);
  for (uint32_t k = 0; k < kGuard; ++k) {
    if (*gm3::guest_ram_ptr(kBlock - kGuard + k) != 0xA5 || *gm3::guest_ram_ptr(kBlock + kCapacity + k) != 0xA5) {
      std::fprintf(stderr, "relocation wrote outside its block\n");
      std::abort();
    }
  }
  return 0;
}
