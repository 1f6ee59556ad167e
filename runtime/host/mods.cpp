/*
 * Hosts the mods: runs their init functions, calls them back each game frame, shows their text
 * lines in a panel, keeps their on/off options and gives them named access to game memory. Mods
 * enter registry() through register_mod(), and start_mods() runs each init, which can fill the
 * single ModHost with options, callbacks and script commands. mods_game_frame() then drives the
 * callbacks, and draw_mod_overlay() draws the lines they collected. A script command is reached
 * through a numbered trampoline that turns guest registers into strings. Saved option values have
 * to arrive before the inits run.
 */
#include "runtime/host/mods.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <utility>
#include <cstring>
#include <map>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/symbol_lookups.h"
#include "runtime/core/wrappers.h"
#include "runtime/host/builtin_mods.h"
#include "runtime/host/key_state.h"
#include "runtime/host/overlay.h"

namespace gm3 {
namespace {

struct ModEntry {
  const char* name;
  ModInitFn init;
};

struct ModOption {
  std::string key;
  std::string label;
  // Points at the mod's own variable, which write_mod_options() reads afresh, so it has to outlive
  // this entry.
  bool* value;
};

struct ModHost {
  std::vector<ModOption> options;
  std::map<std::string, int> saved;
  std::vector<std::function<void()>> frame_callbacks;
  std::vector<std::function<void(int, int)>> scene_callbacks;
  std::vector<std::string> collected_lines;
  std::vector<std::string> shown_lines;
  bool panel = false;
  uint8_t keys_now[256] = {};
  uint8_t keys_before[256] = {};
  int last_scene = -1;
  std::vector<ScriptCommandFn> commands;
  std::map<std::string, const GuestSymbol*> symbol_index;
  bool symbol_index_built = false;
  size_t symbol_index_source = 0;
};

// Created on first use, so that mods registering from any static initialiser find it.
std::vector<ModEntry>& registry() {
  static std::vector<ModEntry> entries;
  return entries;
}
ModHost& host() {
  static ModHost h;
  return h;
}

ModFocusFn g_focused = &key_state_window_focused;
ModKeyHeldFn g_key_held = &key_state_held;
constexpr int kMaxScriptArgs = 32;

// Takes an argument count from a0 and a guest array of 32-bit string pointers from a1, then
// returns the command's bool as 0 or 1 in v0. A count above 32 is cut to 32, and a negative one
// yields no arguments.
void run_script_command(int n, Ctx* ctx) {
  ModHost& h = host();
  if (n >= static_cast<int>(h.commands.size())) return;
  int count = ctx->s32(kA0);
  if (count > kMaxScriptArgs) count = kMaxScriptArgs;
  const uint32_t argv = ctx->a1();
  std::vector<std::string> args;
  // bound: a fixed table's size (a script command's kMaxScriptArgs arguments)
  for (int j = 0; j < count; ++j) args.push_back(read_guest_string(mem_read32(argv + 4u * static_cast<uint32_t>(j)), 256));
  const bool result = h.commands[static_cast<size_t>(n)](args);
  ctx->set_v0_64(result ? 1 : 0);
}

// The function pointer in a GuestFunction receives only ctx, so the command number has to be part
// of the function itself, one instance per slot.
template <int N>
void mod_trampoline(Ctx* ctx) {
  run_script_command(N, ctx);
}

template <int... N>
constexpr std::array<GuestFunction, sizeof...(N)> make_trampolines(std::integer_sequence<int, N...>) {
  return {GuestFunction{mod_trampoline_address(N), &mod_trampoline<N>, "mod host function"}...};
}
const std::array<GuestFunction, kModTrampolineCount> kTrampolines =
    make_trampolines(std::make_integer_sequence<int, kModTrampolineCount>{});

// The lookup is noted whether or not it succeeds. emplace() keeps the first of two symbols with
// one name, and an unknown name gives null.
const GuestSymbol* symbol(const char* name) {
  note_symbol_lookup(name);
  ModHost& h = host();
  const auto table = guest_symbol_table();
  // Built at the first lookup; built anew if the table in force was replaced since.
  if (!h.symbol_index_built || h.symbol_index_source != table.size()) {
    h.symbol_index.clear();
    for (const GuestSymbol& s : table) h.symbol_index.emplace(s.name, &s);
    h.symbol_index_built = true;
    h.symbol_index_source = table.size();
  }
  const auto it = h.symbol_index.find(name);
  return it == h.symbol_index.end() ? nullptr : it->second;
}

uint32_t ram_u32(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, guest_ram_ptr(addr), 4);
  return v;
}

}  // namespace

// Hands token back unchanged, so that a registration can serve as the initialiser of a static
// variable.
const void* register_mod(const void* token, const char* name, ModInitFn init) {
  registry().push_back({name, init});
  return token;
}

