// The kernel library's console printer, its sinks and tty queue, and the thread requests
// queued from interrupt context.
#include <gtest/gtest.h>

#include "runtime/core/work_share.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

// Shared by every test in the fixture: sink is a plain function called through a guest address and
// has no object to write to. SetUp and print() empty it; a test that calls a printer directly has
// to clear it itself.
std::string g_out;
// put_char masks a0 to 0xFF before the call, so one byte arrives per call and the narrowing to
// char loses nothing.
void sink(Ctx* ctx) { g_out.push_back(static_cast<char>(ctx->a0())); }
// Guest address under which sink is installed. _putchar holds this number, and put_char calls
// whatever code is registered there.
constexpr uint32_t kSink = 0x00180000;
// The format area, the string area and kMessage lie 0x400 bytes apart. The longest texts used
// here, 302 and 500 characters plus their 0 byte, fit; a text of 1024 characters or more would run
// into the next area.
constexpr uint32_t kFormat = 0x00300000, kStrings = 0x00300400;

// The soft-double routines, ftoi and printfloat take a double as a 64-bit pattern in an integer
// register, so values cross by bit copy and not by conversion.
uint64_t double_bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
double bits_double(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// Base fixture: routes the guest's character output into g_out and gives the library's diagnostic
// texts a place in guest memory. TtyHandler and ThreadRequests build on it.
class Console : public test::KernelLibraryTest {
 protected:
  // The base SetUp comes first because the rest installs guest code and writes guest memory on top
  // of it.
  void SetUp() override {
    KernelLibraryTest::SetUp();
    install_with_locals({{kSink, &sink, "sink"}});
    // kprintf and _printf put each character through this pointer, so from here on their output
    // lands in g_out unless a test replaces the sink with a double.
    _putchar = kSink;
    g_out.clear();
    // The library's messages placed, as the executable's code gives them.
    saved_data_ = kernel_library_data();
    // A reference to the one shared record, so the assignments below change what the library
    // itself reads. That is why the copy is taken before this line and put back in TearDown.
    KernelLibraryData& d = kernel_library_data();
    // One text serves all five diagnostics. Its two %d match the two argument words that
    // kprintf_words passes at most.
    test::put_guest_string(kMessage, "message %d %d");
    d.top_thread_unknown_request = d.tty_send_failed = d.tty_packet_overflow = d.tty_receive_failed =
        d.tty_send_unfinished = kMessage;
  }
  // The record is restored while the base fixture is still up, so the placed addresses don't reach
  // tests that run later.
  void TearDown() override {
    kernel_library_data() = saved_data_;
    KernelLibraryTest::TearDown();
  }
  static constexpr GuestAddr kMessage = 0x00300800;
  KernelLibraryData saved_data_;
  // kprintf with up to seven register arguments.
  std::string print(const std::string& format, std::vector<uint64_t> args = {}) {
    // The format is rewritten at the same address for each call, so one print() leaves nothing of
    // its format for the next to depend on.
    test::put_guest_string(kFormat, format);
    main_ctx.set_a0(kFormat);
    const int regs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    // Register order is argument order: kprintf stores a1-a3 and t0-t3 into consecutive 8-byte
    // slots. Arguments past the seventh are dropped, and a register without an argument keeps its
    // earlier content.
    for (size_t i = 0; i < args.size() && i < 7; ++i) main_ctx.set_r64(regs[i], args[i]);
    // Cleared just before the call, so the returned text is this call's output alone.
    g_out.clear();
    call_game(&main_ctx, game::kprintf);
    return g_out;
  }
  // Returns the low 32 bits of the result. main_ctx still holds the whole of v0 afterwards, which
  // the rounding test reads to check the upper half.
  uint32_t ftoi_of(double d) {
    main_ctx.set_r64(kA0, double_bits(d));
    call_game(&main_ctx, game::ftoi);
    return main_ctx.v0();
  }
};

// A negative int widens to int64_t first and so fills the upper half of the slot: sx(-42) is
// 0xFFFFFFFFFFFFFFD6.
uint64_t sx(int64_t v) { return static_cast<uint64_t>(v); }

// The host's printf is the reference wherever both agree. The zero-filled cases use values without
// a sign, because the guest prints the sign in front of a full field: -42 with %05d gives -00042
// there and -0042 on the host.
TEST_F(Console, IntegerConversionsAgreeWithTheHostPrintf) {
  struct Case {
    const char* format;      // ours
    // Differs from the guest's format only for l: the guest reads the full 64-bit slot for it,
    // which the host spells ll.
    const char* host;        // the host's for the same text
    int64_t value;
  } cases[] = {
      {"%d", "%d", -42}, {"%d", "%d", 2147483647}, {"%d", "%d", -2147483647 - 1}, {"%u", "%u", 4000000000},
      {"%x", "%x", 0xDEADBEEF}, {"%o", "%o", 0777}, {"%o", "%o", 0}, {"%05d", "%05d", 42}, {"%012x", "%012x", 0xABC},
      {"%ld", "%lld", -1234567890123456789}, {"%lu", "%llu", static_cast<int64_t>(0xFFFFFFFFFFFFFFFFull)},
      {"%lx", "%llx", 0x123456789ABCDEF}, {"%lo", "%llo", static_cast<int64_t>(0x8000000000000000ull)},
      {"%hd", "%hd", 0x12348765}, {"%hu", "%hu", 0x12348765}, {"%hx", "%hx", -1},
      {"[%d]", "[%d]", 255}, {"%c", "%c", 'Q'},
  };
  for (const Case& c : cases) {
    char host[64];
    const std::string h = c.host;
    // The value is cast to the type the host conversion expects. "ll" is tested first and "hd"
    // before the plain 'h', which would otherwise take the signed short as well. For 0x12348765
    // the low half 0x8765 prints as -30875 with %hd and 34661 with %hu.
    if (h.find("ll") != std::string::npos) std::snprintf(host, sizeof host, c.host, c.value);
    else if (h.find("hd") != std::string::npos) std::snprintf(host, sizeof host, c.host, static_cast<short>(c.value));
    else if (h.find('h') != std::string::npos)
      std::snprintf(host, sizeof host, c.host, static_cast<unsigned short>(c.value));
    else std::snprintf(host, sizeof host, c.host, static_cast<int>(c.value));
    // 32-bit values sit sign-extended in their 64-bit slots, as the registers hold them.
    const uint64_t slot = h.find("ll") != std::string::npos ? sx(c.value) : sx(static_cast<int32_t>(c.value));
    EXPECT_EQ(print(c.format, {slot}), host) << c.format;
  }
}

// Results particular to this formatter. A character it does not know is consumed without taking an
// argument slot, so in %q%d the 3 still reaches the %d. In %.2x the point ends the conversion, and
// 2x is then printed as ordinary text.
TEST_F(Console, PrintfCasesOfItsOwn) {
  test::put_guest_string(kStrings, "word");
  // An empty string, placed past the five bytes of "word". The formatter tests the first byte and
  // not the pointer, so this address and address 0 both print (null).
  mem_write8(kStrings + 0x10, 0);
  struct Case {
    const char* format;
    std::vector<uint64_t> args;
    std::string expected;
  } cases[] = {
      {"a%%b", {}, "ab"},                                   // two percent signs print nothing
      {"%%d", {}, "d"},
      {"%05d", {sx(-42)}, "-00042"},                        // the sign first, then the field
      {"%045d", {7}, std::string(30, '0') + "7"},           // widths stop at 31
      {"%099x", {0}, std::string(31, '0')},
      {"%s|%s|%s", {kStrings, kStrings + 0x10, 0}, "word|(null)|(null)"},
      {"%5d", {7}, "d"},                                     // only '0' starts a width
      {"%q%d", {3}, "3"},                                    // unknown characters are skipped
      {"%-d|%.2x", {3, 4}, "d|2x"},                          // so are those below '0'
      {"%f", {0}, "0"},
      {"end%", {}, "end"},                                   // the terminator ends the format
      {"%0", {}, ""},
      {"%l", {}, ""},
      {"%d %d %d %d %d %d %d", {1, 2, 3, 4, 5, 6, 7}, "1 2 3 4 5 6 7"},  // a1-a3, t0-t3 in order
  };
  for (const Case& c : cases) EXPECT_EQ(print(c.format, c.args), c.expected) << c.format;
}

// A format and its texts run to their 0 byte, a character a call of the sink: each character
// takes its cost from the frame's work share, and a format the share cannot give whole ends
// where the share ends (a text of it too); a share that gives it prints it whole.
TEST_F(Console, PrintfEndsWhereTheShareEnds) {
  // Together with the 300 letters of the format this makes 800 characters to print, with the end
  // of the literal part at 300.
  test::put_guest_string(kStrings, std::string(500, 'b'));
  const std::string format = std::string(300, 'a') + "%s";
  struct Case {
    uint64_t share;
    size_t printed;
  };
  // A character costs 100 units. 20'000 units pay for 200 characters and end inside the literal
  // part; 40'000 pay for 400, which is all 300 of the format and 100 of the %s text.
  for (const Case& c : {Case{kWorkShareUnits, 800}, Case{20'000, 200}, Case{40'000, 400}}) {
    // Each case starts from a reset share, so what the previous case spent does not count against
    // the size opened next.
    work_share_reset_for_tests();
    work_share_open(c.share);
    const std::string out = print(format, {kStrings});
    EXPECT_EQ(out.size(), c.printed) << c.share;
    // Checks that what was printed is the beginning of the text, for up to the 300 characters of
    // the literal part.
    EXPECT_EQ(out.substr(0, std::min<size_t>(out.size(), 300)), std::string(std::min<size_t>(out.size(), 300), 'a'));
  }
  // The last case leaves a spent share behind, which would cut short the output of whatever prints
  // next.
  work_share_reset_for_tests();
}

TEST_F(Console, PrintfKeepsInterruptsDisabledAndRestoresThem) {
  test::put_guest_string(kFormat, "x");
  for (bool eie : {true, false}) {
    // Created inside the loop so that the recorded calls of the first pass do not show up in the
    // second.
    test::GameDoubles doubles;
    // The doubles for DIntr and EIntr pass on to the real functions: the calls are recorded and
    // the Status register still changes, which the checks below depend on.
    doubles.stub("DIntr", [](Ctx* c, test::RecordedCall&) { game::DIntr(c); });
    doubles.stub("EIntr", [](Ctx* c, test::RecordedCall&) { game::EIntr(c); });
    // Reads the Status register at the moment a character is put, the one point where the disabled
    // state can be seen from outside.
    doubles.stub("sink", [](Ctx* c, test::RecordedCall& r) { r.extra.push_back(cop0_read(c, kCop0Status)); });
    cop0_write(&main_ctx, kCop0Status, eie ? kStatusEIE : 0);
    const uint32_t sp = main_ctx.sp();
    main_ctx.set_a0(kFormat);
    // The format has no conversion, so the argument area is not read and address 0 will do.
    main_ctx.set_a1(0);
    call_game(&main_ctx, game::_printf);
    // With interrupts already disabled on entry, DIntr does not report 1 and _printf leaves out
    // EIntr. Calling it regardless would enable interrupts for a caller that had them off.
    EXPECT_EQ(doubles.names(), eie ? (Names{"DIntr", "sink", "EIntr"}) : (Names{"DIntr", "sink"}));
    EXPECT_EQ(doubles.calls_of("sink")[0].extra, (std::vector<uint64_t>{0}));
    EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), eie ? kStatusEIE : 0u);
    EXPECT_EQ(main_ctx.sp(), sp);
  }
}

