// The guest function table as the game folders' functions.inc lists build it. It is put
// together here, above the core and the game, so that the core never depends on the game.
#include <algorithm>
#include <array>

#include "game/functions.h"
#include "runtime/core/dispatcher.h"

namespace gm3 {
namespace game {
// Every GUEST_PENDING entry stops the program with the name of what is missing.
#define GUEST_FUNCTION(addr, name)
#define GUEST_FUNCTION_AS(addr, ident, name)
#define GUEST_LOCAL(name)
#define GUEST_PENDING(addr, name) \
  void name(Ctx*) { guest_function_not_built(#name); }
#define GUEST_PENDING_AS(addr, ident, name) \
  void ident(Ctx*) { guest_function_not_built(name); }
#define GUEST_PENDING_LOCAL(name) \
  void name(Ctx*) { guest_function_not_built(#name); }
#include "game_functions_all.inc"
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL
}  // namespace game

namespace {

constexpr GuestFunction kUnsortedRows[] = {
#define GUEST_FUNCTION(addr, name) {addr, &game::name, #name},
#define GUEST_FUNCTION_AS(addr, ident, name) {addr, &game::ident, name},
#define GUEST_LOCAL(name)
#define GUEST_PENDING(addr, name) {addr, &game::name, #name},
#define GUEST_PENDING_AS(addr, ident, name) {addr, &game::ident, name},
#define GUEST_PENDING_LOCAL(name)
#include "game_functions_all.inc"
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL
    {0, nullptr, nullptr},  // keeps the array non-empty; dropped below
};
constexpr size_t kRowCount = std::size(kUnsortedRows) - 1;

constexpr std::array<GuestFunction, kRowCount> sorted_rows() {
  std::array<GuestFunction, kRowCount> rows{};
  for (size_t i = 0; i < kRowCount; ++i) rows[i] = kUnsortedRows[i];
  std::sort(rows.begin(), rows.end(), [](const GuestFunction& a, const GuestFunction& b) {
    return static_cast<uint32_t>(a.guest_addr) < static_cast<uint32_t>(b.guest_addr);
  });
  return rows;
}
constexpr std::array<GuestFunction, kRowCount> kRows = sorted_rows();

constexpr bool strictly_ascending() {
  for (size_t i = 1; i < kRowCount; ++i) {
    if (static_cast<uint32_t>(kRows[i - 1].guest_addr) >= static_cast<uint32_t>(kRows[i].guest_addr)) return false;
  }
  return true;
}
static_assert(strictly_ascending(), "two functions.inc rows share a guest address");

constexpr GuestLocal kLocals[] = {
#define GUEST_FUNCTION(addr, name)
#define GUEST_FUNCTION_AS(addr, ident, name)
#define GUEST_LOCAL(name) {#name, &game::name},
#define GUEST_PENDING(addr, name)
#define GUEST_PENDING_AS(addr, ident, name)
#define GUEST_PENDING_LOCAL(name) {#name, &game::name},
#include "game_functions_all.inc"
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL
    {nullptr, nullptr},
};

}  // namespace

std::span<const GuestFunction> build_time_function_rows() { return {kRows.data(), kRows.size()}; }
std::span<const GuestLocal> build_time_local_functions() { return {kLocals, std::size(kLocals) - 1}; }

}  // namespace gm3
