// A stand-in for the game program in the launcher's tests: writes its working folder and its
// arguments to launch_seen.txt in that folder, waits, and exits with a chosen code. The image
// argument chooses: "exit=<code>,wait=<ms>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  unsigned long code = 0, wait_ms = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--image") std::sscanf(argv[i + 1], "exit=%lu,wait=%lu", &code, &wait_ms);
  if (FILE* f = std::fopen("launch_seen.txt", "wb")) {
    std::fprintf(f, "%s\n", std::filesystem::current_path().string().c_str());
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(code));
#else
  return static_cast<int>(code);
#endif
}