// %f takes the low 32 bits of its slot as a float. The second value shows the widening: -0.1f as a
// double is not the double -0.1, so the expected bits go through float too.
TEST_F(Console, FloatSlotsAreSinglePrecisionWidenedForPrintfloat) {
  test::GameDoubles doubles;
  // Replaced by a recorder, so neither the constants nor the soft-double routines that printfloat
  // needs have to be set up.
  doubles.stub("printfloat", [](Ctx* c, test::RecordedCall& r) { r.extra.push_back(c->r64(kA0)); });
  print("%f %f", {float_bits(1.5f), float_bits(-0.1f)});
  const auto calls = doubles.calls_of("printfloat");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].extra[0], double_bits(1.5));
  EXPECT_EQ(calls[1].extra[0], double_bits(static_cast<double>(-0.1f)));
}

// The soft-double routines of the C library, as host doubles.
void stub_soft_double(test::GameDoubles& doubles) {
  // Reads both operands as doubles from a0 and a1, the registers printfloat's dp helper fills
  // before each call.
  auto two = [](Ctx* c) { return std::pair{bits_double(c->r64(kA0)), bits_double(c->r64(kA1))}; };
  // printfloat uses only the sign of the result, as a signed 32-bit number. A comparison with a
  // NaN yields 0 here.
  doubles.stub("dpcmp", [two](Ctx* c, test::RecordedCall&) {
    const auto [a, b] = two(c);
    c->set_v0(a < b ? static_cast<uint32_t>(-1) : a > b ? 1 : 0);
  });
  doubles.stub("dpsub", [two](Ctx* c, test::RecordedCall&) { c->set_r64(kV0, double_bits(two(c).first - two(c).second)); });
  doubles.stub("dpmul", [two](Ctx* c, test::RecordedCall&) { c->set_r64(kV0, double_bits(two(c).first * two(c).second)); });
  doubles.stub("dpdiv", [two](Ctx* c, test::RecordedCall&) { c->set_r64(kV0, double_bits(two(c).first / two(c).second)); });
  // The range is checked before the cast because C++ leaves the conversion of an out-of-range
  // double undefined. The limit lies just under 2^64, about 1.8447e19; infinity gives 0, which is
  // the "0.0" in the expected text for it.
  doubles.stub("__fixunsdfdi", [](Ctx* c, test::RecordedCall&) {
    const double d = bits_double(c->r64(kA0));
    c->set_r64(kV0, std::isfinite(d) && d >= 0 && d < 1.8e19 ? static_cast<uint64_t>(d) : 0);
  });
}

