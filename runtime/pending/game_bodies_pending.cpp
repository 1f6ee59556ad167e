// The game's own bodies behind the runtime's wrappers, the sound-remote and the movie-library
// replacements.
#include "runtime/core/dispatcher.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
void sceMpegCreateBody(Ctx*) { guest_function_not_built("sceMpegCreateBody"); }
void sceMpegAddCallbackBody(Ctx*) { guest_function_not_built("sceMpegAddCallbackBody"); }
}  // namespace gm3::game
