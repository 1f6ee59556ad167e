// The common ground of the bow tests: where the arrow records, the model parts of the player
// and of the arrow bank and the arrow bank's hit data lie, and the player's model with the two
// parts the bow code finds by name.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game::test_arrows {

constexpr GuestAddr kRecordsAt = 0x00600000;
constexpr GuestAddr kPlayerParts = 0x00700000;
constexpr GuestAddr kArrowParts = 0x00740000;
constexpr GuestAddr kHitHeader = 0x00780000;
constexpr GuestAddr kHitData = 0x00781000;
constexpr GuestAddr kAtkHits = 0x00782000;
constexpr int32_t kPlayerBank = 10;
constexpr uint8_t kArrowBank = 20;

// Arrow flight record i.
inline GuestAddr rec(uint32_t i) { return kRecordsAt + arrow::kBytes * i; }

// The player's model: part 0 the bow at (bx, by, bz), part 1 the draw reference at (rx, ry, rz).
inline void make_player(float bx, float by, float bz, float rx, float ry, float rz) {
  mem_write16(character::record(0) + character::kShapeBank, kPlayerBank);
  pModelPartsHeader.set(kPlayerBank, kPlayerParts);
  mem_write16(kPlayerParts + model_parts::kPartCount, 2);
  mem_write64(model_parts::record(kPlayerParts, 0) + model_part::kNameKey, kBowPartKey);
  mem_write64(model_parts::record(kPlayerParts, 1) + model_part::kNameKey, kDrawReferencePartKey);
  test::put_vec(model_parts::record(kPlayerParts, 0) + model_part::kWorldPos, bx, by, bz, 1.0f);
  test::put_vec(model_parts::record(kPlayerParts, 1) + model_part::kWorldPos, rx, ry, rz, 1.0f);
}

}  // namespace gm3::game::test_arrows
