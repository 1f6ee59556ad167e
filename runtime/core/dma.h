// The EE DMA controller: every transfer runs to its end inside the register write that
// starts it, except a chain that waits for data in the memory FIFO ring.
#pragma once

#include <cstdint>

namespace gm3 {

// Channel numbers and the address of each channel's CHCR.
enum DmaChannel : int {
  kDmaVif0 = 0, kDmaVif1 = 1, kDmaGif = 2, kDmaFromIpu = 3, kDmaToIpu = 4,
  kDmaSif0 = 5, kDmaSif1 = 6, kDmaSif2 = 7, kDmaFromSpr = 8, kDmaToSpr = 9,
};
uint32_t dma_chcr_address(int channel);
// Offsets of a channel's registers from its CHCR.
constexpr uint32_t kDmaMadr = 0x10, kDmaQwc = 0x20, kDmaTadr = 0x30, kDmaAsr0 = 0x40, kDmaAsr1 = 0x50,
                   kDmaSadr = 0x80;
// Controller registers.
constexpr uint32_t kDmaDCtrl = 0x1000E000, kDmaDStat = 0x1000E010, kDmaDRbsr = 0x1000E040,
                   kDmaDRbor = 0x1000E050;

// The hardware's work (DMA, VIF, VU, GIF and GS) takes its units from the open work share as the
// walks do (work_take), the work a guest interrupt handler gives it too: what a handler starts
// is paid by the share of the thread it interrupted. A frame that waits through many vertical
// blanks (a movie, whose vertical blank handler sends each picture) has a share each blank it
// waits for, so its pictures are not cut.

// Units of the frame's work share a started transfer or a chain's tag takes, and each quadword
// it moves (ns of the optimised build: a chain of tags scattered over guest RAM, each a cache
// miss, 140-147 ns a tag, bench/hardware_work_bench.cpp; what it delivers takes the receiver's).
constexpr uint64_t kDmaTagUnits = 150;
constexpr uint64_t kDmaQwordUnits = 1;

// Runs a channel whose CHCR was written with STR set (after the word was stored).
void dma_channel_start(int channel);
// Walks the tag chain of channel 0-7 from its TADR, through the memory FIFO ring when
// mfifo is set; true when the chain finished.
bool dma_chain_walk(int channel, bool mfifo);
// Whether the STR bit of the word at `chcr_address` can still clear without a guest write of
// it: the word is a channel's CHCR and either its transfer is done or the channel is the memory
// FIFO ring's drain, started in chain mode, waiting for data a later fromSPR transfer brings.
// Every other transfer ends inside the write that starts it, so a channel still started after
// that (a chain cut at its bounds) or a word that is no CHCR stays as it is: a wait on it can
// end only by its own decision.
bool dma_wait_can_end(uint32_t chcr_address);
// Logs the memory-FIFO state with a label.
void dump_mfifo(const char* label);
// Stores a value as toIPU's MADR and returns the word that was there.
uint32_t dma_swap_toipu_madr(uint32_t value);

// Tests: replaces the DMAC interrupt raise (null restores dmac_raise).
void dma_set_interrupt_hook_for_tests(void (*raise_channel)(int channel));

}  // namespace gm3
