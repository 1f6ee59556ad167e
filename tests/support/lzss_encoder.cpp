#include "tests/support/lzss_encoder.h"

#include <cstring>

namespace gm3::test {

namespace {
constexpr uint32_t kRing = 4096, kStart = 4078, kMin = 3, kMax = 18;

// The decoder's ring as the encoder knows it: known[i] tells whether ring[i] is known.
struct RingModel {
  uint8_t ring[kRing] = {};
  bool known[kRing] = {};
  uint32_t r = kStart;
  RingModel() {
    for (uint32_t i = 0; i < kStart; ++i) known[i] = true;
  }
  void put(uint8_t c) {
    ring[r] = c;
    known[r] = true;
    r = (r + 1) % kRing;
  }
  // How many of data[at..] a reference to p reproduces, copying as the decoder does: a
  // position written earlier in the same copy holds the byte produced there.
  uint32_t match(uint32_t p, const std::vector<uint8_t>& data, size_t at) const {
    uint32_t len = 0;
    while (len < kMax && at + len < data.size()) {
      const uint32_t src = (p + len) % kRing;
      const uint32_t since_start = (src + kRing - r) % kRing;
      uint8_t c;
      if (since_start < len) c = data[at + since_start];
      else if (known[src]) c = ring[src];
      else break;
      if (c != data[at + len]) break;
      ++len;
    }
    return len;
  }
};
}  // namespace

std::vector<uint8_t> lzss_encode(const std::vector<uint8_t>& data, uint32_t window) {
  std::vector<uint8_t> out(8, 0);
  RingModel model;
  size_t at = 0;
  while (at < data.size()) {
    const size_t flag_at = out.size();
    out.push_back(0);
    for (int bit = 0; bit < 8 && at < data.size(); ++bit) {
      uint32_t best_len = 0, best_p = 0;
      // Candidates: one zeroed position, and the last `window` positions written.
      const uint32_t zero_p = model.known[0] && model.ring[0] == 0 ? 0 : kRing;
      if (zero_p == 0) {
        best_len = model.match(0, data, at);
        best_p = 0;
      }
      for (uint32_t back = 1; back <= window; ++back) {
        const uint32_t p = (model.r + kRing - back) % kRing;
        if (!model.known[p]) break;
        const uint32_t len = model.match(p, data, at);
        if (len > best_len) {
          best_len = len;
          best_p = p;
        }
      }
      if (best_len >= kMin) {
        out.push_back(static_cast<uint8_t>(best_p & 0xFF));
        out.push_back(static_cast<uint8_t>(((best_p >> 4) & 0xF0) | (best_len - kMin)));
        for (uint32_t k = 0; k < best_len; ++k) model.put(data[at + k]);
        at += best_len;
      } else {
        out[flag_at] |= static_cast<uint8_t>(1u << bit);
        out.push_back(data[at]);
        model.put(data[at]);
        ++at;
      }
    }
  }
  const uint32_t end = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &end, 4);
  return out;
}

}  // namespace gm3::test
