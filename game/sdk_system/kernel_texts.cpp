// The kernel library's message texts and constants, read from the places its code passes them:
// topThread's one message (an unknown request), InitTLB32MB's two (the entry counts, and the
// overflow that is followed by Exit(1)), sceTtyHandler's four diagnostics told apart by the
// protocol event that reaches them, and printfloat's two doubles and three formats told apart by
// the soft-double calls around them.
#include <optional>
#include <set>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/main/game_state.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"

namespace gm3::game {
namespace {

// Finds guest addresses of message texts and constants by walking the game's own code and looking
// at which calls follow which. Each derive function zeroes its fields in kernel_library_data(),
// re-arms the said-once logs, looks up kprintf and hands its address to a reader. A reader stores
// its addresses only after all its checks hold, so a failed one leaves zeros. kprintf_library_text
// and printfloat_constants_placed take a zero as "do not print", which is why the derive functions
// have to run before the texts are wanted.
constexpr uint32_t kMaxTextLength = 256;
LogOnce g_unplaced_said;
LogOnce g_constants_said;

using code_sites::function_address;

// The distinct texts the walk passes to kprintf as its format.
std::set<uint32_t> formats(const code::Walk& w, uint32_t kprintf) {
  // A set, so several calls that pass the same text count once and callers can test how many
  // different messages there are.
  std::set<uint32_t> f;
  // A call whose first argument the walk could not work out, or whose address is not accepted as
  // text, is skipped here; diagnostics_for gives up in that case instead.
  for (const code::Call& c : w.calls)
    if (c.target == kprintf && c.args[0] && code::text_length(static_cast<uint32_t>(*c.args[0]), kMaxTextLength))
      f.insert(static_cast<uint32_t>(*c.args[0]));
  return f;
}

// Returns false every time, so a reader can log the reason and fail in one return statement.
bool not_read(const char* who, const char* why) {
  log_printf("%s: its messages are not read from the code (%s); they are not printed", who, why);
  return false;
}

bool read_top_thread(uint32_t kprintf) {
  const std::optional<code::Walk> w = code_sites::walk_function("topThread");
  if (!w) return false;
  const std::set<uint32_t> f = formats(*w, kprintf);
  // Exactly one distinct text is accepted, since with two nothing here could tell which is the
  // unknown-request message.
  if (f.size() != 1) return not_read("topThread", f.empty() ? "no message" : "more than one message");
  kernel_library_data().top_thread_unknown_request = *f.begin();
  return true;
}

bool read_init_tlb(uint32_t kprintf) {
  const std::optional<uint32_t> exit = function_address("Exit");
  const std::optional<code::Walk> w = code_sites::walk_function("InitTLB32MB");
  if (!w) return false;
  if (!exit) return not_read("InitTLB32MB", "the executable does not name Exit");
  const std::set<uint32_t> f = formats(*w, kprintf);
  // Texts printed by the kprintf that comes directly before an Exit(1); this is what tells the
  // overflow message from the sizes message.
  std::set<uint32_t> overflow;
  for (const code::Call& c : w->calls) {
    // An argument the walk does not know compares unequal to 1, so such an Exit is skipped too.
    // previous is an index into w->calls and is tested before it is used below.
    if (c.target != *exit || c.args[0] != 1 || !c.previous) continue;
    const code::Call& before = w->calls[*c.previous];
    // Requiring membership in f keeps overflow a subset of the accepted texts, which the choice
    // between the two further down relies on.
    if (before.target == kprintf && before.args[0] && f.count(static_cast<uint32_t>(*before.args[0])))
      overflow.insert(static_cast<uint32_t>(*before.args[0]));
  }
  if (f.size() != 2 || overflow.size() != 1) return not_read("InitTLB32MB", "not one message before Exit(1) and one other");
  KernelLibraryData& d = kernel_library_data();
  d.tlb_overflow_format = *overflow.begin();
  // f holds exactly two addresses in ascending order, so the one that is not the overflow text is
  // the other end: with f = {0x100, 0x200} and overflow 0x100, the sizes text is 0x200.
  d.tlb_sizes_format = *f.begin() == d.tlb_overflow_format ? *f.rbegin() : *f.begin();
  return true;
}

// ---- sceTtyHandler ----------------------------------------------------------------------------

// A kprintf of the handler: its text, and whether a call of another function comes right before
// it on its path (the channel's send or receive call whose failure it reports) or none at all.
struct Diagnostic {
  uint32_t format;
  // Both flags are false for a kprintf that directly follows another kprintf; such a text still
  // counts towards the number of distinct messages for its event.
  bool after_call;
  bool first;
};

// The diagnostics the handler can print for one protocol event: the code walked with a0 = the
// event, its tests of the event worked out. None when the walk is too long or a message is no
// text.
std::optional<std::vector<Diagnostic>> diagnostics_for(const code::CodeSpan& fn, int32_t event, uint32_t kprintf) {
  code::Registers regs;
  // Register 4 is a0, the handler's first argument; giving it a known value lets the walk follow
  // only the branches this event takes.
  regs.r[4].known = event;
  const code::WalkLimits limits{4096, kGameGp, false, 1, true};
  const code::Walk w = code::walk_code(fn.begin, fn, regs, limits);
  // A walk cut short could have missed a message, and the counts made from it later would then
  // prove nothing.
  if (w.exhausted) return std::nullopt;
  std::vector<Diagnostic> out;
  for (const code::Call& c : w.calls) {
    if (c.target != kprintf) continue;
    if (!c.args[0] || !code::text_length(static_cast<uint32_t>(*c.args[0]), kMaxTextLength)) return std::nullopt;
    const bool after = c.previous && w.calls[*c.previous].target != kprintf;
    out.push_back({static_cast<uint32_t>(*c.args[0]), after, !c.previous});
  }
  return out;
}

bool read_tty_handler(uint32_t kprintf) {
  const char* who = "sceTtyHandler";
  const std::optional<code::CodeSpan> fn = code_sites::function_code(who);
  if (!fn) return false;
  // Events 3 and 4 each lead to one message, while events 1 and 2 share a pair, so event 2 is
  // walked only to confirm what event 1 gives.
  const auto send = diagnostics_for(*fn, 3, kprintf), done = diagnostics_for(*fn, 4, kprintf);
  const auto arriving = diagnostics_for(*fn, 1, kprintf), arriving2 = diagnostics_for(*fn, 2, kprintf);
  if (!send || !done || !arriving || !arriving2) return not_read(who, "its code is too long or a message is no text");
  // Picks the texts that have the chosen flag, after_call or first, and answers only when they are
  // one distinct text; none or several give nullopt.
  const auto one = [](const std::vector<Diagnostic>& d, bool after_call) -> std::optional<uint32_t> {
    std::set<uint32_t> f;
    for (const Diagnostic& x : d)
      if (after_call ? x.after_call : x.first) f.insert(x.format);
    return f.size() == 1 ? std::optional<uint32_t>(*f.begin()) : std::nullopt;
  };
  const auto formats_of = [](const std::vector<Diagnostic>& d) {
    std::set<uint32_t> f;
    for (const Diagnostic& x : d) f.insert(x.format);
    return f;
  };
  const std::optional<uint32_t> send_failed = one(*send, true), unfinished = one(*done, false);
  const std::optional<uint32_t> receive_failed = one(*arriving, true), overflow = one(*arriving, false);
  // Counting all texts, flagged or not, rejects a handler with an extra message that one() would
  // not have noticed.
  const bool shapes = formats_of(*send).size() == 1 && formats_of(*done).size() == 1 &&
                      formats_of(*arriving).size() == 2 && formats_of(*arriving) == formats_of(*arriving2);
  if (!shapes || !send_failed || !unfinished || !receive_failed || !overflow)
    return not_read(who, "not one message for events 3 and 4 and two for events 1 and 2, each after its call or first");
  // The set drops duplicates, so a size below 4 means two roles were given the same address.
  if (std::set<uint32_t>{*send_failed, *unfinished, *receive_failed, *overflow}.size() != 4)
    return not_read(who, "two events print the same message");
  KernelLibraryData& d = kernel_library_data();
  d.tty_send_failed = *send_failed;
  d.tty_packet_overflow = *overflow;
  d.tty_receive_failed = *receive_failed;
  d.tty_send_unfinished = *unfinished;
  log_printf("sceTtyHandler: its messages read from the code: %08X %08X %08X %08X", d.tty_send_failed,
             d.tty_packet_overflow, d.tty_receive_failed, d.tty_send_unfinished);
  return true;
}

// ---- printfloat ----------------------------------------------------------------------------------

struct SoftDouble {
  uint32_t dpcmp, dpmul, fix, ftoi;
};

// The doubleword a call passes as its second argument, loaded from a fixed address.
std::optional<uint32_t> second_double(const code::Call& c) {
  const std::optional<code::Load>& l = c.arg_loads[1];
  // The load must be 8 bytes wide, and both of its 4-byte halves must be readable through
  // ram_word.
  if (!l || l->bytes != 8 || !code::ram_word(l->address) || !code::ram_word(l->address + 4)) return std::nullopt;
  // The address is returned, not the value, because KernelLibraryData keeps guest addresses.
  return l->address;
}

bool read_printfloat(uint32_t kprintf) {
  const char* who = "printfloat";
  const std::optional<uint32_t> cmp = function_address("dpcmp"), mul = function_address("dpmul"),
                                fix = function_address("__fixunsdfdi"), ftoi = function_address("ftoi");
  const std::optional<code::CodeSpan> fn = code_sites::function_code(who);
  if (!fn) return false;
  if (!cmp || !mul || !fix || !ftoi) return not_read(who, "the executable does not name its soft-double routines");
  // Each call once, with the call before it on the first path there.
  const code::Walk w = code::walk_code(fn->begin, *fn, {}, {4096, kGameGp, false, 1, false});
  if (w.exhausted) return not_read(who, "its code is too long");
  // True when some call of target has call i directly before it. A call with no predecessor never
  // matches, as an empty optional is unequal to any index.
  const auto follows = [&](size_t i, uint32_t target) {
    for (const code::Call& c : w.calls)
      if (c.target == target && c.previous == i) return true;
    return false;
  };
  // The scale multiplies the mantissa right before its conversion; the lower bound is what the
  // value is compared with before a multiplication that is not that one.
  std::set<uint32_t> scale, bound, mantissa;
  std::optional<size_t> mantissa_call;
  for (size_t i = 0; i < w.calls.size(); ++i) {
    const code::Call& c = w.calls[i];
    // A dpmul followed directly by __fixunsdfdi is the scaling step. An operand that is not a
    // fixed doubleword ends the reading here, whereas an unusable bound below is passed over and
    // caught by the size check.
    if (c.target == *mul && follows(i, *fix)) {
      if (const auto a = second_double(c)) scale.insert(*a);
      else return not_read(who, "the scale is not a constant of the executable");
    }
    if (c.target == *cmp) {
      // Looks for a dpmul directly after this compare that is not itself followed by the
      // conversion; the compare's second operand is then the bound.
      for (size_t j = 0; j < w.calls.size(); ++j)
        if (w.calls[j].target == *mul && w.calls[j].previous == i && !follows(j, *fix))
          if (const auto a = second_double(c)) bound.insert(*a);
    }
    // The mantissa's kprintf is recognised by the conversion, ftoi or __fixunsdfdi, directly
    // before it.
    if (c.target == kprintf && c.previous &&
        (w.calls[*c.previous].target == *ftoi || w.calls[*c.previous].target == *fix) && c.args[0]) {
      mantissa.insert(static_cast<uint32_t>(*c.args[0]));
      // The last match is kept, and the exponent formats are looked for directly after that call.
      mantissa_call = i;
    }
  }
  // Needs a second pass because mantissa_call is settled only when the loop above has ended. A
  // kprintf whose second argument was negated prints a negative exponent, the rest a positive one.
  std::set<uint32_t> negative, positive;
  for (const code::Call& c : w.calls) {
    // mantissa_call is tested first because two empty optionals compare equal: without it, a
    // kprintf with no call before it would pass when no mantissa call was found.
    if (c.target != kprintf || !mantissa_call || c.previous != mantissa_call || !c.args[0]) continue;
    (c.arg_negated[1] ? negative : positive).insert(static_cast<uint32_t>(*c.args[0]));
  }
  const auto text = [](const std::set<uint32_t>& s) { return s.size() == 1 && code::text_length(*s.begin(), kMaxTextLength); };
  // The sizes are checked before the sets are dereferenced, since begin() of an empty set must not
  // be read. Equal addresses would mean one constant was taken for both roles.
  if (scale.size() != 1 || bound.size() != 1 || *scale.begin() == *bound.begin())
    return not_read(who, "not one lower bound and one scale among its soft-double calls");
  if (!text(mantissa) || !text(negative) || !text(positive) || *negative.begin() == *positive.begin())
    return not_read(who, "not one mantissa format and two exponent formats, one for a negated exponent");
  KernelLibraryData& d = kernel_library_data();
  d.printfloat_lower_bound = *bound.begin();
  d.printfloat_scale = *scale.begin();
  d.printfloat_mantissa_format = *mantissa.begin();
  d.printfloat_exponent_format = *positive.begin();
  d.printfloat_negative_exponent_format = *negative.begin();
  log_printf("printfloat: its constants read from the code: lower bound %08X, scale %08X; formats %08X %08X %08X",
             d.printfloat_lower_bound, d.printfloat_scale, d.printfloat_mantissa_format, d.printfloat_exponent_format,
             d.printfloat_negative_exponent_format);
  return true;
}

}  // namespace

void kprintf_library_text(Ctx* ctx, GuestAddr format, uint32_t a1, uint32_t a2, uint32_t a3) {
  if (format == 0) {
    // One flag serves all the texts, so only the first unplaced message is logged until the next
    // reset.
    if (g_unplaced_said.first()) {
      log_printf("kernel library: a message whose text is not placed is not printed");
    }
    return;
  }
  // Loads all four argument registers, with 0 for arguments the caller left out, so the previous
  // contents of a0 to a3 are lost.
  ctx->set_a0(format);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  ctx->set_a3(a3);
  call_game(ctx, game::kprintf);
}

bool printfloat_constants_placed() {
  const KernelLibraryData& d = kernel_library_data();
  // Tests only the two doubles; the three formats may still be 0 when this returns true.
  if (d.printfloat_lower_bound != 0 && d.printfloat_scale != 0) return true;
  if (g_constants_said.first()) {
    log_printf("printfloat: the executable's constants for printing a float are not placed; floats are not printed");
  }
  return false;
}

// Clears both flags together, so each derive function re-arms the logs for the other groups' data
// as well.
void kernel_library_unplaced_said_reset() {
  g_unplaced_said.reset();
  g_constants_said.reset();
}

bool derive_kernel_library_texts() {
  KernelLibraryData& d = kernel_library_data();
  // Cleared before anything can fail, so a second run that fails does not leave addresses from an
  // earlier one.
  d.top_thread_unknown_request = d.tlb_sizes_format = d.tlb_overflow_format = 0;
  kernel_library_unplaced_said_reset();
  const std::optional<uint32_t> kprintf = function_address("kprintf");
  if (!kprintf) {
    log_printf("kernel library: the executable does not name kprintf; its messages are not read from the code");
    return false;
  }
  // Both readers run before the results are combined, so a failure in topThread does not stop
  // InitTLB32MB from being read. A false result can therefore still leave one of the two groups
  // filled in.
  const bool top = read_top_thread(*kprintf);
  const bool tlb = read_init_tlb(*kprintf);
  if (top && tlb)
    log_printf("kernel library: its messages read from the code: topThread %08X, InitTLB32MB %08X and %08X",
               d.top_thread_unknown_request, d.tlb_sizes_format, d.tlb_overflow_format);
  return top && tlb;
}

namespace {
// kprintf's address, or none (said under `who`).
std::optional<uint32_t> kprintf_for(const char* who) {
  const std::optional<uint32_t> kprintf = function_address("kprintf");
  if (!kprintf) log_printf("%s: the executable does not name kprintf; its messages are not read from the code", who);
  return kprintf;
}
}  // namespace

bool derive_tty_handler_texts() {
  KernelLibraryData& d = kernel_library_data();
  d.tty_send_failed = d.tty_packet_overflow = d.tty_receive_failed = d.tty_send_unfinished = 0;
  kernel_library_unplaced_said_reset();
  const std::optional<uint32_t> kprintf = kprintf_for("sceTtyHandler");
  // The && keeps the empty optional from being dereferenced when kprintf has no known address.
  return kprintf && read_tty_handler(*kprintf);
}

bool derive_printfloat_data() {
  KernelLibraryData& d = kernel_library_data();
  // Zero doubles make printfloat_constants_placed() answer false until read_printfloat has found
  // all five addresses.
  d.printfloat_lower_bound = d.printfloat_scale = 0;
  d.printfloat_mantissa_format = d.printfloat_exponent_format = d.printfloat_negative_exponent_format = 0;
  kernel_library_unplaced_said_reset();
  const std::optional<uint32_t> kprintf = kprintf_for("printfloat");
  return kprintf && read_printfloat(*kprintf);
}

}  // namespace gm3::game
