// Movement collision and line of sight: the layouts of a bank's hit data, its hit polygons,
// a character's oriented box and the working records of the hit pass, with the globals the
// collision code shares. Every offset is named here once.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// HitData: the hit data block of a bank, reached through word +32 of the bank's data table.
// A scene bank (BankInfo kind 1) and a character bank (kind 2) lay it out differently.
namespace hit_data {
// Scene bank.
constexpr uint32_t kObjectList = 0;         // u32: zero-ended array of HitObject addresses
constexpr uint32_t kCheckList = 4;          // u32: array of HitObject addresses
constexpr uint32_t kCheckCount = 8;         // s32
constexpr uint32_t kStaticCell = 16;        // u32[64]: arrays of u16 objectList indexes
constexpr uint32_t kDynamicCell = 272;      // u32[64]
constexpr uint32_t kStaticCellCount = 528;  // u8[64]
constexpr uint32_t kDynamicCellCount = 592; // u8[64]
constexpr uint32_t kCellOffsetX = 656;      // f32: grid origin relative to part 0's x
constexpr uint32_t kCellOffsetZ = 660;      // f32
constexpr uint32_t kCellSizeX = 664;        // f32
constexpr uint32_t kCellSizeZ = 668;        // f32
constexpr uint32_t kSceneAttackVolumes = 672;  // u32: array of AtkHitData addresses
constexpr uint32_t kSceneAttackCount = 676;    // s32
constexpr uint32_t kDmgObjectList = 680;    // u32: the scene's damage volumes (hit polygons)
constexpr uint32_t kDmgObjectCount = 684;   // s32
constexpr uint32_t kSceneHitInfoCount0 = 688;  // s32: AtkHitInfo records of the scene's attacks
constexpr uint32_t kSceneHitInfoTable0 = 692;  // u32
constexpr uint32_t kSceneHitInfoCount1 = 696;  // s32: ScnHitInfo records of hits on its polygons
constexpr uint32_t kSceneHitInfoTable1 = 700;  // u32
// Character bank.
constexpr uint32_t kDamageVolumes = 0;      // u32: array of DmgHitData addresses
constexpr uint32_t kWholeBodyBox = 4;       // u32: an OBB around all damage volumes
constexpr uint32_t kAttackVolumes = 8;      // u32: array of AtkHitData addresses
constexpr uint32_t kColLocal = 12;          // u32: FVector array, points in their parts' frames
constexpr uint32_t kColWorld = 16;          // u32: FVector array, the same points in the world
constexpr uint32_t kColPart = 20;           // u32: s16 array, each point's model part
constexpr uint32_t kDamageCount = 24;       // u8
constexpr uint32_t kAttackCount = 25;       // u8
constexpr uint32_t kColCount = 26;          // u8
constexpr uint32_t kCharHitInfoCount0 = 28; // s32: AtkHitInfo records of the bank's attacks
constexpr uint32_t kCharHitInfoTable0 = 32; // u32
constexpr uint32_t kCharHitInfoCount1 = 36; // s32: DmgHitInfo records of hits on the bank
constexpr uint32_t kCharHitInfoTable1 = 40; // u32
constexpr uint32_t kCharBytes = 44;         // a character bank's record
constexpr uint32_t kSceneBytes = 704;       // a scene bank's record
}  // namespace hit_data

// The space-cell grid: 8 columns along x by 8 rows along z, cell = row * 8 + column.
namespace space_cells {
constexpr int32_t kColumns = 8;
constexpr int32_t kRows = 8;
constexpr uint32_t kCells = 64;
}  // namespace space_cells

