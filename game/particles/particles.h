// The two particle systems of the scene banks: the records of the ss emitters (a bank's
// particle section) and of the ti emitters (a bank's two ti emitter lists), their particles and
// rings, the per-bank tables, and the float steps their arithmetic shares.
//
// Particle time is counted in ticks, 300 to the second and 5 per vertical-sync period. Bank
// data gives life spans and warm-ups in tenths of a second (30 ticks each).
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/file_loading/objects.h"
#include "game/ga/float_steps.h"
#include "game/main/bank_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// ---- Per-bank tables (86 entries each) -----------------------------------------------------

// s32 per bank: the ticks during which the bank's ss particles stood still; the bank's
// particle time is its timer's total minus this.
inline DataSymbol ParticlePassTicks{"ParticlePassTicks"};
// u32 per bank: a gHeapJunc table of one word per emitter, emitter i's SsParticle array.
// (ParticleObject, bank_draw.h, is the table of the draw-record arrays.)
inline DataSymbol ParticleData{"ParticleData"};

// The value cache of the attribute curves: the last age interpolated and its results, shared
// by all getters and valid for one attribute pass (each pass clears it first).
inline DataSymbol cashTicks{"cashTicks"};      // s32 the age; -1 after a clear
inline DataSymbol cashIval0{"cashIval0"};      // s16 alpha
inline DataSymbol cashIval1{"cashIval1"};      // s8 colour r
inline DataSymbol cashIval2{"cashIval2"};      // s8 colour g
inline DataSymbol cashIval3{"cashIval3"};      // s8 colour b
inline DataSymbol cashFval0{"cashFval0"};      // f32 refractive index or pair value 0
inline DataSymbol cashFval1{"cashFval1"};      // f32 pair value 1
inline DataSymbol cashVECval0{"cashVECval0"};  // FVector ti size

// The constant the ti twist adds to the velocity before its cross product (x, y, z read).
inline DataSymbol vecOne{"vecOne"};

// A bank's particle section and its two ti emitter lists are zero-ended lists of record
// addresses, walked with list_word (runtime/core/memory.h).

// ---- Ss emitters ---------------------------------------------------------------------------

// SsParticleEntry (40 bytes): one word of the bank's particle section points at one. The draw
// pass reads the same record as a QelPs2Object.
namespace ss_entry {
constexpr uint32_t kTemplate = qel_ps2_object::kDrawRecord;   // GAobject copied into each slot
constexpr uint32_t kDrawCtrlArgs = qel_ps2_object::kDrawCtrlParams;  // 0 or 28 words + one u64
constexpr uint32_t kTbufferArgs = qel_ps2_object::kTexBufferParams;  // 0 or 11 words
constexpr uint32_t kEmitter = qel_ps2_object::kEmitter;       // SsParticleEmitter
constexpr uint32_t kPartIndex = 16;                           // u32 the emitter object
constexpr uint32_t kDrawObjects = 20;                         // capacity x 128-byte GAobject
constexpr uint32_t kParticles = 24;                           // capacity x 192-byte SsParticle
constexpr uint32_t kVertexBlocks = 28;                        // 0 or capacity x 32 bytes
constexpr uint32_t kTbufferData = qel_ps2_object::kEmitterExtra[1];
constexpr uint32_t kDrawCtrlData = qel_ps2_object::kEmitterExtra[2];
constexpr uint32_t kDrawCtrlWords = 28;   // then the 64-bit TEXA value at +112
constexpr uint32_t kDrawCtrlTexa = 112;
constexpr uint32_t kTbufferWords = 11;
constexpr uint32_t kBytes = 40;
}  // namespace ss_entry