// Traces printfloat's scaling. -2.5 puts the sign and becomes 2.5, one division gives 0.25 with
// exponent 1, and the scale of 1e6 gives 250000. 0.03125 takes one multiplication to 0.3125 with
// exponent -1, which selects the negative format and passes 1.
TEST_F(Console, PrintfloatPrintsMantissaAndExponent) {
  KernelLibraryData& data = kernel_library_data();
  const KernelLibraryData saved = data;
  data.printfloat_lower_bound = 0x00301000;
  data.printfloat_scale = 0x00301008;
  data.printfloat_mantissa_format = 0x00301010;
  data.printfloat_exponent_format = 0x00301020;
  data.printfloat_negative_exponent_format = 0x00301030;
  // With a lower bound of 0.1 and the upper bound of 1, a finite nonzero value ends in [0.1, 1),
  // so the scale of 1e6 yields six digits.
  mem_write64(0x00301000, double_bits(0.1));
  mem_write64(0x00301008, double_bits(1e6));
  // Shows both numbers printfloat passes: the truncated one from __fixunsdfdi and then the one
  // from ftoi. They part for infinity, where the first is 0 and ftoi answers 9999.
  test::put_guest_string(0x00301010, "0.%d|%d");
  test::put_guest_string(0x00301020, "e+%d");
  test::put_guest_string(0x00301030, "e-%d");
  test::GameDoubles doubles;
  stub_soft_double(doubles);
  struct Case {
    double value;
    std::string expected;
  } cases[] = {
      {0.5, "0.500000|500000e+0"},
      {-2.5, "-0.250000|250000e+1"},
      {0.03125, "0.312500|312500e-1"},
      {1234.0, "0.123400|123400e+4"},
      {INFINITY, "0.0|9999e+400"},  // no endless division: the steps stop where no finite value needs more
      {0.0, "0.0|0e-400"},
  };
  for (const Case& c : cases) {
    // printfloat is called directly and not through print(), so the output of the previous case
    // has to be removed here.
    g_out.clear();
    main_ctx.set_r64(kA0, double_bits(c.value));
    call_game(&main_ctx, game::printfloat);
    EXPECT_EQ(g_out, c.expected) << c.value;
  }
  data = saved;
}

