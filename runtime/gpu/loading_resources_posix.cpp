// The Linux build embeds no resources: the loading screen's artwork is never found here.
#include "runtime/gpu/loading_screen.h"

namespace gm3 {
bool find_loading_resource_native(int, LoadingResource*) { return false; }
}  // namespace gm3
