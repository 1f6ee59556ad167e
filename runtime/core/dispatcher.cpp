#include "runtime/core/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/call_seam.h"
#include "runtime/core/fatal.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/symbol_lookups.h"
#include "runtime/core/startup.h"

namespace gm3 {
uint64_t dispatcher_detail::g_table_version = 0;

namespace {

std::vector<GuestFunction>& table_storage() {
  static std::vector<GuestFunction> rows(build_time_function_rows().begin(), build_time_function_rows().end());
  return rows;
}

// The table in force, read without locks on every dispatch. The addresses are kept apart
// as well, packed, so that the search touches as few cache lines as possible.
const GuestFunction* g_table = nullptr;
size_t g_table_size = 0;
bool g_table_ready = false;
std::vector<uint32_t>& address_storage() {
  static std::vector<uint32_t> addresses;
  return addresses;
}
const uint32_t* g_addresses = nullptr;

std::vector<GuestSymbol>& symbol_storage() {
  static std::vector<GuestSymbol> symbols;
  return symbols;
}
std::vector<std::string>& symbol_names() {
  static std::vector<std::string> names;
  return names;
}

// A bucket index over the sorted addresses: the span from the first to the last address is
// cut into at most 2 x n buckets of 2^g_bucket_shift bytes, and g_buckets[b] is the first row
// whose address is not below the start of bucket b. A lookup reads its bucket's two bounds
// and searches the few rows between them, so it takes a handful of steps whatever the size
// of the table.
std::vector<uint32_t>& bucket_storage() {
  static std::vector<uint32_t> buckets;
  return buckets;
}
const uint32_t* g_buckets = nullptr;
uint32_t g_first_address = 0;
uint32_t g_span = 0;  // last address - first address
int g_bucket_shift = 0;

void build_buckets(const std::vector<uint32_t>& sorted) {
  std::vector<uint32_t>& buckets = bucket_storage();
  buckets.clear();
  g_first_address = sorted.empty() ? 0 : sorted.front();
  g_span = sorted.empty() ? 0 : sorted.back() - sorted.front();
  g_bucket_shift = 0;
  const uint64_t most = 2 * static_cast<uint64_t>(sorted.size()) + 1;
  while ((static_cast<uint64_t>(g_span) >> g_bucket_shift) + 1 > most) ++g_bucket_shift;
  const uint64_t count = (static_cast<uint64_t>(g_span) >> g_bucket_shift) + 1;
  buckets.resize(count + 1);
  size_t row = 0;
  for (uint64_t b = 0; b < count; ++b) {
    const uint64_t start = static_cast<uint64_t>(g_first_address) + (b << g_bucket_shift);
    while (row < sorted.size() && sorted[row] < start) ++row;
    buckets[b] = static_cast<uint32_t>(row);
  }
  buckets[count] = static_cast<uint32_t>(sorted.size());
  g_buckets = buckets.data();
}

void publish_table() {
  const std::vector<GuestFunction>& rows = table_storage();
  std::vector<uint32_t>& addresses = address_storage();
  addresses.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) addresses[i] = static_cast<uint32_t>(rows[i].guest_addr);
  build_buckets(addresses);
  g_table = rows.data();
  g_addresses = addresses.data();
  g_table_size = rows.size();
  g_table_ready = true;
  ++dispatcher_detail::g_table_version;
}

[[noreturn]] void fatal_stop() { fatal_abort(); }

}  // namespace

