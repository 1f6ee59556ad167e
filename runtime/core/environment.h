// The process environment, written the same way in both builds.
#pragma once

namespace gm3 {

// Sets a variable, overwriting any value it had; a null value removes it.
void set_environment(const char* name, const char* value);

}  // namespace gm3
