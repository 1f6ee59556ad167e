#include "runtime/core/startup.h"

namespace gm3 {

namespace startup_detail {
constinit StartupOptions g_options;
}

int& exit_code() {
  static int code = 0;
  return code;
}

}  // namespace gm3
