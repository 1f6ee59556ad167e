// The yes-or-no tests of the game state that detector conditions and command lists are made
// of: pad input, the control-stop word, variables, the look-at cone, attack hits, drawn
// scenes, a percentage roll and the frame countdowns.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// The world position of object `object` of the bank, 0 when the bank has no such part.
// Guards: a bank outside 0..85, no part table, a number at or past the table's part count.
GuestAddr object_position(int32_t bank, uint32_t object) {
  if (!valid_bank(bank)) return 0;
  const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  if (table == 0 || object >= mem_read16(table + model_parts::kPartCount)) return 0;
  return model_parts::record(table, object) + model_part::kWorldPos;
}

// One countdown step; ticks of the frame taken from `ticks`.
void wait_step(Ctx* ctx, int32_t ticks) {
  const GuestAddr cell = ctx->a0();
  const int32_t count = ctx->s32(kA1);
  if (!game_record_present(cell)) {  // no countdown cell: nothing to wait for, the wait is over
    ctx->set_v0(1);
    return;
  }
  const int32_t v = static_cast<int32_t>(mem_read32(cell));
  const int32_t now = v == -1 ? count : static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(ticks));
  mem_write32(cell, static_cast<uint32_t>(now));
  if (now > 0) {
    ctx->set_v0(0);
    return;
  }
  mem_write32(cell, 0xFFFFFFFFu);
  ctx->set_v0(1);
}

// An entry of a hit list looked at: the entry read and the id of the record it names, the
// records scattered over memory (bench/object_list_walks_bench.cpp BM_AttackHitCheck: 52-59 ns an
// entry over 400,000 entries each naming a record of the id with another attack, the caches
// emptied first, on a loaded machine), rounded up.
constexpr uint64_t kHitEntryUnits = 60;

// Whether a hit list of the bank's hit data records hitId (and attack, unless it is 0xFFFF).
// Each entry looked at takes its cost from the frame's work share: a search the share ends
// finds no hit this frame.
bool list_has_hit(GuestAddr hits, const hit_data::List& list, uint32_t hit_id, uint32_t attack) {
  int32_t count = static_cast<int32_t>(mem_read32(hits + list.count_word));
  const GuestAddr entries = mem_read32(hits + list.address_word);
  if (count <= 0 || entries == 0) return false;  // guard: a list address of 0 is empty
  // guard: the entries up to where the list leaves the game's memory, each once
  const uint64_t present = game_records_present(entries, list.entry_bytes, static_cast<uint32_t>(count));
  if (present < static_cast<uint64_t>(count)) {
    log_printf("ssTrigAttackHitCheck: a hit list of %d entries leaves the game's memory after %llu\n", count,
               static_cast<unsigned long long>(present));
    count = static_cast<int32_t>(present);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!work_take(kHitEntryUnits, "ssTrigAttackHitCheck")) return false;
    const GuestAddr e = entries + list.entry_bytes * static_cast<uint32_t>(i);
    const GuestAddr record = mem_read32(e + list.record_word);
    if (!game_record_present(record + list.id_offset, 2)) continue;  // guard: an entry naming no record
    const int32_t id = static_cast<int16_t>(mem_read16(record + list.id_offset));
    if (id != static_cast<int32_t>(hit_id)) continue;
    if (attack == 0xFFFFu) return true;
    const int32_t number = static_cast<int16_t>(mem_read16(e + list.attack_half));
    if (mem_read8(e + list.source_byte) == 0 && number == static_cast<int32_t>(attack)) return true;
  }
  return false;
}

}  // namespace

