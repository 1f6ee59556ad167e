// Script commands that look into and steer the monster AI: brain modes into variables and
// events, a forced return to search mode, the search time, showing and hiding, the end of a
// brain, group numbers, hide-attack poles, the pursuer timers, the advantageous time, the
// chase flag and the stop of all control for a scripted moment.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/code_data/code_sites.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/panic_arrows/panic.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

constexpr uint32_t kEventAdvantageousTime = 153;
constexpr uint32_t kEventChase = 203;
constexpr uint32_t kEventHoldMonsters = 54, kEventHoldPlayer = 55, kEventHoldMenu = 56, kEventHoldCountdown = 204;
constexpr uint32_t kEventStopWaits = 73;
constexpr uint32_t kEventCountdownStopped = 202;
constexpr int32_t kAdvantageousPerCount = 30;  // panic updates per count
constexpr int32_t kReturnFrames = 30;        // per count of the search time

uint32_t low16(int32_t n) { return static_cast<uint32_t>(n) & 0xFFFFu; }

using monster_commands::character_from_script;

// The character's brain record; 0 for none, and for a word that names no record in the game's
// memory.
GuestAddr brain_of(GuestAddr chr) {
  if (chr == 0) return 0;
  const GuestAddr brain = mem_read32(chr + character::kBrain);
  return game_record_present(brain, brain::kBytes) ? brain : 0;
}
uint8_t mode_of(GuestAddr brain) { return mem_read8(brain + brain::kMode); }

// The calling bank's own variables and events (scope 0).
void set_local_variable(Ctx* ctx, const XcmdArgs& args, int32_t n, int32_t value) {
  call_game_args(ctx, ssTrigSetVariable, low16(n), value, 0, args.bank());
}
void set_local_event(Ctx* ctx, const XcmdArgs& args, int32_t n, bool set) {
  call_game_args(ctx, set ? ssTrigRegisterEvent : ssTrigRemoveEvent, low16(n), 0, args.bank());
}

void set_appearance_timer(Ctx* ctx, int32_t count) { call_game_args(ctx, ssAI_SetAppearanceTimer, count); }

void done(Ctx* ctx) { ctx->set_v0(1); }

// ---- The chase command's modes, as its code has them ------------------------------------------
// The command jumps through a six-word table by the mode to one action each: the appearance
// timer set to a count (10, 6, 8, 4 or 4, through ssAI_SetAppearanceTimer) or the chase flag
// cleared again (ssTrigRemoveEvent(203, ...)). A block is recognised by the one of these it does.
constexpr const char* kChaseCommand = "ssXcmd_SetChaseFlagAndTimer";
constexpr GuestAddr kChaseTable = 0x01936C70;
constexpr uint32_t kChaseModes = 6;
constexpr int32_t kChaseClear = -1;
constexpr GuestAddr kRemoveEvent = 0x018D9560;  // ssTrigRemoveEvent
std::array<std::optional<int32_t>, kChaseModes> g_chase_actions{};
LogOnce g_chase_unread_said;

bool chase_not_read(const char* why, GuestAddr where) {
  log_printf("%s: the modes' actions are not read from the code (%s %08X); the chase flag is set and nothing else "
             "changes",
             kChaseCommand, why, where);
  return false;
}

}  // namespace

void monster_commands::reset_chase_modes() {
  g_chase_actions.fill(std::nullopt);
  g_chase_unread_said.reset();
}

