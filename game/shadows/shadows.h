// The shadow pass's globals, its copy of the view matrix and the helpers its functions share
// to reach a bank's shadow settings (the ShadowInfo fields of a BankInfo row, namespace
// shadow_info in bank_info.h).
#pragma once

#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// Order of the draw list's groups: 0 = B group first, 1 = W group first.
inline constexpr GuestGlobal<uint8_t> iShadowTransOrderBW{0x0193FA70};
// Non-zero once some bank has prepared a shadow volume this frame.
inline constexpr GuestGlobal<int32_t> iPleaseShadowDraw{0x0193FA74};
// The grouping of the darkening that the last draw-list rebuild decided: 0 one pass for the
// whole list, 1 a pass per bank (the values differ), 2 a pass per bank (asked for).
inline constexpr GuestGlobal<uint8_t> iShadowTransModeFin{0x0193FA78};
// The grouping the scripts ask for: 0 automatic, 1 a pass per bank.
inline constexpr GuestGlobal<uint8_t> iShadowTransMode{0x0193FA7C};
// The shadow pass's copy of the view matrix (an FMatrix, 64 bytes).
inline constexpr GuestAddr matrix_global_view_for_shadow = 0x0193C840;
inline constexpr uint32_t kMatrixBytes = 64;

// The picture's draw-buffer address, kept while the shadow pass draws into the effect buffer.
inline constexpr GuestGlobal<uint32_t> asSD_BackBufferAdd{0x0193C880};
// The effect buffer the pass draws its volumes into (GS word address; 512 x 448, 32-bit).
inline constexpr uint32_t kShadowEffectBuffer = 0xC0000;
// The draw command that clears the effect buffer (80 bytes of the executable's data: a cnt
// tag and the GIF packet it sends), queued at the start of every pass.
inline constexpr GuestAddr dc_EBclear_C = 0x01937D00;

// The shadow volume stock's state, one set for all banks: the plus and minus quads waiting
// for a partner (0 or 1 each, two 64-byte quad slots each) and the cursors of the list.
inline constexpr GuestGlobal<int32_t> iPcnt{0x0193BF04};
inline constexpr GuestGlobal<int32_t> iMcnt{0x0193BF00};
inline constexpr GuestAddr gMP = 0x0193BE80;
inline constexpr GuestAddr gMM = 0x0193BE00;
inline constexpr GuestGlobal<uint32_t> lpGA{0x0193BDA0};    // the next record slot
inline constexpr GuestGlobal<uint32_t> lpSVWP{0x0193BDC0};  // its position slot
inline constexpr GuestGlobal<uint32_t> lpSVWN{0x0193BDD0};  // its normal slot

// ShadowVolumeWork, a bank's shadow work block (data table word +108): the three areas of its
// shadow volume list.
namespace shadow_volume_work {
constexpr uint32_t kRecords = 0;    // u32 guest address: GAobject records, 128 bytes each
constexpr uint32_t kPositions = 4;  // u32 guest address: 128-byte position slots
constexpr uint32_t kNormals = 8;    // u32 guest address: 144-byte normal slots
// The per-frame outline buffers, one FVector per vertex (no size is given with them).
constexpr uint32_t kNearVertices = 12;  // u32 guest address: outline vertices in world space
constexpr uint32_t kFarVertices = 16;   // u32 guest address: the same pushed away from the light
constexpr uint32_t kLightRays = 20;     // u32 guest address: vertex minus light
constexpr uint32_t kSidePlanes = 24;    // u32 guest address: the side plane of the edge from each vertex
// Per shadow level L (0-7): the caster count (s32) at +28 + 8 L, the ShadowCaster list at +32 + 8 L.
constexpr uint32_t kCasterCount = 28, kCasterList = 32, kLevelBytes = 8;
constexpr int32_t kLevels = 8;
}  // namespace shadow_volume_work

// ShadowCaster, 16 bytes in the bank data: a capsule (two spheres on their axis) or a mesh, each
// placed by a model part.
namespace shadow_caster {
constexpr uint32_t kBytes = 16;
constexpr uint32_t kPlacingPart = 0;   // u16: the part whose world matrix and scale place it
constexpr uint32_t kFaceCount = 2;     // u16, mesh: faces in the face stream
constexpr uint32_t kFaceStream = 4;    // u32 guest address, mesh: the faces; 0 = a capsule
constexpr uint32_t kVertexCount = 8;   // u16, mesh: vertices
constexpr uint32_t kSwitchPart = 10;   // u16: the part whose enable bit switches the caster off
constexpr uint32_t kVertices = 12;     // u32 guest address of the vertex address list (capsule: A, B)
}  // namespace shadow_caster

// The shadow volume list: GAobject records whose byte +1 is the list's kind.
namespace shadow_volume_list {
constexpr uint32_t kRecordBytes = 128, kPositionSlotBytes = 128, kNormalSlotBytes = 144;
constexpr uint32_t kQuadBytes = 64;  // four FVector corners
// Record fields the stock writes over the template.
constexpr uint32_t kKind = 1;           // u8
constexpr uint32_t kIndexCount = 68;    // s32
constexpr uint32_t kVertexCount = 72;   // s32
constexpr uint32_t kIndexData = 80;     // u32 guest address
constexpr uint32_t kPositions = 96;     // u32 guest address
constexpr uint32_t kNormals = 100;      // u32 guest address
constexpr uint32_t kTexSt = 104;        // u32 guest address
constexpr uint32_t kColours = 108;      // u32 guest address
// Kinds: the end of the list, pairs and singles of plus and minus quads.
constexpr uint8_t kEnd = 0, kPlusPair = 1, kMinusPair = 2, kPlusSingle = 5, kMinusSingle = 6;
// asStockShadowVolume's modes.
constexpr int32_t kBegin = 0, kPlus = 1, kMinus = -1, kFinish = 2;
}  // namespace shadow_volume_list

