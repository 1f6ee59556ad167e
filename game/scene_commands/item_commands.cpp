// Carried-item and hit-point script commands: the scene's moths and their routes, the bow's
// arrow records, parts attached to other parts, a character's hit points and the shadow
// pass's draw order.
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"                  // kHeapJunc
#include "game/model_hierarchy/model_part.h"
#include "game/monster_brains/moth.h"
#include "game/panic_arrows/arrows.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"  // r5900_div
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kMothSceneBankName = 0x01936B08;  // the bank whose moths use time word 1
constexpr GuestAddr kMothEffectBank = 0x0193A910;     // 4 characters and the terminator
constexpr GuestAddr kBowEffectBank = 0x0193A908;      // 6 characters and the terminator
constexpr uint32_t kEventMothsFled = 140;
constexpr uint32_t kRecordAlign = 80;
constexpr uint8_t kPartAttached = 30;
constexpr uint8_t kPartArrowObject = 3;
constexpr uint32_t kArrowParkedY = 0xCCBEBC20;  // -100000000.0
constexpr uint32_t kPartOffsetY = 692;
// One moth of asXcmd_I_have_x_Mothes: its four numbers read and its record set up.
constexpr uint64_t kMothSetUpUnits = 550;  // measured 349 to 541, past what its four atoi take

// `strcpy` of a bank's name from its BankInfo row into a 16-byte field (cut to 15 characters).
void copy_bank_name(GuestAddr to, int32_t bank) {
  uint32_t n = 0;
  if (bank >= 0 && bank < kBankInfoRowCount) {
    const GuestAddr from = bank_info_row(bank) + kBankName;
    for (; n + 1 < kBankNameBytes; ++n) {
      const uint8_t c = mem_read8(from + n);
      if (c == 0) break;
      mem_write8(to + n, c);
    }
  }
  mem_write8(to + n, 0);
}

void zero_bytes(GuestAddr at, uint32_t n) {
  for (uint32_t k = 0; k < n; k += 4) mem_write32(at + k, 0);
}

// hhXcmd_LoadSE(1, a one-entry list holding a frame copy of the game's text, 0).
void load_effect_bank(Ctx* ctx, GuestAddr text, uint32_t bytes) {
  GuestStackFrame frame(ctx, 32);
  const GuestAddr buffer = frame.at(0), list = frame.at(16);
  for (uint32_t k = 0; k < bytes; ++k) mem_write8(buffer + k, mem_read8(text + k));
  mem_write32(list, buffer);
  call_game_args(ctx, hhXcmd_LoadSE, 1, list, 0);
}

// A block from the heap, 0 when refused; a block outside the game's memory is taken for a refusal.
GuestAddr heap_block(Ctx* ctx, uint32_t bytes, uint32_t align) {
  call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, align);
  const GuestAddr block = ctx->v0();
  return game_record_present(block, bytes) ? block : 0;
}

LogOnceSet g_said;

}  // namespace

