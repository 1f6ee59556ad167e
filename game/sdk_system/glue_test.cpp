// The standard library's system glue: console descriptors, errno, the heap break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
constexpr GuestAddr kReent = 0x00300000, kBuffer = 0x00310000, kStat = 0x00320000;

// Points the library's reentrancy record at kReent, whose first word is errno. Each test starts
// with 0x77 there, a value that none of the glue's failures store, so an untouched errno can be
// recognised.
class SystemGlue : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    _impure_ptr = kReent;
    mem_write32(kReent, 0x77);  // errno
  }
  // Returns v0 as signed, so a failure compares directly with -1.
  int32_t call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    main_ctx.set_a0(a0);
    main_ctx.set_a1(a1);
    main_ctx.set_a2(a2);
    call_game(&main_ctx, fn);
    return main_ctx.v0_s32();
  }
  static uint32_t errno_value() { return mem_read32(kReent); }
};

// The rows run in order and share ttyinit. The first sets up the console, and the later ones must
// find it ready.
TEST_F(SystemGlue, WriteGoesToTheConsoleOnDescriptorsOneAndTwo) {
  struct Case {
    uint32_t fd;
    uint32_t tty_init_result;
    int32_t result;
    Names calls;
    uint32_t ttyinit_after;
  } cases[] = {
      {1, 1, 5, {"sceTtyInit", "sceTtyWrite"}, 1},
      {1, 1, 5, {"sceTtyWrite"}, 1},  // initialised once
      {2, 1, 5, {"sceTtyWrite"}, 1},
      {3, 1, -1, {}, 1},
      {0, 1, -1, {}, 1},
  };
  ttyinit = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    test::GameDoubles doubles;
    doubles.stub("sceTtyInit", c.tty_init_result);
    // Returns its second argument, so a result of 5 shows that the length was moved from a2 to a1
    // once the descriptor was dropped.
    doubles.stub("sceTtyWrite", [](Ctx* x, test::RecordedCall&) { x->set_v0(x->a1()); });
    EXPECT_EQ(call(game::write, c.fd, kBuffer, 5), c.result);
    EXPECT_EQ(doubles.names(), c.calls);
    if (!c.calls.empty()) {
      EXPECT_EQ(doubles.calls().back().a[0], kBuffer);
      EXPECT_EQ(doubles.calls().back().a[1], 5u);
    }
    EXPECT_EQ(ttyinit.get(), c.ttyinit_after);
  }
  // A console that cannot be set up fails the call.
  ttyinit = 0;
  test::GameDoubles doubles;
  // The write stub would return 5, so the -1 must come from the failed set-up. The flag stays 0,
  // which lets a later call try the set-up again.
  doubles.stub("sceTtyInit", 0).stub("sceTtyWrite", 5);
  EXPECT_EQ(call(game::write, 1, kBuffer, 5), -1);
  EXPECT_EQ(doubles.names(), (Names{"sceTtyInit"}));
  EXPECT_EQ(ttyinit.get(), 0u);
}

// Runs without doubles, through the console routines themselves. The set-up flag is shared with
// write, and descriptor 1 is refused for reading.
TEST_F(SystemGlue, ReadingTheConsoleReadsNothing) {
  ttyinit = 0;
  mem_write32(kBuffer, 0x12345678);
  EXPECT_EQ(call(game::read, 0, kBuffer, 4), 0);
  EXPECT_EQ(mem_read32(kBuffer), 0x12345678u);
  EXPECT_EQ(ttyinit.get(), 1u);
  EXPECT_EQ(call(game::read, 1, kBuffer, 4), -1);
}

TEST_F(SystemGlue, FileCallsFailAndOnlyThoseWithAPathSetErrno) {
  test::put_guest_string(kBuffer, "host:file");
  mem_write32(kStat, 0xAAAAAAAA);
  struct Case {
    const char* name;
    GuestFn fn;
    uint32_t errno_after;
  } cases[] = {{"open", &game::open, 5},   {"stat", &game::stat, 5},   {"unlink", &game::unlink, 5},
               {"close", &game::close, 0x77}, {"ioctl", &game::ioctl, 0x77}, {"lseek", &game::lseek, 0x77}};
  for (const Case& c : cases) {
    // Renewed for each row, since open, stat and unlink leave 5 behind.
    mem_write32(kReent, 0x77);
    EXPECT_EQ(call(c.fn, kBuffer, kStat), -1) << c.name;
    EXPECT_EQ(errno_value(), c.errno_after) << c.name;
  }
  // stat fails without filling in the caller's record.
  EXPECT_EQ(mem_read32(kStat), 0xAAAAAAAAu);
}

