// The game window on Win32, its message procedure and the GDI presentation surface.
#include <windows.h>
#include <dxgi.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstring>

#include "runtime/host/dib_win32.h"
#include "runtime/host/profiler.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window_platform.h"

namespace gm3 {
namespace {

// Links RegisterClassA to CreateWindowExA: both must use the same name, or no window is created.
constexpr const char* kClassName = "GM3Window";
constexpr const char* kTitle = "Gravenmoor 3 v1.0.5 - PC port by Zidaro";
// The value of WM_DPICHANGED, which windows.h declares only for newer target versions.
constexpr UINT kDpiChanged = 0x02E0;

HWND g_window = nullptr;
// Created on the first compose and then reused; only the bitmap is replaced when the surface size
// changes.
HDC g_surface_dc = nullptr;
HBITMAP g_surface_bitmap = nullptr;
// Points into memory owned by g_surface_bitmap, so it is valid only as long as that bitmap. Null
// means there is no surface, and platform_surface_show then does nothing.
uint32_t* g_surface_pixels = nullptr;
int g_surface_w = 0, g_surface_h = 0;

// Also used to compute outer sizes. If the window had a different style from the one measured, its
// client area would come out wrong.
constexpr DWORD kOverlappedStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

// Translates messages into the shared window_ and settings menu calls. It runs from
// platform_take_message, but also directly inside calls such as CreateWindowExA and SetWindowPos.
// During creation g_window is still null, so handlers reached from here must cope with that.
LRESULT CALLBACK main_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_SIZE:
      window_resized(static_cast<int>(wparam), LOWORD(lparam), HIWORD(lparam));
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_ACTIVATEAPP:
      window_activated(wparam != 0);
      return 0;
    case WM_KEYDOWN:
      window_key_down(static_cast<int>(wparam));
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 of lparam is set while Alt is held. A consumed key returns 0; the rest go to
      // DefWindowProcA, which keeps system shortcuts such as Alt+Space working.
      if (window_sys_key_down(static_cast<int>(wparam), (lparam & (1 << 29)) != 0)) return 0;
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_CLOSE:
      // Does not return, so control never runs on into the mouse case below.
      window_close();
    case WM_MOUSEMOVE:
      // The coordinates are signed 16-bit values: 0xFFFF means -1, just left of the client area,
      // and would read as 65535 without the cast.
      if (settings_menu_open())
        settings_menu_pointer(static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)), false, 0);
      return 0;
    case WM_LBUTTONDOWN:
      if (settings_menu_open())
        settings_menu_pointer(static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)), true, 0);
      return 0;
    case WM_MOUSEWHEEL:
      if (settings_menu_open()) {
        // Unlike the other mouse messages, the wheel reports screen coordinates, so they are
        // converted before the menu sees them. The signed high word of wparam is the wheel
        // movement, 120 per notch and negative towards the user.
        POINT p{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
        ScreenToClient(hwnd, &p);
        settings_menu_pointer(p.x, p.y, false, static_cast<int16_t>(HIWORD(wparam)));
      }
      return 0;
    case kDpiChanged: {
      // Windows suggests a rectangle that suits the new DPI. Taking it over keeps the window at
      // about the same apparent size when it moves between monitors.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, msg, wparam, lparam);
  }
}

HICON load_icon(HINSTANCE instance, int cx, int cy) {
  return static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, cx, cy, 0));
}

using CreateFactoryFn = HRESULT(WINAPI*)(REFIID, void**);

// DXGI is looked up at run time, so the program starts where it is missing.
IDXGIFactory1* create_dxgi_factory() {
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  if (!dxgi) return nullptr;
  auto create = reinterpret_cast<CreateFactoryFn>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")));
  if (!create) return nullptr;
  IDXGIFactory1* factory = nullptr;
  if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) return nullptr;
  return factory;
}

std::string utf8_of(const wchar_t* text) {
  char buffer[129] = {};
  // The length of -1 includes the terminator, so up to 127 bytes of text fit here. Longer text
  // makes the call return 0 and is converted piece by piece below.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, 128, nullptr, nullptr);
  if (n <= 0) {
    // Too long: cut at 128 bytes on a whole character.
    std::string out;
    for (const wchar_t* p = text; *p; ++p) {
      char piece[8];
      const int k = WideCharToMultiByte(CP_UTF8, 0, p, 1, piece, sizeof piece, nullptr, nullptr);
      // Stops before the piece that would pass the limit: with 126 bytes collected, a three-byte
      // character would make 129, so the result ends at 126.
      if (k <= 0 || out.size() + static_cast<size_t>(k) > 128) break;
      out.append(piece, static_cast<size_t>(k));
    }
    return out;
  }
  return std::string(buffer);
}

void release_surface() {
  if (g_surface_bitmap) DeleteObject(g_surface_bitmap);
  g_surface_bitmap = nullptr;
  g_surface_pixels = nullptr;
  g_surface_w = g_surface_h = 0;
}

}  // namespace

