/* The arrow update's two level-driven sounds written plainly and laid out by the MIPS
   cross-compiler: the launch sound is a switch whose cases each play their sound (a jump table),
   the sound of a struck character is picked from a table of the numbers by level. The levels of
   the switch are listed out of order. */
typedef struct {
  unsigned char state, level, kind, pad;
  int hit;
} Arrow;
extern Arrow arrows[8];
extern int arrow_count;
extern int SSPlaySE(const char *bank, int effect, int third);
extern void asUseArrow(int kind);
#define BANK_A ((const char *)0x01934030)
const int struck_sounds[6] = {12, 12, 11, 12, 11, 13};

void asArrowOperate(void) {
  int i;
  for (i = 0; i < arrow_count; ++i) {
    Arrow *a = &arrows[i];
    if (a->hit == 1) {
      SSPlaySE(BANK_A, a->level < 6 ? struck_sounds[a->level] : 13, i + 1);
    }
    if (a->state == 5) {
      if (a->kind != 0) asUseArrow(a->kind);
      switch (a->level) {
        case 3: SSPlaySE(BANK_A, 9, i + 1); break;
        case 1: SSPlaySE(BANK_A, 7, i + 1); break;
        case 5: SSPlaySE(BANK_A, 8, i + 1); break;
        case 0: SSPlaySE(BANK_A, 10, i + 1); break;
        case 4: SSPlaySE(BANK_A, 7, i + 1); break;
        case 2: SSPlaySE(BANK_A, 9, i + 1); break;
        default: SSPlaySE(BANK_A, 10, i + 1); break;
      }
      a->state = 6;
    }
  }
}
