// What every object draw entry shares: the send of the finished chain from the current packet
// buffer into the MFIFO ring with the switch to the other buffer, the guard on an object's
// counts, and the saving of the entry's registers in the scratchpad.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::object_draw {

// Sends [packet_buffer, chain_end) through the fromSPR channel (spin_point at busy_pc while
// the channel is busy, at room_pc while the ring lacks room), then points packet_buffer at
// the other buffer (B after A, A after B or anything else). Leaves t0 = the buffer sent,
// t4 = its DMA address, t7 = the quadword count and t5 = the new buffer.
void send_object_chain(Ctx* ctx, uint32_t busy_pc, uint32_t room_pc);

// The transforms and rebuilds loop until a count is reached exactly, so an object whose
// vertex count (+72) is not 1-255 or whose polygon count (+68) is not 1-256 must not reach
// them: false, with one log line, for such an object.
bool object_counts_drawable(uint32_t object);

// The entries' prologue and epilogue: t9 = the scratchpad, s0-s7 whole into saved_s_regs,
// ra into saved_ra; and back (read through t9).
void save_entry_registers(Ctx* ctx);
void restore_entry_registers(Ctx* ctx);

}  // namespace gm3::game::object_draw
