// libFuzzer target: the launcher's save sources over damaged input. The first byte chooses
// the reader (even: a memory-card image, odd: a .psu file); every file of every save found is
// then read, as the import would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/app/text.h"
#include "launcher/saves/save_import.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (size_t(4) << 20)) return 0;
  const bool psu = data[0] & 1;
  const std::string path = gm3::fuzz::write_input(psu ? "save.psu" : "card.ps2", data + 1, size - 1);
  char16_t wide[gm3::launcher::kPathCapacity];
  if (gm3::launcher::utf8_to_wide(wide, gm3::launcher::kPathCapacity, path.c_str()) == 0) return 0;
  gm3::launcher::SaveSource* source = gm3::launcher::new_save_source();
  if (!source) return 0;
  char error[400];
  if (gm3::launcher::load_save_source(source, wide, error, sizeof error)) {
    for (uint64_t s = 0; s < source->save_count; ++s) {
      const gm3::launcher::SaveRecord& save = source->saves[s];
      for (uint64_t f = 0; f < save.file_count; ++f) {
        uint8_t* bytes = gm3::launcher::read_save_file(source, save, source->files[save.first_file + f], error,
                                                       sizeof error);
        std::free(bytes);
      }
    }
  }
  gm3::launcher::free_save_source(source);
  return 0;
}
