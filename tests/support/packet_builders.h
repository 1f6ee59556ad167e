// Builders of DMA tags, VIF code streams and GIF packets, and helpers that start DMA
// channels as the game does (through the CHCR register write).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace gm3::test {

// ---- DMA -------------------------------------------------------------------

enum class DmaTagId : uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

constexpr uint32_t kChcrChain = 0x4, kChcrTte = 0x40, kChcrTie = 0x80, kChcrStr = 0x100;

// The 64-bit tag: QWC, ID, IRQ, ADDR.
uint64_t dma_tag(DmaTagId id, uint32_t qwc, uint32_t addr = 0, bool irq = false);
// Writes a tag quadword at a guest address: the tag, then the two upper words.
void put_dma_tag(uint32_t at, DmaTagId id, uint32_t qwc, uint32_t addr = 0, bool irq = false, uint32_t upper0 = 0,
                 uint32_t upper1 = 0);
// Writes bytes (or words) into guest memory.
void put_bytes(uint32_t at, const std::vector<uint8_t>& bytes);
void put_words(uint32_t at, const std::vector<uint32_t>& words);
// A channel register (offset from its CHCR) as the guest reads it.
uint32_t dma_reg(int channel, uint32_t offset);
// Starts a channel in normal mode: MADR, QWC, then CHCR with STR.
void dma_start_normal(int channel, uint32_t madr, uint32_t qwc, uint32_t chcr_extra = 0);
// Starts a chain from TADR (QWC 0): CHCR = chain | STR | extra.
void dma_start_chain(int channel, uint32_t tadr, uint32_t chcr_extra = 0);

// ---- VIF -------------------------------------------------------------------

namespace vifcmd {
enum : uint32_t {
  kNop = 0x00, kStcycl = 0x01, kOffset = 0x02, kBase = 0x03, kItop = 0x04, kStmod = 0x05, kMskpath3 = 0x06,
  kMark = 0x07, kFlushe = 0x10, kFlush = 0x11, kFlusha = 0x13, kMscal = 0x14, kMscalf = 0x15, kMscnt = 0x17,
  kStmask = 0x20, kStrow = 0x30, kStcol = 0x31, kMpg = 0x4A, kDirect = 0x50, kDirecthl = 0x51,
};
}  // namespace vifcmd

uint32_t vif_code(uint32_t cmd, uint32_t num = 0, uint32_t imm = 0, bool irq = false);

struct UnpackFlags {
  bool usn = false;   // unsigned elements
  bool flg = false;   // address relative to TOPS
  bool mask = false;  // apply the MASK register
  bool irq = false;
};
// UNPACK code for vn (elements - 1) and vl (0 = 32, 1 = 16, 2 = 8 bits; vn 3 vl 3 = V4-5).
uint32_t vif_unpack_code(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr, UnpackFlags flags = {});

// A stream of VIF codes with their data, as 32-bit words.
class VifStream {
 public:
  VifStream& code(uint32_t c);
  VifStream& word(uint32_t w);
  VifStream& words(const std::vector<uint32_t>& ws);
  // Appends bytes, padded with zeros to a whole word.
  VifStream& bytes(const std::vector<uint8_t>& bs);
  VifStream& nop() { return code(vif_code(vifcmd::kNop)); }
  VifStream& stcycl(uint32_t cl, uint32_t wl) { return code(vif_code(vifcmd::kStcycl, 0, wl << 8 | cl)); }
  VifStream& stmod(uint32_t mode) { return code(vif_code(vifcmd::kStmod, 0, mode)); }
  VifStream& stmask(uint32_t mask) { return code(vif_code(vifcmd::kStmask)).word(mask); }
  VifStream& strow(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return code(vif_code(vifcmd::kStrow)).words({x, y, z, w});
  }
  VifStream& stcol(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    return code(vif_code(vifcmd::kStcol)).words({c0, c1, c2, c3});
  }
  VifStream& base(uint32_t b) { return code(vif_code(vifcmd::kBase, 0, b)); }
  VifStream& offset(uint32_t o) { return code(vif_code(vifcmd::kOffset, 0, o)); }
  VifStream& itop(uint32_t i) { return code(vif_code(vifcmd::kItop, 0, i)); }
  VifStream& mscal(uint32_t pair_addr, bool irq = false) { return code(vif_code(vifcmd::kMscal, 0, pair_addr, irq)); }
  VifStream& mscnt() { return code(vif_code(vifcmd::kMscnt)); }
  // MPG of 64-bit instruction pairs at pair address `addr` (NUM = count, 256 as 0).
  VifStream& mpg(uint32_t addr, const std::vector<uint64_t>& pairs);
  // UNPACK with its data words.
  VifStream& unpack(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr, const std::vector<uint32_t>& data,
                    UnpackFlags flags = {});
  // DIRECT (or DIRECTHL) with whole quadwords of GIF data.
  VifStream& direct(const std::vector<uint8_t>& qwords, bool hl = false);
  // NOPs up to a quadword boundary, as DMA sends whole quadwords.
  VifStream& pad_to_qword();

  const std::vector<uint32_t>& data() const { return words_; }
  uint32_t qwc() const { return static_cast<uint32_t>(words_.size() / 4); }

 private:
  std::vector<uint32_t> words_;
};

// ---- GIF -------------------------------------------------------------------

struct GifTag {
  uint32_t nloop = 0;
  bool eop = false;
  bool pre = false;
  uint32_t prim = 0;
  uint32_t flg = 0;   // 0 PACKED, 1 REGLIST, 2 IMAGE
  uint32_t nreg = 0;  // raw field: 0 means 16
  uint64_t regs = 0;  // descriptor 0 in bits 0-3
};
using Qword = std::array<uint8_t, 16>;

Qword qword(uint64_t lo, uint64_t hi);
Qword gif_tag(const GifTag& tag);
// The REGS field from a list of descriptors (first in the lowest bits).
uint64_t gif_regs(const std::vector<uint32_t>& descriptors);

// A GIF packet as bytes, whole quadwords.
class GifPacket {
 public:
  GifPacket& tag(const GifTag& t) { return add(gif_tag(t)); }
  GifPacket& qw(uint64_t lo, uint64_t hi) { return add(qword(lo, hi)); }
  // A PACKED A+D quadword: register number in hi, value in lo.
  GifPacket& ad(uint32_t reg, uint64_t value) { return qw(value, reg); }
  GifPacket& add(const Qword& q);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t qwc() const { return static_cast<uint32_t>(bytes_.size() / 16); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace gm3::test
