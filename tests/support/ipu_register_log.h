// A recording stand-in behind the register slow path (memory_set_ipu_hook_for_tests): every
// 32-bit EE-register write and every IPU input-FIFO quadword in order, and chosen answers for
// reads of the IPU registers and D_ENABLER. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "runtime/core/memory.h"

namespace gm3::test {

class IpuRegisterLog : public IpuTestHook {
 public:
  struct Access {
    uint32_t addr;
    uint32_t value;
    bool operator==(const Access&) const = default;
  };
  // An answer for reads of one register: the value of the n-th read (0, 1, ...).
  using Answer = std::function<uint32_t(uint32_t n)>;

  IpuRegisterLog() { memory_set_ipu_hook_for_tests(this); }
  ~IpuRegisterLog() override { memory_set_ipu_hook_for_tests(nullptr); }
  IpuRegisterLog(const IpuRegisterLog&) = delete;
  IpuRegisterLog& operator=(const IpuRegisterLog&) = delete;

  void answer(uint32_t addr, Answer a) { answers_[addr] = std::move(a); }
  void answer(uint32_t addr, uint32_t value) {
    answers_[addr] = [value](uint32_t) { return value; };
  }

  bool read32(uint32_t addr, uint32_t* value) override {
    const uint32_t n = reads_[addr]++;
    const auto it = answers_.find(addr);
    if (it == answers_.end()) return false;
    *value = it->second(n);
    return true;
  }
  void write32(uint32_t addr, uint32_t value) override { writes.push_back({addr, value}); }
  void write_fifo(const uint8_t in[16]) override {
    std::vector<uint8_t> q(in, in + 16);
    fifo.push_back(std::move(q));
  }

  // The writes to the listed registers only, in order.
  std::vector<Access> writes_to(std::initializer_list<uint32_t> regs) const {
    std::vector<Access> out;
    for (const Access& w : writes)
      for (uint32_t r : regs)
        if (w.addr == r) out.push_back(w);
    return out;
  }
  uint32_t reads_of(uint32_t addr) const {
    const auto it = reads_.find(addr);
    return it == reads_.end() ? 0 : it->second;
  }

  std::vector<Access> writes;
  std::vector<std::vector<uint8_t>> fifo;

 private:
  std::map<uint32_t, Answer> answers_;
  std::map<uint32_t, uint32_t> reads_;
};

}  // namespace gm3::test