TEST_F(SystemGlue, EveryDescriptorIsACharacterDevice) {
  // fstat writes only bytes 4 to 7 and 72 to 79. The fill shows that the words next to those
  // fields are left alone.
  for (uint32_t i = 0; i < 96; i += 4) mem_write32(kStat + i, 0xCCCCCCCC);
  EXPECT_EQ(call(game::fstat, 9, kStat), 0);
  EXPECT_EQ(mem_read32(kStat + 4), 0x2000u);
  EXPECT_EQ(mem_read64(kStat + 72), 0u);
  EXPECT_EQ(mem_read32(kStat + 0), 0xCCCCCCCCu);
  EXPECT_EQ(mem_read32(kStat + 8), 0xCCCCCCCCu);
  EXPECT_EQ(mem_read32(kStat + 80), 0xCCCCCCCCu);
}

// The stubbed Exit returns, so the test can look at its argument. For process 1 the result isn't
// checked, because kill sets none itself.
TEST_F(SystemGlue, KillingProcessOneExitsWithTheSignal) {
  test::GameDoubles doubles;
  doubles.stub("Exit");
  EXPECT_EQ(call(game::kill, 2, 6), 0);
  EXPECT_TRUE(doubles.calls().empty());
  call(game::kill, 1, 6);
  ASSERT_EQ(doubles.names(), (Names{"Exit"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 6u);
}

// Exit isn't stubbed here, so the call runs in a death-test child process, which must end with the
// signal number as its exit code.
TEST_F(SystemGlue, KillOfProcessOneEndsTheProgram) {
  EXPECT_EXIT(call(game::kill, 1, 7), ::testing::ExitedWithCode(7), "Exit\\(7\\)");
}

// The new break is compared unsigned with the end of heap, and only a greater one fails. From
// 0x100, an increment of -0x200 gives 0xFFFFFF00, which is refused, while a large decrease that
// stays above zero is accepted.
TEST_F(SystemGlue, SbrkMovesTheBreakUpToTheEndOfHeap) {
  call(game::RFU061, 0x01C8D780, 0x20000);  // the end of heap: 0x01CAD780
  constexpr uint32_t kEnd = 0x01CAD780;
  struct Case {
    uint32_t start;
    int32_t increment;
    int32_t result;  // 0: the old break
    uint32_t break_after;
    uint32_t errno_after;
  } cases[] = {
      {0x01C90000, 0, 0, 0x01C90000, 0x77},
      {0x01C90000, 0x100, 0, 0x01C90100, 0x77},
      {0x01C90000, static_cast<int32_t>(kEnd - 0x01C90000), 0, kEnd, 0x77},  // exactly at the end
      {0x01C90000, static_cast<int32_t>(kEnd - 0x01C90000 + 1), -1, 0x01C90000, 12},
      {0x01C90000, -0x01000000, 0, 0x00C90000, 0x77},  // no lower bound
      {0x00000100, -0x200, -1, 0x00000100, 12},        // below zero wraps far above the end
      {0x01C90000, 0x7FFFFFFF, -1, 0x01C90000, 12},
  };
  // sbrk sets the interrupt enable again only if it was set on entry, so both states must come
  // back unchanged, on success and on failure.
  for (bool eie : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.increment) + (eie ? " with EIE" : ""));
      heap_ptr = c.start;
      mem_write32(kReent, 0x77);
      cop0_write(&main_ctx, kCop0Status, eie ? kStatusEIE | 1 : 1);
      const uint32_t sp = main_ctx.sp();
      // sbrk works in s0 and s1, so each saved register gets its own value to show that the frame
      // restores it to the right place.
      for (int r : {kS0, kS1, kS2, kRa}) main_ctx.set_r64(r, 0x4400 + static_cast<uint64_t>(r));
      // A row's result of 0 stands for the old break, which is the row's start.
      EXPECT_EQ(call(game::sbrk, static_cast<uint32_t>(c.increment)), c.result == 0 ? static_cast<int32_t>(c.start) : -1);
      EXPECT_EQ(heap_ptr.get(), c.break_after);
      EXPECT_EQ(errno_value(), c.errno_after);
      EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), eie ? kStatusEIE | 1 : 1u);
      EXPECT_EQ(main_ctx.pc, local_entry("EndOfHeap") + 4);
      EXPECT_EQ(main_ctx.sp(), sp);
      for (int r : {kS0, kS1, kS2, kRa}) EXPECT_EQ(main_ctx.r64(r), 0x4400 + static_cast<uint64_t>(r));
    }
  }
}

}  // namespace
}  // namespace gm3::game
