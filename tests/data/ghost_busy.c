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

/* The attack brains of ghosts 1 and 4: the waiting ghost decides on an attack by chance (the one
   random draw), a busy one runs the attack phases. Brain 1 keeps a busy flag that its later test
   reads (the empty asm keeps the compiler from threading the labels past it, as an older compiler
   leaves such a flag); brain 4 goes from its labels straight on. */
extern int tnRand(int n);
extern int playing(char *c, int which);
extern void attack_phase(char *c);
#define COOLDOWN(c) (*(signed char *)((c) + 385))

void tiBrain_Attack_Ghost1(char *c) {
  int busy;
  fade_in(c);
  if ((unsigned)(MOTION(c) - 6) < 10) switch (MOTION(c)) {
    case 13: case 6: case 10: case 7: case 12: case 8: busy = 1; break;
    case 9: case 11: case 14: case 15: busy = 0; break;
    OTHERS;
  } else busy = 0;
  __asm__("" : "+r"(busy));
  if (!busy && COOLDOWN(c) == 0) {
    if (tnRand(16) < c[156]) request(c, 6);
    else COOLDOWN(c) = 2;
    return;
  }
  if (playing(c, 8)) COOLDOWN(c) = 1;
  else attack_phase(c);
}

void tiBrain_Attack_Ghost4(char *c) {
  short m = MOTION(c);
  fade_in(c);
  if (COOLDOWN(c) == 1) return;
  if ((unsigned)(m - 6) < 10) switch (m) {
    case 14: case 7: case 12: case 6: case 8: goto busy;
    case 9: case 10: case 11: case 13: case 15: break;
    OTHERS;
  }
  if (tnRand(16) < c[156]) request(c, 6);
  mode(c, 3);
  return;
busy:
  if (m == 8) COOLDOWN(c) = 1;
  else if (playing(c, 6)) attack_phase(c);
}
