// Animation playback: the game data and record layouts that the animation math shares with
// its callers (tick counters, weights records, quaternions and the packed key kinds).
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/file_loading/objects.h"
#include "game/ga/ga_timers.h"
#include "game/ga/ga_types.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// ---- Frame ticks ---------------------------------------------------------------------
// A tick is a fifth of a vertical blank. The game-time set stands still while the game is
// paused; the global set always runs. All of them wrap modulo 2^32.
inline constexpr GuestGlobal<int32_t> gGlobalNextTicksInterval{0x0193CB08};
inline constexpr GuestGlobal<int32_t> gGlobalNextTicks{0x0193CB0C};
inline constexpr GuestGlobal<int32_t> gGlobalTotalTicks{0x0193CB10};
inline constexpr GuestGlobal<int32_t> gNextTicksInterval{0x0193CB18};
inline constexpr GuestGlobal<int32_t> gNextTicks{0x0193CB1C};
inline constexpr GuestGlobal<int32_t> gTotalTicks{0x0193CB20};
// The timer values at the last tick maintenance, placed by the executable's symbols.
inline DataSymbol last_frame{"last_frame"};
inline DataSymbol Globallast_frame{"Globallast_frame"};

// ---- Game data read by the rotation math -----------------------------------------------
// 4098 floats: entry i is the arc cosine of i / 4096 in binary-angle units.
inline constexpr GuestArray<float> ah_acos_table{0x0190A600, 4098};
// The unit matrix, 64 bytes.
inline constexpr GuestAddr kMatUnit = 0x01939E40;
// Kx, Ky, -, Kw of the matrix-to-quaternion formulas.
inline DataSymbol const_vector_A{"const_vector_A"};

// The 3D library's data that the animation code reads (the library owns them).
// ga_main_timer: game/ga/ga_timers.h.
// kGaSinCosTable: game/ga/ga_types.h.

// ---- Records ---------------------------------------------------------------------------
// Quaternion: four floats, 16-byte aligned; w is the scalar part.
inline constexpr uint32_t kQuatX = 0, kQuatY = 4, kQuatZ = 8, kQuatW = 12;

// InterpolationWeights: 16 bytes, 16-byte aligned.
inline constexpr uint32_t kWeightsW0 = 0;      // weight of the first value
inline constexpr uint32_t kWeightsW1 = 4;      // weight of the second value
inline constexpr uint32_t kWeightsAngle = 12;  // the slerp's angle (float), written by QuatSlerp

// Packed key kinds: sizes in bytes and field offsets.
inline constexpr uint32_t kZipFloatBytes = 2;   // ZipFloat0_7_9X, ZipFloat1_1_14X
inline constexpr uint32_t kZipQuatBytes = 8;    // four s16 components x, y, z, w
inline constexpr uint32_t kZipXyzBytes = 6;     // ZipTrans_XYZ, ZipNormal_XYZ, ZipVECTOR_XYZ
inline constexpr uint32_t kZipX = 0, kZipY = 2, kZipZ = 4;
inline constexpr uint32_t kZipUvBytes = 8;      // ZipUV: s16 u, v and two unscaled s16 fields
inline constexpr uint32_t kZipUvU = 0, kZipUvV = 2, kZipUvP = 4, kZipUvQ = 6;
inline constexpr uint32_t kZipUvRBytes = 8;     // ZipUV_R: float u at +0, v at +4 (2-byte aligned)
inline constexpr uint32_t kZipNormalFractionBits = 14;

