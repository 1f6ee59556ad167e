// The game's character records: 35 records of 1408 bytes, record n for character number n
// (0 is the player), shared by nearly every game subsystem by offset.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace character {
constexpr GuestAddr kBase = 0x01A4BFC0;  // `Character`
constexpr uint32_t kCount = 35;
constexpr uint32_t kBytes = 1408;
constexpr GuestAddr record(uint32_t n) { return kBase + kBytes * n; }
inline bool valid(int32_t n) { return n >= 0 && n < static_cast<int32_t>(kCount); }

constexpr uint32_t kSlotNo = 0;           // s8: the record's own number; -1 = not set since reset
constexpr uint32_t kShapeBank = 2;        // s16: shape bank; -1 = none
constexpr uint32_t kBhvBank = 4;          // s16[10]: behaviour banks; -1 = empty slot
constexpr uint32_t kBhvBankSlots = 10;
constexpr uint32_t kShapeFile = 24;       // char[10]: the shape bank's file name
constexpr uint32_t kBhvFile = 34;         // char[10][10]: the behaviour banks' file names
constexpr uint32_t kFileNameBytes = 10;
constexpr uint32_t kCharFlags = 136;      // u32
constexpr uint32_t kPrevCharFlags = 140;  // u32: the flag word at the last view-matrix copy
constexpr uint32_t kInPlay = 1u << 31;
constexpr uint32_t kDrawn = 1u << 30;
constexpr uint32_t kPlayerControlled = 1u << 29;
constexpr uint32_t kRoomKey = 144;        // u64 NameHash64 of the room
constexpr uint32_t kPrevRoomKey = 152;    // u64
constexpr uint32_t kSceneNo = 160;        // s16: scene bank of the room; -1 = none
constexpr uint32_t kPrevPos = 176;        // FVector
constexpr uint32_t kPos = 192;            // FVector, w = 1.0
constexpr uint32_t kPrevFacing = 232;     // s32
constexpr uint32_t kFacing = 236;         // s32 Angle16 (65536 = one turn)
constexpr uint32_t kFloorFacingDot = 240; // f32 `floorFacingDot`: facing dotted with the floor's vector
constexpr uint32_t kFloorFlags = 244;     // u8 `floorFlags`: bit 0 the floor's light-reaction attribute
constexpr uint32_t kBrain = 252;          // u32 guest address of the BrainInfo record; 0 = none
constexpr uint32_t kGroupNo = 256;        // s16 navigation group; -1 = none
constexpr uint32_t kRoomEnterVar = 258;   // s8: low byte of global variable 32 at the last room change
// +272 .. +780: the movement-collision block (game/collision/collision.h has the box).
constexpr uint32_t kHitObb = 272;         // HitOBB, to +752 with its cell list
constexpr uint32_t kFallStep = 753;       // u8: gravity pulls by 3.0 x this
constexpr uint32_t kAirFrames = 754;      // u8: frames without floor, up to 254
constexpr uint32_t kFloorContact = 768;   // u32 HitObject of this frame's floor, 0 none
constexpr uint32_t kWallContact = 772;    // u32 HitObject of this frame's wall
constexpr uint32_t kPrevFloorContact = 776;  // u32, the previous frame's
constexpr uint32_t kPrevWallContact = 780;   // u32
constexpr uint32_t kCollisionState0 = kFallStep;
constexpr uint32_t kCollisionState1 = kAirFrames;
constexpr uint32_t kContact = kFloorContact;          // u32[2] contact records
constexpr uint32_t kCollisionWords = kPrevFloorContact; // u32[2]
constexpr uint32_t kBehaviorController = 784;  // to +1304, the player behaviour controller
constexpr uint32_t kPrevRootPos = 784;    // FVector
constexpr uint32_t kRootPos = 800;        // FVector, w at +812
constexpr uint32_t kPrevRootYaw = 816;    // s32 the root yaw of the previous frame
constexpr uint32_t kRootYaw = 820;        // s32 Angle16, 0..65535
constexpr uint32_t kFrameMove = 832;      // FVector `frameMove`: the root motion of this frame
constexpr uint32_t kMotionInfo = 848;     // u32 MortionInfo table; 0 = no controller
constexpr uint32_t kPadMoveWord = 852;    // 32-bit word of the movement by pad
constexpr uint32_t kRootMotionSwitch = 856;  // u8
constexpr uint32_t kPostureCode = 857;    // u8; 0xFF = no posture
constexpr uint32_t kTurnSpeed = 858;      // u16
constexpr uint32_t kBlendCount = 860;     // s32[6]
constexpr uint32_t kBlendLen = 884;       // s32[6]
constexpr uint32_t kPrevMotion = 908;     // s16[6]
constexpr uint32_t kCurrentMotion = 920;  // s16[6], one per track
constexpr uint32_t kMotionEnded = 932;    // u8[6]
constexpr uint32_t kBehaviorChangeFlag = 938;  // u8[6]
constexpr uint32_t kMotionRequests0 = 944;     // s16[42] requested motion; -1 = free entry
constexpr uint32_t kMotionRequests1 = 1028;    // s16[42] request kind
constexpr uint32_t kPlayPos = 1112;       // s32[6]
constexpr uint32_t kPlayLen = 1136;       // s32[6]
constexpr uint32_t kLastFloorVec = 1168;  // FVector: the floor surface's vector when last seen
constexpr uint32_t kLastFloorAttr = 1184; // u32 its attribute word
constexpr uint32_t kLastFloorPart = 1188; // s16 its model part; -1 = no floor
constexpr uint32_t kLastWallVec = 1200;   // FVector: the wall surface's vector when last seen
constexpr uint32_t kLastWallAttr = 1216;  // u32
constexpr uint32_t kLastWallPart = 1220;  // s16; -1 = no wall
constexpr uint32_t kLastWallRotY = 1232;  // s32 the Y angle then
constexpr uint32_t kLastWallPos = 1248;   // FVector the position then
constexpr uint32_t kAimPoint = 1280;      // FVector: the fixed aim point
constexpr uint32_t kAimMode = 1292;       // f32: exactly 1.0 = aim at kAimPoint, else at a model part
constexpr uint32_t kAimTurnSpeed = 1296;  // u16 Angle16 per tick
constexpr uint32_t kAimBankNo = 1298;     // u16 bank of the aimed model part
constexpr uint32_t kAimPartNo = 1300;     // s32; 0 = no aiming
constexpr uint32_t kScriptMotion = 1304;  // s32; -1 = the input analysis runs
constexpr uint32_t kAttackLanded = 1308;  // s32
constexpr uint32_t kIdleTicks = 1312;     // s32
constexpr uint32_t kHp = 1316;            // s32
constexpr uint32_t kMaxHp = 1320;         // s32
// The translucent and edge-shaded passes (game/screen_effects/).
constexpr uint32_t kTranslucenceMode = 1324;     // u8: bit 0 translucent, bit 1 edge-shaded
constexpr uint32_t kTranslucenceOpacity = 1328;  // f32 percent, 100 = fully visible
constexpr uint32_t kEdgeWidth = 1332;            // u8 pixels
constexpr uint32_t kEdgeSpeedX = 1334, kEdgeSpeedY = 1336;  // s16 added to the phases each frame
constexpr uint32_t kEdgeAngleX = 1338, kEdgeAngleY = 1340;  // u16 phases, 65536 = one turn
constexpr uint32_t kEdgeSwellX = 1342, kEdgeSwellY = 1344;  // s16 largest swell, pixels
constexpr uint32_t kEdgeHalves = kEdgeSpeedX;    // the six 16-bit edge fields from here
constexpr uint32_t kEdgeHalfCount = 6;
constexpr uint32_t kNamedParts = 1356;    // u32[8] ModelPart addresses
constexpr uint32_t kNamedPartCount = 8;
constexpr uint32_t kFootBits = 1388;     // u8 `footBits`: bit 0 = the foot placement acts
constexpr uint32_t kGhostPole = 1392;     // u32 guest address of the 16-byte ghost pole record
}  // namespace character

