// Gravenmoor3Launcher.exe: the launcher program (Windows GUI subsystem).
#include <windows.h>

#include "launcher/app/launcher_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show_mode) {
  return gm3::launcher::launcher_main(instance, show_mode);
}