// SsParticleEmitter.
namespace ss_emitter_field {
constexpr uint32_t kAcceleration = 0;    // FVector, half the physical acceleration
constexpr uint32_t kStartVelocity = 16;  // FVector in the emitter object's space
constexpr uint32_t kPart = 32;           // u32 the emitter object's ModelPart
constexpr uint32_t kLastEmitTicks = 36;  // s32; kNoEmissionYet until the first emission step
constexpr uint32_t kEmitRate = 40;       // f32 particles per 5 ticks
constexpr uint32_t kMesh = 44;           // u32 0 or the SsMeshEmitter
constexpr uint32_t kSizeCurve = 48, kAlphaCurve = 52, kUvCurve = 56, kColourCurve = 60;
constexpr uint32_t kLifeTicks = 64;      // s32
constexpr uint32_t kLifeSpan = 68;       // u16 tenths of a second
constexpr uint32_t kCapacity = ss_emitter::kCapacity;  // u16
constexpr uint32_t kHead = ss_emitter::kHead;          // u16 the oldest live slot
constexpr uint32_t kTail = ss_emitter::kTail;          // u16 the next birth's slot
constexpr uint32_t kVelocitySpread = 76;  // u8 percent
constexpr uint32_t kSizeSpread = 77;      // u8 percent
constexpr uint32_t kMotionKind = 78;      // u8
constexpr uint32_t kTwistAngle = 80;      // u16 Angle16
constexpr uint32_t kTwistRadius = 82;     // u16
constexpr uint32_t kGoalPart = 84;        // s32 0 = none
constexpr uint32_t kGoalPosition = 88;    // u32 the goal part's +240
constexpr uint32_t kWarmUpTicks = 92;     // s32
constexpr int32_t kNoEmissionYet = -100;
}  // namespace ss_emitter_field

// SsMeshEmitter.
namespace ss_mesh {
constexpr uint32_t kPartMatrix = 0;   // u32 the mesh part's matrix (ModelPart +448)
constexpr uint32_t kVertices = 8;     // u32 vertexCount FVectors, reordered by the vertex choice
constexpr uint32_t kPartIndex = 12;   // u16
constexpr uint32_t kVertexCount = 14; // u16
}  // namespace ss_mesh

// SsParticle (192 bytes); the slot's draw record +96 points at kPosition.
namespace ss_particle {
constexpr uint32_t kBytes = 192;
constexpr uint32_t kPosition = 64;       // FVector
constexpr uint32_t kSize = 80;           // x width, y height
constexpr uint32_t kDrawBlockBytes = 64; // +64..+127 come from the template's vertex block
constexpr uint32_t kVelocity = 128;      // FVector, world units a second
constexpr uint32_t kStartPosition = 144; // FVector
constexpr uint32_t kBaseWidth = 160, kBaseHeight = 164;  // f32
constexpr uint32_t kBirthTicks = 168;    // s32
constexpr uint32_t kLastTicks = 172;     // s32
constexpr uint32_t kSizeKey = 184, kAlphaKey = 186, kUvKey = 188, kColourKey = 190;  // u16
}  // namespace ss_particle

constexpr uint32_t kGaObjectBytes = 128;
constexpr uint32_t kSsVertexBlockBytes = 32;  // bytes +16..+31: four RGBA vertex colours
static_assert(kGaObjectBytes == kParticleBytes);

// The camera record a bank's particles are drawn with: its own below 6, else record 6.
constexpr uint32_t kCamRecordBytes = 448;
constexpr uint32_t kCamDrawMatrix = 64;  // the drawing copy of the view matrix

// ---- Ti emitters ---------------------------------------------------------------------------

