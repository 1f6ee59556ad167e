#include "runtime/program/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/code_data/code_data.h"
#include "runtime/core/ctx.h"
#include "runtime/core/disc.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/environment.h"
#include "runtime/core/executable.h"
#include "runtime/core/fatal.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/gs_replay.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/vu_bench.h"
#include "runtime/host/mods.h"
#include "runtime/host/profiler.h"
#include "runtime/host/settings.h"
#include "runtime/host/window.h"
#include "runtime/iop/iop.h"
#include "runtime/program/program_path.h"

#ifndef GM3_COMPILER_NAME
#if defined(__MINGW64__)
#define GM3_COMPILER_NAME "MinGW-w64 GCC " __VERSION__
#elif defined(__clang__)
#define GM3_COMPILER_NAME "Clang " __clang_version__
#else
#define GM3_COMPILER_NAME "GCC " __VERSION__
#endif
#endif

namespace gm3 {
namespace {

constexpr const char* kUsage = "usage: %s --disc <iso-or-folder> [--image image.bin] [--trace-syscalls] [--trace-hle] [--trace-dma]\n";
constexpr const char* kDiscImageNames[] = {"Gravenmoor 3 (USA).iso", "Gravenmoor3.iso", "gm3.iso"};
constexpr const char* kExecutableNames[] = {"/gen/image.bin", "/image.bin", "/SLUS_274.81", "/data/SLUS_274.81"};

alignas(16) Ctx g_main_ctx;

bool opens_for_reading(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

int usage(const char* program) {
  std::printf(kUsage, program);
  std::fflush(stdout);
  return 1;
}

// What parsing decided: go on with start-up, or end at once with an exit code.
struct ParseResult {
  bool run_game = true;
  int exit_code = 0;
};

ParseResult parse_command_line(int argc, char** argv) {
  StartupOptions& o = startup_options();
  const char* program = argc > 0 ? argv[0] : "Gravenmoor3";
  for (int k = 1; k < argc; ++k) {
    const char* word = argv[k];
    const bool has_arg = k + 1 < argc;
    auto is = [&](const char* option) { return std::strcmp(word, option) == 0; };
    if (is("--disc") && has_arg) {
      o.disc_path = argv[++k];
      o.disc_given = true;
    } else if (is("--image") && has_arg) {
      o.image_path = argv[++k];
      o.image_given = true;
    } else if (is("--scale") && has_arg) {
      o.window_scale = std::atoi(argv[++k]);
    } else if (is("--movies")) {
      o.hide_movies = false;
    } else if (is("--no-movies")) {
      o.hide_movies = true;
    } else if (is("--dump-dir") && has_arg) {
      o.dump_dir = argv[++k];
    } else if (is("--dump-frames") && has_arg) {
      o.dump_frames = std::atoi(argv[++k]);
    } else if (is("--dump-textures")) {
      set_environment("GM3_TEXDUMP", "1");
    } else if (is("--no-audio")) {
      set_environment("GM3_AUDIO", "0");
    } else if (is("--renderer") && has_arg) {
      set_environment("GM3_RENDERER", argv[++k]);
    } else if (is("--vu-bench") && has_arg) {
      return {false, vu_bench_main(argv[k + 1])};
    } else if (is("--trace-syscalls")) {
      o.trace_syscalls = true;
    } else if (is("--trace-hle")) {
      o.trace_hle = true;
    } else if (is("--trace-dma")) {
      o.trace_dma = true;
    } else if (is("--gs-replay") && k + 2 < argc) {
      guest_memory_init();
      return {false, gs_replay_main(argv[k + 1], argv[k + 2])};
    } else {
      return {false, usage(program)};
    }
  }
  return {};
}

void log_banner() {
  log_printf("Gravenmoor 3 v1.0.5 - native PC port of the PS2 game, recompiled function by function (built %s %s with %s)",
             __DATE__, __TIME__, GM3_COMPILER_NAME);
}

constexpr const char* kNoSymbolTable = "has no symbol table (a raw memory image or a stripped program)";

// What keeps the game from running from an examined game program; empty when nothing does.
std::string fault_of(const LoadedExecutable& exe) {
  if (!exe.ok) return exe.fault;
  return exe.symbols.empty() ? kNoSymbolTable : "";
}

// The game program: a given --image that is there is taken as it is. Otherwise the candidates,
// in order, are the path (--image, or "image.bin" in the working directory) and beside the
// program gen/image.bin, image.bin, SLUS_274.81 and data/SLUS_274.81: the first that is a game
// program with a symbol table is taken; when none is, the first that is there (start-up then
// says what is wrong with it); when none is there, the path as it was.
std::string find_executable(const std::string& folder) {
  const StartupOptions& o = startup_options();
  const std::string& given = o.image_path;
  if (o.image_given && examine_game_executable(given).found) return given;
  std::vector<std::string> candidates;
  if (!given.empty()) candidates.push_back(given);
  for (const char* name : kExecutableNames) candidates.push_back(folder + name);
  std::string first_found;
  for (const std::string& candidate : candidates) {
    const LoadedExecutable exe = examine_game_executable(candidate);
    if (!exe.found) continue;
    if (fault_of(exe).empty()) return candidate;
    if (first_found.empty()) first_found = candidate;
  }
  return first_found.empty() ? given : first_found;
}

// A game program the game cannot run from ends the start in one sentence.
int refuse_program(const std::string& path, const std::string& fault) {
  log_printf("%s %s, so the game cannot run from it: use SLUS_274.81 from the game's disc", path.c_str(), fault.c_str());
  startup_ended_before_game();
  exit_code() = 1;
  return exit_code();
}

std::string find_disc_image(const std::string& folder) {
  const std::string folders[] = {folder, folder + "/..", folder + "/../.."};
  for (const std::string& dir : folders) {
    for (const char* name : kDiscImageNames) {
      std::string candidate = dir + "/" + name;
      if (opens_for_reading(candidate)) return candidate;
    }
  }
  return {};
}

}  // namespace

std::string program_folder_of(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut);
}

int host_main(int argc, char** argv) {
  const ParseResult parsed = parse_command_line(argc, argv);
  if (!parsed.run_game) return parsed.exit_code;

  log_banner();
  gs_start_recording();  // the GS module's set-up: before the window and the renderer
  platform_init();
  // A run that ends on a missing part of the user's files has said so: the marker of this
  // start goes, as after any clear error before the game.
  on_error_end(&startup_ended_before_game);
  start_renderer();
  apply_startup_display_mode();
  start_mods();
  iop_init();
  start_profiler();
  guest_memory_init();

  const std::string folder = program_folder_of(program_path());
  StartupOptions& o = startup_options();
  o.image_path = find_executable(folder);
  // The executable's own symbols name the game variables and place the functions the build
  // knows only by name; without them the game cannot run, which is said before any frame.
  if (const LoadedExecutable seen = examine_game_executable(o.image_path); !seen.found) {
    log_printf("cannot open the game program %s (SLUS_274.81 from your disc, or image.bin)", o.image_path.c_str());
    startup_ended_before_game();
    exit_code() = 1;
    return exit_code();
  } else if (const std::string fault = fault_of(seen); !fault.empty()) {
    return refuse_program(o.image_path, fault);
  }
  LoadedExecutable exe = load_game_executable(o.image_path);
  if (const std::string fault = fault_of(exe); !fault.empty()) return refuse_program(o.image_path, fault);
  install_guest_tables(std::move(exe.symbols));
  // What only the executable's code holds: switch cases and tables, read once it is in memory.
  game::read_game_data_from_code();

  if (!o.disc_given) o.disc_path = find_disc_image(folder);
  if (!disc_open(o.disc_path)) log_printf("warning: no disc data; file reads will fail");

  g_main_ctx.clear();
  g_main_ctx.thread_id = 1;
  init_main_thread(&g_main_ctx);

  log_printf("starting at %08X (%u zidaroiled functions)", kGuestEntryPoint, kGuestFunctionCount);
  call_guest(&g_main_ctx, kGuestEntryPoint);
  exit_code() = 0;
  log_printf("entry point returned");
  return exit_code();
}

}  // namespace gm3
