/* Two routines of the kernel library written plainly and laid out by the MIPS cross-compiler:
   the messages they pass to kprintf are what the tests read from their code. */
extern int request_sema;
/* kprintf and Exit as functions of their own, so that the executable names them. */
__attribute__((noipa)) int kprintf(const char *format, ...) { return format[0]; }
__attribute__((noipa)) void Exit(int code) { request_sema = code; }
extern void WaitSema(int sid);
extern void RotateThreadReadyQueue(int prio);
extern void SuspendThread(int id);
extern void SetTLBEntry(int index, int mask, int hi, int lo0, int lo1);
extern int tlb_info[6];
extern int tlb_tables[2][48][4];

void topThread(unsigned *ring) {
  for (;;) {
    WaitSema(request_sema);
    unsigned slot = ring[0] & 127;
    unsigned char command = ((unsigned char *)(ring + 2))[2 * slot];
    unsigned char argument = ((unsigned char *)(ring + 2))[2 * slot + 1];
    if (command == 1) RotateThreadReadyQueue(argument);
    else if (command == 2) SuspendThread(argument);
    else kprintf("# unknown request %d\n", command);
    ring[0] = ring[0] + 1;
  }
}

static inline __attribute__((always_inline)) int write_table(int *table, int count, int index) {
  int i;
  if (index + count > 48) {
    kprintf("# TLB over flow (%d, %d)\n", index, count);
    Exit(1);
    return -1;
  }
  for (i = 0; i < count; ++i, ++index)
    SetTLBEntry(index, table[4 * i], table[4 * i + 1], table[4 * i + 2], table[4 * i + 3]);
  return index;
}

void InitTLB32MB(void) {
  int index;
  kprintf("# TLB spad=%d kernel=%d default=%d\n", tlb_info[0], tlb_info[1], tlb_info[2]);
  index = write_table(tlb_tables[0][0], tlb_info[0], 0);
  if (index >= 0) write_table(tlb_tables[1][0], tlb_info[1], index);
}
