/* The door set-up's kind lookups written plainly and laid out by the MIPS cross-compiler: for
   each kind whose event flag is set, a jump table over the kind number picks the first or the
   second ending of the kind parts' names, or no lookup at all. The kinds are listed out of
   order, so that the order of the code is not the order of the cases. */
extern char kind_tail_first[], kind_tail_second[];
extern char *strcpy(char *to, const char *from);
extern unsigned long long ahGetHash(const char *text);
extern short asFindModelPartsID(void *parts, unsigned long long key);
extern void tkXDTrg_ActorProc_Ini_Error(int index, int bank, short *rec, char *name);

static void lookup(void *parts, int bank, short *rec, short *field, char *name) {
  *field = asFindModelPartsID(parts, ahGetHash(name));
  tkXDTrg_ActorProc_Ini_Error(*field, bank, rec, name);
}

int tkXDTrg_ActorProc_Ini(int argc, char **argv, int bank, short *rec) {
  char name[32];
  void *parts = *(void **)(argv + argc);
  int k;
  strcpy(name, argv[1]);
  for (k = 0; k < 6; ++k) {
    short *entry = rec + 41 + 4 * k;
    const char *tail;
    if (entry[0] == -1) continue;
    switch (k + 1) {
      case 6: case 1: tail = kind_tail_first; break;
      case 3: tail = kind_tail_second; break;
      default: continue;
    }
    strcpy(name + 14, tail);
    lookup(parts, bank, rec, entry + 1, name);
    name[18] = 'o';
    lookup(parts, bank, rec, entry + 2, name);
  }
  return 1;
}