TEST_F(Console, PrintfloatWithoutItsConstantsPrintsNothingAndSaysSoOnce) {
  KernelLibraryData& data = kernel_library_data();
  const KernelLibraryData saved = data;
  // The notice is given once until this reset. Without it, an earlier test that had triggered the
  // notice would leave nothing for the log to count.
  kernel_library_unplaced_said_reset();
  test::GameDoubles doubles;
  stub_soft_double(doubles);
  test::LogCapture log;
  // Neither constant placed, then each one alone: having one of the two is not enough to print.
  const std::pair<GuestAddr, GuestAddr> placed[] = {{0, 0}, {0x00301000, 0}, {0, 0x00301008}};
  for (const auto& [bound, scale] : placed) {
    data.printfloat_lower_bound = bound;
    data.printfloat_scale = scale;
    g_out.clear();
    // A negative value, because its sign is the first thing printfloat would put. An empty output
    // shows that the check for the constants comes before that.
    main_ctx.set_r64(kA0, double_bits(-2.5));
    call_game(&main_ctx, game::printfloat);
    EXPECT_EQ(g_out, "") << bound << " " << scale;
  }
  EXPECT_TRUE(doubles.calls().empty()) << "nothing computed, guest address 0 never read";
  EXPECT_EQ(log.count("floats are not printed"), 1) << log.text();
  data = saved;
  // Leaves the notice ready to be given again, whatever test runs next.
  kernel_library_unplaced_said_reset();
}

// ftoi keeps two bits below the integer part and adds one only when both are set. 2.75 is 11
// quarters: 11 >> 2 is 2, the low bits are 3, so the result is 3. 2.5 is 10 quarters with low bits
// 2 and stays 2. The sign bit is ignored, so -3.8 gives 4.
TEST_F(Console, FtoiRoundsUpFromThreeQuarters) {
  struct Case {
    double value;
    uint32_t expected;
  } cases[] = {
      {0.0, 0},         {0.49, 0},        {0.5, 0},          {0.74, 0},       {0.75, 1},
      {1.0, 1},         {1.5, 1},         {1.75, 2},         {2.5, 2},        {2.75, 3},
      {-3.8, 4},        {1e9, 1000000000}, {3e9, 3000000000u}, {2147483647.75, 0x80000000u},
      {18446744073709551616.0, 0},  // 2^64, biased exponent 1087: the low 32 bits
      {36893488147419103232.0, 9999},  // 2^65, biased exponent 1088
      {INFINITY, 9999},  {NAN, 9999},    {1e-300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ftoi_of(c.value), c.expected) << c.value;
    // The 32-bit result sits sign-extended in the 64-bit register: 3e9 is 0xB2D05E00 and is held
    // as 0xFFFFFFFFB2D05E00.
    EXPECT_EQ(main_ctx.r64(kV0), static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.expected))));
  }
}

TEST_F(Console, Deci2LinesGoOutAtANewlineOrWhenFull) {
  test::GameDoubles doubles;
  std::vector<std::string> sent;
  // The text is copied at the time of the call, since the line buffer is reused for the next line.
  // c_str() cuts the 128 bytes read at the first 0 byte.
  doubles.stub("kputs", [&sent](Ctx* c, test::RecordedCall&) { sent.push_back(test::guest_bytes(c->a0(), 128).c_str()); });
  auto put = [this](char c) {
    main_ctx.set_a0(static_cast<uint8_t>(c));
    call_game(&main_ctx, game::deci2Putchar);
  };
  for (char c : std::string("hi\n")) put(c);
  EXPECT_EQ(sent, (std::vector<std::string>{"hi\n"}));
  EXPECT_EQ(deci2_line_count.get(), 0u);
  sent.clear();
  // 126 characters fill the line without sending it: the count is tested at the start of a put, so
  // the next character is what sends it.
  for (int i = 0; i < 126; ++i) put('a');
  EXPECT_TRUE(sent.empty());
  put('b');  // 126 pending: they go first
  EXPECT_EQ(sent, (std::vector<std::string>{std::string(126, 'a')}));
  EXPECT_EQ(deci2_line_count.get(), 1u);
  EXPECT_EQ(mem_read8(kDeci2LineBuffer), 'b');
  // A count out of all bounds is a full line: nothing is stored outside the buffer.
  sent.clear();
  // A marker word directly behind the buffer, checked at the end to show that no store went past
  // it.
  mem_write32(kDeci2LineBuffer + kDeci2LineBytes, 0x5A5A5A5A);
  // Read as signed this count is -16, which would pass a signed test against 126 and store in
  // front of the buffer. Compared unsigned it counts as full: the line is sent and 'c' starts a
  // new one at 0.
  deci2_line_count = 0xFFFFFFF0u;
  put('c');
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(deci2_line_count.get(), 1u);
  EXPECT_EQ(mem_read8(kDeci2LineBuffer), 'c');
  EXPECT_EQ(mem_read32(kDeci2LineBuffer + kDeci2LineBytes), 0x5A5A5A5Au);
}

