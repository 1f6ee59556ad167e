#include "runtime/core/dma.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/ipu.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/loop_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "runtime/iop/iop.h"

namespace gm3 {

namespace {

constexpr uint32_t kChcrAddress[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                                       0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
// A chain ends at its END, REFE or a RET with no call to return to (or at a tag with IRQ while
// TIE is set). Where the walk goes next depends on the tag position, the tag there and the call
// stack (depth and return addresses), and on the tags in memory, which the walk does not
// change (but for a toSPR chain whose tags lie in the scratchpad it fills). So a walk that
// comes back to a tag position with the same tag and call stack runs round that loop for ever:
// it stops there, unfinished, once round the loop (LoopCheck). A chain that ends meets a tag
// position again only under another call stack (a subchain called from several places). Such a chain
// may walk past the tag positions of RAM and the scratchpad, not past four times them, as the
// walk moves no more than four times guest RAM in quadwords: a tag that names itself with a
// large QWC would otherwise move gigabytes.
constexpr uint64_t kTagPositions = (kGuestRamBytes + kScratchpadBytes) / 16;
constexpr uint64_t kChainTagLimit = 4 * kTagPositions;
constexpr uint64_t kChainQwordLimit = 4ull * kGuestRamBytes / 16;

constexpr uint32_t kChcrAspShift = 4, kChcrAspMask = 0x30, kChcrTte = 0x40, kChcrTie = 0x80, kChcrStr = 0x100;
constexpr uint32_t kSprOffsetMask = 0x3FF0;
constexpr uint32_t kRamOffsetMask = 0x1FFFFF0;

enum TagId : uint32_t { kRefe = 0, kCnt = 1, kNext = 2, kRef = 3, kRefs = 4, kCall = 5, kRet = 6, kEnd = 7 };

// The tag position a DMA address names (bit 31 the scratchpad, otherwise RAM), as dma_span
// reads it.
constexpr uint32_t dma_position(uint32_t addr) {
  return (addr & 0x80000000u) ? 0x80000000u | (addr & kSprOffsetMask) : addr & kRamOffsetMask;
}

// What decides the rest of a chain walk: the tag position, the tag there and the call stack.
struct ChainState {
  uint32_t tag_addr = 0, depth = 0, asr0 = 0, asr1 = 0;
  uint64_t tag = 0;
  bool operator==(const ChainState&) const = default;
};

void default_raise(int channel) { dmac_raise(channel); }
void (*g_raise)(int) = &default_raise;

// Staging buffers for data taken out of the memory FIFO ring, one per nesting level
// of chain walks (a guest interrupt handler may start another transfer mid-walk).
constexpr int kStagingLevels = 4;
std::vector<uint8_t> g_staging[kStagingLevels];
int g_walk_level = 0;

inline uint32_t& chan_reg(int channel, uint32_t offset) { return ee_register(kChcrAddress[channel] + offset); }

inline uint32_t dma_qwc(int channel) { return chan_reg(channel, kDmaQwc) & 0xFFFF; }

// The host bytes a DMA address names: bit 31 selects the scratchpad, otherwise main RAM.
// Also the bytes left before that region ends.
struct DmaSpan {
  uint8_t* ptr;
  uint32_t bytes_to_end;
};
inline DmaSpan dma_span(uint32_t addr) {
  if (addr & 0x80000000u) {
    const uint32_t off = addr & kSprOffsetMask;
    return {memory_detail::g_scratchpad + off, kScratchpadBytes - off};
  }
  const uint32_t off = addr & kRamOffsetMask;
  return {memory_detail::g_ram + off, kGuestRamBytes - off};
}
inline uint8_t* dma_qword(uint32_t addr) { return dma_span(addr).ptr; }
inline uint8_t* spr_qword(uint32_t sadr) { return memory_detail::g_scratchpad + (sadr & kSprOffsetMask); }

void deliver(int channel, const uint8_t* data, uint32_t qwc) {
  switch (channel) {
    case kDmaVif0:
    case kDmaVif1: vif_dma_transfer(channel, reinterpret_cast<const uint32_t*>(data), qwc); break;
    case kDmaGif: gif_path_transfer(3, data, qwc); break;
    case kDmaToIpu: ipu_dma_input(data, qwc); break;
    default: break;  // fromIPU and the SIF channels receive nothing
  }
}

// The channel's receiver drops the part command or packet it holds: the transfer that was to
// bring the rest of it ended at a failed take of the frame's share, or stopped for good (a chain
// that loops or runs past its bounds never brings it), so what the channel sends next starts as
// commands and packets. The IPU's input keeps its place: it holds no commands, only the movie's
// bytes, which the game feeds in pieces cut anywhere, and the decoder takes a picture only once
// the start code after it has come, so the next transfer's bytes are read as what follows in
// the stream, never as a start; dropping what came would only lose more of the stream.
void drop_part(int channel) {
  switch (channel) {
    case kDmaVif0:
    case kDmaVif1: vif_drop_part(channel); break;
    case kDmaGif: gif_path_drop(3); break;
    default: break;
  }
}

// Sends qwc quadwords from a DMA address, in pieces where RAM or the scratchpad ends
// (the address wraps to the region's start).
void send_from(int channel, uint32_t addr, uint32_t qwc) {
  // bound: a 16-bit count (a tag's or the channel's QWC; a piece ends only at a region's end)
  while (qwc > 0) {
    const DmaSpan span = dma_span(addr);
    const uint32_t n = std::min(qwc, span.bytes_to_end / 16);
    deliver(channel, span.ptr, n);
    qwc -= n;
    addr += 16 * n;
  }
}

inline void copy_qword(uint8_t* dst, const uint8_t* src) {
  uint8_t tmp[16];
  std::memcpy(tmp, src, 16);
  std::memcpy(dst, tmp, 16);
}

void finish(int channel) {
  ee_register(kDmaDStat) |= 1u << channel;
  g_raise(channel);
}

bool d4_debug() {
  static const bool on = std::getenv("GM3_D4DBG") != nullptr;
  return on;
}

// toSPR chain: copies each tag's data to the scratchpad from `sadr` on; TADR and SADR
// stay as they are.
void spr_chain_walk(uint32_t tadr, uint32_t sadr) {
  uint64_t moved = 0;
  LoopCheck<ChainState> loop;
  for (uint64_t n = 0; n < kChainTagLimit; ++n) {
    uint64_t tag;
    std::memcpy(&tag, dma_qword(tadr), 8);
    if (loop.again({.tag_addr = dma_position(tadr), .tag = tag})) return;
    const uint32_t qwc = tag & 0xFFFF;
    const uint32_t id = (tag >> 28) & 7;
    const bool irq = (tag >> 31) & 1;
    const uint32_t addr = static_cast<uint32_t>(tag >> 32);
    // CALL and RET have no meaning here: such a chain would read its tag forever.
    if (id == kCall || id == kRet) return;
    moved += qwc;
    if (moved > kChainQwordLimit) return;
    if (!work_take(kDmaTagUnits + qwc * kDmaQwordUnits, "a DMA chain")) return;  // the share spent: it ends
    const uint32_t data = (id == kCnt || id == kNext || id == kEnd) ? tadr + 16 : addr;
    // bound: a 16-bit count (the tag's QWC field; its quadwords are the tag's take above)
    for (uint32_t k = 0; k < qwc; ++k) copy_qword(spr_qword(sadr + 16 * k), dma_qword(data + 16 * k));
    sadr += 16 * qwc;
    if (id == kRefe || id == kEnd || irq) return;
    tadr = id == kCnt ? tadr + 16 + 16 * qwc : id == kNext ? addr : tadr + 16;
  }
}

void scratchpad_channel(int channel, uint32_t chcr, uint32_t madr, uint32_t qwc) {
  const uint32_t mod = (chcr >> 2) & 3;
  const uint32_t mfd = (ee_register(kDmaDCtrl) >> 2) & 3;
  const uint32_t rbor = ee_register(kDmaDRbor), rbsr = ee_register(kDmaDRbsr);
  const uint32_t sadr = chan_reg(channel, kDmaSadr);
  if (channel == kDmaToSpr || mod == 0) {
    for (uint32_t k = 0; k < qwc; ++k) {
      if (channel == kDmaToSpr) copy_qword(spr_qword(sadr + 16 * k), dma_qword(madr + 16 * k));
      else if (mfd == 0) copy_qword(dma_qword(madr + 16 * k), spr_qword(sadr + 16 * k));
      else copy_qword(dma_qword(rbor | ((madr + 16 * k) & rbsr)), spr_qword(sadr + 16 * k));
    }
    chan_reg(channel, kDmaMadr) =
        (channel == kDmaFromSpr && mfd != 0) ? rbor | ((madr + 16 * qwc) & rbsr) : madr + 16 * qwc;
    chan_reg(channel, kDmaSadr) = sadr + 16 * qwc;
    if (channel == kDmaToSpr && mod == 1) spr_chain_walk(chan_reg(channel, kDmaTadr), sadr);
  }
  chan_reg(channel, kDmaQwc) = 0;
  chan_reg(channel, 0) &= ~kChcrStr;
  finish(channel);
  if (channel != kDmaFromSpr || mfd == 0) return;
  // Drain: the channel reading the ring continues its chain with the new data.
  const int drain = mfd == 2 ? kDmaVif1 : kDmaGif;
  if ((chan_reg(drain, 0) & 0x10C) != 0x104) return;
  if (!dma_chain_walk(drain, true)) return;
  chan_reg(drain, kDmaQwc) = 0;
  chan_reg(drain, 0) &= ~kChcrStr;
  finish(drain);
}

}  // namespace

uint32_t dma_chcr_address(int channel) { return kChcrAddress[std::clamp(channel, 0, 9)]; }

void dma_set_interrupt_hook_for_tests(void (*raise_channel)(int)) {
  g_raise = raise_channel ? raise_channel : &default_raise;
}

bool dma_chain_walk(int c, bool m) {
  if (c < 0 || c > 7) return true;
  const int level = g_walk_level++;
  std::vector<uint8_t> overflow_staging;
  std::vector<uint8_t>& staging = level < kStagingLevels ? g_staging[level] : overflow_staging;

  uint32_t depth = (chan_reg(c, 0) & kChcrAspMask) >> kChcrAspShift;
  const uint32_t rbor = ee_register(kDmaDRbor), rbsr = ee_register(kDmaDRbsr);
  bool finished = false;
  bool waits = false;  // for the ring to bring the next tag or its data
  bool cut = false;    // at a take the share could not give
  uint64_t moved = 0;
  LoopCheck<ChainState> loop;
  for (uint64_t n = 0; n < kChainTagLimit; ++n) {
    const uint32_t tadr = chan_reg(c, kDmaTadr);
    const uint32_t tag_addr = m ? (rbor | (tadr & rbsr)) : tadr;
    uint32_t available = 0;
    if (m) {
      available = (chan_reg(kDmaFromSpr, kDmaMadr) - tag_addr) & (rbsr + 15);
      if (available < 16) {
        waits = true;
        break;
      }
    }
    const uint8_t* tag_bytes = dma_qword(tag_addr);
    uint64_t tag;
    uint32_t upper[2];
    std::memcpy(&tag, tag_bytes, 8);
    std::memcpy(upper, tag_bytes + 8, 8);
    const uint32_t qwc = tag & 0xFFFF;
    const uint32_t id = (tag >> 28) & 7;
    const bool irq = (tag >> 31) & 1;
    const uint32_t addr = static_cast<uint32_t>(tag >> 32);
    if (m && (id == kCnt || id == kEnd) && available < 16 * qwc + 16) {
      waits = true;
      break;
    }
    if (loop.again({.tag_addr = dma_position(tag_addr),
                    .depth = depth,
                    .asr0 = dma_position(chan_reg(c, kDmaAsr0)),
                    .asr1 = dma_position(chan_reg(c, kDmaAsr1)),
                    .tag = tag}))
      break;  // unfinished, like a chain past its tag limit
    moved += qwc;
    if (moved > kChainQwordLimit) break;  // unfinished, like a chain past its tag limit
    // Each tag takes its units from the frame's work share (what it delivers takes the
    // receiver's); once the share is spent the transfer ends where it stands.
    if (!work_take(kDmaTagUnits + qwc * kDmaQwordUnits, "a DMA chain")) {
      finished = cut = true;
      break;
    }

    uint32_t data = tadr + 16;
    uint32_t next = tadr + 16;
    bool ends = false;
    switch (id) {
      case kRefe: data = addr; ends = true; break;
      case kCnt: next = data + 16 * qwc; break;
      case kNext: next = addr; break;
      case kRef:
      case kRefs: data = addr; break;
      case kCall:
        next = addr;
        if (depth < 2) {
          chan_reg(c, kDmaAsr0 + 0x10 * depth) = data + 16 * qwc;
          ++depth;
        }
        break;
      case kRet:
        if (depth > 0) {
          --depth;
          next = chan_reg(c, kDmaAsr0 + 0x10 * depth);
        } else {
          next = tadr;
          ends = true;
        }
        break;
      default: next = tadr; ends = true; break;  // END
    }

    if ((c == kDmaVif0 || c == kDmaVif1) && (chan_reg(c, 0) & kChcrTte)) vif_dma_transfer_words(c, upper, 2);
    if (qwc != 0) {
      const bool in_ring = m && id != kRefe && id != kRef && id != kRefs;
      if (in_ring) {
        staging.resize(16 * static_cast<size_t>(qwc));
        // bound: a 16-bit count (the tag's QWC field; its quadwords are the tag's take above)
        for (uint32_t k = 0; k < qwc; ++k)
          std::memcpy(staging.data() + 16 * k, dma_qword(rbor | ((tadr + 16 + 16 * k) & rbsr)), 16);
        deliver(c, staging.data(), qwc);
      } else {
        send_from(c, data, qwc);
      }
    }
    chan_reg(c, kDmaMadr) = data + 16 * qwc;
    if (c == kDmaToIpu && d4_debug()) {
      log_printf("d4: tadr=%08X id=%u qwc=%u addr=%08X irq=%d -> madr=%08X", tadr, id, qwc, addr, irq ? 1 : 0,
                 data + 16 * qwc);
    }
    chan_reg(c, kDmaTadr) = m ? (rbor | (next & rbsr)) : next;
    if (ends || (irq && (chan_reg(c, 0) & kChcrTie))) {
      finished = true;
      break;
    }
  }
  // A walk cut by the share, or stopped for good (it loops, or runs past its bounds), never
  // sends the rest of what it delivered in part; one that waits for the ring sends it later.
  if (cut || (!finished && !waits)) drop_part(c);
  uint32_t& chcr = chan_reg(c, 0);
  chcr = (chcr & ~kChcrAspMask) | (depth << kChcrAspShift);
  --g_walk_level;
  return finished;
}

void dma_channel_start(int c) {
  if (c < 0 || c > 9) return;
  VuWorkScope vu_work;  // the VU programs of the whole transfer share one bound
  if (!in_interrupt()) iop_catch_up();
  const uint32_t chcr = chan_reg(c, 0);
  const uint32_t madr = chan_reg(c, kDmaMadr);
  const uint32_t qwc = dma_qwc(c);
  if (startup_options().trace_dma) {
    log_printf("DMA ch%d chcr=%08X madr=%08X qwc=%X tadr=%08X", c, chcr, madr, qwc, chan_reg(c, kDmaTadr));
  }
  // The transfer's quadwords take their units from the frame's work share (a chain's tags take
  // theirs as they are walked); once the share is spent nothing more moves, the transfer ended.
  const bool moves = work_take(kDmaTagUnits + qwc * kDmaQwordUnits, "a DMA transfer");
  if (c >= kDmaFromSpr) {
    if (moves) {
      scratchpad_channel(c, chcr, madr, qwc);
      return;
    }
    // A copy into the memory FIFO ring that does not move leaves the ring's drain without the
    // data it was to read next: its receiver drops what it holds in part (the ring itself stays
    // as it was, read up to where it was written).
    const uint32_t mfd = (ee_register(kDmaDCtrl) >> 2) & 3;
    if (c == kDmaFromSpr && mfd != 0) {
      const int drain = mfd == 2 ? kDmaVif1 : kDmaGif;
      if ((chan_reg(drain, 0) & 0x10C) == 0x104) drop_part(drain);
    }
    chan_reg(c, kDmaQwc) = 0;
    chan_reg(c, 0) &= ~kChcrStr;
    finish(c);
    return;
  }
  if (!moves) {
    drop_part(c);  // the transfer ends before it moves: what it was to complete never comes
    chan_reg(c, kDmaQwc) = 0;
    chan_reg(c, 0) &= ~kChcrStr;
    finish(c);
    return;
  }
  const uint32_t mod = (chcr >> 2) & 3;
  if (mod == 1) {
    if (qwc != 0) {
      send_from(c, madr, qwc);
      chan_reg(c, kDmaQwc) = 0;
    }
    const uint32_t mfd = (ee_register(kDmaDCtrl) >> 2) & 3;
    const bool mfifo = (c == kDmaVif1 && mfd == 2) || (c == kDmaGif && mfd == 3);
    if (!dma_chain_walk(c, mfifo)) return;  // stays started until the ring has the rest
  } else if (mod == 0) {
    send_from(c, madr, qwc);
  }
  chan_reg(c, kDmaQwc) = 0;
  chan_reg(c, 0) &= ~kChcrStr;
  finish(c);
}

bool dma_wait_can_end(uint32_t chcr_address) {
  for (int c = 0; c < 10; ++c) {
    if (kChcrAddress[c] != chcr_address) continue;
    const uint32_t chcr = chan_reg(c, 0);
    if (!(chcr & kChcrStr)) return true;
    const uint32_t mfd = (ee_register(kDmaDCtrl) >> 2) & 3;
    const bool drain = (c == kDmaVif1 && mfd == 2) || (c == kDmaGif && (mfd == 1 || mfd == 3));
    return drain && (chcr & 0x10C) == 0x104;
  }
  return false;
}

void dump_mfifo(const char* label) {
  const uint32_t rbor = ee_register(kDmaDRbor), rbsr = ee_register(kDmaDRbsr);
  const uint32_t tadr = chan_reg(kDmaVif1, kDmaTadr);
  uint64_t tag;
  std::memcpy(&tag, dma_qword(rbor | (tadr & rbsr)), 8);
  log_printf("MFIFO [%s]: D_CTRL=%08X ch1 CHCR=%08X TADR=%08X  fromSPR MADR=%08X  RBOR=%08X RBSR=%08X  "
             "tag@TADR=%016llX (qwc=%u id=%u)",
             label, ee_register(kDmaDCtrl), chan_reg(kDmaVif1, 0), tadr, chan_reg(kDmaFromSpr, kDmaMadr), rbor, rbsr,
             static_cast<unsigned long long>(tag), static_cast<unsigned>(tag & 0xFFFF),
             static_cast<unsigned>((tag >> 28) & 7));
}

uint32_t dma_swap_toipu_madr(uint32_t value) {
  uint32_t& madr = chan_reg(kDmaToIpu, kDmaMadr);
  const uint32_t previous = madr;
  madr = value;
  return previous;
}

}  // namespace gm3
