/*
 * Merges the keyboard and the open game controllers into one button word, where a pressed button
 * is a 0 bit, and four stick bytes per poll_input() call. Controllers enter g_controllers through
 * the start-up scan or through device events drained inside poll_input(), and a removal event
 * takes them out. The same pass compares controller buttons with the previous call's to toggle and
 * steer the settings menu, while a latch hides the buttons from the game. Until
 * input_start_controllers() succeeds, only keys count.
 */
#include "runtime/host/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/host/key_state.h"
#include "runtime/host/settings_menu.h"

namespace gm3 {
namespace {

constexpr uint32_t kSdlSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

std::vector<SDL_GameController*> g_controllers;
bool g_sdl_started = false;
uint16_t g_previous_controller_only = 0;  // pressed = 1
bool g_latch = false;
FocusFn g_focused = key_state_window_focused;
KeyHeldFn g_held = key_state_held;

struct KeyMap {
  int vk;
  uint16_t button;
};
// Rows may share a button, since poll_input() ORs them: Z and Space both give kPadCross. L3 and R3
// have no key.
constexpr KeyMap kKeyMap[] = {
    {kVkBack, kPadSelect}, {kVkReturn, kPadStart}, {kVkUp, kPadUp}, {kVkRight, kPadRight},
    {kVkDown, kPadDown},   {kVkLeft, kPadLeft},    {kVk1, kPadL2},  {kVk3, kPadR2},
    {kVkQ, kPadL1},        {kVkE, kPadR1},         {kVkS, kPadTriangle}, {kVkX, kPadCircle},
    {kVkZ, kPadCross},     {kVkSpace, kPadCross},  {kVkA, kPadSquare},
};

struct ButtonMap {
  SDL_GameControllerButton button;
  uint16_t pad;
};
constexpr ButtonMap kButtonMap[] = {
    {SDL_CONTROLLER_BUTTON_BACK, kPadSelect},         {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadL3},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadR3},       {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},          {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadL1},     {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadR1},
    {SDL_CONTROLLER_BUTTON_Y, kPadTriangle},          {SDL_CONTROLLER_BUTTON_B, kPadCircle},
    {SDL_CONTROLLER_BUTTON_A, kPadCross},             {SDL_CONTROLLER_BUTTON_X, kPadSquare},
};

// Keeps the top eight bits of a signed 16-bit axis and moves the centre to 0x80: -32768 gives
// 0x00, -1 gives 0x7F, 0 gives 0x80, 32767 gives 0xFF.
uint8_t stick_byte(int v) { return static_cast<uint8_t>(((v >> 8) + 0x80) & 0xFF); }

bool listed(SDL_GameController* c) { return std::find(g_controllers.begin(), g_controllers.end(), c) != g_controllers.end(); }

// Opens a device and lists it; a device listed already (SDL hands out one more reference
// to an open controller) is closed again.
void add_controller(int device_index, const char* log_format) {
  SDL_GameController* c = SDL_GameControllerOpen(device_index);
  if (!c) return;
  if (listed(c)) {
    SDL_GameControllerClose(c);
    return;
  }
  g_controllers.push_back(c);
  const char* name = SDL_GameControllerName(c);
  log_printf(log_format, name ? name : "");
}

void take_events() {
  if (!g_sdl_started) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
      add_controller(e.cdevice.which, "controller connected: %s");
    } else if (e.type == SDL_CONTROLLERDEVICEREMOVED) {
      for (auto it = g_controllers.begin(); it != g_controllers.end(); ++it) {
        // On removal the event carries an instance id, while on arrival it carries a device index,
        // hence the search through the joystick handles.
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
          SDL_GameControllerClose(*it);
          g_controllers.erase(it);
          log_printf("controller disconnected");
          break;
        }
      }
    }
  }
}

}  // namespace

bool input_start_controllers(SdlInitFn init) {
  // The hints go in before SDL starts so that they are in force when devices open. With labels
  // off, SDL's A, B, X and Y mean positions, so the bottom face button is kPadCross whatever is
  // printed on it.
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
  const int rc = init ? init(kSdlSubsystems) : SDL_InitSubSystem(kSdlSubsystems);
  if (rc != 0) {
    log_printf("SDL init failed: %s", SDL_GetError());
    return false;
  }
  g_sdl_started = true;
  // SDL also queues an added event for these devices; listed() keeps them from being counted
  // twice.
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    add_controller(i, "controller: %s");
  }
  return true;
}

