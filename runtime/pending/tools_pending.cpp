/*
 * A replay request ignores both paths, logs one line and returns 1.
 */
#include "runtime/core/log.h"
#include "runtime/core/startup.h"

namespace gm3 {
int gs_replay_main(const char*, const char*) {
  log_printf("the GS replay tool is not built yet");
  return 1;
}
}  // namespace gm3
