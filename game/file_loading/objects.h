// The records of the relocatable object files that drawing and relocation share: the file
// header, the drawable object QelPs2Object and its draw record GAobject, the data table of
// shape and room files and the behaviour header with its tracks.
#pragma once

#include <cstdint>

namespace gm3::game {

// The file header.
namespace object_file {
constexpr uint32_t kSize = 0;        // u32 bytes
constexpr uint32_t kTag = 4;         // u32: four ASCII bytes
constexpr uint32_t kStoredBase = 8;  // u32: the load address the links were made for
constexpr uint32_t kFirstRow = 30;   // s16
constexpr uint32_t kRowCount = 32;   // s16
constexpr uint32_t kBhvrSumMark = 36, kBhvrSum = 40, kBehaviourList = 64;
constexpr uint32_t kSumMark = 68, kSum = 72, kDataTable = 128;
constexpr uint32_t kSumChecked = 0x77777777;
constexpr uint32_t kTagBhvr = 0x52564842, kTagShpe = 0x45504853, kTagRoom = 0x4D4F4F52;
}  // namespace object_file

// QelPs2Object: one drawable object (28 bytes or more).
namespace qel_ps2_object {
constexpr uint32_t kDrawRecord = 0;       // the GAobject
constexpr uint32_t kDrawCtrlParams = 4;
constexpr uint32_t kTexBufferParams = 8;  // 0 = no texture buffer of its own
constexpr uint32_t kEmitter = 12;         // emitter objects only
constexpr uint32_t kTextureId = 12;       // textured objects: the id texture-file sets name
constexpr uint32_t kPartNumber = 12;      // refracting and bump-mapped objects: their model part
constexpr uint32_t kDepthClass = 16;      // depth-of-field layer class, compared unsigned
constexpr uint32_t kTexBufferPacket = 20;
constexpr uint32_t kDrawCtrlPacket = 24;
constexpr uint32_t kEmitterExtra[3] = {28, 32, 36};  // emitter objects only
}  // namespace qel_ps2_object

// GAobject: the draw record of one object, as the object drawing reads it. Words are guest
// addresses or counts; the blocks they point to are 16-byte aligned.
namespace ga_object {
constexpr uint32_t kFlags = 0;  // u8: see the bits below
constexpr uint32_t kFlagByte = kFlags;
constexpr uint32_t kFlagRotateReverse = 0x01;  // the display rotation test keeps result 0, not 0x80
constexpr uint32_t kFlagRotateTestOff = 0x02;
constexpr uint32_t kFlagVariantMask = 0x03;  // unclipped micro-program variant
constexpr uint32_t kFlagLit = 0x08;          // the re-draw's lit colour path
constexpr uint32_t kFlagLightMask = 0x1C;    // light set-up: 0x00 none, 0x08 one, 0x10 two
constexpr uint32_t kFlagBillboard = 0x20;
constexpr uint32_t kClip = 2;           // u8: the clipping check's low byte; bit 0x04 crosses the near plane
constexpr uint32_t kClipNear = 0x04;
constexpr uint32_t kCentre = 16;        // f32 x, y, z (+ a fourth word loaded with them)
constexpr uint32_t kRadius = 32;        // f32, first word of the quadword handed to the check's program
constexpr uint32_t kSpecular = 48;      // u32 / f32: last lit parameter word, re-draw highlight factor
constexpr uint32_t kRoomScaled = kSpecular;  // also scaled by the room's object factor
constexpr uint32_t kAmbient = 56;       // address of one quadword: ambient colour
constexpr uint32_t kLightPacket = 60;   // address of 17 quadwords; the light block from +16
// The draw passes' view of +56 and +60: the quadword is the record's position vector, and the
// light packet's address is the word they copy from the model part's +4 word.
constexpr uint32_t kPosition = kAmbient;
constexpr uint32_t kPartWord = kLightPacket;
constexpr uint32_t kPolygonCount = 68;  // u32, 1 to 256
constexpr uint32_t kVertexCount = 72;   // u32, 1 to 255
constexpr uint32_t kPolygons = 80;      // address of the 8-byte polygon records
constexpr uint32_t kAttributes = 84;    // address of the attribute table (blocks from +16)
constexpr uint32_t kMatrix = 88;        // address of the local-to-view matrix (a link only in third-list objects)
constexpr uint32_t kScaledL2V = kMatrix;
constexpr uint32_t kParams = 92;        // address of three quadwords: lit parameters / normal matrix
constexpr uint32_t kL2V = kParams;
constexpr uint32_t kVertices = 96;      // address of one quadword per vertex
constexpr uint32_t kNormals = 100;      // address of the normal block, or 0
constexpr uint32_t kTexCoords = 104;    // address of the texture-coordinate block
constexpr uint32_t kColours = 108;      // address of the colour block
constexpr uint32_t kScreenOffsets = 112;   // 2 x f32: screen Z offset, fog offset
constexpr uint32_t kTextureOffsets = 120;  // 2 x f32: texture S and T offsets
}  // namespace ga_object

// The data table of a shape or room file (file offset 128) is bank_table, model_part.h.

// Behaviour header, track group and AnimTrack.
namespace behaviour {
constexpr uint32_t kGroupCount = 8;  // s16
constexpr uint32_t kGroups = 16;     // 8 bytes each
constexpr uint32_t kGroupBytes = 8;
constexpr uint32_t kGroupTrackCount = 2;  // s16
constexpr uint32_t kGroupTracks = 4;
constexpr uint32_t kTrackBytes = 32;
constexpr uint32_t kTrackKeys = 0, kTrackW = 4, kTrackType = 9, kTrackKeyCount = 12;
constexpr uint32_t kKeyBytes = 24, kKeySize = 4, kKeyLink = 8;
constexpr int8_t kType72 = 72, kType62 = 62, kType61 = 61;
constexpr uint32_t kType61RunMask = 0x01FFFFFF;
}  // namespace behaviour

}  // namespace gm3::game
