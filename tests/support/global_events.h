// The global trigger event flags (GlobalEventFlag) as tests set and read them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/triggers/trigger_state.h"

namespace gm3::test {

inline void set_global_event(int n, bool on = true) {
  const uint32_t byte = static_cast<uint32_t>(n) >> 3;
  const uint8_t bit = static_cast<uint8_t>(1u << (n & 7));
  const uint8_t b = game::GlobalEventFlag.get(byte);
  game::GlobalEventFlag.set(byte, on ? (b | bit) : (b & ~bit));
}
inline bool global_event_set(int n) {
  return ((game::GlobalEventFlag.get(static_cast<uint32_t>(n) >> 3) >> (n & 7)) & 1u) != 0;
}
// Clears every flag, then sets the ones given.
inline void only_global_events(std::initializer_list<int> on) {
  for (uint32_t i = 0; i < game::kGlobalEventFlagBytes; ++i) game::GlobalEventFlag.set(i, 0);
  for (int n : on) set_global_event(n);
}

}  // namespace gm3::test
