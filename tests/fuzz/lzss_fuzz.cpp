// libFuzzer target: the LZSS texture-page decoder over arbitrary pages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "tests/support/lzss_page_check.h"

// Hands each input to a page check that returns null or a failure text; the text is printed and
// the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs on the first input only; later inputs share that guest memory.
  static const bool ready = (gm3::guest_memory_init(), true);
  (void)ready;
  if (const char* failed = gm3::test::check_lzss_page(data, size)) {
    std::fprintf(stderr, "lzss page check failed: %s\n", failed);
    std::abort();
  }
  return 0;
}
