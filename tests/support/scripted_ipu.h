// A scripted IPU behind the register slow path, for the movie library's own decoding: a byte
// string with a bit pointer that FDEC advances, queued VDEC answers with the bits each consumes,
// SETIQ taking 64 bytes (from the stream, or from what the library sent itself after a BCLR
// emptied the input), busy counts per register, the error bit, and a starved state that stays
// busy until bytes are appended (by the test or by its no-data callback). It records every
// command word and every IPU_CTRL write. Installed for its lifetime.
//
//   test::ScriptedIpu ipu({0xB5, 0x3C, 0x00, 0x00, 0x01});
//   ipu.vdec(2, 3);                 // the next VDEC answers 2 and consumes 3 bits
//   call_game_args(&ctx, _nextBit, st, 5);
//   EXPECT_EQ(ipu.commands, (std::vector<uint32_t>{0x40000000, 0x40000005}));
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "runtime/core/memory.h"

namespace gm3::test {

class ScriptedIpu : public IpuTestHook {
 public:
  static constexpr uint32_t kCmd = 0x10002000, kCtrl = 0x10002010, kBp = 0x10002020, kTop = 0x10002030;

  explicit ScriptedIpu(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) { memory_set_ipu_hook_for_tests(this); }
  ~ScriptedIpu() override { memory_set_ipu_hook_for_tests(nullptr); }
  ScriptedIpu(const ScriptedIpu&) = delete;
  ScriptedIpu& operator=(const ScriptedIpu&) = delete;

  // ---- Script -------------------------------------------------------------------------------
  void append(const std::vector<uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  // The next VDEC answers `value` (its 32-bit result) and moves the pointer by `bits`.
  void vdec(uint32_t value, uint32_t bits) { vdec_answers_.push_back({value, bits}); }
  // The next n reads of a register (kCtrl, kCmd or kTop) show it busy.
  void busy(uint32_t reg, uint32_t n) { busy_[reg] += n; }
  // IPU_BP's IFC and FP fields; the bit position is the pointer's.
  void set_fifo(uint32_t ifc, uint32_t fp) { ifc_ = ifc, fp_ = fp; }
  // Moves the pointer (the position IPU_BP shows modulo 128).
  void set_position(uint64_t bit) { pos_ = bit; }
  uint64_t position() const { return pos_; }
  bool error = false;

  // ---- What the library did ---------------------------------------------------------------
  std::vector<uint32_t> commands;    // IPU_CMD words
  std::vector<uint32_t> ctrl_writes;  // IPU_CTRL words
  uint32_t ctrl = 0;                  // IPU_CTRL as last written (reset bit dropped)
  uint32_t reads_of(uint32_t reg) const {
    const auto it = reads_.find(reg);
    return it == reads_.end() ? 0 : it->second;
  }

  // ---- The hook ---------------------------------------------------------------------------
  bool read32(uint32_t addr, uint32_t* value) override {
    ++reads_[addr];
    complete();  // bytes appended since the command may let it finish
    switch (addr) {
      case kCtrl: *value = (ctrl & ~0x80004000u) | (busy_now(kCtrl) || starved() ? 0x80000000u : 0) | (error ? 0x4000u : 0); return true;
      case kCmd: *value = result_; return true;
      case kCmd + 4: *value = busy_now(kCmd) || starved() ? 0x80000000u : 0; return true;
      case kBp: *value = static_cast<uint32_t>(pos_ & 127) | (ifc_ << 8) | (fp_ << 16); return true;
      case kTop: *value = bits_at(pos_); return true;
      case kTop + 4: *value = busy_now(kTop) || available() < 32 ? 0x80000000u : 0; return true;
      default: return false;
    }
  }
  void write32(uint32_t addr, uint32_t value) override {
    if (addr == kCtrl) {
      ctrl_writes.push_back(value);
      ctrl = value & ~0x40000000u;
      return;
    }
    if (addr != kCmd) return;
    commands.push_back(value);
    switch (value >> 28) {
      case 0: lent_ = true; break;  // BCLR: the library feeds the input itself until the next read
      case 4:  // FDEC
        lent_ = false;
        pending_ = Pending::kFdec;
        pending_bits_ = value & 63;
        break;
      case 3: {  // VDEC
        uint32_t answer = 0, bits = 0;
        if (!vdec_answers_.empty()) {
          answer = vdec_answers_.front().value;
          bits = vdec_answers_.front().bits;
          vdec_answers_.pop_front();
        }
        pos_ += bits;
        result_ = answer;
        lent_ = false;
        break;
      }
      case 5:  // SETIQ: 64 bytes
        if (!lent_) pos_ += 512;
        lent_ = false;
        break;
      default: break;
    }
    complete();
  }
  void write_fifo(const uint8_t*) override {}

 private:
  enum class Pending { kNone, kFdec };
  struct VdecAnswer {
    uint32_t value, bits;
  };
  uint64_t available() const {
    const uint64_t total = 8ull * bytes_.size();
    return total > pos_ ? total - pos_ : 0;
  }
  uint32_t bits_at(uint64_t bit) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 32; ++i) {
      const uint64_t b = bit + i;
      const uint32_t set = b / 8 < bytes_.size() ? (bytes_[b / 8] >> (7 - b % 8)) & 1 : 0;
      v = (v << 1) | set;
    }
    return v;
  }
  // An FDEC waits until the bits it moves past and the 32 it returns are there.
  bool starved() {
    complete();
    return pending_ != Pending::kNone;
  }
  void complete() {
    if (pending_ == Pending::kFdec && available() >= pending_bits_ + 32) {
      pos_ += pending_bits_;
      result_ = bits_at(pos_);
      pending_ = Pending::kNone;
    }
  }
  bool busy_now(uint32_t reg) {
    auto it = busy_.find(reg);
    if (it == busy_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

  std::vector<uint8_t> bytes_;
  uint64_t pos_ = 0;
  std::deque<VdecAnswer> vdec_answers_;
  std::map<uint32_t, uint32_t> busy_, reads_;
  uint32_t result_ = 0, ifc_ = 0, fp_ = 0;
  Pending pending_ = Pending::kNone;
  bool lent_ = false;
  uint32_t pending_bits_ = 0;
};

}  // namespace gm3::test
