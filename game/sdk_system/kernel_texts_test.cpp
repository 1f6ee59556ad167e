// The kernel library's messages read from the code that prints them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "runtime/core/symbol_lookups.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Checks that message and constant addresses can be read out of a fixture executable's machine
// code, and that damaged code yields address 0 instead of a wrong one. A test loads an ELF into
// guest memory, installs its symbols, sometimes patches instructions or symbol sizes, then runs a
// derive function and inspects the shared kernel_library_data(). Damage has to come after loading
// and before deriving. The tests that need an ELF are built only when its path macro is defined;
// the last one needs none.
class KernelTexts : public ::testing::Test {
 protected:
  // The copy is taken before a test derives anything, because kernel_library_data() hands out one
  // shared object that the derive functions overwrite.
  void SetUp() override {
    guest_memory_init();
    saved_ = kernel_library_data();
  }
  // Drops the fixture's symbols and puts the saved data back, so that addresses belonging to this
  // test's ELF do not reach the next test.
  void TearDown() override {
    install_guest_tables({});
    kernel_library_data() = saved_;
  }
  // Address 0 means unplaced and reads as an empty string, so a missing message fails a text
  // comparison instead of showing whatever lies at guest address 0.
  static std::string text(GuestAddr a) { return a == 0 ? "" : reinterpret_cast<const char*>(guest_ram_ptr(a)); }
  // Loads the fixture and installs its symbols; `sized` changes one function's size first.
  void load(const char* elf, const char* sized = nullptr, uint32_t size = 0) {
    exe_ = load_game_executable(elf);
    ASSERT_TRUE(exe_.ok) << elf;
    // Works on a copy of the symbols, so a changed size reaches the installed tables but not exe_.
    std::vector<GuestSymbol> symbols = exe_.symbols;
    for (GuestSymbol& s : symbols)
      if (sized != nullptr && std::string_view(s.name) == sized) s.size = size;
    install_guest_tables(symbols);
  }
  static GuestAddr at(const char* name) {
    const SymbolLookupCapture fixture_names;  // the fixture's own names, not names the game asks
    const GuestSymbol* s = find_guest_symbol_by_name(name);
    // EXPECT lets the helper carry on and return 0, which it could not do with ASSERT because it
    // returns a value.
    EXPECT_NE(s, nullptr) << name;
    return s == nullptr ? 0 : s->guest_addr;
  }
  // Replaces every word `from` of the function's code by `to`; how many there were.
  static int patch(const char* function, uint32_t from, uint32_t to) {
    // Walks the function word by word, as MIPS instructions are 4 bytes each, up to but not
    // including address + size. Callers require a count of 1, so a fixture that no longer holds
    // the expected instruction fails the test before the derivation is judged.
    const GuestSymbol* f = find_guest_symbol_by_name(function);
    int n = 0;
    for (GuestAddr a = f->guest_addr; a < f->guest_addr + f->size; a += 4)
      if (mem_read32(a) == from) mem_write32(a, to), ++n;
    return n;
  }
  KernelLibraryData saved_;
  LoadedExecutable exe_;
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
  // Captured only from here, so the count below covers the run without symbols and not the
  // successful one before it.
  test::LogCapture log;
  EXPECT_FALSE(derive_kernel_library_texts());
  // The first derivation had filled this field, so 0 shows that a failed run clears old addresses
  // too.
  EXPECT_EQ(kernel_library_data().tlb_sizes_format, 0u);
  EXPECT_EQ(log.count("the executable does not name kprintf"), 1);
}
#endif

