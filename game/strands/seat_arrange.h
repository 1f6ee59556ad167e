// Seat arrangement: the records of a scene bank's seat grids (its address is BankDataHeader
// +220) and the objects placed on their cells.
#pragma once

#include <cstdint>

namespace gm3::game {

// SeatArrangeInfo.
namespace seat_arrange {
constexpr uint32_t kGroupCount = 0;  // s32
constexpr uint32_t kGroups = 4;      // u32 address of the SeatArrangeGroup array
}  // namespace seat_arrange

// SeatArrangeGroup, 16 bytes.
namespace seat_group {
constexpr uint32_t kGrid = 0;        // u32 address of the cell grid, one byte per cell
constexpr uint32_t kEntries = 4;     // u32 address of the SeatArrangeEntry array
constexpr uint32_t kAnchorPart = 8;  // u16
constexpr uint32_t kRowWidth = 10;   // u8 cells per row
constexpr uint32_t kGridSize = 12;   // u16, in units of 16 bytes
constexpr uint32_t kEntryCount = 14; // u8
constexpr uint32_t kBytes = 16;
}  // namespace seat_group

// SeatArrangeEntry, 16 bytes.
namespace seat_entry {
constexpr uint32_t kPart = 0;                   // u16 the object's part
constexpr uint32_t kStartX = 2, kStartY = 3;    // u8 start cell
constexpr uint32_t kCellX = 4, kCellY = 5;      // u8 cell
constexpr uint32_t kSecondX = 6, kSecondY = 7;  // u8 second cell
constexpr uint32_t kSecondFlag = 12;            // u8: 1 = the second cell's block is covered too
constexpr uint32_t kBytes = 16;
}  // namespace seat_entry

// Cell bits: 0 and 1 come with the bank data, 2 marks a covered cell.
constexpr uint8_t kSeatCellKeep = 0x03;
constexpr uint8_t kSeatCellCovered = 0x04;
constexpr uint32_t kSeatBlockCells = 4;  // an object covers 4 x 4 cells
constexpr float kSeatCellSize = 25.0f;
constexpr float kSeatCellCentre = 1.5f;

// What the seat walks cost, taken from the frame's work share: a damaged arrangement may count
// groups to the end of memory (a 32-bit count), each naming a grid of 65,535 cells and 255
// entries. Nanoseconds of the optimised build, measured over groups whose grids and entries lie
// scattered over memory, the caches overwritten first (bench/behaviour_walks_bench.cpp),
// rounded up: a group read, 16 bytes of a grid reset, an entry's blocks marked, and an entry
// placed on its cell by the set-up.
inline constexpr uint64_t kSeatGroupUnits = 15;      // measured 12.1
inline constexpr uint64_t kSeatGridUnits = 5;        // measured 4.3 (16 bytes)
inline constexpr uint64_t kSeatEntryUnits = 75;      // measured 70 past its group's grid
inline constexpr uint64_t kSeatPlacementUnits = 70;  // measured 67 past the marking that follows it

}  // namespace gm3::game
