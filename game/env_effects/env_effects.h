// The environment effects' globals and the records of the loaded bank data that they read and
// rewrite. Used inside game/env_effects/ and by its tests.
#pragma once

#include <cstdint>

#include "game/animation/animation.h"  // kMatUnit, the unit matrix of the data image
#include "game/file_loading/bank_info.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

// The direction helpers' data of the game's data image.
constexpr GuestAddr kCharaDirectionConstant = 0x019389E0;  // FVector
constexpr uint32_t kDegreesPerRadianBits = 0x42652EE0;     // 57.2957763671875f

// Texture-file sets: the direction of the last load ahead of a double-buffered set (1 = the
// other buffer holds the next page, 0 = the previous one), one byte for every set of every bank.
inline constexpr GuestGlobal<uint8_t> page_set{0x0193CB4C};
// The page-file path prefix handed to every page load.
constexpr GuestAddr kTexFilePathPrefix = 0x01933860;

// TexFileSetHeader (bank data table +140).
namespace tex_file_header {
constexpr uint32_t kSets = 0;     // TexFileSetEntry array, ended by a record whose +0 is 0
constexpr uint32_t kPages = 4;    // TexFilePageList array
constexpr uint32_t kBuffers = 8;  // TexFileBufferList array
}  // namespace tex_file_header

// TexFileSetEntry, 20 bytes.
namespace tex_file_set {
constexpr uint32_t kIds = 0;          // s32 ids ended by -1
constexpr uint32_t kKind = 4;         // 0 = pages loaded from files, else compressed in the bank
constexpr uint32_t kPage = 8;         // s32 current page
constexpr uint32_t kPageList = 12;    // s32 index into the page lists
constexpr uint32_t kBufferList = 16;  // s32 index into the buffer lists
constexpr uint32_t kBytes = 20;
}  // namespace tex_file_set

// TexFilePageList and TexFileBufferList, 8 bytes each: a count and an array address.
namespace tex_file_list {
constexpr uint32_t kCount = 0;
constexpr uint32_t kArray = 4;
constexpr uint32_t kBytes = 8;
}  // namespace tex_file_list

// TexFileSlot, 24 bytes: one page buffer of a set.
namespace tex_file_slot {
constexpr uint32_t kHandle = 0;    // s32 queued load, -1 = none
constexpr uint32_t kBuffer = 4;    // where the page goes; the image address once shown
constexpr uint32_t kImageWords = 8;  // three words copied to the image record's +32, +36, +40
constexpr uint32_t kLinkedWord = 20;  // stored through the image record's +48
constexpr uint32_t kBytes = 24;
}  // namespace tex_file_slot

// TBufferImage: the image record a texture's upload packet is built from.
namespace tbuffer_image {
constexpr uint32_t kImage = 28;
constexpr uint32_t kWords = 32;       // +32, +36, +40
constexpr uint32_t kLinkedWordAddress = 48;
}  // namespace tbuffer_image

// scene_alpha_anim: one 20-byte record per bank, the bank's ambient colour animation.
namespace scene_alpha {
constexpr uint32_t kActive = 0;  // s32, non-zero while the animation runs
constexpr uint32_t kFrames = 4;  // s32 frames left
constexpr uint32_t kTarget = 8;  // f32 red, green, blue
constexpr uint32_t kBytes = 20;
}  // namespace scene_alpha

// CharAmbChangeEntry, 28 bytes: a request to change a character's ambient colour, and each of
// the three running-change slots of CharAmbChangeFlag.
namespace ambient_change {
constexpr uint32_t kCharacter = 0;  // u16 character index
constexpr uint32_t kBank = 2;       // u16 source bank
constexpr uint32_t kFrames = 4;     // u16 frames left; 0 = a free slot, or an immediate change
constexpr uint32_t kMode = 6;       // u16 flags: see below
constexpr uint32_t kColour = 8;     // f32 x 4, the explicit target
constexpr uint32_t kShadow = 24;    // s8 target shadow value
constexpr uint32_t kBytes = 28;
constexpr uint32_t kModeExplicit = 1;  // the target is the explicit colour, not the source bank's
constexpr uint32_t kModeShadow = 2;    // the shadow value moves too
constexpr uint32_t kSlots = 3;
}  // namespace ambient_change

