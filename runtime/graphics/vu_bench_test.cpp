// The VU1 recorder and the bench tool: record real runs, re-run them, report changes.
#include "runtime/graphics/vu_bench.h"

#include <gtest/gtest.h>

#include "runtime/core/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/graphics/gif.h"
#include "runtime/program/program.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vu_programs.h"

namespace gm3 {
namespace {

using namespace test::vuasm;

void set_env(const char* name, const char* value) { set_environment(name, value); }
void unset_env(const char* name) { set_environment(name, nullptr); }

// A test may leave any of these set, as the last test that sets GM3_VUREC_FRAME does, so the
// fixture clears all four both before and after each test.
constexpr const char* kRecorderVars[] = {"GM3_VUREC", "GM3_VUREC_SKIP", "GM3_VUREC_COUNT", "GM3_VUREC_FRAME"};

class VuBenchTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    for (const char* v : kRecorderVars) unset_env(v);
    // The reset comes after the variables are cleared, because the next VU1 program reads the
    // settings anew.
    vu_recorder_reset_for_tests();
    vu_set_reference_executor_for_tests(false);
    log_set_file_for_tests(log_path_.c_str());
  }
  void TearDown() override {
    for (const char* v : kRecorderVars) unset_env(v);
    vu_recorder_reset_for_tests();
    vu_set_reference_executor_for_tests(false);
    // The log leaves this test's directory again, so later tests do not write to a path that
    // belongs to a finished one.
    log_set_file_for_tests("gm3_log.txt");
  }

  // Runs the transform-and-kick program `runs` times with the recorder settings given.
  std::string record(const char* skip, const char* count, int runs) {
    const std::string path = (dir_.path() / "vu1.rec").string();
    set_env("GM3_VUREC", path.c_str());
    // A null argument leaves the variable as it is and does not unset it, so a second call in the
    // same test inherits the value of the first.
    if (skip) set_env("GM3_VUREC_SKIP", skip);
    if (count) set_env("GM3_VUREC_COUNT", count);
    test::transform_and_kick_program().write(vu_micro_memory(1));
    for (int n = 0; n < runs; ++n) {
      // Every run gets a different vertex count, 20 for run 0 and 30 for run 10, so a recorded
      // program can be matched to its run.
      test::transform_and_kick_data(vu_data_memory(1), 20 + n, n);
      vu_run_micro_at(1, 0);
    }
    // The reset closes the recorder's file, so callers can read all of it as soon as this returns.
    vu_recorder_reset_for_tests();
    return path;
  }

  // Runs the bench through the command line and returns its exit code and output.
  int bench(const std::string& path, std::string* out) {
    // argv needs writable characters, so the arguments live in local strings that outlast the
    // host_main call.
    std::string arg0 = "Gravenmoor3", arg1 = "--vu-bench", arg2 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    ::testing::internal::CaptureStdout();
    const int rc = host_main(3, argv);
    *out = ::testing::internal::GetCapturedStdout();
    return rc;
  }

  std::string log_text() { return test::read_file(log_path_); }

  // Must stay declared before log_path_, whose initialiser uses it: members are initialised in
  // declaration order.
  test::TempDir dir_;
  std::string log_path_ = (dir_.path() / "log.txt").string();
};