bool monster_commands::derive_chase_modes() {
  reset_chase_modes();
  const std::optional<uint32_t> timer = code_sites::function_address("ssAI_SetAppearanceTimer");
  const std::optional<code::CodeSpan> fn = code_sites::function_code(kChaseCommand);
  if (!fn) return false;
  if (!timer) return chase_not_read("the executable does not name ssAI_SetAppearanceTimer; table", kChaseTable);
  const std::optional<code::Walk> whole = code_sites::walk_code_of(kChaseCommand, *fn);
  if (!whole) return false;
  const code::IndirectJump* dispatch = nullptr;
  for (const code::IndirectJump& j : whole->jumps) {
    if (j.via_table != kChaseTable) continue;
    if (dispatch != nullptr) return chase_not_read("two jumps through the mode table, the second at", j.pc);
    dispatch = &j;
  }
  if (dispatch == nullptr) return chase_not_read("no jump through the mode table in the code at", fn->begin);
  code::WalkLimits limits = code_sites::kCaseLimits;
  limits.gp = kGameGp;
  std::array<std::optional<int32_t>, kChaseModes> found{};
  for (uint32_t m = 0; m < kChaseModes; ++m) {
    const GuestAddr word_at = kChaseTable + 4 * m;
    const GuestAddr block = code::ram_word(word_at).value_or(0);
    if (!fn->contains(block)) return chase_not_read("a table word lies outside the function, at", word_at);
    const code::Walk w = code::walk_code(block, *fn, dispatch->regs, limits);
    if (w.exhausted) return chase_not_read("the block is too long to read at", block);
    std::set<int32_t> actions;
    // bound: a fixed table's size (a call at most an instruction step of the walk's constant budget)
    for (const code::Call& c : w.calls) {
      if (c.target == *timer) actions.insert(c.args[0] ? *c.args[0] : kChaseClear - 1);
      if (c.target == kRemoveEvent) actions.insert(c.args[0] == static_cast<int32_t>(kEventChase) ? kChaseClear : kChaseClear - 1);
    }
    if (actions.size() != 1 || *actions.begin() < kChaseClear || *actions.begin() == 0)
      return chase_not_read("the block does not set the timer to one count or clear the chase flag, at", block);
    found[m] = *actions.begin();
  }
  // The six actions the command has: counts 10, 6, 8, 4 and 4, and the flag cleared.
  std::multiset<int32_t> have;
  for (const auto& a : found) have.insert(*a);
  if (have != std::multiset<int32_t>{10, 6, 8, 4, 4, kChaseClear})
    return chase_not_read("the modes do not run the command's six actions; table", kChaseTable);
  g_chase_actions = found;
  std::string list;
  for (uint32_t m = 0; m < kChaseModes; ++m)
    list += (m == 0 ? "" : ", ") + (*found[m] == kChaseClear ? std::string("clear") : std::to_string(*found[m]));
  log_printf("%s: the modes' actions read from the code (table %08X): modes 0-5: %s", kChaseCommand, kChaseTable,
             list.c_str());
  return true;
}

// A pole of the hide-attack walk: its part read and its flag set, the records in a row
// (bench/object_list_walks_bench.cpp BM_HideAttackPoles: 8.0-8.4 ns a pole over 200,000 poles all on
// the part, the caches emptied first), rounded up.
constexpr uint64_t kHideAttackPoleUnits = 9;

// [0] model part: every pole of the calling bank's pole table on that part becomes a
// hide-attack pole (flag bit 0). The walk runs over the table's s32 pole count, up to where the
// array leaves the game's memory, each pole taking its cost from the frame's work share: a walk
// the share ends leaves the poles after it as they are.
void ssXcmd_SetHideAttackPole(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t part = args.number(0);
  const GuestAddr table = pole_table_of(args.bank());
  const GuestAddr poles = table == 0 ? 0 : mem_read32(table + pole_table::kPoles);
  if (poles != 0) {
    const int32_t count = pole_count(table);
    for (uint32_t i = 0; count > 0 && i < static_cast<uint32_t>(count); ++i) {
      const GuestAddr p = poles + pole::kBytes * i;
      if (!game_record_present(p, pole::kBytes)) break;  // the array ends where the game's memory does
      if (!work_take(kHideAttackPoleUnits, "ssXcmd_SetHideAttackPole")) break;
      if (static_cast<int16_t>(mem_read16(p + pole::kModelPartIndex)) == part)
        mem_write8(p + pole::kFlags, mem_read8(p + pole::kFlags) | 1u);
    }
  }
  done(ctx);
}

// [0] count: the advantageous time runs for count x 30 panic updates (global event 153).
void ssXcmd_SetAdvantageousTime(Ctx* ctx) {
  const XcmdArgs args(ctx);
  AdvantageousTimeTime = wrap_mul(args.number(0), kAdvantageousPerCount);
  set_global_event(ctx, kEventAdvantageousTime, true);
  done(ctx);
}

// [0] character, [1] variable: the monster's brain mode, -1 without a brain.
void ssXcmd_GetMonAImode(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr brain = brain_of(character_from_script("ssXcmd_GetMonAImode", args.number(0), logged));
  set_local_variable(ctx, args, args.number(1), brain == 0 ? -1 : mode_of(brain));
  done(ctx);
}

// [0] character, [1] flag: shows (non-zero) or hides the monster.
void ssXcmd_MonsterSetDraw(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr chr = character_from_script("ssXcmd_MonsterSetDraw", args.number(0), logged);
  if (chr != 0) call_game_args(ctx, ssAI_MonsterDraw, chr, args.number(1));
  done(ctx);
}

