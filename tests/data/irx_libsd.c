/* Test IOP module A (LIBSD.IRX): registers the library libsd. */
int RegisterLibraryEntries(void* table);
extern char libsd_exports[];

int a_add(int x, int y) { return x + y + 1000; }
int a_twice(int x) { return a_add(x, x) - 1000; }

int _start(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return RegisterLibraryEntries(libsd_exports) == 0 ? 0 : 1;
}
