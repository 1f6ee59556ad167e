#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/call_seam.h"
#include "runtime/core/environment.h"
#include "runtime/core/work_share.h"

namespace {
// No test leaves a game double behind for the next one, nor a work share it spent or opened
// small (the next test's walks and draws would end where that share does).
class AfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    gm3::remove_all_game_doubles();
    gm3::work_share_reset_for_tests();
  }
};

// GM3_TEST_REACH=path (the measuring build): each test appends a line for each routine whose
// takes it reached, "suite.test<TAB>routine<TAB>runs<TAB>units", so that the take removal script
// knows which tests can judge the removal of a routine's takes and runs those alone.
class ReachOfEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit ReachOfEachTest(const char* path) : path_(path) {}

 private:
  void OnTestStart(const ::testing::TestInfo&) override {
    gm3::work_share_stretch_restart();
    gm3::work_share_routines_taken_afresh();
    gm3::work_share_record_sites(true);  // and the sites, as "@ file:line"
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    gm3::work_share_stretch_restart();  // the run of takes still open counts too
    std::FILE* out = std::fopen(path_.c_str(), "a");
    if (out == nullptr) return;
    struct Line {
      std::FILE* out;
      std::string test;
    } line{out, std::string(info.test_suite_name()) + "." + info.name()};
    gm3::work_share_each_routine_taken(
        [](const char* routine, uint64_t runs, uint64_t units, void* arg) {
          const Line& l = *static_cast<const Line*>(arg);
          std::fprintf(l.out, "%s\t%s\t%llu\t%llu\n", l.test.c_str(), routine, static_cast<unsigned long long>(runs),
                       static_cast<unsigned long long>(units));
        },
        &line);
    gm3::work_share_each_site_taken(
        [](const char* file, uint32_t at, uint64_t takes, uint64_t units, void* arg) {
          const Line& l = *static_cast<const Line*>(arg);
          std::fprintf(l.out, "%s\t@ %s:%u\t%llu\t%llu\n", l.test.c_str(), file, at, static_cast<unsigned long long>(takes),
                       static_cast<unsigned long long>(units));
        },
        &line);
    std::fclose(out);
  }
  std::string path_;
};
}  // namespace

int main(int argc, char** argv) {
  // Tests that run the IOP mix sound: none of it reaches the host's own audio device.
  gm3::set_environment("SDL_AUDIODRIVER", "dummy");
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the test program anew, which is safe with guest threads on fibers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new AfterEachTest);
  const char* reach = std::getenv("GM3_TEST_REACH");
  if (reach != nullptr && *reach != '\0')
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReachOfEachTest(reach));
  return RUN_ALL_TESTS();
}