// [0] character: the monster starts over in search mode with its default start motion.
void ssXcmd_ForceIntoSearchMode(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr chr = character_from_script("ssXcmd_ForceIntoSearchMode", args.number(0), logged);
  const GuestAddr brain = brain_of(chr);
  if (brain != 0) {
    mem_write8(brain + brain::kMode, 0);
    mem_write16(brain + brain::kStartMotion, mem_read16(brain + brain::kSearchMotion));
    const uint32_t type = mem_read8(brain + brain::kBrainType);
    if (type < ssAI_BrainInit.entries) {
      ctx->set_a0(chr);
      call_guest_from_data(ctx, mem_read32(ssAI_BrainInit.addr() + 4 * type), "ssAI_BrainInit");
    } else {
      static LogOnce type_logged;
      if (type_logged.first()) {
        log_printf("ssXcmd_ForceIntoSearchMode: brain type %u has no initialiser", type);
      }
    }
  }
  done(ctx);
}

// [0] character, [1] operator ("=", "+", "-", "*", "/": its first character), [2] count: the
// search time left changes by count x 30 frames.
void ssXcmd_SetMonReturnTimer(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr brain = brain_of(character_from_script("ssXcmd_SetMonReturnTimer", args.number(0), logged));
  if (brain == 0) return done(ctx);
  const char op = static_cast<char>(mem_read8(args.text(1)));
  if (op != '=' && op != '+' && op != '-' && op != '*' && op != '/') return done(ctx);
  const uint32_t operand = static_cast<uint32_t>(args.number(2)) * static_cast<uint32_t>(kReturnFrames);
  const GuestAddr time = brain + brain::kSearchFrames;
  const uint32_t old = mem_read32(time);
  uint32_t now = old;
  switch (op) {
    case '=': now = operand; break;
    case '+': now = old + operand; break;
    case '-': now = old - operand; break;
    case '*': now = old * operand; break;
    default: {  // '/': truncated toward zero; by 0 the sign's answer
      const int32_t a = static_cast<int32_t>(old), b = static_cast<int32_t>(operand);
      if (b == 0)
        now = a >= 0 ? 0xFFFFFFFFu : 1u;
      else if (b == -1)
        now = 0u - old;  // wraps for the smallest value as the divider does
      else
        now = static_cast<uint32_t>(a / b);
      break;
    }
  }
  mem_write32(time, now);
  done(ctx);
}

// [0] character, [1] event: set while the monster has a brain in search mode.
void ssXcmd_IsMonAI_SearchMode(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr brain = brain_of(character_from_script("ssXcmd_IsMonAI_SearchMode", args.number(0), logged));
  set_local_event(ctx, args, args.number(1), brain != 0 && mode_of(brain) == 0);
  done(ctx);
}

// [0] character, [1] event, [2] scope, [3...] groups: the event is set when the character's
// group number is one of the groups, else cleared.
void ssXcmd_StayGroup(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  bool stays = false;
  if (args.count() >= 4) {
    const GuestAddr chr = character_from_script("ssXcmd_StayGroup", args.number(0), logged);
    if (chr != 0) {
      const int32_t group = static_cast<int16_t>(mem_read16(chr + character::kGroupNo));
      // The interpreter passes at most its argv's entries.
      const int32_t count = args.count() < static_cast<int32_t>(act_frame::kArgvEntries) ? args.count()
                                                                                        : static_cast<int32_t>(act_frame::kArgvEntries);
      // bound: a fixed table's size (the 256 entries of the interpreter's argv)
      for (int32_t i = 3; i < count && !stays; ++i) stays = args.number(static_cast<uint32_t>(i)) == group;
    }
  }
  const int32_t event = args.number(1);
  const int32_t scope = args.number(2);
  call_game_args(ctx, stays ? ssTrigRegisterEvent : ssTrigRemoveEvent, event, scope, args.bank());
  done(ctx);
}

// [0] count: ssNoReactionTimer = count x 300.
void ssXcmd_SetNoReactionTimer(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssAI_SetNoReactionTimer, args.number(0));
  done(ctx);
}

// [0] count: AppearanceTimer = count x 300.
void ssXcmd_SetAppearanceTimer(Ctx* ctx) {
  const XcmdArgs args(ctx);
  set_appearance_timer(ctx, args.number(0));
  done(ctx);
}

