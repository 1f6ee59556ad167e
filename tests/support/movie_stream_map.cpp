/*
 * Resets the decoder and library state, then writes the stream map and skip table to guest memory.
 */
#include "tests/support/movie_stream_map.h"

#include <cstdint>

#include "game/movie_library/movie_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"

namespace gm3::test {

void fresh_movie_library() {
  hle_reset_mpeg_for_tests();
  game::movie_library_reset_for_tests();
  using game::kPesSkipTable;
  using game::kStrmap;
  // Each type takes 16 bytes, which puts type 2 at offset 32.
  mem_write64(kStrmap + 0, 0xE000000000ull);
  mem_write64(kStrmap + 8, 0xFF00000000ull);
  mem_write64(kStrmap + 32, 0xBDA0000000ull);
  mem_write64(kStrmap + 40, 0xFFFF000000ull);
  mem_write64(kStrmap + 64, 0xBD20000000ull);
  mem_write64(kStrmap + 72, 0xFFFF000000ull);
  // Set bits add up: 5 gives 8 + 16 = 24.
  for (uint32_t f = 0; f < 16; ++f)
    mem_write8(kPesSkipTable + f,
               static_cast<uint8_t>((f & 8 ? 24 : 0) + (f & 4 ? 8 : 0) + (f & 2 ? 8 : 0) + (f & 1 ? 16 : 0)));
}

}  // namespace gm3::test
