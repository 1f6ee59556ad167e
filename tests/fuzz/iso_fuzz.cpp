// libFuzzer target: opening an ISO 9660 image and walking its directories. The input is
// the image from sector 16 on, with the volume descriptor's "CD001" in place.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/core/disc.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::string image(16 * 2048, '\0');
  image.append(reinterpret_cast<const char*>(data), size);
  image.replace(16 * 2048 + 1, 5, "CD001");
  const std::string path = gm3::fuzz::write_input("disc.iso", reinterpret_cast<const uint8_t*>(image.data()),
                                                  image.size());
  if (gm3::disc_open(path)) {
    uint8_t sector[2048];
    gm3::disc_read_sectors(16, 1, sector);
    gm3::disc_close();
  }
  return 0;
}
