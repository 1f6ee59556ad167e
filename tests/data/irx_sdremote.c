/* Test IOP module standing in for the console sound library's remote server (served as
   SDRDRV.IRX). A thread serves the RPC server 0x80000701 that sceSdRemote calls: function
   number = library command, sent words 1..6 = its arguments, reply word 0 = its result.
   It carries out the commands of the movie sound on sound core 0:
     0x8010 set parameter: 0x0F80 / 0x1080 = the sound-data input volume, left / right;
     0x80E0 block transfer: mode 0x13 plays a ring of IOP memory into the core's sound-data
            input (AutoDMA through IOP DMA channel 4) from a start address, looping: the
            channel's interrupt re-arms it at the ring's start; mode 2 stops it, result the
            IOP address the transfer reached;
     0x8100 block transfer status: the IOP address the transfer has reached (the next byte
            the sound-data input takes; everything before it in the ring has been taken);
     0x80D0 voice transfer: mode 0 writes IOP memory to sound RAM (byte address) by DMA and
            waits for the channel's interrupt; result the bytes written;
     0x8180 stop transfer: stops the block transfer; result 0.
   Any other command, parameter, mode or channel gives the result -1 and is counted. At the
   start the module routes core 0's sound-data input to core 0's output and that through
   core 1's external input to the chip's output, with the master volumes at their most.
   Its counters are at IOP address 0x1C00 (tests/support/sd_remote_module.h). */
typedef unsigned int u32;
typedef unsigned short u16;
#include "irx_spu2.h"

#define STATE ((volatile u32*)0x1C00)
enum {
  kServed,          /* commands served */
  kUnknown,         /* commands, parameters, modes or channels not known: result -1 */
  kLastUnknown,     /* the last of them (the command number) */
  kInterrupts,      /* channel-4 interrupts taken */
  kRearms,          /* of them, the looping transfer re-armed at the ring's start */
  kVoiceDone,       /* voice transfers finished */
  kLastCommand,
  kReady,           /* 1 once the server is registered */
};

#define SERVER_ID 0x80000701u
#define DMA_TO_SPU_START 0x01000201u
#define DMA4_LINE 36
#define UNIT 1024u /* one block of the sound-data input: 512 bytes left, 512 right */
#define FAIL 0xFFFFFFFFu

struct ThreadParam { u32 attr, option; void (*entry)(void*); u32 stack_size; u32 priority; };

int CreateThread(struct ThreadParam* p);
int StartThread(int id, void* arg);
int GetThreadId(void);
int DelayThread(u32 usec);
int RegisterIntrHandler(int line, int mode, int (*handler)(void*), void* arg);
int EnableIntr(int line);
int CpuSuspendIntr(int* state);
int CpuResumeIntr(int state);
int sceSifInitRpc(int mode);
int sceSifRegisterRpc(void* server, u32 sid, void* (*fn)(u32, void*, int), void* buffer, void* cfn, void* cbuf,
                      void* queue);
int sceSifSetRpcQueue(void* queue, int thread);
int sceSifRpcLoop(void* queue);

static u32 queue[8], server[16];
static u32 receive[64] __attribute__((aligned(16)));
static u32 reply[4] __attribute__((aligned(16)));

/* What channel 4 is doing. */
enum { kIdle, kLooping, kVoice };
static volatile u32 channel_mode;
static u32 ring_addr, ring_size;

static void arm(u32 addr, u32 bytes) {
  DMA4_MADR = addr;
  DMA4_BCR = (bytes / UNIT) << 16 | (UNIT / 4);
  DMA4_CHCR = DMA_TO_SPU_START;
}

static int channel_done(void* arg) {
  (void)arg;
  STATE[kInterrupts] += 1;
  if (channel_mode == kLooping) {
    arm(ring_addr, ring_size);
    STATE[kRearms] += 1;
  } else if (channel_mode == kVoice) {
    channel_mode = kIdle;
    STATE[kVoiceDone] += 1;
  }
  return 1;
}

static u32 unknown(u32 command) {
  STATE[kUnknown] += 1;
  STATE[kLastUnknown] = command;
  return FAIL;
}

