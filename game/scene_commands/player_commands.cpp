// Player and target script commands: panic, the distance of two characters, the player's
// scripted come-here walk, forced mirroring, a character's turn target and the bow's extra
// lock-on targets; and aa_to_big, the upper-casing of name arguments.
#include <cstdint>
#include <iterator>

#include "game/animation/data_symbol.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/game_state.h"  // TrgCharStopFlag
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// The panic-kind texts of the game, kind 0 to 8.
constexpr GuestAddr kPanicKindTexts[] = {0x01936A00, 0x01936A20, 0x01936A40, 0x01936A60, 0x01936A70,
                                         0x01936A90, 0x01936AB0, 0x01936AD0, 0x01936AF0};

// `AttackTargetStack` (monster_commands::kAttackTargetStack): the extra lock-on targets,
// 16 entries of (u16 bank, 0 = free; s16 part).
constexpr uint32_t kTargetEntries = 16, kTargetEntryBytes = 4, kTargetBank = 0, kTargetPart = 2;
constexpr uint32_t kClearTargetsOfBank = 100000000;
// One text of the add walk: its number read and the entries searched for it and for a free one.
constexpr uint64_t kTargetTextUnits = 180;  // measured 143 to 175, past what its atoi takes

// The one saved copy of TrgCharStopFlag that the come-here walk restores.
const DataSymbol& stop_flag_stack() {
  static const DataSymbol s{"TrgCharStopFlag_Stack"};
  return s;
}
constexpr uint32_t kMenuStopBit = 4;
constexpr uint16_t kComeHereTurnRate = 109;
constexpr uint32_t kTicksPerSecond = 300;

// The record of character n, 0 (logged once per command) when n names none.
GuestAddr character_of(const char* command, int32_t n) {
  if (character::valid(n)) return character::record(static_cast<uint32_t>(n));
  log_printf("%s: character %d is outside the character table; nothing done\n", command, n);
  return 0;
}

int32_t bank_id_of(GuestAddr record) { return static_cast<int16_t>(mem_read16(record + character::kShapeBank)); }

bool bank_loaded(int32_t bank) {
  return bank >= 0 && bank < kBankInfoRowCount && mem_read32(bank_info_row(bank) + kBankState) == 1;
}

GuestAddr target_entry(uint32_t i) { return monster_commands::kAttackTargetStack + kTargetEntryBytes * i; }

}  // namespace

// aa_to_big(text): 'a'..'z' upper-cased in place up to the terminator, the bytes taking their
// cost from the frame's work share a run at a time (a text the share ends is changed as far as
// its runs were given).
void aa_to_big(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 1)) return;  // no text: nothing to change
  libc::walk_text(ctx->a0(), "aa_to_big", [](GuestAddr at, uint8_t c) {
    if (c >= 'a' && c <= 'z') mem_write8(at, static_cast<uint8_t>(c - 32));
  });
}

// asXcmd_PanicSet(kind text, amount) -> 1
void asXcmd_PanicSet(Ctx* ctx) {
  const XcmdArgs args(ctx);
  for (uint32_t kind = 0; kind < std::size(kPanicKindTexts); ++kind) {
    if (!args.equals(0, kPanicKindTexts[kind])) continue;
    const float amount = args.amount(1);
    ctx->set_a0(kind);
    ctx->set_f(12, amount);
    call_game(ctx, PanicSet);
    break;
  }
  ctx->set_v0(1);
}

// asXcmd_DistanceBetweenChar(variable, scope, character, character) -> 1
void asXcmd_DistanceBetweenChar(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr a = character_of("asXcmd_DistanceBetweenChar", args.number(2));
  const GuestAddr b = character_of("asXcmd_DistanceBetweenChar", args.number(3));
  if (a == 0 || b == 0) return ctx->set_v0(1);
  const util::Vec d = util::sub_xyz(util::load_vec(a + character::kPos), util::load_vec(b + character::kPos));
  GuestStackFrame frame(ctx, 16);
  const GuestAddr diff = frame.at(0);
  util::store_vec(diff, d);
  call_game_args(ctx, asVectorLength3D, diff);
  const int32_t distance = ps2_float_to_int(ctx->f(0));
  const uint32_t variable = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  const int32_t scope = args.number(1);
  call_game_args(ctx, ssTrigSetVariable, variable, distance, scope, args.bank());
  ctx->set_v0(1);
}

