// Trigger set-up, reset and release of a bank: the section addresses, the bookkeeping
// record, one work record per detector and per actor, the bank's flag and variable arrays
// and its delayed-enable ring, all from the general work heap.
#include <initializer_list>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

uint32_t call_bank(Ctx* ctx, GuestFn fn, int32_t bank) {
  ctx->set_a0(static_cast<uint32_t>(bank));
  call_game(ctx, fn);
  return ctx->v0();
}

uint32_t read_field(Ctx* ctx, GuestFn reader, GuestAddr cursor, GuestAddr base) {
  ctx->set_a0(cursor);
  ctx->set_a1(base);
  call_game(ctx, reader);
  return ctx->v0();
}

// A 2-byte field: its reader gives 16 bits, and a count taken from it never asks more rows.
uint32_t read_u16_field(Ctx* ctx, GuestAddr cursor, GuestAddr base) {
  return read_field(ctx, ssTrigRead2Byte, cursor, base) & 0xFFFFu;
}

uint32_t read_record(Ctx* ctx, GuestFn accessor, GuestAddr record, int32_t bank) {
  ctx->set_a0(record);
  ctx->set_a1(static_cast<uint32_t>(bank));
  call_game(ctx, accessor);
  return ctx->v0();
}

GuestAddr alloc_block(Ctx* ctx, uint32_t size) {
  ctx->set_a0(kHeapJunc);
  ctx->set_a1(size);
  ctx->set_a2(16);
  call_game(ctx, _QelAlloc);
  return ctx->v0();
}

void free_cell(Ctx* ctx, GuestAddr cell) {
  ctx->set_a0(kHeapJunc);
  ctx->set_a1(cell);
  call_game(ctx, _QelFree);
}

void clear_ring(uint32_t bank, uint16_t size) {
  ssDERingRear.set(bank, 0);
  ssDERingFront.set(bank, 0);
  numMaxDECount.set(bank, size);
}

// The blocks one Trigger_init has got so far, released again when a later one fails.
class Allocations {
 public:
  // The block for `cell`; 0 (after releasing the earlier ones) when the heap has none, or gives
  // one that cannot lie wholly in the game's memory (a damaged heap).
  GuestAddr take(Ctx* ctx, GuestAddr cell, uint32_t size) {
    GuestAddr block = alloc_block(ctx, size);
    if (block != 0 && !game_record_present(block, size)) block = 0;
    mem_write32(cell, block);
    if (block != 0) cells_[count_++] = cell;
    return block;
  }
  void release(Ctx* ctx) {
    for (uint32_t i = 0; i < count_; ++i) free_cell(ctx, cells_[i]);
    count_ = 0;
  }

 private:
  GuestAddr cells_[5] = {};
  uint32_t count_ = 0;
};

// The bank left not set up: the blocks got so far released, no section named, the ring empty.
void forget_setup(Ctx* ctx, uint32_t bank, Allocations& got) {
  got.release(ctx);
  OthData.set(bank, 0);
  DetData.set(bank, 0);
  ActData.set(bank, 0);
  clear_ring(bank, 0);
}

// Guard: a failed allocation leaves the bank not set up; nothing is written through 0.
void abandon_setup(Ctx* ctx, uint32_t bank, Allocations& got, uint32_t size) {
  log_printf("Trigger_init: bank %u: no %u-byte work block in the work heap; its triggers stay off", bank, size);
  forget_setup(ctx, bank, got);
}

// What the set-up's walks over the bank's 16-bit counts take from the frame's work share, ns
// of the optimised build measured over work records whose offsets name places scattered over
// memory, the caches emptied first (trigger_walks_bench BM_TriggerSetup), rounded up: a
// detector's work record (its four offsets and child count read, its three counts looked
// up), an actor's (two offsets, two counts), and a flag byte or a variable of the arrays
// cleared. A share spent on the way leaves the bank not set up, as a failed allocation does:
// no work record is left half read.
constexpr uint64_t kDetectorSetupUnits = 480;  // measured 458 to 480
constexpr uint64_t kActorSetupUnits = 250;     // measured 219 to 241
constexpr uint64_t kClearedItemUnits = 2;      // measured 1.6 a flag byte, 1.3 a variable

void cut_setup(Ctx* ctx, uint32_t bank, Allocations& got, const char* walk) {
  log_printf("Trigger_init: bank %u: the frame's work share is spent in its %s; its triggers stay off", bank, walk);
  forget_setup(ctx, bank, got);
}

}  // namespace

