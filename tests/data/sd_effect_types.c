/* The effect command of the sound driver written plainly and laid out by the MIPS
   cross-compiler: core 1's types 0-9 are either kept or sent as 3 (1, 4, 7 and 9), chosen by a switch whose
   cases are listed out of order. Compiled twice: once with the choice as a switch laid out as a
   jump table, once (SENT_BY_TABLE) as a table of the types to send. */
int effectJSLCOM[8];
int gSdEffectType[2];
int fss_sid;
#ifdef SENT_BY_TABLE
const int core1_types[10] = {0, 3, 2, 3, 3, 5, 6, 3, 8, 3};
#endif
extern void WaitSema(int sid);
extern void SignalSema(int sid);
extern void queue_command(int command, int *block);

void SdSetEffectDontSave(int core, int type, int e) {
  int sent = type;
  if (core > 1) return;
  if (e >= 0x4000) e = 0;
  if (core == 1 && (unsigned)type < 10) {
#ifdef SENT_BY_TABLE
    sent = core1_types[type];
#else
    switch (type) {
      case 7: case 1: case 9: case 4:
        sent = 3;
        break;
      case 0: case 2: case 6: case 3: case 5: case 8:
        break;
    }
#endif
  }
  WaitSema(fss_sid);
  effectJSLCOM[2] = core;
  effectJSLCOM[3] = sent;
  effectJSLCOM[4] = e;
  effectJSLCOM[5] = e;
  effectJSLCOM[6] = type != gSdEffectType[core];
  queue_command(7, effectJSLCOM);
  SignalSema(fss_sid);
}
