/*
 * Collects files in memory, then builds, saves and opens a disc image from them. open first gives
 * each folder and file its sector, because directory records need those numbers, and then writes
 * contents, directories and descriptors. The sectors it stores answer the later lookups, and the
 * saved image path serves both truncation and the xorriso listing, so open has to come before
 * them.
 */
#include "tests/support/file_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "runtime/core/disc.h"
#include "tests/support/iso_builder.h"

namespace gm3::test {

FileDisc& FileDisc::add(const std::string& path, const std::string& bytes, uint32_t gap) {
  files_[path] = File{bytes, gap, 0};
  order_.push_back(path);
  return *this;
}

bool FileDisc::open(uint32_t first_sector) {
  constexpr uint32_t kRoot = 18;
  // Folders get a directory sector each after the root.
  std::map<std::string, std::vector<std::string>> by_folder;
  for (const std::string& p : order_) {
    const size_t slash = p.find('/');
    by_folder[slash == std::string::npos ? "" : p.substr(0, slash)].push_back(p);
  }
  std::map<std::string, uint32_t> folder_lsn;
  uint32_t next_dir = kRoot + 1;
  for (const auto& [folder, list] : by_folder) {
    if (!folder.empty()) folder_lsn[folder] = next_dir++;
  }
  // Files never start inside the directory sectors: with two folders next_dir is 21, so a
  // first_sector of 20 is raised to 21.
  uint32_t next = first_sector > next_dir ? first_sector : next_dir;
  for (const std::string& p : order_) {
    File& f = files_[p];
    f.lsn = next;
    // Rounds up to whole sectors: a file one byte over a sector, with gap 1, advances next by 3.
    next += static_cast<uint32_t>((f.bytes.size() + IsoBuilder::kSector - 1) / IsoBuilder::kSector) + f.gap;
    // An empty file still takes a sector, so the next file gets a different number.
    if (f.bytes.empty()) ++next;
  }
  IsoBuilder iso(next + 1);
  iso.set_root(kRoot, IsoBuilder::kSector);
  std::vector<std::vector<uint8_t>> root_records;
  for (const auto& [folder, list] : by_folder) {
    std::vector<std::vector<uint8_t>> records;
    for (const std::string& p : list) {
      const File& f = files_[p];
      const std::string leaf = folder.empty() ? p : p.substr(folder.size() + 1);
      records.push_back(IsoBuilder::record(f.lsn, static_cast<uint32_t>(f.bytes.size()), false, leaf + ";1"));
      if (!f.bytes.empty()) iso.put_bytes(f.lsn, 0, f.bytes);
    }
    if (folder.empty()) {
      // Held back until the loop ends, since the root directory also needs a record for each
      // folder.
      for (auto& r : records) root_records.push_back(std::move(r));
    } else {
      const uint32_t lsn = folder_lsn[folder];
      iso.directory(lsn, kRoot, records);
      root_records.push_back(IsoBuilder::record(lsn, IsoBuilder::kSector, true, folder));
    }
  }
  // ISO 9660 wants the records of a directory sorted by name.
  std::sort(root_records.begin(), root_records.end(), [](const auto& a, const auto& b) {
    // Byte 32 of a record is the name length and the name starts at byte 33.
    return std::string(a.begin() + 33, a.begin() + 33 + a[32]) < std::string(b.begin() + 33, b.begin() + 33 + b[32]);
  });
  iso.directory(kRoot, kRoot, root_records);
  // The rest of the volume descriptor that other readers check, and the set terminator.
  auto both16 = [&](uint32_t offset, uint16_t v) {
    uint8_t* p = iso.raw(16, offset);
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 8),
    p[3] = static_cast<uint8_t>(v);
  };
  // Writes the value twice, little-endian then big-endian, as ISO 9660 stores such numbers: 0x0800
  // becomes 00 08 00 00 00 00 08 00.
  auto both32 = [&](uint32_t offset, uint32_t v) {
    uint8_t* p = iso.raw(16, offset);
    for (int k = 0; k < 4; ++k) p[k] = p[7 - k] = static_cast<uint8_t>(v >> (8 * k));
  };
  both32(80, next + 1);
  both16(120, 1);
  both16(124, 1);
  both16(128, IsoBuilder::kSector);
  *iso.raw(16, 881) = 1;
  // The literal is split because the hex escape would otherwise swallow the C, D and digits after
  // it.
  iso.put_bytes(17, 0, std::string("\xFF" "CD001" "\x01", 7));
  image_ = dir_.str() + "/disc.iso";
  return iso.save(image_) && disc_open(image_);
}

// Recorded sectors and sizes stay as open set them, even for files now cut off. resize_file throws
// if it fails.
bool FileDisc::reopen_truncated(size_t bytes) {
  std::filesystem::resize_file(image_, bytes);
  return disc_open(image_);
}

bool have_xorriso() {
#if defined(_WIN32)
  return false;
#else
  // Runs the command once per process and keeps the answer.
  static const bool present = std::system("xorriso -version >/dev/null 2>&1") == 0;
  return present;
#endif
}

std::map<std::string, std::pair<uint32_t, uint32_t>> FileDisc::xorriso_report() const {
  std::map<std::string, std::pair<uint32_t, uint32_t>> out;
#if !defined(_WIN32)
  if (!have_xorriso()) return out;
  const std::string cmd = "xorriso -indev '" + image_ + "' -find / -type f -exec report_lba -- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    unsigned xt, lba, blocks, size;
    char path[512];
    // Lines that don't yield all five fields are skipped. Dropping the leading slash below makes
    // the keys match the paths given to add.
    if (std::sscanf(line, "File data lba: %u , %u , %u , %u , '%511[^']'", &xt, &lba, &blocks, &size, path) == 5) {
      std::string rel = path;
      if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
      out[rel] = {lba, size};
    }
  }
  pclose(p);
#endif
  return out;
}

}  // namespace gm3::test