TEST_F(Console, KputsHandsTheStringToDeci2Call) {
  test::GameDoubles doubles;
  uint32_t word = 0;
  // The word is read inside the double because it lies in the stack frame of kputs, which is given
  // back before the call returns. a1 is the address of that word, and the word holds the string's
  // address.
  doubles.stub("Deci2Call", [&word](Ctx* c, test::RecordedCall&) {
    word = mem_read32(c->a1());
    c->set_v0(0);
  });
  main_ctx.set_a0(0x00345678);
  const uint32_t sp = main_ctx.sp();
  call_game(&main_ctx, game::kputs);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], 16u);
  EXPECT_EQ(word, 0x00345678u);
  EXPECT_EQ(main_ctx.sp(), sp);
}

TEST_F(Console, SerialOutputWaitsForTheTransmitterAndGivesUpAtItsLimit) {
  // Busy bit clear: the byte goes out without a single poll being paid for.
  mem_write32(0x1000F130, 0);
  main_ctx.set_a0('K');
  call_game(&main_ctx, game::kputchar);
  EXPECT_EQ(mem_read32(0x1000F180) & 0xFF, static_cast<uint32_t>('K'));
  // A transmitter that stays busy: the wait ends at its poll limit, each poll taking a poll's
  // units from the frame's work share; and where the share cannot give them, at once.
  mem_write32(0x1000F130, 0x8000);
  main_ctx.set_a0('L');
  work_share_open();
  const uint64_t taken = work_share_taken_total();
  call_game(&main_ctx, game::kputchar);
  EXPECT_EQ(mem_read32(0x1000F180) & 0xFF, static_cast<uint32_t>('L'));
  // A lower bound, as the whole call is measured and not only its polls.
  EXPECT_GE(work_share_taken_total() - taken, uint64_t{100000} * kIopPollUnits);
  // Units for ten polls: the eleventh cannot be paid for, so the wait ends there and the byte is
  // still sent.
  work_share_open(10 * kIopPollUnits);
  main_ctx.set_a0('M');
  call_game(&main_ctx, game::kputchar);
  EXPECT_EQ(mem_read32(0x1000F180) & 0xFF, static_cast<uint32_t>('M'));
  EXPECT_TRUE(work_share_spent());
  work_share_open();

  test::GameDoubles doubles;
  // From here on kputchar is only recorded, so the three calls seen below are the ones
  // serialPutchar makes: two for a newline, with the carriage return first, and one for 'x'.
  doubles.stub("kputchar");
  main_ctx.set_a0('\n');
  call_game(&main_ctx, game::serialPutchar);
  main_ctx.set_a0('x');
  call_game(&main_ctx, game::serialPutchar);
  ASSERT_EQ(doubles.calls().size(), 3u);
  EXPECT_EQ(doubles.calls()[0].a[0], static_cast<uint32_t>('\r'));
  EXPECT_EQ(doubles.calls()[1].a[0], static_cast<uint32_t>('\n'));
  EXPECT_EQ(doubles.calls()[2].a[0], static_cast<uint32_t>('x'));
}

TEST_F(Console, TheByteQueueWrapsAtItsCapacity) {
  using namespace byte_queue;
  main_ctx.set_a0(3);
  call_game(&main_ctx, game::QueueInit);
  EXPECT_EQ(mem_read32(kTtyQueue + kCapacity), 3u);
  EXPECT_EQ(mem_read32(kTtyQueue + kReadAddr), 0x01945590u);
  // The data begins at 0x01945590 and holds three bytes, so the third advance reaches 0x01945593
  // and goes back to the start.
  const uint32_t writes[] = {0x01945591, 0x01945592, 0x01945590, 0x01945591};
  for (uint32_t i = 0; i < 4; ++i) {
    main_ctx.set_a0(kTtyQueue);
    call_game(&main_ctx, game::QueuePeekWriteDone);
    EXPECT_EQ(mem_read32(kTtyQueue + kWriteAddr), writes[i]);
    // The count goes on to 4 with a capacity of 3: advancing does not test for room. That is up to
    // the caller, as sceTtyHandler does before it stores each byte.
    EXPECT_EQ(mem_read32(kTtyQueue + kCount), i + 1);
  }
  main_ctx.set_a0(kTtyQueue);
  call_game(&main_ctx, game::QueuePeekReadDone);
  EXPECT_EQ(mem_read32(kTtyQueue + kReadAddr), 0x01945591u);
  EXPECT_EQ(mem_read32(kTtyQueue + kCount), 3u);
}

// ---- The tty protocol handler -------------------------------------------------------------

