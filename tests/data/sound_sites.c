/* The sound and panic functions whose code holds what only the executable gives (the bank
   loaders' file-name suffixes and upload counts, the stream folders, the panic machine's
   freeze bank name, the heartbeat tables and the panic sounds' bank file), written plainly and
   laid out by the MIPS cross-compiler for the tests that read them from that code. The callees
   are small functions of their own, so that the symbols name them as the game's do. */
#define NOINLINE __attribute__((noinline, noipa))
/* Offsets are in bytes and the result is an lvalue, so the loaders read, assign and even decrement
   record fields through it. */
#define W(r, off) (*(int *)((char *)(r) + (off)))

NOINLINE char *strcpy(char *d, const char *s) { char *p = d; while ((*p++ = *s++) != 0) {} return d; }
NOINLINE char *strcat(char *d, const char *s) { char *p = d; while (*p) ++p; strcpy(p, s); return d; }
NOINLINE int strcmp(const char *a, const char *b) { while (*a && *a == *b) ++a, ++b; return *a - *b; }
NOINLINE char *strupr(char *s) { return s; }
NOINLINE int printf(const char *f, ...) { return (int)*f; }
NOINLINE int sprintf(char *d, const char *f, ...) { *d = *f; return 0; }
NOINLINE int FlReqOpen(const char *dir, const char *name) { return dir[0] + name[0]; }
NOINLINE void FlReqClose(int h) { (void)h; }
NOINLINE int FlIsExecute(int h) { return h & 1; }
NOINLINE int SdAlloc(int size, int align) { return size + align; }
/* Takes the address of the variable that holds the block, not the block itself, and clears that
   variable. */
NOINLINE void SdFree(void *p) { *(int *)p = 0; }
NOINLINE int sceSdTransToIOP(int from, int to, int n, int wait) { return from + to + n + wait; }
NOINLINE int VtCheckEE_IOPComEnd(int com, int n) { return com + n; }
NOINLINE void VtCall_IOPSndDriver_2(int com, void *block) { (void)com; (void)block; }
NOINLINE int NextLoadSE(int i) { return i + 1; }
NOINLINE void SdStopSE(int h) { (void)h; }
NOINLINE void SdSetEffect(int core, int type, int depth) { (void)core; (void)type; (void)depth; }
NOINLINE int SdReqPlaySE(int bank, int se, int third) { return bank + se + third; }
NOINLINE void SdSetParamSE(int h, unsigned mask, ...) { (void)h; (void)mask; }
NOINLINE void SSStopSE(const char *bank, int se, int third) { (void)bank; (void)se; (void)third; }
NOINLINE void tiVibrationOn(int port, int small, int large, int ticks) { (void)port; (void)small; (void)large; (void)ticks; }
NOINLINE void EventSoundUpdate(int run) { (void)run; }
NOINLINE int PanicCheck(void) { return 0; }
NOINLINE int ssTrigCheckEvent(int n, int scope, int bank) { return n + scope + bank; }

extern char gSELd[10 * 448];
extern char gSQLd[2 * 448];
int gLdi, gSQi, gSEHeapBD, gSQHeapBD, gExecDriver_2, sqAllocPtr;
char gDeviceName[16];
char gTransADS[136];
char gPlayADS[144];
char BankInfo[64];
int pause, pause_reservation, SkipMain, DemoSkip, ga_main_timer;
float PanicInfoData[12];
float Panicdef[7];
int sBeatCount, sHandleKeyONFinFin;
unsigned char act_small, act_large;

/* The effect loader: one step of the record at gLdi. */
static int sTransSize, sTransedSize;

/* Shared by both loaders for the step after an open. Field 152, where the open left its result, is
   taken as the part's length. While it is below 1, or while no buffer can be had, the state in
   field 148 stays put and the next call tries again. */
static void read_part(char *r, int size_at, int next) {
  int n = W(r, 152);
  if (n < 1) return;
  W(r, size_at) = n;
  W(r, 160) = SdAlloc(n, 2048);
  if (W(r, 160) != 0) W(r, 148) = next;
}

/* Field 148 is the state. Each of the three parts takes three states: open, get a buffer, wait for
   the read (1-3, 4-6, 7-9). States 10-12 repeat for each chunk of the third part, 13 and 20
   finish, and 21 gives up. A step that can't go on leaves the state alone, so the next call
   repeats it; state 0 moves on to another record. */
