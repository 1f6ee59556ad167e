// PS2 save sources for the launcher's tests: memory-card images (superblock, indirect FAT,
// FAT, directories and file chains, with or without the 16 error-correction bytes after each
// page), exported .psu saves and icon.sys descriptions. Chains are laid out backwards (each
// cluster's successor lies before it), so that a reader that does not follow the FAT reads
// the wrong data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gm3::test {

using CardTime = std::array<uint8_t, 8>;  // reserved, second, minute, hour, day, month, year (16-bit)

inline CardTime card_time(int year, int month, int day, int hour, int minute, int second) {
  return {0, uint8_t(second), uint8_t(minute), uint8_t(hour), uint8_t(day), uint8_t(month), uint8_t(year & 0xFF),
          uint8_t(year >> 8)};
}

constexpr uint16_t kCardFolderMode = 0x8427, kCardFileMode = 0x8497;

struct CardFileSpec {
  std::string name;
  std::string data;
  uint16_t mode = kCardFileMode;
};

struct CardSaveSpec {
  std::string name;
  CardTime time{};
  std::vector<CardFileSpec> files;
  uint16_t mode = kCardFolderMode;
};

// A 512-byte directory entry.
inline std::string dir_entry(uint16_t mode, uint32_t length, uint32_t first_cluster, const CardTime& time,
                             const std::string& name) {
  std::string e(512, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) e[at + i] = static_cast<char>(v >> (8 * i));
  };
  e[0] = static_cast<char>(mode & 0xFF);
  e[1] = static_cast<char>(mode >> 8);
  put32(4, length);
  put32(16, first_cluster);
  std::memcpy(&e[8], time.data(), 8);
  std::memcpy(&e[24], time.data(), 8);
  std::memcpy(&e[64], name.data(), name.size() < 32 ? name.size() : 32);
  return e;
}

// An icon.sys of 964 bytes: "PS2D", the line-break offset at 6, the 68 title bytes at 192.
inline std::string icon_sys(const std::string& title_bytes, uint16_t line_break, const char* magic = "PS2D") {
  std::string s(964, '\0');
  std::memcpy(&s[0], magic, 4);
  s[6] = static_cast<char>(line_break & 0xFF);
  s[7] = static_cast<char>(line_break >> 8);
  std::memcpy(&s[192], title_bytes.data(), title_bytes.size() < 68 ? title_bytes.size() : 68);
  for (size_t i = 260; i < s.size(); ++i) s[i] = static_cast<char>(i * 7);
  return s;
}

// An exported save: the header entry, "." and "..", then each file's entry and its data
// padded to 1024 bytes. header_count < 0 gives the real number of entries.
inline std::string psu(const CardSaveSpec& save, int64_t header_count = -1) {
  const uint32_t count = header_count < 0 ? static_cast<uint32_t>(save.files.size() + 2) : uint32_t(header_count);
  std::string out = dir_entry(save.mode, count, 0, save.time, save.name);
  out += dir_entry(kCardFolderMode, 0, 0, save.time, ".");
  out += dir_entry(kCardFolderMode, 0, 0, save.time, "..");
  for (const CardFileSpec& f : save.files) {
    out += dir_entry(f.mode, static_cast<uint32_t>(f.data.size()), 0, save.time, f.name);
    out += f.data;
    out.append((1024 - f.data.size() % 1024) % 1024, '\x5A');
  }
  return out;
}

class Ps2CardBuilder {
 public:
  Ps2CardBuilder(uint32_t clusters = 512, uint32_t pages_per_cluster = 2)
      : clusters_(clusters), ppc_(pages_per_cluster), pages_(size_t(clusters) * pages_per_cluster * 512, '\0') {
    per_cluster_ = ppc_ * 128;
    fat_clusters_ = (clusters_ + per_cluster_ - 1) / per_cluster_;
    alloc_offset_ = 2 + fat_clusters_;
    const char magic[] = "Sony PS2 Memory Card Format 1.2.0.0";
    std::memcpy(&pages_[0], magic, sizeof magic - 1);
    put16(40, 512);
    put16(42, static_cast<uint16_t>(ppc_));
    put16(44, 16);
    put16(46, 0xFF00);
    put32(48, clusters_);
    put32(52, alloc_offset_);
    put32(56, clusters_ - alloc_offset_);
    put32(80, 1);            // indirect FAT cluster list: cluster 1
    for (uint32_t k = 0; k < fat_clusters_; ++k) put32(cluster_at(1) + 4 * k, 2 + k);
    for (uint32_t c = 0; c < clusters_ - alloc_offset_; ++c) set_fat(c, 0x7FFFFFFF);
  }

