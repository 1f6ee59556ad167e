/*
 * Answers the focus and key queries from live Win32 state.
 */
#include <windows.h>

#include "runtime/host/key_state.h"
#include "runtime/host/window.h"

namespace gm3 {

bool key_state_window_focused() {
  HWND window = static_cast<HWND>(main_window_handle());
  // The null test matters because GetForegroundWindow() can return null too.
  return window && GetForegroundWindow() == window;
}

bool key_state_held(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

}  // namespace gm3
