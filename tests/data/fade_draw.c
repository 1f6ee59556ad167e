/* The fade's frame in the game's shape: its opacity rule and its sprite chosen through two
   tables of code addresses in read-only data, the colour table first and the rule table after
   it, one word per type. Linked where the game has the function and its tables. With
   ONE_BY_MOVE the fade-out's 1.0 is formed in a register (lui, mtc1), as older compilers do,
   rather than loaded from read-only data. */
#ifdef ONE_BY_MOVE
static inline float one(void) {
  float f;
  __asm__("lui $2, 0x3f80\n\tmtc1 $2, %0" : "=f"(f) : : "$2");
  return f;
}
#define ONE one()
#else
#define ONE 1.0f
#endif
extern unsigned char Fade_Type, fFade;
extern int FadeStartTicks, FadeEndTicks, pause_reservation, gGlobalNextTicksInterval;
extern char fade_drawctrl[], init_black[], init_white[];
void gaSetupDrawCtrlData(void *packet, int iip, int tme, int fge, int abe, int aa1, int fst, int ctxt,
                         long long fix, long long ate, long long atst, long long aref, long long afail,
                         long long date, long long datm, long long zte, long long ztst, long long a,
                         long long b, long long c, long long d, long long alpha_fix, long long fba,
                         long long lcm, long long mxl, long long mmag, long long mmin, long long bit15,
                         long long k, long long texa);
void FlushCache(int op);
void gaBGT_ExecDrawCtrlData_VIF1(void *packet);
void gaBGT_ExecDrawCommandData_VIF1(void *packet);

void tiFade_Draw(void) {
  static void *const tables[16] = {
      &&black,   &&black,   &&white,   &&white,    &&black,   &&white,   &&black,   &&black,
      &&fade_in, &&fade_out, &&fade_in, &&fade_out, &&fade_out, &&fade_out, &&fade_in, &&fade_out};
  int remaining = FadeEndTicks - FadeStartTicks;
  unsigned type = Fade_Type;
  float f;
  if (remaining < 0) remaining = 0;
  if (type >= 8) {
    f = 0.0f;
    goto draw;
  }
  goto *tables[8 + type];
fade_in:
  f = FadeEndTicks == 0 ? 0.0f : (float)remaining / (float)FadeEndTicks;
  goto draw;
fade_out:
  f = FadeEndTicks == 0 ? ONE : ONE - (float)remaining / (float)FadeEndTicks;
draw:
  gaSetupDrawCtrlData(fade_drawctrl, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1, 2, 1, (int)(f * 128.0f),
                      1, 1, 2, 1, 1, 0, 0, 0);
  FlushCache(0);
  gaBGT_ExecDrawCtrlData_VIF1(fade_drawctrl);
  if (type < 8) goto *tables[type];
  goto keep;
black:
  gaBGT_ExecDrawCommandData_VIF1(init_black);
  goto keep;
white:
  gaBGT_ExecDrawCommandData_VIF1(init_white);
keep:
  if (remaining > 0) {
    if (type == 6 || type == 7) pause_reservation = 1;
    FadeStartTicks += gGlobalNextTicksInterval;
    return;
  }
  if (type == 6 || type == 7) pause_reservation = 0;
  if (type != 4 && type != 5) fFade = 0;
}