// TiParticleEmitter (132 bytes, 16-byte aligned). The draw pass's names of the same bytes
// (bank_draw.h) are the ones aliased here.
namespace ti_emitter_field {
constexpr uint32_t kMotionKind = 0;      // u8
constexpr uint32_t kCharacterIndex = 1;  // s8: -1 none, else the character whose x, z place births
constexpr uint32_t kVelocitySpread = 2;  // u8 percent
constexpr uint32_t kSizeSpread = 3;      // u8 percent
constexpr uint32_t kLeafDrag = 4;        // s8 quarters
constexpr uint32_t kStartVelocity = 16;  // FVector, emitter space
constexpr uint32_t kAcceleration = 32;   // FVector
constexpr uint32_t kMesh = 48;           // u32 0 or the TiMeshEmitter
constexpr uint32_t kLifeSpan = 52;       // s32 tenths of a second
constexpr uint32_t kEmitCarry = 56;      // s32 ticks; negative: start over without emitting
constexpr uint32_t kEmitRate = 60;       // f32 particles per 5 ticks
constexpr uint32_t kPartIndex = ti_emitter::kBaseIndex;  // u16
constexpr uint32_t kGoalPartIndex = 66;  // u16 0 = none
constexpr uint32_t kCapacity = ti_emitter::kCapacity;    // u16
constexpr uint32_t kLiveCount = ti_emitter::kLive;       // u16
constexpr uint32_t kHead = ti_emitter::kOldest;          // u16
constexpr uint32_t kTail = 74;                           // u16
constexpr uint32_t kRefractiveIndex = 76;                // f32
constexpr uint32_t kDrawCtrlArgs = ti_emitter::kDrawKey;
constexpr uint32_t kTbufferArgs = ti_emitter::kTexture;
constexpr uint32_t kPartMatrix = 88;                     // u32 the part's ModelPart +448
constexpr uint32_t kSlots = ti_emitter::kRing;           // capacity x 128-byte TiParticle
constexpr uint32_t kSizeCurve = 96, kRefractiveIndexCurve = 100, kAlphaCurve = 104, kUvCurve = 108,
                   kColourCurve = 112;
constexpr uint32_t kTbufferData = ti_emitter::kTexPacket;
constexpr uint32_t kDrawCtrlData = ti_emitter::kDrawPacket;
constexpr uint32_t kGoalPosition = 124;  // u32 the goal part's +240
constexpr uint32_t kTwistAngle = 128;    // u16 Angle16
constexpr uint32_t kTwistRadius = 130;   // u16
constexpr uint32_t kFieldsEnd = 132;     // the fields above end here
constexpr float kDefaultRateBelow = 0.1f;
}  // namespace ti_emitter_field

// TiMeshEmitter.
namespace ti_mesh {
constexpr uint32_t kPartIndex = 0;    // s32
constexpr uint32_t kPartMatrix = 4;   // u32
constexpr uint32_t kVertexCount = 8;  // s32
constexpr uint32_t kUsedCount = 12;   // s32 vertices taken in this cycle
constexpr uint32_t kUsedFlags = 16;   // u32 vertexCount bytes, 1 = taken
constexpr uint32_t kVertices = 20;    // u32 vertexCount FVectors
}  // namespace ti_mesh

// TiParticle (128 bytes, one slot of an emitter's ring).
namespace ti_particle_field {
constexpr uint32_t kBytes = 128;
constexpr uint32_t kVelocity = 0;       // FVector
constexpr uint32_t kAcceleration = 16;  // FVector
constexpr uint32_t kColour = ti_particle::kOffset;  // FVector: x, y, z colour, w alpha
constexpr uint32_t kSize = 48;          // 3 x f32
constexpr uint32_t kDrawColour = 64;    // 4 x f32 the draw pass fills
constexpr uint32_t kLifeTicks = 80;     // s32
constexpr uint32_t kAgeTicks = 84;      // s32
constexpr uint32_t kRefractiveIndex = 88;  // f32
constexpr uint32_t kSizeKey = 92, kRefractiveIndexKey = 94, kAlphaKey = 96, kUvKey = 98, kColourKey = 100;  // s16
constexpr uint32_t kDrawObject = ti_particle::kDrawRecord;  // u32 its GAobject
constexpr uint32_t kMatrixBlock = 108;  // u32 its TiParticleMatrixBlock
constexpr uint32_t kPosition = 112;     // FVector at birth
}  // namespace ti_particle_field

