// The vector units VU0 and VU1: memories, registers and the micro-program interpreter.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3 {

constexpr uint32_t kVu0MemBytes = 4096;
constexpr uint32_t kVu1MemBytes = 16384;

// Sets up both units and clears their memories.
void vu_state_init();
// Micro and data memories of a unit (0 or 1): 4 KB each for VU0, 16 KB each for VU1.
uint8_t* vu_micro_memory(int unit);
uint8_t* vu_data_memory(int unit);
// Points VU0's registers at ctx.
void vu0_bind_registers(Ctx* ctx);
// Runs a micro program of a unit from a byte address in its micro memory to its end.
void vu_run_micro_at(int unit, uint32_t byte_addr);
// Byte address where a unit's last program stopped (where MSCNT continues).
uint32_t vu_next_pc(int unit);
// Instruction pairs a unit has executed since start-up.
uint64_t vu_pairs_executed(int unit);

}  // namespace gm3
