#include "runtime/host/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "runtime/host/key_state.h"
#include "runtime/host/settings_menu.h"
#include "tests/support/host_fixture.h"

namespace gm3 {
namespace {

bool g_focus = true;
bool g_keys[256] = {};
bool test_focus() { return g_focus; }
bool test_key(int vk) { return vk >= 0 && vk < 256 && g_keys[vk]; }

// Controllers made by SDL itself (virtual devices), so no hardware is needed.
class InputTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    g_focus = true;
    std::memset(g_keys, 0, sizeof g_keys);
    input_set_key_source_for_tests(test_focus, test_key);
  }
  // The virtual controllers a test attached leave with it, so the next test counts only its own.
  void TearDown() override {
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    HostFixture::TearDown();
  }

  // Attaches a virtual game controller; returns its device index.
  static int attach(const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = 15;
    d.button_mask = (1u << 15) - 1;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.name = name;
    return SDL_JoystickAttachVirtualEx(&d);
  }
  static SDL_Joystick* joystick(int device_index) {
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device_index));
  }
  static void keys(std::initializer_list<int> held) {
    std::memset(g_keys, 0, sizeof g_keys);
    for (int vk : held) g_keys[vk] = true;
  }
  static uint16_t pressed() { return static_cast<uint16_t>(~pad_state().buttons); }
};

TEST_F(InputTest, KeyboardMap) {
  struct Case {
    std::initializer_list<int> keys;
    uint16_t buttons;
    uint8_t lx, ly;
  };
  const Case cases[] = {
      {{}, 0, 0x80, 0x80},
      {{kVkBack, kVkReturn}, kPadSelect | kPadStart, 0x80, 0x80},
      {{kVkUp, kVkRight, kVkDown, kVkLeft}, kPadUp | kPadRight | kPadDown | kPadLeft, 0x80, 0x80},
      {{kVk1, kVk3, kVkQ, kVkE}, kPadL2 | kPadR2 | kPadL1 | kPadR1, 0x80, 0x80},
      {{kVkS, kVkX, kVkZ, kVkA}, kPadTriangle | kPadCircle | kPadCross | kPadSquare, 0x80, 0x80},
      {{kVkSpace}, kPadCross, 0x80, 0x80},
      {{kVkJ}, 0, 0x00, 0x80},
      {{kVkL}, 0, 0xFF, 0x80},
      {{kVkJ, kVkL}, 0, 0x00, 0x80},
      {{kVkI, kVkK}, 0, 0x80, 0x00},
      {{kVkK}, 0, 0x80, 0xFF},
  };
  for (const Case& c : cases) {
    keys(c.keys);
    poll_input();
    EXPECT_EQ(pressed(), c.buttons);
    EXPECT_EQ(pad_left_x(pad_state()), c.lx);
    EXPECT_EQ(pad_left_y(pad_state()), c.ly);
    EXPECT_EQ(pad_right_x(pad_state()), 0x80);
    EXPECT_EQ(pad_right_y(pad_state()), 0x80);
  }
  // Without the focus nothing of the keyboard counts.
  g_focus = false;
  keys({kVkReturn, kVkJ, kVkI});
  poll_input();
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  EXPECT_EQ(pad_left_x(pad_state()), 0x80);
  EXPECT_EQ(pad_left_y(pad_state()), 0x80);
}