// [0] mode, [1] motion (optional): mode 0 stops the monsters, the menu and the player for a
// scripted moment and waits until event 73 is clear; any other mode resumes them. Events 54,
// 55, 56 and 204 hold off the monster, player, menu and countdown parts. The progress is kept
// in ControlDisableflag: 0 idle, 1 stopped, 2 waiting with the monsters running again.
void ssXcmd_SetAllControlDisable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t mode = args.number(0);
  auto unless = [&](uint32_t hold, GuestFn fn, uint32_t value) {
    if (global_event(ctx, hold) == 0) call_game_args(ctx, fn, value);
  };
  auto countdown = [&](bool stopped) {
    if (global_event(ctx, kEventHoldCountdown) == 0) set_global_event(ctx, kEventCountdownStopped, stopped);
  };
  if (mode != 0) {
    unless(kEventHoldMonsters, MonsterAIUpdate, 0);
    unless(kEventHoldMenu, ssMenuUpdate, 0);
    unless(kEventHoldPlayer, PlayerControlUpdate, 0);
    countdown(false);
    call_game_args(ctx, asMothPause, 0);
    return done(ctx);
  }
  if (ControlDisableflag == 0) {
    unless(kEventHoldMonsters, MonsterAIUpdate, 1);
    unless(kEventHoldMenu, ssMenuUpdate, 1);
    unless(kEventHoldPlayer, PlayerControlUpdate, 1);
    countdown(true);
    call_game_args(ctx, asMothPause, 1);
    ControlDisableflag = 1;
    ctx->set_v0(0);
    return;
  }
  if (global_event(ctx, kEventStopWaits) == 0) {
    ControlDisableflag = 0;
    if (args.count() == 2) call_game_args(ctx, asCharacterMortionChangeRequest, 0, 0, args.number(1));
    return done(ctx);
  }
  if (args.bank() == 0) return done(ctx);
  if (ControlDisableflag == 1) {
    unless(kEventHoldMonsters, MonsterAIUpdate, 0);
    countdown(false);
    call_game_args(ctx, asMothPause, 0);
    ControlDisableflag = 2;
  }
  ctx->set_v0(0);
}

// [0] character: with a brain the chase flag (global event 203) is set and the appearance
// timer set by the monster's mode; without one the flag is cleared.
void ssXcmd_SetChaseFlagAndTimer(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr brain = brain_of(character_from_script("ssXcmd_SetChaseFlagAndTimer", args.number(0), logged));
  if (brain == 0) {
    set_global_event(ctx, kEventChase, false);
    return done(ctx);
  }
  set_global_event(ctx, kEventChase, true);
  const uint8_t mode = mode_of(brain);
  if (mode >= kChaseModes) return done(ctx);
  const std::optional<int32_t> action = g_chase_actions[mode];
  if (!action) {
    if (g_chase_unread_said.first())
      log_printf(
          "ssXcmd_SetChaseFlagAndTimer: the modes' actions are not read from the code; "
          "the chase flag is set and nothing else changes");
  } else if (*action == kChaseClear) {
    set_global_event(ctx, kEventChase, false);
  } else {
    set_appearance_timer(ctx, *action);
  }
  done(ctx);
}

// [0] character, [1] player character, [2] event: set while the monster approaches or attacks
// and the player controls that character.
void ssXcmd_GetChaseAIState(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr brain = brain_of(character_from_script("ssXcmd_GetChaseAIState", args.number(0), logged));
  const int32_t player = args.number(1);
  const bool chasing = brain != 0 && (mode_of(brain) == 1 || mode_of(brain) == 3) && Player_BankID == player;
  set_local_event(ctx, args, args.number(2), chasing);
  done(ctx);
}

// [0] character, [1] group: a character without a group (-1) takes the group's low 8 bits.
void test_ssXcmd_SetGroupID(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr chr = character_from_script("test_ssXcmd_SetGroupID", args.number(0), logged);
  if (chr != 0 && static_cast<int16_t>(mem_read16(chr + character::kGroupNo)) == -1)
    mem_write16(chr + character::kGroupNo, static_cast<uint16_t>(args.number(1) & 0xFF));
  done(ctx);
}

// [0] character: its brain ends (motion 0).
void test_ssXcmd_BrainEnd(Ctx* ctx) {
  static LogOnce logged;
  const XcmdArgs args(ctx);
  const GuestAddr chr = character_from_script("test_ssXcmd_BrainEnd", args.number(0), logged);
  if (brain_of(chr) != 0) call_game_args(ctx, ssAI_BrainEnd, chr, 0);
  done(ctx);
}

// Commands of the family that do nothing.
void test_ssXcmd_BrainSet(Ctx* ctx) { done(ctx); }
void test_ssXcmd_BrainSet2(Ctx* ctx) { done(ctx); }
void test_ssXcmd_BrainSet3(Ctx* ctx) { done(ctx); }
void test_ssXcmd_ChangeGroupID(Ctx* ctx) { done(ctx); }

}  // namespace gm3::game
