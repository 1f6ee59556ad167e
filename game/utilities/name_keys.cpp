// The 64-bit name keys of model parts, cameras, scenes and rooms, and their text.
#include <bit>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// a0 = NUL-terminated name or 0; v0 = the 64-bit key: each character's low 7 bits rotated
// left by 7 x its position (mod 64), folded in by exclusive or. A name that runs to the end
// of guest memory ends there. The name's bytes take their cost from the frame's work share; a
// name the share cannot give has the key of no name (0).
void ahGetHash(Ctx* ctx) {
  uint64_t key = 0;
  unsigned shift = 0;
  if (ctx->a0() == 0) return ctx->set_v0_64(0);
  const libc::TextWalkEnd end = libc::walk_text(ctx->a0(), "ahGetHash", [&](GuestAddr, uint8_t b) {
    key ^= std::rotl(static_cast<uint64_t>(b & 0x7Fu), static_cast<int>(shift));
    shift = (shift + 7) & 63u;
  });
  ctx->set_v0_64(end == libc::TextWalkEnd::kShareSpent ? 0 : key);
}

// a0 = 64-bit key; v0 = the text buffer, holding the nine 7-bit groups of the key.
void asConvertHash2String(Ctx* ctx) {
  const uint64_t key = ctx->r64(kA0);
  for (uint32_t i = 0; i < 9; ++i) mem_write8(kSzHash257 + i, static_cast<uint8_t>((key >> (7 * i)) & 0x7Fu));
  mem_write8(kSzHash257 + 9, 0);
  ctx->set_v0(kSzHash257);
}

// a0 = file or bank name; v0 = the key of its first four characters, the room code.
void GetRoomName_file(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const uint32_t sp = ctx->sp();
  const uint32_t buffer = sp - 16;
  for (uint32_t i = 0; i < 4; ++i) mem_write8(buffer + i, mem_read8(name + i));
  mem_write8(buffer + 4, 0);
  ctx->set_sp(buffer);
  ctx->set_a0(buffer);
  call_game(ctx, game::ahGetHash);
  ctx->set_sp(sp);
}

}  // namespace gm3::game