/* Stops the block transfer; the IOP address it reached. */
static u32 stop_block(void) {
  int state;
  CpuSuspendIntr(&state);
  if (channel_mode == kLooping) channel_mode = kIdle;
  SPU(0x1B0) = 0;
  DMA4_CHCR = 0;
  const u32 reached = DMA4_MADR;
  CpuResumeIntr(state);
  return reached;
}

static u32 block_trans(u32 command, const u32* arg) {
  const u32 mode = arg[1], addr = arg[2], size = arg[3] / UNIT * UNIT, start = arg[4];
  if (mode == 2) return stop_block();
  if (mode != 0x13 || size == 0 || start < addr || start > addr + size || (start - addr) % UNIT != 0 ||
      channel_mode != kIdle) {
    return unknown(command);
  }
  ring_addr = addr;
  ring_size = size;
  /* From the start address to the ring's end first (a start at the end is the ring's start). */
  u32 from = start, first = addr + size - start;
  if (first == 0) {
    from = addr;
    first = size;
  }
  int state;
  CpuSuspendIntr(&state);
  channel_mode = kLooping;
  SPU(0x1B0) = 1; /* AutoDMA on for core 0 */
  arm(from, first);
  CpuResumeIntr(state);
  return 0;
}

static u32 voice_trans(u32 command, const u32* arg) {
  const u32 mode = arg[1], iop = arg[2], spu = arg[3], size = arg[4];
  if (mode != 0 || size == 0 || size % 64 != 0 || size / 64 > 0xFFFF || channel_mode != kIdle) {
    return unknown(command);
  }
  const u32 word = spu / 2;
  SPU(0x1A8) = (u16)(word >> 16 & 0xF);
  SPU(0x1AA) = (u16)word;
  channel_mode = kVoice;
  DMA4_MADR = iop;
  DMA4_BCR = (size / 64) << 16 | 16;
  DMA4_CHCR = DMA_TO_SPU_START;
  while (channel_mode == kVoice) DelayThread(20);
  return size;
}

static u32 set_param(u32 command, const u32* arg) {
  switch (arg[0]) {
    case 0x0F80: SPU(0x76C) = (u16)arg[1]; return 0; /* core 0 BVOLL */
    case 0x1080: SPU(0x76E) = (u16)arg[1]; return 0; /* core 0 BVOLR */
    default: return unknown(command);
  }
}

/* The commands whose first argument is the channel (sound core 0 only). */
static u32 channel_command(u32 fno, const u32* arg) {
  if (arg[0] != 0) return unknown(fno);
  switch (fno) {
    case 0x80D0: return voice_trans(fno, arg);
    case 0x80E0: return block_trans(fno, arg);
    case 0x8100: return DMA4_MADR;
    case 0x8180: stop_block(); return 0;
    default: return unknown(fno);
  }
}

static void* serve(u32 fno, void* buffer, int size) {
  const u32* words = (const u32*)buffer;
  STATE[kServed] += 1;
  STATE[kLastCommand] = fno;
  /* Words 1..6 of the sent block are the arguments. */
  u32 arg[6];
  for (int k = 0; k < 6; ++k) arg[k] = size >= 4 * (k + 2) ? words[k + 1] : 0;
  reply[0] = fno == 0x8010 ? set_param(fno, arg) : channel_command(fno, arg);
  return reply;
}

static void serve_thread(void* arg) {
  (void)arg;
  sceSifInitRpc(0);
  sceSifSetRpcQueue(queue, GetThreadId());
  sceSifRegisterRpc(server, SERVER_ID, serve, receive, 0, 0, queue);
  STATE[kReady] = 1;
  sceSifRpcLoop(queue);
}

int _start(int argc, char** argv) {
  (void)argc;
  (void)argv;
  RegisterIntrHandler(DMA4_LINE, 1, channel_done, 0);
  EnableIntr(DMA4_LINE);
  spu2_hear_core0(0x0C00); /* the sound-data input (MMIX bits 10, 11) to the dry buses */
  struct ThreadParam tp = {0, 0, serve_thread, 0x1000, 24};
  StartThread(CreateThread(&tp), 0);
  return 0;
}
