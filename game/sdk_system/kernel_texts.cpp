// The kernel library's message texts, read from the places its code passes them to kprintf:
// topThread's one message (an unknown request), and InitTLB32MB's two (the entry counts, and
// the overflow that is followed by Exit(1)). The other texts and constants stay unplaced.
#include <optional>
#include <set>

#include "game/code_data/code_sites.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/log.h"

namespace gm3::game {
namespace {

constexpr uint32_t kMaxTextLength = 256;
bool g_unplaced_said = false;
bool g_constants_said = false;

std::optional<uint32_t> function_address(const char* name) {
  const GuestSymbol* s = find_guest_symbol_by_name(name);
  if (s == nullptr || s->kind != 1) return std::nullopt;
  return s->guest_addr;
}

// The distinct texts the walk passes to kprintf as its format.
std::set<uint32_t> formats(const code::Walk& w, uint32_t kprintf) {
  std::set<uint32_t> f;
  for (const code::Call& c : w.calls)
    if (c.target == kprintf && c.args[0] && code::text_length(static_cast<uint32_t>(*c.args[0]), kMaxTextLength))
      f.insert(static_cast<uint32_t>(*c.args[0]));
  return f;
}

bool not_read(const char* who, const char* why) {
  log_printf("%s: its messages are not read from the code (%s); they are not printed", who, why);
  return false;
}

bool read_top_thread(uint32_t kprintf) {
  const std::optional<code::Walk> w = code_sites::walk_function("topThread");
  if (!w) return false;
  const std::set<uint32_t> f = formats(*w, kprintf);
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
  std::set<uint32_t> overflow;
  for (const code::Call& c : w->calls) {
    if (c.target != *exit || c.args[0] != 1 || !c.previous) continue;
    const code::Call& before = w->calls[*c.previous];
    if (before.target == kprintf && before.args[0] && f.count(static_cast<uint32_t>(*before.args[0])))
      overflow.insert(static_cast<uint32_t>(*before.args[0]));
  }
  if (f.size() != 2 || overflow.size() != 1) return not_read("InitTLB32MB", "not one message before Exit(1) and one other");
  KernelLibraryData& d = kernel_library_data();
  d.tlb_overflow_format = *overflow.begin();
  d.tlb_sizes_format = *f.begin() == d.tlb_overflow_format ? *f.rbegin() : *f.begin();
  return true;
}

}  // namespace

void kprintf_library_text(Ctx* ctx, GuestAddr format, uint32_t a1, uint32_t a2, uint32_t a3) {
  if (format == 0) {
    if (!g_unplaced_said) {
      g_unplaced_said = true;
      log_printf("kernel library: a message whose text is not placed is not printed");
    }
    return;
  }
  ctx->set_a0(format);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  ctx->set_a3(a3);
  call_game(ctx, game::kprintf);
}

bool printfloat_constants_placed() {
  const KernelLibraryData& d = kernel_library_data();
  if (d.printfloat_lower_bound != 0 && d.printfloat_scale != 0) return true;
  if (!g_constants_said) {
    g_constants_said = true;
    log_printf("printfloat: the executable's constants for printing a float are not placed; floats are not printed");
  }
  return false;
}

void kernel_library_unplaced_said_reset() { g_unplaced_said = g_constants_said = false; }

bool derive_kernel_library_texts() {
  KernelLibraryData& d = kernel_library_data();
  d.top_thread_unknown_request = d.tlb_sizes_format = d.tlb_overflow_format = 0;
  kernel_library_unplaced_said_reset();
  const std::optional<uint32_t> kprintf = function_address("kprintf");
  if (!kprintf) {
    log_printf("kernel library: the executable does not name kprintf; its messages are not read from the code");
    return false;
  }
  const bool top = read_top_thread(*kprintf);
  const bool tlb = read_init_tlb(*kprintf);
  if (top && tlb)
    log_printf("kernel library: its messages read from the code: topThread %08X, InitTLB32MB %08X and %08X",
               d.top_thread_unknown_request, d.tlb_sizes_format, d.tlb_overflow_format);
  return top && tlb;
}

}  // namespace gm3::game
