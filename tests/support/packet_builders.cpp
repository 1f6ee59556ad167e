/*
 * Packs the bit fields of DMA tags, VIF codes and GIF tags into integers, stores them in guest
 * memory or in growing buffers, and starts DMA channels through their registers. The free
 * functions do the packing, and the stream and packet builders append the results and return
 * themselves so that calls chain. Fields are mostly masked to their width, so a value that is too
 * large loses its high bits and raises no error.
 */
#include "tests/support/packet_builders.h"

#include <cstring>

#include "runtime/core/dma.h"
#include "runtime/core/memory.h"

namespace gm3::test {

// The id sits in bits 28-30, right below the IRQ bit. A kRef tag with qwc 2 and addr 0x1000 gives
// 0x0000100030000002.
uint64_t dma_tag(DmaTagId id, uint32_t qwc, uint32_t addr, bool irq) {
  return (qwc & 0xFFFFull) | static_cast<uint64_t>(id) << 28 | (irq ? 1ull << 31 : 0) | static_cast<uint64_t>(addr) << 32;
}

void put_dma_tag(uint32_t at, DmaTagId id, uint32_t qwc, uint32_t addr, bool irq, uint32_t upper0, uint32_t upper1) {
  const uint64_t tag = dma_tag(id, qwc, addr, irq);
  mem_write64(at, tag);
  mem_write32(at + 8, upper0);
  mem_write32(at + 12, upper1);
}

void put_bytes(uint32_t at, const std::vector<uint8_t>& bytes) { guest_write_bytes(at, bytes.data(), bytes.size()); }
void put_words(uint32_t at, const std::vector<uint32_t>& words) {
  guest_write_bytes(at, words.data(), 4 * words.size());
}

uint32_t dma_reg(int channel, uint32_t offset) { return mem_read32(dma_chcr_address(channel) + offset); }

void dma_start_normal(int channel, uint32_t madr, uint32_t qwc, uint32_t chcr_extra) {
  const uint32_t chcr = dma_chcr_address(channel);
  mem_write32(chcr + kDmaMadr, madr);
  mem_write32(chcr + kDmaQwc, qwc);
  // STR starts the transfer, so this write must come after the address and the count.
  mem_write32(chcr, kChcrStr | chcr_extra);
}

void dma_start_chain(int channel, uint32_t tadr, uint32_t chcr_extra) {
  const uint32_t chcr = dma_chcr_address(channel);
  mem_write32(chcr + kDmaTadr, tadr);
  // A count left over here would make the channel move data before it fetches its first tag.
  mem_write32(chcr + kDmaQwc, 0);
  mem_write32(chcr, kChcrStr | kChcrChain | chcr_extra);
}

uint32_t vif_code(uint32_t cmd, uint32_t num, uint32_t imm, bool irq) {
  return (imm & 0xFFFF) | (num & 0xFF) << 16 | (cmd & 0x7F) << 24 | (irq ? 1u << 31 : 0);
}

// For example, vn 3 with vl 0 (four 32-bit elements) gives command 0x6C, and the mask flag turns
// it into 0x7C.
uint32_t vif_unpack_code(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr, UnpackFlags f) {
  const uint32_t cmd = 0x60 | (f.mask ? 0x10 : 0) | (vn & 3) << 2 | (vl & 3);
  const uint32_t imm = (addr & 0x3FF) | (f.usn ? 0x4000 : 0) | (f.flg ? 0x8000 : 0);
  return vif_code(cmd, num, imm, f.irq);
}

VifStream& VifStream::code(uint32_t c) {
  words_.push_back(c);
  return *this;
}
VifStream& VifStream::word(uint32_t w) {
  words_.push_back(w);
  return *this;
}
VifStream& VifStream::words(const std::vector<uint32_t>& ws) {
  words_.insert(words_.end(), ws.begin(), ws.end());
  return *this;
}
VifStream& VifStream::bytes(const std::vector<uint8_t>& bs) {
  // Five bytes become two words, the second holding one byte and three zeros.
  for (size_t i = 0; i < bs.size(); i += 4) {
    uint32_t w = 0;
    std::memcpy(&w, bs.data() + i, std::min<size_t>(4, bs.size() - i));
    words_.push_back(w);
  }
  return *this;
}
VifStream& VifStream::mpg(uint32_t addr, const std::vector<uint64_t>& pairs) {
  code(vif_code(vifcmd::kMpg, static_cast<uint32_t>(pairs.size()), addr));
  // The low half of each pair goes first, then the high half.
  for (const uint64_t p : pairs) words({static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 32)});
  return *this;
}
VifStream& VifStream::unpack(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr, const std::vector<uint32_t>& data,
                             UnpackFlags flags) {
  return code(vif_unpack_code(vn, vl, num, addr, flags)).words(data);
}
VifStream& VifStream::direct(const std::vector<uint8_t>& qwords, bool hl) {
  // The immediate counts quadwords, not bytes: 48 bytes give 3.
  code(vif_code(hl ? vifcmd::kDirecthl : vifcmd::kDirect, 0, static_cast<uint32_t>(qwords.size() / 16)));
  return bytes(qwords);
}
VifStream& VifStream::pad_to_qword() {
  while (words_.size() % 4) nop();
  return *this;
}

Qword qword(uint64_t lo, uint64_t hi) {
  Qword q;
  std::memcpy(q.data(), &lo, 8);
  std::memcpy(q.data() + 8, &hi, 8);
  return q;
}

Qword gif_tag(const GifTag& t) {
  const uint64_t lo = (t.nloop & 0x7FFF) | (t.eop ? 1ull << 15 : 0) | (t.pre ? 1ull << 46 : 0) |
                      static_cast<uint64_t>(t.prim & 0x7FF) << 47 | static_cast<uint64_t>(t.flg & 3) << 58 |
                      static_cast<uint64_t>(t.nreg & 0xF) << 60;
  return qword(lo, t.regs);
}

uint64_t gif_regs(const std::vector<uint32_t>& descriptors) {
  uint64_t regs = 0;
  // Four bits per descriptor, and those after the sixteenth are dropped. {2, 1, 4} gives 0x412.
  for (size_t i = 0; i < descriptors.size() && i < 16; ++i) regs |= static_cast<uint64_t>(descriptors[i] & 0xF) << (4 * i);
  return regs;
}

GifPacket& GifPacket::add(const Qword& q) {
  bytes_.insert(bytes_.end(), q.begin(), q.end());
  return *this;
}

}  // namespace gm3::test
