/*
 * Gives each guard its own LogOnce, indexed by enum value.
 */
#include "game/memcard_saves/guards.h"

namespace gm3::game::memcard {

namespace {
LogOnce g_said[static_cast<uint32_t>(Guard::kCount)];
}  // namespace

// g must be below kCount, the array's size.
bool first_time(Guard g) { return g_said[static_cast<uint32_t>(g)].first(); }

void reset_guards_for_tests() {
  for (LogOnce& said : g_said) said.reset();
}

}  // namespace gm3::game::memcard
