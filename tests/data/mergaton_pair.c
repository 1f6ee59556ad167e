/* Two brains of the boss pair written plainly and laid out by the MIPS cross-compiler, for the
   tests that read from their code what only it holds: his roar's sound bank (the name his trace
   brain plays effect 33 from), her second voice bank (effect 28) and her hidden times (a switch
   over tnRand(8) whose cases store the time; the cases are listed out of order). */
extern int SSPlaySE(const char *bank, int effect, int third);
extern int tnRand(int n);
extern void TrgCharacterDraw(int on, int n);
extern void asCharacterMortionChangeRequest(int n, int kind, int motion);
extern const char pair_bank[];

void tiBrain_Trace_BOSS_MERGATON_M(char *c) {
  char *b = *(char **)(c + 252);
  int *info = *(int **)(b + 600);
  switch (b[384]) {
    case 7:
      asCharacterMortionChangeRequest(c[0], 0, 62);
      SSPlaySE("MGROA", 33, 1);
      break;
    case 3:
      *(int *)(b + 632) = SSPlaySE(pair_bank, 12, 992);
      info[3] |= 0x80000;
      break;
    case 5:
      info[3] &= ~0x80000;
      break;
    case 0:
    case 6:
      *(int *)(b + 632) = SSPlaySE(pair_bank, 11, 992);
      asCharacterMortionChangeRequest(c[0], 0, 63);
      break;
  }
}

void tiBrain_Attack_BOSS_MERGATON_W(char *c) {
  char *b = *(char **)(c + 252);
  int *i = *(int **)(b + 600);
  int r;
  switch (b[386]) {
    case 3:
      r = tnRand(10);
      if (r < 3)
        *(int *)(b + 632) = SSPlaySE(pair_bank, 18, 992);
      else if (r < 6)
        *(int *)(b + 632) = SSPlaySE("MGVOW", 28, 992);
      i[10] = 0;
      switch (tnRand(8)) {
        case 5: i[14] = 600; break;
        case 1: i[14] = 150; break;
        case 7: i[14] = 900; break;
        case 0: i[14] = 0; break;
        case 3: i[14] = 300; break;
        case 2: i[14] = 150; break;
        case 6: i[14] = 900; break;
        case 4: i[14] = 600; break;
      }
      TrgCharacterDraw(0, c[0]);
      b[386] = 0;
      break;
    case 1:
      *(int *)(b + 632) = SSPlaySE(pair_bank, 15, 992);
      b[386] = 2;
      break;
    case 2:
      asCharacterMortionChangeRequest(c[0], 0, 57);
      b[386] = 3;
      break;
    case 0:
      if (i[14] < i[10]) TrgCharacterDraw(1, c[0]);
      break;
  }
}
