// The model-part table of a bank: a 64-byte header followed by 896-byte ModelPart records,
// and the per-bank tables of the loaded bank data that lead to it.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game {

constexpr uint32_t kBankCount = 86;

// Per bank the guest address of the bank's data table (0 = none).
inline constexpr GuestArray<uint32_t> All_table_TBL{0x019416A0, kBankCount};
// Per bank the guest address of the bank's model-part table.
inline constexpr GuestArray<uint32_t> pModelPartsHeader{0x01940380, kBankCount};

// The data table of a bank: the table that heads a shape or room file (file offset 128),
// which All_table_TBL points at once the bank is loaded; its words by offset. Scene and
// character banks share the words up to +184; from +188 on only a scene's table has the words
// named here, except +192 (below). Where a word means one thing for one kind of bank and
// another for another, each meaning has its own name on one line.
namespace bank_table {
constexpr uint32_t kAmbientColor = 0;        // four floats
// Word +16: four floats a model part, the part's colour entry, whose fourth float is the part's
// fade to the draw; ti emitters read the same entries as their base positions.
constexpr uint32_t kPartColours = 16, kBasePositions = 16;
constexpr uint32_t kBaseObjectCount = 20;    // u32 entries of the base object array (+72)
// Zero-ended QelPs2Object address lists; 0 = none. LinkMatrixTree links the first one to the
// model parts, and its word n is the object of number n.
constexpr uint32_t kObjectList0 = 24;
constexpr uint32_t kObjectList1 = 28;
constexpr uint32_t kHitData = 32;
constexpr uint32_t kDetectorShapes = 36;
constexpr uint32_t kObjectFactor = 40;       // address of a record, float factor at +8
constexpr uint32_t kModelParts = 44;
// What a value track's pattern reaches: u32 words by the track's index; 4-byte groups
// (pattern_group, animation.h) of s16 object numbers; the object numbers, each an index into
// the first object list.
constexpr uint32_t kPatternWords = 48, kPatternGroups = 64, kPatternObjects = 68;
constexpr uint32_t kBaseObjects = 72;        // address of the base object array
constexpr uint32_t kTriggerData = 76;        // address of the TriggerData head
constexpr uint32_t kStrawInfo = 80;          // address of the strand block
constexpr uint32_t kRoomSounds = 84;         // the scene's sound objects
constexpr uint32_t kEmitters = 88;           // the ss particle section (emitter objects); 0 = none
constexpr uint32_t kReflections = 92;        // the reflection maps
constexpr uint32_t kObjectList2 = 96;        // the refraction object list
constexpr uint32_t kBumpIndexes = 100;       // s16 indexes into the first object list, ended by -1
constexpr uint32_t kPendulums = 104;         // the pendulum chains
constexpr uint32_t kShadowVolumeWork = 108;  // the ShadowVolumeWork block; 0 = the bank casts no shadow
constexpr uint32_t kPartValues = 112;        // a float per model part
constexpr uint32_t kLosFades = 116;           // LosFadeEntry array, ended by -1; 0 = none
// Zero-ended TiParticleEmitter address lists: the plain emitters and the refraction emitters
// (the only ones whose refractive-index curve, emitter +100, is a link); 0 = none.
constexpr uint32_t kTiEmitters = 120;
constexpr uint32_t kRefractionEmitters = 124;
constexpr uint32_t kDistanceFades = 128;     // DistanceFadeEntry array, ended by -1; 0 = none
constexpr uint32_t kAngleFades = 132;        // AngleFadeEntry array, ended by -1; 0 = none
constexpr uint32_t kLensFlares = 136;
constexpr uint32_t kTexFileSets = 140;      // the TexFileSetHeader; 0 = none
constexpr uint32_t kHitShapes = 144;        // the pendulum chains' collision shapes
constexpr uint32_t kWind = 152;
constexpr uint32_t kLightBelts = 160;
// Word +184: a scene's fog control data (FogCtrlAddr), a character bank's MortionInfo table.
constexpr uint32_t kFogControl = 184, kMotionInfo = 184;
constexpr uint32_t kBehavior = 188;          // address of the bank's BehaviorRecord
// Word +192 leads to a block that depends on the bank's kind: a scene's camera table (CamTable)
// and its follower list, a character bank's BrainParamTable, a strand bank's SeekBarSourceList.
constexpr uint32_t kCameras = 192, kFollowers = 192, kBrainParams = 192, kSeekBarSources = 192;
constexpr uint32_t kPoles = 196;             // the navigation pole record
constexpr uint32_t kMirrorTable = 204;       // address of the MirrorTable; 0 = no mirrors
constexpr uint32_t kSearchObjects = 216;     // address of the SearchObjectList
constexpr uint32_t kSeatArrange = 220;       // address of the SeatArrangeInfo
constexpr uint32_t kGroupPortals = 224;
constexpr uint32_t kSeekBarSet = 232;        // run time: address of the SeekBarSet, 0 = none (set to 0 at load)
constexpr uint32_t kBytes = 236;
// Word `offset` of a data table, 0 (none) when the data table does not hold it in the game's
// memory: a null or small table address, or one past memory's end.
inline uint32_t word(GuestAddr data, uint32_t offset) {
  return game_record_present(data, uint64_t{offset} + 4) ? mem_read32(data + offset) : 0;
}
}  // namespace bank_table

