// The Win32 side of the launcher: the platform the window logic runs on, the window class and
// its message handler, the start-up order, the screenshot mode and the shutdown.
#include <windows.h>
#include <windowsx.h>
#include <objidl.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <gdiplus.h>

#include <cstdlib>

#include "launcher/app/commands.h"
#include "launcher/app/file_ops.h"
#include "launcher/app/launcher_state.h"
#include "launcher/app/launcher_win32.h"
#include "launcher/app/startup.h"
#include "launcher/app/window.h"
#include "launcher/install/disc_image.h"
#include "launcher/ui/paint.h"
#include "launcher/ui/theme_win32.h"

namespace gm3::launcher {
namespace {

// Both types are 16 bits wide on Windows, so only the pointer type changes; the result lives as
// long as text does.
const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// CreateThread passes a single pointer, so the function and its argument travel together in this
// heap block.
struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

// The new thread owns the block: it copies the two values out and deletes it before body runs,
// however long that takes.
DWORD WINAPI thread_entry(LPVOID p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  start.body(start.argument);
  return 0;
}

HANDLE create_thread(void (*body)(void*), void* argument) {
  // The nothrow form turns a lack of memory into the same null result as a failed CreateThread.
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (!start) return nullptr;
  HANDLE h = CreateThread(nullptr, 0, thread_entry, start, 0, nullptr);
  // No thread ran, so the block still belongs to this function.
  if (!h) delete start;
  return h;
}

// The window logic's calls turned into Win32 calls on one window. window is null until WM_CREATE
// stores it, and worker is null except between start_worker and wait_worker.
class Win32Platform final : public LauncherPlatform {
 public:
  HWND window = nullptr;
  HANDLE worker = nullptr;

  bool window_exists() override { return window != nullptr; }
  // A window that is absent, hidden or minimized counts as idle.
  bool window_idle() override { return !window || !IsWindowVisible(window) || IsIconic(window); }
  void invalidate() override {
    if (window) InvalidateRect(window, nullptr, FALSE);
  }
  void hide_window() override { ShowWindow(window, SW_HIDE); }
  void show_window_again() override {
    // SW_SHOW undoes hide_window; SW_RESTORE then opens a window that was minimized.
    ShowWindow(window, SW_SHOW);
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }
  void destroy_window() override { DestroyWindow(window); }
  // Goes through the message queue to WM_CLOSE and so to on_close_request, while destroy_window
  // skips that question and reaches WM_DESTROY directly.
  void post_close() override { PostMessageW(window, WM_CLOSE, 0, 0); }
  // With no callback given, the timer arrives as WM_TIMER with the id in wparam. Setting an id
  // that is already running replaces that timer.
  void set_timer(int id, uint32_t period_ms) override { SetTimer(window, static_cast<UINT_PTR>(id), period_ms, nullptr); }
  void kill_timer(int id) override { KillTimer(window, static_cast<UINT_PTR>(id)); }
  void capture_mouse() override { SetCapture(window); }
  void release_mouse() override { ReleaseCapture(); }
  // Windows sends one WM_MOUSELEAVE per request, so tracking has to be asked for again after each
  // leave.
  void track_mouse_leave() override {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = window;
    TrackMouseEvent(&track);
  }
  void show_wait_cursor() override { SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514))  /* IDC_WAIT */); }
  bool ask_yes_no(const char16_t* text, const char16_t* title, Question icon) override {
    const UINT kind = MB_YESNO | (icon == Question::kWarning ? MB_ICONWARNING : MB_ICONQUESTION);
    // A message box that fails to open returns 0, which counts as no.
    return MessageBoxW(window, w(text), w(title), kind) == IDYES;
  }
  bool pick_path(bool folder_mode, const char16_t* title, const char16_t* type_name, const char16_t* type_pattern,
                 const char16_t* initial, char16_t* out) override;
  void shell_open(const char16_t* target) override {
    ShellExecuteW(window, L"open", w(target), nullptr, nullptr, SW_SHOWNORMAL);
  }
  // Overwrites worker, so an earlier thread's handle must have been given back by wait_worker
  // before the next start.
  bool start_worker(void (*body)(void*), void* argument) override {
    worker = create_thread(body, argument);
    return worker != nullptr;
  }
  void wait_worker(uint32_t limit_ms) override {
    if (!worker) return;
    WaitForSingleObject(worker, limit_ms == kWaitForever ? INFINITE : limit_ms);
    // The handle is closed even when the limit ran out first. That does not stop the thread, but a
    // later wait_worker returns at once.
    CloseHandle(worker);
    worker = nullptr;
  }
  bool start_detached(void (*body)(void*), void* argument) override {
    HANDLE h = create_thread(body, argument);
    if (!h) return false;
    // Closing the handle leaves the thread running; nobody can wait for it afterwards.
    CloseHandle(h);
    return true;
  }
  // Queues the message and returns, so a background thread can report here and have the window
  // thread handle it in main_window_proc.
  void post_message(uint32_t message, uint64_t wparam) override {
    PostMessageW(window, message, static_cast<WPARAM>(wparam), 0);
  }
  uint32_t tick_count() override { return GetTickCount(); }
  int64_t counter() override {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
  }
  int64_t counter_frequency() override {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) ? f.QuadPart : 0;
  }
};