// ssTrigCheckInput(action, kind): 1 when the action's key-map mask meets the pad word that
// kind's low byte selects (0 held, 4 newly pressed, 8 the third word)
void ssTrigCheckInput(Ctx* ctx) {
  const uint32_t action = ctx->a0();
  GuestAddr pad = 0;
  switch (ctx->a1() & 0xFFu) {
    case 0: pad = kPadCntButton; break;
    case 4: pad = kPadTrgButton; break;
    case 8: pad = kPadKeyButton; break;
    default: ctx->set_v0(0); return;
  }
  if (action >= kKeyMapEntries) {  // guard: past the key map
    ctx->set_v0(0);
    return;
  }
  const uint32_t mask = mem_read16(kKeyMap + 2 * action);
  ctx->set_v0((mask & mem_read32(pad)) != 0 ? 1 : 0);
}

// ssTrigCheckInputEnable(mask): 1 when none of mask's bits is set in TrgCharStopFlag
void ssTrigCheckInputEnable(Ctx* ctx) { ctx->set_v0((TrgCharStopFlag.get() & ctx->a0()) == 0 ? 1 : 0); }

// ssTrigCheckVariable(index, value, scope, op, bank): op 1 =, 2 <=, 3 >=, 4 <, 5 > (signed)
void ssTrigCheckVariable(Ctx* ctx) {
  const uint32_t index = ctx->a0();
  const int32_t value = ctx->s32(kA1);
  const uint32_t scope = ctx->a2();
  const uint32_t op = ctx->a3();
  const int32_t bank = ctx->s32(kT0);
  if (op < 1 || op > 5) {
    ctx->set_v0(0);
    return;
  }
  GuestAddr vars = GlobalVariable.addr();
  if (scope == 0) {
    vars = valid_bank(bank) ? TempVariable.get(static_cast<uint32_t>(bank)) : 0;
    if (vars == 0) {  // guard: a bank without variables
      ctx->set_v0(0);
      return;
    }
  }
  const int32_t v = static_cast<int32_t>(mem_read32(vars + 4 * index));
  bool holds = false;
  switch (op) {
    case 1: holds = v == value; break;
    case 2: holds = v <= value; break;
    case 3: holds = v >= value; break;
    case 4: holds = v < value; break;
    case 5: holds = v > value; break;
  }
  ctx->set_v0(holds ? 1 : 0);
}

// ssTrigLookAtCheck(targetIsObject, observer, viewAngle, target, bank): 1 when the target
// lies inside the observer's view cone; the observer's facing is normalised by one step
void ssTrigLookAtCheck(Ctx* ctx) {
  const uint32_t is_object = ctx->a0();
  const int32_t observer = ctx->s32(kA1);
  const uint32_t view_angle = ctx->a2();
  const uint32_t target = ctx->a3();
  const int32_t bank = ctx->s32(kT0);
  GuestAddr t_at = 0;
  if (is_object == 0) {
    if (character::valid(static_cast<int32_t>(target))) t_at = character::record(target) + character::kPos;
  } else {
    t_at = object_position(bank, target);
  }
  if (t_at == 0 || !character::valid(observer)) {  // guard: no such target or observer
    ctx->set_v0(0);
    return;
  }
  const GuestAddr obs = character::record(static_cast<uint32_t>(observer));
  const trig::Vec4 t = trig::read_vec(t_at);
  const trig::Vec4 p = trig::read_vec(obs + character::kPos);
  TrigFrame frame(ctx, 16);
  const GuestAddr d = frame.at(0);
  trig::write_vec(d, {trig::fsub(t.x, p.x), trig::fsub(t.y, p.y), trig::fsub(t.z, p.z), t.w});
  call_game_args(ctx, ssRadianByO, d, 1);
  double rad;
  const uint64_t bits = ctx->r64(kV0);
  std::memcpy(&rad, &bits, sizeof rad);
  const double turns = rad * 65536.0 / 6.283185307179586;
  int32_t whole;
  if (!(turns == turns)) whole = 0;
  else if (turns >= 2147483647.0) whole = 0x7FFFFFFF;
  else if (turns <= -2147483648.0) whole = static_cast<int32_t>(0x80000000u);
  else whole = static_cast<int32_t>(turns);
  const int32_t a = whole & 0xFFFF;
  const int32_t o = 65536 - a;
  int32_t f = static_cast<int32_t>(mem_read32(obs + character::kFacing));
  if (f < 0) mem_write32(obs + character::kFacing, static_cast<uint32_t>(f + 65536));
  else if (f >= 65536) mem_write32(obs + character::kFacing, static_cast<uint32_t>(f - 65536));
  f = static_cast<int32_t>(mem_read32(obs + character::kFacing));
  const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(o) - static_cast<uint32_t>(f));
  const int32_t dist = diff < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(diff)) : diff;
  const int32_t thr = static_cast<int32_t>(view_angle * 65536u) / 720;
  ctx->set_v0(dist < thr || dist > 65536 - thr ? 1 : 0);
}

