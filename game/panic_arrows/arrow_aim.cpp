// Nocking an arrow and holding it where the bow points: the shot set-up takes a ready record
// onto the bow; the aim turns it along the player's facing, or towards the draw-reference
// part while the player draws, and keeps its aim-point part 2000 units ahead.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/utilities/vector_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "game/sdk_system/kernel_library.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using fsteps::Vec;

constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kRow2 = 32;

// The player's model part with that key, 0 when the model has none.
GuestAddr player_part(Ctx* ctx, uint64_t key) {
  const int32_t bank = static_cast<int16_t>(mem_read16(character::record(0) + character::kShapeBank));
  const GuestAddr table = bank >= 0 && bank < static_cast<int32_t>(kBankCount)
                              ? pModelPartsHeader.get(static_cast<uint32_t>(bank))
                              : 0;
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelParts);
  return ctx->v0();
}

// The arrow bank's model-part table, 0 (logged once) when the bank or its table is missing.
GuestAddr arrow_part_table() {
  const uint32_t bank = mem_read8(kArrowInfo + arrow_info::kBank);
  const GuestAddr table = bank < kBankCount ? pModelPartsHeader.get(bank) : 0;
  if (table == 0) {
    static GroupLogOnce logged{g_arrow_reports};
    if (logged.first()) {
      log_printf("arrows: arrow bank %u has no model-part table; the arrow is not placed", bank);
    }
  }
  return table;
}

void write_xyz(GuestAddr at, const Vec& v) {
  mem_write_f32(at + 0, v.x);
  mem_write_f32(at + 4, v.y);
  mem_write_f32(at + 8, v.z);
}

}  // namespace

Vec arrow_unit_towards(const Vec& a, const Vec& b) {
  const Vec d = util::sub_xyz(b, a);
  return util::scale_xyz(d, fsteps::fdiv(1.0f, ps2_sqrt(util::square_sum(d))));
}

// a0 = arrow record, a1 = place: aims the record along the bow; with place set the arrow
// itself is put at the bow too. Without a bow part nothing changes.
void asAdjustArrowDirection(Ctx* ctx) {
  const GuestAddr record = ctx->a0();
  const uint32_t place = ctx->a1();
  if (!game_record_present(record, arrow::kBytes)) return;  // no arrow record: nothing to aim
  const GuestAddr bow = player_part(ctx, kBowPartKey);
  if (bow == 0) return;
  const GuestAddr table = arrow_part_table();
  if (!game_record_present(table, model_parts::kFirstRecord)) return;

  const Vec bow_pos = fsteps::load_vec(bow + model_part::kWorldPos);
  const int16_t motion = static_cast<int16_t>(mem_read16(character::record(0) + character::kCurrentMotion));
  Vec dir;
  if (motion >= kMotionDrawFirst && motion <= kMotionDrawLast) {
    const GuestAddr reference = player_part(ctx, kDrawReferencePartKey);
    dir = arrow_unit_towards(bow_pos, fsteps::load_vec(reference + model_part::kWorldPos));
  } else {
    GuestFrame frame(ctx, kMatrixBytes, {kRa});
    call_game_args(ctx, gaSetRotMatrixY, frame.sp(), mem_read32(character::record(0) + character::kFacing));
    dir = fsteps::load_vec(frame.sp() + kRow2);
    frame.close();
  }
  dir.w = 1.0f;
  fsteps::store_vec(record + arrow::kDir, dir);

  using namespace fsteps;
  if (const GuestAddr aim = arrow_part(table, record, arrow::kAimPart); aim != 0) {
    write_xyz(aim + model_part::kOffset, {fadd(bow_pos.x, fmul(dir.x, kAimDistance)),
                                          fadd(bow_pos.y, fmul(dir.y, kAimDistance)),
                                          fadd(bow_pos.z, fmul(dir.z, kAimDistance)), 0.0f});
    mem_write8(aim + model_part::kBuildFlags, 1);
  }

  if (place != 0) {
    uint8_t q[16];
    mem_read128(bow + model_part::kWorldPos, q);
    mem_write128(record + arrow::kPos, q);
    if (const GuestAddr part = arrow_part(table, record, arrow::kArrowPart); part != 0) {
      mem_write8(part + model_part::kBuildFlags, 3);
      mem_write128(part + model_part::kOffset, q);
    }
  }
}

// a0 = kind, a1 = speed factor, a2 = damage factor (low bytes): v0 = the index of the ready
// record nocked for a new shot, -1 when there is none. The record is nocked before the bow
// part is looked up, so a model without one leaves it nocked and answers -1.
void asShootArrowSetting(Ctx* ctx) {
  const uint8_t kind = static_cast<uint8_t>(ctx->a0());
  const uint8_t speed = static_cast<uint8_t>(ctx->a1());
  const uint8_t damage = static_cast<uint8_t>(ctx->a2());
  ctx->set_v0(static_cast<uint32_t>(-1));
  if (mem_read8(kArrowInfo + arrow_info::kInUse) == 0) return;
  const uint32_t count = mem_read8(kArrowInfo + arrow_info::kCount);
  if (!arrow_records_present(count)) return;  // no record table: no ready arrow
  uint32_t index = 0;
  // bound: a byte count (the bow record's u8 arrow count)
  while (index < count && mem_read8(arrow_record(index) + arrow::kState) != arrow::kStateReady) ++index;
  if (index == count) return;

  const GuestAddr record = arrow_record(index);
  mem_write8(record + arrow::kState, arrow::kStateNocked);
  mem_write8(record + arrow::kKind, kind);
  mem_write16(record + arrow::kSpeed, speed);
  mem_write16(record + arrow::kDamage, damage);
  mem_write32(record + arrow::kStateTicks, 0);
  mem_write16(record + arrow::kStateFrames, 0);
  mem_write8(record + arrow::kLevel, 0);

  const GuestAddr bow = player_part(ctx, kBowPartKey);
  const GuestAddr table = bow == 0 ? 0 : arrow_part_table();
  if (!game_record_present(table, model_parts::kFirstRecord)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr part = arrow_part(table, record, arrow::kArrowPart);
  if (part == 0) return;  // no arrow part to put at the bow: as without a table
  mem_write8(part + model_part::kBuildFlags, 3);
  uint8_t q[16];
  mem_read128(bow + model_part::kWorldPos, q);
  mem_write128(part + model_part::kOffset, q);
  mem_write_f32(part + model_part::kOffset + 4, kHiddenY);

  call_game_args(ctx, asAdjustArrowDirection, record, 0);
  ctx->set_v0(index);
}

}  // namespace gm3::game