// Shows the system's file or folder dialog and blocks until it closes. It needs the COM apartment
// that launcher_main opens. out must have room for kPathCapacity units and is written only when
// the dialog yields a path; a cancel or an error returns false.
bool Win32Platform::pick_path(bool folder_mode, const char16_t* title, const char16_t* type_name,
                              const char16_t* type_pattern, const char16_t* initial, char16_t* out) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              reinterpret_cast<void**>(&dialog))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's own defaults. FOS_FORCEFILESYSTEM limits the choice to items with a real
  // path, which SIGDN_FILESYSPATH needs below.
  options |= folder_mode ? (FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST)
                         : (FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
  dialog->SetOptions(options);
  dialog->SetTitle(w(title));
  if (!folder_mode) {
    const COMDLG_FILTERSPEC types[2] = {{w(type_name), w(type_pattern)}, {L"All files", L"*.*"}};
    dialog->SetFileTypes(2, types);
  }
  if (initial && initial[0]) {
    char16_t folder[kPathCapacity];
    // A folder is opened itself, a file's parent otherwise: "C:\Game\disc\g.iso" opens
    // "C:\Game\disc". If that is no folder either, the dialog picks its own starting place.
    if (is_folder(initial))
      copy_text(folder, kPathCapacity, initial);
    else
      parent_folder(folder, kPathCapacity, initial);
    IShellItem* item = nullptr;
    if (is_folder(folder) &&
        SUCCEEDED(SHCreateItemFromParsingName(w(folder), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)))) {
      dialog->SetFolder(item);
      item->Release();
    }
  }
  bool chosen = false;
  // Show also returns a failure code when the user cancels.
  if (SUCCEEDED(dialog->Show(window))) {
    IShellItem* result = nullptr;
    if (SUCCEEDED(dialog->GetResult(&result))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
        copy_text(out, kPathCapacity, reinterpret_cast<const char16_t*>(path));
        chosen = out[0] != 0;
        // The shell allocated path for the caller, so it is freed here, after the copy.
        CoTaskMemFree(path);
      }
      result->Release();
    }
  }
  dialog->Release();
  return chosen;
}

// Globals, because Windows calls main_window_proc with a window handle and no pointer to either
// object.
Win32Platform g_platform;
LauncherState g_state;