// ssTrigAttackHitCheck(hitId, attack, bank): 1 when the bank's hit lists record the hit
void ssTrigAttackHitCheck(Ctx* ctx) {
  const uint32_t hit_id = ctx->a0() & 0xFFFFu;
  const uint32_t attack = ctx->a1() & 0xFFFFu;
  const int32_t bank = ctx->s32(kA2);
  if (!valid_bank(bank)) {  // guard
    ctx->set_v0(0);
    return;
  }
  const uint32_t b = static_cast<uint32_t>(bank);
  const int32_t kind = static_cast<int32_t>(mem_read32(bank_info::row(b) + bank_info::kKind));
  const GuestAddr table = All_table_TBL.get(b);
  const GuestAddr hits = table != 0 ? mem_read32(table + bank_table::kHitData) : 0;
  if ((kind != 1 && kind != 2) || hits == 0) {
    ctx->set_v0(0);
    return;
  }
  const hit_data::List& a = kind == 1 ? hit_data::kSceneA : hit_data::kCharacterA;
  const hit_data::List& bl = kind == 1 ? hit_data::kSceneB : hit_data::kCharacterB;
  ctx->set_v0(list_has_hit(hits, a, hit_id, attack) || list_has_hit(hits, bl, hit_id, attack) ? 1 : 0);
}

// ssTrigCheckSceneDraw(code): 1 when a drawn bank's name begins with the four-letter code
void ssTrigCheckSceneDraw(Ctx* ctx) {
  const uint32_t code = ctx->a0();
  // bound: a fixed table's size (the 86 bank rows, at least one a step)
  for (int32_t r = 0; r < static_cast<int32_t>(kBankCount); ++r) {
    const GuestAddr row = bank_info::row(static_cast<uint32_t>(r));
    if (mem_read32(row + bank_info::kDrawn) == 0) continue;
    if (mem_read32(row + bank_info::kName) == code) {
      ctx->set_v0(1);
      return;
    }
    const int32_t rows = static_cast<int32_t>(mem_read32(row + bank_info::kRows));
    // guard: a row count below 1 steps as 1; the step in 64 bits, so that a huge count ends
    // the walk instead of wrapping it backwards
    if (rows > 1) r = static_cast<int32_t>(std::min<int64_t>(int64_t{r} + rows - 1, kBankCount));
  }
  ctx->set_v0(0);
}

// ssTrigCheckRandom(percent): 1 with probability percent / 100; draws on every call
void ssTrigCheckRandom(Ctx* ctx) {
  const int32_t percent = ctx->s32(kA0);
  call_game_args(ctx, tnRand, 100);
  ctx->set_v0(ctx->v0_s32() < percent ? 1 : 0);
}

// ssTrigWaitByAnimFrame(cell, count): 1 once the countdown in cell has run out (game ticks)
void ssTrigWaitByAnimFrame(Ctx* ctx) { wait_step(ctx, gNextTicksInterval.get()); }
// The same counted in global ticks
void ssTrigWaitByAnimFrameForGlobal(Ctx* ctx) { wait_step(ctx, gGlobalNextTicksInterval.get()); }

}  // namespace gm3::game
