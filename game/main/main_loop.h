// main's two loops: one pass of the game loop per game, one pass of the frame loop per frame.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "game/file_loading/bank_info.h"  // kBankInfoRowBytes
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Runs the game loop on main's frame (sp as main's start-up left it). Returns only when a
// draw-chain or demo-skip table named an address that is none of main's own: main then
// returns.
void run_game_loop(Ctx* ctx);

// One pass of the frame loop on main's frame (main_sp: sp as main's start-up left it): the
// whole frame in its fixed order, from the file and sound pump to the time keeping. False
// when main must return (see run_game_loop). The game loop runs it; so does the heavy-frame
// benchmark, over a scene of its own.
bool run_frame(Ctx* ctx, uint32_t main_sp);
// The loop's faults said once can be said again (tests).
void reset_main_loop_reports_for_tests();

// Data of the loops.
inline constexpr GuestGlobal<uint32_t> CntDrawnOut{0x01942B3C};
constexpr GuestAddr kKeyMapSkipEntry = 0x0193B9B6;    // set 0, entry 11
constexpr GuestAddr kKeyMapInjectEntry = 0x0193B9CE;  // set 0, entry 23
constexpr GuestAddr kDrawnOutBankName = 0x01933078;
constexpr GuestAddr kBankInfoTable = 0x01AEA360;
constexpr GuestAddr kCharacterTable = 0x01A4BFC0;
constexpr uint32_t kCharacterRecordBytes = 1408;
constexpr GuestAddr kCameraPos = 0x01941820;
constexpr GuestAddr kCameraPosBefore = 0x01941810;
inline constexpr GuestGlobal<uint32_t> pBossInfo{0x0193F78C};
constexpr GuestAddr kActressLightFlag = 0x01942320;  // 86 bytes
inline constexpr GuestGlobal<uint32_t> ActressMP{0x01942380};
constexpr GuestAddr kAllTableTbl = 0x019416A0;  // All_table_TBL, 86 words
inline constexpr GuestGlobal<uint32_t> AA_UidCount{0x0193FA0C};
constexpr uint32_t kProgressTimeMax = 10799970;

// The draw section.
constexpr GuestAddr kDrawChainTable = 0x01933090;  // 10 words: a chain address per DrawMode
constexpr GuestAddr kFogCtrlAddr = 0x019405F0;     // 86 words: per bank, its fog-control record
inline constexpr GuestGlobal<int32_t> nowShadeOffFrame{0x01942944};
inline constexpr GuestGlobal<uint8_t> fXFade{0x0193F748};
inline constexpr GuestGlobal<int32_t> FadeStartTicks{0x0194294C};
inline constexpr GuestGlobal<int32_t> XfadeStartTicks{0x01942954};
inline constexpr GuestGlobal<uint8_t> fVibTimer{0x0193F768};
inline constexpr GuestGlobal<int32_t> VibTimeTicks{0x0193F76C};

// The demo skip.
constexpr GuestAddr kDemoSkipStateTable = 0x019330C0;  // 6 words: a handler address per state
inline constexpr GuestGlobal<int32_t> skip_wait_temp_61{0x0193BCA0};  // skip_wait_temp$61

// The controller step.
inline constexpr GuestGlobal<uint32_t> PlayerPanicMode{0x0193F5F0 + 3024};

}  // namespace gm3::game
