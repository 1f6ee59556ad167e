/*
 * Keeps the startup options and exit code as process-wide statics, created on first use.
 */
#include "runtime/core/startup.h"

namespace gm3 {

StartupOptions& startup_options() {
  static StartupOptions options;
  return options;
}

int& exit_code() {
  static int code = 0;
  return code;
}

}  // namespace gm3