// Translates window messages into calls on the window logic. A case that returns has handled its
// message; one that breaks falls through to DefWindowProcW for the standard behaviour.
LRESULT CALLBACK main_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LauncherState& s = g_state;
  switch (message) {
    case WM_CREATE: {
      // WM_CREATE arrives inside CreateWindowExW, so the platform knows its window before
      // launcher_main gets the handle back.
      g_platform.window = hwnd;
      const BOOL dark = TRUE;
      DwmSetWindowAttribute(hwnd, 20, &dark, sizeof dark);
      // A COLORREF is 0x00BBGGRR: the caption 0x001C0A12 is red 0x12, green 0x0A, blue 0x1C. The
      // results of these calls are ignored, so where an attribute is not supported the frame keeps
      // its usual look.
      const COLORREF caption = 0x001C0A12, text = 0x00F2DEE8, border = 0x00642E46;
      DwmSetWindowAttribute(hwnd, 35, &caption, sizeof caption);
      DwmSetWindowAttribute(hwnd, 36, &text, sizeof text);
      DwmSetWindowAttribute(hwnd, 34, &border, sizeof border);
      return 0;
    }
    case WM_DESTROY:
      save_launcher_settings(s.settings);
      // Puts WM_QUIT in the queue, which ends the loop in launcher_main.
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      repaint(s);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint marks the area as painted. It runs for an empty client area too, since Windows
      // would otherwise keep sending WM_PAINT.
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      if (client.right > 0 && client.bottom > 0) paint_window(s, dc, client.right, client.bottom);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_CLOSE:
      // DefWindowProcW would destroy the window here; returning 0 leaves that decision to
      // on_close_request.
      on_close_request(s);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is already erased, so no blank fill flickers before paint_window
      // covers it.
      return 1;
    case WM_SETCURSOR:
      // Outside the client area the default handler must choose the cursor, or the resize arrows
      // on the frame would be lost.
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(s.hover_id != 0 ? 32649 /* IDC_HAND */ : 32512 /* IDC_ARROW */)));
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = kMinWindowWidth;
      info->ptMinTrackSize.y = kMinWindowHeight;
      return 0;
    }
    case WM_KEYDOWN:
      on_key_down(s, wparam == VK_TAB ? Key::kTab : (wparam == VK_RETURN ? Key::kEnter : Key::kOther),
                  GetKeyState(VK_SHIFT) < 0);
      return 0;
    case WM_TIMER:
      on_timer(s, static_cast<int>(wparam));
      return 0;
    case WM_MOUSEMOVE:
      // These macros keep the sign. With the mouse captured, a point left of the client area has a
      // negative x; LOWORD would turn -1 into 65535.
      on_mouse_move(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSELEAVE:
      on_mouse_leave(s);
      return 0;
    case WM_LBUTTONDOWN:
      on_left_button_down(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      on_left_button_up(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_DPICHANGED: {
      // Windows proposes this rectangle for the new DPI; taking it keeps the window's apparent
      // size.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case kMsgQueryCurrentTab:
      return s.current_tab;
    case kMsgQueryPaintCounts:
      // wparam chooses the answer: 0 for interface redraws, 1 for scene builds, anything else for
      // whether the music thread runs.
      return wparam == 0 ? s.interface_redraws : (wparam == 1 ? s.scene_builds : (s.music_thread_running ? 1 : 0));
    default:
      // Relies on the launcher's own message numbers being one unbroken range from kMsgJobEnded to
      // kMsgStartFailed.
      if (message >= kMsgJobEnded && message <= kMsgStartFailed) {
        on_app_message(s, message, wparam);
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Looks up the installed GDI+ encoder for PNG and copies its class id; clsid stays untouched when
// the result is false.
bool png_encoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 || bytes == 0) return false;
  // bytes is more than count structures, since the strings they point to lie in the same block.
  // Allocating count * sizeof would be too small.
  auto* codecs = static_cast<Gdiplus::ImageCodecInfo*>(std::malloc(bytes));
  if (!codecs) return false;
  bool found = false;
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) == Gdiplus::Ok) {
    for (UINT i = 0; i < count && !found; ++i) {
      if (codecs[i].MimeType && lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
        *clsid = codecs[i].Clsid;
        found = true;
      }
    }
  }
  std::free(codecs);
  return found;
}

// The five tabs painted at 1280 × 720 and saved as "<prefix>_<tab>.png".
int run_screenshots(LauncherState& s, const char16_t* prefix) {
  detect_install_status(s.settings.install_dir, s.launcher_folder, s.settings.runtime_exe, &s.install_status, true);
  CLSID png;
  if (!png_encoder(&png)) return 1;
  HDC screen = GetDC(nullptr);
  // Made from the screen's context: a new memory context holds a monochrome bitmap, and a bitmap
  // compatible with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1280, 720);
  HDC memory = CreateCompatibleDC(screen);
  bool all_saved = bitmap && memory;
  if (all_saved) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int tab = 0; tab < 5; ++tab) {
      s.current_tab = tab;
      if (tab == kTabControls) s.controller_count = s.services.list_controllers(s, s.controllers, kControllerRows);
      // The tab was changed directly, so the interface has to be marked for a redraw before
      // painting.
      s.interface_dirty = true;
      paint_window(s, memory, 1280, 720);
      // GDI+ must not wrap a bitmap that is still selected into a device context, so it is taken
      // out for the save and selected again for the next tab.
      SelectObject(memory, old);
      char16_t name[kPathCapacity];
      copy_text(name, kPathCapacity, prefix);
      append_text(name, kPathCapacity, u"_");
      append_text(name, kPathCapacity, kScreenshotTabNames[tab]);
      append_text(name, kPathCapacity, u".png");
      {
        Gdiplus::Bitmap picture(bitmap, nullptr);
        // A failed save does not stop the loop; the other tabs are still written and the exit code
        // becomes 1.
        if (picture.Save(w(name), &png, nullptr) != Gdiplus::Ok) all_saved = false;
      }
      SelectObject(memory, bitmap);
    }
    // The context gets its first bitmap back, so that ours is free to be deleted.
    SelectObject(memory, old);
  }
  if (memory) DeleteDC(memory);
  if (bitmap) DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return all_saved ? 0 : 1;
}

}  // namespace

