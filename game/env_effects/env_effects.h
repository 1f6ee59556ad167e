// The environment effects' globals and the records of the loaded bank data that they read and
// rewrite. Used inside game/env_effects/ and by its tests.
#pragma once

#include <cstdint>

#include "game/animation/animation.h"  // kMatUnit, the unit matrix of the data image
#include "runtime/core/guest_global.h"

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

// For tests: the texture-file sets' once-only reports are said again.
void reset_tex_file_reports_for_tests();
// For tests: the ambient colours' and the fog animation's once-only reports are said again.
void reset_ambient_reports_for_tests();
void reset_scene_alpha_reports_for_tests();
void reset_fade_reports_for_tests();
void reset_wind_reports_for_tests();

}  // namespace gm3::game
