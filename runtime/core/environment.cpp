#include "runtime/core/environment.h"

#include <cstdlib>

namespace gm3 {

void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

}  // namespace gm3
