// libFuzzer target: the VU bench tool's reader of VU1 recordings. Each input is the tail of
// a recording after a fixed first record header, so short inputs reach the interpreter; the
// pair limit is cut so that one program runs milliseconds, not seconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/graphics/vu.h"
#include "runtime/graphics/vu_bench.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (gm3::vu_set_pair_limit_for_tests(20000), true);
  (void)ready;
  // Inputs shorter than a record are spread over one: the bytes go to its start, its micro
  // memory and its state, the rest stays zero.
  std::string file;
  if (size >= gm3::kVuRecordBytes) {
    file.assign(reinterpret_cast<const char*>(data), size);
  } else {
    file.assign(gm3::kVuRecordBytes, '\0');
    const size_t third = size / 3;
    file.replace(0, third, reinterpret_cast<const char*>(data), third);
    const size_t micro = 4 + gm3::kVuStateBlockBytes + gm3::kVu1MemBytes;
    file.replace(micro, third, reinterpret_cast<const char*>(data) + third, third);
    const size_t rest = size - 2 * third;
    file.replace(4 + gm3::kVuStateBlockBytes, rest, reinterpret_cast<const char*>(data) + 2 * third, rest);
  }
  const std::string path = gm3::fuzz::write_input("bench.vurec", reinterpret_cast<const uint8_t*>(file.data()),
                                                  file.size());
  gm3::run_vu_bench(path.c_str());
  return 0;
}
