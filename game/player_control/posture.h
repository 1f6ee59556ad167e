// The player's posture handlers and pad movers: the input record the player's input pass hands
// them, the key-map actions they test, their counters and the small steps they share.
#pragma once

#include <array>
#include <cstdint>

#include "game/functions.h"
#include "game/player_control/motion_info.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game::player {

// PadInputRecord: built on the input pass's stack every frame (16 bytes).
namespace pad_input {
constexpr uint32_t kHeld = 0;        // u32 buttons held this frame
constexpr uint32_t kPressed = 4;     // u32 buttons newly pressed this frame
constexpr uint32_t kZero = 8;        // s16, 0
constexpr uint32_t kMoveState = 10;  // s16: 0 still, 1 moving; -1 / +1 from the up-down mover
constexpr uint32_t kTurnAround = 12; // s16: 1 = hold the angle on a turn-around / turn-around asked
constexpr uint32_t kBytes = 16;
}  // namespace pad_input

// KEY_MAP set 0: the actions the posture handlers test, and the stick dead zone.
enum KeyAction : uint32_t {
  kActionBowB = 17,
  kActionBowA = 18,  // the water item too
  kActionWalk = 21,
  kActionSitHold = 24,
  kActionSit = 25,
};
constexpr uint32_t kKeyMapDeadZone = 68;  // entry 34: the stick's dead zone, no button mask
inline uint32_t key_mask(uint32_t action) { return mem_read16(kKeyMap + 2 * action); }

// The frame the player's operation last found trigger variable 11 set.
inline constexpr GuestGlobal<uint32_t> MsgCnt{0x01944958};
// The bow's shooting mode, as the latest asYumi_Run_Check left it (refused or not): 0 shoots
// arrow kind 0, 1 the kind at the front of ArrowList, 3 kind 3. It also picks the bow key.
inline constexpr GuestGlobal<int32_t> iArrowType{0x019449D0};
// The player's invincibility counters in ticks: while a boss holds or hits the player (run
// while global event 154 is set), and after a panic starts (run while it is clear). Armed with
// kMutekiArmed, counted down by the hit reactions.
inline constexpr GuestGlobal<int32_t> vsBossMuteki{0x0194495C};
inline constexpr GuestGlobal<int32_t> AfterPanicStartMuteki{0x01944960};
constexpr int32_t kMutekiArmed = 999999999;
// Global variable 62 as the latest water run found it.
inline constexpr GuestGlobal<int32_t> MagicWaterCount{0x01944954};

// The key handlers' own counters (each handler's static iFreeCount; RUN's iRunCount).
inline constexpr GuestGlobal<uint16_t> iFreeCount_RUN{0x01944994};
inline constexpr GuestGlobal<uint16_t> iFreeCount_WALK{0x01944990};
inline constexpr GuestGlobal<int32_t> iFreeCount_SITGO{0x0194498C};
inline constexpr GuestGlobal<int32_t> iFreeCount_SITGONOUP{0x0194499C};
inline constexpr GuestGlobal<uint16_t> iRunCount{0x01944998};

// Global event flag n.
inline bool global_event(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}
// A motion request for the player; a full queue drops it.
inline void request_motion(Ctx* ctx, int32_t kind, int32_t motion) {
  call_game_args(ctx, asCharacterMortionChangeRequest, 0, kind, motion);
}

// The frame's input as the handlers read it.
struct PadInput {
  GuestAddr rec;
  bool held(uint32_t action) const { return (mem_read32(rec + pad_input::kHeld) & key_mask(action)) != 0; }
  bool pressed(uint32_t action) const { return (mem_read32(rec + pad_input::kPressed) & key_mask(action)) != 0; }
  int16_t move_state() const { return static_cast<int16_t>(mem_read16(rec + pad_input::kMoveState)); }
  int16_t turn_around() const { return static_cast<int16_t>(mem_read16(rec + pad_input::kTurnAround)); }
  // Kept only in an input record that can be there (a null or stray one keeps nothing).
  void set_turn_around(int16_t v) const {
    if (game_record_present(rec, pad_input::kBytes)) mem_write16(rec + pad_input::kTurnAround, static_cast<uint16_t>(v));
  }
};

// The item gate of newly pressed buttons: true when a bow or water action was started.
bool item_gate(Ctx* ctx, GuestAddr chr, const PadInput& in);

// The four cases of the input pass's motion-kind switch, which the game's two kind-switch
// tables select by their case addresses: clear the pad words then take the second table, the
// second table, clear the movement state, the pad mover. Which address is which case is read
// from the game's code once it is loaded (derive_kind_switch); until then, or when the code does
// not show them plainly, a table word matching none of them logs once and the pass goes on with
// the key handler.
enum class KindSwitchAction : uint32_t { kClearPad = 0, kSecondTable = 1, kClearMove = 2, kPadMover = 3 };
struct KindSwitch {
  GuestAddr first_table, second_table;  // 20 words each, index kind + 1
  std::array<GuestAddr, 4> cases;       // by KindSwitchAction; 0 = not known
};
const KindSwitch& kind_switch();
void set_kind_switch_case(KindSwitchAction action, GuestAddr case_addr);
// No case known, the tables where the game has them.
void reset_kind_switch();
// Reads the switch from asPlayerInputAnalyze's code: true when all four cases were found and
// agree with each other; otherwise nothing is taken and the reason is logged.
bool derive_kind_switch();

// A signed byte of the MortionInfo record of motion m in chr's table; 0 (logged) when the
// record lies outside guest memory.
int8_t motion_byte(const char* who, GuestAddr chr, int32_t m, uint32_t field);
// The same byte of chr's current track-0 motion; -1 while track 0 has no motion.
inline int8_t current_motion_byte(const char* who, GuestAddr chr, uint32_t field) {
  const int16_t m = cur_motion(chr, 0);
  return m == kNoMotion ? -1 : motion_byte(who, chr, m, field);
}

// The motion adder's game data: pAM, two schedule addresses (tracks 2 and 3) per motion, and
// pAME, the three eye-blink schedules. A schedule is a list of 8-byte entries {s32 frame;
// s16 blend; s16 motion} ended by an entry whose frame is negative.
inline constexpr GuestAddr kMotionSchedules = 0x019307F0;
inline constexpr int32_t kScheduledMotions = 200;
inline constexpr GuestAddr kEyeSchedules = 0x0193BB90;

// A schedule entry read (motion and eye schedules alike), taken from the frame's work share:
// a schedule without its end word runs to the end of memory, for each of the player's tracks
// and the eyes of each frame. Nanoseconds of the optimised build, measured over a schedule of
// memory's size with the caches overwritten first (bench/behaviour_walks_bench.cpp), rounded up.
inline constexpr uint64_t kScheduleEntryUnits = 4;  // measured 3.15

inline constexpr uint32_t kEyeScheduleCount = 3;
// The names of the three banks whose characters blink (16 bytes each).
inline constexpr GuestAddr kEyeBankNames[3] = {0x01937400, 0x01937410, 0x01937420};

}  // namespace gm3::game::player
