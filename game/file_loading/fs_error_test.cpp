/*
 * Drives fs_error through report, which places the strings in guest memory, passes eight arguments
 * and returns the recorded calls. A message that fits is formatted by vsprintf, while a longer one
 * is cut on the host side, and the tests cover both paths. Two of them also check that the stack
 * pointer comes back.
 */
#include <gtest/gtest.h>

#include "tests/support/file_loading_fixture.h"

namespace gm3::game {
namespace {

class FsErrorTest : public test::FileLoadingTest {
 protected:
  std::vector<test::RecordedCall> report(uint32_t line, const std::string& format, std::vector<uint32_t> values) {
    str(0x00100000, "file.c");
    str(0x00100100, "Title");
    str(0x00100200, format);
    // Zeros fill the unused values, so the four can be indexed when a test gives just one.
    values.resize(4, 0);
    doubles.clear_calls();
    printed.clear();
    call(fs_error, {0x00100000, line, 0x00100100, 0x00100200, values[0], values[1], values[2], values[3]});
    return doubles.calls();
  }
};

TEST_F(FsErrorTest, FormatsTheValuesFromT0OnAndPrintsOneLineUnderTheTitle) {
  doubles.stub("vsprintf", [](Ctx* c, test::RecordedCall& r) {
    // The slots are read here, while fs_error's frame still holds them.
    r.extra = {mem_read64(c->a2()), mem_read64(c->a2() + 8)};
    vsprintf(c);
  });
  const auto calls = report(120, "a=%d b=%d", {7, 0xFFFFFFFF, 55, 66});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "vsprintf");
  EXPECT_EQ(calls[0].a[1], 0x00100200u);
  // The buffer lies on the guest stack below the caller's frame.
  EXPECT_LT(calls[0].a[0], kStackTop);
  // 32 bytes of slots and a 512-byte buffer make 544, inside this 1024-byte window.
  EXPECT_GE(calls[0].a[0], kStackTop - 1024);
  EXPECT_EQ(calls[0].extra[0], 7u);
  EXPECT_EQ(calls[1].name, "printf");
  EXPECT_EQ(calls[1].a[0], kFsErrorLineFormat);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], "[Title] a=7 b=-1\n");
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(FsErrorTest, TheLineNumberIsNeverPrinted) {
  report(2729, "x %s", {str(0x00100300, "NAME")});
  const std::string first = printed.at(0);
  report(2734, "x %s", {0x00100300});
  EXPECT_EQ(printed.at(0), first);
  EXPECT_EQ(first.find("27"), std::string::npos);
}

TEST_F(FsErrorTest, AMessageOver511CharactersIsCut) {
  const std::string long_name(600, 'n');
  report(1, "%s", {str(0x00100400, long_name)});
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], "[Title] " + std::string(511, 'n') + "\n");
  // Nothing above the buffer is touched: the caller's frame stays.
  EXPECT_EQ(ctx.sp(), kStackTop);
}

}  // namespace
}  // namespace gm3::game
