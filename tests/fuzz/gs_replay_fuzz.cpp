// libFuzzer target: replaying a GS recording (the --gs-replay tool's reader) through the GS
// emulation, rasteriser on the calling thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setenv("GM3_REPLAY_FRAMES", "16", 1), true);
  (void)ready;
  const std::string in = gm3::fuzz::write_input("replay.gsrec", data, size);
  gm3::gs_reset_for_tests();
  gm3::run_gs_replay(in, gm3::fuzz::scratch_folder() + "/replay.txt");
  return 0;
}
