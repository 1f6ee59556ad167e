/* The shadow pass end's queue calls written plainly and laid out by the MIPS cross-compiler: the
   effect buffer's two draw commands are queued from fixed places before drawing goes back to the
   picture; the tiles are queued from their table after it. */
extern char gaDC_EBclear_D[], gaDC_EBclear_F[], dc_EBclear_E[], dc_EBclear_G[], drawbuffer_0[];
extern char gaDC_EBclearB[], asFS[];
extern void FlushCache(int mode);
extern void gaBGT_ExecDrawCtrlData_VIF1(void *packet);
extern void gaBGT_ExecDrawCommandData_VIF1(void *packet);
extern void gaBGT_ExecDBufferData_VIF1(void *packet);
extern int asShadowDrawing_CheckTransMode(int command);

void asShadowEnd(int bank) {
  if (bank >= 0) {
    FlushCache(0);
    gaBGT_ExecDrawCtrlData_VIF1(gaDC_EBclear_D);
    gaBGT_ExecDrawCommandData_VIF1(dc_EBclear_E);
    gaBGT_ExecDrawCtrlData_VIF1(gaDC_EBclear_F);
    gaBGT_ExecDrawCommandData_VIF1(dc_EBclear_G);
    gaBGT_ExecDBufferData_VIF1(drawbuffer_0);
    if (asShadowDrawing_CheckTransMode(1) != 2) {
      gaBGT_ExecDrawCtrlData_VIF1(gaDC_EBclearB);
      for (int t = 0; t < 56; ++t) gaBGT_ExecDrawCommandData_VIF1(asFS + 96 * t);
    }
  }
  gaBGT_ExecDBufferData_VIF1(drawbuffer_0);
}
