// The camera's records: the seven CamRecords of Cam, the follow-camera parameters ZelCam and
// the per-character model-part cache lpCopyMP. Every game folder names these from here.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Cam: seven records of 448 bytes. Banks 0-5 own records 0-5; every scene bank (6 and up)
// shares record 6, the camera the game view follows. Cam.addr(c) is record c.
inline constexpr GuestArray<uint8_t> Cam{0x01AE7C40, 7, 448};

namespace cam_record {
constexpr uint32_t kBytes = 448;
constexpr uint32_t kRecords = 7;
constexpr uint32_t kSceneCamera = 6;

constexpr uint32_t kMatView = 0x000;         // FMatrix: the view computed this frame
constexpr uint32_t kMatViewDraw = 0x040;     // FMatrix: matView as the frame's update found it
constexpr uint32_t kMatViewAtChange = 0x080; // FMatrix: matViewDraw at the last switch
constexpr uint32_t kEye = 0x0C0;             // FVector: current eye (a camera position)
constexpr uint32_t kEyeFrom = 0x0D0;         // FVector: eye at the last switch
constexpr uint32_t kEyeDest = 0x0E0;         // FVector: destination eye
constexpr uint32_t kTarget = 0x0F0;          // FVector: current focus point
constexpr uint32_t kTargetFrom = 0x100;
constexpr uint32_t kTargetDest = 0x110;
constexpr uint32_t kUp = 0x120;              // FVector: current up vector
constexpr uint32_t kUpFrom = 0x130;
constexpr uint32_t kUpDest = 0x140;
constexpr uint32_t kFocal = 0x150;           // f32: focal length, LEICA units
constexpr uint32_t kFocalFrom = 0x154;       // f32: at the start of a focal blend
constexpr uint32_t kFocalDest = 0x158;       // f32: at its end (the destination)
constexpr uint32_t kFocalDraw = 0x15C;       // f32: fFocal taken with matViewDraw
constexpr uint32_t kMoveTicks = 0x160;       // s32: length of the last switch in ticks
constexpr uint32_t kElapsedTicks = 0x164;    // s32: ticks since the last switch
constexpr uint32_t kBank = 0x168;            // s32: bank of the camera shown, -1 none
constexpr uint32_t kCamTable0 = 0x16C;       // u32: the bank's camera list (BankCameraEntry)
constexpr uint32_t kCamTable1 = 0x170;       // u32: its target list (CamTargetEntry)
constexpr uint32_t kCamTable2 = 0x174;       // u32: its path list (CamPathEntry)
constexpr uint32_t kCameraNo = 0x178;        // s16: camera number in the bank, -1 none
constexpr uint32_t kEyeMode = 0x17A;         // s8: current eye mode, -1 switch in progress
constexpr uint32_t kEyeModeNext = 0x17B;     // s8: pending eye mode
constexpr uint32_t kTargetMode = 0x17C;      // s8: current target mode
constexpr uint32_t kTargetModeNext = 0x17D;  // s8: pending target mode
constexpr uint32_t kCurve = 0x17E;           // s8: 2 = cosine ease, else linear
constexpr uint32_t kFocalBlend = 0x17F;      // u8: 1 while the focal length blends
constexpr uint32_t kDofLevel = 0x180;        // u8: depth-of-field level, 4 = off
constexpr uint32_t kTransferMode = 0x181;    // u8: how the current vectors follow (the move speed n)
constexpr uint32_t kRefresh = 0x182;         // u8: reserved flag
}  // namespace cam_record


// The lists of a scene bank's cameras that a bound record points to (bank data, read only).
// BankCameraEntry: one camera of the bank (32 bytes), in the list at kCamTable0.
namespace bank_camera {
constexpr uint32_t kEyeKey = 0;       // u64 NameHash64 of the eye character's part
constexpr uint32_t kFocal = 8;        // f32 focal length
constexpr uint32_t kParam = 12;       // u16: an Angle16 (polyline) or a radius (sphere)
constexpr uint32_t kEyePart = 14;     // u16 eye object: part number in the bank
constexpr uint32_t kEyeChar = 16;     // u16 eye object: character number
constexpr uint32_t kEyeKind = 18;     // u8: 0 bank part; 1 character part by name key; else cached
constexpr uint32_t kTarget0 = 19;     // u8 target indexes into the target list
constexpr uint32_t kTarget1 = 20;
constexpr uint32_t kTarget2 = 21;
constexpr uint32_t kTargetMode = 23;  // u8 target-list mode: 1 one target, 3 one per axis
constexpr uint32_t kEyeMode = 24;     // u8 the eye mode a switch stores
constexpr uint32_t kPath = 25;        // u8 index into the path list
constexpr uint32_t kDofLevel = 26;    // u8 depth-of-field level a switch stores
constexpr uint32_t kTransferMode = 27;  // u8 transfer mode a switch stores
constexpr uint32_t kBytes = 32;
}  // namespace bank_camera

// CamTargetEntry: one target (16 bytes), in the list at kCamTable1.
namespace cam_target {
constexpr uint32_t kKey = 0;   // u64 NameHash64 of a character's part (kind 1)
constexpr uint32_t kPart = 8;  // u16 part number in the camera's bank (kind 0)
constexpr uint32_t kChar = 10; // u16 character number (kind not 0)
constexpr uint32_t kKind = 12; // u8: 0 bank part; 1 character part by name key; else cached
constexpr uint32_t kBytes = 16;
}  // namespace cam_target

// CamPathEntry: one path (8 bytes), in the list at kCamTable2.
namespace cam_path {
constexpr uint32_t kPoints = 0;  // u32 address of FVector points
constexpr uint32_t kCount = 4;   // s16 point count (negative: a closed polyline)
constexpr uint32_t kPart = 6;    // u16 the bank part whose local-to-world matrix places them
constexpr uint32_t kBytes = 8;
}  // namespace cam_path

// ZelCam: the follow-camera parameters (24 bytes).
inline constexpr GuestArray<uint32_t> ZelCam{0x01941880, 6};
namespace zel_cam {
constexpr uint32_t kMaxDistance = 0;  // f32
constexpr uint32_t kMinDistance = 4;  // f32: the chase distance
constexpr uint32_t kStored = 8;       // f32: kept, not read by the camera
constexpr uint32_t kHeight = 12;      // f32: chase height
constexpr uint32_t kAngle = 16;       // s32 Angle16: Y rotation
constexpr uint32_t kBehind = 20;      // s32: 1 = the eye behind the target, turned by kAngle
constexpr uint32_t kBytes = 24;
}  // namespace zel_cam

// lpCopyMP: per character, the ModelPart a camera's eye or target last used (0 = none).
inline constexpr GuestArray<uint32_t> lpCopyMP{0x0193CF80, 35};

}  // namespace gm3::game
