// The final pursuer's second phase, the pursuer's attack object, a ghost's area, character
// translucence on and off, and the range zone of the player's arrows.
#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/arrows.h"  // pSrcMPstock, pDstMPstock
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace boss_info;

// The pursuer's chain sounds: two sound-effect bank names of the game's data.
constexpr GuestAddr kChainSoundBankA = 0x01936C98, kChainSoundBankB = 0x01936CA0;
constexpr int32_t kChainSoundA = 15, kChainSoundB = 75;

// BrainInfo bytes the second phase resets.
constexpr uint32_t kBrainMode = 0, kBrainStep = 1, kBrainBossState = 385;
constexpr uint8_t kModeApproach = 1;
// The ghost's area record (Character +1392): radius and the centre's address.
constexpr uint32_t kAreaRadius = 4, kAreaCentre = 8;

constexpr uint32_t kSecondPhaseEvent = 1374, kChainsReleasedEvent = 133, kRangeEvent = 70;

// The release of one chain set: its counter, its state bytes, its events and its sounds.
struct ChainRelease {
  uint32_t engaged, timer, count, states, first_event, events;
  int32_t tag;
};
constexpr ChainRelease kBossRelease = {kChainsAttached1, kChainTimer1, kChainSetSize1, kChainBytes1, 60, 10, 1};
constexpr ChainRelease kPlayerRelease = {kChainsAttached2, kChainTimer2, kChainSetSize2, kChainBytes2, 105, 5, 2};

void release(Ctx* ctx, GuestAddr r, const ChainRelease& c) {
  if (mem_read8(r + c.engaged) == 0) return;
  mem_write32(r + c.timer, 0);
  const GuestAddr states = mem_read32(r + c.states);
  const uint32_t count = mem_read8(r + c.count);
  if (game_record_present(states, count)) {  // a state array outside the game's memory is none
    // bound: a byte count (the set's u8 chain count)
    for (uint32_t i = 0; i < count; ++i) mem_write8(states + i, 0);
  }
  for (uint32_t n = c.first_event; n < c.first_event + c.events; ++n) set_global_event(ctx, n, false);
  set_global_event(ctx, kChainsReleasedEvent, true);
  call_game_args(ctx, SSStopSE, kChainSoundBankA, kChainSoundA, c.tag);
  call_game_args(ctx, SSStopSE, kChainSoundBankB, kChainSoundB, c.tag);
  mem_write8(r + c.engaged, 0);
}

void second_phase(Ctx* ctx) {
  const GuestAddr r = boss_commands::battle_record("tiXcmd_Orvane2th");
  if (r == 0) return;
  const GuestAddr pursuer = character::record(static_cast<uint32_t>(kBossOrvane));
  mem_write32(pursuer + character::kHp, 10);
  const GuestAddr brain = mem_read32(pursuer + character::kBrain);
  if (game_record_present(brain, kBrainBossState + 1)) {
    mem_write8(brain + kBrainMode, kModeApproach);
    mem_write8(brain + kBrainStep, 0);
    mem_write8(brain + kBrainBossState, 0);
  } else {
    log_printf("tiXcmd_Orvane2th: the pursuer has no brain, its mode is left");
  }
  mem_write32(r + kFlags, kFlagDefense);
  set_global_event(ctx, kSecondPhaseEvent, true);
  set_global_variable(ctx, 82, static_cast<uint32_t>(-1));
  set_global_variable(ctx, 5, static_cast<uint32_t>(-1));
  release(ctx, r, kBossRelease);
  release(ctx, r, kPlayerRelease);
}

void blood_attack_object(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_GetBloodAttackObject";
  const XcmdArgs args(ctx);
  const GuestAddr r = boss_commands::battle_record(kName);
  if (r == 0) return;
  const GuestAddr parts = boss_commands::part_table(args.bank());
  if (parts == 0) {
    log_printf("%s: bank %d has no model parts, nothing done", kName, args.bank());
    return;
  }
  const int32_t selector = args.number(0);
  const GuestAddr part = boss_commands::part_address(parts, args.number(1));
  if (selector == 0)
    mem_write32(r + kBloodAttackObj, part);
  else
    mem_write32(r + kBloodAttackPos, part + boss_commands::kPartWorldPos);
}

