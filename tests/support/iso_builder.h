// Hand-made ISO 9660 images: a primary volume descriptor at sector 16 and directory
// records placed where a test wants them, damaged ones included. Header-only, so that
// benchmarks can use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace gm3::test {

class IsoBuilder {
 public:
  static constexpr uint32_t kSector = 2048;

  explicit IsoBuilder(uint32_t sectors = 32) : bytes_(static_cast<size_t>(sectors) * kSector, 0) {}

  // The volume descriptor with the root directory's extent and length.
  void set_root(uint32_t lsn, uint32_t length) {
    uint8_t* pvd = at(16, 0, kSector);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    put32(pvd + 156 + 2, lsn);
    put32(pvd + 156 + 10, length);
    pvd[156] = 34;
    pvd[156 + 25] = 2;
    pvd[156 + 32] = 1;
  }

  // One directory record: 33 fixed bytes, the name, padding to an even length.
  static std::vector<uint8_t> record(uint32_t extent, uint32_t length, bool directory, const std::string& name) {
    std::vector<uint8_t> r(33 + name.size() + ((name.size() + 1) % 2), 0);
    r[0] = static_cast<uint8_t>(r.size());
    put32(&r[2], extent);
    put32(&r[10], length);
    r[25] = directory ? 2 : 0;
    r[32] = static_cast<uint8_t>(name.size());
    std::memcpy(&r[33], name.data(), name.size());
    return r;
  }

  // A directory's sector: ".", ".." and the given records, in order; returns the bytes used.
  uint32_t directory(uint32_t lsn, uint32_t parent, const std::vector<std::vector<uint8_t>>& records) {
    uint32_t pos = 0;
    auto add = [&](const std::vector<uint8_t>& r) {
      std::memcpy(at(lsn, pos, static_cast<uint32_t>(r.size())), r.data(), r.size());
      pos += static_cast<uint32_t>(r.size());
    };
    add(record(lsn, kSector, true, std::string(1, '\0')));
    add(record(parent, kSector, true, std::string(1, '\1')));
    for (const auto& r : records) add(r);
    return pos;
  }

  void put_bytes(uint32_t lsn, uint32_t offset, const std::string& data) {
    std::memcpy(at(lsn, offset, static_cast<uint32_t>(data.size())), data.data(), data.size());
  }
  uint8_t* raw(uint32_t lsn, uint32_t offset) { return at(lsn, offset, 1); }
  void truncate(size_t bytes) { bytes_.resize(bytes); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  bool save(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  static void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    for (int k = 0; k < 4; ++k) p[4 + k] = static_cast<uint8_t>(v >> (24 - 8 * k));  // big-endian copy
  }
  uint8_t* at(uint32_t lsn, uint32_t offset, uint32_t n) {
    const size_t end = static_cast<size_t>(lsn) * kSector + offset + n;
    if (bytes_.size() < end) bytes_.resize((end + kSector - 1) / kSector * kSector, 0);
    return &bytes_[static_cast<size_t>(lsn) * kSector + offset];
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace gm3::test
