// The boss battle commands that fill the running battle's record: the chain sets of the boss
// and of the player, the warp points, the hit-back distances, and the battle's end.
#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/main/heap.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using namespace boss_info;
using boss_commands::part_address;

// The bank data's chain-record list: word +160 of the bank's data table.
constexpr uint32_t kChainList = 160;
// The warp points are the command's arguments after the count, at most 255 of them: a count
// above this one is damaged text.
constexpr int32_t kWarpPointLimit = 4096;

// A new array of `count` entries of `entry_bytes` from the work heap (0 when the heap refuses
// it). A negative count, or one whose size passes the allocator's range, takes nothing.
GuestAddr new_array(Ctx* ctx, const char* command, int32_t count, uint32_t entry_bytes) {
  const int64_t bytes = int64_t{count} * entry_bytes;
  GuestAddr a = 0;
  if (count >= 0 && bytes <= INT32_MAX) {
    call_game_args(ctx, _QelAlloc, kHeapJunc, static_cast<uint32_t>(bytes), 4);
    a = ctx->v0();
    // A block outside the game's memory is no block.
    if (!game_record_present(a, static_cast<uint32_t>(bytes))) a = 0;
  }
  if (a == 0 && count > 0) log_printf("%s: no room for %d entries, none stored", command, count);
  return a;
}

// The part table of the script's bank, or 0 (logged) for a bank the command cannot use.
GuestAddr script_parts(const char* command, int32_t bank) {
  const GuestAddr parts = boss_commands::part_table(bank);
  if (parts == 0) log_printf("%s: bank %d has no model parts, nothing done", command, bank);
  return parts;
}

// A word of the chain list read and its record's part compared, from the frame's work share:
// about 3 ns of the optimised build, as the other address lists' words.
constexpr uint64_t kChainWordUnits = 4;

// The first record of the chain list whose first word is `part`, or 0. The list runs to its 0
// word or the end of game memory, while the frame's work share lasts (each pair of a set looks
// its part up anew: a long list named by many pairs ends where the share is spent).
GuestAddr chain_record_of(GuestAddr list, int32_t part, const char* command) {
  for (uint32_t i = 0; work_take(kChainWordUnits, command); ++i) {
    const GuestAddr rec = list_word(list, i);
    if (rec == 0) return 0;
    // A record outside the game's memory (a hardware register, the kernel's memory) is no
    // chain record: it is passed over unread.
    if (game_record_present(rec, 4) && static_cast<int32_t>(mem_read32(rec)) == part) return rec;
  }
  return 0;
}

// The fields of one chain set.
struct ChainSet {
  uint32_t count, bank, records, pos_a, pos_b, states;
  bool on_player;  // the player's set also takes its attach point
};
constexpr ChainSet kBossChains = {kChainSetSize1, kChainBank1, kChainRecords1, kEndPoints1,
                                  kThirdTable1,   kChainBytes1, false};
constexpr ChainSet kPlayerChains = {kChainSetSize2, kChainBank2, kChainRecords2, kEndPoints2,
                                    kThirdTable2,   kChainBytes2, true};

// The player's attach point into +248 (the record is left as it was without a player model).
void set_player_attach_point(Ctx* ctx, const char* command, GuestAddr r) {
  const int32_t player = Player_BankID;
  if (!character::valid(player)) {
    log_printf("%s: no player character (%d), no attach point", command, player);
    return;
  }
  const int32_t bank =
      static_cast<int16_t>(mem_read16(character::record(static_cast<uint32_t>(player)) + character::kShapeBank));
  mem_write32(r + kAnchor2, boss_commands::attach_point(ctx, command, boss_commands::part_table(bank)));
}