// ---- Key tracks -------------------------------------------------------------------------
// AnimTrack: 32 bytes; tracks of a binding lie 32 bytes apart. Key k of a track lies at
// key 0 + k x key size; its s32 time (key frames) is at +0, its value from +8 (an FVector
// value at +16). Key 0 is the output key that each evaluation writes.
namespace anim_track {
constexpr uint32_t kKey0 = 0;        // u32 address of key 0
constexpr uint32_t kPacked = 4;      // u32: key size, vector flag, fraction bits
constexpr uint32_t kState = 8;       // s8: 0 stopped, 1 playing, 3 ended
constexpr uint32_t kType = 9;        // s8 value type
constexpr uint32_t kHint = 10;       // u16 key hint
constexpr uint32_t kKeyCount = 12;   // u16 N: keyframes 1..N
constexpr uint32_t kRate = 14;       // u8 play rate
constexpr uint32_t kMode = 15;       // u8: bit 0 reverse, bit 1 loop
constexpr uint32_t kStop = 16;       // s32 stop point (key frames)
constexpr uint32_t kRestart = 20;    // s32 loop restart point (key frames)
constexpr uint32_t kPosition = 24;   // s32 position (1/100 key frame)
constexpr uint32_t kFrameHistory = 28;  // u32: frames of the last two pose evaluations
constexpr uint32_t kBytes = 32;

constexpr uint32_t kKeySizeMask = 0x01FFFFFFu;
constexpr uint32_t kVectorFlag = 1u << 26;
constexpr uint32_t kFractionShift = 28;

constexpr uint8_t kModeReverse = 1;
constexpr uint8_t kModeLoop = 2;
constexpr uint8_t kModeAutoStart = 4;  // started, looping, at scene set-up

constexpr int8_t kStopped = 0;
constexpr int8_t kPlaying = 1;
constexpr int8_t kSceneStopped = 2;  // stopped by a scene stop
constexpr int8_t kEnded = 3;

constexpr uint32_t kKeyTime = 0;     // s32 of a key
constexpr uint32_t kKeyValue = 8;
constexpr uint32_t kKeyVector = 16;  // the FVector value of types 12 and 32
}  // namespace anim_track

// Value types of key tracks.
namespace value_type {
constexpr int kPreRotation = 11, kPreTranslation = 12, kScale = 13;
constexpr int kRotation = 31, kTranslation = 32;
constexpr int kFloat14 = 33, kNumber = 34, kVector = 41, kFloat9 = 42;
constexpr int kUv = 51, kPattern = 52, kVertices = 61, kNormals = 62, kAlpha = 72;
}  // namespace value_type

// RunEntry: 24 bytes; a key of type 61, 62 or 72 is a run of them from the key's start.
namespace run_entry {
constexpr uint32_t kShare = 4;    // s32 budget share
constexpr uint32_t kArray = 8;    // u32 array address (61, 62); copied word (72)
constexpr uint32_t kCount = 12;   // s32 element count
constexpr uint32_t kObject = 16;  // s32 object number
constexpr uint32_t kNumber = 20;  // s16 interpolated number (72)
constexpr uint32_t kBytes = 24;
}  // namespace run_entry

// ---- Behaviours -------------------------------------------------------------------------
// BehaviorRecord: a 16-byte header and N 8-byte part bindings.
namespace behavior {
constexpr uint32_t kNameKey = 0;       // u64
constexpr uint32_t kBindingCount = 8;  // s16
constexpr uint32_t kBindings = 16;
constexpr uint32_t kBindingBytes = 8;
// BehaviorPart
constexpr uint32_t kPartNo = 0;        // s16 model-part number
constexpr uint32_t kTrackCount = 2;    // s16
constexpr uint32_t kTracks = 4;        // u32 address of the first AnimTrack
constexpr GuestAddr binding(GuestAddr record, uint32_t i) { return record + kBindings + kBindingBytes * i; }
// A behaviour bank's data: from +64 a zero-ended list of BehaviorRecord addresses.
constexpr uint32_t kBankBehaviorList = 64;
}  // namespace behavior

// The animation fields of a model-part table's header.
namespace anim_header {
constexpr uint32_t kEndMode = 0;         // s8
constexpr uint32_t kBlendRemaining = 32; // s32 R
constexpr uint32_t kBlendDirection = 36; // s32 D
constexpr uint32_t kBlendLength = 40;    // s32 L
}  // namespace anim_header

// The 64-bit name key of a character's positioning part.
inline constexpr uint64_t PositioningPartKey = 0x74DDA77D0CBCF0C2ull;

// ---- Animation history ------------------------------------------------------------------
// The array of recorded requests and its counts, placed by the executable's symbols.
inline DataSymbol lpEAS{"lpEAS"};      // u32 array address, 0 = none
inline DataSymbol iEASnum{"iEASnum"};  // s32 capacity in entries
inline DataSymbol iEASidx{"iEASidx"};  // s32 entries recorded
// AnimationHistoryEntry: 16 bytes.
namespace history_entry {
constexpr uint32_t kBehavior = 0;   // u32
constexpr uint32_t kBankTable = 4;  // u32
constexpr uint32_t kSignedRemaining = 8;  // s32 R x D
constexpr uint32_t kLength = 12;    // s32 L
constexpr uint32_t kBytes = 16;
constexpr uint32_t kGrowth = 16;    // entries added at a time
}  // namespace history_entry