namespace shadows {

// The grouping decisions of iShadowTransModeFin.
constexpr uint8_t kOnePass = 0, kPassPerBankByValues = 1, kPassPerBankAsked = 2;
// asShadowDrawing_CheckTransMode's commands (any value below 2 is a query).
constexpr int32_t kRebuild = 0, kQuery = 1, kNext = 2;

// Every draw-list bank walk: a bank's extra rows are passed over when its first row's state
// is above 0. A damaged row count below 1 still moves on by one row, and one past the table's
// end ends the walk, so the walk ends within the table.
template <typename F>
void for_each_bank_row(F&& visit) {
  // bound: a fixed table's size (the 86 rows of the bank table)
  for (int32_t i = 0; i < kBankInfoRowCount; ++i) {
    const GuestAddr row = bank_info_row(i);
    visit(i, row);
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (static_cast<int32_t>(mem_read32(row + kBankState)) > 0 && rows > 1)
      i += rows - 1 < kBankInfoRowCount - i ? rows - 1 : kBankInfoRowCount - i;
  }
}

// A bank's row is read only for banks 0-85.
inline bool bank_in_table(int32_t bank) { return bank >= 0 && bank < kBankInfoRowCount; }

inline int32_t character_bank(uint32_t c) {
  return static_cast<int16_t>(mem_read16(character::record(c) + character::kShapeBank));
}
inline uint32_t character_flags(uint32_t c) { return mem_read32(character::record(c) + character::kCharFlags); }

// The guards of the routines that index BankInfo or Character by a value they are handed:
// a negative bank quietly does nothing; a bank past the table or a character past the
// records is refused with one message per routine.
bool usable_bank(const char* routine, int32_t bank);
bool usable_character(const char* routine, int32_t c);

namespace polygon_units {
// The walk's costs from the frame's work share, ns of the optimised build, measured: a caster
// looked at (its parts and switch), one switched on placed (its matrix), a capsule outline vertex (placed, pushed out, its plane and quad),
// a mesh vertex (checked, placed, pushed out), a face looked at (its centre, normal and light
// test) and each vertex number it names, and an edge of a face that looks away from the light
// (its side plane and quad handed to the stock). A caster's parts at their dearest are records
// of their own in a table of thousands, missed in the caches: a caster passed over for its
// switched-off part 26-36 ns, one placed 112-173 ns with its look, over 8,192 casters each naming
// a part of its own of a table of 8,192, caches emptied first, beside a load of 105, six runs (the
// device shape sweep's shadow casters), rounded up with room.
inline constexpr uint64_t kCasterUnits = 50;
inline constexpr uint64_t kPlacingUnits = 150;
inline constexpr uint64_t kOutlineVertexUnits = 150;
// A mesh vertex at its dearest is a record of its own, missed in the caches: 95-220 ns a vertex
// over 32,768 vertices scattered over 12 MiB, caches emptied first, on a loaded machine (the
// device shape sweep's shadow meshes), the dearest taken.
inline constexpr uint64_t kMeshVertexUnits = 220;
inline constexpr uint64_t kFaceUnits = 110;
inline constexpr uint64_t kFaceNumberUnits = 2;
inline constexpr uint64_t kEdgeUnits = 220;
// A capsule's outline set up past its caster's placing (its centres placed, the light's
// direction and the axis measured), whether its outline is then made or passed over
// (geometry_walks_bench BM_ShadowCapsulesPassedOver: 116-184 ns a caster, of which the caster
// and its placing take 80, with one pair of centres for every caster). At its dearest each
// capsule's centre list and centres are records of their own, missed in the caches: 412 ns a
// caster over 8,192 capsules scattered over 12 MiB, caches emptied first, on a loaded machine
// (the device shape sweep's capsules), 330 past the caster and its placing, rounded up.
inline constexpr uint64_t kCapsuleUnits = 340;
}  // namespace polygon_units

// The shadow volume work block of a bank that casts a shadow this frame: a bank of the table
// whose light weight is above 0 and whose data table names a ShadowVolumeWork; 0 otherwise.
GuestAddr casting_work(const char* routine, int32_t bank);

// The draw list back to empty (both groups exhausted).
void clear_draw_list();

// The guards against damaged bank data say each thing once a run (until reset_for_tests):
// "<routine>: <text>", each routine's each text once.
void say_once(const char* routine, const char* text);

// Reads from the pass end's code where the game keeps the draw commands of its two
// effect-buffer draws; false (logged) when they are not found, and the pass end then leaves
// those two draws out.
bool derive_pass_end_draws();
void set_pass_end_draws_for_tests(GuestAddr add, GuestAddr subtract);
// For tests: the pass end's packets unbuilt and its draw commands not read.
void reset_pass_end_for_tests();

// For tests: the guards' log-once flags and the draw list back to their start.
void reset_for_tests();

}  // namespace shadows
}  // namespace gm3::game