namespace {
// The table record starting at addr, or null.
const GuestFunction* table_row_at(uint32_t addr) {
  if (!g_table_ready) publish_table();
  // The first row whose address is not below addr (unsigned 32-bit compare) lies in addr's
  // bucket or is the first row of the next one, whose address is above addr.
  const uint32_t offset = addr - g_first_address;
  if (g_table_size == 0 || offset > g_span) return nullptr;
  const uint32_t bucket = offset >> g_bucket_shift;
  const uint32_t* p = g_addresses + g_buckets[bucket];
  size_t len = g_buckets[bucket + 1] - g_buckets[bucket];
  while (len > 0) {
    const size_t half = len >> 1;
    if (p[half] < addr) {
      p += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  if (p == g_addresses + g_table_size || *p != addr) return nullptr;
  return &g_table[p - g_addresses];
}

void calls_nothing(Ctx* ctx) { ctx->set_v0(0); }
}  // namespace

const GuestFunction* dispatcher_detail::FindGuestFunction::operator()(CodeAddr addr) const {
  return table_row_at(addr.value());
}

GuestFunction find_guest_function_from_data(uint32_t word) {
  if (const GuestFunction* f = table_row_at(word)) return *f;
  return {word, &calls_nothing, nullptr};
}

namespace {
CallFallback g_call_fallback = nullptr;

const GuestFunction* find_fallback(uint32_t addr) { return g_call_fallback ? g_call_fallback(addr) : nullptr; }
}  // namespace

void register_call_fallback(CallFallback fallback) { g_call_fallback = fallback; }

namespace {
void call_guest_at(Ctx* ctx, uint32_t addr) {
  if (const GuestFunction* f = table_row_at(addr)) return call_game(ctx, f->fn);
  if (const GuestFunction* t = find_fallback(addr)) return t->fn(ctx);
  std::fprintf(stderr, "FATAL: call to unknown address %08X (no zidaroiled function starts there)\n", addr);
  fatal_stop();
}
}  // namespace

void dispatcher_detail::CallGuest::operator()(Ctx* ctx, CodeAddr code) const { call_guest_at(ctx, code.value()); }

void dispatcher_detail::CallGuestIndirect::operator()(Ctx* ctx, CodeAddr code) const {
  const uint32_t target = code.value();
  if (target == kThreadReturnSentinel) {
    exit_thread_on_return(ctx);
    return;
  }
  if (const GuestFunction* f = table_row_at(target)) return call_game(ctx, f->fn);
  if (const GuestFunction* t = find_fallback(target)) return t->fn(ctx);
  std::fprintf(stderr, "FATAL: indirect call to %08X has no zidaroiled entry (ra=%08X). Add it as an entry point.\n",
               target, ctx->ra());
  fatal_stop();
}

bool guest_code_at(uint32_t addr) { return table_row_at(addr) != nullptr || find_fallback(addr) != nullptr; }

namespace {
LogOnceSet g_said_no_code;
}  // namespace

bool call_guest_from_data(Ctx* ctx, uint32_t target, const char* who) {
  // One lookup of the target. The thread-return sentinel names no code: only the code's own
  // return to it ends a thread, never a word of data that holds it (in a handler or a callback
  // the kernel could not even switch away).
  if (const GuestFunction* f = table_row_at(target)) {
    call_game(ctx, f->fn);
    return true;
  }
  if (const GuestFunction* t = find_fallback(target)) {
    t->fn(ctx);
    return true;
  }
  log_once(g_said_no_code, who, "game data names %08X, where no code starts; that call is left out", target);
  ctx->set_v0(0);
  return false;
}

void reset_dispatcher_reports_for_tests() { g_said_no_code.reset(); }

void dispatcher_detail::CallGuestThunk::operator()(Ctx* ctx, CodeAddr addr) const { call_guest_at(ctx, addr.value()); }

void guest_break(Ctx*, uint32_t addr) { log_printf("BREAK at %08X", addr); }

std::span<const GuestFunction> guest_function_table() {
  if (!g_table_ready) publish_table();
  return {g_table, g_table_size};
}

uint64_t dispatcher_detail::publish_table_version() {
  if (!g_table_ready) publish_table();
  return g_table_version;
}

void install_guest_function_table(std::vector<GuestFunction> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const GuestFunction& a, const GuestFunction& b) {
    return static_cast<uint32_t>(a.guest_addr) < static_cast<uint32_t>(b.guest_addr);
  });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const GuestFunction& a, const GuestFunction& b) {
                           return static_cast<uint32_t>(a.guest_addr) == static_cast<uint32_t>(b.guest_addr);
                         }),
             rows.end());
  table_storage() = std::move(rows);
  publish_table();
}

size_t install_guest_tables(std::vector<GuestSymbol> symbols) {
  // Keep our own copies of the names: the caller's buffer may go away.
  auto& names = symbol_names();
  names.clear();
  names.reserve(symbols.size());
  for (GuestSymbol& s : symbols) {
    names.emplace_back(s.name ? s.name : "");
  }
  for (size_t i = 0; i < symbols.size(); ++i) symbols[i].name = names[i].c_str();
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const GuestSymbol& a, const GuestSymbol& b) { return a.guest_addr < b.guest_addr; });
  symbol_storage() = std::move(symbols);

  // Build-time rows first: where a symbol lands on an address the lists already give, the
  // list's row stays. A name the game uses for several functions (Copy, setup, ...) binds
  // every function symbol of that name.
  std::vector<GuestFunction> rows(build_time_function_rows().begin(), build_time_function_rows().end());
  size_t unplaced = 0;
  for (const GuestLocal& local : build_time_local_functions()) {
    bool placed = false;
    for (const GuestSymbol& s : symbol_storage()) {
      if (s.kind == 1 && std::string_view(s.name) == local.name) {
        rows.push_back({s.guest_addr, local.fn, local.name});
        placed = true;
      }
    }
    if (!placed) ++unplaced;
  }
  install_guest_function_table(std::move(rows));
  return unplaced;
}

std::span<const GuestSymbol> guest_symbol_table() { return symbol_storage(); }

const GuestSymbol* find_guest_symbol_by_name(std::string_view name) {
  note_symbol_lookup(name);
  for (const GuestSymbol& s : symbol_storage()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

void end_for_missing_symbol(std::string_view name) {
  log_printf("%s has no symbol %.*s, which the game needs here, so the game ends (use SLUS_274.81 from the game's disc)",
             startup_options().image_path.c_str(), static_cast<int>(name.size()), name.data());
  end_with_error();
}

void guest_function_not_built(const char* name) {
  std::fprintf(stderr, "FATAL: %s is not built yet\n", name);
  fatal_stop();
}

}  // namespace gm3
