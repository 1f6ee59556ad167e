// For the screen effects' tests: what the recording doubles keep of the packet builders' calls.
#pragma once

#include <cstdint>

#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"

namespace gm3::game::effect_test {

// Keeps the first n 64-bit argument slots at the caller's sp (the arguments past t3).
inline test::GameDoubles::Body record_slots(int n) {
  return [n](Ctx* c, test::RecordedCall& r) {
    for (int k = 0; k < n; ++k) r.extra.push_back(mem_read64(c->sp() + 8 * static_cast<uint32_t>(k)));
  };
}

// The seven register arguments after a0 (a gaSetupDrawCtrlData call's PRMODE fields).
inline test::Words register_args(const test::RecordedCall& c) {
  return {c.a[1], c.a[2], c.a[3], c.t[0], c.t[1], c.t[2], c.t[3]};
}

}  // namespace gm3::game::effect_test