// ---- What the value tracks write --------------------------------------------------------
// The data table's words that lead from a value track to the bank's objects are bank_table's
// (model_part.h): kObjectList0, kPatternWords, kPatternGroups and kPatternObjects. A pattern
// group: the first of its object numbers and how many.
namespace pattern_group {
constexpr uint32_t kFirst = 0, kCount = 2, kBytes = 4;
}  // namespace pattern_group

// The model-part fields that value tracks write (the transforms are the pose tracks').
namespace anim_part {
constexpr uint32_t kPackedValue = 24;  // s16, a ZipFloat1_1_14X kept packed (type 33)
constexpr uint32_t kNumber = 26;       // s16 integer (type 34)
}  // namespace anim_part

// The object fields that value tracks write.
namespace anim_object {
constexpr uint32_t kDrawRecord = qel_ps2_object::kDrawRecord;  // QelPs2Object: the GAobject
constexpr uint32_t kPatternWord = 8;     // QelPs2Object: address of the word a pattern sets
constexpr uint32_t kVertices = ga_object::kVertices;  // GAobject: FVector per vertex
constexpr uint32_t kNormals = 100;       // GAobject: a 16-byte header, then FVector per vertex
constexpr uint32_t kColours = 108;       // GAobject: a 16-byte header, then 4 bytes per vertex
constexpr uint32_t kBlockHeader = 16;
constexpr uint32_t kColourBytes = 4;
constexpr uint32_t kAlphaByte = 3;
constexpr uint32_t kU = 120, kV = 124;   // GAobject: floats
}  // namespace anim_object

// Value-track keys: the fields past a key's time.
namespace value_key {
constexpr uint32_t kUvGroup = 28;        // s16 pattern group of a UV key (type 51)
constexpr uint32_t kPatternIndex = 8;    // u16 (type 52)
constexpr uint32_t kPatternGroup = 10;   // s16 (type 52)
}  // namespace value_key

// The packed word of a run track (types 61, 62, 72): bit 25 marks skipped elements.
namespace anim_track {
constexpr uint32_t kSkipFlag = 1u << 25;
constexpr int32_t kPackedSkipMarker = -32768;  // x of a packed element that is left alone
}  // namespace anim_track

// ---- Replay -------------------------------------------------------------------------------
// The frames the history replay has run.
inline constexpr GuestGlobal<int32_t> FrameCounter{0x0194494C};
// The follower list of a bank's data table: +0 the array of 32-byte followers, +12 their
// count (s8). A follower takes a word of a model part's buffer after each replay.
namespace follower {
constexpr uint32_t kListArray = 0;
constexpr uint32_t kListCount = 12;  // s8
constexpr uint32_t kWord = 8;        // u32 written
constexpr uint32_t kPartNo = 14;     // s16 model-part number
constexpr uint32_t kBytes = 32;
}  // namespace follower
// The name key of the behaviours whose replay feeds the followers.
inline constexpr uint64_t kFollowerBehaviorKey = ~0ull;

