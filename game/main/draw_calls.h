// Calls the per-bank routines make with arguments beyond the eight registers, and the
// common steps they share with each other (bank view, fog packet, view block).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// Calls fn with a0 and then the values: a1-a3 and t0-t3 first, the rest in the 64-bit
// argument slots at sp+0, sp+8, ... of the caller's frame (which the caller has made big
// enough). 32-bit values are sign-extended as a load of a word would leave them.
inline void call_with_slots(Ctx* ctx, GuestFn fn, uint32_t a0, std::initializer_list<uint64_t> values) {
  static constexpr int kArgRegs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  ctx->set_a0(a0);
  uint32_t k = 0;
  for (uint64_t v : values) {
    if (k < 7) ctx->set_r64(kArgRegs[k], v);
    else mem_write64(ctx->sp() + 8 * (k - 7), v);
    ++k;
  }
  call_game(ctx, fn);
}

// A guest word as the 64-bit value a load of it leaves in a register.
inline uint64_t word_arg(GuestAddr at) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mem_read32(at))));
}

// The draw-control parameter block (120 bytes): 28 words, then one 64-bit value at +112.
namespace draw_ctrl_param {
constexpr uint32_t kWords = 28;
constexpr uint32_t kWide = 112;
constexpr uint32_t kBytes = 120;
constexpr uint32_t kArgSlotBytes = 176;  // the 22 argument slots a call with the block needs
}  // namespace draw_ctrl_param

// Calls fn (gaSetupDrawCtrlData) with a0 and the block at `block` by value: words 0-6 in
// a1-t3, words 7-27 sign-extended in the argument slots from sp, the 64-bit word in slot 21.
inline void call_with_block(Ctx* ctx, GuestFn fn, uint32_t a0, GuestAddr block) {
  static constexpr int kArgRegs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  for (uint32_t k = 0; k < 7; ++k) ctx->set_r64(kArgRegs[k], word_arg(block + 4 * k));
  for (uint32_t k = 7; k < draw_ctrl_param::kWords; ++k) mem_write64(ctx->sp() + 8 * (k - 7), word_arg(block + 4 * k));
  mem_write64(ctx->sp() + 8 * (draw_ctrl_param::kWords - 7), mem_read64(block + draw_ctrl_param::kWide));
  ctx->set_a0(a0);
  call_game(ctx, fn);
}

}  // namespace gm3::game

namespace gm3::game {

// The shared first steps of the per-bank draw routines.
// A bank below 6 makes its class's camera current.
void draw_bank_view(Ctx* ctx, uint32_t bank);
// Builds the bank's fog packet from the bank's own fog record (scenery) or from the current
// scene's (character).
void draw_fog_packet(Ctx* ctx, uint32_t bank, bool character);
// Fills the view block for the bank's fog packet, applies the portal clip when asked and
// Clipping_System is 1, loads the scratchpad work area and queues the fog packet.
void draw_view_block(Ctx* ctx, uint32_t bank, bool portal);
// FOG_mode := 1 when the fog part of the bank (or of the current scene) is enabled.
void draw_fog_mode(Ctx* ctx, uint32_t bank, bool character);
// Sends the open transfer frame, waits for the ring to drain and opens a new frame.
void restart_ring(Ctx* ctx);

}  // namespace gm3::game
