// Per-game state that system_init puts into its start values and system_end tears down.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/model_hierarchy/mirror.h"  // Clipping_X1_pos ... (the portal clip rectangle)
#include "game/triggers/character.h"
#include "game/utilities/utilities.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// The game's global pointer; much of its data is named by gp-relative offsets.
constexpr GuestAddr kGameGp = 0x0193F5F0;
constexpr GuestAddr gp_rel(int32_t offset) { return kGameGp + static_cast<uint32_t>(offset); }

inline constexpr GuestGlobal<uint32_t> pause_{gp_rel(8724)};  // `pause`
inline constexpr GuestGlobal<uint32_t> pause_reservation{gp_rel(8720)};
inline constexpr GuestGlobal<uint32_t> time_stop_fream{gp_rel(8712)};
inline constexpr GuestGlobal<uint32_t> time_stop_flag{gp_rel(8716)};
inline constexpr GuestGlobal<uint32_t> CharStopFlag{gp_rel(3032)};
inline constexpr GuestGlobal<uint32_t> TrgCharStopFlag{gp_rel(3028)};
inline constexpr GuestGlobal<uint32_t> controller_mode{gp_rel(13636)};
inline constexpr GuestGlobal<uint32_t> save_count{gp_rel(1072)};
inline constexpr GuestGlobal<uint32_t> progress_time{gp_rel(1068)};
inline DataSymbol TimeSet_Backup{"TimeSet_Backup"};  // u32: the play time tnXcmd_TimeSet showed
inline constexpr GuestGlobal<uint32_t> msg_num{gp_rel(1060)};
inline constexpr GuestGlobal<uint32_t> MonsterHpDispCounter{gp_rel(3020)};
inline constexpr GuestGlobal<int32_t> MonsterHpDispCharID{gp_rel(3016)};
inline constexpr GuestArray<uint16_t> AI_flag{gp_rel(1712), kCharacterCount};
inline constexpr GuestGlobal<uint32_t> VistaVisionNumber{gp_rel(1696)};
inline constexpr GuestGlobal<uint32_t> controller_num{gp_rel(13632)};
inline constexpr GuestGlobal<uint32_t> controller_num2{gp_rel(13628)};
inline constexpr GuestGlobal<uint32_t> VistaVisionMode{gp_rel(1700)};
inline constexpr GuestGlobal<uint32_t> SS_fb_write_msb{gp_rel(4088)};
inline constexpr GuestGlobal<uint8_t> SS_ZDrawMode{gp_rel(4084)};
inline constexpr GuestGlobal<uint8_t> SS_ForceAlphaMode{gp_rel(4080)};
inline constexpr GuestGlobal<uint32_t> DrawMode{gp_rel(13180)};
inline constexpr GuestGlobal<uint32_t> prevDrawMode{gp_rel(13176)};
inline constexpr GuestArray<uint32_t> DirectLightCharaCounter{gp_rel(2800), kCharacterCount};
constexpr uint32_t kCharDirectLightSetRow = 12;
constexpr GuestAddr kCharOmniEffect = gp_rel(1808);      // 35 rows of 8 x 16 bits
constexpr GuestAddr kAllOmniEffect = gp_rel(1792);       // 8 x 16 bits
constexpr uint32_t kOmniEffectSlots = 8;
constexpr GuestAddr kFogAnimeBuff = 0x01A58040;          // 86 rows of 72 bytes, one per bank
constexpr uint32_t kFogAnimeBuffRow = 72;
constexpr GuestAddr kSceneAlphaAnim = 0x01A4B900;        // scene_alpha_anim: 86 rows of 20 bytes, one per bank
inline constexpr GuestGlobal<uint16_t> FilterChangeWork{gp_rel(1648)};  // first field of 40 bytes
inline constexpr GuestGlobal<uint32_t> TexFileSysInitStop{gp_rel(8356)};
inline constexpr GuestGlobal<uint32_t> anim_play_slow{gp_rel(-32752)};
constexpr GuestAddr kBackupFilename = gp_rel(3824);  // Backup_Filename, 255 bytes
inline constexpr GuestGlobal<uint8_t> MoviePlayCheck{gp_rel(11676)};
inline constexpr GuestGlobal<uint8_t> MovieEndCheck{gp_rel(11672)};
inline constexpr GuestGlobal<uint32_t> ControlDisableflag{gp_rel(21056)};

// The player's lists that tiItemInit empties.
constexpr GuestAddr kItemList = gp_rel(944);     // 12 words
constexpr GuestAddr kItemData = 0x0192E810;      // 100 records of 24 bytes
constexpr uint32_t kItemDataRecords = 100;
constexpr uint32_t kItemDataRecordBytes = 24;
constexpr GuestAddr kKeyItemList = gp_rel(848);  // 24 words
constexpr GuestAddr kLetterList = gp_rel(640);   // 5 rows of 10 words
constexpr GuestAddr kArrowData = gp_rel(616);    // 3 words
constexpr GuestAddr kArrowList = gp_rel(416);    // 50 words

// Written by system_end.
inline constexpr GuestGlobal<uint8_t> fFade{gp_rel(348)};
inline constexpr GuestGlobal<uint8_t> fShadeOff{gp_rel(352)};
inline constexpr GuestGlobal<uint32_t> fKeepScreen{gp_rel(356)};

}  // namespace gm3::game
