/* Five ghost brains' busy tests written plainly and laid out by the MIPS cross-compiler (built
   with the switches kept as jump tables, as an older compiler lays them out): each brain's motion
   of 6 to 15 either ends its frame or lets it go on, the motions listed out of order. */
extern void fade_in(char *c);
extern int event_set(int n);
extern void request(char *c, int motion);
extern void mode(char *c, int m);
#define MOTION(c) (*(short *)((c) + 920))
/* The test over motions 6 to 15, its ten entries all in the table. */
#define BUSY_SWITCH(c) if ((unsigned)(MOTION(c) - 6) < 10) switch (MOTION(c))
#define OTHERS default: __builtin_unreachable()

void tiBrain_Search_Ghost1(char *c) {
  fade_in(c);
  BUSY_SWITCH(c) {
    case 9: case 6: case 7: case 14: return;
    case 8: case 10: case 11: case 12: case 13: case 15: break;
    OTHERS;
  }
  request(c, 3);
}

void tiBrain_Approach_Ghost1(char *c) {
  fade_in(c);
  BUSY_SWITCH(c) {
    case 12: case 7: case 15: case 6: case 13: return;
    case 8: case 9: case 10: case 11: case 14: break;
    OTHERS;
  }
  if (event_set(1372)) request(c, 3);
}

void tiBrain_ChgAttack_Ghost1(char *c) {
  BUSY_SWITCH(c) {
    case 10: case 6: case 7: case 8: case 12: case 13: case 14: case 15: return;
    case 9: case 11: break;
    OTHERS;
  }
  if (event_set(1373)) mode(c, 1);
}

void tiBrain_ChgAttack_Ghost2(char *c) {
  BUSY_SWITCH(c) {
    case 15: case 7: return;
    case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 14: break;
    OTHERS;
  }
  mode(c, 0);
}

void tiBrain_ChgAttack_Ghost4(char *c) {
  BUSY_SWITCH(c) {
    case 8: case 12: case 6: case 13: case 7: return;
    case 9: case 10: case 11: case 14: case 15: break;
    OTHERS;
  }
  if (!event_set(1372)) mode(c, 0);
}
