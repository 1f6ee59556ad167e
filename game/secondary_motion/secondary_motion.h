// The secondary motion's records of the loaded bank data: the light belts and the mesh links
// of their ribbons. Used inside game/secondary_motion/ and by its tests.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// LightBeltData: one light belt of a scene bank, 16-byte aligned.
namespace light_belt {
constexpr uint32_t kPartA = 0;     // s32 anchor part; its low 16 bits name the enable bit
constexpr uint32_t kRows = 4;      // u16 vertex-reference rows (3: first side, centre, second side)
constexpr uint32_t kPoints = 6;    // u16 point count N
constexpr uint32_t kRefs = 8;      // u32 rows x N LightBeltVertexRef addresses, row-major
constexpr uint32_t kKind = 12;     // s32: 0 trail, else span
constexpr uint32_t kPointArray = 16;  // u32 N FVectors
constexpr uint32_t kPartB = 20;    // s32 far-end part of a span belt
constexpr uint32_t kHandleA = 32;  // FVector, in part A's frame
constexpr uint32_t kHandleB = 48;  // FVector, in part B's frame
constexpr uint32_t kBytes = 64;
}  // namespace light_belt

// LightBeltVertexRef: where one ribbon vertex lies in the mesh, with its copies.
namespace belt_vertex {
constexpr uint32_t kSlots = 0;         // u32 list of vertex addresses; slot 0 the primary vertex
constexpr uint32_t kSlotCount = 8;     // s32
constexpr uint32_t kWidthSecond = 12;  // f32 half-width towards the second side (centre row)
constexpr uint32_t kWidthFirst = 16;   // f32 half-width towards the first side (centre row)
constexpr uint32_t kBytes = 20;
}  // namespace belt_vertex

// The trigger variables and first events of the boss-battle chain switches.
constexpr int32_t kBossChainVariable = 84, kBossChainEvent = 60, kBossChainEvents = 10;
constexpr int32_t kPlayerChainVariable = 83, kPlayerChainEvent = 105, kPlayerChainEvents = 5;
// The chain commands of those variables.
constexpr int32_t kChainsRelease = 2, kChainsTake = 3;

// The pipe joint of character slot 3: its three parts, the joint's parent matrix and set-up
// local matrix, the two segment lengths, and the lag velocity (x, y, z change).
inline constexpr GuestGlobal<uint32_t> pPipe_Base{0x0193D280};
inline constexpr GuestGlobal<uint32_t> pPipe_Joint{0x0193D240};
inline constexpr GuestGlobal<uint32_t> pPipe_Target{0x0193D200};
inline constexpr GuestGlobal<uint32_t> matParent{0x0193D1C0};
constexpr GuestAddr kPrevMatrix = 0x0193D180;  // FMatrix `prevMatrix`
inline constexpr GuestGlobal<float> length1{0x0193D288};
inline constexpr GuestGlobal<float> length2{0x0193D284};
constexpr GuestAddr kPipeVel = 0x01938D50;       // FVector `Pipe_Vel`
constexpr GuestAddr kPipeBendRef = 0x01938D60;   // FVector K of the data image
constexpr GuestAddr kPipeRestOffset = 0x01938D70;  // FVector G of the data image
// The names of the base, joint and target parts in the data image.
constexpr GuestAddr kPipePartNames[3] = {0x019344E8, 0x019344F8, 0x01934500};
constexpr uint32_t kPipeJointCharacter = 3;

// The vertex slots the light-belt updates have brought into their parts' frames since the
// program started (slot 0 and its copies).
uint64_t light_belt_slots_written();
// For tests: the light belts' once-only reports are said again.
void reset_light_belt_reports_for_tests();
void reset_chain_switch_reports_for_tests();
void reset_foot_placement_reports_for_tests();
void reset_pipe_joint_reports_for_tests();

}  // namespace gm3::game
