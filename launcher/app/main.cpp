// Gravenmoor3Launcher.exe: the launcher program (Windows GUI subsystem).
#include <windows.h>

#include "launcher/app/settings.h"
#include "launcher/app/text.h"

using namespace gm3::launcher;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char16_t program[kPathCapacity];
  const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(program), kPathCapacity);
  if (n == 0 || n >= kPathCapacity) return 1;
  char16_t folder[kPathCapacity];
  parent_folder(folder, kPathCapacity, program);
  static LauncherSettings settings;
  load_launcher_settings(&settings, folder);
  // The window and its commands are not built yet: say so rather than vanish.
  MessageBoxW(nullptr, L"The launcher's window is not built yet. Start Gravenmoor3.exe directly.",
              L"Gravenmoor 3 Zidaroiled", MB_OK | MB_ICONINFORMATION);
  return 1;
}