class TtyHandler : public Console {
 protected:
  // The packet buffer's 320 bytes end at 0x00310240, well below the queue, so the three areas do
  // not overlap.
  static constexpr uint32_t kStateAddr = 0x00310000, kPacketAddr = 0x00310100, kQueueAddr = 0x00310400;
  void SetUp() override {
    Console::SetUp();
    using namespace tty_state;
    mem_write32(kStateAddr + kSocket, 0x77);
    mem_write32(kStateAddr + kPacket, kPacketAddr);
    mem_write32(kStateAddr + kQueue, kQueueAddr);
    // Only the capacity and the two addresses are set here; the queue's data begins 16 bytes in. A
    // test that looks at the count sets it itself.
    mem_write32(kQueueAddr + byte_queue::kCapacity, 8);
    mem_write32(kQueueAddr + byte_queue::kReadAddr, kQueueAddr + 16);
    mem_write32(kQueueAddr + byte_queue::kWriteAddr, kQueueAddr + 16);
  }
  void event(uint32_t e, uint32_t param) {
    main_ctx.set_a0(e);
    main_ctx.set_a1(param);
    main_ctx.set_a2(kStateAddr);
    call_game(&main_ctx, game::sceTtyHandler);
  }
};

// After a partial send the pointer moves up and the rest goes down by the same 5 bytes, and busy
// stays set until event 4. A failed send leaves both as they were and clears busy, after a
// message.
TEST_F(TtyHandler, SendsFromTheSendPointerAndAccountsWhatWasSent) {
  using namespace tty_state;
  struct Case {
    int32_t sent;
    uint32_t left_after, ptr_after, busy_after;
    Names calls;
  } cases[] = {{5, 0x10000 + 20 - 5, 0x00320005, 1, {"sceDeci2ExSend"}},
               {-1, 0x10000 + 20, 0x00320000, 0, {"sceDeci2ExSend", "kprintf"}}};
  for (const Case& c : cases) {
    // More than 16 bits on purpose: the send call is given the low half, 20, while the accounting
    // works on the full 0x10014.
    mem_write32(kStateAddr + kSendLeft, 0x10000 + 20);
    mem_write32(kStateAddr + kSendPtr, 0x00320000);
    mem_write32(kStateAddr + kSendBusy, 1);
    test::GameDoubles doubles;
    doubles.stub("sceDeci2ExSend", static_cast<uint32_t>(c.sent)).stub("kprintf");
    event(3, 0);
    EXPECT_EQ(doubles.names(), c.calls);
    const auto send = doubles.calls_of("sceDeci2ExSend")[0];
    EXPECT_EQ(send.a[0], 0x77u);
    EXPECT_EQ(send.a[1], 0x00320000u);
    EXPECT_EQ(send.a[2], 20u);  // the low 16 bits of what is left
    EXPECT_EQ(mem_read32(kStateAddr + kSendLeft), c.left_after);
    EXPECT_EQ(mem_read32(kStateAddr + kSendPtr), c.ptr_after);
    EXPECT_EQ(mem_read32(kStateAddr + kSendBusy), c.busy_after);
  }
}

// In the last case a 32-bit sum of 0xFFFFFF00 and 0x200 would wrap to 0x100 and look small. The
// handler adds in 64 bits, so the overflow is reported, and with no room left nothing is received
// and the count stays as it was.
TEST_F(TtyHandler, ReceivesOnlyIntoThePacketBuffer) {
  using namespace tty_state;
  struct Case {
    uint32_t received, param;
    uint32_t asked_at, asked;  // 0 asked: no receive call
    bool diagnostic;
    uint32_t received_after;
  } cases[] = {
      {0, 10, kPacketAddr, 10, false, 10},
      {300, 20, kPacketAddr + 300, 20, false, 320},  // exactly full
      {301, 20, kPacketAddr + 301, 19, true, 320},   // reaches 321: the diagnostic, and only what fits
      {320, 4, 0, 0, true, 320},
      {0xFFFFFF00u, 0x200, 0, 0, true, 0xFFFFFF00u},
  };
  for (const Case& c : cases) {
    mem_write32(kStateAddr + kReceived, c.received);
    test::GameDoubles doubles;
    doubles.stub("kprintf");
    // Answers with the length it was asked for, a complete receive, so the new count shows how
    // much the handler requested.
    doubles.stub("sceDeci2ExRecv", [](Ctx* x, test::RecordedCall&) { x->set_v0(x->a2()); });
    event(1, c.param);
    const auto recv = doubles.calls_of("sceDeci2ExRecv");
    ASSERT_EQ(recv.size(), c.asked ? 1u : 0u) << c.received;
    if (c.asked) {
      EXPECT_EQ(recv[0].a[1], c.asked_at);
      EXPECT_EQ(recv[0].a[2], c.asked);
    }
    EXPECT_EQ(doubles.calls_of("kprintf").size(), c.diagnostic ? 1u : 0u) << c.received;
    EXPECT_EQ(mem_read32(kStateAddr + kReceived), c.received_after);
  }
}

