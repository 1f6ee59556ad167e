// The mod host: mods compiled into the program, registered before start-up, hooking the
// running game through per-game-frame and scene-change callbacks, on/off options kept in
// settings.ini, a debug panel on the overlay (F2), and script commands served through
// 64 reserved guest addresses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/triggers/character.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3 {

// ---- Host hooks ---------------------------------------------------------------------

using ModInitFn = void (*)();
// Appends a mod to the registry; called by a static object of each mod. Returns token.
const void* register_mod(const void* token, const char* name, ModInitFn init);
// Runs every mod's init function in registration order (once, at start-up).
void start_mods();
// The per-game-frame step (from the game's vsync-wait wrapper).
void mods_game_frame();
// Adds the debug panel to the overlay being built, when F2 has switched it on.
void draw_mod_overlay(int width, int height);

struct ModOptionRow {
  std::string label;
  bool* value;
};
std::vector<ModOptionRow> mod_option_rows();
// The settings file's "mod.%s=%d" lines, in option order.
void write_mod_options(FILE* settings_file);
// A saved value read from the settings file (the key without its "mod." prefix).
void set_saved_mod_option(const std::string& key, int value);

// The record of script command n's entry at 0x0FF00000 + 8 x n, or null.
const GuestFunction* find_mod_trampoline(uint32_t guest_address);

constexpr uint32_t kModTrampolineBase = 0x0FF00000;
constexpr int kModTrampolineCount = 64;

// ---- Mod interface ------------------------------------------------------------------

void add_mod_option(const std::string& key, const std::string& label, bool* value);
void add_frame_callback(std::function<void()> callback);
void add_scene_change_callback(std::function<void(int, int)> callback);
// A line for the debug panel, collected during the current game frame's callbacks.
void add_overlay_line(const std::string& line);
void mod_log(const char* fmt, ...) GM3_PRINTF(1, 2);

// Game variables by name in the guest symbol table: the address, or 0 without the symbol.
uint32_t find_guest_symbol(const char* name, uint32_t* size = nullptr);
// Reads a zero-terminated string through the guest memory paths (at most max_len bytes).
std::string read_guest_string(uint32_t guest_address, size_t max_len);

int current_scene();
int next_scene();
std::string room_name(int id);
uint32_t player_bank_id();
uint32_t character_address(uint32_t i);
int character_hp(uint32_t i);
struct Vec3 {
  float x = 0, y = 0, z = 0;
};
Vec3 character_position(uint32_t i);
void set_character_hp(uint32_t i, int v);
int panic_type();
float panic_gauge(uint32_t k);
void set_panic_gauge(uint32_t k, float v);
int player_panic_mode();

// A script command: called with the argument texts, its result becomes v0 (0 or 1).
using ScriptCommandFn = std::function<bool(const std::vector<std::string>&)>;
// Stores a command at the next free position (slot is kept for the caller's use);
// false when all 64 positions are taken.
bool add_script_command(int slot, ScriptCommandFn command);
// The guest address of script command n (valid once it is registered).
constexpr uint32_t mod_trampoline_address(int n) { return kModTrampolineBase + 8u * static_cast<uint32_t>(n); }

// The record size of the game's Character array.
constexpr uint32_t kCharacterBytes = game::character::kBytes;

// Tests: the debug panel state, the key source (null restores the window's), a fresh host.
using ModFocusFn = bool (*)();
using ModKeyHeldFn = bool (*)(int virtual_key);
void mod_set_key_source_for_tests(ModFocusFn focused, ModKeyHeldFn held);
bool mod_debug_panel_shown();
const std::vector<std::string>& mod_shown_lines();
void reset_mod_host_for_tests();

}  // namespace gm3
