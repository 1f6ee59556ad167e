/*
 * Both units' memories exist as static arrays, but running microcode does nothing, so their bytes
 * change only through the pointers handed out here or when vu_state_init zeroes them.
 */
#include <cstring>

#include "runtime/graphics/vu.h"

namespace gm3 {
namespace {
uint8_t g_micro0[kVu0MemBytes], g_data0[kVu0MemBytes];
uint8_t g_micro1[kVu1MemBytes], g_data1[kVu1MemBytes];
}  // namespace
void vu_state_init() {
  std::memset(g_micro0, 0, sizeof g_micro0);
  std::memset(g_data0, 0, sizeof g_data0);
  std::memset(g_micro1, 0, sizeof g_micro1);
  std::memset(g_data1, 0, sizeof g_data1);
}
// Any unit other than 0, not just 1, selects the second unit's array.
uint8_t* vu_micro_memory(int unit) { return unit == 0 ? g_micro0 : g_micro1; }
uint8_t* vu_data_memory(int unit) { return unit == 0 ? g_data0 : g_data1; }
void vu0_bind_registers(Ctx*) {}
void vu_run_micro_at(int, uint32_t) {}
uint32_t vu_next_pc(int) { return 0; }
}  // namespace gm3
