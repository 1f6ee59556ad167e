// The trigger block of a bank: the cursor readers that assemble its unaligned little-endian
// fields byte by byte, and the accessors of its sections and of the counts its records name.
#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// One byte at base + cursor; the cell holds the advanced cursor before the byte is read.
uint8_t next_byte(GuestAddr cell, GuestAddr base) {
  const uint32_t cursor = mem_read32(cell);
  mem_write32(cell, cursor + 1);
  return mem_read8(base + cursor);
}

// Head word `field` of the bank's TriggerData. Guards: a bank outside 0..85, a bank without
// a data table or without a trigger block gives 0 (no section).
GuestAddr section_of(int32_t bank, uint32_t field) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (table == 0) return 0;
  const GuestAddr head = mem_read32(table + bank_table::kTriggerData);
  return head != 0 ? mem_read32(head + field) : 0;
}

// One byte of a section at the offset a record holds, read through a local cursor.
void read_count(Ctx* ctx, uint32_t record_field, const GuestArray<uint32_t>& section) {
  const GuestAddr record = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  if (!valid_bank(bank)) {  // guard: no section cell for the bank
    ctx->set_v0(0);
    return;
  }
  TrigFrame frame(ctx);
  const GuestAddr cursor = frame.at(0);
  mem_write32(cursor, mem_read32(record + record_field));
  ctx->set_a0(cursor);
  ctx->set_a1(section.get(static_cast<uint32_t>(bank)));
  call_game(ctx, ssTrigRead1Byte);
}

}  // namespace

uint64_t trig_next_field(GuestAddr cell, GuestAddr base, uint32_t width) {
  if (!game_record_present(cell)) return 0;  // a cursor cell that is no record reads as 0 and moves nothing
  uint64_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(next_byte(cell, base)) << (8 * i);
  return value;
}

// ssTrigRead1Byte(cursorCell, base) -> the byte
void ssTrigRead1Byte(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(trig_next_field(ctx->a0(), ctx->a1(), 1))); }

// ssTrigRead2Byte(cursorCell, base) -> u16
void ssTrigRead2Byte(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(trig_next_field(ctx->a0(), ctx->a1(), 2))); }

// ssTrigRead4Byte(cursorCell, base) -> s32
void ssTrigRead4Byte(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(trig_next_field(ctx->a0(), ctx->a1(), 4))); }

// ssTrigRead8Byte(cursorCell, base) -> u64 in v0
void ssTrigRead8Byte(Ctx* ctx) { ctx->set_v0_64(trig_next_field(ctx->a0(), ctx->a1(), 8)); }

// ssTrigGetOtherData(bank), ssTrigGetDetData(bank), ssTrigGetActData(bank) -> section address
void ssTrigGetOtherData(Ctx* ctx) { ctx->set_v0(section_of(ctx->s32(kA0), trigger_data::kOtherSection)); }
void ssTrigGetDetData(Ctx* ctx) { ctx->set_v0(section_of(ctx->s32(kA0), trigger_data::kDetectorSection)); }
void ssTrigGetActData(Ctx* ctx) { ctx->set_v0(section_of(ctx->s32(kA0), trigger_data::kActorSection)); }

// The record accessors (record, bank) -> one count or mode byte.
void ssTrigReadActMode(Ctx* ctx) { read_count(ctx, detector_work::kModeOffset, DetData); }
void ssTrigReadNumConds(Ctx* ctx) { read_count(ctx, detector_work::kCondOffset, DetData); }
void ssTrigReadNumActors(Ctx* ctx) { read_count(ctx, detector_work::kActorOffset, DetData); }
void ssTrigReadNumActivateCmd(Ctx* ctx) {
  read_count(ctx, actor_work::kActivate + act_cmd_state::kListOffset, ActData);
}
void ssTrigReadNumDeactivateCmd(Ctx* ctx) {
  read_count(ctx, actor_work::kDeactivate + act_cmd_state::kListOffset, ActData);
}

}  // namespace gm3::game
