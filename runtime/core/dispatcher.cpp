#include "runtime/core/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/call_seam.h"
#include "runtime/core/fatal.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"

namespace gm3 {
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
uint64_t g_table_version = 0;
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

void publish_table() {
  const std::vector<GuestFunction>& rows = table_storage();
  std::vector<uint32_t>& addresses = address_storage();
  addresses.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) addresses[i] = static_cast<uint32_t>(rows[i].guest_addr);
  g_table = rows.data();
  g_addresses = addresses.data();
  g_table_size = rows.size();
  g_table_ready = true;
  ++g_table_version;
}

[[noreturn]] void fatal_stop() { fatal_abort(); }

}  // namespace

const GuestFunction* find_guest_function(uint32_t addr) {
  if (!g_table_ready) publish_table();
  // First record whose address is not below addr (unsigned 32-bit compare).
  // Binary search without data-dependent branches: the halving step is a conditional move.
  size_t n = g_table_size;
  if (n == 0) return nullptr;
  const uint32_t* base = g_addresses;
  while (n > 1) {
    const size_t half = n / 2;
    base += static_cast<size_t>(base[half - 1] < addr) * half;
    n -= half;
  }
  if (*base != addr) return nullptr;
  return &g_table[base - g_addresses];
}

namespace {
CallFallback g_call_fallback = nullptr;

const GuestFunction* find_fallback(uint32_t addr) { return g_call_fallback ? g_call_fallback(addr) : nullptr; }
}  // namespace

void register_call_fallback(CallFallback fallback) { g_call_fallback = fallback; }

void call_guest(Ctx* ctx, uint32_t addr) {
  if (const GuestFunction* f = find_guest_function(addr)) return call_game(ctx, f->fn);
  if (const GuestFunction* t = find_fallback(addr)) return t->fn(ctx);
  std::fprintf(stderr, "FATAL: call to unknown address %08X (no zidaroiled function starts there)\n", addr);
  fatal_stop();
}

void call_guest_indirect(Ctx* ctx, uint32_t target) {
  if (target == kThreadReturnSentinel) {
    exit_thread_on_return(ctx);
    return;
  }
  if (const GuestFunction* f = find_guest_function(target)) return call_game(ctx, f->fn);
  if (const GuestFunction* t = find_fallback(target)) return t->fn(ctx);
  std::fprintf(stderr, "FATAL: indirect call to %08X has no zidaroiled entry (ra=%08X). Add it as an entry point.\n",
               target, ctx->ra());
  fatal_stop();
}

void call_guest_thunk(Ctx* ctx, uint32_t addr) { return call_guest(ctx, addr); }

void guest_break(Ctx*, uint32_t addr) { log_printf("BREAK at %08X", addr); }

std::span<const GuestFunction> guest_function_table() {
  if (!g_table_ready) publish_table();
  return {g_table, g_table_size};
}

uint64_t guest_function_table_version() {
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
  for (const GuestSymbol& s : symbol_storage()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

void guest_function_not_built(const char* name) {
  std::fprintf(stderr, "FATAL: %s is not built yet\n", name);
  fatal_stop();
}

}  // namespace gm3