// The ghost pole record (16 bytes in the work heap).
namespace ghost_pole {
constexpr uint32_t kBlock = 12;  // u32 guest address of its second work-heap block
}  // namespace ghost_pole

// Each record's initial hit points (41 entries; 0..34 are used).
inline constexpr GuestArray<int32_t> Char_Init_MAX_HP{0x01939000, 41};
// The characters' camera-distance draw order; -1 = no entry.
inline constexpr GuestArray<int16_t> CharacterSortBuff{0x01940170, character::kCount};

// The same record under the names the utilities use.
inline constexpr GuestAddr kCharacter = character::kBase;
inline constexpr uint32_t kCharacterBytes = character::kBytes;
inline constexpr uint32_t kCharacterCount = character::kCount;
inline constexpr uint32_t kCharShapeBank = character::kShapeBank;
inline constexpr uint32_t kCharBhvBank = character::kBhvBank;
inline constexpr uint32_t kCharBhvBankCount = character::kBhvBankSlots;
inline constexpr uint32_t kCharFlagActive = character::kInPlay;
inline constexpr uint32_t kCharFlagHidden = character::kDrawn;
inline constexpr uint32_t kCharRoomKey = character::kRoomKey;
inline constexpr uint32_t kCharPrevRoomKey = character::kPrevRoomKey;
inline constexpr uint32_t kCharSceneNo = character::kSceneNo;
inline constexpr uint32_t kCharPrevPos = character::kPrevPos;
inline constexpr uint32_t kCharPos = character::kPos;
inline constexpr uint32_t kCharFacing = character::kFacing;
inline constexpr uint32_t kCharGroupNo = character::kGroupNo;
inline constexpr uint32_t kCharMortionInfo = character::kMotionInfo;
inline constexpr uint32_t kCharHp = character::kHp;
inline constexpr uint32_t kCharMaxHp = character::kMaxHp;
constexpr GuestAddr character_record(int32_t n) { return kCharacter + static_cast<uint32_t>(n) * kCharacterBytes; }

// The player's character number.
inline constexpr GuestGlobal<int32_t> Player_BankID{0x01941698};

}  // namespace gm3::game
