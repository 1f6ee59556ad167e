/* Test IOP module (served as SDRDRV.IRX): uploads one ADPCM block to sound RAM by DMA channel 4,
   waits for the channel's interrupt, then sets up voice 0 of core 0 and keys it on. Core 0
   is heard through core 1's external input. What it saw goes to IOP address 0x1000. */
typedef unsigned int u32;
typedef unsigned short u16;
#define RESULTS ((volatile u32*)0x1000)
#include "irx_spu2.h"

struct EventFlagParam { u32 attr, option; u32 bits; };

int RegisterIntrHandler(int line, int mode, int (*handler)(void*), void* arg);
int EnableIntr(int line);
int CreateEventFlag(struct EventFlagParam* p);
int iSetEventFlag(int id, u32 bits);
int WaitEventFlag(int id, u32 bits, int mode, u32* result);

/* Shift 2, filter 0, flags loop start, repeat and loop end: the block plays for ever. */
u16 adpcm_block[8] __attribute__((aligned(16))) = {
    0x0702, 0xF2D3, 0x2717, 0x3C8B, 0x9E5A, 0x0F61, 0x4BD8, 0x7A36,
};

static int dma_flag;

static int dma_done(void* arg) {
  RESULTS[1] += 1;
  RESULTS[2] = (u32)arg;
  iSetEventFlag(dma_flag, 1);
  return 1;
}

int _start(int argc, char** argv) {
  (void)argc;
  (void)argv;
  struct EventFlagParam fp = {0, 0, 0};
  dma_flag = CreateEventFlag(&fp);
  RegisterIntrHandler(36, 1, dma_done, (void*)0x5D);
  EnableIntr(36);

  /* Core 0: voice 0 dry to both sides; core 1 passes core 0 on. */
  SPU(0x188) = 1;
  SPU(0x190) = 1;
  spu2_hear_core0(0x000C);

  SPU(0x1A8) = 0;
  SPU(0x1AA) = 0x2800;
  DMA4_MADR = (u32)adpcm_block;
  DMA4_BCR = (1u << 16) | 4; /* one block of 4 words: 16 bytes */
  DMA4_CHCR = 0x01000201u;   /* start, to sound RAM */
  RESULTS[0] = DMA4_CHCR;
  u32 bits = 0;
  RESULTS[3] = (u32)WaitEventFlag(dma_flag, 1, 0, &bits);
  RESULTS[4] = DMA4_CHCR;

  SPU(0x1C0) = 0;
  SPU(0x1C2) = 0x2800;
  SPU(0x4) = 0x1000;
  SPU(0x6) = 0x00FF; /* attack shift 0 step 0; decay shift 15; sustain level 15 */
  SPU(0x8) = 0x1F00; /* sustain shift 31: the level holds */
  SPU(0x0) = 0x3FFF;
  SPU(0x2) = 0x1000;
  SPU(0x1A0) = 1;
  RESULTS[5] = SPU(0x1C4) | (u32)SPU(0x1C6) << 16; /* LSAX: bits 16-19, bits 0-15 */
  return 0;
}
