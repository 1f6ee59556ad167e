// Loops whose end comes from no guest data: a constant, host data, a guest count clamped to a
// constant. None is listed, though they read guest memory in their bodies.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3 {

inline constexpr GuestArray<uint32_t> g_probe_slots{0x00400100, 12};

// A count given by value: its caller checks it or pays for it (an up-front take of its steps).
static uint32_t probe_steps(uint32_t steps) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < steps; ++i) sum += i;
  return sum;
}

// A host record looked up by a guest handle: what it holds is the host's.
struct ProbeDecoder {
  std::vector<uint32_t> queued;
};
static ProbeDecoder g_probe_decoders[4];
static ProbeDecoder* probe_decoder_for(uint32_t handle) { return &g_probe_decoders[handle & 3]; }

// Fills a host buffer from a host file: what it gives back is the host's, wherever it writes.
static int probe_fill(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
  return static_cast<int>(n / 2);
}

uint32_t probe_host(const std::vector<uint32_t>& rows, uint32_t record) {
  uint32_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += mem_read32(record + 4u * static_cast<uint32_t>(i));
  for (uint32_t row : rows) sum += mem_read8(row);
  for (size_t i = 0; i < rows.size(); ++i) sum += rows[i];
  const uint32_t n = std::min<uint32_t>(mem_read32(record), 8);
  for (uint32_t i = 0; i < n; ++i) sum += mem_read8(record + i);
  uint32_t host_count = static_cast<uint32_t>(rows.size());
  while (host_count > 0) {
    sum += mem_read8(record + --host_count);
  }
  uint32_t k = 0;
  for (;;) {
    if (k > 100) break;
    k += 7;
  }
  sum += k;
  sum += probe_steps(mem_read32(record));
  // A fixed array of values read from the guest: its size is the code's.
  const uint32_t words[] = {mem_read32(record), mem_read32(record + 4)};
  for (const uint32_t w : words) sum += w;
  // A host container filled from guest memory by a loop on a constant: its size is the code's.
  std::vector<uint32_t> kept;
  for (uint32_t i = 0; i < 8; ++i) kept.push_back(mem_read32(record + 4 * i));
  for (size_t i = 0; i < kept.size(); ++i) sum += kept[i];
  size_t filled = 0;
  if (uint8_t* into = guest_fast_ptr(record + 16)) {
    while (filled < 64) {
      const int got = probe_fill(into + filled, 64 - filled);
      if (got <= 0) break;
      filled += static_cast<size_t>(got);
    }
  }
  ProbeDecoder* dec = probe_decoder_for(mem_read32(record + 8));
  for (size_t i = 0; i < dec->queued.size(); ++i) sum += dec->queued[i];
  // A guest array's address and element count are the code's constants.
  for (uint32_t a = g_probe_slots.addr(); a < g_probe_slots.addr(g_probe_slots.size()); a += 4) sum += mem_read32(a);
  return sum;
}

// A host record one field of which the guest's data sets: its other fields stay the host's,
// and a loop over its callbacks is the host's.
struct ProbeHooks {
  int32_t last_scene = -1;
  std::vector<void (*)()> callbacks;
};

void probe_hooks(ProbeHooks& h, uint32_t scene_word) {
  h.last_scene = static_cast<int32_t>(mem_read32(scene_word));
  for (auto& cb : h.callbacks) cb();
  for (size_t i = 0; i < h.callbacks.size(); ++i) h.callbacks[i]();
}

}  // namespace gm3
