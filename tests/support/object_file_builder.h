// Relocatable object files for the relocation tests: records are placed one after another in
// an image made for a chosen stored base; every link written is recorded, so that a test can
// check that relocation added the difference to exactly those words.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace gm3::test {

class ObjectFileBuilder {
 public:
  ObjectFileBuilder(uint32_t tag, uint32_t stored_base, uint32_t header_bytes = 128 + 236)
      : base_(stored_base), image_(header_bytes, 0) {
    put32(4, tag);
    put32(8, stored_base);
  }

  // A new zeroed record of n bytes (16-aligned); its offset in the image.
  uint32_t alloc(uint32_t n) {
    const uint32_t at = static_cast<uint32_t>((image_.size() + 15) & ~size_t{15});
    image_.resize(at + ((n + 3) & ~3u), 0);
    return at;
  }
  void put32(uint32_t at, uint32_t v) { std::memcpy(&image_[at], &v, 4); }
  void put16(uint32_t at, uint16_t v) { std::memcpy(&image_[at], &v, 2); }
  void put8(uint32_t at, uint8_t v) { image_[at] = v; }
  // The word at `at` links to image offset `target`: stored as stored base + target.
  void link(uint32_t at, uint32_t target) {
    put32(at, base_ + target);
    links_.insert(at);
  }
  // A link word that relocation must leave alone (not recorded).
  void plain_link(uint32_t at, uint32_t target) { put32(at, base_ + target); }
  // A terminated list of links to the targets; its offset.
  uint32_t list(const std::vector<uint32_t>& targets) {
    const uint32_t at = alloc(4 * static_cast<uint32_t>(targets.size() + 1));
    for (size_t k = 0; k < targets.size(); ++k) link(at + 4 * static_cast<uint32_t>(k), targets[k]);
    return at;
  }

  // Finishes the header: size word and stored base.
  const std::vector<uint8_t>& image() {
    put32(0, static_cast<uint32_t>(image_.size()));
    return image_;
  }
  const std::set<uint32_t>& links() const { return links_; }
  uint32_t base() const { return base_; }

 private:
  uint32_t base_;
  std::vector<uint8_t> image_;
  std::set<uint32_t> links_;
};

}  // namespace gm3::test
