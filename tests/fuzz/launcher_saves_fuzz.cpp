// libFuzzer target: the launcher's save sources over damaged input. The first byte chooses
// the reader (even: a memory-card image, odd: a .psu file); every file of every save found is
// then read, as the import would. The first save of this release is then imported over an
// existing save: the import either puts it in place whole, every file exactly the bytes the
// source reads, each under the name the host stores it as (without trailing dots and spaces),
// no two of them one name to Windows (which compares each UTF-16 unit's simple capital; here
// judged by the C library's towupper), with the old save moved whole to the backups, or it is
// refused with a sentence and the old save stays where it was, unchanged. Anything else aborts.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "launcher/app/text.h"
#include "launcher/saves/save_import.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

bool fixed_time(std::tm* out) {
  *out = std::tm{};
  out->tm_year = 2024 - 1900;
  out->tm_mday = 1;
  return true;
}

Files files_of(const fs::path& folder) {
  Files out;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// The name a save's folder or file lands under: the host drops trailing dots and spaces.
std::string landed_name(std::string name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// Two landed names that Windows takes for one: equal once every UTF-16 unit is its simple
// capital (a letter beyond the Basic Multilingual Plane, two units, is compared as it is).
bool one_name_to_windows(const std::string& a, const std::string& b) {
  char16_t wa[64], wb[64];
  if (!gm3::launcher::utf8_to_wide(wa, 64, a.c_str()) || !gm3::launcher::utf8_to_wide(wb, 64, b.c_str())) return a == b;
  auto capital = [](char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return static_cast<uint32_t>(c);
    const auto u = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c)));
    return u > 0xFFFF ? static_cast<uint32_t>(c) : u;
  };
  size_t i = 0;
  for (; wa[i] && wb[i]; ++i) {
    if (capital(wa[i]) != capital(wb[i])) return false;
  }
  return wa[i] == wb[i];
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "launcher_saves_fuzz: %s\n", what);
  std::abort();
}

// The save's files as the source reads them; false when one cannot be read.
bool source_files(gm3::launcher::SaveSource* source, const gm3::launcher::SaveRecord& save, Files* out) {
  char error[400];
  for (uint64_t f = 0; f < save.file_count; ++f) {
    const gm3::launcher::SaveFileRecord& file = source->files[save.first_file + f];
    uint8_t* bytes = gm3::launcher::read_save_file(source, save, file, error, sizeof error);
    if (!bytes) return false;
    (*out)[landed_name(file.name)] = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(file.size));
    std::free(bytes);
  }
  return true;
}

void check_import(gm3::launcher::SaveSource* source, uint64_t index) {
  const gm3::launcher::SaveRecord& save = source->saves[index];
  const fs::path install = fs::path(gm3::fuzz::scratch_folder()) / "install";
  std::error_code ec;
  fs::remove_all(install, ec);
  const fs::path memcard = install / "memcard", backups = install / "UserData" / "SaveBackups",
                 archive = install / "UserData" / "ImportedSaves";
  const std::string folder = landed_name(save.folder_name);
  const fs::path target = memcard / folder;
  fs::create_directories(target, ec);
  { std::ofstream(target / "OLDSAVE", std::ios::binary) << "old"; }
  const Files old_save = {{"OLDSAVE", "old"}};

  // Two files of one name: the later one is what a copy leaves (and the import then refuses,
  // unless both hold the same bytes).
  Files expected;
  const bool readable = source_files(source, save, &expected);
  char16_t m[gm3::launcher::kPathCapacity], b[gm3::launcher::kPathCapacity], a[gm3::launcher::kPathCapacity];
  gm3::launcher::utf8_to_wide(m, gm3::launcher::kPathCapacity, memcard.string().c_str());
  gm3::launcher::utf8_to_wide(b, gm3::launcher::kPathCapacity, backups.string().c_str());
  gm3::launcher::utf8_to_wide(a, gm3::launcher::kPathCapacity, archive.string().c_str());
  char message[400] = {};
  gm3::launcher::set_import_clock_for_tests(&fixed_time);
  const bool ok = gm3::launcher::import_save(source, index, m, b, a, message, sizeof message);
  gm3::launcher::set_import_clock_for_tests(nullptr);

  require(message[0] != 0, "an import without a sentence");
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(memcard, ec)) {
    (void)e;
    ++entries;
  }
  require(entries == 1, "the memcard folder holds more than the save (a staging folder left)");
  if (ok) {
    require(readable, "a save imported although a file of it cannot be read");
    require(files_of(target) == expected, "an imported save that differs from its source");
    for (auto a = expected.begin(); a != expected.end(); ++a) {
      for (auto b = std::next(a); b != expected.end(); ++b)
        require(!one_name_to_windows(a->first, b->first), "an imported save holds two files Windows stores as one");
    }
    require(files_of(backups / (std::string("20240101_000000_") + folder)) == old_save,
            "the replaced save is not whole in the backups");
  } else {
    require(files_of(target) == old_save, "a refused import changed the existing save");
    require(!fs::exists(backups, ec), "a refused import made a backup");
  }
  fs::remove_all(install, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // towupper over all of Unicode
  return 0;
}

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
        uint8_t* bytes =
            gm3::launcher::read_save_file(source, save, source->files[save.first_file + f], error, sizeof error);
        std::free(bytes);
      }
    }
    for (uint64_t s = 0; s < source->save_count; ++s) {
      if (source->saves[s].status != gm3::launcher::kThisRelease) continue;
      check_import(source, s);
      break;
    }
  }
  gm3::launcher::free_save_source(source);
  return 0;
}
