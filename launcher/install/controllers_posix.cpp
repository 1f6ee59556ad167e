// Without Windows the launcher sees no controllers and vibrates none.
#include "launcher/install/controllers.h"

namespace gm3::launcher {

int list_controllers(ControllerEntry*, int) { return 0; }

namespace controller_seam {
bool xinput_set_state(uint32_t, uint16_t, uint16_t) { return false; }
}  // namespace controller_seam

}  // namespace gm3::launcher
