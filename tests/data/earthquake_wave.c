/* The earthquake wave's command written plainly and laid out by the MIPS cross-compiler: its
   state lives in two function statics, which the tests find from the code that uses them. */
typedef struct {
  float x, y, z, w;
} FVector;
extern char Character[];
extern int Player_BankID;
extern int gNextTicksInterval;
extern float atoff(const char *text);
extern float sqrtf(float x);
extern void ssTrigRegisterEvent(int event, int scope, int bank);

int tiXcmd_CheckEarthquake(int count, char **args, int bank) {
  static char start;
  static int Ticks;
  float rate = atoff(args[0]) / 5.0f;
  FVector *player = (FVector *)(Character + 1408 * Player_BankID + 192);
  FVector *centre = (FVector *)(Character + 1408 * 2 + 1248);
  if (start == 0) {
    start = 1;
    *centre = *(FVector *)(Character + 1408 * 2 + 192);
    Ticks = 0;
  }
  float dx = player->x - centre->x, dy = player->y - centre->y, dz = player->z - centre->z;
  float d = sqrtf(dx * dx + dy * dy + dz * dz);
  float radius = Ticks * rate;
  if (radius >= d) {
    ssTrigRegisterEvent(70, 1, 0);
    start = 0;
    return 1;
  }
  if (radius <= 1000.0f) {
    Ticks += gNextTicksInterval;
    return 0;
  }
  start = 0;
  return 1;
}
