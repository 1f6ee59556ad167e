// Writes the seed inputs of the fuzz targets (the damaged files the readers are known to
// meet) into <folder>/<target>/, made by the same builders as the table tests:
//   ./build/fuzz/tests/fuzz/write_seeds seeds && ./build/fuzz/tests/fuzz/iso_fuzz seeds/iso_fuzz ...
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/elf_builder.h"
#include "tests/support/iso_builder.h"

namespace {

namespace fs = std::filesystem;
using gm3::test::IsoBuilder;

bool put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  FILE* f = std::fopen(file.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Records naming many distinct directories that overlap each other, all in the root.
std::string overlapping_iso() {
  constexpr uint32_t kSectors = 64, kRoot = 20, kRootSectors = 8;
  IsoBuilder iso(kSectors);
  iso.set_root(kRoot, kRootSectors * 2048);
  uint32_t sector = 0, pos = 0;
  for (uint32_t k = 0; sector < kRootSectors; ++k) {
    const uint32_t lsn = kRoot + 1 + k % (kSectors - kRoot - 2);
    const std::vector<uint8_t> r = IsoBuilder::record(lsn, (kSectors - lsn) * 2048, true, "D" + std::to_string(k));
    if (pos + r.size() > 2048) {
      ++sector;
      pos = 0;
      continue;
    }
    iso.put_bytes(kRoot + sector, pos, bytes_of(r));
    pos += static_cast<uint32_t>(r.size());
  }
  return bytes_of(iso.bytes()).substr(16 * 2048);  // the target adds the first 16 sectors
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds <folder>\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::string elf = gm3::test::build_elf({{.vaddr = 0x01810000, .bytes = {1, 2, 3, 4}}},
                                               {{"tnRand", 0x0185C320, 0x40, true}, {"tnRandSeed", 0x01942390, 4, false}});
  const std::string settings_line = "volume=50\r\nadapter=" + std::string(600, 'a') + "volume=0\r\nvsync=0\r\n";
  const bool ok = put(out / "executable_fuzz" / "symbols.elf", elf) &&
                  put(out / "executable_fuzz" / "empty", std::string()) &&
                  put(out / "executable_fuzz" / "sections_past_end.elf", gm3::test::claim_section_count(elf, 0xFFFF)) &&
                  put(out / "executable_fuzz" / "one_table_many_names.elf", gm3::test::name_symbol_table_again(elf, 2000)) &&
                  put(out / "iso_fuzz" / "overlapping_directories", overlapping_iso()) &&
                  put(out / "settings_fuzz" / "long_line.ini", settings_line);
  return ok ? 0 : 1;
}
