// The chain switches of a boss battle: the scene scripts take and release the boss's and the
// player character's chains through a global trigger variable per side, and the end of every
// held chain (its global event set) follows the holder's position frame by frame.
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

constexpr uint32_t kGlobal = 1;

struct Side {
  const char* name;
  uint32_t count, holder, ends, flags;  // BossInfo fields
  int32_t variable, first_event, events;
};
constexpr Side kBossSide{"boss", boss_info::kChainSetSize1, boss_info::kAnchor1, boss_info::kThirdTable1,
                         boss_info::kChainBytes1, kBossChainVariable, kBossChainEvent, kBossChainEvents};
constexpr Side kPlayerSide{"player", boss_info::kChainSetSize2, boss_info::kAnchor2, boss_info::kThirdTable2,
                           boss_info::kChainBytes2, kPlayerChainVariable, kPlayerChainEvent, kPlayerChainEvents};

LogOnce said_memory;

// Whether n bytes at a can hold a record of the battle: the game's memory, never the kernel's.
bool readable(GuestAddr a, uint32_t n) { return game_record_present(a, n); }

uint32_t trigger_call(Ctx* ctx, GuestFn fn, int32_t n) {
  call_game_args(ctx, fn, n, kGlobal, 0);
  return ctx->v0();
}

void run(Ctx* ctx, const Side& side) {
  const GuestAddr info = pBossInfo.get();
  if (!readable(info, boss_info::kBytes)) {
    if (said_memory.first())
      log_printf("chain switches: pBossInfo %08X names no record in the game's memory; nothing done", info);
    return;
  }
  const uint32_t count = mem_read8(info + side.count);
  const GuestAddr flags = mem_read32(info + side.flags);
  const int32_t command = static_cast<int32_t>(trigger_call(ctx, ssTrigGetVariable, side.variable));
  if (command == kChainsRelease) {
    for (int32_t e = 0; e < side.events; ++e) trigger_call(ctx, ssTrigRemoveEvent, side.first_event + e);
  } else if (command == kChainsTake) {
    // bound: a byte count (the battle record's u8 chain count)
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(side.events); ++i) {
      if (readable(flags + i, 1) && mem_read8(flags + i) == 1) trigger_call(ctx, ssTrigRegisterEvent, side.first_event + static_cast<int32_t>(i));
    }
  }
  for (int32_t e = 0; e < side.events; ++e) {
    if (trigger_call(ctx, ssTrigCheckEvent, side.first_event + e) != 1) continue;
    // An event is a global flag any trigger action may set: a chain past the count has no end.
    if (static_cast<uint32_t>(e) >= count) continue;
    const GuestAddr record = pBossInfo.get();
    const bool present = readable(record, boss_info::kBytes);
    const GuestAddr source = present ? mem_read32(record + side.holder) : 0;
    const GuestAddr slot = present ? mem_read32(record + side.ends) + 4u * static_cast<uint32_t>(e) : 0;
    const GuestAddr end = readable(slot, 4) ? mem_read32(slot) : 0;
    if (!readable(source, 16) || !readable(end, 16)) {
      if (said_memory.first())
        log_printf("chain switches: the %s's chain %d holder or end lies outside the game's memory; not copied",
                   side.name, e);
      continue;
    }
    util::copy_quad(end, source);
  }
}

}  // namespace

void reset_chain_switch_reports_for_tests() { said_memory.reset(); }

void tiLightBelt2UpdateForBOSS_Battle(Ctx* ctx) { run(ctx, kBossSide); }

void tiLightBelt2UpdateForMARIBEL_Battle(Ctx* ctx) { run(ctx, kPlayerSide); }

}  // namespace gm3::game
