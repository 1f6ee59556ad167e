// The options of this run, as the command line set them, and the process exit code. The
// program layer (runtime/program/) fills them; every service reads them.
#pragma once

#include <string>

namespace gm3 {

struct StartupOptions {
  std::string disc_path;
  bool disc_given = false;
  std::string image_path = "image.bin";
  bool image_given = false;  // --image named the game program
  int window_scale = 2;
  bool hide_movies = false;
  std::string dump_dir = "frames";
  int dump_frames = 0;
  bool trace_syscalls = false;
  bool trace_hle = false;
  bool trace_dma = false;
};

// The options of this run (read by the services for the rest of the run), made on first use.
// (Its strings keep it from being a constant-initialised global with every compiler the
// project builds with, and a dynamically initialised one could be read before it is made.)
StartupOptions& startup_options();

// The process exit code; starts at 0.
int& exit_code();

}  // namespace gm3
