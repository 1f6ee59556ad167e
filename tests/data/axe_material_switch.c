/* The thrown axe's scene-part test written plainly and laid out by the MIPS cross-compiler: the
   material of the part met picks, through a jump table of ten words, stopping the axe,
   rebounding it off the part or letting it pass. The materials are listed out of order, so that
   the order of the code is not the order of the cases. */
typedef struct {
  float dir[4];
  int hit[8];
  int ticks;
  float speed, gravity;
  int state;
} AxeInfo;
extern AxeInfo Axe;
extern int ssTrigCheckVariable(int index, int value, int scope, int op, int bank);
extern void ssTrigSetVariable(int index, int value, int scope, int bank);
extern float ssGetReflectVector3(float *out, float *normal, float *in, float k);
extern void ssTrigSetEnable(int part, int mode, int delay, int bank);

int ssXcmd_AXE_CheckHitAndCompDir(char *entry, int var, int bank, float e) {
  char *o = *(char **)(entry + 24);
  unsigned m = (unsigned char)o[411];
  int i;
  if (entry[30] != 1 || m >= 10) return 1;
  switch (m) {
    case 7: case 2: case 9: case 4:
      Axe.speed = 0;
      ssTrigSetVariable(var, 0, 0, bank);
      break;
    case 3: case 1: case 6:
      if (!ssTrigCheckVariable(var, -1, 0, 1, bank)) break;
      Axe.speed *= ssGetReflectVector3(Axe.dir, (float *)(o + 144), Axe.dir, 1.0f + e);
      for (i = 0; i < 4 && Axe.hit[2 * i] != 0; ++i) {
      }
      if (i < 4) {
        Axe.hit[2 * i] = *(short *)(entry + 28);
        Axe.hit[2 * i + 1] = *(short *)(o + 408);
        ssTrigSetEnable(*(short *)(o + 408), 0, 0, *(short *)(entry + 28));
        if (i > 0) ssTrigSetEnable(Axe.hit[2 * i - 1] & 0xFFFF, 1, 0, Axe.hit[2 * i - 2]);
      }
      ssTrigSetVariable(var, 1, 0, bank);
      if (i == 4) {
        Axe.speed = 0;
        ssTrigSetVariable(var, 0, 0, bank);
      }
      break;
    case 0: case 5: case 8:
      break;
  }
  return 1;
}
