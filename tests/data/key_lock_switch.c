/* The key-lock command's area switches written plainly and laid out by the MIPS cross-compiler
   (jump tables, merged tails, moved blocks and bit tests are its choice), for the tests that tell
   the lock lists apart from the game's code. The compiler puts the tables in read-only data in
   the reverse order of the switches: branch 5's first (0x01937000, areas 36-47), branch 1's
   after it (0x01937030, areas 0-10). Area 45 has no list; areas 10 and 46 run a list that is
   none of the game's, area 47 one that two lists fit alike. */
extern int ssTrigCheckEvent(int flag, int scope, int bank);
extern void switch_part_on(int part);
#define SET(n) ssTrigCheckEvent(n, 1, 0)
#define UNLESS(n) (!SET(n))

int tnXcmd_Key_Lock(int part, int lock, int branch, int area) {
  int on = 0;
  if (branch == 1) {
    switch (area) {
      case 0: on = lock == 19 || lock == 8 || lock == 6 || lock == 3 || lock == -1; break;
      case 1: on = lock == 16 ? UNLESS(1348) : lock == 18 || lock == 17 || lock == 9 || lock == 2 || lock == -1; break;
      case 2: on = lock == -1; break;
      case 3: on = lock == 39 ? UNLESS(1334) : lock == 0 ? UNLESS(1351) : 0; break;
      case 4: on = lock == 50 && UNLESS(1345); break;
      case 5: on = lock == 55 ? UNLESS(1346) : lock == 54 && UNLESS(1120); break;
      case 6: on = lock == 34 && UNLESS(1366); break;
      case 7: on = lock == 34 ? UNLESS(1352) : lock == 45 ? UNLESS(1315) : lock == 41 || lock == -1; break;
      case 8: on = lock == 58 ? UNLESS(1482) : lock == 49 || lock == -1; break;
      case 9: on = lock == -1; break;
      case 10: on = lock == 7 && UNLESS(1601); break;
    }
  } else if (branch == 5) {
    switch (area) {
      case 36: on = lock == 9 ? UNLESS(1227) || UNLESS(1221) || UNLESS(1223) : lock == -2 ? UNLESS(1477) : lock == -1; break;
      case 37: on = lock == -2 ? UNLESS(1477) : lock == -1; break;
      case 38: on = lock == 28 ? UNLESS(1526) : lock == -1; break;
      case 39: on = lock == 23 ? UNLESS(1233) || UNLESS(1231) : lock == 19 ? UNLESS(1500) : lock == -1; break;
      case 40: on = lock == 19 ? UNLESS(1500) : lock == -1; break;
      case 41: on = lock == 23 ? UNLESS(1233) || UNLESS(1231) : lock == 14 ? SET(1529) && UNLESS(1229) : lock == -1; break;
      case 42: on = lock == 14 ? SET(1529) && UNLESS(1229) : lock == -1; break;
      case 43: on = lock == -3 ? UNLESS(1489) : lock == -2 ? UNLESS(1490) : lock == -1; break;
      case 44: on = lock == 29 ? UNLESS(1471) : lock == -1; break;
      case 46: on = lock == 5 ? UNLESS(1600) : lock == -1; break;
      case 47: on = lock == 28 ? UNLESS(1526) : lock == 29 ? UNLESS(1471) : lock == -1; break;
    }
  }
  if (on) switch_part_on(part);
  return 1;
}

/* Another function with list E's code: its address is code, but not the command's. */
int other_function(int lock) { return lock == 50 && UNLESS(1345); }
