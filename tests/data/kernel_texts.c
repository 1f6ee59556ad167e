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

/* The tty channel's protocol handler: a diagnostic for each event that can fail, the events
   listed out of order. */
struct tty_state {
  int socket, send_left, received, send_busy;
  char *send_ptr;
  unsigned char *packet;
  void *queue;
};
__attribute__((noipa)) int sceDeci2ExSend(int socket, void *buffer, int length) { return socket + length + (int)buffer; }
__attribute__((noipa)) int sceDeci2ExRecv(int socket, void *buffer, int length) { return socket + length + (int)buffer; }
extern void QueuePeekWriteDone(void *queue);

void sceTtyHandler(int event, int param, struct tty_state *st) {
  int r;
  switch (event) {
    case 4:
      if (st->send_left != 0) kprintf("# tty: %d bytes left unsent\n", st->send_left);
      st->send_busy = 0;
      break;
    case 2:
    case 1:
      if (param != 0) {
        if (st->received + param >= 321) kprintf("# tty: packet of %d + %d bytes over flows\n", st->received, param);
        r = sceDeci2ExRecv(st->socket, st->packet + st->received, param);
        if (r < 0) {
          kprintf("# tty: receive failed (%d)\n", r);
          break;
        }
        st->received += r;
      } else {
        int i, length = *(unsigned short *)st->packet;
        unsigned char **write = (unsigned char **)((char *)st->queue + 12);
        for (i = 12; i < length; ++i) {
          **write = st->packet[i];
          QueuePeekWriteDone(st->queue);
        }
        st->received = 0;
      }
      break;
    case 3:
      r = sceDeci2ExSend(st->socket, st->send_ptr, st->send_left & 0xFFFF);
      if (r < 0) {
        kprintf("# tty: send failed (%d)\n", r);
        st->send_busy = 0;
      } else {
        st->send_ptr += r;
        st->send_left -= r;
      }
      break;
  }
}
