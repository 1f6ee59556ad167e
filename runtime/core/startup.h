// The options of this run, as the command line set them, and the process exit code. The
// program layer (runtime/program/) fills them; every service reads them.
#pragma once

#include <string>

namespace gm3 {

struct StartupOptions {
  std::string disc_path;
  bool disc_given = false;
  std::string image_path = "image.bin";
  int window_scale = 2;
  bool hide_movies = false;
  std::string dump_dir = "frames";
  int dump_frames = 0;
  bool trace_syscalls = false;
  bool trace_hle = false;
  bool trace_dma = false;
};

namespace startup_detail {
extern StartupOptions g_options;
}

// The options of this run (read by the services for the rest of the run). A plain object
// made before any code runs: the system-call path reads its trace flag on every call.
inline StartupOptions& startup_options() { return startup_detail::g_options; }

// The process exit code; starts at 0.
int& exit_code();

}  // namespace gm3