TEST_F(VuBenchTest, SkippedAndCountedProgramsAreRecordedAndReplayIdentically) {
  // Of the 14 runs, 0 to 9 are skipped, 10 and 11 are recorded, and 12 and 13 must add nothing: 2
  // * 55788 = 111576 bytes.
  const std::string path = record("10", "2", 14);
  const std::string file = test::read_file(path);
  EXPECT_EQ(file.size(), 111576u);
  const std::string log = log_text();
  EXPECT_NE(log.find("vu bench: recording 2 VU1 programs after 10 to " + path), std::string::npos);
  EXPECT_NE(log.find("vu bench: recording finished"), std::string::npos);
  // The first recorded program is the 11th run: 30 vertices.
  uint8_t data_before[kVu1MemBytes];
  // In a record the data memory before the run follows the 4-byte start address and the first
  // state block. The program's vertex count is the word at byte 160 of it, quadword 10.
  std::memcpy(data_before, file.data() + 4 + kVuStateBlockBytes, kVu1MemBytes);
  uint32_t count;
  std::memcpy(&count, data_before + 160, 4);
  EXPECT_EQ(count, 30u);

  // SetUp selects the fast executor, so the recording was made with it; the reference executor
  // must reach the same results from the same inputs.
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference executor" : "fast executor");
    vu_set_reference_executor_for_tests(reference);
    std::string out;
    EXPECT_EQ(bench(path, &out), 0);
    EXPECT_NE(out.find("2 recorded VU1 programs\n"), std::string::npos) << out;
    // The two recorded programs have 30 and 31 vertices, and the expected average is rounded down
    // by the integer division.
    EXPECT_NE(out.find(std::to_string((test::transform_and_kick_pairs(30) + test::transform_and_kick_pairs(31)) / 2) +
                       " instruction pairs per program on average\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("0 of 2 programs differ; best time "), std::string::npos) << out;
    // The tool has to leave bench mode again, or XGKICK would go on sending nothing to the GS in
    // this process.
    EXPECT_FALSE(vu_bench_mode());
  }
}

TEST_F(VuBenchTest, AChangedResultIsReportedWithItsFirstDifferingItem) {
  const std::string path = record(nullptr, "3", 3);
  const std::string file = test::read_file(path);
  ASSERT_EQ(file.size(), 3 * kVuRecordBytes);
  // Offset of the state after the run: 4 + 3312 + 2 * 16384 = 36084. Everything before it is
  // input; only the results from here on are altered below.
  const size_t after = 4 + kVuStateBlockBytes + 2 * kVu1MemBytes;
  const size_t data_after = after + kVuStateBlockBytes;
  // Offsets are within one record. In the state block the vf registers come first, 16 bytes each,
  // and vi starts at 32 * 16 = 512 with 4 bytes a register. kVuRecordBytes - 3 lies in the closing
  // 8-byte hash.
  struct Case {
    size_t record, offset;
    const char* label;
  } cases[] = {
      {1, data_after + 513 * 16 + 2, "data memory"},
      {0, kVuRecordBytes - 3, "XGKICK output"},
      {2, after + 6 * 16, "vf"},
      {2, after + 512 + 7 * 4, "vi"},
      {0, after + 656, "acc/Q/P/I/R"},
      {1, after + 676, "flags"},
      {1, after + 696, "cycle/pc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string altered = file;
    // Flipping one bit keeps the file's length and the program's inputs, so exactly this record
    // must differ and the other two must still match.
    altered[c.record * kVuRecordBytes + c.offset] ^= 0x10;
    const std::string altered_path = dir_.write("altered.rec", altered);
    std::string out;
    EXPECT_EQ(bench(altered_path, &out), 2);
    EXPECT_NE(out.find("program " + std::to_string(c.record) + " (start 0000): " + c.label + " differs\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 of 3 programs differ"), std::string::npos) << out;
  }
  // Fields the bench does not compare may change freely.
  std::string altered = file;
  altered[after + 684] ^= 1;  // top
  std::string out;
  EXPECT_EQ(bench(dir_.write("top.rec", altered), &out), 0) << out;
}

TEST_F(VuBenchTest, IncompleteEmptyAndMissingFiles) {
  const std::string path = record(nullptr, "2", 2);
  const std::string file = test::read_file(path);
  std::string out;
  // One and a half records: the whole one is run and decides the exit code, the half is only
  // reported.
  const std::string cut = dir_.write("cut.rec", file.substr(0, kVuRecordBytes + kVuRecordBytes / 2));
  EXPECT_EQ(bench(cut, &out), 0);
  EXPECT_NE(out.find(cut + ": the data after program 0 is no complete recording and is dropped\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 recorded VU1 programs\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0 of 1 programs differ"), std::string::npos) << out;

  // Nothing to run is no clean run: the empty file, one cut record, a file of text as long as
  // two records, and a record followed by one whose padding is not zero.
  std::string text;
  while (text.size() < 2 * kVuRecordBytes) text += "not a recording of VU1 programs, just words\n";
  std::string foreign_second = file;
  // The length stays right and only the content of the second record is wrong, so the first must
  // still run and the exit code stays 0.
  foreign_second[kVuRecordBytes + 4 + kVuStateBlockBytes - 1] = 1;  // the state block's last byte
  const struct {
    const char* name;
    std::string bytes;
    int code;
    std::string why;  // after the path
  } cases[] = {
      {"empty.rec", "", 1, " is empty\n"},
      {"one_cut.rec", file.substr(0, kVuRecordBytes - 1), 1, " ends inside its first record (55787 of 55788 bytes)\n"},
      {"text.rec", text, 1, " does not start with a record of the VU1 recorder\n"},
      {"foreign.rec", foreign_second, 0, ": the data after program 0 is no complete recording and is dropped\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write(c.name, c.bytes);
    EXPECT_EQ(bench(path, &out), c.code) << c.name;
    EXPECT_NE(out.find(path + c.why), std::string::npos) << c.name << ": " << out;
    // Comparing two truth values checks both directions: the line must appear when the code is 1
    // and must be absent when it is 0.
    EXPECT_EQ(out.find("no VU recordings in " + path + "\n") != std::string::npos, c.code == 1) << c.name << ": " << out;
    EXPECT_EQ(out.find("0 of 1 programs differ") != std::string::npos, c.code == 0) << out;
    if (c.code == 1) {
      EXPECT_EQ(out.find("programs differ"), std::string::npos) << out;
    }
  }

  const std::string missing = (dir_.path() / "missing.rec").string();
  EXPECT_EQ(bench(missing, &out), 1);
  EXPECT_EQ(out, "cannot open " + missing + "\n");
}

TEST_F(VuBenchTest, CountZeroRecordsOneProgramAndLaterFramesRecordNothing) {
  // A count of 0 is treated as 1: three runs leave one record.
  EXPECT_EQ(test::read_file(record(nullptr, "0", 3)).size(), kVuRecordBytes);
  set_env("GM3_VUREC_FRAME", "1000000");
  // GM3_VUREC_COUNT is still "0" from the call above, so the frame setting alone makes the
  // difference. Both calls use the same path, so size 0 also shows that the earlier record is
  // gone.
  EXPECT_EQ(test::read_file(record(nullptr, nullptr, 3)).size(), 0u);
}

TEST_F(VuBenchTest, ProgramsThatKickNothingKeepTheStartHash) {
  const std::string path = (dir_.path() / "nokick.rec").string();
  set_env("GM3_VUREC", path.c_str());
  set_env("GM3_VUREC_COUNT", "1");
  // The program only adds 1 to an integer register; without an XGKICK no byte enters the hash.
  VuProgram().add(unop(), iaddiu(1, 1, 1)).end().write(vu_micro_memory(1));
  vu_run_micro_at(1, 0);
  vu_recorder_reset_for_tests();
  const std::string file = test::read_file(path);
  ASSERT_EQ(file.size(), kVuRecordBytes);
  uint64_t hash;
  std::memcpy(&hash, file.data() + kVuRecordBytes - 8, 8);
  EXPECT_EQ(hash, kXgkickHashStart);
}

TEST(VuXgkickHashTest, WalksTheTagsWrappingInDataMemory) {
  std::vector<uint8_t> data(kVu1MemBytes);
  // Neighbouring bytes differ, so a quadword hashed twice, left out or taken in the wrong order
  // changes the result.
  for (size_t n = 0; n < data.size(); ++n) data[n] = static_cast<uint8_t>(n * 7 + 3);
  auto tag = [&](uint32_t addr, uint64_t lo) { std::memcpy(data.data() + addr, &lo, 8); };
  // PACKED, NLOOP 2, NREG 2: four quadwords after the tag, running past the end.
  tag(0x3FC0, 2 | (2ull << 60));
  // REGLIST, NLOOP 3, NREG 1: (3 + 1) / 2 = 2 quadwords; EOP.
  tag(0x0010, 3 | 0x8000 | (1ull << 58) | (1ull << 60));
  uint64_t want = kXgkickHashStart;
  // The first tag at 3FC0 covers 2 * 2 = 4 quadwords, 3FD0 to 3FF0 and then 0000 after the wrap.
  // The next tag is therefore read at 0010, and its two quadwords end the packet at 0030.
  for (uint32_t addr : {0x3FC0u, 0x3FD0u, 0x3FE0u, 0x3FF0u, 0x0000u, 0x0010u, 0x0020u, 0x0030u})
    for (uint32_t k = 0; k < 16; ++k) want = (want ^ data[addr + k]) * 0x100000001B3ull;
  xgkick_hash() = kXgkickHashStart;
  xgkick_hash_packet(data.data(), 0x3FC5);  // the low bits of the address are ignored
  EXPECT_EQ(xgkick_hash(), want);
}

TEST(VuXgkickHashTest, EndlessTagsAreHashedUpToTheKicksQwordLimit) {
  struct Case {
    const char* what;
    uint64_t tag;
  };
  // No EOP anywhere: every quadword of data memory is such a tag.
  const Case cases[] = {{"PACKED, NLOOP 0x7FFF, 16 registers", 0x7FFF},
                        {"IMAGE, NLOOP 0x7FFF", 0x7FFF | (2ull << 58)}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(kVu1MemBytes);
    // Wherever the walk lands after a tag's data it finds the same tag again, so only the quadword
    // limit can end it.
    for (size_t q = 0; q < data.size(); q += 16) std::memcpy(&data[q], &c.tag, 8);
    uint64_t want = kXgkickHashStart;
    for (uint32_t n = 0; n < kXgkickQwordLimit; ++n)
      for (uint32_t k = 0; k < 16; ++k) want = (want ^ data[(16 * n) % data.size() + k]) * 0x100000001B3ull;
    xgkick_hash() = kXgkickHashStart;
    xgkick_hash_packet(data.data(), 0);
    EXPECT_EQ(xgkick_hash(), want) << c.what;
  }
}

TEST_F(VuBenchTest, StateBlockRoundTrips) {
  VuUnit* u = vu_unit(1);
  for (int n = 0; n < 32; ++n) u->vi[n] = 0x100 + n;
  u->vf[5].u[2] = 0xDEADBEEF;
  u->cycle = 123456789;
  u->field_ready[7][2] = 99;
  u->ring_head = 62;
  u->ring_count = 3;
  // Three entries from slot 62 fill slots 62, 63 and 0, so the ring wraps.
  for (int n = 0; n < 3; ++n) u->flag_ring[(62 + n) % 64] = FlagUpdate{static_cast<uint64_t>(10 + n), 0x80u + n, 7u, 1};
  u->q_pending = 2.5f;
  u->q_ready_cycle = 77;
  u->q_busy = 1;
  std::vector<uint8_t> block(kVuStateBlockBytes), again(kVuStateBlockBytes);
  vu_state_snapshot(u, block.data());
  uint64_t due;
  // An entry takes 24 bytes in the block, so this is the second oldest, due at 10 + 1 = 11. Copied
  // in slot order, the block would hold slot 1 here.
  std::memcpy(&due, block.data() + 1728 + 24, 8);
  EXPECT_EQ(due, 11u) << "the ring is written oldest first";
  guest_memory_init();
  vu_state_load(u, block.data());
  // The test sets only field_ready[7][2]; reg_ready[7] has to come back from the loaded field
  // values.
  EXPECT_EQ(u->reg_ready[7], 99u);
  EXPECT_EQ(u->ring_head, 0u);
  // The head moved from 62 to 0, yet the blocks must be equal, since a block depends on the age of
  // the entries and not on their slots.
  vu_state_snapshot(u, again.data());
  EXPECT_EQ(block, again);
}

}  // namespace
}  // namespace gm3
