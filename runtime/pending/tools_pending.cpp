#include "runtime/core/log.h"
#include "runtime/core/startup.h"

namespace gm3 {
int vu_bench_main(const char*) {
  log_printf("the VU1 bench is not built yet");
  return 1;
}
int gs_replay_main(const char*, const char*) {
  log_printf("the GS replay tool is not built yet");
  return 1;
}
}  // namespace gm3