TEST_F(InputTest, ControllersButtonsAxesAndHotPlug) {
  const int first = attach("Pad One");
  ASSERT_GE(first, 0) << SDL_GetError();
  ASSERT_TRUE(input_start_controllers());
  EXPECT_EQ(controller_count(), 1u);
  poll_input();  // SDL reports the pad opened at start-up again: recognised by its handle
  EXPECT_EQ(controller_count(), 1u);
  EXPECT_NE(log_text().find("controller: Pad One"), std::string::npos);
  EXPECT_EQ(log_text().find("controller connected"), std::string::npos);

  SDL_Joystick* j = joystick(first);
  ASSERT_NE(j, nullptr);
  const struct {
    SDL_GameControllerButton button;
    uint16_t pad;
  } buttons[] = {
      {SDL_CONTROLLER_BUTTON_BACK, kPadSelect},        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadL3},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadR3},      {SDL_CONTROLLER_BUTTON_START, kPadStart},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},         {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},     {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadL1},    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadR1},
      {SDL_CONTROLLER_BUTTON_Y, kPadTriangle},         {SDL_CONTROLLER_BUTTON_B, kPadCircle},
      {SDL_CONTROLLER_BUTTON_A, kPadCross},            {SDL_CONTROLLER_BUTTON_X, kPadSquare},
  };
  for (const auto& b : buttons) {
    SDL_JoystickSetVirtualButton(j, b.button, 1);
    poll_input();
    EXPECT_EQ(pressed(), b.pad) << "button " << b.button;
    SDL_JoystickSetVirtualButton(j, b.button, 0);
  }
  poll_input();
  EXPECT_EQ(pad_state().buttons, 0xFFFF);

  // Triggers: SDL maps the full axis range onto 0..32767, so 2t - 32767 reads as t.
  SDL_GameController* gc = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(j));
  for (int t : {16000, 16001}) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<Sint16>(2 * t - 32767));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, static_cast<Sint16>(2 * t - 32767));
    poll_input();
    ASSERT_EQ(SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT), t);
    EXPECT_EQ(pressed(), t > 16000 ? (kPadL2 | kPadR2) : 0) << t;
  }
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

  // Sticks: (v >> 8) + 0x80; a stick counts only beyond the dead zone on one of its axes.
  const struct {
    int x, y;
    uint8_t bx, by;
  } sticks[] = {{-32768, 0, 0x00, 0x80}, {-8001, 0, 0x60, 0x80}, {32767, 0, 0xFF, 0x80},
                {-1, 32767, 0x7F, 0xFF}, {8000, 8000, 0x80, 0x80}, {0, -32768, 0x80, 0x00}};
  for (const auto& s : sticks) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(s.x));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(s.y));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, static_cast<Sint16>(s.x));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, static_cast<Sint16>(s.y));
    poll_input();
    EXPECT_EQ(pad_left_x(pad_state()), s.bx) << s.x << "," << s.y;
    EXPECT_EQ(pad_left_y(pad_state()), s.by) << s.x << "," << s.y;
    EXPECT_EQ(pad_right_x(pad_state()), s.bx);
    EXPECT_EQ(pad_right_y(pad_state()), s.by);
  }

  // A stick at rest leaves the keyboard's left stick; without the focus a deflected stick
  // still moves while the buttons read released.
  keys({kVkL});
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, 0);
  poll_input();
  EXPECT_EQ(pad_left_x(pad_state()), 0xFF);
  g_focus = false;
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  poll_input();
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  EXPECT_EQ(pad_left_x(pad_state()), (20000 >> 8) + 0x80);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  g_focus = true;
  keys({});

  // A second pad plugged in while running: its deflected stick wins, its resting one does not.
  const int second = attach("Pad Two");
  ASSERT_GE(second, 0);
  poll_input();
  EXPECT_EQ(controller_count(), 2u);
  EXPECT_NE(log_text().find("controller connected: Pad Two"), std::string::npos);
  SDL_Joystick* j2 = joystick(second);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  poll_input();
  EXPECT_EQ(pad_left_x(pad_state()), 0x00);
  SDL_JoystickSetVirtualAxis(j2, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  poll_input();
  EXPECT_EQ(pad_left_x(pad_state()), 0xFF);

  // Unplugging the second pad while its button is held: it stops counting.
  SDL_JoystickSetVirtualButton(j2, SDL_CONTROLLER_BUTTON_Y, 1);
  poll_input();
  EXPECT_EQ(pressed(), kPadTriangle);
  ASSERT_EQ(SDL_JoystickDetachVirtual(second), 0);
  poll_input();
  EXPECT_EQ(controller_count(), 1u);
  EXPECT_NE(log_text().find("controller disconnected"), std::string::npos);
  EXPECT_EQ(pressed(), 0);
  EXPECT_EQ(pad_left_x(pad_state()), 0x00);
  SDL_JoystickDetachVirtual(first);
  poll_input();
  EXPECT_EQ(controller_count(), 0u);
}

TEST_F(InputTest, MenuToggleNavigationAndHoldOffLatch) {
  const int index = attach("Menu Pad");
  ASSERT_GE(index, 0);
  ASSERT_TRUE(input_start_controllers());
  SDL_Joystick* j = joystick(index);
  auto set = [&](std::initializer_list<SDL_GameControllerButton> held) {
    for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    for (SDL_GameControllerButton b : held) SDL_JoystickSetVirtualButton(j, b, 1);
    poll_input();
  };

  // Keyboard SELECT and controller START together do not toggle.
  keys({kVkBack});
  set({SDL_CONTROLLER_BUTTON_START});
  EXPECT_FALSE(settings_menu_open());
  keys({});
  set({});

  // Without the focus the pair does nothing either.
  g_focus = false;
  set({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});
  EXPECT_FALSE(settings_menu_open());
  g_focus = true;
  set({});

  set({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});
  EXPECT_TRUE(settings_menu_open());
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  set({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});  // still held: no second toggle
  EXPECT_TRUE(settings_menu_open());
  set({});
  set({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});
  EXPECT_FALSE(settings_menu_open());
  EXPECT_EQ(pad_state().buttons, 0xFFFF);  // latched until everything is released
  set({SDL_CONTROLLER_BUTTON_BACK});
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  set({});
  set({SDL_CONTROLLER_BUTTON_A});
  EXPECT_EQ(pressed(), kPadCross);

  // Open again, then CIRCLE sends Back (which closes the menu); the game keeps seeing a
  // released pad until every button is let go, keyboard ones included.
  set({});
  set({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});
  set({});
  ASSERT_TRUE(settings_menu_open());
  set({SDL_CONTROLLER_BUTTON_B});
  EXPECT_FALSE(settings_menu_open());
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  keys({kVkZ});
  set({});
  EXPECT_EQ(pad_state().buttons, 0xFFFF);
  keys({});
  set({});
  keys({kVkZ});
  set({});
  EXPECT_EQ(pressed(), kPadCross);
}

TEST_F(InputTest, WithoutSdlOnlyTheKeyboardCounts) {
  auto failing = [](uint32_t) -> int {
    SDL_SetError("no controller subsystem here");
    return -1;
  };
  EXPECT_FALSE(input_start_controllers(failing));
  EXPECT_NE(log_text().find("SDL init failed: no controller subsystem here"), std::string::npos);
  keys({kVkA});
  poll_input();
  EXPECT_EQ(pressed(), kPadSquare);
  EXPECT_EQ(controller_count(), 0u);
}

}  // namespace
}  // namespace gm3
