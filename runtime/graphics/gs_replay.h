// --gs-replay: replays a GS recording through the GS and writes one hash line per frame.
#pragma once

namespace gm3 {

// Returns the tool's exit code.
int gs_replay_main(const char* recording, const char* output);

}  // namespace gm3