size_t controller_count() { return g_controllers.size(); }

void poll_input() {
  const bool focus = g_focused();

  uint16_t keyboard = 0;
  uint8_t lx = 0x80, ly = 0x80, rx = 0x80, ry = 0x80;
  if (focus) {
    for (const KeyMap& k : kKeyMap) {
      if (g_held(k.vk)) keyboard |= k.button;
    }
    lx = g_held(kVkJ) ? 0x00 : g_held(kVkL) ? 0xFF : 0x80;
    ly = g_held(kVkI) ? 0x00 : g_held(kVkK) ? 0xFF : 0x80;
  }

  // Runs before the reads below, so an unplugged controller has left the list and SDL's state is
  // fresh.
  take_events();

  uint16_t held = keyboard;
  for (SDL_GameController* c : g_controllers) {
    for (const ButtonMap& b : kButtonMap) {
      if (SDL_GameControllerGetButton(c, b.button)) held |= b.pad;
    }
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16000) held |= kPadL2;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16000) held |= kPadR2;
    const int alx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    const int aly = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    const int arx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    const int ary = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    // Either axis beyond 8000 replaces both bytes: (-8001, 0) gives 0x60 and 0x80, while (8000,
    // 8000) leaves the value from the keyboard or an earlier controller. The last deflected
    // controller in the list wins.
    if (std::abs(alx) > 8000 || std::abs(aly) > 8000) lx = stick_byte(alx), ly = stick_byte(aly);
    if (std::abs(arx) > 8000 || std::abs(ary) > 8000) rx = stick_byte(arx), ry = stick_byte(ary);
  }

  // The keyboard reaches the menu through the window's key messages; only controller
  // buttons drive it from here.
  const uint16_t controller_only = static_cast<uint16_t>(held & ~keyboard);
  // Updated on every call, focused or not, so a pair pressed without the focus does not toggle
  // when the focus returns with it still held.
  const uint16_t previous = g_previous_controller_only;
  g_previous_controller_only = controller_only;

  constexpr uint16_t kToggle = kPadSelect | kPadStart;
  // Fires on the call that completes the pair. As the first branch, it keeps the START of a
  // closing pair from also reaching the menu as Back in that call.
  if ((controller_only & kToggle) == kToggle && focus && (previous & kToggle) != kToggle) {
    if (settings_menu_open()) close_settings_menu();
    else open_settings_menu();
  } else if (settings_menu_open()) {
    const uint16_t pressed = static_cast<uint16_t>(controller_only & ~previous);
    if (pressed & kPadUp) settings_menu_event(kMenuUp);
    if (pressed & kPadDown) settings_menu_event(kMenuDown);
    if (pressed & kPadLeft) settings_menu_event(kMenuLeft);
    if (pressed & kPadRight) settings_menu_event(kMenuRight);
    if (pressed & kPadCross) settings_menu_event(kMenuConfirm);
    if (pressed & (kPadCircle | kPadStart)) settings_menu_event(kMenuBack);
  }

  // Comes after the menu handling, so the press that closes the menu stays hidden until keyboard
  // and controllers are both fully released.
  if (settings_menu_open()) g_latch = true;
  else if (g_latch && held == 0) g_latch = false;

  PadState& pad = pad_state();
  pad.buttons = (!focus || g_latch) ? kPadReleased : static_cast<uint16_t>(~held);
  // From the top byte down: left Y, left X, right Y, right X. With only J held this is 0x80008080.
  // The latch covers the buttons alone.
  pad.analog = static_cast<uint32_t>(ly) << 24 | static_cast<uint32_t>(lx) << 16 | static_cast<uint32_t>(ry) << 8 | rx;
}

void input_set_key_source_for_tests(FocusFn focused, KeyHeldFn held) {
  g_focused = focused ? focused : key_state_window_focused;
  g_held = held ? held : key_state_held;
}

void input_reset_for_tests() {
  for (SDL_GameController* c : g_controllers) SDL_GameControllerClose(c);
  g_controllers.clear();
  if (g_sdl_started) SDL_QuitSubSystem(kSdlSubsystems);
  g_sdl_started = false;
  g_previous_controller_only = 0;
  g_latch = false;
  pad_state() = PadState{};
}

}  // namespace gm3
