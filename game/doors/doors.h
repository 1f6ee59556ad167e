// The door data: the scene heads, the pool of door records on index-linked chains, the
// opening speeds of the monster kinds and the player's door parameters, plus the branch scene
// tables that door drawing and the door flag clearing walk. Everything here lives in guest
// memory at the places the executable's symbols give.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "game/animation/data_symbol.h"
#include "runtime/core/ctx.h"

namespace gm3::game {

// 8 door scene heads of 12 bytes.
inline DataSymbol DTrgHed{"DTrgHed"};
// Byte: the index of the first record of the free chain; 255 = none.
inline DataSymbol DTrgPraDorTop{"DTrgPraDorTop"};
// 32 door records of 132 bytes.
inline DataSymbol DTrgPraDor{"DTrgPraDor"};
// Six pairs of s16 opening speeds in percent, pair k at byte 4k for monster kind k.
inline DataSymbol DTrgPraMon{"DTrgPraMon"};
// The player's door parameters (door_mbl below).
inline DataSymbol DTrgPraMbl{"DTrgPraMbl"};
// The story branches' scene tables, entry b at 28 b (entry 0 unused).
inline DataSymbol ScnTbl{"ScnTbl"};

constexpr uint8_t kDoorNone = 255;  // an empty chain, the end of a chain, a given-back door number

namespace door_head {
constexpr uint32_t kRoomKey = 0;  // s32 room key (low 32 bits of GetRoomName_file); 0 when free
constexpr uint32_t kBank = 4;     // s16; -1 = free
constexpr uint32_t kFirst = 6;    // byte record index; 255 = none
constexpr uint32_t kLast = 7;     // byte
constexpr uint32_t kCount = 8;    // byte
constexpr uint32_t kBytes = 12;
constexpr uint32_t kHeads = 8;
}  // namespace door_head

namespace door_record {
constexpr uint32_t kFlags = 0;  // u16 door flags (below)
constexpr uint32_t kDoor = 2;   // byte door number n (event flags 500 + n, 600 + n, 700 + n)
constexpr uint32_t kNext = 3;   // byte index of the next record of the chain; 255 = end
// Procedure channel k: wait cell, wait count, state byte.
constexpr uint32_t cell(uint32_t k) { return 4 + 4 * k; }         // s32
constexpr uint32_t wait_count(uint32_t k) { return 28 + 2 * k; }  // u16
constexpr uint32_t state(uint32_t k) { return 40 + k; }           // byte
constexpr uint32_t kCameraScene = 46;   // 5 bytes: four characters and a 0
constexpr uint32_t kBehindName = 51;    // 5 bytes: the bank name of the scene behind the door
constexpr uint32_t kBehindBank = 56;    // s16 bank of the scene behind the door; -1 = none
constexpr uint32_t kDoorPart = 58;      // s16 the door's animated part
constexpr uint32_t kSwitchPart = 60;    // s16 scene object on while open; the link number too
constexpr uint32_t kCamera = 62;        // s16 door camera
constexpr uint32_t kWarpPart = 64;      // s16 where the player is warped
constexpr uint32_t kSwapPartA = 66;     // s16 scene objects exchanged once the opening runs
constexpr uint32_t kSwapPartB = 68;     // s16
constexpr uint32_t kCloseSoundPart = 70;  // s16 source of the closing sound
constexpr uint32_t kPart72 = 72;        // s16 filled by the set-up, read by nothing
constexpr uint32_t kOpenSoundPart = 74; // s16 source of the common opening sound
constexpr uint32_t kPart76 = 76;        // s16 filled by the set-up, read by nothing
constexpr uint32_t kScenePart = 78;     // s16 scene object that the opening enables
constexpr uint32_t kHoldFlag = 80;      // s16 bank event flag (scope 0) that holds the door open
// Monster kind k's entry (k = 0..5): +0 bank event flag (-1 = none), +2 opening sound part,
// +4 a second part, +6 a further value.
constexpr uint32_t kind(uint32_t k) { return 82 + 8 * k; }
constexpr uint32_t kKindFlag = 0, kKindSoundPart = 2, kKindPart2 = 4, kKindValue = 6;
constexpr uint32_t kBytes = 132;
constexpr uint32_t kRecords = 32;
// Door flags
constexpr uint16_t kSetUp = 1;
constexpr uint16_t kSideBit = 2;  // character 1 of the set-up code 'u'
constexpr uint16_t kFlagW = 4;    // short form: character 6 'W'
constexpr uint16_t kFlagAlt = 8;  // short form: another character 6; picks the second sound
}  // namespace door_record

// Procedure channels.
namespace door_channel {
constexpr uint32_t kMblOpen = 0, kMblCamera = 1, kMblClose = 2, kMonOpen = 3, kMonClose = 4, kCommonClose = 5;
}

constexpr uint32_t kMonsterKinds = 6;  // kind 0 and the five door kinds Bru, Sdn, Axe, MgM, MgW

namespace door_mbl {
constexpr uint32_t kSpeed = 0;        // u16 percent, side bit clear
constexpr uint32_t kSpeedSide = 2;    // u16 percent, side bit set
constexpr uint32_t kFrames = 4;       // s16 frames of the player's door motion, side bit clear
constexpr uint32_t kFramesSide = 6;   // s16, side bit set
}  // namespace door_mbl

// Branch scene tables.
namespace scene_table {
constexpr uint32_t kEntryBytes = 28;
constexpr uint32_t kRecords = 0;   // u32 guest address of the scene records
constexpr uint32_t kLinks = 8;     // u32 guest address of the door links
constexpr uint32_t kNx2 = 20;      // u32 guest address of the scenes-not-drawn bytes
constexpr uint32_t kCount = 24;    // u16 number of scene records
constexpr int32_t kLastBranch = 5;
}  // namespace scene_table
namespace scene_record {
constexpr uint32_t kRoomKey = 0;    // u32
constexpr uint32_t kFirstLink = 8;  // byte
constexpr uint32_t kLinkCount = 9;  // byte
constexpr uint32_t kFirstNx2 = 10;  // byte
constexpr uint32_t kNx2Count = 11;  // byte
constexpr uint32_t kBytes = 16;
}  // namespace scene_record
namespace door_link {
constexpr uint32_t kDoor = 0;   // byte
constexpr uint32_t kScene = 1;  // byte scene index on the other side
constexpr uint32_t kBytes = 2;
}  // namespace door_link

// The link list of a bank's data table: guest addresses of link records, ended by 0.
namespace bank_link {
constexpr uint32_t kListWord = 36;  // word of the bank's data table
constexpr uint32_t kNumber = 12;    // s16 link number
constexpr uint32_t kBank = 14;      // s16 bank number
constexpr uint32_t kBytes = 16;     // the part of a link record read
}  // namespace bank_link

// The door event flags of door n.
constexpr int32_t door_open_flag(uint32_t n) { return 500 + static_cast<int32_t>(n); }
constexpr int32_t door_full_flag(uint32_t n) { return 600 + static_cast<int32_t>(n); }
constexpr int32_t door_opening_flag(uint32_t n) { return 700 + static_cast<int32_t>(n); }

// Guest address of head i and of record i.
GuestAddr door_head_at(uint32_t i);
GuestAddr door_record_at(uint32_t i);

// Starts a scene animation on a part of a bank's data table: track group 1 only, the speed
// factor in f12, the five further words (play bit 1, stop, play bit 0, target kind, character)
// in the outgoing stack slots.
struct DoorAnimation {
  uint64_t key = 0;  // 0: the part is given by its index
  GuestAddr table = 0;
  int32_t start = 0, end = 0;
  uint32_t part = 0;
  float speed = 1.0f;
  uint32_t further[5] = {0, 0, 0, 1, 0};
};
void door_scene_animation(Ctx* ctx, const DoorAnimation& a);
// The data table of a bank, 0 for a bank outside 0-85 or without data.
GuestAddr door_bank_table(int32_t bank);
// The name key of part `part` (low 16 bits) of the door bank's model-part table; 0 when the
// bank has no table.
uint64_t door_part_key(int32_t bank, uint32_t part);

// A kind pair of the long set-up's arguments read (its two numbers, the kind's flag written),
// taken from the frame's work share: the pairs run to the 16-bit count of a script's text.
// Nanoseconds of the optimised build, every text at a place of its own (the caches emptied
// first, bench/object_list_walks_bench.cpp), rounded up, less what the C library's atoi takes
// itself for each text's bytes.
inline constexpr uint64_t kDoorKindPairUnits = 140;  // measured 138 to 260 (349 once), of which atoi takes 120

// Which ending the long set-up's lookups of kind k's two parts add to the name: the first
// (the text at 0x1936EC8), the second (at 0x1936ED0), or no lookup at all. The game's code
// chooses it through a jump table over the kind; which case each word of the table selects is
// read from the code of tkXDTrg_ActorProc_Ini once it is loaded (derive_door_kind_forms).
// Until then, or when the code does not show it plainly, no kind parts are looked up.
enum class DoorKindForm : uint8_t { kNone, kFirst, kSecond };
// Kind k's form (k = 0..5); none when not read from the code.
std::optional<DoorKindForm> door_kind_form(uint32_t kind);
void set_door_kind_forms(const std::array<DoorKindForm, kMonsterKinds>& forms);
void reset_door_kind_forms();
// Reads the forms from tkXDTrg_ActorProc_Ini's code: true when every kind's table word is a
// case of that function that names one ending (and looks its parts up) or neither; otherwise
// nothing is taken and the reason is logged.
bool derive_door_kind_forms();

// Once-only guard logs of the door code; tests reset them.
enum class DoorGuard : uint32_t {
  kSelector, kNoHead, kNoRecord, kLongChain, kBadIndex, kPairKind, kPairValue, kMonKind, kMonValues, kMonCount,
  kShortCount, kLinkWalk, kBranch, kFormTable, kNeighbours, kBankWalk, kAiSlot, kDelayCell, kSceneCharacter, kCount
};
void door_guard_log(DoorGuard g, const char* text);
void door_guards_reset_for_tests();

}  // namespace gm3::game
