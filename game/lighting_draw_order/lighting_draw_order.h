// Lighting and draw order: the nearest lights of scene objects and characters, and the
// camera-distance order in which the banks' objects and the characters are drawn.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- Draw order -----------------------------------------------------------------------------

// Cam2objEntry (12 bytes): one object or character to sort.
namespace cam2obj {
constexpr uint32_t kSrcIdx = 0;  // s32: position before sorting
constexpr uint32_t kId = 4;      // s32: model-part number of the object, or character index
constexpr uint32_t kDistSq = 8;  // f32: squared camera distance, the sort key
constexpr uint32_t kBytes = 12;
}  // namespace cam2obj

// The sort list and the merge scratch list: gHeapJunc blocks that live for one sort call.
inline constexpr GuestGlobal<uint32_t> pCam2objSort{0x0193F73C};
inline constexpr GuestGlobal<uint32_t> pCam2objBuff{0x0193F738};

// The most objects a sorted row (500 words) takes besides its ending 0.
constexpr uint32_t kSortRowObjects = 499;
// Bit of a model part's enable word: its objects are measured from their own matrix-placed point.
constexpr uint32_t kPartSortByObjectPoint = 0x4;
// The NameHash64 of "Bip01", the part a character's distance is measured from.
constexpr uint64_t kCharacterReferenceKey = 0x00000003161C34C2ull;

// For tests: the draw-order guards report again.
void reset_draw_order_reports_for_tests();

// ---- Lighting -------------------------------------------------------------------------------

// A character's frames left of its direct-light blend after a change of room, as the blends
// divide by it: DirectLightCharaCounter holds a whole number (20 at the change, counted down
// once a frame), converted here to a float. The per-bank draw eases the character's part values
// with it and CharLightSet its direct lights; 0.0 means no blend.
float direct_light_counter(uint32_t chara);

// LightWork (400 bytes): the light record of one lit object. The slots are filled here;
// gaSetLight turns the direction and position slots into the two light matrices.
namespace light_work {
constexpr uint32_t kBytes = 400;
constexpr uint32_t kDirColour = 144;      // FVector[4]
constexpr uint32_t kPointColour = 208;    // FVector[4]
constexpr uint32_t kDirVector = 272;      // FVector[4]
constexpr uint32_t kPointPosition = 336;  // FVector[4]; w = 1 / range
constexpr uint32_t kSlots = 4;
}  // namespace light_work

// BankLightData: the light data of a bank file, at word +40 of its data table.
constexpr uint32_t kBankLightData = 40;
namespace bank_light_data {
constexpr uint32_t kPairs = 0;          // ObjLightPair list
constexpr uint32_t kSets = 4;           // ObjectLightSet array
constexpr uint32_t kDefaultDirect = 12; // four s16 parts: the room's direct lights for characters
constexpr uint32_t kRoomLights = 16;    // LightList: the room's point lights for characters
}  // namespace bank_light_data

// ObjLightPair (4 bytes): a part to light and its set; the list ends at part -2.
namespace obj_light_pair {
constexpr uint32_t kPart = 0;  // s16
constexpr uint32_t kSet = 2;   // s16; -1 = no lights
constexpr uint32_t kBytes = 4;
constexpr int16_t kEnd = -2;
}  // namespace obj_light_pair

// ObjectLightSet (20 bytes): four directional and four point lights by part number.
namespace object_light_set {
constexpr uint32_t kDir = 0;    // s16[4]; -1 = none
constexpr uint32_t kPoint = 8;  // s16[4]; -1 = none, -2 = the next nearest light of the list
constexpr uint32_t kList = 16;  // LightList address, or kNoList
constexpr uint32_t kBytes = 20;
constexpr uint32_t kNoList = 0xFFFFFFFFu;
constexpr int16_t kNearest = -2;
}  // namespace object_light_set

// LightList: s16 count, then count s16 part numbers (at most 255 candidates: the search
// reports them in one byte, 0xFF meaning none).
namespace light_list {
constexpr uint32_t kCount = 0;
constexpr uint32_t kParts = 2;
constexpr int32_t kMaxCount = 255;
}  // namespace light_list

// NearLightSet: the search's result area; four index bytes of the first position are read.
constexpr uint32_t kNearLightSetBytes = 32;
constexpr uint8_t kNoNearLight = 0xFF;

// CharDirectLightSet row (12 bytes), kCharDirectLightSet.
namespace char_direct_light {
constexpr uint32_t kOwnLights = 0;  // s16: 0 = the room's default direct lights
constexpr uint32_t kFade = 2;       // s16: frames left of a scripted change
constexpr uint32_t kLight = 4;      // s16[4]; -1 = the room's default for the slot
}  // namespace char_direct_light

// An omni-light entry of AllOmniEffect or of a CharOmniEffect row: s16 bank, s16 part.
namespace omni_entry {
constexpr uint32_t kBank = 0;
constexpr uint32_t kPart = 2;
constexpr uint32_t kBytes = 4;
constexpr uint32_t kRowBytes = 16;  // a CharOmniEffect row: four entries
}  // namespace omni_entry

// The view matrix composed with the mirror reflection, the characters' light view.
inline constexpr GuestAddr kMrrReverseGlobalView = 0x0193CA40;

// For tests: the lighting guards report again.
void reset_lighting_reports_for_tests();

}  // namespace gm3::game
