/* The player's input pass written plainly and laid out by the MIPS cross-compiler, for the tests
   that tell the motion-kind switch's cases apart from the game's code. Its two switches go
   through jump tables of 20 words (kinds -1..18): the first picks clearing the pad words (then
   the second table), the second table alone, clearing the move state or the pad mover; the
   second picks one of the last two. The cases are listed out of kind order, so that the order of
   the code is not the order of the cases; the second switch comes first in the source, so that
   the compiler puts its table first, as the game has them. */
typedef struct {
  unsigned held, pressed;
  short zero, move, turn, spare;
} PadInput;
typedef int (*Decision)(char *c, PadInput *rec);
typedef void (*Handler)(char *c, PadInput *rec);
extern Decision asPIA0[28];
extern Handler asPIA1[28], asPIAK[19];
extern unsigned pad_cnt_button[4], pad_trg_button[4];
extern unsigned char Character[];
extern void PlayerControlUpdate2(int on);
extern int asCharacterKeyEnable(void);
extern int ssTrigCheckEvent(int flag, int scope, int bank);

void asPlayerInputAnalyze(char *c) {
  PadInput rec;
  *(short *)(c + 8) = 0;
  if (*(int *)(c + 1304) != -1) return;
  signed char posture = c[857];
  if (posture == -1) {
    PlayerControlUpdate2(1);
    return;
  }
  PlayerControlUpdate2(0);
  short m = *(short *)(c + 920);
  signed char *info = *(signed char **)(c + 848) + 32 * m;
  int kind = info[29], sub = info[28];
  rec.held = pad_cnt_button[0];
  rec.pressed = pad_trg_button[0];
  rec.move = 0;
  rec.turn = 0;
  int r = asPIA0[posture](c, &rec);
  if (!asCharacterKeyEnable() || r == 0) return;
  if (r == 2) {
    rec.move = 0;
  } else if (r == 1) {
    goto first;
  second:
    switch (kind) {
      case 18: case 0: case 9: case 5: case 16: case 12: case -1: case 10: case 7: case 1: case 13:
        goto mover;
      case 3: case 14: case 2: case 4: case 6: case 8: case 11: case 15: case 17:
        goto clear_move;
    }
  first:
    switch (kind) {
      case 9: case 3: case -1: case 12: case 18:
        rec.held = 0;
        rec.pressed = 0;
        goto second;
      case 5: case 0: case 14: case 2: case 16:
        goto second;
      case 7: case 1: case 15: case 10: case 17:
      clear_move:
        rec.move = 0;
        break;
      case 4: case 6: case 8: case 11: case 13:
      mover:
        if (((Character[244] & 1) && sub == 1) || ssTrigCheckEvent(145, 1, 0))
          rec.move = 0;
        else
          asPIAK[kind](c, &rec);
        break;
    }
  }
  asPIA1[(signed char)c[857]](c, &rec);
}
