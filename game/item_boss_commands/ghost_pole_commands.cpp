// The ghost pole commands: a character is given a list of model parts of the running bank
// (the ghost brains' reference points) in two blocks of the work heap, and releases it.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using command_values::Note;

// The GhostPole record (16 bytes).
namespace pole {
constexpr uint32_t kBytes = 16;
constexpr uint32_t kCount = 0;    // s32
constexpr uint32_t kVector = 8;   // guest address of a vector the ghost brains read, 0 = none
constexpr uint32_t kArray = ghost_pole::kBlock;  // count guest addresses of model parts
}  // namespace pole
constexpr uint32_t kAlign = 4;
constexpr int32_t kMaxPoles = 4096;

Note chara_note, record_note, count_note, part_note;

int32_t character_of(const char* command, int32_t n) {
  if (n >= 0 && n < static_cast<int32_t>(character::kCount)) return n;
  chara_note.say("%s: no character %d, nothing done", command, n);
  return -1;
}

// A heap block of `bytes`, 0 when refused or when it lies outside the game's memory.
GuestAddr alloc(Ctx* ctx, uint32_t bytes) {
  call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, kAlign);
  return game_record_present(ctx->v0(), bytes) ? ctx->v0() : 0;
}
}  // namespace

// tiXcmd_SetGhostPole(character, n, n part numbers) -> 1: a new record on the character (an
// older one is replaced, not freed) with the addresses of those parts of the running bank.
void tiXcmd_SetGhostPole(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = character_of("tiXcmd_SetGhostPole", args.number(0));
  const int32_t n = args.number(1);
  ctx->set_v0(1);
  if (c < 0) return;
  // A count that no part table holds is refused before the heap is asked.
  if (n > kMaxPoles) {
    count_note.say("tiXcmd_SetGhostPole: %d poles asked for, nothing done", n);
    return;
  }
  const GuestAddr slot = character::record(static_cast<uint32_t>(c)) + character::kGhostPole;
  const GuestAddr record = alloc(ctx, pole::kBytes);
  mem_write32(slot, record);
  // A failed allocation leaves the character without a record instead of writing at 0.
  if (record == 0) {
    record_note.say("tiXcmd_SetGhostPole: no heap block for the record of character %d", c);
    ctx->set_v0(1);
    return;
  }
  mem_write32(record + pole::kVector, 0);
  mem_write32(record + pole::kCount, static_cast<uint32_t>(n));
  const GuestAddr array = alloc(ctx, static_cast<uint32_t>(n) * 4u);
  mem_write32(record + pole::kArray, array);
  const int32_t bank = args.bank();
  const GuestAddr table = valid_bank(bank) ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  // At most kMaxPoles entries: a larger count was refused above.
  for (int32_t i = 0; i < kMaxPoles; ++i) {
    if (array == 0 || i >= n) break;
    const int32_t k = args.number(2 + static_cast<uint32_t>(i));
    // A part past the bank's table, or one its table places outside the game's memory, is
    // stored as no part rather than an address beyond it.
    const GuestAddr part = model_parts::counted_record(table, k);
    if (part == 0) part_note.say("tiXcmd_SetGhostPole: bank %d has no model part %d, pole stored as 0", bank, k);
    mem_write32(array + 4 * static_cast<uint32_t>(i), part);
  }
  ctx->set_v0(1);
}

// tiXcmd_FreeGhostPole(character) -> 1: the character's record and its array go back to the
// heap.
void tiXcmd_FreeGhostPole(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = character_of("tiXcmd_FreeGhostPole", args.number(0));
  if (c >= 0) {
    const GuestAddr slot = character::record(static_cast<uint32_t>(c)) + character::kGhostPole;
    const GuestAddr record = mem_read32(slot);
    if (record != 0) {
      call_game_args(ctx, _QelFree, kHeapJunc, record + pole::kArray);
      call_game_args(ctx, _QelFree, kHeapJunc, slot);
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
