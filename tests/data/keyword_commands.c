/* Three script commands that compare an argument with keyword texts, written plainly and laid
   out by the MIPS cross-compiler: the texts their strcmp calls pass are what the tests read from
   their code. strcmp and atoi are functions of their own, so that the executable names them. */
__attribute__((noipa)) int strcmp(const char *a, const char *b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}
__attribute__((noipa)) int atoi(const char *s) {
  int n = 0;
  while (*s >= '0' && *s <= '9') n = 10 * n + (*s++ - '0');
  return n;
}
extern int ssTrigGetVariable(unsigned index, int scope, int bank);
extern void ssTrigSetVariable(unsigned index, int value, int scope, int bank);
extern void ssTrigRegisterEvent(unsigned index, int scope, int bank);
extern void ssTrigRemoveEvent(unsigned index, int scope, int bank);
extern unsigned char LetterData[100][12];
extern char Character[35][1424];

static int variable(char **argv, int i, int bank) {
  return ssTrigGetVariable(atoi(argv[i]) & 0xFFFF, atoi(argv[i + 1]), bank);
}

int tiXcmd_GetLetterData(int argc, char **argv, int bank) {
  int letter = variable(argv, 2, bank);
  char *keyword = argv[4];
  int k;
  if (strcmp(keyword, "ROW_LINE") == 0) k = 0;
  else if (strcmp(keyword, "ATTR_A") == 0) k = 1;
  else if (strcmp(keyword, "ATTRIBUTE_B") == 0) k = 2;
  else if (strcmp(keyword, "ATTRIBUT_C") == 0) k = 3;
  else if (strcmp(keyword, "ATTRIB_D") == 0) k = 4;
  else return 1;
  ssTrigSetVariable(atoi(argv[0]) & 0xFFFF, LetterData[letter][k], atoi(argv[1]), bank);
  return 1;
}

int tiXcmd_CompareVar2(int argc, char **argv, int bank) {
  int a = variable(argv, 2, bank);
  int b = variable(argv, 4, bank);
  char *op = argv[6];
  int holds;
  if (strcmp(op, "==") == 0) holds = a == b;
  else if (strcmp(op, "!=") == 0) holds = a != b;
  else if (strcmp(op, ">") == 0) holds = a > b;
  else if (strcmp(op, ">=") == 0) holds = a >= b;
  else if (strcmp(op, "<") == 0) holds = a < b;
  else if (strcmp(op, "<=") == 0) holds = a <= b;
  else return 1;
  if (holds) ssTrigRegisterEvent(atoi(argv[0]) & 0xFFFF, atoi(argv[1]), bank);
  else ssTrigRemoveEvent(atoi(argv[0]) & 0xFFFF, atoi(argv[1]), bank);
  return 1;
}

int wideXcmd_GetCharaData(int argc, char **argv, int bank) {
  int n = atoi(argv[0]);
  char *keyword = argv[3];
  int value;
  if (strcmp(keyword, "HP") == 0) value = *(int *)(Character[n] + 1316);
  else if (strcmp(keyword, "MAX_HP") == 0) value = *(int *)(Character[n] + 1320);
  else return 1;
  ssTrigSetVariable(atoi(argv[1]) & 0xFFFF, value, atoi(argv[2]), bank);
  return 1;
}
