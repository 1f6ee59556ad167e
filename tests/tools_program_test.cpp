// The program's two tools on inputs that are not what they expect: each ends with an exit
// code and a line that say what happened, so a script never takes a failure for a clean run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/environment.h"
#include "runtime/graphics/vu.h"
#include "runtime/graphics/vu_bench.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vu_programs.h"

namespace gm3 {
namespace {

// Two VU1 programs recorded by the recorder, as a run of the game records them.
std::string record_two_vu_programs(const test::TempDir& dir) {
  const std::string path = (dir.path() / "made.rec").string();
  set_environment("GM3_VUREC", path.c_str());
  set_environment("GM3_VUREC_COUNT", "2");
  vu_recorder_reset_for_tests();
  test::transform_and_kick_program().write(vu_micro_memory(1));
  for (uint32_t n = 0; n < 2; ++n) {
    test::transform_and_kick_data(vu_data_memory(1), 20 + n, n);
    vu_run_micro_at(1, 0);
  }
  vu_recorder_reset_for_tests();
  set_environment("GM3_VUREC", nullptr);
  set_environment("GM3_VUREC_COUNT", nullptr);
  return test::read_file(path);
}

class ProgramTools : public test::GuestMemoryTest {};

TEST_F(ProgramTools, FailingInputsAndOutputsGiveTheirExitCodeAndLine) {
  test::TempDir cwd;
  const std::string demo = test::read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec");
  const std::string vu = record_two_vu_programs(cwd);
  ASSERT_EQ(vu.size(), 2 * kVuRecordBytes);
  std::string text;
  while (text.size() < 2 * kVuRecordBytes) text += "these are words, no recording\n";
  cwd.write("demo.gsrec", demo);
  cwd.write("empty", "");
  cwd.write("text.txt", text);
  cwd.write("cut.gsrec", demo.substr(0, demo.size() - 5));  // inside the last frame-end record
  cwd.write("clean.rec", vu);
  cwd.write("cut.rec", vu.substr(0, kVuRecordBytes + 100));
  cwd.write("blocker", "x");

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;  // a line of the output that says what happened
  };
  const Case cases[] = {
      {{"--gs-replay", "demo.gsrec", "blocker/h.txt"}, 1, "cannot write blocker/h.txt\n"},
      {{"--gs-replay", "none.gsrec", "h.txt"}, 1, "cannot open none.gsrec\n"},
      {{"--gs-replay", "empty", "h.txt"}, 0, "replayed 0 frames\n"},
      {{"--gs-replay", "text.txt", "h.txt"}, 0, "bad record kind 116\n"},  // 't'
      {{"--gs-replay", "cut.gsrec", "h.txt"}, 0, "recording ends inside a record after frame 3\n"},
      {{"--gs-replay", "demo.gsrec", "h.txt"}, 0, "replayed 4 frames\n"},
      {{"--vu-bench", "none.rec"}, 1, "cannot open none.rec\n"},
      {{"--vu-bench", "empty"}, 1, "no VU recordings in empty\n"},
      {{"--vu-bench", "text.txt"}, 1, "no VU recordings in text.txt\n"},
      {{"--vu-bench", "cut.rec"}, 0, "cut.rec: the data after program 0 is no complete recording and is dropped\n"},
      {{"--vu-bench", "clean.rec"}, 0, "0 of 2 programs differ; "},
  };
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " " + c.args[1];
    const test::ProgramRun run = test::run_program(test::game_program_path(), c.args, cwd.str());
    std::string output = run.output;
    std::erase(output, '\r');
    EXPECT_EQ(run.exit_code, c.code) << what << "\n" << output;
    EXPECT_NE(output.find(c.line), std::string::npos) << what << "\n" << output;
    if (c.code == 1) {
      // Nothing ran: no replay summary, no bench result.
      EXPECT_EQ(output.find("replayed "), std::string::npos) << what;
      EXPECT_EQ(output.find("programs differ"), std::string::npos) << what;
    }
  }
  EXPECT_EQ(test::read_file((cwd.path() / "blocker").string()), "x");
}

}  // namespace
}  // namespace gm3
