/* Test IOP module standing in for the game's sound driver (served as SNDDRV.IRX). A thread
   serves the driver's two RPC servers, 0x77777777 (the ordinary path) and 0x77777778 (the
   no-wait path): function number = command word, the code in its high 16 bits. It keeps the
   sound-effect voices 0..23 as the driver's commands leave them:
     0x060000 reply word 0 = the mask of the sounding voices;
     0x260000 sound-effect command: word 2 bits 31..24 the operation (0xA1 key on: the voice
              of word 3 bits 31..24 sounds until it is stopped; 0x21 parameter change), word 3
              the voice, pitch, attenuation and pan; both kept per voice;
     0x290000 stop: word 3 = the mask of the voices that stop;
     0x010000 / 0x020000 sound off / on: every voice stops / nothing;
     0x040000 exchange: word 2 = the EE address of its status block; reply word 0 = the IOP
              address of the driver's own block.
   Any other command is answered 0. Every command is counted by its code where it arrives.
   A second thread copies the driver's status into the EE's status block every millisecond
   once the exchange has named it: stream set-up done (word +64 bit 0), no stream playing.
   Its counters and voices are at IOP address 0x1400 (tests/support/heavy_frame_sound.h). */
typedef unsigned int u32;

#define STATE ((volatile u32*)0x1400)
enum {
  kServed,       /* commands served, both servers */
  kLastCommand,  /* the last command word */
  kSounding,     /* the mask of the sounding voices */
  kReady,        /* 1 once both servers are registered */
  kStatusCopies, /* copies of the status block sent to the EE */
  kByCode = 8,   /* 64 words: commands by code (code >> 16, 0..63); 0x40 and above count at 63 */
  kVoices = 72,  /* 24 voices of 4 words: operation word (word 2), voice word (word 3), key-ons, changes */
};

#define SERVER_ID 0x77777777u
#define SERVER_ID_2 0x77777778u
#define VOICES 24u

struct ThreadParam { u32 attr, option; void (*entry)(void*); u32 stack_size; u32 priority; };
struct SifDmaTransfer { u32 src, dest; int size, attr; };

int CreateThread(struct ThreadParam* p);
int StartThread(int id, void* arg);
int GetThreadId(void);
int DelayThread(u32 usec);
int sceSifSetDma(struct SifDmaTransfer* list, int count);
int sceSifInitRpc(int mode);
int sceSifRegisterRpc(void* server, u32 sid, void* (*fn)(u32, void*, int), void* buffer, void* cfn, void* cbuf,
                      void* queue);
int sceSifSetRpcQueue(void* queue, int thread);
int sceSifRpcLoop(void* queue);

static u32 queue[8], server[16], server_2[16];
/* The largest send of the driver's commands is 32 records of 32 bytes and more: room for all. */
static u32 receive[2048] __attribute__((aligned(16)));
static u32 receive_2[64] __attribute__((aligned(16)));
static u32 reply[64] __attribute__((aligned(16)));
/* The driver's status block, as the EE's gEEStat lays it out. */
static u32 status[32] __attribute__((aligned(16)));
static volatile u32 ee_status;

static void sound_effect(const u32* block) {
  const u32 op = block[2] >> 24, voice = block[3] >> 24;
  if (voice >= VOICES) return;
  volatile u32* v = STATE + kVoices + 4 * voice;
  v[0] = block[2];
  v[1] = block[3];
  if (op == 0xA1) {
    STATE[kSounding] |= 1u << voice;
    v[2] += 1;
  } else {
    v[3] += 1;
  }
}

static void* serve(u32 fno, void* buffer, int size) {
  const u32* words = (const u32*)buffer;
  const u32 code = fno >> 16;
  (void)size;
  STATE[kServed] += 1;
  STATE[kLastCommand] = fno;
  STATE[kByCode + (code < 63 ? code : 63)] += 1;
  reply[0] = 0;
  switch (code) {
    case 0x01: STATE[kSounding] = 0; break;
    case 0x04:
      ee_status = words[2];
      reply[0] = (u32)status;
      break;
    case 0x06: reply[0] = STATE[kSounding]; break;
    case 0x26: sound_effect(words); break;
    case 0x29: STATE[kSounding] &= ~words[3]; break;
    default: break;
  }
  return reply;
}

static void serve_thread(void* arg) {
  (void)arg;
  sceSifInitRpc(0);
  sceSifSetRpcQueue(queue, GetThreadId());
  sceSifRegisterRpc(server, SERVER_ID, serve, receive, 0, 0, queue);
  sceSifRegisterRpc(server_2, SERVER_ID_2, serve, receive_2, 0, 0, queue);
  STATE[kReady] = 1;
  sceSifRpcLoop(queue);
}

static void status_thread(void* arg) {
  (void)arg;
  for (;;) {
    DelayThread(1000);
    if (ee_status == 0) continue;
    for (u32 k = 0; k < 32; ++k) status[k] = 0;
    status[16] = 1; /* +64: the stream player is set up */
    struct SifDmaTransfer d = {(u32)status, ee_status, 128, 0};
    sceSifSetDma(&d, 1);
    STATE[kStatusCopies] += 1;
  }
}

int _start(int argc, char** argv) {
  (void)argc;
  (void)argv;
  struct ThreadParam serving = {0, 0, serve_thread, 0x1000, 30};
  StartThread(CreateThread(&serving), 0);
  struct ThreadParam reporting = {0, 0, status_thread, 0x800, 40};
  StartThread(CreateThread(&reporting), 0);
  return 0;
}
