// libFuzzer target: reading settings.ini.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/host/settings.h"
#include "tests/fuzz/fuzz_file.h"

// Writes each input out as settings.ini, resets the settings and reads them; no result is
// compared, so only a crash or sanitizer report fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setenv("APPDATA", gm3::fuzz::scratch_folder().c_str(), 1), true);
  (void)ready;
  std::remove(gm3::settings_path("startup.lock").c_str());  // a normal start each time
  if (FILE* f = std::fopen(gm3::settings_path("settings.ini").c_str(), "wb")) {
    // Empty input skips the write, but "wb" has already emptied the file.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  gm3::settings_reset_for_tests();
  gm3::read_settings();
  return 0;
}
