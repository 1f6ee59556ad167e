/* The chase command's switch over the monster's mode, written plainly and laid out by the MIPS
   cross-compiler with its jump table where the game has it. The modes are listed out of order
   here so that only the table says which action each mode runs. */
__attribute__((noipa)) int atoi(const char *s) {
  int n = 0;
  while (*s >= '0' && *s <= '9') n = 10 * n + (*s++ - '0');
  return n;
}
extern int appearance_count;
__attribute__((noipa)) void ssAI_SetAppearanceTimer(int count) { appearance_count = count; }
extern void ssTrigRegisterEvent(unsigned index, int scope, int bank);
extern void ssTrigRemoveEvent(unsigned index, int scope, int bank);
extern char Character[35][1408];

int ssXcmd_SetChaseFlagAndTimer(int argc, char **argv, int bank) {
  unsigned char *brain = *(unsigned char **)(Character[atoi(argv[0])] + 252);
  if (brain == 0) {
    ssTrigRemoveEvent(203, 1, 0);
    return 1;
  }
  ssTrigRegisterEvent(203, 1, 0);
  switch (brain[0]) {
    case 2: ssAI_SetAppearanceTimer(10); break;
    case 0: ssAI_SetAppearanceTimer(6); break;
    case 5: ssAI_SetAppearanceTimer(8); break;
    case 1: ssAI_SetAppearanceTimer(4); break;
    case 3: ssTrigRemoveEvent(203, 1, 0); break;
    case 4: appearance_count = 0; ssAI_SetAppearanceTimer(4); break;
  }
  return 1;
}
