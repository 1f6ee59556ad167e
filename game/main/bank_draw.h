// The per-bank draw routines (objects, ghosts, depth layers and both particle systems) and
// the bank life cycle: the per-bank tables they share and the layouts of the records they read.
#pragma once

#include <cstdint>

#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"

namespace gm3::game {

// ---- Per-bank tables ------------------------------------------------------------------------

// Per bank the object list a draw routine walks: zero-ended QelPs2Object addresses.
inline constexpr GuestArray<uint32_t> ALLobject{0x01940CD0, kBankCount};
// What one entry of a draw walk takes from the frame's work share before its object's draw
// (which takes object_draw_units, game/object_draw/draw_cost.h): the entry's records and
// gates, the clipping check's call and a draw-control send's processor side, measured at
// 92-94 ns on entries of distinct objects scattered over memory with the sends starting no
// transfer (bench/object_draw_bench.cpp, BM_ListEntriesScattered/processor_only:1), rounded
// up. The send's transfer through the ring and VIF1 (240-290 ns more) charges its own units.
inline constexpr uint64_t kDrawEntryUnits = 120;
// A word of an object list counted (get_draw_obj), the words read in turn: measured 1.9 ns.
inline constexpr uint64_t kListWordUnits = 2;
// Per bank the address of its fog settings record (game data of the bank).
inline constexpr GuestArray<uint32_t> FogCtrlAddr{kFogCtrlAddr, kBankCount};
inline constexpr GuestArray<uint32_t> BaseobjCount{gp_rel(4448), kBankCount};
inline constexpr GuestArray<uint32_t> pBehaviorHeader{gp_rel(3096), kBankCount};
// Per bank an array parallel to its particle section: the particle storage of each emitter.
inline constexpr GuestArray<uint32_t> ParticleObject{0x01940B70, kBankCount};

inline constexpr GuestGlobal<uint32_t> FOG_mode{0x019405EC};
inline constexpr GuestGlobal<uint32_t> drawobj_attr{0x0193F788};

// The sorted object tables: 3 passes x 86 banks x 2000 bytes.
constexpr GuestAddr kOsTotalObjTable = 0x01A59870;
constexpr uint32_t kSortPassBytes = 172000;
constexpr uint32_t kSortBankBytes = 2000;
constexpr GuestAddr sort_table(uint32_t pass, uint32_t bank) {
  return kOsTotalObjTable + pass * kSortPassBytes + bank * kSortBankBytes;
}

// The fog-control packets, one of 80 bytes per bank.
constexpr GuestAddr kFogCtrl = 0x01AE8880;
constexpr uint32_t kFogCtrlBytes = 80;
constexpr GuestAddr fog_packet(uint32_t bank) { return kFogCtrl + kFogCtrlBytes * bank; }

// The scratchpad work area the object draw calls read.
constexpr GuestAddr kDrawWorkArea = 0x70000400;
constexpr float kFarDistance = 50000.0f;
constexpr uint32_t kRingBytes = 0x8000;

// Game texts the routines compare with.
constexpr GuestAddr kBankNameAlwaysRestart = 0x01933010;  // nine bytes: a bank name and its NUL
constexpr GuestAddr kDrawInitBankName = 0x01933020;       // eight characters
constexpr GuestAddr kDrawInitPrefix2 = 0x01933030;        // two characters
constexpr GuestAddr kDrawInitPrefix1 = 0x01933038;        // one character
constexpr GuestAddr kDrawInitPartNames[3] = {0x01933040, 0x01933050, 0x01933060};
constexpr uint32_t kBankFlagNamed = 2;  // set in the BankInfo flag word by scene_draw_init

// The address scene_init's call of the empty game function returns to.
constexpr uint32_t kSceneInitEmptyCallReturn = 0x01839414;

// Object lists, particle sections and emitter lists are lists of record addresses ended by a
// 0 word, walked with list_word (runtime/core/memory.h).

// ---- Records --------------------------------------------------------------------------------

// The fog settings record a bank's FogCtrlAddr entry points to.
namespace fog_record {
constexpr uint32_t kPartIndex = 0;   // the model part whose enable word bit 0 sets FOG_mode
constexpr uint32_t kClearRed = 4, kClearGreen = 8, kClearBlue = 12;  // bytes: the screen-clear colour
constexpr uint32_t kSceneFloats = 16;  // three floats: scenery fog
constexpr uint32_t kSceneColour = 28;  // three words
constexpr uint32_t kCharaFloats = 40;  // three floats: character fog
constexpr uint32_t kCharaColour = 52;  // three words
}  // namespace fog_record

// A part's colour entry (bank_table::kPartColours) as the draw reads it.
namespace draw_table {
constexpr uint32_t kFadeInEntry = 12;
constexpr uint32_t kFadeEntryBytes = 16;
constexpr float kHiddenFade = -255.0f;  // at or below: the part is not drawn
}  // namespace draw_table

// The texture record an object or emitter names: word 0 the image header, words 1-10 the
// upload parameters, word 10 also the texture kind.
namespace texture_record {
constexpr uint32_t kImage = 0;
constexpr uint32_t kWords = 11;
constexpr uint32_t kKind = 40;
constexpr uint32_t kKindPartValue = 3;
}  // namespace texture_record

// The texture image header.
namespace texture_image {
constexpr uint32_t kWidth = 0, kHeight = 4;
constexpr uint32_t kSmallSide = 32;  // images up to 32 x 32 restart the ring
}  // namespace texture_image

// The ring of an SsParticleEmitter (u16 fields).
namespace ss_emitter {
constexpr uint32_t kCapacity = 70, kHead = 72, kTail = 74;
}  // namespace ss_emitter
constexpr uint32_t kParticleBytes = 128;

// TiParticleEmitter.
namespace ti_emitter {
constexpr uint32_t kBaseIndex = 64;  // u16 into the bank's base positions
constexpr uint32_t kCapacity = 68;   // u16
constexpr uint32_t kLive = 70;       // u16
constexpr uint32_t kOldest = 72;     // u16
constexpr uint32_t kDrawKey = 80;
constexpr uint32_t kTexture = 84;
constexpr uint32_t kRing = 92;
constexpr uint32_t kTexPacket = 116;
constexpr uint32_t kDrawPacket = 120;
}  // namespace ti_emitter

// TiParticle (128 bytes).
namespace ti_particle {
constexpr uint32_t kOffset = 32;      // FVector: x, y, z from the base; w the alpha factor
constexpr uint32_t kDrawRecord = 104; // its GAobject
}  // namespace ti_particle

}  // namespace gm3::game
