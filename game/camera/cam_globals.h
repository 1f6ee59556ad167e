// The camera's global variables beside its records (cam_record.h): the deferred name switch,
// the follow camera's settings, the camera mode latch, the quake entries and the words the
// player's pad movement keeps across camera switches. CameraPos and CameraPosBefore are the
// main loop's (game/main/main_loop.h).
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// CamStock: the name switch that waits for its bank (24 bytes).
inline constexpr GuestArray<uint32_t> CamStock{0x019418B0, 6};
namespace cam_stock {
constexpr uint32_t kKey = 0;     // u64 NameHash64 of the camera's part
constexpr uint32_t kBank = 8;    // s32, -1 = nothing deferred
constexpr uint32_t kLength = 12; // s32 transition length in ticks
constexpr uint32_t kCurve = 16;  // s16 transition curve
}  // namespace cam_stock

inline constexpr GuestGlobal<int8_t> TheFirstChangeCamera{0x0193CF0C};
inline constexpr GuestGlobal<float> FOV_deg{0x01941830};
// CameraAngle: +0 pitch, +4 yaw (Angle16), +8 and +12 cleared only.
inline constexpr GuestArray<int32_t> CameraAngle{0x0193D0C0, 4};
inline constexpr GuestGlobal<float> CameraBehind{0x019386E4};
inline constexpr GuestGlobal<float> MarabelEyeHeight{0x019386E0};
inline constexpr GuestGlobal<int32_t> iCameraMode{0x0193D0A0};
inline constexpr GuestGlobal<int32_t> GlobalCameraMode{0x0193CF08};
inline constexpr GuestGlobal<int8_t> CameGri_Mode{0x019418A8};  // look-around stick, -1 off
inline constexpr GuestGlobal<uint32_t> CameGri_DU{0x019418A0};  // Angle16: the pan at full deflection
inline constexpr GuestGlobal<uint32_t> CameGri_DR{0x019418A4};  // Angle16: the tilt at full deflection
inline constexpr GuestGlobal<float> CameGri_dvsX{0x0194189C};   // smoothed horizontal deflection
inline constexpr GuestGlobal<float> CameGri_dvsZ{0x01941898};   // smoothed vertical deflection

// CamQuake: three CamQuakeEntry records of 20 bytes.
inline constexpr GuestArray<uint8_t> CamQuake{0x0193CF10, 3, 20};
// CamQuakeEntry (20 bytes): the 16-bit fields are unsigned.
namespace cam_quake {
constexpr uint32_t kAmplitude = 0, kPeriod = 4, kRise = 6, kHold = 8, kFall = 10, kTotal = 12, kElapsed = 14,
                   kPhase = 16;
constexpr uint32_t kEntries = 3;
}  // namespace cam_quake

// Kept by the player's pad movement across switches.
inline constexpr GuestGlobal<int8_t> iCamChangeFlag{0x01944968};
inline constexpr GuestGlobal<int8_t> iCamChangeCount{0x0194496C};
inline constexpr GuestGlobal<int32_t> iCamChangeRot{0x019449F8};
inline constexpr GuestGlobal<int16_t> iCameraID_Stock{0x019449FC};
inline constexpr GuestGlobal<int16_t> iCameraBank_Stock{0x01944A00};

// A bank's camera table (at word kCameras of its data table).
namespace cam_table {
constexpr uint32_t kEntries = 0;  // u32 the BankCameraEntry array
constexpr uint32_t kWord1 = 4;    // u32 copied into the record only
constexpr uint32_t kWord2 = 8;
constexpr uint32_t kCount = 12;   // u8 number of entries
}  // namespace cam_table

// CamChangeRequest: what CamChange reads.
namespace cam_change_request {
constexpr uint32_t kLength = 0;  // s32 ticks
constexpr uint32_t kBank = 4;    // s32
constexpr uint32_t kCamera = 8;  // s16
constexpr uint32_t kCurve = 10;  // s8
constexpr uint32_t kBytes = 12;
}  // namespace cam_change_request

}  // namespace gm3::game