// FogAnimeBuff: one 72-byte record per bank, the fog animation of its two channels. A target
// at record offset k + 8 belongs to the fog setting at offset k.
namespace fog_anime {
constexpr uint32_t kSceneFrames = 0, kCharFrames = 2;  // s16 frames left
constexpr uint32_t kSceneMask = 4, kCharMask = 5;      // bytes: the animated settings
constexpr uint32_t kBackground = 12, kSceneParams = 24, kSceneColour = 36;
constexpr uint32_t kCharParams = 48, kCharColour = 60;
constexpr uint32_t kTargetShift = 8;
}  // namespace fog_anime

// WindList: ten WindData addresses shared by all loaded scene banks; 0 = a free slot.
inline constexpr GuestArray<uint32_t> WindList{0x0193D290, 10};
constexpr uint32_t kWindSlots = 10;

// WindData: one wind of a scene bank, 16-byte aligned.
namespace wind_data {
constexpr uint32_t kBank = 0;         // s32 owning bank, written at registration
constexpr uint32_t kPart = 4;         // s32 carrying part; its low 16 bits name the enable bit
constexpr uint32_t kRadius = 8;       // f32 reach; 0.0 reaches everywhere
constexpr uint32_t kMatrix = 12;      // u32 address of the carrying part's world matrix
constexpr uint32_t kLocalForce = 16;  // FVector
constexpr uint32_t kForce = 32;       // FVector, world space
constexpr uint32_t kLocalEndA = 48, kLocalEndB = 64;  // FVector
constexpr uint32_t kEndA = 80, kEndB = 96;            // FVector, world space
constexpr uint32_t kBytes = 112;
}  // namespace wind_data

// ReflectMapInfo (8 bytes read): one reflecting model part, in the zero-ended address list at
// bank data table +92.
namespace reflect_info {
constexpr uint32_t kPart = 0;        // u16 model part number
constexpr uint32_t kEntryCount = 2;  // u8
constexpr uint32_t kFlags = 3;       // u8: see below
constexpr uint32_t kEntries = 4;     // ReflectMapEntry array
constexpr uint32_t kBytes = 8;
constexpr uint8_t kFlagCube = 0x01;      // a cube map; clear for a plane map
constexpr uint8_t kFlagOnScreen = 0x02;  // no screen check
}  // namespace reflect_info

// ReflectMapEntry, 28 bytes: one draw object of a reflecting part.
namespace reflect_entry {
constexpr uint32_t kObject = 0;  // GAobject
constexpr uint32_t kUOffset = 4, kVOffset = 8, kUScale = 12, kVScale = 16;  // f32
constexpr uint32_t kPolygons = 20;      // ReflectMapPolygon array (cube maps)
constexpr uint32_t kPolygonCount = 24;  // u16
constexpr uint32_t kBytes = 28;
}  // namespace reflect_entry

// ReflectMapPolygon, 48 bytes: a point and the normal of one polygon of a cube-mapped object,
// in the part's own space, and its three vertex indexes.
namespace reflect_polygon {
constexpr uint32_t kPoint = 0;    // FVector
constexpr uint32_t kNormal = 16;  // FVector; its w scales the world translation
constexpr uint32_t kVertices = 32;  // three u16
constexpr uint32_t kBytes = 48;
}  // namespace reflect_polygon

// The faces of the reflection cube, and their number.
namespace cube_face {
constexpr uint32_t kNegZ = 0, kNegX = 1, kPosY = 2, kPosX = 3, kNegY = 4, kPosZ = 5;
constexpr uint32_t kCount = 6;
}  // namespace cube_face

// TBufferRecord words the bump offsets are divided by: the bump texture's clamp MINU and MINV.
namespace tbuffer_record {
constexpr uint32_t kClampMinU = 24;
constexpr uint32_t kClampMinV = 32;
}  // namespace tbuffer_record
// A model part's bump reference point: the FVector at this offset in the record its draw word
// (model part +4) names.
constexpr uint32_t kBumpReferencePoint = 336;

// The largest vertex count an object's surface data may hold.
constexpr int32_t kSurfaceVertexLimit = 255;

