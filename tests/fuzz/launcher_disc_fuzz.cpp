// libFuzzer target: the launcher's disc image reader and its disc checks over a damaged image.
// The input is the image from sector 16 on, with a primary volume descriptor's type and
// "CD001" in place; the image is padded to whole sectors so that the walk is reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/app/text.h"
#include "launcher/install/disc_image.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (size_t(8) << 20)) return 0;
  std::string image(16 * 2048, '\0');
  image.append(reinterpret_cast<const char*>(data), size);
  image[16 * 2048] = 1;
  image.replace(16 * 2048 + 1, 5, "CD001");
  image.resize((image.size() + 2047) / 2048 * 2048, '\0');
  if (image.size() < 18 * 2048) image.resize(18 * 2048, '\0');
  const std::string path = gm3::fuzz::write_input("launcher_disc.iso", reinterpret_cast<const uint8_t*>(image.data()),
                                                  image.size());
  char16_t wide[gm3::launcher::kPathCapacity];
  if (gm3::launcher::utf8_to_wide(wide, gm3::launcher::kPathCapacity, path.c_str()) == 0) return 0;
  gm3::launcher::DiscImage disc;
  char summary[256], error[512];
  gm3::launcher::validate_disc_image(&disc, wide, summary, sizeof summary, error, sizeof error);
  for (uint64_t i = 0; i < disc.count; ++i) gm3::launcher::disc_path_is_safe(disc.files[i].path);
  gm3::launcher::disc_image_close(&disc);
  return 0;
}