// Runs the launcher from start-up to exit and returns the process's exit code: 0 after a normal
// run or when another launcher is already open, 1 when the window or a screenshot failed. Each
// early return calls shut_down first.
int launcher_main(void* instance_handle, int show_mode) {
  HINSTANCE instance = static_cast<HINSTANCE>(instance_handle);
  LauncherState& s = g_state;
  init_launcher_state(&s, &g_platform);

  // 1. DPI awareness, COM, GDI+.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // A single-threaded apartment, which the shell's file dialog requires.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Gdiplus::GdiplusStartupInput gdiplus_input;
  ULONG_PTR gdiplus_token = 0;
  const bool gdiplus = Gdiplus::GdiplusStartup(&gdiplus_token, &gdiplus_input, nullptr) == Gdiplus::Ok;
  bool theme_loaded = false;
  // Captures by reference, so it sees theme_loaded as it stands at the call. The paint cache and
  // theme go before GDI+ is shut down, and COM is closed only if it was opened. mutex may be null.
  auto shut_down = [&](HANDLE mutex) {
    release_paint_cache(s);
    if (theme_loaded) release_theme();
    if (gdiplus) Gdiplus::GdiplusShutdown(gdiplus_token);
    if (SUCCEEDED(com)) CoUninitialize();
    if (mutex) CloseHandle(mutex);
  };

  // 2. The launcher's folder.
  char16_t program[kPathCapacity];
  const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(program), kPathCapacity);
  // A result equal to the capacity means the path was cut, so it is dropped rather than used as a
  // wrong folder.
  if (n == 0 || n >= kPathCapacity) program[0] = 0;
  parent_folder(s.launcher_folder, kPathCapacity, program);

  // --screenshot <prefix> (step 7, read first): the pictures open no window, so they are made
  // beside a running launcher too.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  char16_t prefix[kPathCapacity];
  bool too_long = false;
  const bool screenshots =
      argv && find_screenshot_prefix(argc, reinterpret_cast<const char16_t* const*>(argv), prefix, kPathCapacity,
                                     &too_long);
  if (argv) LocalFree(argv);

  // 3. One launcher window at a time: a second one brings the first forward and ends.
  HANDLE mutex = screenshots ? nullptr : CreateMutexW(nullptr, TRUE, w(kInstanceMutex));
  // GetLastError has to follow CreateMutexW directly. In screenshot mode no mutex was created and
  // the value would be left over from some other call.
  if (!screenshots && GetLastError() == ERROR_ALREADY_EXISTS) {
    // The first launcher creates its mutex well before its window, so there may be no window to
    // find yet; this one ends all the same.
    if (HWND first = FindWindowW(w(kWindowClass), nullptr)) {
      ShowWindow(first, SW_RESTORE);
      SetForegroundWindow(first);
    }
    shut_down(mutex);
    return 0;
  }

  // 4-6. Settings, theme, the last disc image.
  load_launcher_settings(&s.settings, s.launcher_folder);
  note_unreadable_settings(s);
  // The theme is loaded only with GDI+ running; otherwise theme_loaded stays false and shut_down
  // skips its release.
  if (gdiplus) {
    char16_t theme_folder[kPathCapacity];
    join_path(theme_folder, kPathCapacity, s.launcher_folder, u"theme");
    theme_loaded = load_theme(instance, theme_folder);
  }
  check_remembered_disc_image(s);

  // 7. The screenshot mode: the five pictures instead of the window.
  if (screenshots) {
    // A prefix that did not fit gives exit code 1 without painting anything.
    const int code = too_long ? 1 : run_screenshots(s, prefix);
    shut_down(mutex);
    return code;
  }

  // 8. The window class.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_window_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512))  /* IDC_ARROW */;
  wc.lpszClassName = w(kWindowClass);
  // The result is not tested here: without the class, CreateWindowExW fails and the launcher ends
  // with 1.
  RegisterClassExW(&wc);

  // 9. The size from the system dpi and the work area, centred.
  const UINT dpi = GetDpiForSystem();
  // Remains in place if the work area cannot be read.
  RECT work{0, 0, 1280, 720};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  int32_t cw = 0, ch = 0;
  launcher_client_size(static_cast<int32_t>(dpi), work.right - work.left, work.bottom - work.top, &cw, &ch);
  RECT frame{0, 0, cw, ch};
  // Grows the client rectangle by the frame and title bar at this DPI. Its left and top become
  // negative, so the outer size is taken from differences.
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  const int ww = frame.right - frame.left, wh = frame.bottom - frame.top;
  // With a work area from 0 to 1920 and a window 1296 wide, left is (1920 - 1296) / 2 = 312.
  const int left = work.left + ((work.right - work.left) - ww) / 2;
  const int top = work.top + ((work.bottom - work.top) - wh) / 2;

  // 10. The window.
  HWND window = CreateWindowExW(0, w(kWindowClass), w(kWindowTitle), WS_OVERLAPPEDWINDOW, left, top, ww, wh, nullptr,
                                nullptr, instance, nullptr);
  if (!window) {
    shut_down(mutex);
    return 1;
  }

  // 11-16.
  refresh_install_status(s);
  set_first_status_line(s);
  ShowWindow(window, show_mode);
  UpdateWindow(window);
  // UpdateWindow paints at once, so the first paint can meet scene_frequency and scene_start still
  // at 0.
  s.scene_frequency = g_platform.counter_frequency();
  s.scene_start = g_platform.counter();
  g_platform.set_timer(kTimerSecond, 1000);
  update_animation_timer(s);
  // The setting is a percentage: 80 becomes 0.8. Volume and fades are set before the music thread
  // starts, so they already hold when it runs.
  s.services.music_set_volume(s, static_cast<float>(s.settings.music_volume) / 100.0f);
  s.services.music_set_fades(s, s.settings.music_fades != 0);
  s.services.start_music_thread(s);

  // 17. The message loop.
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // 18. Shutdown.
  s.services.music_fade_out_and_stop(s, 0.05, 100);
  // Comes after the music has been told to stop, and closes the instance mutex last.
  shut_down(mutex);
  return 0;
}

}  // namespace gm3::launcher