  // Lays out the root with these saves. Call once.
  void build(const std::vector<CardSaveSpec>& saves) {
    std::vector<std::string> root = {dir_entry(kCardFolderMode, uint32_t(saves.size() + 2), 0, {}, "."),
                                     dir_entry(0xA426, 0, 0, {}, "..")};
    root_chain_ = allocate((saves.size() + 2) * 512);
    put32(60, root_chain_[0]);
    for (const CardSaveSpec& save : saves) {
      std::vector<std::string> folder = {dir_entry(kCardFolderMode, uint32_t(save.files.size() + 2), 0, save.time, "."),
                                         dir_entry(kCardFolderMode, 0, 0, save.time, "..")};
      const std::vector<uint32_t> folder_chain = allocate((save.files.size() + 2) * 512);
      std::vector<uint32_t> firsts;
      for (const CardFileSpec& f : save.files) {
        const std::vector<uint32_t> chain = allocate(f.data.size());
        write_chain(chain, f.data);
        const uint32_t first = chain.empty() ? 0xFFFFFFFF : chain[0];
        firsts.push_back(first);
        folder.push_back(dir_entry(f.mode, static_cast<uint32_t>(f.data.size()), first, save.time, f.name));
      }
      write_chain(folder_chain, join(folder));
      folder_chains_.push_back(folder_chain);
      file_firsts_.push_back(firsts);
      root.push_back(dir_entry(save.mode, uint32_t(save.files.size() + 2), folder_chain[0], save.time, save.name));
    }
    write_chain(root_chain_, join(root));
  }

  // The image: pages of 512 bytes, or 528 with 16 error-correction bytes after each.
  std::string image(bool ecc = false) const {
    if (!ecc) return pages_;
    std::string out;
    out.reserve(pages_.size() / 512 * 528);
    for (size_t p = 0; p < pages_.size(); p += 512) {
      out.append(pages_, p, 512);
      for (int i = 0; i < 16; ++i) out.push_back(static_cast<char>(0xE0 + i));
    }
    return out;
  }

  // Damage and inspection.
  uint32_t file_first_cluster(size_t save, size_t file) const { return file_firsts_[save][file]; }
  uint32_t fat(uint32_t rel) const { return get32(fat_slot(rel)); }
  void set_fat(uint32_t rel, uint32_t value) { put32(fat_slot(rel), value); }
  // The offset in the (512-byte page) image of entry i of the root or of save s's folder.
  size_t root_entry(size_t i) const { return entry_at(root_chain_, i); }
  size_t folder_entry(size_t save, size_t i) const { return entry_at(folder_chains_[save], i); }
  void put16(size_t at, uint16_t v) {
    pages_[at] = static_cast<char>(v & 0xFF);
    pages_[at + 1] = static_cast<char>(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) pages_[at + i] = static_cast<char>(v >> (8 * i));
  }
  uint32_t get32(size_t at) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(pages_[at + i])) << (8 * i);
    return v;
  }
  size_t cluster_at(uint32_t absolute) const { return size_t(absolute) * ppc_ * 512; }
  uint32_t allocation_offset() const { return alloc_offset_; }

 private:
  static std::string join(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) s += p;
    return s;
  }
  size_t fat_slot(uint32_t rel) const { return cluster_at(2 + rel / per_cluster_) + 4 * (rel % per_cluster_); }
  size_t entry_at(const std::vector<uint32_t>& chain, size_t i) const {
    const size_t per = ppc_ * 512 / 512;
    return cluster_at(alloc_offset_ + chain[i / per]) + (i % per) * 512;
  }
  // Clusters for the bytes, taken from the free ones and linked backwards.
  std::vector<uint32_t> allocate(size_t bytes) {
    const size_t cluster_bytes = ppc_ * 512;
    const size_t n = (bytes + cluster_bytes - 1) / cluster_bytes;
    std::vector<uint32_t> chain;
    for (size_t i = 0; i < n; ++i) chain.push_back(next_free_ + static_cast<uint32_t>(n - 1 - i));
    next_free_ += static_cast<uint32_t>(n);
    for (size_t i = 0; i < chain.size(); ++i)
      set_fat(chain[i], i + 1 < chain.size() ? (0x80000000u | chain[i + 1]) : 0xFFFFFFFFu);
    return chain;
  }
  void write_chain(const std::vector<uint32_t>& chain, const std::string& data) {
    const size_t cluster_bytes = ppc_ * 512;
    for (size_t i = 0; i < chain.size(); ++i) {
      const size_t from = i * cluster_bytes;
      const size_t n = data.size() - from < cluster_bytes ? data.size() - from : cluster_bytes;
      std::memcpy(&pages_[cluster_at(alloc_offset_ + chain[i])], data.data() + from, n);
    }
  }

  uint32_t clusters_, ppc_, per_cluster_ = 0, fat_clusters_ = 0, alloc_offset_ = 0, next_free_ = 0;
  std::string pages_;
  std::vector<uint32_t> root_chain_;
  std::vector<std::vector<uint32_t>> folder_chains_;
  std::vector<std::vector<uint32_t>> file_firsts_;
};

}  // namespace gm3::test