void platform_timer_and_dpi() {
  // Sleep waits in steps of the system timer, so this setting decides how closely
  // platform_sleep_ms keeps short waits.
  timeBeginPeriod(1);
  bool aware = false;
  if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using SetAwareFn = BOOL(WINAPI*)();
    // Both awareness functions are looked up by name, because older Windows versions lack them and
    // a direct import would stop the program from loading. The handle value -4 asks for
    // per-monitor awareness, version 2; if that is refused, awareness for the whole system is
    // tried. This has to happen before the first window exists.
    auto set_context = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set_context) aware = set_context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))) != FALSE;
    if (!aware) {
      auto set_aware = reinterpret_cast<SetAwareFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
      if (set_aware) set_aware();
    }
  }
}

// Counts real pixels only once the process is DPI aware; before that Windows may report a scaled
// height. platform_init keeps this order.
int platform_primary_screen_height() { return GetSystemMetrics(SM_CYSCREEN); }

bool platform_create_window(int client_width, int client_height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = main_wnd_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  // Without an icon resource in the program, the standard application icon is used.
  if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // a second registration fails harmlessly

  RECT r{0, 0, client_width, client_height};
  // Grows the client rectangle by frame and caption, so left and top become negative. With 8-pixel
  // borders and a 31-pixel top, 640 x 480 becomes (-8, -31, 648, 488), an outer size of 656 x 519.
  AdjustWindowRect(&r, kOverlappedStyle, FALSE);
  g_window = CreateWindowExA(0, kClassName, kTitle, kOverlappedStyle, CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (!g_window) return false;
  // The class icon has a single size. Loading the resource at the large and the small system size
  // lets Windows pick the matching image for each place.
  if (HICON big = load_icon(instance, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)))
    SendMessageA(g_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load_icon(instance, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)))
    SendMessageA(g_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  return true;
}

void* platform_window_handle() { return g_window; }