// The model-part table's header.
namespace model_parts {
constexpr uint32_t kPartCount = 2;     // u16
constexpr uint32_t kFirstRecord = 64;
constexpr uint32_t kRecordBytes = 896;
namespace detail {
constexpr GuestAddr record_address(GuestAddr table, uint32_t n) { return table + kFirstRecord + kRecordBytes * n; }
}  // namespace detail
// Record n of a table (its address as the game's code reckons it, in 32 bits), or 0 where that
// record does not lie wholly in the game's memory: what a damaged table or part number names
// there is no record, and every reader's check of 0 sees that.
constexpr GuestAddr record(GuestAddr table, uint32_t n) {
  const GuestAddr r = detail::record_address(table, n);
  return game_record_present(r, kRecordBytes) ? r : 0;
}
// What a record of a table costs a walk that reads a field of it (its level, its key): the
// record's cache miss, measured at 7 ns over a table of memory's worth of records
// (bench/matrix_tree_bench.cpp), rounded up.
inline constexpr uint64_t kRecordReadUnits = 8;
// Whether a table's header (its count and its lookup cache) lies in the game's memory. A table
// address comes from bank data: one in the kernel's memory or past memory's end is no table, as
// 0 is.
inline bool header_present(GuestAddr table) { return game_record_present(table, kFirstRecord); }
// Record n of a table whose header and record (its first `bytes` bytes) lie in the game's
// memory, else 0; the record number is not held to the table's count.
inline GuestAddr record_present(GuestAddr table, uint32_t n, uint32_t bytes = kRecordBytes) {
  if (!header_present(table)) return 0;
  const GuestAddr r = detail::record_address(table, n);
  return game_record_present(r, bytes) ? r : 0;
}
// Record n of a table whose header lies in the game's memory, when n is below its count and the
// record lies in the game's memory, else 0.
inline GuestAddr counted_record(GuestAddr table, int64_t n, uint32_t bytes = kRecordBytes) {
  if (!header_present(table) || n < 0 || n >= mem_read16(table + kPartCount)) return 0;
  return record_present(table, static_cast<uint32_t>(n), bytes);
}
}  // namespace model_parts

