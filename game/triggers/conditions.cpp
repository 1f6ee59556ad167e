// A detector's condition list: an OR of AND-groups of condition records, evaluated with
// short cuts inside a group and stopping at the first group that holds.
#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr uint8_t kGroupEnd = 253;
constexpr uint8_t kListEnd = 254;

// Each step of the list (a record's type read, or one item of a list type tested) takes its
// cost from the frame's work share: a list of memory's worth of bytes that name no type, which
// every detector of a bank may share, ends where the share is spent. A type byte read and
// passed over, measured on the optimised build (trigger_walks_bench), rounded up; an item's
// test takes its own cost.
constexpr uint64_t kConditionStepUnits = 10;
// An item of a list condition read and tested: its callee's test takes nothing of its own (an
// enable item looks at its part's switch, a record of its own in the bank's part table), 68-73
// ns of processor time an item over a table of 16,384 parts (14.7 MiB) named in a shuffled order
// on a loaded machine (bench/detector_shape_search_bench.cpp BM_ConditionItemsScattered), rounded
// up.
constexpr uint64_t kConditionItemUnits = 75;

// The detector's cursor reads, through the trigger data readers.
class CondReader {
 public:
  CondReader(Ctx* ctx, GuestAddr det, GuestAddr base) : ctx_(ctx), cell_(det + detector_work::kCursor), base_(base) {}
  uint32_t u8() { return read(ssTrigRead1Byte) & 0xFFu; }
  uint32_t u16() { return read(ssTrigRead2Byte) & 0xFFFFu; }
  uint32_t u32() { return read(ssTrigRead4Byte); }
  uint64_t u64() {
    call_game_args(ctx_, ssTrigRead8Byte, cell_, base_);
    return ctx_->r64(kV0);
  }
  void skip(uint32_t bytes) { mem_write32(cell_, mem_read32(cell_) + bytes); }
  uint32_t cursor() const { return mem_read32(cell_); }
  // Whether the next `bytes` bytes of the list lie in the game's memory: the list keeps no
  // length, so it ends where it leaves that memory if not at its end marker.
  bool ahead(uint32_t bytes) const { return game_record_present(base_ + cursor(), bytes); }

 private:
  uint32_t read(GuestFn fn) {
    call_game_args(ctx_, fn, cell_, base_);
    return ctx_->v0();
  }
  Ctx* ctx_;
  GuestAddr cell_, base_;
};

// Item sizes of the list types 0, 2, 3, 6, 7; 0 for the other types.
uint32_t item_bytes(uint32_t type) {
  switch (type) {
    case 0: return 3;
    case 2: return 2;
    case 3: return 1;
    case 6: return 2;
    case 7: return 4;
    default: return 0;
  }
}
// Operand bytes of the fixed types 1, 4, 5, 8.
uint32_t fixed_bytes(uint32_t type) {
  switch (type) {
    case 1: return 17;
    case 4: return 9;
    case 5: return 7;
    case 8: return 2;
    default: return 0;
  }
}

uint32_t fixed_test(Ctx* ctx, CondReader& in, uint32_t type, int32_t bank, uint32_t& invert) {
  invert = in.u8() & 1u;
  switch (type) {
    case 1: {
      const uint32_t flags = in.u8();
      const uint64_t key = in.u64();
      const uint32_t frame = in.u32();
      const uint32_t part = in.u16();
      const uint32_t chr = in.u8();
      const GuestAddr table = valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
      ctx->set_r64(kA0, key);
      ctx->set_a1(table);
      ctx->set_a2(frame);
      ctx->set_a3(part);
      ctx->set_r32(kT0, flags & 3u);
      ctx->set_r32(kT1, (flags & 4u) != 0 ? 1 : 2);
      ctx->set_r32(kT2, chr);
      call_game(ctx, asCheckAnimationFlamePassing_S);
      return ctx->v0();
    }
    case 4: {
      const uint32_t index = in.u16();
      const uint32_t value = in.u32();
      const uint32_t scope = in.u8();
      const uint32_t op = in.u8();
      call_game_args(ctx, ssTrigCheckVariable, index, value, scope, op, bank);
      return ctx->v0();
    }
    case 5: {
      const uint32_t kind = in.u8();
      const uint32_t observer = in.u8();
      const uint32_t angle = in.u16();
      const uint32_t target = in.u16();
      call_game_args(ctx, ssTrigLookAtCheck, kind & 1u, observer, angle, target, bank);
      return ctx->v0();
    }
    default: {  // 8
      const uint32_t mask = in.u8();
      return (TrgCharStopFlag.get() & mask) == 0 ? 1 : 0;
    }
  }
}

