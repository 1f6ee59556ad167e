/* Test IOP module for the SIF (served as SNDDRV.IRX): a thread serves the RPC server
   0x7E570001 from sceSifRpcLoop; its functions echo, answer nothing, call the EE server
   0x7E57EE01 back, never return (waiting, or running a loop), answer late, and send data to
   the EE by SIF DMA. With the argument
   "late" the thread registers the server but never reaches its loop. What happened is left
   at IOP address 0x1000. */
typedef unsigned int u32;
typedef unsigned char u8;
#define RESULTS ((volatile u32*)0x1000)
#define SERVER_ID 0x7E570001u
/* With a second argument "stream" it serves as the sound driver's server, which takes the
   stream's commands. */
#define STREAM_SERVER_ID 0x77777777u
#define EE_SERVER_ID 0x7E57EE01u
#define EE_MISSING_ID 0x7E57EE99u

struct ThreadParam { u32 attr, option; void (*entry)(void*); u32 stack_size; u32 priority; };
struct SifDmaTransfer { u32 src, dest; int size, attr; };

int CreateThread(struct ThreadParam* p);
int StartThread(int id, void* arg);
int GetThreadId(void);
int SleepThread(void);
int DelayThread(u32 usec);
int sceSifSetDma(struct SifDmaTransfer* list, int count);
int sceSifDmaStat(int id);
int sceSifInitRpc(int mode);
int sceSifBindRpc(void* client, u32 sid, int mode);
int sceSifCallRpc(void* client, u32 fno, u32 mode, void* send, int send_size, void* recv, int recv_size,
                  void (*end)(void*), void* end_arg);
int sceSifRegisterRpc(void* server, u32 sid, void* (*fn)(u32, void*, int), void* buffer, void* cfn, void* cbuf,
                      void* queue);
int sceSifSetRpcQueue(void* queue, int thread);
int sceSifRpcLoop(void* queue);

static u32 queue[8], server[16], client[10], missing_client[10];
static u8 receive[512] __attribute__((aligned(16)));
static u8 reply[512] __attribute__((aligned(16)));
static u8 ee_reply[64] __attribute__((aligned(16)));
static int late;
static int stream;

static void ended(void* arg) {
  RESULTS[10] = (u32)arg;
  RESULTS[11] += 1;
}

static void* serve(u32 fno, void* buffer, int size) {
  const u8* in = (const u8*)buffer;
  RESULTS[0] += 1;
  RESULTS[1] = fno;
  RESULTS[2] = (u32)size;
  RESULTS[3] = (u32)buffer;
  switch (fno) {
    case 1:  /* echo: every byte inverted */
      for (int k = 0; k < size && k < 512; ++k) reply[k] = (u8)~in[k];
      return reply;
    case 2:  /* no reply data */
      return 0;
    case 3:  /* call the EE server back, with the no-wait mode bit */
      sceSifBindRpc(client, EE_SERVER_ID, 0);
      RESULTS[12] = client[1];
      RESULTS[13] = client[9];
      RESULTS[14] = (u32)sceSifCallRpc(client, 7, 1, buffer, size, ee_reply, 64, ended, (void*)0x1234);
      return ee_reply;
    case 4:  /* never returns */
      for (;;) DelayThread(10000);
    case 5: { /* SIF DMA to the EE: destination and size in the sent words */
      struct SifDmaTransfer d[2] = {{(u32)reply, ((const u32*)in)[0], (int)((const u32*)in)[1], 0},
                                    {(u32)reply + 16, ((const u32*)in)[2], 4, 0}};
      for (int k = 0; k < 32; ++k) reply[k] = (u8)(0xC0 + k);
      RESULTS[15] = (u32)sceSifSetDma(d, 2);
      RESULTS[16] = (u32)sceSifSetDma(d, 0);
      RESULTS[17] = (u32)sceSifDmaStat((int)RESULTS[15]);
      return 0;
    }
    case 6:  /* two calls of an EE server that nobody registered */
      sceSifBindRpc(missing_client, EE_MISSING_ID, 0);
      sceSifCallRpc(missing_client, 1, 0, buffer, size, ee_reply, 64, ended, (void*)0x77);
      sceSifCallRpc(missing_client, 2, 0, buffer, size, ee_reply, 64, 0, 0);
      return 0;
    case 8:  /* answers after the sent word's microseconds of IOP time */
      DelayThread(((const u32*)in)[0]);
      RESULTS[24] += 1;
      return reply;
    case 9:  /* runs a loop for ever */
      for (;;) RESULTS[25] += 1;
    case 7: { /* the stack and gp the call runs with */
      u32 sp, gp;
      __asm__ volatile("move %0, $sp\n\tmove %1, $gp" : "=r"(sp), "=r"(gp));
      RESULTS[18] = sp;
      RESULTS[19] = gp;
      return 0;
    }
  }
  return 0;
}

static void serve_thread(void* arg) {
  (void)arg;
  sceSifInitRpc(0);
  sceSifSetRpcQueue(queue, GetThreadId());
  sceSifRegisterRpc(server, stream ? STREAM_SERVER_ID : SERVER_ID, serve, receive, 0, 0, queue);
  RESULTS[20] = (u32)GetThreadId();
  u32 sp, gp;
  __asm__ volatile("move %0, $sp\n\tmove %1, $gp" : "=r"(sp), "=r"(gp));
  RESULTS[21] = sp;
  RESULTS[23] = gp;
  if (late) {
    for (;;) SleepThread();
  }
  sceSifRpcLoop(queue);
  RESULTS[22] = 0xDEAD; /* the loop never returns */
}

int _start(int argc, char** argv) {
  late = argc > 1 && argv[1][0] == 'l';
  stream = argc > 2 && argv[2][0] == 's';
  struct ThreadParam tp = {0, 0, serve_thread, 0x1000, 40};
  StartThread(CreateThread(&tp), 0);
  return 0;
}