// asXcmd_I_have_x_Mothes(4 numbers per moth) -> 1; no arguments removes the moths. The moths'
// set-up takes its cost from the frame's work share a moth; a spent share ends it, the count
// keeping the moths set up.
void asXcmd_I_have_x_Mothes(Ctx* ctx) {
  namespace mi = moth_info;
  namespace md = moth_data;
  const XcmdArgs args(ctx);
  const uint32_t argc = static_cast<uint32_t>(args.count());
  if (argc == 0) {
    call_game_args(ctx, asDestroyMothInfo, 1);
    return ctx->set_v0(1);
  }
  const int32_t bank = args.bank();
  mem_write8(kMothInfo + mi::kBank, static_cast<uint8_t>(bank));
  mem_write8(kMothInfo + mi::kActive, 1);
  const uint8_t count = static_cast<uint8_t>(argc / 4);
  mem_write8(kMothInfo + mi::kCount, count);
  copy_bank_name(kMothInfo + mi::kBankName, bank);
  call_game_args(ctx, strcmp, kMothInfo + mi::kBankName, kMothSceneBankName);
  mem_write16(kMothInfo + mi::kSceneKind, ctx->v0() == 0 ? 1 : 0);
  const GuestAddr moths = heap_block(ctx, count * md::kBytes, kRecordAlign);
  mem_write32(kMothInfo + mi::kMoths, moths);
  mem_write8(kMothInfo + mi::kEvent82State, 0);
  mem_write16(kMothInfo + mi::kClatteringSlot, 0xFFFF);
  if (moths == 0) mem_write8(kMothInfo + mi::kCount, 0);  // refused by the heap (reported there)
  for (uint32_t i = 0; moths != 0 && i < count; ++i) {
    if (!work_take(kMothSetUpUnits, "asXcmd_I_have_x_Mothes")) {
      mem_write8(kMothInfo + mi::kCount, static_cast<uint8_t>(i));
      break;
    }
    const GuestAddr m = moth_record(moths, i);
    const uint32_t fields[] = {md::kBodyPart, md::kAimPart, md::kTailPart, md::kHitPart};
    for (uint32_t f = 0; f < 4; ++f) mem_write16(m + fields[f], static_cast<uint16_t>(args.number(4 * i + f)));
    mem_write8(m + md::kState, 1);
    for (uint32_t h : {md::kTimer, md::kSpeed, md::kOrbitAngle, md::kOrbitRadius, md::kRouteArg0, md::kRouteArg0 + 2,
                       md::kRouteArg0 + 4, md::kRouteCount, md::kRoutePos})
      mem_write16(m + h, 0);
    mem_write8(m + md::kPartBank, 0);
    mem_write8(m + md::kNextState, 0);
    mem_write32(m + md::kRoute, 0);
    mem_write32(m + md::kSoundTicks, 0);
    zero_bytes(m + md::kTarget, 16);
  }
  load_effect_bank(ctx, kMothEffectBank, 5);
  call_game_args(ctx, ssTrigRemoveEvent, kEventMothsFled, 1, 0);
  ctx->set_v0(1);
}

// asXcmd_SetMoth(moth, part A, part B, part C, waypoints...) -> 1
void asXcmd_SetMoth(Ctx* ctx) {
  namespace md = moth_data;
  const XcmdArgs args(ctx);
  if (mem_read8(kMothInfo + moth_info::kActive) == 0) return ctx->set_v0(1);
  const uint32_t argc = static_cast<uint32_t>(args.count());
  if (argc < 4) {
    log_once(g_said, "asXcmd_SetMoth", "%d arguments, at least 4 needed; nothing done", args.count());
    return ctx->set_v0(1);
  }
  const int32_t m = args.number(0);
  const GuestAddr moths = mem_read32(kMothInfo + moth_info::kMoths);
  if (m < 0 || m >= static_cast<int32_t>(mem_read8(kMothInfo + moth_info::kCount)) ||
      !game_record_present(moth_record(moths, static_cast<uint32_t>(m)), md::kBytes)) {
    log_once(g_said, "asXcmd_SetMoth", "moth %d is not set up; nothing done", m);
    return ctx->set_v0(1);
  }
  const GuestAddr r = moth_record(moths, static_cast<uint32_t>(m));
  if (mem_read32(r + md::kRoute) != 0) {
    call_game_args(ctx, _QelFree, kHeapJunc, r + md::kRoute);
    mem_write32(r + md::kRoute, 0);
    for (uint32_t h : {md::kTimer, md::kSpeed, md::kOrbitAngle, md::kOrbitRadius}) mem_write16(r + h, 0);
    mem_write32(r + md::kSoundTicks, 0);
    zero_bytes(r + md::kTarget, 16);
  }
  const uint16_t waypoints = static_cast<uint16_t>(args.texts_to_read(argc, "asXcmd_SetMoth") - 4);
  mem_write16(r + md::kRouteCount, waypoints);
  if (waypoints != 0) {
    mem_write8(r + md::kPartBank, static_cast<uint8_t>(args.bank()));
    for (uint32_t k = 0; k < 3; ++k) mem_write16(r + md::kRouteArg0 + 2 * k, static_cast<uint16_t>(args.number(1 + k)));
    const GuestAddr route = heap_block(ctx, waypoints * 2u, 2);
    mem_write32(r + md::kRoute, route);
    mem_write16(r + md::kRoutePos, 0);
    if (route == 0) {  // refused by the heap (reported there): no route
      mem_write16(r + md::kRouteCount, 0);
      mem_write8(r + md::kNextState, 0);
      return ctx->set_v0(1);
    }
    for (uint32_t k = 0; k < waypoints; ++k) mem_write16(route + 2 * k, static_cast<uint16_t>(args.number(4 + k)));
    mem_write8(r + md::kNextState, 2);
    return ctx->set_v0(1);
  }
  mem_write8(r + md::kState, 1);
  mem_write8(r + md::kNextState, 0);
  mem_write8(r + md::kPartBank, 0);
  for (uint32_t k = 0; k < 3; ++k) mem_write16(r + md::kRouteArg0 + 2 * k, 0);
  mem_write16(r + md::kRoutePos, 0);
  ctx->set_v0(1);
}

