/* The moths' frame reduced to its state dispatch, laid out by the MIPS cross-compiler with the
   eight-word case table where the game has it: a handler for states 1 to 6, states 0 and 7 (and
   8 and above) on to what follows the handlers. */
struct moth { unsigned char state, phase, next_state, part_bank; unsigned short timer; char rest[74]; };
extern struct moth *moths;
extern unsigned char moth_count;
extern int handled[8];
extern void SSPlaySE(int bank, int number, int channel);
extern void ssTrigSetVariable(unsigned index, int value, int scope, int bank);

void asMothOperate(void) {
  unsigned packed = 0, i;
  for (i = 0; i < moth_count; ++i) {
    struct moth *m = &moths[i];
    switch (m->state) {
      case 1: if (m->next_state == 2) m->timer = 0; break;
      case 2: m->next_state = 3; handled[2]++; break;
      case 3: m->phase = 1; handled[3]++; break;
      case 4: m->phase = 2; handled[4]++; break;
      case 5: m->phase = 3; handled[5]++; break;
      case 6: if (m->timer == 1) SSPlaySE(0x01934430, 1, i + 1); break;
      case 0:
      case 7: handled[0]++; break;
    }
    packed |= (unsigned)m->next_state << ((4 * i) & 31);
    if (m->next_state != 0) m->state = m->next_state;
    m->next_state = 0;
  }
  ssTrigSetVariable(48, packed, 1, 0);
}
