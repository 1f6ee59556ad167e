// Trigger variables and event flags: a global set and one per set-up bank, selected by the
// scope word (0 = the bank's own arrays, anything else the global ones), and the demo-skip
// flags of the demos the player has seen.
#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// The bank's counts as its trigger data declares them; 0 for a bank that is not set up, or
// whose section cell points where no game record can lie.
uint32_t bank_count(int32_t bank, uint32_t field) {
  const GuestAddr other = OthData.get(static_cast<uint32_t>(bank));
  return game_record_present(other + field, 2) ? trig_data_u16(other + field) : 0;
}

// The address of variable `index` in the selected set, 0 when it has none. Guards: the global
// set holds 0..255; a bank's set exists only for a bank 0..85 that is set up with variables,
// and holds as many as its data declares, in an array that lies in game memory (a cell of 0,
// or one into the kernel's low memory, is no array).
GuestAddr variable_addr(int32_t index, uint32_t scope, int32_t bank) {
  if (scope != 0) {
    return index >= 0 && index < static_cast<int32_t>(kGlobalVariableCount) ? GlobalVariable.addr(index) : 0;
  }
  if (!valid_bank(bank)) return 0;
  const GuestAddr cell = TempVariable.get(static_cast<uint32_t>(bank));
  const uint32_t declared = bank_count(bank, other_section::kNumVariables);
  if (index < 0 || index >= static_cast<int32_t>(declared) || !game_record_present(cell, 4, declared)) return 0;
  return cell + 4u * static_cast<uint32_t>(index);
}

// The address of the byte that holds flag `flag`, 0 when the selected set has none. Guards:
// the global set holds 0..2055; a bank's set exists only for a bank 0..85 that is set up with
// flags, and holds 8 x (numEventFlags / 8 + 1) of them, in an array that lies in game memory.
GuestAddr flag_byte_addr(int32_t flag, uint32_t scope, int32_t bank) {
  if (flag < 0) return 0;
  const uint32_t byte = static_cast<uint32_t>(flag >> 3);
  if (scope != 0) return byte < kGlobalEventFlagBytes ? GlobalEventFlag.addr(byte) : 0;
  if (!valid_bank(bank)) return 0;
  const GuestAddr cell = TempEventFlag.get(static_cast<uint32_t>(bank));
  const uint32_t declared = bank_count(bank, other_section::kNumEventFlags);
  if (declared == 0 || byte > declared / 8 || !game_record_present(cell, declared / 8 + 1)) return 0;
  return cell + byte;
}

uint8_t flag_mask(int32_t flag) { return static_cast<uint8_t>(1u << (flag & 7)); }

// Demo-skip flags 0..159; the -1 of an unknown demo has none.
GuestAddr skip_flag_byte_addr(int32_t flag) {
  return flag >= 0 && static_cast<uint32_t>(flag >> 3) < kSkipEventFlagBytes ? SkipEventFlag.addr(flag >> 3) : 0;
}

}  // namespace

// ssTrigGetVariable(index, scope, bank) -> the variable; -1 where there is none
void ssTrigGetVariable(Ctx* ctx) {
  const GuestAddr at = variable_addr(ctx->s32(kA0), ctx->a1(), ctx->s32(kA2));
  ctx->set_v0(at != 0 ? mem_read32(at) : 0xFFFFFFFFu);
}

// ssTrigSetVariable(index, value, scope, bank): the index's low 16 bits count
void ssTrigSetVariable(Ctx* ctx) {
  const int32_t index = static_cast<int32_t>(ctx->a0() & 0xFFFFu);
  const GuestAddr at = variable_addr(index, ctx->a2(), ctx->s32(kA3));
  if (at != 0) mem_write32(at, ctx->a1());
}

// ssTrigCheckEvent(flag, scope, bank) -> 1 when set, else 0
void ssTrigCheckEvent(Ctx* ctx) {
  const int32_t flag = ctx->s32(kA0);
  const GuestAddr at = flag_byte_addr(flag, ctx->a1(), ctx->s32(kA2));
  ctx->set_v0(at != 0 && (mem_read8(at) & flag_mask(flag)) != 0 ? 1 : 0);
}

// ssTrigRegisterEvent(flag, scope, bank)
void ssTrigRegisterEvent(Ctx* ctx) {
  const int32_t flag = ctx->s32(kA0);
  const GuestAddr at = flag_byte_addr(flag, ctx->a1(), ctx->s32(kA2));
  if (at != 0) mem_write8(at, static_cast<uint8_t>(mem_read8(at) | flag_mask(flag)));
}

// ssTrigRemoveEvent(flag, scope, bank)
void ssTrigRemoveEvent(Ctx* ctx) {
  const int32_t flag = ctx->s32(kA0);
  const GuestAddr at = flag_byte_addr(flag, ctx->a1(), ctx->s32(kA2));
  if (at != 0) mem_write8(at, static_cast<uint8_t>(mem_read8(at) & (0xFFu ^ flag_mask(flag))));
}

// DemoSkipCheckEvent(flag) -> 0 or 1
void DemoSkipCheckEvent(Ctx* ctx) {
  const int32_t flag = ctx->s32(kA0);
  const GuestAddr at = skip_flag_byte_addr(flag);
  ctx->set_v0(at != 0 && (mem_read8(at) & flag_mask(flag)) != 0 ? 1 : 0);
}

// DemoSkipRegisterEvent(flag)
void DemoSkipRegisterEvent(Ctx* ctx) {
  const int32_t flag = ctx->s32(kA0);
  const GuestAddr at = skip_flag_byte_addr(flag);
  if (at != 0) mem_write8(at, static_cast<uint8_t>(mem_read8(at) | flag_mask(flag)));
}

// DemoSkipGetEvent(demoNumber) -> its place in SkipFlagTbl, or -1. The end marker is tested
// before the match; a list without its marker ends after the table's 137 entries.
void DemoSkipGetEvent(Ctx* ctx) {
  const int32_t demo = ctx->s32(kA0);
  for (uint32_t i = 0; i < kSkipFlagTblEntries; ++i) {
    const int32_t entry = SkipFlagTbl.get(i);
    if (entry == -1) break;
    if (entry == demo) {
      ctx->set_v0(i);
      return;
    }
  }
  ctx->set_v0(0xFFFFFFFFu);
}

// TriggerGlobalInit: the six section and work cells of every bank forgotten (nothing freed),
// the global flags cleared, the global variables -1.
void TriggerGlobalInit(Ctx* ctx) {
  (void)ctx;
  for (uint32_t b = 0; b < kBankCount; ++b) {
    OthData.set(b, 0);
    DetData.set(b, 0);
    ActData.set(b, 0);
    DetWork.set(b, 0);
    ActWork.set(b, 0);
    DlyEnaWork.set(b, 0);
  }
  for (uint32_t i = 0; i < kGlobalEventFlagBytes; ++i) GlobalEventFlag.set(i, 0);
  for (uint32_t i = 0; i < kGlobalVariableCount; ++i) GlobalVariable.set(i, -1);
}

}  // namespace gm3::game