// TiParticleMatrixBlock (192 bytes).
namespace ti_matrix_block {
constexpr uint32_t kLocalToWorld = 0, kLocalToView = 64, kRotationToView = 128;
constexpr uint32_t kBytes = 192;
}  // namespace ti_matrix_block

// ---- Shared steps ----------------------------------------------------------------------------

// The bank's data table, 0 for a bank outside 0..85 or one without a table.
inline GuestAddr particle_bank_table(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  return All_table_TBL.get(static_cast<uint32_t>(bank));
}

// Visits the emitters of the bank's two ti lists in order: visit(emitter, list) with list 0 for
// the plain list and 1 for the refraction list; a visit that returns false ends the walk. The
// lists' lengths come from the bank data: each emitter takes `units` from the frame's work share
// as `routine`'s before it is visited, and a share spent ends the walk there (the emitters not
// reached left as they are).
template <typename Visit>
void for_each_ti_emitter(GuestAddr table, uint64_t units, const char* routine, Visit visit) {
  const uint32_t words[2] = {bank_table::kTiEmitters, bank_table::kRefractionEmitters};
  for (uint32_t flag = 0; flag < 2; ++flag) {
    const GuestAddr list = mem_read32(table + words[flag]);
    if (list == 0) continue;
    for (uint32_t i = 0;; ++i) {
      const GuestAddr e = list_word(list, i);
      if (e == 0) break;
      if (!work_take(units, routine) || !visit(e, flag)) return;
    }
  }
}

// The address of ModelPart n of the bank (the table is not range-checked: bank data names
// its own parts).
inline GuestAddr particle_part(uint32_t bank, uint32_t n) {
  return model_parts::record(pModelPartsHeader.get(bank), n);
}

// A vector carried through a matrix with all four lanes: x row0 + y row1 + z row2 + w row3,
// each product and sum rounded and held to the float rules on its own, in that order.
inline fsteps::Vec carry_through(const fsteps::Vec& v, GuestAddr m) { return util::transform(v, m); }

// The length of x, y, z: (x x + y y) + z z, then the root, under the float rules.
inline float length_xyz(const fsteps::Vec& v) { return ps2_sqrt(util::square_sum(v)); }

// The random spread of a percentage s: r = tnRand(2s) - s, from -s to s - 1.
int32_t particle_spread_draw(Ctx* ctx, uint32_t percent);
// A start velocity's spread (percent not 0): L = |x, y, z| once, then x, y and z each
// + (r L) / 100 with a draw each; w kept.
void particle_velocity_spread(Ctx* ctx, fsteps::Vec& v, uint32_t percent);
// A size spread's factor (percent not 0): r / 100 + 1 with one draw.
float particle_size_factor(Ctx* ctx, uint32_t percent);
// An emitter's draw-control packet (28 words and a 64-bit word from draw_args, into
// draw_packet) and texture-buffer packets (11 words from tex_args, into tex_area); an
// argument block of 0 builds nothing.
void particle_packets(Ctx* ctx, GuestAddr draw_args, GuestAddr draw_packet, GuestAddr tex_args, GuestAddr tex_area);

// The guards against damaged particle records say each thing once a run: "particles: <text>",
// each text once.
void particle_say_once(const char* text);
// For tests: those guards say their things again.
void reset_particle_reports_for_tests();

// The curve searches' tables of key times, made for a curve the searches of one frame have
// stepped far over and kept for the rest of the frame: dropped by the frame's first particle
// step (ssParticle_main), by a bank's particle set-up and by tests.
void forget_particle_curve_tables();
// For tests: the curve searches say their thing again.
void reset_curve_reports_for_tests();
// The warm-ups the frame's share of work left part-way are carried to the emitter's next frame;
// a bank's particle set-up drops those of its emitters, and a new warm-up that of its emitter.
void forget_ss_warm_ups(uint32_t bank);
void forget_ss_warm_up(GuestAddr emitter);
// The keys that curve searches have stepped over one by one since the program started.
uint64_t particle_curve_steps();

}  // namespace gm3::game
