// Program start-up: the command line, the host services in their order, the game
// executable, the disc and the call of the game's entry.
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

// The options of this run (read by the services for the rest of the run).
StartupOptions& startup_options();

// The process exit code; starts at 0.
int& exit_code();

// The entry of the game program; returns the process exit code.
int host_main(int argc, char** argv);

// The folder of a program path: cut before its last '/' or '\', "." without either.
std::string program_folder_of(const std::string& path);

// The stand-alone tools the command line can run instead of the game.
int vu_bench_main(const char* recording);
int gs_replay_main(const char* recording, const char* output);

}  // namespace gm3