#ifdef GM3_KERNEL_TEXTS_ELF
TEST_F(KernelTexts, RoutinesWhoseCodeDoesNotShowTheirMessagesLeaveThemUnplaced) {
  // Encodes the MIPS call instruction: opcode 3 in the top six bits, the target's word address in
  // the low 26. A function at 0x00100000 gives 0x0C000000 | 0x00040000 = 0x0C040000.
  const auto jal = [](const char* fn) { return 0x0C000000u | ((at(fn) >> 2) & 0x03FFFFFFu); };
  // The first kprintf of a routine taken out; InitTLB32MB's Exit(1) made Exit(2).
  const auto drop_first_message = [&](const char* function) {
    const GuestSymbol* f = find_guest_symbol_by_name(function);
    // Writing 0 turns the call into a nop. The comma makes the return value true, and returning at
    // once leaves later kprintf calls in place.
    for (GuestAddr a = f->guest_addr; a < f->guest_addr + f->size; a += 4)
      if (mem_read32(a) == jal("kprintf")) return mem_write32(a, 0), true;
    return false;
  };
  struct Case {
    const char* what;
    // Returns true only if the code really was changed. The InitTLB32MB exit case swaps 0x24040001
    // (addiu a0,zero,1) for 0x24040002, so the message is still printed but no longer precedes
    // Exit(1).
    std::function<bool()> damage;
    const char* said;
  } cases[] = {
      {"topThread prints nothing", [&] { return drop_first_message("topThread"); },
       "topThread: its messages are not read from the code (no message)"},
      {"InitTLB32MB without its first message", [&] { return drop_first_message("InitTLB32MB"); },
       "InitTLB32MB: its messages are not read from the code (not one message before Exit(1) and one other)"},
      {"InitTLB32MB exits with another code", [] { return patch("InitTLB32MB", 0x24040001u, 0x24040002u) == 1; },
       "InitTLB32MB: its messages are not read from the code (not one message before Exit(1) and one other)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loads again for each case, so the previous case's patch is gone before the next is applied.
    load(GM3_KERNEL_TEXTS_ELF);
    ASSERT_TRUE(c.damage());
    test::LogCapture log;
    EXPECT_FALSE(derive_kernel_library_texts());
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    const KernelLibraryData& d = kernel_library_data();
    // rfind with position 0 is a prefix test. The wording of `what` thus decides which
    // expectations apply, so a new topThread case must start with that name.
    const bool top_damaged = std::string_view(c.what).rfind("topThread", 0) == 0;
    // What the code showed is still taken; what it did not stays unplaced.
    EXPECT_EQ(d.top_thread_unknown_request == 0, top_damaged);
    // Comparing two bools checks both directions: the undamaged routine must be placed and the
    // damaged one not. InitTLB32MB loses both its messages together, even when one of its prints
    // is intact.
    EXPECT_EQ(d.tlb_overflow_format == 0, !top_damaged);
    EXPECT_EQ(d.tlb_sizes_format == 0, !top_damaged);
    // An unplaced message is not printed, and the game goes on.
    test::GameDoubles doubles;
    doubles.stub("kprintf");
    Ctx ctx{};
    // Picks the field that is 0 in this case, so the call passes an unplaced address along with
    // ordinary arguments.
    kprintf_library_text(&ctx, top_damaged ? d.top_thread_unknown_request : d.tlb_sizes_format, 1, 2, 3);
    EXPECT_TRUE(doubles.calls_of("kprintf").empty());
  }
}
#endif

#if defined(GM3_KERNEL_TEXTS_ELF) && defined(GM3_KERNEL_TEXTS_TABLE_ELF)
// Four messages must land in the right four fields for both shapes of the handler's switch, so a
// mix-up between events shows as a wrong text.
TEST_F(KernelTexts, TheTtyHandlersMessagesAreToldApartByTheEventThatPrintsThem) {
  for (const char* elf : {GM3_KERNEL_TEXTS_ELF, GM3_KERNEL_TEXTS_TABLE_ELF}) {  // compares, then a jump table
    load(elf);
    ASSERT_TRUE(derive_tty_handler_texts()) << elf;
    const KernelLibraryData& d = kernel_library_data();
    EXPECT_EQ(text(d.tty_send_failed), "# tty: send failed (%d)\n") << elf;
    EXPECT_EQ(text(d.tty_packet_overflow), "# tty: packet of %d + %d bytes over flows\n") << elf;
    EXPECT_EQ(text(d.tty_receive_failed), "# tty: receive failed (%d)\n") << elf;
    EXPECT_EQ(text(d.tty_send_unfinished), "# tty: %d bytes left unsent\n") << elf;
  }
}

// Two ways to make the switch unreadable: a symbol size that cuts the handler to 40 bytes, or ten
// instructions, and a jump-table entry that leads out of the function.
TEST_F(KernelTexts, ATtyHandlerWhoseCodeDoesNotShowItsMessagesLeavesThemUnplaced) {
  struct Case {
    const char* what;
    const char* elf;
    uint32_t size;                 // of the handler, 0 as the executable says
    bool table_word_outside;       // event 4's jump-table word moved out of the function
    const char* said;
  } cases[] = {
      {"shorter than its switch", GM3_KERNEL_TEXTS_ELF, 40, false, "sceTtyHandler: its messages are not read"},
      {"a table word outside", GM3_KERNEL_TEXTS_TABLE_ELF, 0, true, "sceTtyHandler: its messages are not read"},
  };
  for (const Case& c : cases) {
    // A null name leaves the executable's own sizes alone; size 0 in a case selects that.
    load(c.elf, c.size != 0 ? "sceTtyHandler" : nullptr, c.size);
    if (c.table_word_outside) {
      // The five-word table: each word an address of the handler's code.
      const GuestSymbol* f = find_guest_symbol_by_name("sceTtyHandler");
      const auto inside = [&](uint32_t w) { return w >= f->guest_addr && w < f->guest_addr + f->size; };
      GuestAddr t = 0;
      // The table has no symbol to look up, so the search starts right behind the handler and
      // takes the first five consecutive words that all point into it. It gives up 0x10000 bytes
      // from the handler's start, leaving t at 0.
      for (GuestAddr a = f->guest_addr + f->size; a < f->guest_addr + 0x10000 && t == 0; a += 4) {
        bool all = true;
        for (uint32_t k = 0; k < 5 && all; ++k) all = inside(mem_read32(a + 4 * k));
        if (all) t = a;
      }
      ASSERT_NE(t, 0u);
      // Entry 4 lies at 4 * 4 = 16 bytes into the table. Its new target is 0x40 bytes past the
      // handler's end, which `inside` would reject.
      mem_write32(t + 16, f->guest_addr + f->size + 0x40);
    }
    test::LogCapture log;
    EXPECT_FALSE(derive_tty_handler_texts()) << c.what;
    EXPECT_EQ(log.count(c.said), 1) << c.what << "\n" << log.text();
    EXPECT_EQ(kernel_library_data().tty_send_unfinished, 0u) << c.what;
    EXPECT_EQ(kernel_library_data().tty_send_failed, 0u) << c.what;
  }
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(derive_tty_handler_texts());
  EXPECT_EQ(log.count("sceTtyHandler: the executable does not name kprintf"), 1);
}
#endif

#ifdef GM3_PRINTFLOAT_ELF
// Compares addresses with the fixture's own pf_ symbols rather than texts, since two of the five
// items are numeric constants.
TEST_F(KernelTexts, PrintfloatsConstantsAndFormatsAreTheOnesItsSoftDoubleCallsUse) {
  load(GM3_PRINTFLOAT_ELF);
  kernel_library_unplaced_said_reset();
  ASSERT_TRUE(derive_printfloat_data());
  const KernelLibraryData& d = kernel_library_data();
  EXPECT_EQ(d.printfloat_lower_bound, at("pf_lower_bound"));
  EXPECT_EQ(d.printfloat_scale, at("pf_scale"));
  EXPECT_EQ(d.printfloat_mantissa_format, at("pf_mantissa_format"));
  EXPECT_EQ(d.printfloat_exponent_format, at("pf_exponent_format"));
  EXPECT_EQ(d.printfloat_negative_exponent_format, at("pf_negative_format"));
  test::LogCapture log;
  EXPECT_TRUE(printfloat_constants_placed());
  EXPECT_EQ(log.count("floats are not printed"), 0);
}

TEST_F(KernelTexts, APrintfloatWhoseCodeDoesNotShowItsDataLeavesItUnplaced) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because these lambdas capture nothing. The scale case
    // keeps registers and offset and changes only the opcode, from ld (0xDCA5....) to lw
    // (0x8CA5....), so a 64-bit load becomes a 32-bit one. The offset is the low half of
    // pf_scale's address.
    bool (*damage)();
    const char* said;
  } cases[] = {
      {"the scale loaded as a word", [] { return patch("printfloat", 0xDCA50000u | (at("pf_scale") & 0xFFFF),
                                                        0x8CA50000u | (at("pf_scale") & 0xFFFF)) == 1; },
       "the scale is not a constant"},
      {"a negative exponent printed unnegated",
       [] { return patch("printfloat", 0x00112823u, 0x0220282Du) == 1; },  // subu a1,zero,s1 -> move a1,s1
       "not one mantissa format and two exponent formats"},
      {"the mantissa's conversion missing",
       [] { return patch("printfloat", 0x0C000000u | ((at("__fixunsdfdi") >> 2) & 0x03FFFFFF), 0) == 1; },
       "not one lower bound and one scale"},
  };
  for (const Case& c : cases) {
    load(GM3_PRINTFLOAT_ELF);
    ASSERT_TRUE(c.damage()) << c.what;
    test::LogCapture log;
    EXPECT_FALSE(derive_printfloat_data()) << c.what;
    // The expected text stops inside the parentheses, so a case names just the start of its
    // reason.
    EXPECT_EQ(log.count(std::string("printfloat: its messages are not read from the code (") + c.said), 1)
        << c.what << "\n" << log.text();
    // The second case harms only an exponent format, yet both constants must be 0: printfloat's
    // data is taken as a whole, unlike the topThread and InitTLB32MB texts, which succeed or fail
    // separately.
    EXPECT_EQ(kernel_library_data().printfloat_scale, 0u) << c.what;
    EXPECT_EQ(kernel_library_data().printfloat_lower_bound, 0u) << c.what;
  }
  // Without its symbols: said once, and printfloat then prints nothing.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(derive_printfloat_data());
  EXPECT_EQ(log.count("printfloat: the executable does not name kprintf"), 1);
  EXPECT_FALSE(printfloat_constants_placed());
}
#endif

// Needs no ELF, as the address handed to kprintf_library_text alone decides whether kprintf is
// called. TearDown undoes the clearing of the shared data.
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
  // A nonzero address goes through. The format travels in a0, so the first value, 7, is expected
  // in a[1].
  kprintf_library_text(&ctx, 0x00100000, 7);
  ASSERT_EQ(d.calls_of("kprintf").size(), 1u);
  EXPECT_EQ(d.calls_of("kprintf")[0].a[1], 7u);
}

}  // namespace
}  // namespace gm3::game
