// The kernel library's messages read from the code that prints them.
#include <gtest/gtest.h>

#include <string>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

class KernelTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_memory_init();
    saved_ = kernel_library_data();
  }
  void TearDown() override {
    install_guest_tables({});
    kernel_library_data() = saved_;
  }
  static std::string text(GuestAddr a) { return a == 0 ? "" : reinterpret_cast<const char*>(guest_ram_ptr(a)); }
  KernelLibraryData saved_;
};

#ifdef GM3_KERNEL_TEXTS_ELF
TEST_F(KernelTexts, TheMessagesAreTheOnesTheCodePasses) {
  const LoadedExecutable exe = load_game_executable(GM3_KERNEL_TEXTS_ELF);
  ASSERT_TRUE(exe.ok);
  install_guest_tables(exe.symbols);
  ASSERT_TRUE(derive_kernel_library_texts());
  const KernelLibraryData& d = kernel_library_data();
  EXPECT_EQ(text(d.top_thread_unknown_request), "# unknown request %d\n");
  EXPECT_EQ(text(d.tlb_sizes_format), "# TLB spad=%d kernel=%d default=%d\n");
  EXPECT_EQ(text(d.tlb_overflow_format), "# TLB over flow (%d, %d)\n");
  // Without symbols nothing is read and the texts are unplaced again.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(derive_kernel_library_texts());
  EXPECT_EQ(kernel_library_data().tlb_sizes_format, 0u);
  EXPECT_EQ(log.count("the executable does not name kprintf"), 1);
}
#endif

TEST_F(KernelTexts, AnUnplacedMessageIsNotPrinted) {
  test::GameDoubles d;
  d.stub("kprintf");
  kernel_library_data() = {};
  guest_memory_init();
  test::LogCapture log;
  Ctx ctx{};
  kprintf_library_text(&ctx, 0, 1, 2, 3);
  kprintf_library_text(&ctx, 0);
  EXPECT_TRUE(d.calls_of("kprintf").empty());
  kprintf_library_text(&ctx, 0x00100000, 7);
  ASSERT_EQ(d.calls_of("kprintf").size(), 1u);
  EXPECT_EQ(d.calls_of("kprintf")[0].a[1], 7u);
}

}  // namespace
}  // namespace gm3::game
