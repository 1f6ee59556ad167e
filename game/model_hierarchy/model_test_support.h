// Hand-built model-part tables for the model hierarchy's tests.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"

namespace gm3::game::test_tables {

inline GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }

// Writes records 0 .. levels.size() - 1 with the given levels and types, and an ending record.
inline void build_table(GuestAddr table, std::initializer_list<std::pair<int16_t, int8_t>> parts) {
  uint32_t n = 0;
  for (const auto& [level, type] : parts) {
    mem_write16(part(table, n) + model_part::kLevel, static_cast<uint16_t>(level));
    mem_write8(part(table, n) + model_part::kType, static_cast<uint8_t>(type));
    ++n;
  }
  mem_write16(part(table, n) + model_part::kLevel, static_cast<uint16_t>(-1));
}

inline void put_matrix(GuestAddr a, const float (&m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mem_write_f32(a + 16 * r + 4 * c, m[r][c]);
}
inline void get_matrix(GuestAddr a, float (&m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = mem_read_f32(a + 16 * r + 4 * c);
}
// Fills n words from a with distinct markers seed, seed + 1, ...
inline void fill_words(GuestAddr a, uint32_t words, uint32_t seed) {
  for (uint32_t i = 0; i < words; ++i) mem_write32(a + 4 * i, seed + i);
}

}  // namespace gm3::game::test_tables
