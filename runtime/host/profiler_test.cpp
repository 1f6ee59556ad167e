// The profiler's report: its line, its 30-second rule, GM3_NOPROFILE and a real sampling run.
#include <gtest/gtest.h>

#include "runtime/core/environment.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/profiler.h"
#include "tests/support/kernel_fixture.h"

namespace gm3 {
namespace {

// Addresses 0x1000 x k + offset belong to function "fn<k>".
ProfiledName by_thousands(uint64_t address) { return {address & ~0xFFFull, "fn" + std::to_string(address >> 12)}; }

std::vector<uint64_t> samples_of(int names, int per_name) {
  std::vector<uint64_t> v;
  for (int k = 1; k <= names; ++k)
    for (int i = 0; i < per_name; ++i) v.push_back(0x1000ull * k + static_cast<uint64_t>(i % 7));
  return v;
}

int entries(const std::string& line) {
  int n = 0;
  for (char c : line) n += c == ';';
  return n;
}

TEST(ProfilerReport, LineListsAtMostFifteenNamesWithTheirShares) {
  EXPECT_EQ(entries(profiler_format_report(samples_of(20, 3), &by_thousands)), 15);
  EXPECT_EQ(entries(profiler_format_report(samples_of(3, 3), &by_thousands)), 3);
  EXPECT_EQ(profiler_format_report({}, &by_thousands), "");
  std::vector<uint64_t> s(750, 0x5000);
  for (int i = 0; i < 250; ++i) s.push_back(0x7000 + static_cast<uint64_t>(i));  // one function, many addresses
  EXPECT_EQ(profiler_format_report(s, &by_thousands), "profile (main thread, 1000 samples): fn5 75.0%; fn7 25.0%;");
  // A very long name is cut to its 160-byte entry.
  const std::string line = profiler_format_report({1}, [](uint64_t) { return ProfiledName{0, std::string(400, 'x')}; });
  EXPECT_EQ(line.size(), std::string("profile (main thread, 1 samples):").size() + 159);
}

TEST(ProfilerReport, ReportsAtMostOnceInThirtySecondsAndKeepsTheSamplesMeanwhile) {
  test::install_test_clock(1000000);
  test::LogCapture log;
  profiler_start_for_tests(&by_thousands);
  profiler_add_samples_for_tests(samples_of(2, 4));
  test::test_clock().now = 1000000 + 29999999;
  profiler_report();
  EXPECT_EQ(log.count("profile (main thread"), 0);
  profiler_add_samples_for_tests(samples_of(1, 2));
  test::test_clock().now = 1000000 + 30000000;
  profiler_report();
  EXPECT_EQ(log.count("profile (main thread, 10 samples): fn1 60.0%; fn2 40.0%;"), 1);
  // The next offer within 30 s says nothing; with no samples taken, no line either.
  test::test_clock().now += 1000000;
  profiler_add_samples_for_tests(samples_of(1, 1));
  profiler_report();
  test::test_clock().now += 40000000;
  profiler_report();
  EXPECT_EQ(log.count("profile (main thread, 1 samples): fn1 100.0%;"), 1);
  test::test_clock().now += 40000000;
  profiler_report();
  EXPECT_EQ(log.count("profile (main thread"), 2);
  test::remove_test_clock();
}

TEST(ProfilerStartDeathTest, NoProfileSwitchesItOff) {
  auto body = [] {
    set_environment("GM3_NOPROFILE", "1");
    test::install_test_clock(1000);
    start_profiler();
    profiler_add_samples_for_tests({1, 2, 3});
    test::test_clock().now += 60000000;
    testing::internal::CaptureStderr();
    profiler_report();
    const bool logged = testing::internal::GetCapturedStderr().find("profile") != std::string::npos;
    std::exit(logged ? 1 : 0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// Busy work the sampler must find by name.
__attribute__((noinline)) uint64_t profiler_test_busy_work(uint64_t rounds) {
  volatile uint64_t x = 1;
  for (uint64_t i = 0; i < rounds; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  return x;
}

TEST(ProfilerStartDeathTest, SamplerFindsTheBusyFunction) {
  auto body = [] {
    test::TempDir dir;
    const std::string path = (dir.path() / "log.txt").string();
    log_set_file_for_tests(path.c_str());
    start_profiler();
    // Work until the sampler has delivered a few batches of 256 samples; on a loaded machine
    // that can take much longer than the second it takes on an idle one.
    const uint64_t begin = host_time_us();
    while (profiler_pending_samples() < 1024 && host_time_us() - begin < 60000000) profiler_test_busy_work(100000);
    const uint64_t now = host_time_us();
    static uint64_t later;
    later = now + 31000000;
    host_time_set_source_for_tests([] { return later; });
    profiler_report();
    const std::string log = test::read_file(path);
    const bool line = log.find("profile (main thread, ") != std::string::npos;
#if defined(_WIN32)
    // DbgHelp may find no symbols in a MinGW program: the module name stands in.
    const bool named = log.find("profiler_test_busy_work") != std::string::npos || log.find("[gm3_tests.exe]") != std::string::npos;
#else
    const bool named = log.find("gm3::(anonymous namespace)::profiler_test_busy_work") != std::string::npos;
#endif
    std::exit(line && named ? 0 : 1);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gm3