uint32_t item_test(Ctx* ctx, CondReader& in, uint32_t type, uint32_t list_mode, uint32_t attack, int32_t bank) {
  switch (type) {
    case 0: {
      const uint32_t flag = in.u16();
      const uint32_t scope = in.u8();
      call_game_args(ctx, ssTrigCheckEvent, flag, scope, bank);
      break;
    }
    case 2: call_game_args(ctx, ssTrigCheckEnable, in.u16(), bank); break;
    case 3: call_game_args(ctx, ssTrigCheckInput, in.u8(), list_mode & 12u); break;
    case 6: call_game_args(ctx, ssTrigAttackHitCheck, in.u16(), attack, bank); break;
    default: call_game_args(ctx, ssTrigCheckSceneDraw, in.u32()); break;  // 7
  }
  return ctx->v0();
}

uint32_t any_bit(uint32_t type) { return type == 0 || type == 3 ? 2u : 1u; }

}  // namespace

// ssTrigCheckConditions(det, bank) -> 1 when the detector's conditions hold (or it has none)
void ssTrigCheckConditions(Ctx* ctx) {
  const GuestAddr det = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  if (!game_record_present(det, detector_work::kBytes)) {  // no detector: its conditions are not met
    ctx->set_v0(0);
    return;
  }
  if (mem_read8(det + detector_work::kNumConds) == 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr base = valid_bank(bank) ? DetData.get(static_cast<uint32_t>(bank)) : 0;
  if (base == 0) {  // guard: a bank without a detector section
    ctx->set_v0(0);
    return;
  }
  mem_write32(det + detector_work::kCursor, mem_read32(det + detector_work::kCondOffset) + 1);
  CondReader in(ctx, det, base);
  uint32_t r = 0;
  bool skip = false;
  // The list ends at its 254, at a group that holds, or where it leaves the game's memory: each
  // step reads only bytes that lie there and moves the cursor on by at least one byte.
  bool cut = false, spent = false;
  for (;;) {
    if (!work_take(kConditionStepUnits, "ssTrigCheckConditions")) {
      spent = true;
      break;
    }
    if (!in.ahead(1)) {
      cut = true;
      break;
    }
    const uint32_t type = in.u8();
    if (type == kListEnd) break;
    if (type == kGroupEnd) {
      if (!skip) break;
      skip = false;
      continue;
    }
    if (type > 8) continue;
    const uint32_t item = item_bytes(type);
    // The fixed operands, or a list type's head (invert, mode, count and type 6's attack).
    if (!in.ahead(item == 0 ? fixed_bytes(type) : type == 6 ? 5 : 3)) {
      cut = true;
      break;
    }
    if (skip) {
      if (item == 0) {
        in.skip(fixed_bytes(type));
      } else {
        in.skip(2);
        const uint32_t count = in.u8();
        if (type == 6) in.skip(2);
        in.skip(count * item);
      }
      continue;
    }
    if (item == 0) {
      uint32_t invert = 0;
      const uint32_t result = fixed_test(ctx, in, type, bank, invert);
      r = (result ^ invert) & 0xFFu;
      if (r == 0) skip = true;
      continue;
    }
    const uint32_t invert = in.u8() & 1u;
    const uint32_t list_mode = in.u8();
    const uint32_t count = in.u8();
    const uint32_t attack = type == 6 ? in.u16() : 0;
    const bool any = (list_mode & any_bit(type)) != 0;
    uint32_t read = 0;
    while (read < count) {
      if (!work_take(kConditionItemUnits, "ssTrigCheckConditions")) {
        spent = true;
        break;
      }
      if (!in.ahead(item)) {
        cut = true;
        break;
      }
      const uint32_t result = item_test(ctx, in, type, list_mode, attack, bank);
      ++read;
      r = (result ^ invert) & 0xFFu;
      if (r == 0 && !any) break;
      if (r == 1 && any) break;
    }
    if (cut || spent) break;
    in.skip((count - read) * item);
    if (r == 0) skip = true;
  }
  if (spent) r = 0;  // the share is spent: the conditions do not hold this frame
  if (cut) {  // a list without its end marker holds nothing
    log_printf("ssTrigCheckConditions: bank %d: the condition list leaves the game's memory before its end", bank);
    r = 0;
  }
  ctx->set_v0(r);
}

}  // namespace gm3::game