void start_mods() {
  set_game_frame_hook(&mods_game_frame);
  link_builtin_mods();
  for (const ModEntry& m : registry()) {
    log_printf("mod: %s", m.name);
    m.init();
  }
  if (!registry().empty()) log_printf("mods: %zu loaded", registry().size());
}

void mods_game_frame() {
  ModHost& h = host();
  // The previous frame's keys are kept so that a held F2 flips the panel once, not on every frame.
  std::memcpy(h.keys_before, h.keys_now, sizeof h.keys_now);
  if (g_focused()) {
    for (int k = 1; k < 256; ++k) h.keys_now[k] = g_key_held(k) ? 1 : 0;
    if (h.keys_now[kVkF2] && !h.keys_before[kVkF2]) h.panel = !h.panel;
  } else {
    std::memset(h.keys_now + 1, 0, 255);
  }

  if (const GuestSymbol* s = symbol("idCurrentScene")) {
    const int scene = static_cast<int>(ram_u32(s->guest_addr));
    // -1 stands for no scene seen yet, so the first scene is recorded without a callback; a move
    // from 3 to 5 calls back with (3, 5).
    if (h.last_scene != -1 && h.last_scene != scene) {
      for (auto& cb : h.scene_callbacks) cb(h.last_scene, scene);
    }
    h.last_scene = scene;
  }

  // Cleared after the scene callbacks, so only lines added by the frame callbacks reach the panel.
  // The copy below gives the drawing code a finished list.
  h.collected_lines.clear();
  for (auto& cb : h.frame_callbacks) cb();
  h.shown_lines = h.collected_lines;
}

void draw_mod_overlay(int width, int height) {
  ModHost& h = host();
  if (!h.panel) return;
  // Sizes follow the given height: at 1080 the text is 16, the margin 9 and the row pitch 21, so
  // two lines under the title make a panel 16 + 21 * 3 = 79 high.
  const int c = std::max(12, height / 64);
  const int m = std::max(6, height / 120);
  const int g = c + c / 3;
  static const std::string kTitle = "DEBUG (F2)";
  int tw = measure_text(kTitle, c, kFontSans);
  for (const std::string& line : h.shown_lines) tw = std::max(tw, measure_text(line, c, kFontSans));
  const int pw = tw + 2 * c;
  const int ph = c + g * (static_cast<int>(h.shown_lines.size()) + 1);
  const int x = width - m - pw;
  const int y = m;
  add_fill_item(x, y, pw, ph, 0xB0000000);
  add_frame_item(x, y, pw, ph, 1, 0xFF303080);
  add_text_item(x + c, y + c / 2, tw, g, kTitle, c, kFontSans, 0xFF8080E0, kAlignLeft, false);
  for (size_t i = 0; i < h.shown_lines.size(); ++i) {
    add_text_item(x + c, y + c / 2 + g * static_cast<int>(i + 1), tw, g, h.shown_lines[i], c, kFontSans, 0xFFE0E0E0,
                  kAlignLeft, false);
  }
}

std::vector<ModOptionRow> mod_option_rows() {
  std::vector<ModOptionRow> rows;
  for (const ModOption& o : host().options) rows.push_back({o.label, o.value});
  return rows;
}

void write_mod_options(FILE* settings_file) {
  for (const ModOption& o : host().options) std::fprintf(settings_file, "mod.%s=%d\n", o.key.c_str(), *o.value ? 1 : 0);
}

void set_saved_mod_option(const std::string& key, int value) { host().saved[key] = value; }

const GuestFunction* find_mod_trampoline(uint32_t guest_address) {
  const uint32_t offset = guest_address - kModTrampolineBase;
  // Accepts multiples of 8 from 0 to 0x1F8: offset 0x10 is slot 2, 0x14 is refused. An address
  // just below the base wraps to a huge offset and fails too.
  if ((offset & ~0x1F8u) != 0) return nullptr;
  const uint32_t n = offset >> 3;
  // add_script_command() caps the list at kModTrampolineCount, so this test also keeps n inside
  // kTrampolines.
  if (n >= host().commands.size()) return nullptr;
  return &kTrampolines[n];
}

void add_mod_option(const std::string& key, const std::string& label, bool* value) {
  ModHost& h = host();
  // A saved value replaces the mod's default; without one the variable stays as the mod set it.
  if (const auto it = h.saved.find(key); it != h.saved.end()) *value = it->second != 0;
  h.options.push_back({key, label, value});
}

void add_frame_callback(std::function<void()> callback) { host().frame_callbacks.push_back(std::move(callback)); }

void add_scene_change_callback(std::function<void(int, int)> callback) {
  host().scene_callbacks.push_back(std::move(callback));
}

void add_overlay_line(const std::string& line) { host().collected_lines.push_back(line); }