void platform_destroy_window() {
  release_surface();
  if (g_window) DestroyWindow(g_window);
  g_window = nullptr;
  MSG msg;
  // Discards what is still queued for the thread without dispatching it, so that nothing meant for
  // the old window is handled after the next one is created.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// The work area is the monitor without the taskbar and other docked bars. On false both outputs
// keep their previous values.
bool platform_monitor_rects(ScreenRect* full, ScreenRect* work) {
  if (!g_window) return false;
  HMONITOR monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoA(monitor, &info)) return false;
  *full = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  *work = {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  return true;
}

void platform_window_popup(const ScreenRect& full) {
  // A new style takes effect on the frame only with SWP_FRAMECHANGED in the following
  // SetWindowPos. That call also sends WM_SIZE at once; display_mode is already non-zero then, so
  // window_resized keeps the remembered windowed size.
  SetWindowLongPtrA(g_window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  SetWindowPos(g_window, HWND_TOP, full.left, full.top, full.width(), full.height(), SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

void platform_window_outer_size(int client_width, int client_height, int* outer_width, int* outer_height) {
  RECT r{0, 0, client_width, client_height};
  AdjustWindowRect(&r, kOverlappedStyle, FALSE);
  *outer_width = r.right - r.left;
  *outer_height = r.bottom - r.top;
}

void platform_window_overlapped(int x, int y, int client_width, int client_height) {
  int w = 0, h = 0;
  // The same calculation that apply_display_mode uses for centring, so position and size agree.
  platform_window_outer_size(client_width, client_height, &w, &h);
  SetWindowLongPtrA(g_window, GWL_STYLE, kOverlappedStyle);
  // HWND_NOTOPMOST takes away a topmost state the window may have; the popup style is replaced
  // just before.
  SetWindowPos(g_window, HWND_NOTOPMOST, x, y, w, h, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
}

bool platform_client_size(int* width, int* height) {
  if (!g_window) return false;
  RECT r;
  // A minimised window has an empty client area: this succeeds with 0 x 0, which the automatic
  // render scale turns into 1.
  if (!GetClientRect(g_window, &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

bool platform_take_message() {
  MSG msg;
  // The null window handle selects messages for every window of this thread. One is taken per
  // call, so a caller repeats until false to empty the queue.
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

uint32_t* platform_surface_compose(int width, int height, const uint32_t* picture, int pw, int ph, int dx, int dy,
                                   int dw, int dh, bool smooth) {
  HDC window_dc = GetDC(g_window);
  if (!g_surface_dc) g_surface_dc = CreateCompatibleDC(window_dc);
  if (!g_surface_bitmap || width != g_surface_w || height != g_surface_h) {
    release_surface();
    void* bits = nullptr;
    g_surface_bitmap = create_top_down_dib(window_dc, width, height, &bits);
    if (g_surface_bitmap) {
      SelectObject(g_surface_dc, g_surface_bitmap);
      g_surface_pixels = static_cast<uint32_t*>(bits);
      g_surface_w = width;
      g_surface_h = height;
    }
  }
  ReleaseDC(g_window, window_dc);
  // The bitmap could not be made. Callers get null instead of pixels and must not draw an overlay.
  if (!g_surface_pixels) return nullptr;
  // Clears the previous frame, at four bytes per pixel. A 1440 x 1080 picture centred in 1920 x
  // 1080 covers only the middle, and the two 240-pixel bars beside it must be black.
  std::memset(g_surface_pixels, 0, static_cast<size_t>(width) * height * 4);

  const BITMAPINFO src = top_down_dib_info(pw, ph);
  SetStretchBltMode(g_surface_dc, smooth ? HALFTONE : COLORONCOLOR);
  // Windows requires the brush origin to be set again after choosing HALFTONE, or the pattern may
  // be misaligned.
  if (smooth) SetBrushOrgEx(g_surface_dc, 0, 0, nullptr);
  StretchDIBits(g_surface_dc, dx, dy, dw, dh, 0, 0, pw, ph, picture, &src, DIB_RGB_COLORS, SRCCOPY);
  // GDI may still hold the drawing in a batch. It has to be finished before the caller touches the
  // pixels directly through the returned pointer.
  GdiFlush();
  return g_surface_pixels;
}

void platform_surface_show() {
  if (!g_surface_pixels) return;
  HDC window_dc = GetDC(g_window);
  // Copied one to one from the top left corner; all scaling was done while composing.
  BitBlt(window_dc, 0, 0, g_surface_w, g_surface_h, g_surface_dc, 0, 0, SRCCOPY);
  ReleaseDC(g_window, window_dc);
}

bool platform_read_client_pixels(std::vector<uint32_t>* pixels, int* width, int* height) {
  int w = 0, h = 0;
  if (!platform_client_size(&w, &h) || w <= 0 || h <= 0) return false;
  HDC window_dc = GetDC(g_window);
  HDC dc = CreateCompatibleDC(window_dc);
  void* bits = nullptr;
  HBITMAP bitmap = create_top_down_dib(window_dc, w, h, &bits);
  bool ok = false;
  if (bitmap) {
    // The previous bitmap is put back before the new one is deleted, since GDI does not delete a
    // bitmap that is still selected. The pixels are copied out before that, because their memory
    // goes with the bitmap.
    HGDIOBJ old = SelectObject(dc, bitmap);
    ok = BitBlt(dc, 0, 0, w, h, window_dc, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    pixels->assign(p, p + static_cast<size_t>(w) * h);
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(g_window, window_dc);
  *width = w;
  *height = h;
  return ok;
}

std::vector<std::string> platform_list_adapters() {
  std::vector<std::string> names;
  IDXGIFactory1* factory = create_dxgi_factory();
  if (!factory) return names;
  IDXGIAdapter1* adapter = nullptr;
  for (UINT i = 0; factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    if (!adapter) continue;
    DXGI_ADAPTER_DESC1 desc;
    // Software adapters are left out, so only hardware appears in the list.
    if (SUCCEEDED(adapter->GetDesc1(&desc)) && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
      std::string name = utf8_of(desc.Description);
      bool seen = false;
      // Adapters are told apart by name alone: two identical cards give one entry.
      for (const std::string& n : names) seen |= n == name;
      if (!seen) names.push_back(name);
    }
    adapter->Release();
    adapter = nullptr;
  }
  factory->Release();
  return names;
}

std::vector<DisplayModeEntry> platform_list_display_modes() {
  std::vector<DisplayModeEntry> modes;
  IDXGIFactory1* factory = create_dxgi_factory();
  if (!factory) return modes;
  HMONITOR monitor = MonitorFromWindow(g_window, MONITOR_DEFAULTTONEAREST);
  IDXGIAdapter1* adapter = nullptr;
  // Ends with the first adapter that yields modes. The window's monitor belongs to one output, so
  // further adapters add nothing.
  for (UINT i = 0; modes.empty() && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
    if (!adapter) continue;
    IDXGIOutput* output = nullptr;
    for (UINT o = 0; adapter->EnumOutputs(o, &output) != DXGI_ERROR_NOT_FOUND; ++o) {
      if (!output) continue;
      DXGI_OUTPUT_DESC desc;
      // Only the output that shows the monitor nearest to the window counts; other monitors may
      // support different modes.
      if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == monitor) {
        UINT count = 0;
        // The first call, without a buffer, asks for the number of modes; the second fills a list
        // of that size and updates the count.
        if (SUCCEEDED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr)) && count > 0) {
          std::vector<DXGI_MODE_DESC> list(count);
          if (SUCCEEDED(output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, list.data()))) {
            for (UINT k = 0; k < count; ++k) {
              const DXGI_MODE_DESC& m = list[k];
              if (m.Width < 640 || m.Height < 480 || m.Scaling == DXGI_MODE_SCALING_CENTERED) continue;
              // A zero denominator becomes 1, so the rate can be divided without a check. Rates
              // stay fractions to remain exact: 60000 / 1001 is about 59.94 Hz.
              modes.push_back({m.Width, m.Height, m.RefreshRate.Numerator,
                               m.RefreshRate.Denominator ? m.RefreshRate.Denominator : 1});
            }
          }
        }
      }
      output->Release();
      output = nullptr;
    }
    adapter->Release();
    adapter = nullptr;
  }
  factory->Release();
  return modes;
}

void platform_end_process(int code) {
  stop_profiler();
  // ExitProcess does not unwind the stack, so buffered output is written out by hand before it.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(code));
}

void platform_sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace gm3
