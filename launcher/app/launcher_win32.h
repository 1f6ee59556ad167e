// The launcher program's entry on Windows: start-up, the window and its message loop.
#pragma once

namespace gm3::launcher {

// The whole program: the exit code.
int launcher_main(void* instance, int show_mode);

}  // namespace gm3::launcher
