// A map from 64-bit keys to 32-bit values for the per-frame lookups of the GPU front end:
// open addressing over a power-of-two table whose storage is kept across clear(), so that a
// warm frame allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gm3 {

class IndexMap {
 public:
  // The value stored for key, or null.
  const uint32_t* find(uint64_t key) const {
    if (count_ == 0) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.epoch != epoch_) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  // Stores value for key, replacing an older value.
  void set(uint64_t key, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.epoch != epoch_) {
        s = Slot{key, value, epoch_};
        ++count_;
        return;
      }
      if (s.key == key) {
        s.value = value;
        return;
      }
    }
  }
  void clear() {
    count_ = 0;
    if (++epoch_ == 0) {  // the stamps wrapped: forget them all once
      for (Slot& s : slots_) s.epoch = 0;
      epoch_ = 1;
    }
  }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t value = 0;
    uint32_t epoch = 0;  // the slot is used when it equals the map's epoch
  };
  static size_t hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const uint32_t was = epoch_;
    epoch_ = 1;
    count_ = 0;
    for (const Slot& s : old)
      if (s.epoch == was) set(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  uint32_t epoch_ = 1;
};

}  // namespace gm3
