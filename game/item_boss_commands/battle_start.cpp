// The start of a boss battle: the battle record, the set-up of the boss named by the script,
// the player's battle hit points and the chain events cleared.
#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/main/heap.h"
#include "game/main/trigger_calls.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace boss_info;

// The command's case table (game data): per kind 0..7 the code address of the case it runs.
constexpr GuestAddr kCaseTable = 0x01936CC0;
constexpr uint32_t kCaseCount = 8;
// The table's entries are compared as plain numbers and are never called. An entry of 0x018E34C4
// is kFirstCase + 8, so n is 2 and the boss slot is 3.
constexpr GuestAddr kFirstCase = 0x018E34BC;  // case n at kFirstCase + 4 n

// The slot a case opens (n = 11 and any other entry keep the default, slot 2).
struct Case {
  uint32_t n;
  int32_t slot;
};
// Pairs of case number and slot. The case number comes from the address found in the table, not
// from the script's kind, so a kind cannot be looked up here directly.
constexpr Case kCases[] = {{0, 2}, {2, 3}, {4, 4}, {6, 6}, {8, 5}, {10, 32}};

// Turns the script's kind into the boss's character slot in two lookups: kind to table entry, then
// entry to slot. The unsigned compare also catches negative kinds, which take the default slot
// without the table being read.
int32_t slot_of_kind(int32_t kind) {
  if (static_cast<uint32_t>(kind) >= kCaseCount) return kBossBruk;
  const uint32_t entry = mem_read32(kCaseTable + 4 * static_cast<uint32_t>(kind));
  for (const Case& c : kCases)
    if (entry == kFirstCase + 4 * c.n) return c.slot;
  return kBossBruk;
}

// The values a set-up gives (every other field of the record starts at 0 or is left).
struct SetUp {
  // Becomes both the maximum and the current hit points of the boss's character record; it is not
  // stored in the battle record.
  int32_t boss_hp;
  uint32_t flags;
  // The names here differ from the record's: apply stores these four as kBarLimit, kBattleLimit,
  // kRunLimit and kSideStepBase, in that order.
  int32_t timer_a_max, special_max, timer_b_max, timer_c_base;
  // Stored as the release thresholds. The used entries come first and never fall from one to the
  // next; rows with fewer of them are filled up with 0.
  int32_t stage_times[kReleaseThresholdCount];
  int32_t chain_add;
  // These three are stored as single bytes, so a value above 255 would not fit.
  uint8_t work142, work143, arrow_guard;
  float chain_reach;
  int32_t work180[kWorkSeldranCount];
  int32_t work324, work328;
  int32_t mode_no;  // the normal, chain, special-motion and special mode numbers alike
  int32_t defense_no;
};
// Also the set-up for every slot that set_up_of does not list.
constexpr SetUp kPlain2 = {1750, 0,    900,  12000, 1500, 0,    {5400, 6300, 7200, 8100, 9000, 0, 0, 0},
                           1500, 0,    2,    10,    100.0f, {0, 0, 0, 0}, 1500, 0, 0, 0};
constexpr SetUp kSlot3 = {2400, 0x2000, 600,  0,    900,  450,  {5400, 6300, 7200, 8100, 9000, 0, 0, 0},
                          1500, 4,      2,    15,   100.0f, {50, 75, 100, 125}, 1500, 0, 1, 0};
constexpr SetUp kSlot4 = {2500, 0x2004, 600,  9000, 3000, 600,  {6300, 7200, 8100, 9000, 9000, 0, 0, 0},
                          2100, 0,      2,    15,   100.0f, {0, 0, 0, 0}, 1500, 120, 3, 0};
// Same hit points as kSlot4, but without flag 0x4, with lower early thresholds, no battle limit,
// no break-free bonus, a chain resistance of 20 instead of 15, and mode 2 instead of 3.
constexpr SetUp kSlot4Kind3 = {2500, 0x2000, 600, 0,  3000, 600,  {4500, 5400, 6300, 7200, 9000, 0, 0, 0},
                               0,    0,      2,   20, 100.0f, {0, 0, 0, 0}, 1500, 120, 2, 0};
