// The character records: the reset of all 35 to the free state, and the set-up of one record
// once a shape bank is bound to it (its room, its start place in that room, the room's
// ambient colour and object factor).
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f

void write_unit_point(GuestAddr at) {
  mem_write32(at + 0, 0);
  mem_write32(at + 4, 0);
  mem_write32(at + 8, 0);
  mem_write32(at + 12, kOne);
}

// A quadword move as the console makes it: both addresses with their low four bits cleared.
void move_quad(GuestAddr to, GuestAddr from) {
  uint8_t q[16];
  mem_read128(from & ~15u, q);
  mem_write128(to & ~15u, q);
}

void call1(Ctx* ctx, GuestFn fn, uint32_t a0) {
  ctx->set_a0(a0);
  call_game(ctx, fn);
}

void free_cell(Ctx* ctx, GuestAddr cell) {
  ctx->set_a0(kHeapJunc);
  ctx->set_a1(cell);
  call_game(ctx, _QelFree);
}

// One word of a shape's object list with its object's extra record read (and, for an object of
// kind 3, its draw record scaled), taken from the frame's work share: 57-93 ns a word at the
// dearest run (bench/object_list_walks_bench.cpp: three lists of 80,000 distinct objects of
// kind 3, each object, extra record and draw record at random places of their own over 16 MiB,
// every read missing the caches, quiet to loaded), rounded up.
constexpr uint64_t kRoomFactorWordUnits = 100;

// The room factor: the float at +48 of the draw record of every object of kind 3 in the
// shape's three object lists, multiplied by F (an object whose draw record is none skipped).
// A list named twice, or an object named again, is scaled again, as the game's walk scales it.
// Once the frame's work share is spent the walk ends where it stands: the objects after it
// keep their factor.
void apply_room_factor(GuestAddr shape_table, float factor) {
  for (uint32_t list_field : {bank_table::kObjectList1, bank_table::kObjectList0, bank_table::kObjectList2}) {
    const GuestAddr list = mem_read32(shape_table + list_field);
    if (list == 0) continue;  // guard: no list
    // The list has no count: it ends at its 0 word, or where it leaves game memory.
    for (uint32_t i = 0;; ++i) {
      if (!work_take(kRoomFactorWordUnits, "Character_Init")) return;
      const GuestAddr object = list_word(list, i);
      if (object == 0) break;
      const GuestAddr draw = mem_read32(object + qel_object::kDrawRecord);
      const GuestAddr extra = mem_read32(object + qel_object::kExtra);
      if (extra == 0 || static_cast<int32_t>(mem_read32(extra + qel_object::kExtraKind)) != qel_object::kKindRoomFactor) {
        continue;
      }
      if (!game_record_present(draw, ga_object::kRoomScaled + 4)) continue;  // guard: no draw record to scale
      const GuestAddr at = draw + ga_object::kRoomScaled;
      mem_write_f32(at, ps2_clamp(ps2_clamp(mem_read_f32(at)) * factor));
    }
  }
}

}  // namespace

// Character_All_Init: every record back to the free state
void Character_All_Init(Ctx* ctx) {
  for (uint32_t n = 0; n < kCount; ++n) {
    const GuestAddr r = record(n);
    mem_write8(r + kSlotNo, 0xFF);
    mem_write16(r + kShapeBank, 0xFFFF);
    for (uint32_t k = 0; k < kBhvBankSlots; ++k) {
      mem_write16(r + kBhvBank + 2 * k, 0xFFFF);
      for (uint32_t i = 0; i < kFileNameBytes; ++i) mem_write8(r + kBhvFile + kFileNameBytes * k + i, 0);
    }
    for (uint32_t i = 0; i < kFileNameBytes; ++i) mem_write8(r + kShapeFile + i, 0);
    mem_write32(r + kCharFlags, 0);
    mem_write64(r + kRoomKey, 0);
    mem_write64(r + kPrevRoomKey, 0);
    mem_write16(r + kSceneNo, 0xFFFF);
    write_unit_point(r + kPrevPos);
    write_unit_point(r + kPos);
    mem_write32(r + kPrevFacing, 0);
    mem_write32(r + kFacing, 0);
    mem_write32(r + kContact, 0);
    mem_write32(r + kContact + 4, 0);
    mem_write32(r + kCollisionWords, 0);
    mem_write32(r + kCollisionWords + 4, 0);
    mem_write8(r + kCollisionState0, 1);
    mem_write8(r + kCollisionState1, 0);
    call1(ctx, asInitPlayerBehaviorControler, r);
    CharacterSortBuff.set(n, -1);
    const int32_t hp = Char_Init_MAX_HP.get(n);
    mem_write32(r + kHp, static_cast<uint32_t>(hp));
    mem_write32(r + kMaxHp, static_cast<uint32_t>(hp));
    mem_write32(r + kBrain, 0);
    mem_write16(r + kGroupNo, 0xFFFF);
    mem_write8(r + kRoomEnterVar, 0xFF);
    mem_write8(r + kTranslucenceMode, 0);
    mem_write_f32(r + kTranslucenceOpacity, 0.0f);
    mem_write8(r + kEdgeWidth, 0);
    for (uint32_t k = 0; k < kEdgeHalfCount; ++k) mem_write16(r + kEdgeHalves + 2 * k, 0);
    const GuestAddr pole = mem_read32(r + kGhostPole);
    if (pole != 0) {
      free_cell(ctx, pole + ghost_pole::kBlock);
      free_cell(ctx, r + kGhostPole);
    }
  }
}