void SdLoadSEProc(void) {
  char buf[64];
  char *r = gSELd + gLdi * 448;
  int h, chunk;
  switch (W(r, 148)) {
    case 0: gLdi = NextLoadSE(gLdi); break;
    case 1:
      if (W(r, 164) == 1) SdStopSE(W(r, 120));
      strcpy(buf, r + 60);
      strcat(buf, "#HD1");
      h = FlReqOpen(r + 4, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 2;
      break;
    case 2: read_part(r, 136, 3); break;
    case 3:
      if (FlIsExecute(W(r, 152))) break;
      W(r, 124) = SdAlloc(W(r, 136), 16);
      W(r, 148) = W(r, 124) ? 4 : 21;
      SdFree(r + 160);
      FlReqClose(W(r, 152));
      /* A zero here keeps state 21 from closing the same request again when the allocation above
         failed. */
      W(r, 152) = 0;
      break;
    case 4:
      strcpy(buf, r + 60);
      strcat(buf, ".BD");
      h = FlReqOpen(r + 4, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 5;
      break;
    case 5: read_part(r, 140, 6); break;
    case 6:
      if (FlIsExecute(W(r, 152))) break;
      FlReqClose(W(r, 152));
      W(r, 152) = 0;
      W(r, 128) = SdAlloc(W(r, 140), 16);
      W(r, 148) = W(r, 128) ? 7 : 21;
      SdFree(r + 160);
      break;
    case 7:
      strcpy(buf, r + 60);
      strcat(buf, ".SQ");
      h = FlReqOpen(r + 4, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 8;
      break;
    case 8: read_part(r, 144, 9); break;
    case 9:
      if (FlIsExecute(W(r, 152))) break;
      FlReqClose(W(r, 152));
      W(r, 152) = 0;
      /* Reset here and not in state 10, because state 12 returns to 10 for the next chunk and
         needs the count so far. */
      sTransedSize = 0;
      W(r, 148) = 10;
      /* fall through */
    case 10:
      W(r, 132) = gSEHeapBD;
      chunk = W(r, 144) - sTransedSize;
      /* A part of 500000 bytes goes up as 204800, 204800 and 90400. */
      if (chunk > 204800) chunk = 204800;
      sTransSize = chunk;
      /* Every chunk lands at the same IOP address, so the next one may be sent only after state 12
         has seen the previous one taken over. A result of 0 means the transfer was accepted. */
      if (sceSdTransToIOP(W(r, 160) + sTransedSize, gSEHeapBD, chunk, 1) == 0) {
        W(r, 148) = 11;
      } else {
        printf("part 3 failed\n");
        W(r, 148) = 21;
      }
      break;
    case 11:
      /* The counter is shared with the sequence loader: whichever starts a transfer sets it to 60
         and clears it at the end. Until then each call that arrives here only takes one off. */
      if (gExecDriver_2 >= 1) {
        --gExecDriver_2;
        break;
      }
      W(r, 200) = gSEHeapBD;
      W(r, 204) = W(r, 116) + sTransedSize;
      /* Rounded up to a multiple of 64: 90400 becomes 90432. The full chunk of 204800 is already a
         multiple, so the next chunk starts exactly where it ended. */
      W(r, 208) = (sTransSize + 63) & ~63;
      VtCall_IOPSndDriver_2(0x120000, r + 192);
      gExecDriver_2 = 60;
      W(r, 148) = 12;
      break;
    case 12:
      if (VtCheckEE_IOPComEnd(0x120000, 1)) break;
      gExecDriver_2 = 0;
      sTransedSize += sTransSize;
      if (sTransedSize < W(r, 144)) {
        W(r, 148) = 10;
        break;
      }
      /* The buffer can go only now, since state 10 reads each chunk from it. */
      SdFree(r + 160);
      W(r, 148) = 13;
      break;
    case 13:
      VtCall_IOPSndDriver_2(0xA0000 | W(r, 120), r + 256);
      W(r, 148) = 20;
      /* fall through */
    case 20:
      /* Sets bit 0 and keeps the other bits; state 0 then lets the loader go on to another record. */
      W(r, 156) |= 1;
      W(r, 148) = 0;
      break;
    case 21:
      if (W(r, 152)) FlReqClose(W(r, 152));
      W(r, 148) = 0;
      W(r, 0) = 0;
      break;
  }
}

/* The sequence loader: one step of the record at gSQi; its statics have the same names. */
static int sqTransSize, sqTransedSize;
/* Up to the undefs below, both names mean the sequence loader's own pair, so an effect upload
   under way keeps its chunk size and progress. */
#define sTransSize sqTransSize
#define sTransedSize sqTransedSize

void SdLoadSQProc(void) {
  char buf[64];
  char *r = gSQLd + gSQi * 448;
  /* The state on entry is kept in st because later cases use it as the command to send and to work
     out the next state. */
  int h, chunk, st = W(r, 148);
  switch (st) {
    case 1:
      sprintf(buf, "%s%s", r + 56, ".HD");
      h = FlReqOpen(r, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 2;
      break;
    case 4:
      sprintf(buf, "%s%s", r + 56, ".BD");
      h = FlReqOpen(r, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 5;
      break;
    case 7:
      sprintf(buf, "%s%s", r + 56, ".SQ");
      h = FlReqOpen(r, buf);
      W(r, 152) = h;
      if (h != 0) W(r, 148) = 8;
      break;
    case 2: read_part(r, 136, 3); break;
    case 3:
      if (FlIsExecute(W(r, 152))) break;
      W(r, 124) = SdAlloc(W(r, 136), 16);
      W(r, 148) = W(r, 124) ? 4 : 31;
      SdFree(&sqAllocPtr);
      FlReqClose(W(r, 152));
      break;
    case 5: read_part(r, 140, 6); break;
    case 6:
      if (FlIsExecute(W(r, 152))) break;
      FlReqClose(W(r, 152));
      W(r, 128) = SdAlloc(W(r, 140), 16);
      W(r, 148) = W(r, 128) ? 7 : 31;
      SdFree(&sqAllocPtr);
      break;
    case 8: read_part(r, 144, 9); break;
    case 9:
      if (FlIsExecute(W(r, 152))) break;
      FlReqClose(W(r, 152));
      sTransedSize = 0;
      W(r, 148) = 10;
      /* fall through */
    case 10:
      W(r, 132) = gSQHeapBD;
      chunk = W(r, 144) - sTransedSize;
      /* The chunk limit is 237568 bytes here: a part of 300000 goes up as 237568 and 62432. */
      if (chunk > 0x3A000) chunk = 0x3A000;
      sTransSize = chunk;
      if (sceSdTransToIOP(sqAllocPtr + sTransedSize, gSQHeapBD, chunk, 1) == 0) {
        W(r, 148) = 11;
      } else {
        printf("sequence part 3 failed\n");
        W(r, 148) = 31;
      }
      break;
    case 11:
      if (gExecDriver_2 >= 1) {
        --gExecDriver_2;
        break;
      }
      W(r, 200) = gSQHeapBD;
      W(r, 204) = W(r, 120) + sTransedSize;
      W(r, 208) = (sTransSize + 63) & ~63;
      VtCall_IOPSndDriver_2(0x120000, r + 192);
      gExecDriver_2 = 60;
      W(r, 148) = 12;
      break;
    case 12:
      if (VtCheckEE_IOPComEnd(0x120000, 1)) break;
      gExecDriver_2 = 0;
      sTransedSize += sTransSize;
      if (sTransedSize < W(r, 144)) {
        W(r, 148) = 10;
        break;
      }
      SdFree(&sqAllocPtr);
      W(r, 148) = 13;
      break;
    /* Each of these six states sends its own number as the command, one per call, and ends at 19. */
    case 13: case 14: case 15: case 16: case 17: case 18:
      VtCall_IOPSndDriver_2(st, r + 192);
      W(r, 148) = st + 1;
      break;
    case 19:
      /* The old value is tested: starting from 2, two calls wait and the third goes on. */
      if (W(r, 164)-- > 0) break;
      SdSetEffect(0, W(r, 112), W(r, 116));
      W(r, 148) = 20;
      break;
    case 20: case 21: W(r, 148) = st + 1; break;
    case 22: W(r, 148) = 25; /* fall through */
    /* Bit 1 is looked at before bit 0, and with neither set the record stays here. State 26 comes
       back to this test. */
    case 25: if (W(r, 160) & 2) W(r, 148) = 26; else if (W(r, 160) & 1) W(r, 148) = 28; break;
    case 26: W(r, 156) = W(r, 172); W(r, 148) = 25; break;
    case 28: VtCall_IOPSndDriver_2(0x1A0000, r + 192); W(r, 168) = 2; W(r, 148) = 29; break;
    case 29: if (W(r, 168)-- > 0) break; W(r, 148) = 30; /* fall through */
    case 30: W(r, 56) = 0; W(r, 148) = 0; break;
    /* The failure path skips the driver command of state 28; with the wait at zero, the next call
       runs through 29 and 30 and empties the record. */
    case 31: W(r, 168) = 0; W(r, 148) = 29; break;
  }
}
#undef sTransSize
#undef sTransedSize

/* The stream start: the path is the device, the folder the name's first character chooses and
   the name. */
void SdPlayStream(const char *name, int volume, int replay, int loop) {
  char buf[64];
  /* The path starts 8 bytes into the block, which leaves 128 bytes for device, folder and name. */
  char *path = gTransADS + 8;
  strcpy(buf, name);
  strupr(buf);
  strcpy(path, gDeviceName);
  if (buf[0] >= '0' && buf[0] <= '9')
    strcat(path, "\\DATA\\STREAM\\N\\");
  else
    strcat(path, "\\DATA\\STREAM\\AB\\");
  strcat(path, buf);
  W(gPlayADS, 60) = loop;
  W(gPlayADS, 64) = replay;
  /* Loop and replay are stored on every call, but name and volume only when the name differs from
     the one held. The name must stay within 55 characters, as the volume lies at offset 56. */
  if (strcmp(buf, gPlayADS) != 0) {
    strcpy(gPlayADS, buf);
    W(gPlayADS, 56) = volume;
  }
}

/* The panic machine's frame: frozen while bank 0 carries the fixed bank name, compared by a
   call of strcmp or (NAME_BY_BYTES) byte by byte in place. */
#ifdef NAME_BY_BYTES
static int same_name(const char *a, const char *b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  /* The loop stops at the first difference or at the end of a, so the bytes match here only if
     both texts ended together. */
  return *a == *b;
}
#else
#define same_name(a, b) (strcmp(a, b) == 0)
#endif

/* EventSoundUpdate(0) runs on every frame, frozen or not; EventSoundUpdate(1) and the growth of
   the panic value happen only when nothing holds the frame. */
void PanicUpdate(void) {
  EventSoundUpdate(0);
  if (pause != 0 || pause_reservation != 0 || SkipMain != 0 || DemoSkip != 0 || ssTrigCheckEvent(0, 1, 0) ||
      same_name(BankInfo + 8, "FREEZE01"))
    return;
  EventSoundUpdate(1);
  if (PanicCheck() == -1) PanicInfoData[9] += PanicInfoData[5] + PanicInfoData[6];
}

/* The heartbeat: its interval and its parameter by level (game data, as the game's). */
int beat_interval[5] = {60, 50, 40, 30, 20};
int beat_param[5] = {0x100, 0x101, 0x102, 0x103, 0x104};

void PanicSound(void) {
  float value = PanicInfoData[9], max = PanicInfoData[10], end = Panicdef[2];
  int level, h;
  /* Clearing the handle lets sound 36 be started afresh once the value has climbed back. */
  if (value < end) {
    if (sHandleKeyONFinFin) SdStopSE(sHandleKeyONFinFin);
    sHandleKeyONFinFin = 0;
    return;
  }
  /* Splits the range from end to max into five levels. With end 20, max 100 and value 60, 5 * 40 /
     80 = 2.5 gives level 2. A value at max gives 5, which the next line brings down to 4, the last
     entry of both tables. */
  level = (int)(5.0f * (value - end) / (max - end));
  if ((*(unsigned char *)PanicInfoData & 1) || level >= 5) level = 4;
  /* The comparison is strict: at level 2, with an interval of 40, the beat comes when 41 ticks
     have passed. */
  if (ga_main_timer - sBeatCount > beat_interval[level]) {
    h = SdReqPlaySE(4, 35, 1);
    SdSetParamSE(h, 0xA0000000u, beat_param[level], level / 2);
    sBeatCount = ga_main_timer;
    if (act_small == 0 && act_large == 0) tiVibrationOn(0, 1, 4 * level + 10, 5);
  }
  /* The kept handle makes this sound start once and not on every call while the flag is set. */
  if ((*(unsigned char *)PanicInfoData & 1) && sHandleKeyONFinFin == 0) sHandleKeyONFinFin = SdReqPlaySE(4, 36, 1);
}

/* The end of the panic sounds: all three stopped by the bank's file name. */
void EventSoundEnd(void) {
  sBeatCount = 0;
  sHandleKeyONFinFin = 0;
  SSStopSE("PANICS", 36, 1);
  SSStopSE("PANICS", 67, 1);
  SSStopSE("PANICS", 69, 1);
}