constexpr SetUp kSlot5 = {3000, 0x4,  900,  13500, 6000, 900,  {4500, 5400, 6300, 7200, 9000, 0, 0, 0},
                          1500, 2,    2,    15,    100.0f, {0, 0, 0, 0}, 1500, 0, 4, 1};
constexpr SetUp kSlot6 = {300, 0, 0, 0, 0, 0, {1500, 1800, 2100, 2400, 2700, 3000, 3600, 4500},
                          0,   0, 0, 0, 0.0f, {0, 0, 0, 0}, 0, 0, 0, 0};
constexpr SetUp kSlot32 = {6000, 0x4,  2400, 900,  1500, 0,    {3900, 4500, 5100, 5700, 6300, 6900, 0, 0},
                           1500, 0,    2,    8,    100.0f, {0, 0, 0, 0}, 1500, 0, 5, 2};

// The slot alone picks the row except for kBossAxe, where kind 3 has a row of its own; this is why
// the kind is passed along after the slot is known.
const SetUp& set_up_of(int32_t slot, int32_t kind) {
  switch (slot) {
    case kBossSeldran: return kSlot3;
    case kBossAxe: return kind == 3 ? kSlot4Kind3 : kSlot4;
    case kBossMergatonM: return kSlot5;
    case kBossPlain: return kSlot6;
    case kBossOrvane: return kSlot32;
    default: return kPlain2;
  }
}

// Starting distances for every boss. They go to the same kPushBack words that
// tiXcmd_BOSS_SetHitBacks writes, so a script replaces them by running that command after the
// battle start.
constexpr float kHitBackDefaults[kHitBackCount] = {10.0f, 25.0f, 25.0f, 50.0f, 75.0f, 100.0f};
constexpr int32_t kPlayerBattleHp = 800, kPlayerOrvaneHp = 1200;

// The fields the start clears, by width. +60 is cleared as well: BRUK's slam counts from it.
constexpr uint32_t kClearedWords[] = {kBarTimer,    kBattleTimer,     kRunTimer,     kSideStepTimer, kTraceTimer5,
                                      kSlamTicks,   kChainTimer1,     kChainTimer2,  kChainLevel,    kArrowHits,
                                      kStrongArrowHits, kBreakFreeCut, kWork124,     kWork128,       kPendingDamage,
                                      kDamageTaken, kWarpCount,       kWork204,      kChargeInput,   kCountdown,
                                      kChainRecords1, kChainRecords2, kAvoidWork,    kEndPoints1,    kEndPoints2,
                                      kThirdTable1, kThirdTable2,     kChainBytes1,  kChainBytes2,   kWarpBlock,
                                      kSpecialAttack};
// With the set sizes and array addresses at 0, the chain sets start out empty. A later chain
// command with a count of 0 stores just its count and relies on the addresses cleared here.
constexpr uint32_t kClearedBytes[] = {kWork140,        kAttackCounter,   kChainSetSize1,
                                      kChainSetSize2,  kChainsAttached1, kChainsAttached2};

// Writes maximum and current together, so the character starts the battle at full hit points.
void set_hp(uint32_t slot, int32_t hp) {
  mem_write32(character::record(slot) + character::kMaxHp, static_cast<uint32_t>(hp));
  mem_write32(character::record(slot) + character::kHp, static_cast<uint32_t>(hp));
}

// Copies one row into the record. It writes kCountdownReload and the hit-back distances whichever
// row is given, so a boss's own value for these has to be stored after this call.
void apply(GuestAddr r, const SetUp& s) {
  auto word = [r](uint32_t f, int32_t v) { mem_write32(r + f, static_cast<uint32_t>(v)); };
  mem_write32(r + kFlags, s.flags);
  word(kBarLimit, s.timer_a_max);
  word(kBattleLimit, s.special_max);
  word(kRunLimit, s.timer_b_max);
  word(kSideStepBase, s.timer_c_base);
  for (uint32_t i = 0; i < kReleaseThresholdCount; ++i) word(kReleaseThresholds + 4 * i, s.stage_times[i]);
  word(kBreakFreeBonus, s.chain_add);
  mem_write8(r + kStrongArrowLevel, s.work142);
  mem_write8(r + kReactArrowLevel, s.work143);
  mem_write8(r + kChainResistance, s.arrow_guard);
  mem_write_f32(r + kNearRadius, s.chain_reach);
  for (uint32_t i = 0; i < kHitBackCount; ++i) mem_write_f32(r + kPushBack + 4 * i, kHitBackDefaults[i]);
  for (uint32_t i = 0; i < kWorkSeldranCount; ++i) word(kStrikeTurnLimits + 4 * i, s.work180[i]);
  word(kCountdownReload, 0);
  word(kScriptedHitDamage, s.work324);
  word(kOtherHitDamage, s.work328);
  // One number selects the mode in all four index words; the row for slot 32 puts 5 in each, while
  // its defense index is 2.
  for (uint32_t f : {kNormalModeIndex, kChainModeIndex, kSPMotionIndex, kSpecialModeIndex}) word(f, s.mode_no);
  word(kDefenseModeIndex, s.defense_no);
}
}  // namespace

