#include "game/memcard_saves/guards.h"

namespace gm3::game::memcard {

namespace {
bool g_said[static_cast<uint32_t>(Guard::kCount)] = {};
}  // namespace

bool first_time(Guard g) {
  bool& said = g_said[static_cast<uint32_t>(g)];
  if (said) return false;
  said = true;
  return true;
}

void reset_guards_for_tests() {
  for (bool& said : g_said) said = false;
}

}  // namespace gm3::game::memcard
