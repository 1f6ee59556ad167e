/*
 * Two small mods register themselves before main and then work through callbacks: one pins hit
 * points and clears panic gauges, the other draws state lines on the overlay. When GM3_WATCH is
 * set, the second also logs and records to disk. The init functions hand the callbacks to the mod
 * host, and what carries over between frames lives in the file-level variables that the test reset
 * restores.
 */
#include "runtime/host/builtin_mods.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/host/mods.h"

namespace gm3 {
namespace {

// ---- cheats ---------------------------------------------------------------------------

bool g_infinite_health = false;
bool g_no_panic = false;
int g_best_hp = 0;
constexpr uint32_t kPanicGauges = 11;

void cheats_frame() {
  const uint32_t p = player_bank_id();
  if (g_infinite_health) {
    // Hit points are held at the highest value seen since the option was switched on;
    // zero or below (a death) is left alone.
    const int hp = character_hp(p);
    // The maximum is taken before the write, so a hit from 80 to 55 is put back to 80 and the best
    // stays 80. A death does not lower the best either: a later return with 30 is raised to 80.
    const int new_best = hp > g_best_hp ? hp : g_best_hp;
    if (hp > 0 && hp < g_best_hp) set_character_hp(p, g_best_hp);
    g_best_hp = new_best;
  } else {
    // Forgetting the maximum while the option is off makes the next switch-on start from the
    // current hit points.
    g_best_hp = 0;
  }
  if (g_no_panic) {
    for (uint32_t k = 0; k < kPanicGauges; ++k) {
      const float g = panic_gauge(k);
      if (g != 0.0f || std::isnan(g)) set_panic_gauge(k, 0.0f);
    }
  }
}

// ---- debug_info -----------------------------------------------------------------------

bool g_watch = false;
bool g_watch_read = false;
int g_watch_frames = 0;
FILE* g_watch_file = nullptr;
// Set before the open attempt, so a failed fopen is not repeated every 30 frames.
bool g_watch_file_tried = false;

void add_line(const char* fmt, ...) GM3_PRINTF(1, 2);
void add_line(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(200, fmt, args);
  va_end(args);
  add_overlay_line(text);
}

void debug_frame() {
  if (!g_watch_read) {
    g_watch_read = true;
    g_watch = std::getenv("GM3_WATCH") != nullptr;
  }
  const int s = current_scene();
  const int n = next_scene();
  const uint32_t p = player_bank_id();
  const std::string room = room_name(s);
  const Vec3 pos = character_position(p);
  add_line("scene %d (0x%X)%s%s%s", s, static_cast<unsigned>(s), room.empty() ? "" : "   room ", room.c_str(),
           n > 0 && n != s ? "   (loading next)" : "");
  add_line("player slot %d   HP %d", static_cast<int>(p), character_hp(p));
  add_line("panic mode %d   type %d   gauge %.1f", player_panic_mode(), panic_type(),
           static_cast<double>(panic_gauge(static_cast<uint32_t>(panic_type()))));
  add_line("Maribel  x %.1f   y %.1f   z %.1f", static_cast<double>(pos.x), static_cast<double>(pos.y),
           static_cast<double>(pos.z));
  if (!g_watch) return;

  // The record is written before the counter goes up and the log line after it, so both fall on
  // the same call: at counter 29, the 30th frame, and then every 30 frames.
  if (g_watch_frames % 30 == 29) {
    if (!g_watch_file_tried) {
      g_watch_file_tried = true;
      g_watch_file = std::fopen("watch_char.bin", "wb");
    }
    if (g_watch_file) {
      uint8_t record[kCharacterBytes];
      guest_read_bytes(character_address(p), record, sizeof record);
      std::fwrite(record, 1, sizeof record, g_watch_file);
      // Flushed per record so that an abrupt end of the process does not lose what stdio still
      // buffers.
      std::fflush(g_watch_file);
    }
  }
  ++g_watch_frames;
  if (g_watch_frames % 30 == 0) {
    mod_log(
        "watch: scene %d room %s next %d | slot %d hp %d | panic mode %d type %d gauges %.2f %.2f %.2f %.2f | pos %.1f "
        "%.1f %.1f",
        s, room.c_str(), n, static_cast<int>(p), character_hp(p), player_panic_mode(), panic_type(),
        static_cast<double>(panic_gauge(0)), static_cast<double>(panic_gauge(1)), static_cast<double>(panic_gauge(2)),
        static_cast<double>(panic_gauge(3)), static_cast<double>(pos.x), static_cast<double>(pos.y),
        static_cast<double>(pos.z));
  }
}

// The file holds the symbol's words, read one by one through mem_read32 and stored in host byte
// order, followed by all of guest RAM. Entering the same scene again overwrites its earlier dump.
void dump_scripts(int old_scene, int new_scene) {
  uint32_t size = 0;
  const uint32_t act = find_guest_symbol("ActData", &size);
  if (!act) return;
  char name[64];
  std::snprintf(name, sizeof name, "scripts_scene%d.bin", new_scene);
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  for (uint32_t i = 0; i < size / 4; ++i) {
    const uint32_t word = mem_read32(act + 4 * i);
    std::fwrite(&word, 4, 1, f);
  }
  std::fwrite(guest_ram_ptr(0), 1, kGuestRamBytes, f);
  std::fclose(f);
  mod_log("watch: scene %d -> %d, scripts dumped to %s", old_scene, new_scene, name);
}

// Registration before main, in this order.
const void* const g_cheats_token = register_mod(&g_cheats_token, "cheats", &gm3_mod_init_cheats);
// Variables in one source file are initialized in order of definition, so swapping the two token
// lines would swap the registration order.
const void* const g_debug_token = register_mod(&g_debug_token, "debug_info", &gm3_mod_init_debug_info);

}  // namespace

void gm3_mod_init_cheats() {
  add_mod_option("cheats.infinite_health", "Infinite health", &g_infinite_health);
  add_mod_option("cheats.no_panic", "No panic gauge (experimental)", &g_no_panic);
  add_frame_callback(&cheats_frame);
}

void gm3_mod_init_debug_info() {
  if (std::getenv("GM3_WATCH")) add_scene_change_callback(&dump_scripts);
  add_frame_callback(&debug_frame);
}

// The body can stay empty: the reference alone makes a linker take this object from a static
// library, and the registering initializers come with it.
void link_builtin_mods() {}

void reset_builtin_mods_for_tests() {
  g_infinite_health = false;
  g_no_panic = false;
  g_best_hp = 0;
  g_watch = false;
  g_watch_read = false;
  g_watch_frames = 0;
  if (g_watch_file) std::fclose(g_watch_file);
  g_watch_file = nullptr;
  g_watch_file_tried = false;
}

}  // namespace gm3