// ---- What the executor's steps cost ------------------------------------------------------
// Every track an executor call visits, every key its searches step over, every object of a group
// and every run item and element it writes lies in the game's memory, and a behaviour may name
// the same ones again and again: each takes its cost from the frame's work share
// (runtime/core/work_share.h), and once the share is spent the walk ends where it stands, the
// rest of the behaviour not applied. The costs are nanoseconds of the optimised build, measured
// over the dearest case of each step with its records scattered over memory, every step missing
// the cache (bench/behaviour_walks_bench.cpp, the *Scattered benches, at a load of 28 on 15
// cores: the lower of the repeats), rounded up. A track is charged by its kind: a visit, then
// what its evaluation and application cost.
namespace anim_exec {
// A track visited: read, weighed, its frame history kept (the pose and positioning modes), or
// read and its state tested (the run mode).
inline constexpr uint64_t kTrackVisitUnits = 120;  // measured 118
// A binding visited: its track range and model part read and checked (22.8 ns the dearest of the
// modes, a positioning walk over bindings that name no tracks), and the skip of a binding that
// names a part past the table's count said in the log (199 ns more: bench/behaviour_walks_bench.cpp
// BM_BindingPassedOver), so that a behaviour of 32,767 bindings that play nothing takes its walk.
inline constexpr uint64_t kBindingVisitUnits = 25;
inline constexpr uint64_t kBindingSkipSaidUnits = 200;
inline constexpr uint64_t kRunVisitUnits = 60;     // measured 57
// A track evaluated at its position with its pose applied: a rotation, plainly or blended from
// the present pose; a translation or scale, plainly or blended; a track of a type that writes no
// pose, evaluated only.
inline constexpr uint64_t kRotationUnits = 550;          // measured 550 past the visit
inline constexpr uint64_t kRotationBlendedUnits = 950;   // measured 950
inline constexpr uint64_t kVectorPoseUnits = 400;        // measured 395
inline constexpr uint64_t kVectorPoseBlendedUnits = 500; // measured 496 (a scale 477)
inline constexpr uint64_t kEvaluatedUnits = 240;         // measured 239
// A value applied, plainly or blended (a packed float's blend the dearest; the objects, items
// and elements that UV, pattern and run tracks write are charged on their own below).
inline constexpr uint64_t kValueUnits = 130;         // measured 129 (a vector)
inline constexpr uint64_t kValueBlendedUnits = 330;  // measured 327 (263 a number, 279 a vector)
// The positioning part's value evaluated and put in its matrix: a rotation, a translation.
inline constexpr uint64_t kPositioningRotationUnits = 580;     // measured 575
inline constexpr uint64_t kPositioningTranslationUnits = 270;  // measured 265
// A word of a key copied whole (a value type with no blend of its own), its source anywhere in
// the guest's address space: the dearest, a key read through the hardware registers' slow path
// (bench/behaviour_walks_bench.cpp BM_WholeKeyCopy), rounded up.
inline constexpr uint64_t kKeyCopyWordUnits = 2;
// A key a search steps over (keys of 384 bytes, each on its own cache line).
inline constexpr uint64_t kKeyStepUnits = 15;  // measured 14.2 (6.9 for keys of 96 bytes)
// A run item read, and each element it writes (a blended packed position, the dearest).
inline constexpr uint64_t kRunItemUnits = 120;    // measured 118 (its object of its own)
inline constexpr uint64_t kRunElementUnits = 19;  // measured 18.2 to 19.0 (7.6 a blended alpha)
// An object of a UV group blended, or written plainly, and an object of a pattern group.
inline constexpr uint64_t kUvObjectBlendedUnits = 280;  // measured 279 (321 in another run)
inline constexpr uint64_t kUvObjectUnits = 100;         // measured 96
inline constexpr uint64_t kGroupObjectUnits = 60;       // measured 56.6 (64.2 in another run)
// A recorded request replayed with its executor call's own set-up, and a follower it updates.
inline constexpr uint64_t kReplayUnits = 230;   // measured 218
inline constexpr uint64_t kFollowerUnits = 35;  // measured 33.2
// An entry of a bank's behaviour list that asFindBehavior reads.
inline constexpr uint64_t kFindEntryUnits = 18;  // measured 17.0

// What a track's evaluation costs past its visit, by its kind: a pose type with its pose
// applied (plain or blended), any other type evaluated only.
inline constexpr uint64_t pose_units(int type, bool blend) {
  switch (type) {
    case value_type::kPreRotation:
    case value_type::kRotation:
      return blend ? kRotationBlendedUnits : kRotationUnits;
    case value_type::kPreTranslation:
    case value_type::kTranslation:
    case value_type::kScale:
      return blend ? kVectorPoseBlendedUnits : kVectorPoseUnits;
    default:
      return kEvaluatedUnits;
  }
}
inline constexpr uint64_t value_units(bool blend) { return blend ? kValueBlendedUnits : kValueUnits; }
inline constexpr uint64_t positioning_units(int type) {
  return type == value_type::kPreRotation || type == value_type::kRotation ? kPositioningRotationUnits
                                                                             : kPositioningTranslationUnits;
}
}  // namespace anim_exec

}  // namespace gm3::game
