// The mirrors of a room bank and the reflection in force.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/camera/cam_record.h"
#include "game/ga/ga_view.h"  // kScreen0
#include "runtime/core/guest_global.h"

namespace gm3::game {

// MirrorTable (8 bytes), at word +204 of a room bank's data table.
namespace mirror_table {
constexpr uint32_t kFirst = 0;  // u32 address of the first MirrorObject
constexpr uint32_t kCount = 4;  // s32
}  // namespace mirror_table

// MirrorObject (80 bytes).
namespace mirror_object {
constexpr uint32_t kPartIndex = 0;  // s32 the mirror's part in the same bank's table
constexpr uint32_t kCorner1 = 16;   // FVector corners in the part's own coordinates
constexpr uint32_t kCorner2 = 32;
constexpr uint32_t kCorner3 = 48;
constexpr uint32_t kCorner4 = 64;
constexpr uint32_t kBytes = 80;
}  // namespace mirror_object

// The reflection matrix; the identity while no reflection is in force.
inline constexpr GuestAddr kMrrReverseMatrix = 0x0193CA80;
inline DataSymbol mrr_pActvMirrorMO{"mrr_pActvMirrorMO"};  // u32 selected MirrorObject, 0 = none
inline DataSymbol mrr_pActvMirrorMP{"mrr_pActvMirrorMP"};  // u32 its ModelPart, 0 = none
inline DataSymbol vPVbk{"vPVbk"};  // FVector unit normal of the plane; w = w of corner 1
inline DataSymbol vPPbk{"vPPbk"};  // FVector corner 3 in world space

}  // namespace gm3::game

namespace gm3::game {

// The scale-matrix templates of the three view-matrix rebuilds (game data).
inline constexpr GuestAddr kMirrorScaleTemplate = 0x01937760;
inline constexpr GuestAddr kMirrorBackScaleTemplate = 0x019377A0;
inline constexpr GuestAddr kDofScaleTemplate = 0x019377E0;

// The current view matrix (the camera records are in game/camera/cam_record.h).
inline constexpr GuestAddr kMatrixGlobalView = 0x01941840;

// The 3D library's screen description (kScreen0).
namespace screen {
constexpr uint32_t kLeft = 0, kTop = 4, kWidth = 8, kHeight = 12, kCentreX = 16, kCentreY = 20;
constexpr uint32_t kDistance = 32;
}  // namespace screen

// The clip rectangle the draw routines apply while Clipping_System is 1.
inline constexpr GuestGlobal<float> Clipping_X1_pos{0x01940EA8};
inline constexpr GuestGlobal<float> Clipping_X2_pos{0x01940EA4};
inline constexpr GuestGlobal<float> Clipping_Y1_pos{0x01940EA0};
inline constexpr GuestGlobal<float> Clipping_Y2_pos{0x01940E9C};
inline constexpr GuestGlobal<int32_t> Clipping_System{0x01940EAC};
inline DataSymbol mrr_MirrorCullingRect{"mrr_MirrorCullingRect"};  // 4 x f32 saved X1, X2, Y1, Y2
inline DataSymbol mrr_MirrorClip_bk{"mrr_MirrorClip_bk"};          // s32 saved Clipping_System

}  // namespace gm3::game