// asXcmd_I_have_x_Arrows(3 numbers per arrow: part, value 1, value 2) -> 1; no arguments
// removes the arrows.
void asXcmd_I_have_x_Arrows(Ctx* ctx) {
  namespace ai = arrow_info;
  const XcmdArgs args(ctx);
  if (mem_read32(kArrowInfo + ai::kRecords) != 0) call_game(ctx, asDestroyArrowInfo);
  const uint32_t argc = static_cast<uint32_t>(args.count());
  if (argc == 0) {
    call_game(ctx, asDestroyArrowInfo);
    return ctx->set_v0(1);
  }
  const int32_t bank = args.bank();
  mem_write8(kArrowInfo + ai::kInUse, 1);
  mem_write8(kArrowInfo + ai::kBank, static_cast<uint8_t>(bank));
  copy_bank_name(kArrowInfo + ai::kBankName, bank);
  const uint8_t count = static_cast<uint8_t>(argc / 3);
  mem_write8(kArrowInfo + ai::kCount, count);
  const GuestAddr records = heap_block(ctx, count * arrow::kBytes, kRecordAlign);
  mem_write32(kArrowInfo + ai::kRecords, records);
  if (records == 0) mem_write8(kArrowInfo + ai::kCount, 0);  // refused by the heap (reported there)
  // bound: a byte count (the arrow info's u8 count)
  for (uint32_t i = 0; records != 0 && i < count; ++i) {
    const GuestAddr a = records + arrow::kBytes * i;
    mem_write8(a + arrow::kState, arrow::kStateReady);
    mem_write8(a + arrow::kLevel, 0);
    mem_write8(a + arrow::kKind, 0);
    mem_write16(a + arrow::kSpeed, 0);
    mem_write32(a + arrow::kStateTicks, 0);
    mem_write16(a + arrow::kArrowPart, static_cast<uint16_t>(args.number(3 * i)));
    mem_write16(a + arrow::kAimPart, static_cast<uint16_t>(args.number(3 * i + 1)));
    mem_write16(a + arrow::kArrowId, static_cast<uint16_t>(args.number(3 * i + 2)));
    for (uint32_t k = 0; k < 3; ++k) mem_write32(a + arrow::kDir + 4 * k, 0);
    mem_write32(a + arrow::kDir + 12, 0x3F800000);  // w = 1.0
    const int32_t part = static_cast<int16_t>(mem_read16(a + arrow::kArrowPart));
    const GuestAddr p = part_of_bank("asXcmd_I_have_x_Arrows", bank, part);
    if (p == 0) continue;
    mem_write8(p + model_part::kBuildFlags, kPartArrowObject);
    mem_write32(p + kPartOffsetY, kArrowParkedY);
  }
  load_effect_bank(ctx, kBowEffectBank, 7);
  ctx->set_v0(1);
}