// tiXcmd_BOSS_BattleStart(kind) -> 1: pBossInfo = a fresh battle record set up for the boss
// the kind names
void tiXcmd_BOSS_BattleStart(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_BOSS_BattleStart";
  const XcmdArgs args(ctx);
  const int32_t kind = args.number(0);
  const int32_t slot = slot_of_kind(kind);

  call_game_args(ctx, _QelAlloc, kHeapJunc, kBytes, 16);
  // A block outside the game's memory is no block: no battle record, as when the heap is full.
  const GuestAddr r = game_record_present(ctx->v0(), kBytes) ? ctx->v0() : 0;
  // Stored before the test, so a failed allocation leaves 0 here and not the address of an earlier
  // record.
  pBossInfo = r;
  if (r == 0) {
    log_printf("boss battle: no room for the battle record");
    // The script gets 1 on this path too. Hit points and events keep their values, since they are
    // changed further down.
    ctx->set_v0(1);
    return;
  }
  mem_write8(r + kSlot, static_cast<uint8_t>(slot));

  // The bank is read as a signed 16-bit number, so a stored 0xFFFF becomes -1, which part_table
  // answers with 0.
  const int32_t boss_bank = static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(slot)) + character::kShapeBank));
  // The boss's end of the chains is fixed here; the player's, kAnchor2, is filled when the
  // player's chain set is given.
  mem_write32(r + kAnchor1, boss_commands::attach_point(ctx, kName, boss_commands::part_table(boss_bank)));

  for (uint32_t f : kClearedWords) mem_write32(r + f, 0);
  for (uint32_t f : kClearedBytes) mem_write8(r + f, 0);
  // Has to run before apply, which puts the default distances into these same words; the other way
  // round they would be wiped.
  for (uint32_t i = 0; i < kHitBackCount; ++i) mem_write32(r + kPushBack + 4 * i, 0);

  const int32_t player = Player_BankID;
  const bool player_ok = character::valid(player);
  if (!player_ok) log_printf("%s: no player character (%d), its hit points are left", kName, player);
  // Given before the boss's own set-up, because the kBossOrvane case below raises it from 800 to
  // 1200.
  if (player_ok) set_hp(static_cast<uint32_t>(player), kPlayerBattleHp);

  const SetUp& s = set_up_of(slot, kind);
  set_hp(static_cast<uint32_t>(slot), s.boss_hp);
  apply(r, s);
  // Values that a single boss needs on top of its row. The reload of 3000 must follow apply, which
  // has just set that word to 0.
  switch (slot) {
    case kBossSeldran: mem_write8(r + kChainResistanceReset, 15); break;
    case kBossMergatonM:
      mem_write32(r + kTraceLimit5, 150);
      mem_write32(r + kCountdownReload, 3000);
      break;
    case kBossOrvane:
      mem_write_f32(r + kWork312, 420.0f);
      if (player_ok) set_hp(static_cast<uint32_t>(player), kPlayerOrvaneHp);
      break;
    default: break;
  }

  // Both ranges include their last number: ten events from 60 to 69 and five from 105 to 109.
  for (uint32_t n = 60; n <= 69; ++n) set_global_event(ctx, n, false);
  for (uint32_t n = 105; n <= 109; ++n) set_global_event(ctx, n, false);
  ctx->set_v0(1);
}

}  // namespace gm3::game
