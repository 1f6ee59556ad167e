// Start-up opens the disc after the game executable and goes on without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/elf_builder.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

#if !defined(_WIN32)
std::string run_program(const test::TempDir& dir, const std::string& args) {
  const std::string out = dir.str() + "/out.txt";
  const std::string command = "cd '" + dir.str() + "' && '" GM3_PROGRAM_PATH "' --image image.bin " + args + " >'" + out +
                              "' 2>&1";
  // The game stops at its first data symbol, which this executable lacks.
  [[maybe_unused]] const int status = std::system(command.c_str());
  return test::read_file(out);
}

TEST(StartupDisc, OpensTheGivenDiscOrWarns) {
  test::TempDir dir;
  // An executable with a symbol table (one without is refused before the disc is opened).
  dir.write("image.bin", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(64, 0)}},
                                         {{.name = "ENTRYPOINT", .value = 0x01810008, .size = 8}}));
  dir.write("disc/DATA/A.BIN", "a");
  dir.write("disc/SLUS_274.81", "exe");
  const std::string with_disc = run_program(dir, "--disc disc");
  EXPECT_NE(with_disc.find("disc: folder disc, 2 files"), std::string::npos) << with_disc;
  EXPECT_EQ(with_disc.find("warning: no disc data"), std::string::npos);
  EXPECT_LT(with_disc.find("loaded 64 bytes"), with_disc.find("disc: folder"));

  const std::string missing = run_program(dir, "--disc nowhere.iso");
  EXPECT_NE(missing.find("disc path not found: nowhere.iso"), std::string::npos) << missing;
  EXPECT_NE(missing.find("warning: no disc data; file reads will fail"), std::string::npos);
  EXPECT_NE(missing.find("starting at 01810008"), std::string::npos);
}
#endif

}  // namespace
}  // namespace gm3
