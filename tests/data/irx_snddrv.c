/* Test IOP module B (SNDDRV.IRX): imports from module A's libsd, from the kernel's thbase,
   thsemap and thevent and one export that nothing serves; its two threads ping-pong and it
   leaves what happened at IOP address 0x1000. */
typedef unsigned int u32;
#define RESULTS ((volatile u32*)0x1000)
#define ARG_COPIES ((volatile char*)0x1100)

struct ThreadParam { u32 attr, option; void (*entry)(void*); u32 stack_size; u32 priority; };
struct SemaParam { u32 attr, option; int initial, max; };
struct EventFlagParam { u32 attr, option; u32 bits; };

int CreateThread(struct ThreadParam* p);
int StartThread(int id, void* arg);
int GetThreadId(void);
int unknown_call(void);
int CreateSema(struct SemaParam* p);
int SignalSema(int id);
int WaitSema(int id);
int CreateEventFlag(struct EventFlagParam* p);
int SetEventFlag(int id, u32 bits);
int WaitEventFlag(int id, u32 bits, int mode, u32* result);
int a_add(int x, int y);
int a_twice(int x);

static int sema_ping, sema_pong, done_flag;
static void ping(void* arg);
static void pong(void* arg);
/* Pointers in data: 32-bit relocations. */
void (*snddrv_entries[2])(void*) = {ping, pong};

/* RESULTS[4] counts the tags and the tags follow from RESULTS[5]. The read and the later write of
   the count take no lock; the two semaphores keep ping and pong from being in here together. */
static void record(u32 tag) {
  const u32 n = RESULTS[4];
  RESULTS[5 + n] = tag;
  RESULTS[4] = n + 1;
}

static void ping(void* arg) {
  for (u32 k = 0; k < 4; ++k) {
    WaitSema(sema_ping);
    record((u32)arg + k);
    SignalSema(sema_pong);
  }
}

static void pong(void* arg) {
  for (u32 k = 0; k < 4; ++k) {
    WaitSema(sema_pong);
    record((u32)arg + k);
    /* By pong's fourth round ping has done its own four, so the last signal goes to the waiting
       _start instead. */
    if (k == 3) SetEventFlag(done_flag, 2);
    else SignalSema(sema_ping);
  }
}

int _start(int argc, char** argv) {
  RESULTS[0] = (u32)argc;
  for (int i = 0; i < argc && i < 4; ++i) {
    int k = 0;
    /* Each argument has a 64-byte slot, cut to 63 characters to leave room for the closing zero. */
    for (; argv[i][k] != 0 && k < 63; ++k) ARG_COPIES[64 * i + k] = argv[i][k];
    ARG_COPIES[64 * i + k] = 0;
  }
  RESULTS[1] = (u32)GetThreadId();
  /* Gives 0x001403ED: 1005 in the low half, 20 in the high half. */
  RESULTS[2] = (u32)a_add(2, 3) + (u32)a_twice(10) * 0x10000u;
  RESULTS[3] = (u32)unknown_call() + 0x55;

  /* Both semaphores start at 0, so each thread blocks in its first wait until the signal below
     starts ping. */
  struct SemaParam sp = {0, 0, 0, 1};
  sema_ping = CreateSema(&sp);
  sema_pong = CreateSema(&sp);
  struct EventFlagParam fp = {0, 0, 0};
  done_flag = CreateEventFlag(&fp);
  for (int t = 0; t < 2; ++t) {
    struct ThreadParam tp = {0, 0, snddrv_entries[t], 0x800, 20u + t};
    /* Tag bases 0x100 and 0x200 make the recorded order 0x100, 0x200, 0x101, 0x201 and so on to
       0x203. */
    StartThread(CreateThread(&tp), (void*)(0x100u * (t + 1)));
  }
  SignalSema(sema_ping);
  u32 bits = 0;
  RESULTS[30] = (u32)WaitEventFlag(done_flag, 2, 0x10, &bits);
  RESULTS[31] = bits;
  return 7;
}