// (count N, then N pairs of part indexes A, B) -> 1
void set_chains(Ctx* ctx, const char* command, const ChainSet& set) {
  const XcmdArgs args(ctx);
  const int32_t bank = args.bank();
  const GuestAddr r = boss_commands::battle_record(command);
  if (r == 0) return;
  const GuestAddr parts = script_parts(command, bank);
  if (parts == 0) return;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (table == 0) {
    log_printf("%s: bank %d has no data table, nothing done", command, bank);
    return;
  }

  const int32_t n = args.number(0);
  mem_write8(r + set.count, static_cast<uint8_t>(n));
  if (n == 0) return;
  const GuestAddr list = mem_read32(table + kChainList);

  const GuestAddr records = new_array(ctx, command, n, 4);
  mem_write32(r + set.records, records);
  if (set.on_player) set_player_attach_point(ctx, command, r);
  mem_write32(r + set.bank, static_cast<uint32_t>(bank));
  const GuestAddr pos_a = new_array(ctx, command, n, 4);
  mem_write32(r + set.pos_a, pos_a);
  const GuestAddr pos_b = new_array(ctx, command, n, 4);
  mem_write32(r + set.pos_b, pos_b);

  // The set's count is a byte, so no reader looks past entry 254: a larger count's further
  // pairs are not read from the text.
  const int32_t filled = n < 255 ? n : 255;
  // bound: a byte count (the set's u8 count)
  for (int32_t i = 0; i < filled; ++i) {
    const int32_t a = args.number(1 + 2 * static_cast<uint32_t>(i));
    const int32_t b = args.number(2 + 2 * static_cast<uint32_t>(i));
    const uint32_t at = 4 * static_cast<uint32_t>(i);
    if (pos_a != 0) mem_write32(pos_a + at, part_address(parts, a) + boss_commands::kPartTranslation);
    if (pos_b != 0) mem_write32(pos_b + at, part_address(parts, b) + boss_commands::kPartTranslation);
    const GuestAddr rec = chain_record_of(list, a, command);
    if (rec != 0 && records != 0) mem_write32(records + at, rec);
  }

  // The flags are cleared for the whole count, a byte each: a count from damaged text that the
  // heap could give a block for takes the clearing's cost from the frame's work share first, as
  // the C library's memset does (a set of up to 64 KiB takes nothing), and a share that cannot
  // give it leaves the block as the heap gave it.
  const GuestAddr states = new_array(ctx, command, n, 1);
  mem_write32(r + set.states, states);
  if (states != 0) libc::guest_fill_taken(command, states, 0, static_cast<uint32_t>(n));
}
}  // namespace

// tiXcmd_BOSS_SetChain(N, A0, B0, ...) -> 1: the boss's chains
void tiXcmd_BOSS_SetChain(Ctx* ctx) {
  set_chains(ctx, "tiXcmd_BOSS_SetChain", kBossChains);
  ctx->set_v0(1);
}

// tiXcmd_BOSS_SetChain_Maribel(N, A0, B0, ...) -> 1: the player's chains and their attach point
void tiXcmd_BOSS_SetChain_Maribel(Ctx* ctx) {
  set_chains(ctx, "tiXcmd_BOSS_SetChain_Maribel", kPlayerChains);
  ctx->set_v0(1);
}

namespace {
void set_warp(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_BOSS_SetWarp";
  const XcmdArgs args(ctx);
  const GuestAddr r = boss_commands::battle_record(kName);
  if (r == 0) return;
  const GuestAddr parts = script_parts(kName, args.bank());
  if (parts == 0) return;
  int32_t count = args.number(0);
  if (count > kWarpPointLimit) {
    log_printf("%s: %d warp points, only the first %d are taken", kName, count, kWarpPointLimit);
    count = kWarpPointLimit;
  }
  mem_write32(r + kWarpCount, static_cast<uint32_t>(count));
  const GuestAddr points = new_array(ctx, kName, count, 4);
  mem_write32(r + kWarpBlock, points);
  if (points == 0) return;
  // Each point takes its cost from the frame's work share: a share spent among them leaves the
  // points not reached as the heap gave them.
  for (int32_t i = 0; i < count && work_take(boss_commands::kWarpPointUnits, kName); ++i) {
    const int32_t k = args.number(1 + static_cast<uint32_t>(i));
    mem_write32(points + 4 * static_cast<uint32_t>(i), part_address(parts, k) + boss_commands::kPartWorldPos);
  }
}

void set_hit_backs(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr r = boss_commands::battle_record("tiXcmd_BOSS_SetHitBacks");
  if (r == 0) return;
  for (uint32_t k = 0; k < kHitBackCount; ++k) {
    const float d = args.amount(k);
    mem_write_f32(r + kPushBack + 4 * k, d);
  }
}
}  // namespace

// tiXcmd_BOSS_SetWarp(C, part 0, ..., part C-1) -> 1: the warp points, world positions of parts
// of the script's bank
void tiXcmd_BOSS_SetWarp(Ctx* ctx) {
  set_warp(ctx);
  ctx->set_v0(1);
}

// tiXcmd_BOSS_SetHitBacks(d0, ..., d5) -> 1: the six hit-back distances
void tiXcmd_BOSS_SetHitBacks(Ctx* ctx) {
  set_hit_backs(ctx);
  ctx->set_v0(1);
}

// tiXcmd_BOSS_BattleEnd() -> 1: the record and all it owns released
void tiXcmd_BOSS_BattleEnd(Ctx* ctx) {
  call_game(ctx, tiFreeBossData);
  ctx->set_v0(1);
}

}  // namespace gm3::game