// The length in the packet counts its 12 header bytes, so 12 + 5 carries five payload bytes and 12
// carries none. With 3 bytes of room the copy stops after ABC and the rest of the packet is
// dropped, as the received count goes back to 0 either way.
TEST_F(TtyHandler, ACompletePacketsPayloadGoesIntoTheQueueWhileItHasRoom) {
  using namespace tty_state;
  struct Case {
    uint16_t length;
    uint32_t room;
    std::string queued;
  } cases[] = {{12 + 5, 8, "ABCDE"}, {12 + 5, 3, "ABC"}, {12, 8, ""}};
  for (const Case& c : cases) {
    mem_write32(kQueueAddr + byte_queue::kCount, 8 - c.room);
    mem_write32(kQueueAddr + byte_queue::kWriteAddr, kQueueAddr + 16);
    mem_write32(kStateAddr + kReceived, 17);
    guest_write_bytes(kPacketAddr + 12, "ABCDEFGH", 8);
    mem_write16(kPacketAddr, c.length);
    // Zeroed so that the text read back ends right after the bytes this case has queued.
    mem_write64(kQueueAddr + 16, 0);
    event(2, 0);
    EXPECT_EQ(test::guest_bytes(kQueueAddr + 16, 8).c_str(), c.queued);
    EXPECT_EQ(mem_read32(kQueueAddr + byte_queue::kCount), 8 - c.room + c.queued.size());
    EXPECT_EQ(mem_read32(kStateAddr + kReceived), 0u);
  }
  // A length past the buffer: nothing from beyond its 320 bytes.
  mem_write32(kQueueAddr + byte_queue::kCapacity, 0x1000);
  mem_write32(kQueueAddr + byte_queue::kCount, 0);
  mem_write16(kPacketAddr, 0xFFFF);
  event(2, 0);
  EXPECT_EQ(mem_read32(kQueueAddr + byte_queue::kCount), 320u - 12u);
}

TEST_F(TtyHandler, SendFinishedClearsTheBusyFlag) {
  using namespace tty_state;
  // Bytes left over bring a message, but busy is cleared in both cases; otherwise the channel
  // would stay marked as sending.
  for (uint32_t left : {0u, 7u}) {
    mem_write32(kStateAddr + kSendLeft, left);
    mem_write32(kStateAddr + kSendBusy, 1);
    test::GameDoubles doubles;
    doubles.stub("kprintf");
    event(4, 0);
    EXPECT_EQ(doubles.calls().size(), left ? 1u : 0u);
    EXPECT_EQ(mem_read32(kStateAddr + kSendBusy), 0u);
  }
  test::GameDoubles doubles;
  doubles.stub("kprintf").stub("sceDeci2ExSend").stub("sceDeci2ExRecv");
  // An event the handler has no case for: no call is made.
  event(9, 0);
  EXPECT_TRUE(doubles.calls().empty());
}

// ---- Thread requests ----------------------------------------------------------------------

class ThreadRequests : public Console {
 protected:
  // A slot is two bytes, the command first and its argument behind it, hence the factor 2.
  static uint8_t slot_command(uint32_t slot) { return mem_read8(kRequestRing + request_ring::kSlots + 2 * slot); }
  static uint8_t slot_argument(uint32_t slot) {
    return mem_read8(kRequestRing + request_ring::kSlots + 2 * slot + 1);
  }
  static uint32_t write_index() { return mem_read32(kRequestRing + request_ring::kWriteIndex); }
};