// Trigger_init(bank)
void Trigger_init(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank)) return;  // guard: banks 0..85 only, negative ones included
  const uint32_t b = static_cast<uint32_t>(bank);
  OthData.set(b, call_bank(ctx, ssTrigGetOtherData, bank));
  DetData.set(b, call_bank(ctx, ssTrigGetDetData, bank));
  ActData.set(b, call_bank(ctx, ssTrigGetActData, bank));
  const GuestAddr other = OthData.get(b);
  if (other == 0) {  // guard: a bank without a trigger block has nothing to set up
    DetData.set(b, 0);
    ActData.set(b, 0);
    return;
  }

  TrigFrame frame(ctx);
  const GuestAddr cursor = frame.at(0), child_cursor = frame.at(4);
  const GuestAddr tw = trig_work_of(b);
  mem_write32(cursor, 0);
  read_field(ctx, ssTrigRead4Byte, cursor, other);
  const uint32_t num_detectors = read_u16_field(ctx, cursor, other);
  mem_write16(tw + trig_work::kNumDetectors, static_cast<uint16_t>(num_detectors));
  const uint32_t num_actors = read_u16_field(ctx, cursor, other);
  mem_write16(tw + trig_work::kNumActors, static_cast<uint16_t>(num_actors));
  const uint32_t num_flags = read_u16_field(ctx, cursor, other);
  const uint32_t num_variables = read_u16_field(ctx, cursor, other);
  const uint32_t num_delay_enable = read_u16_field(ctx, cursor, other);
  mem_write16(tw + trig_work::kNumRootDetectors, static_cast<uint16_t>(read_field(ctx, ssTrigRead2Byte, cursor, other)));
  mem_write32(tw + trig_work::kRootDetList, other + other_section::kRootDetectors);

  Allocations got;
  if (num_detectors != 0) {
    const uint32_t size = detector_work::kBytes * num_detectors;
    const GuestAddr work = got.take(ctx, DetWork.addr(b), size);
    if (work == 0) return abandon_setup(ctx, b, got, size);
    const GuestAddr section = DetData.get(b);
    mem_write32(cursor, 0);
    for (uint32_t n = 0; n < num_detectors; ++n) {
      if (!work_take(kDetectorSetupUnits, "Trigger_init")) return cut_setup(ctx, b, got, "detectors");
      const GuestAddr r = work + detector_work::kBytes * n;
      mem_write8(r + detector_work::kState, 0);
      mem_write32(r + detector_work::kModeOffset, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write8(r + detector_work::kActMode, static_cast<uint8_t>(read_record(ctx, ssTrigReadActMode, r, bank)));
      mem_write32(r + detector_work::kCondOffset, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write8(r + detector_work::kNumConds, static_cast<uint8_t>(read_record(ctx, ssTrigReadNumConds, r, bank)));
      mem_write32(r + detector_work::kActorOffset, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write8(r + detector_work::kNumActors, static_cast<uint8_t>(read_record(ctx, ssTrigReadNumActors, r, bank)));
      mem_write32(child_cursor, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write16(r + detector_work::kNumChildren,
                  static_cast<uint16_t>(read_field(ctx, ssTrigRead2Byte, child_cursor, section)));
      mem_write32(r + detector_work::kChildList, section + mem_read32(child_cursor));
    }
  }

  if (num_actors != 0) {
    const uint32_t size = actor_work::kBytes * num_actors;
    const GuestAddr work = got.take(ctx, ActWork.addr(b), size);
    if (work == 0) return abandon_setup(ctx, b, got, size);
    const GuestAddr section = ActData.get(b);
    mem_write32(cursor, 0);
    for (uint32_t n = 0; n < num_actors; ++n) {
      if (!work_take(kActorSetupUnits, "Trigger_init")) return cut_setup(ctx, b, got, "actors");
      const GuestAddr r = work + actor_work::kBytes * n;
      mem_write32(r + actor_work::kRunFlags, 0);
      const GuestAddr act = r + actor_work::kActivate, deact = r + actor_work::kDeactivate;
      mem_write32(act + act_cmd_state::kListOffset, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write8(act + act_cmd_state::kNumCommands,
                 static_cast<uint8_t>(read_record(ctx, ssTrigReadNumActivateCmd, r, bank)));
      mem_write32(deact + act_cmd_state::kListOffset, read_field(ctx, ssTrigRead4Byte, cursor, section));
      mem_write8(deact + act_cmd_state::kNumCommands,
                 static_cast<uint8_t>(read_record(ctx, ssTrigReadNumDeactivateCmd, r, bank)));
    }
  }

  if (num_flags != 0) {
    const uint32_t size = num_flags / 8 + 1;
    const GuestAddr flags = got.take(ctx, TempEventFlag.addr(b), size);
    if (flags == 0) return abandon_setup(ctx, b, got, size);
    if (!work_take(size, kClearedItemUnits, "Trigger_init")) return cut_setup(ctx, b, got, "event flags");
    // bound: a 16-bit count (the other section's u16 event-flag count, taken for above)
    for (uint32_t i = 0; i < size; ++i) mem_write8(flags + i, 0);
  }

  if (num_variables != 0) {
    const uint32_t size = 4 * num_variables;
    const GuestAddr vars = got.take(ctx, TempVariable.addr(b), size);
    if (vars == 0) return abandon_setup(ctx, b, got, size);
    if (!work_take(num_variables, kClearedItemUnits, "Trigger_init")) return cut_setup(ctx, b, got, "variables");
    // bound: a 16-bit count (the other section's u16 variable count, taken for above)
    for (uint32_t i = 0; i < num_variables; ++i) mem_write32(vars + 4 * i, 0xFFFFFFFFu);
  }

  if (num_delay_enable == 0) {
    clear_ring(b, 0);
  } else {
    const uint32_t size = 8 * num_delay_enable;
    if (got.take(ctx, DlyEnaWork.addr(b), size) == 0) return abandon_setup(ctx, b, got, size);
    clear_ring(b, static_cast<uint16_t>(2 * num_delay_enable));
  }
}

// Trigger_reset(bank): the run state back to its start, nothing reallocated
void Trigger_reset(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank)) return;  // guard: banks 0..85 only
  const uint32_t b = static_cast<uint32_t>(bank);
  const GuestAddr other = OthData.get(b);
  if (other == 0) return;  // guard: a bank that is not set up has nothing to reset

  TrigFrame frame(ctx);
  const GuestAddr cursor = frame.at(0);
  mem_write32(cursor, 0);
  read_field(ctx, ssTrigRead8Byte, cursor, other);
  const uint32_t num_flags = read_u16_field(ctx, cursor, other);
  const uint32_t num_variables = read_u16_field(ctx, cursor, other);
  const uint32_t num_delay_enable = read_u16_field(ctx, cursor, other);

  const GuestAddr tw = trig_work_of(b);
  const GuestAddr detectors = DetWork.get(b), actors = ActWork.get(b);
  // Guard: a count is only walked over a block that can hold it; a block at a null or small
  // address, or one that would run past the game's memory, is none and keeps what it holds.
  const uint32_t num_detectors = mem_read16(tw + trig_work::kNumDetectors);
  const uint32_t num_actors = mem_read16(tw + trig_work::kNumActors);
  // The counts are 16-bit: the records the walks may clear take their cost from the frame's work
  // share first (a record's cache miss each); a reset the share cannot give clears nothing.
  const uint32_t flag_bytes = num_flags != 0 ? num_flags / 8 + 1 : 0;
  if (!work_take(num_detectors + num_actors + flag_bytes + num_variables, model_parts::kRecordReadUnits, "Trigger_reset"))
    return;
  if (detectors != 0 && game_record_present(detectors, detector_work::kBytes, num_detectors)) {
    // bound: a 16-bit count (the trigger work's u16 detector count, taken for above)
    for (uint32_t i = 0; i < num_detectors; ++i)
      mem_write8(detectors + detector_work::kBytes * i + detector_work::kState, 0);
  }
  if (actors != 0 && game_record_present(actors, actor_work::kBytes, num_actors)) {
    // bound: a 16-bit count (the trigger work's u16 actor count, taken for above)
    for (uint32_t i = 0; i < num_actors; ++i) mem_write32(actors + actor_work::kBytes * i + actor_work::kRunFlags, 0);
  }
  const GuestAddr flags = TempEventFlag.get(b), vars = TempVariable.get(b);
  if (flag_bytes != 0 && game_record_present(flags, flag_bytes)) {
    // bound: a 16-bit count (the other section's u16 event-flag count, taken for above)
    for (uint32_t i = 0; i < flag_bytes; ++i) mem_write8(flags + i, 0);
  }
  if (num_variables != 0 && game_record_present(vars, 4, num_variables)) {
    // bound: a 16-bit count (the other section's u16 variable count, taken for above)
    for (uint32_t i = 0; i < num_variables; ++i) mem_write32(vars + 4 * i, 0xFFFFFFFFu);
  }
  clear_ring(b, static_cast<uint16_t>(2 * num_delay_enable));
}

// Trigger_deinit(bank): the sections forgotten and the five blocks freed
void Trigger_deinit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (!valid_bank(bank)) return;  // guard: banks 0..85 only
  const uint32_t b = static_cast<uint32_t>(bank);
  OthData.set(b, 0);
  DetData.set(b, 0);
  ActData.set(b, 0);
  // bound: a fixed table's size (the bank's five trigger blocks)
  for (GuestAddr cell : {DetWork.addr(b), ActWork.addr(b), TempEventFlag.addr(b), TempVariable.addr(b),
                         DlyEnaWork.addr(b)}) {
    free_cell(ctx, cell);
  }
}

}  // namespace gm3::game
