/* What the test IOP modules share of the SPU2: its register window, IOP DMA channel 4 (sound
   core 0) and the routing that lets core 0 be heard. */
#pragma once

#define SPU(o) (*(volatile unsigned short*)(0xBF900000u + (o)))
#define DMA4_MADR (*(volatile unsigned int*)0xBF8010C0u)
#define DMA4_BCR (*(volatile unsigned int*)0xBF8010C4u)
#define DMA4_CHCR (*(volatile unsigned int*)0xBF8010C8u)

/* Core 0's sources chosen by mmix to its output at the full master volume; core 1 passes
   core 0 on (its external input, at full volume, to its dry buses), output on. */
static inline void spu2_hear_core0(unsigned short mmix) {
  SPU(0x198) = mmix;
  SPU(0x760) = 0x3FFF;
  SPU(0x762) = 0x3FFF;
  SPU(0x19A) = 0x8000;
  SPU(0x400 + 0x198) = 0x00C0;
  SPU(0x788 + 0x8) = 0x7FFF;
  SPU(0x788 + 0xA) = 0x7FFF;
  SPU(0x788) = 0x3FFF;
  SPU(0x788 + 0x2) = 0x3FFF;
  SPU(0x400 + 0x19A) = 0x8000;
}
