// The file loader's state table as the executable's data holds it: the handler of each of
// FlProc's request-slot states.
#pragma once

#include <cstdint>

#include "game/file_loading/file_loading.h"
#include "runtime/core/memory.h"

namespace gm3::test {

inline void put_flproc_state_table() {
  using namespace game;
  namespace h = flproc_handler;
  const uint32_t table[kFlProcStates] = {h::kNothing, h::kOpen,    h::kSizeQuery, h::kSizeReply, h::kIdle,
                                         h::kYield,   h::kAbort,   h::kAbort,     h::kNothing,   h::kNothing,
                                         h::kResolve, h::kSetup,   h::kIssue,     h::kComplete,  h::kPause,
                                         h::kCountDown, h::kNothing, h::kNothing, h::kNothing,   h::kNothing,
                                         h::kDone,    h::kNothing};
  for (uint32_t k = 0; k < kFlProcStates; ++k) mem_write32(kFlProcStateTable + 4 * k, table[k]);
}

}  // namespace gm3::test