void mod_log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(1024, fmt, args);
  va_end(args);
  // Passed through %s so that a percent sign in the finished text is not read as a format.
  log_printf("%s", text.c_str());
}

// Returns 0 for an unknown name and then leaves size untouched, which is why room_name() starts
// its own at 0.
uint32_t find_guest_symbol(const char* name, uint32_t* size) {
  const GuestSymbol* s = symbol(name);
  if (!s) return 0;
  if (size) *size = s->size;
  return s->guest_addr;
}

std::string read_guest_string(uint32_t guest_address, size_t max_len) {
  std::string out;
  for (size_t k = 0; k < max_len; ++k) {
    const uint8_t c = mem_read8(guest_address + static_cast<uint32_t>(k));
    if (c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

int current_scene() {
  const uint32_t a = find_guest_symbol("idCurrentScene");
  return a ? static_cast<int>(ram_u32(a)) : -1;
}

int next_scene() {
  const uint32_t a = find_guest_symbol("idNextScene");
  return a ? static_cast<int>(ram_u32(a)) : -1;
}

// The two tables run in parallel: an id found at index 2 takes its name pointer from names + 8.
// The symbol's size sets the count, 12 bytes meaning 3 ids; no match gives an empty string.
std::string room_name(int id) {
  uint32_t ids_size = 0;
  const uint32_t ids = find_guest_symbol("RoomIdTbl", &ids_size);
  const uint32_t names = find_guest_symbol("RoomNameTbl");
  if (!ids || !names || ids_size < 4) return {};
  for (uint32_t i = 0; i < ids_size / 4; ++i) {
    if (static_cast<int>(ram_u32(ids + 4 * i)) == id) return read_guest_string(ram_u32(names + 4 * i), 16);
  }
  return {};
}

uint32_t player_bank_id() {
  const uint32_t a = find_guest_symbol("Player_BankID");
  return a ? ram_u32(a) : 0;
}

uint32_t character_address(uint32_t i) {
  const uint32_t a = find_guest_symbol("Character");
  return a ? a + kCharacterBytes * i : 0;
}

int character_hp(uint32_t i) {
  const uint32_t a = find_guest_symbol("Character");
  return a ? static_cast<int>(ram_u32(a + kCharacterBytes * i + game::character::kHp)) : 0;
}

Vec3 character_position(uint32_t i) {
  const uint32_t a = find_guest_symbol("Character");
  if (!a) return {};
  const uint32_t pos = a + kCharacterBytes * i + game::character::kPrevPos;
  return {bits_float(ram_u32(pos)), bits_float(ram_u32(pos + 4)), bits_float(ram_u32(pos + 8))};
}

void set_character_hp(uint32_t i, int v) {
  const uint32_t a = find_guest_symbol("Character");
  if (!a) return;
  std::memcpy(guest_ram_ptr(a + kCharacterBytes * i + game::character::kHp), &v, 4);
}

int panic_type() {
  const uint32_t a = find_guest_symbol("PanicInfoData");
  return a ? *guest_ram_ptr(a + 1) : 0;
}

float panic_gauge(uint32_t k) {
  const uint32_t a = find_guest_symbol("PanicInfoData");
  // The floats start at offset 4, so k = 10 is the last one accepted, at offset 44.
  if (!a || k > 10) return 0.0f;
  return bits_float(ram_u32(a + 4 + 4 * k));
}

void set_panic_gauge(uint32_t k, float v) {
  const uint32_t a = find_guest_symbol("PanicInfoData");
  if (!a || k > 10) return;
  const uint32_t bits = float_bits(v);
  std::memcpy(guest_ram_ptr(a + 4 + 4 * k), &bits, 4);
}

int player_panic_mode() {
  const uint32_t a = find_guest_symbol("PlayerPanicMode");
  return a ? static_cast<int>(ram_u32(a)) : 0;
}

bool add_script_command(int, ScriptCommandFn command) {
  ModHost& h = host();
  // A command's position in the list is its trampoline number, so entries have to keep the order
  // in which they were added.
  if (h.commands.size() >= static_cast<size_t>(kModTrampolineCount)) return false;
  h.commands.push_back(std::move(command));
  // Calls to the trampolines miss the function table; the dispatcher asks us for them.
  register_call_fallback(&find_mod_trampoline);
  return true;
}

bool mod_debug_panel_shown() { return host().panel; }
const std::vector<std::string>& mod_shown_lines() { return host().shown_lines; }

void mod_set_key_source_for_tests(ModFocusFn focused, ModKeyHeldFn held) {
  g_focused = focused ? focused : &key_state_window_focused;
  g_key_held = held ? held : &key_state_held;
}

// Leaves registry() and the key source alone, so start_mods() can run the same inits again on an
// empty host.
void reset_mod_host_for_tests() { host() = ModHost{}; }

}  // namespace gm3