// asXcmd_AttachObject(part, mode, kind, target, target part name) -> 1. Mode 0 attaches once,
// 1 follows every frame, 2 releases; kind 0 names a bank, any other a character.
void asXcmd_AttachObject(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr p = part_of_bank("asXcmd_AttachObject", args.bank(), args.number(0));
  if (p == 0) return ctx->set_v0(1);
  switch_part(p, true);
  mem_write8(p + model_part::kType, kPartAttached);
  mem_write16(p + model_part::kAttachKeep, 0);
  mem_write16(p + model_part::kAttachIndex, 0);
  const int32_t mode = args.number(1);
  if (mode == 2) {
    if (mem_read8(p + model_part::kType) == kPartAttached) switch_part(p, false);
    return ctx->set_v0(1);
  }
  if (mode != 0 && mode != 1) return ctx->set_v0(1);
  if (mode == 1) mem_write16(p + model_part::kAttachKeep, 1);
  const int32_t kind = args.number(2);
  int32_t target = args.number(3);
  if (kind != 0) {
    if (!character::valid(target)) {
      log_printf("asXcmd_AttachObject: character %d is outside the character table\n", target);
      return ctx->set_v0(1);
    }
    target = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(target)) + character::kShapeBank));
  }
  mem_write16(p + model_part::kAttachBank, static_cast<uint16_t>(target));
  const int32_t bank = static_cast<int16_t>(mem_read16(p + model_part::kAttachBank));
  const bool loaded = bank >= 0 && bank < kBankInfoRowCount && mem_read32(bank_info_row(bank) + kBankState) == 1;
  if (bank != -1 && loaded)
    mem_write16(p + model_part::kAttachIndex, static_cast<uint16_t>(part_named(ctx, bank, args.text(4))));
  ctx->set_v0(1);
}

// asXcmd_SetHitPoint(character, amount) -> 1: amount a number, or /n, *n, -n or +n; then
// clamped to the maximum, then to 0.
void asXcmd_SetHitPoint(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (!character::valid(c)) {
    log_printf("asXcmd_SetHitPoint: character %d is outside the character table; nothing done\n", c);
    return ctx->set_v0(1);
  }
  const GuestAddr r = character::record(static_cast<uint32_t>(c));
  int32_t h = static_cast<int32_t>(mem_read32(r + character::kHp));
  const int32_t max = static_cast<int32_t>(mem_read32(r + character::kMaxHp));
  const GuestAddr text = args.text(1);
  const uint8_t op = mem_read8(text);
  auto rest = [&] {
    call_game_args(ctx, atoi, text + 1);
    return ctx->v0_s32();
  };
  const uint32_t uh = static_cast<uint32_t>(h);
  switch (op) {
    case '/': {
      const int32_t n = rest();
      ctx->set_r32(kT0, uh);
      ctx->set_r32(kT1, static_cast<uint32_t>(n));
      r5900_div(ctx, kT0, kT1);
      h = static_cast<int32_t>(ctx->lo);
      break;
    }
    case '*': h = static_cast<int32_t>(uh * static_cast<uint32_t>(rest())); break;
    case '-': h = static_cast<int32_t>(uh - static_cast<uint32_t>(rest())); break;
    case '+': h = static_cast<int32_t>(uh + static_cast<uint32_t>(rest())); break;
    default: h = args.number(1); break;
  }
  if (h >= max)
    h = max;
  else if (h < 0)
    h = 0;
  mem_write32(r + character::kHp, static_cast<uint32_t>(h));
  ctx->set_v0(1);
}

// asXcmd_ShadowOrderBW(flag) -> 1
void asXcmd_ShadowOrderBW(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, asShadowDrawing_SetTransOrderBW, static_cast<uint32_t>(args.number(0)) & 0xFFu);
  ctx->set_v0(1);
}

}  // namespace gm3::game