// Character_Init(n, placement, roomFlag)
void Character_Init(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const int32_t placement = ctx->s32(kA1);
  const uint32_t room_flag = ctx->a2();
  if (!valid(n)) return;  // guard: characters 0..34 only
  const GuestAddr r = record(static_cast<uint32_t>(n));
  mem_write8(r + kSlotNo, static_cast<uint8_t>(n));
  const int32_t shape = static_cast<int16_t>(mem_read16(r + kShapeBank));

  if (static_cast<int16_t>(mem_read16(r + kSceneNo)) == -1 || room_flag != 0) {
    const int32_t s = idCurrentScene.get();
    if (!valid_bank(s)) {  // guard: no scene bank to take the room from
      log_printf("Character_Init: character %d: the current scene %d is no bank; its room is kept", n, s);
    } else {
      call1(ctx, GetRoomName_file, bank_info::row(static_cast<uint32_t>(s)) + bank_info::kName);
      mem_write64(r + kRoomKey, ctx->r64(kV0));
      mem_write16(r + kSceneNo, static_cast<uint16_t>(s));
      if (n == 0) call_game(ctx, RoomInFlagOn);
      const GuestAddr room_table = All_table_TBL.get(static_cast<uint32_t>(s));
      if (!valid_bank(shape) || room_table == 0) {  // guard: no shape bank or no room data
        log_printf("Character_Init: character %d: shape bank %d, scene %d: no ambient colour set", n, shape, s);
      } else {
        ctx->set_a0(static_cast<uint32_t>(shape));
        for (int k = 0; k < 4; ++k) ctx->fpr[12 + k] = mem_read32(room_table + bank_table::kAmbientColor + 4 * k);
        call_game(ctx, ssSetAmbientColor);
      }
    }
  }

  const int32_t scene = static_cast<int16_t>(mem_read16(r + kSceneNo));
  if (placement == 0) {
    mem_write16(r + kGroupNo, 0xFFFF);
  } else {
    const GuestAddr parts = valid_bank(scene) ? pModelPartsHeader.get(static_cast<uint32_t>(scene)) : 0;
    // A table or part outside the game's memory is none, as a part past the table's count.
    const GuestAddr p = model_parts::counted_record(parts, placement);
    if (p == 0) {
      // guard: no room bank, no part table or no such part
      log_printf("Character_Init: character %d: no part %d in scene %d to place it on", n, placement, scene);
    } else {
      const GuestAddr part0 = model_parts::record(parts, 0);
      move_quad(r + kPos, p + model_part::kWorldPos);
      TrigFrame frame(ctx, 32);
      move_quad(frame.at(0), part0 + model_part::kWorldMatrix);
      move_quad(frame.at(16), p + model_part::kWorldMatrix);
      ctx->set_a0(frame.at(0));
      ctx->set_a1(frame.at(16));
      call_game(ctx, gaInnerProductXYZ);
      ctx->fpr[12] = ctx->fpr[0];
      call_game(ctx, ahAcos);
      mem_write32(r + kFacing, ctx->v0());
      mem_write16(r + kGroupNo, mem_read16(p + model_part::kGroupNo));
    }
  }
  move_quad(r + kPrevPos, r + kPos);
  mem_write32(r + kPrevFacing, mem_read32(r + kFacing));

  if (room_flag != 0) {
    const GuestAddr room_table = valid_bank(scene) ? All_table_TBL.get(static_cast<uint32_t>(scene)) : 0;
    const GuestAddr shape_table = valid_bank(shape) ? All_table_TBL.get(static_cast<uint32_t>(shape)) : 0;
    const GuestAddr factor_record = room_table != 0 ? mem_read32(room_table + bank_table::kObjectFactor) : 0;
    if (shape_table == 0 || factor_record == 0) {  // guard: no bank data to read
      log_printf("Character_Init: character %d: shape bank %d, scene %d: no room factor applied", n, shape, scene);
    } else {
      apply_room_factor(shape_table, ps2_clamp(mem_read_f32(factor_record + room_factor::kFactor)));
    }
  }
  call1(ctx, asInitPlayerBehaviorControler, r);
  ctx->set_a0(static_cast<uint32_t>(n));
  ctx->set_a1(0);
  call_game(ctx, asForceOperateAnimation_Character);
}

}  // namespace gm3::game