// Thread 1 is the running one here, so a target of 1 takes the request path and 5 goes straight to
// the direct function, whose return value comes back unchanged. Priorities are compared unsigned:
// 127 is the last one accepted, and 0xFFFFFFFF is refused like 128.
TEST_F(ThreadRequests, OnlyTheInterruptedThreadIsQueuedAndOnlyWhileTopThreadExists) {
  struct Case {
    const char* name;
    GuestFn fn;
    uint32_t arg;
    uint32_t top_id;
    int32_t result;
    Names calls;
    int command;  // -1: nothing queued
  } cases[] = {
      {"iWakeupThread other", &game::iWakeupThread, 5, 9, 0x55, {"_iWakeupThread"}, -1},
      {"iWakeupThread self, no topThread", &game::iWakeupThread, 1, 0, -1, {}, -1},
      {"iWakeupThread self", &game::iWakeupThread, 1, 9, 1, {"iSignalSema"}, 0},
      {"iSuspendThread other", &game::iSuspendThread, 5, 9, 0x56, {"_iSuspendThread"}, -1},
      {"iSuspendThread self", &game::iSuspendThread, 1, 9, 1, {"iSignalSema"}, 2},
      {"iRotateThreadReadyQueue", &game::iRotateThreadReadyQueue, 127, 9, 127, {"iSignalSema"}, 1},
      {"iRotateThreadReadyQueue 128", &game::iRotateThreadReadyQueue, 128, 9, -1, {}, -1},
      {"iRotateThreadReadyQueue negative", &game::iRotateThreadReadyQueue, 0xFFFFFFFF, 9, -1, {}, -1},
      {"iRotateThreadReadyQueue, no topThread", &game::iRotateThreadReadyQueue, 3, 0, -1, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem_write32(kRequestRing + request_ring::kWriteIndex, 0);
    // A marker in the first slot: a refused or direct request must leave it untouched, and a
    // queued one overwrites both bytes.
    mem_write16(kRequestRing + request_ring::kSlots, 0xEEEE);
    topId = c.top_id;
    request_sema = 0x33;
    test::GameDoubles doubles;
    doubles.stub("_iWakeupThread", 0x55).stub("_iSuspendThread", 0x56).stub("iSignalSema");
    main_ctx.set_a0(c.arg);
    call_game(&main_ctx, c.fn);
    EXPECT_EQ(main_ctx.v0_s32(), c.result);
    EXPECT_EQ(doubles.names(), c.calls);
    if (!doubles.calls().empty()) {
      // The first argument tells the two paths apart: the semaphore for a queued request, the
      // target thread for a direct call.
      EXPECT_EQ(doubles.calls()[0].a[0], c.calls[0] == "iSignalSema" ? 0x33u : c.arg);
    }
    if (c.command < 0) {
      EXPECT_EQ(write_index(), 0u);
      EXPECT_EQ(mem_read16(kRequestRing + request_ring::kSlots), 0xEEEEu);
    } else {
      EXPECT_EQ(write_index(), 1u);
      EXPECT_EQ(slot_command(0), c.command);
      EXPECT_EQ(slot_argument(0), c.arg & 0xFF);
    }
  }
}

TEST_F(ThreadRequests, IndexesRunModulo512) {
  topId = 9;
  test::GameDoubles doubles;
  doubles.stub("iSignalSema");
  // The stored index is masked when it is used, not when it is stored. The first request takes
  // slot 511 and stores 512; the second masks that to slot 0 and stores 1.
  mem_write32(kRequestRing + request_ring::kWriteIndex, 511);
  for (uint32_t priority : {4u, 5u}) {
    main_ctx.set_a0(priority);
    call_game(&main_ctx, game::iRotateThreadReadyQueue);
  }
  EXPECT_EQ(slot_argument(511), 4);
  EXPECT_EQ(slot_argument(0), 5);
  EXPECT_EQ(write_index(), 1u);
  // A stray index is taken modulo 512 as well: the write stays inside the ring.
  mem_write32(kRequestRing + request_ring::kWriteIndex, 0x12345);
  main_ctx.set_a0(6);
  call_game(&main_ctx, game::iRotateThreadReadyQueue);
  // 0x12345 & 0x1FF is 0x145.
  EXPECT_EQ(slot_argument(0x145), 6);
  EXPECT_EQ(write_index(), 0x146u);
}

// topThread expects the ring's address in a0, so the thread starts in this small entry, which sets
// it. topThread loops forever and the call does not return.
void entry_top_thread(Ctx* ctx) {
  ctx->set_a0(kRequestRing);
  call_game(ctx, game::topThread);
}
constexpr uint32_t kEntryTopThread = 0x00180100;

TEST_F(ThreadRequests, TopThreadServesTheQueuedRequestsInOrder) {
  install_with_locals({{kSink, &sink, "sink"}, {kEntryTopThread, &entry_top_thread, "entry_top_thread"}});
  // The maximum count equals the number of slots in the ring, so the semaphore can count one
  // signal for each slot.
  mem_write32(0x00200100 + sema_param::kMaxCount, 512);
  main_ctx.set_a0(0x00200100);
  call_game(&main_ctx, game::CreateSema);
  request_sema = main_ctx.v0();
  const int32_t top = test::create_guest_thread(&main_ctx, 0x00200000, kEntryTopThread, 1);
  topId = static_cast<uint32_t>(top);
  main_ctx.set_a0(static_cast<uint32_t>(top));
  main_ctx.set_a1(0);
  call_game(&main_ctx, game::StartThread);

  // Installed after the thread is running, and without WaitSema or iSignalSema: those stay real,
  // since their count is what lets topThread through once per request.
  test::GameDoubles doubles;
  doubles.stub("WakeupThread").stub("SuspendThread").stub("RotateThreadReadyQueue").stub("kprintf");
  // Queued from the running (main) thread, as from an interrupt that stopped it.
  main_ctx.set_a0(1);
  call_game(&main_ctx, game::iWakeupThread);
  main_ctx.set_a0(3);
  call_game(&main_ctx, game::iRotateThreadReadyQueue);
  main_ctx.set_a0(1);
  call_game(&main_ctx, game::iSuspendThread);
  // Written by hand, because none of the request functions queues an unknown command. Memory is
  // little-endian, so the low byte 7 lands in the command byte. The write index and the signal
  // have to follow by hand as well.
  mem_write16(kRequestRing + request_ring::kSlots + 2 * 3, 0x0207);  // command 7, argument 2
  mem_write32(kRequestRing + request_ring::kWriteIndex, 4);
  main_ctx.set_a0(request_sema);
  call_game(&main_ctx, game::iSignalSema);
  EXPECT_TRUE(doubles.calls().empty());  // topThread is less urgent: nothing served yet

  main_ctx.set_a0(0);
  main_ctx.set_a1(20);
  // Lowers the main thread's priority below that of topThread, which then runs within this call
  // until the semaphore is used up.
  call_game(&main_ctx, game::ChangeThreadPriority);  // topThread serves all four, then waits
  EXPECT_EQ(doubles.names(), (Names{"WakeupThread", "RotateThreadReadyQueue", "SuspendThread", "kprintf"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 1u);
  EXPECT_EQ(doubles.calls()[1].a[0], 3u);
  EXPECT_EQ(doubles.calls()[2].a[0], 1u);
  // The unknown command goes to the message as its first argument, behind the format in a0.
  EXPECT_EQ(doubles.calls()[3].a[1], 7u);
  // Equal to the write index: all four slots have been taken, the unknown one included.
  EXPECT_EQ(mem_read32(kRequestRing + request_ring::kReadIndex), 4u);
}

}  // namespace
}  // namespace gm3::game