// ModelPart. Records are in hierarchy pre-order; a negative level ends the table.
namespace model_part {
constexpr uint32_t kLevel = 0;         // s16 depth; negative = end of the table
constexpr uint32_t kType = 2;          // s8 (27 = joint part)
constexpr uint32_t kDrawWord = 4;      // u32 the draw routines copy into each object's GAobject
constexpr uint32_t kBuildFlags = 3;    // byte: bit 0 change request, bit 1 refreshed
constexpr uint32_t kChangeFlags = kBuildFlags;  // bit 0 = change request
constexpr uint32_t kChangeRequest = 1;
constexpr uint32_t kNameKey = 8;       // u64 NameHash64
constexpr uint32_t kFlags = 16;        // u32; bit 0 = switched off
constexpr uint32_t kOffBit = 1;
constexpr uint32_t kGroupNo = 20;      // s16 navigation group
constexpr uint32_t kRefractionStrength = 24;  // s16, in units of 1/16384
constexpr uint32_t kBumpHeight = 26;          // s16, in tenths
constexpr uint32_t kRefPoint = 32;     // FVector in the part's own coordinates
constexpr uint32_t kPreMatrixSource = 64;    // FMatrix rest pose; column 3 holds other fields
constexpr uint32_t kBufferedScaleX = 76;     // f32 (pre-matrix source [0][3])
constexpr uint32_t kBufferedScaleY = 92;     // f32 ([1][3])
constexpr uint32_t kBufferedScaleZ = 108;    // f32 ([2][3])
constexpr uint32_t kPreMatrixSwitch = 124;   // f32: 1.0 = L2W is pre-matrix x tree matrix
constexpr uint32_t kLocalMatrixSource = 128; // FMatrix rest pose; [0][3] is the parent pointer
constexpr uint32_t kParentMatrix = 140;      // u32 address of the matrix the part is built on
constexpr uint32_t kScaleSource = 192;       // FVector
constexpr uint32_t kExtraSource = 208;       // FVector
// The alpha fades of a scene's objects: the authored alpha and the three fade values.
constexpr uint32_t kBaseAlpha = 224;     // f32
constexpr uint32_t kLosFade = 228;       // f32
constexpr uint32_t kDistanceFade = 232;  // f32
constexpr uint32_t kAngleFade = 236;     // f32
constexpr uint32_t kWorldPos = 240;    // FVector
constexpr uint32_t kBufferedScaledL2V = 256;  // FMatrix, drawn objects use it
constexpr uint32_t kBufferedL2V = 320;        // FMatrix
constexpr uint32_t kBufferedViewMarker = 332; // f32, [0][3] of the buffered L2V matrix
constexpr uint32_t kWorldMatrix = 384; // FMatrix, rows at +384, +400, +416, +432 (the L2W matrix)
constexpr uint32_t kL2W = kWorldMatrix;
constexpr uint32_t kBufferedL2W = 448;  // FMatrix
constexpr uint32_t kTreeMatrix = 512;   // FMatrix, the matrix the children are built on
constexpr uint32_t kPreMatrix = 576;    // FMatrix
constexpr uint32_t kLocalMatrix = 640;  // FMatrix
constexpr uint32_t kOffset = 688;      // three floats
constexpr uint32_t kScale = 704;       // f32 x, y, z (+704, +708, +712)
constexpr uint32_t kExtraVector = 720; // FVector
constexpr uint32_t kLightVector = 736; // FVector
constexpr uint32_t kPrevWorldPos = 752; // FVector
constexpr uint32_t kScaledL2V = 768;   // FMatrix
constexpr uint32_t kL2V = 832;         // FMatrix
constexpr uint32_t kViewMarker = 844;  // f32: 0.0 = needs view matrices, 1.0 = does not
// The view matrices lie back to back in both sets: one 128-byte move copies both.
constexpr uint32_t kViewMatricesBytes = 128;

// Type-specific fields (+48 .. +63).
// Look-at part (type 20).
constexpr uint32_t kLookAtAxisMode = 52;     // byte handed to the look-at routine
constexpr uint32_t kLookAtKind = 53;         // s8: 0 same table, 1/3 character or camera, 2 own scene
constexpr uint32_t kLookAtIndex = 54;        // s16: part index (kind 0) or character slot
constexpr uint32_t kLookAtKey = 56;          // u64 name key of the target part
constexpr int16_t kLookAtCamera = 1000;      // target index: the camera's position
constexpr int16_t kLookAtDefault = -1;       // target index: the default target
// Attached part (type 30).
constexpr uint32_t kAttachBank = 48;         // s16 bank of the model to attach to
constexpr uint32_t kAttachIndex = 50;        // u16 cached part index in that bank; 0 = not looked up
constexpr uint32_t kAttachKeep = 52;         // u16: 0 = attach once, then switch the part off
constexpr uint32_t kAttachKey = 56;          // u64 name key of the part to attach to
// Omni-light part (type 4).
constexpr uint32_t kOmniRunning = 48;        // s32: non-zero while a range change runs
constexpr uint32_t kOmniStepsLeft = 52;      // s32 steps before the final one
constexpr uint32_t kOmniTargetRange = 56;    // f32
constexpr uint32_t kLightRangeBase = 28;     // f32: the light vector's w after a refresh
constexpr uint32_t kRangeFactor = 748;       // f32: w of the light vector, 1 / range

// Flags byte bits.
constexpr uint8_t kRefreshed = 2;

// Part types with special handling.
constexpr int8_t kTypePoint = 1;        // no matrices of its own
constexpr int8_t kTypeKeepScale = 3;
constexpr int8_t kTypeOmniLight = 4;
constexpr int8_t kTypeDirectionLight = 5;
constexpr int8_t kTypeLookAt = 20;
constexpr int8_t kTypeKeepWorldPos = 23;
constexpr int8_t kTypeAttached = 30;
constexpr int8_t kTypeNoDepthLayers = 9;  // never drawn in the depth-of-field layers
}  // namespace model_part

// The walks over a table stop at a negative level and never run past this many records: the
// table's count of parts is 16 bits, and its ending record follows them (65,536 records of 896
// bytes are more than guest memory holds, so a walk meets the end of memory first). For part
// tables only: other lists of a bank keep their own bounds.
constexpr uint32_t kModelPartWalkLimit = 65536;
// The deepest level the linking stacks (32 entries) hold; deeper levels are held here.
constexpr int32_t kModelPartMaxLevel = 30;


}  // namespace gm3::game
