/*
 * Places a page in guest memory, runs the game's decoder on it and compares its input and output
 * counters with the bounds set by the end offset. Filler around the page and the output exposes
 * stray access.
 */
#include "tests/support/lzss_page_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"

namespace gm3::test {

namespace {
constexpr uint32_t kPage = 0x01800000;
constexpr uint32_t kPageLimit = 64 * 1024;
constexpr uint32_t kOut = 0x01900000;
// A page of n bytes yields at most 18 bytes per 2 stream bytes.
constexpr uint32_t kOutLimit = 9 * kPageLimit + 64;
constexpr uint8_t kUntouched = 0xA5;

}  // namespace

const char* check_lzss_page(const uint8_t* bytes, size_t size) {
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size, kPageLimit));
  // At least 8 bytes, zero-filled, so that even empty input has a complete header.
  std::vector<uint8_t> file(std::max<uint32_t>(n, 8), 0);
  if (n) std::memcpy(file.data(), bytes, n);
  uint32_t end;
  std::memcpy(&end, file.data(), 4);
  // A 100-byte page claiming an end of 5000 gets 100.
  if (end >= game::kLzssStreamStart) end = std::min<uint32_t>(end, static_cast<uint32_t>(file.size()));
  std::memcpy(file.data(), &end, 4);

  guest_write_bytes(kPage, file.data(), file.size());
  // The bytes after the page differ from anything it holds: a read past the end would show.
  std::memset(guest_ram_ptr(kPage + static_cast<uint32_t>(file.size())), 0xFF, 64);
  std::memset(guest_ram_ptr(kOut), kUntouched, kOutLimit + 64);

  Ctx ctx;
  ctx.clear();
  ctx.set_a0(kPage);
  ctx.set_a1(kOut);
  call_game(&ctx, game::tnSlideThawing);

  const int32_t written = game::OutputCount;
  const int32_t read = game::InputCount;
  if (end < game::kLzssStreamStart) {
    if (written != 0) return "a refused page wrote bytes";
  } else {
    if (read > static_cast<int32_t>(end)) return "read past the end offset";
    // Nine output bytes per stream byte: an end of 24 leaves 16 stream bytes, so at most 144.
    if (written < 0 || static_cast<uint32_t>(written) > 9 * (end - 8)) return "more output than the stream allows";
  }
  const uint8_t* after = guest_ram_ptr(kOut + static_cast<uint32_t>(written));
  for (int i = 0; i < 64; ++i) {
    // The 64 bytes after the counted output must still hold the fill.
    if (after[i] != kUntouched) return "wrote past the counted output";
  }
  return nullptr;
}

}  // namespace gm3::test