// HitObject: one hit polygon of a scene (a rectangle or a triangle).
namespace hit_object {
constexpr uint32_t kLocalVertex = 0;    // FVector[4]
constexpr uint32_t kWorldVertex = 64;   // FVector[4]
constexpr uint32_t kLocalNormal = 128;  // FVector
constexpr uint32_t kWorldNormal = 144;  // FVector
constexpr uint32_t kMoveDelta = 160;    // FVector: how far a moving polygon's corners moved
constexpr uint32_t kLocalShape = 176;   // shape block, 112 bytes
constexpr uint32_t kWorldShape = 288;   // shape block, 112 bytes
constexpr uint32_t kPlaneDist = 400;    // f32: worldNormal . worldVertex[0]
constexpr uint32_t kFlags = 404;        // u32
constexpr uint32_t kPartIndex = 408;    // s16
constexpr uint32_t kKind = 410;         // s8
constexpr uint32_t kMaterial = 411;     // u8: what the polygon is made of (attack records)
constexpr uint32_t kDurability = 414;   // s8: worn down by attacks; 100 = never worn
constexpr uint32_t kBytes = 416;       // the record's extent
constexpr int32_t kKindMoving = 2;
constexpr int32_t kKindFixed = 3;

// The shape block, offsets within it. Rectangle: centre, unit edges u and v, half-lengths.
// Triangle: per side its midpoint, unit direction and half-length.
constexpr uint32_t kShapeCenter = 0;
constexpr uint32_t kShapeSideCenter = 0;  // FVector[3]
constexpr uint32_t kShapeAxisU = 48;
constexpr uint32_t kShapeAxisV = 64;
constexpr uint32_t kShapeSideDir = 48;    // FVector[3]
constexpr uint32_t kShapeHalfU = 96;
constexpr uint32_t kShapeHalfV = 100;
constexpr uint32_t kShapeSideHalf = 96;   // f32[3]

// Flag bits.
constexpr uint32_t kFlagTriangle = 0x40000000;
constexpr uint32_t kFlagNoLineOfSight = 0x10000000;
constexpr uint32_t kFlagInProcess = 0x02000000;  // never listed; the hit check's mark
constexpr uint32_t kFlagStopSlide = 0x01000000;
constexpr uint32_t kFlagNeverListed = 0x00800000;
constexpr uint32_t kFlagFloorForm = 0x00400000;  // slows a monster, stops a downward slide
constexpr uint32_t kFlagEnlarge = 0x00100000;
constexpr uint32_t kFlagNotPlayer = 0x00080000;
constexpr uint32_t kFlagPlayerOnly = 0x00040000;
}  // namespace hit_object

// HitOBB: a character's oriented box, at Character +272.
namespace hit_obb {
constexpr uint32_t kCorner = 0;        // FVector[8]
constexpr uint32_t kCenter = 128;      // FVector
constexpr uint32_t kAxisX = 144;       // FVector
constexpr uint32_t kAxisY = 160;
constexpr uint32_t kAxisZ = 176;
constexpr uint32_t kHalfExtent = 192;  // FVector: x, y, z half sizes
constexpr uint32_t kBoxBytes = 208;    // +0 .. +207, the part a build writes
constexpr uint32_t kPrevious = 208;    // the box of the build before
constexpr uint32_t kCellList = 416;    // u8[64]
constexpr uint32_t kCellCount = 480;   // u8
}  // namespace hit_obb

// HitCandidate: one character taking part in this frame's movement collision.
namespace hit_candidate {
constexpr uint32_t kRecord = 0;  // u32 Character address
constexpr uint32_t kRoom = 4;    // s16 room bank
constexpr uint32_t kBytes = 8;
}  // namespace hit_candidate

// HitContact: one contact of the all-objects test.
namespace hit_contact {
constexpr uint32_t kSlideVector = 0;   // FVector
constexpr uint32_t kRelativeMove = 16; // FVector
constexpr uint32_t kHitObject = 32;    // u32
constexpr uint32_t kApproach = 36;     // f32
constexpr uint32_t kBytes = 48;
constexpr uint32_t kTableEntries = 64;
}  // namespace hit_contact

// LosQuery and LosMultiQuery: the records of the line-of-sight queries.
namespace los_query {
constexpr uint32_t kStart = 0;       // FVector
constexpr uint32_t kEnd = 16;        // FVector
constexpr uint32_t kHitPoint = 32;   // FVector, written on a block
constexpr uint32_t kHitObject = 48;  // u32, written on a block
constexpr uint32_t kMultiList = 32;  // u32[255]
constexpr uint32_t kMultiCount = 1052;  // u32
constexpr uint32_t kMultiEntries = 255;
}  // namespace los_query

// Per bank: 1 once its moving hit polygons are in world coordinates and in the cells this frame.
inline constexpr GuestArray<uint8_t> gSceneL2WStatus{0x0193EEF0, kBankCount};
// The working pair of one character's movement collision: the position tested, the base.
inline constexpr GuestAddr ssHitNPos = 0x0193EF50;
inline constexpr GuestAddr ssHitBPos = 0x0193EF60;
// The re-check's step divisors by depth (game data).
inline constexpr GuestArray<uint16_t> ssPow_2data{0x019398D0, 16};
// The box builder's axis constant (game data): rows 1-3 are the box frame's axes.
inline constexpr GuestAddr kHitObbAxisConstant = 0x019398F0;

// The most entries a scene's check list can hold: it holds each polygon once, and polygons
// reach it only through the cells' u16 indexes into objectList. (The zero-terminated objectList
// itself has no count: its walks end at its 0 word or where it leaves game memory.)
inline constexpr uint32_t kHitWalkLimit = 65536;

}  // namespace gm3::game