// asXcmd_MARIBEL_ComeHere(switch, part, motion name) -> 1: starts the walk while none runs,
// ends it otherwise.
void asXcmd_MARIBEL_ComeHere(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr player = character::record(0);
  const GuestAddr saved = stop_flag_stack().addr();
  const bool idle = static_cast<int32_t>(mem_read32(player + character::kScriptMotion)) == -1;
  if (args.number(0) != 0 && idle) {
    mem_write32(saved, TrgCharStopFlag.get());
    mem_write16(player + character::kAimTurnSpeed, kComeHereTurnRate);
    mem_write16(player + character::kAimBankNo, static_cast<uint16_t>(args.bank()));
    mem_write32(player + character::kAimPartNo, static_cast<uint32_t>(args.number(1)));
    call_game_args(ctx, ahGetHash, args.text(2));
    const uint64_t key = ctx->r64(kV0);
    ctx->set_a0(0);
    ctx->set_r64(kA1, key);
    call_game(ctx, asFindMotionID);
    const int32_t motion = ctx->v0_s32();
    mem_write32(player + character::kScriptMotion, static_cast<uint32_t>(motion));
    if (motion == -1) {
      mem_write32(player + character::kAimPartNo, 0);
      return ctx->set_v0(1);
    }
    TrgCharStopFlag = TrgCharStopFlag.get() | kMenuStopBit;
    call_game_args(ctx, asCharacterMortionChangeRequest, 0, 0, motion);
    return ctx->set_v0(1);
  }
  TrgCharStopFlag = mem_read32(saved);
  mem_write32(player + character::kScriptMotion, static_cast<uint32_t>(-1));
  mem_write32(player + character::kAimPartNo, 0);
  ctx->set_v0(1);
}

// asXcmd_ForceOperateMirroring(character, on) -> 1
void asXcmd_ForceOperateMirroring(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t chr = args.number(0);
  const int32_t on = args.number(1);
  call_game_args(ctx, asForceOperateMirroring_Character, chr, on);
  ctx->set_v0(1);
}

// asXcmd_CharacterAutoAiming(character, target character or -1, part name, degrees per second) -> 1
void asXcmd_CharacterAutoAiming(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr r = character_of("asXcmd_CharacterAutoAiming", args.number(0));
  if (r == 0) return ctx->set_v0(1);
  const uint32_t rate = angle16_of_degrees(args.number(3)) / kTicksPerSecond;
  mem_write16(r + character::kAimTurnSpeed, static_cast<uint16_t>(rate));
  if (rate == 0) {
    mem_write32(r + character::kAimPartNo, 0);
    return ctx->set_v0(1);
  }
  const int32_t target = args.number(1);
  int32_t bank = args.bank();
  if (target != -1) {
    const GuestAddr t = character_of("asXcmd_CharacterAutoAiming", target);
    if (t == 0) {
      mem_write32(r + character::kAimPartNo, 0);
      return ctx->set_v0(1);
    }
    bank = bank_id_of(t);
  }
  mem_write16(r + character::kAimBankNo, static_cast<uint16_t>(bank));
  // A name the bank does not hold stops the turning (the finder's -1 would be taken as a part).
  const int32_t part = part_named(ctx, bank, args.text(2));
  mem_write32(r + character::kAimPartNo, static_cast<uint32_t>(part < 0 ? 0 : part));
  ctx->set_v0(1);
}

// asXcmd_AddForLockToTargChara(count, parts, bank) -> 1. Count 0 clears every entry; a count
// of 100000000 or more clears the bank's entries and those of banks no longer loaded. The add
// walk takes its cost from the frame's work share a text; a spent share ends it, the entries
// added so far kept.
void asXcmd_AddForLockToTargChara(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t n = static_cast<uint32_t>(args.count());
  const int32_t bank = args.bank();
  if (n == 0) {
    for (uint32_t i = 0; i < kTargetEntries; ++i) mem_write16(target_entry(i) + kTargetBank, 0);
    return ctx->set_v0(1);
  }
  if (n >= kClearTargetsOfBank) {
    for (uint32_t i = 0; i < kTargetEntries; ++i) {
      const int32_t b = mem_read16(target_entry(i) + kTargetBank);
      if (b == bank || !bank_loaded(b)) mem_write16(target_entry(i) + kTargetBank, 0);
    }
    return ctx->set_v0(1);
  }
  const uint32_t texts = args.texts_to_read(n, "asXcmd_AddForLockToTargChara");
  for (uint32_t k = 0; k < texts && work_take(kTargetTextUnits, "asXcmd_AddForLockToTargChara"); ++k) {
    const int32_t p = args.number(k);
    bool known = false;
    // bound: a fixed table's size (the 16 entries of the lock-on target stack)
    for (uint32_t i = 0; i < kTargetEntries && !known; ++i)
      known = mem_read16(target_entry(i) + kTargetBank) == static_cast<uint16_t>(bank) &&
              static_cast<int16_t>(mem_read16(target_entry(i) + kTargetPart)) == p;
    if (known) continue;
    uint32_t free = 0;
    // bound: a fixed table's size (the 16 entries of the lock-on target stack)
    while (free < kTargetEntries && mem_read16(target_entry(free) + kTargetBank) != 0) ++free;
    if (free == kTargetEntries) break;
    mem_write16(target_entry(free) + kTargetBank, static_cast<uint16_t>(bank));
    mem_write16(target_entry(free) + kTargetPart, static_cast<uint16_t>(p));
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