void ghost_area(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_SetPointForGhostArea";
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  const float radius = args.amount(1);
  const int32_t n = args.number(2);
  if (!character::valid(c)) {
    log_printf("%s: no character %d, nothing done", kName, c);
    return;
  }
  const GuestAddr area = mem_read32(character::record(static_cast<uint32_t>(c)) + character::kGhostPole);
  const GuestAddr parts = boss_commands::part_table(args.bank());
  // An area word naming no record of the game's memory is no area record.
  if (!game_record_present(area, kAreaCentre + 4) || parts == 0) {
    log_printf("%s: character %d has no area record or bank %d no parts, nothing done", kName, c, args.bank());
    return;
  }
  mem_write_f32(area + kAreaRadius, radius);
  mem_write32(area + kAreaCentre, boss_commands::part_address(parts, n) + boss_commands::kPartWorldPos);
}

float distance(GuestAddr a, GuestAddr b) {
  return ps2_sqrt(util::square_sum(util::sub_xyz(util::load_vec(a), util::load_vec(b))));
}

void range(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_CheckRange";
  const XcmdArgs args(ctx);
  const int32_t i = args.number(0), j = args.number(1);
  const GuestAddr parts = boss_commands::part_table(args.bank());
  const int32_t player = Player_BankID;
  if (parts == 0 || !character::valid(player)) {
    log_printf("%s: bank %d has no model parts or there is no player (%d), nothing done", kName, args.bank(), player);
    return;
  }
  const GuestAddr src = boss_commands::part_address(parts, i), dst = boss_commands::part_address(parts, j);
  pSrcMPstock = src;
  pDstMPstock = dst;
  const GuestAddr src_pos = src + boss_commands::kPartWorldPos;
  const float r = distance(dst + boss_commands::kPartWorldPos, src_pos);
  const float d = distance(character::record(static_cast<uint32_t>(player)) + character::kPos, src_pos);
  if (d <= r) set_global_event(ctx, kRangeEvent, true);
}
}  // namespace

// tiXcmd_Orvane2th() -> 1: the pursuer in slot 32 enters its second phase; chains holding it
// or the player are released
void tiXcmd_Orvane2th(Ctx* ctx) {
  second_phase(ctx);
  ctx->set_v0(1);
}

// tiXcmd_GetBloodAttackObject(selector, part) -> 1: selector 0 the part's record into +308,
// any other its world position into +304
void tiXcmd_GetBloodAttackObject(Ctx* ctx) {
  blood_attack_object(ctx);
  ctx->set_v0(1);
}

// tiXcmd_SetPointForGhostArea(character, radius, part) -> 1: the ghost keeps within the radius
// of the part's world position
void tiXcmd_SetPointForGhostArea(Ctx* ctx) {
  ghost_area(ctx);
  ctx->set_v0(1);
}

// tiXcmd___________Free1(character, amount) -> 1: translucence mode 1 with the amount
void tiXcmd___________Free1(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (character::valid(c)) {
    const GuestAddr chr = character::record(static_cast<uint32_t>(c));
    mem_write8(chr + character::kTranslucenceMode, 1);
    const float amount = args.amount(1);
    mem_write_f32(chr + character::kTranslucenceOpacity, amount);
  }
  ctx->set_v0(1);
}

// tiXcmd___________Free2(character) -> 1: translucence off (the amount is kept)
void tiXcmd___________Free2(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t c = args.number(0);
  if (character::valid(c)) mem_write8(character::record(static_cast<uint32_t>(c)) + character::kTranslucenceMode, 0);
  ctx->set_v0(1);
}

// tiXcmd_CheckRange(source part, destination part) -> 1: the arrows' parts for this frame;
// event 70 while the player stands within the two parts' distance of the source
void tiXcmd_CheckRange(Ctx* ctx) {
  range(ctx);
  ctx->set_v0(1);
}

// The free members of the command family do nothing.
namespace {
void nothing(Ctx* ctx) { ctx->set_v0(1); }
}  // namespace
void tiXcmd___________Free0(Ctx* ctx) { nothing(ctx); }
void tiXcmd___________Free3(Ctx* ctx) { nothing(ctx); }
void tiXcmd___________Free4(Ctx* ctx) { nothing(ctx); }
void tiXcmd___________Free5(Ctx* ctx) { nothing(ctx); }
void tiXcmd___________Free6(Ctx* ctx) { nothing(ctx); }

}  // namespace gm3::game