// The per-frame surface-map updates (reflection, refraction, bump) leave the scene rows 6 and
// up alone while the game is paused: `pause` non-zero with bit 1 clear.
bool surface_maps_paused();
// Said once when a handled bank row claims fewer than one row.
void say_surface_row_step(int32_t row, int32_t rows);
// The surface maps' reports of bad bank data, each said once: true the first time it is asked.
namespace surface_report {
enum : uint32_t { kRowStep, kList, kRecord, kVertexCount, kVertexIndex, kBlocks, kPolygons, kCount };
}  // namespace surface_report
bool surface_report_due(uint32_t which);

// The surface-map updates' walk over the bank rows: fn(row) for each row from `first` below
// `end` that is drawn (and no behaviour bank when skip_behaviour); after a handled row the walk
// steps over the rows of its bank, at least one.
template <typename Fn>
void for_each_surface_row(int32_t first, int32_t end, bool skip_behaviour, Fn fn) {
  // bound: a fixed table's size (the 86 rows of the bank info table, which every caller's end stays within)
  for (int32_t r = first; r < end;) {
    const GuestAddr row = bank_info_row(r);
    if (mem_read32(row + kBankDrawn) == 0 ||
        (skip_behaviour && static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindBehaviour)) {
      ++r;
      continue;
    }
    fn(static_cast<uint32_t>(r));
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows < 1) {
      say_surface_row_step(r, rows);
      ++r;
    } else {
      r = rows >= end - r ? end : r + rows;
    }
  }
}

// An object's surface data as the surface maps read and rewrite it: the vertex count, the
// positions, the normals and the ST pairs (the latter two past their blocks' 16-byte headers).
struct SurfaceData {
  uint32_t count;
  GuestAddr positions, normals, st;
};
// The surface of GAobject g; false (said once) when the record, a vertex count outside 0..255
// or one of the blocks lies outside guest memory.
bool surface_of(GuestAddr g, SurfaceData* out);

// The model part of QelPs2Object `object` of bank b when the part is switched on (the enable
// test takes the low 16 bits of the object's part number); 0 when it is off, or (said once)
// when the object or the part lies outside guest memory.
GuestAddr switched_on_part(Ctx* ctx, uint32_t b, GuestAddr object);

// Said once when a zero-ended address list of the surface maps leaves the game's memory.
void say_surface_list_cut(GuestAddr list);
// fn(address) for each non-zero word of a zero-ended address list while the frame's work share
// lasts, each word taking `word_units` from it (`routine` names the walk); a list address of 0 is
// an empty list. The list keeps no count: it ends at its zero word, or where it leaves the game's
// memory (a list in the kernel's memory has no words).
template <typename Fn>
void for_each_listed_address(GuestAddr list, uint64_t word_units, const char* routine, Fn fn) {
  if (list == 0) return;
  for (uint32_t i = 0; work_take(word_units, routine); ++i) {
    const GuestAddr a = list_word(list, i);
    if (a == 0) {
      if (!game_record_present(list + 4 * i, 4)) say_surface_list_cut(list);
      return;
    }
    fn(a);
  }
}

// ExportDrawToTex: the packets and records of the frame copy.
constexpr GuestAddr kDBuffer = 0x0193DBC0;        // d_buffer, 128 bytes
constexpr GuestAddr kDrawCtrl = 0x0193DB00;       // drawctrl, 144 bytes
constexpr GuestAddr kTexBefore = 0x0193DA00;      // tex_before, 256 bytes
constexpr GuestAddr kTexAfter = 0x0193D900;       // tex_after, 256 bytes
constexpr GuestAddr kTexAttrBefore = 0x01938880;  // tex_attr_before, 128 bytes (game data)
constexpr GuestAddr kTexAttrAfter = 0x01938900;   // tex_attr_after, 128 bytes
constexpr GuestAddr kDrawPrim = 0x019387E0;       // drawprim, 96 bytes (game data)
constexpr uint32_t kDrawPrimFarCorner = 88;       // u64 XYZ2 of the sprite's far corner

// For tests: the texture-file sets' once-only reports are said again.
void reset_tex_file_reports_for_tests();
// For tests: the ambient colours' and the fog animation's once-only reports are said again.
void reset_ambient_reports_for_tests();
void reset_scene_alpha_reports_for_tests();
void reset_fade_reports_for_tests();
void reset_wind_reports_for_tests();
void reset_surface_map_reports_for_tests();

}  // namespace gm3::game
