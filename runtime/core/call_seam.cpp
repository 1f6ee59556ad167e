#include "runtime/core/call_seam.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace gm3 {

namespace call_seam_detail {

bool g_doubles_installed = false;
uint64_t g_doubled_calls = 0;

namespace {
struct Installed {
  GuestFn fn;
  std::shared_ptr<const GameDouble> double_fn;
};
// Kept in the order of the functions' addresses, so that a call finds its double by a binary
// search: a test installs a handful, the hostile sweep one for every game function.
std::vector<Installed>& installed() {
  static std::vector<Installed> list;
  return list;
}
// One bit per installed double's function, by a few bits of its address: a call whose bit
// is clear has no double, and the list is not searched.
uint64_t g_double_bits = 0;
inline uint64_t double_bit(GuestFn fn) { return 1ull << ((reinterpret_cast<uintptr_t>(fn) >> 4) & 63); }
void refresh_double_bits() {
  g_double_bits = 0;
  for (const Installed& d : installed()) g_double_bits |= double_bit(d.fn);
}
// The place of fn's double, or where it would go.
std::vector<Installed>::iterator find_installed(GuestFn fn) {
  auto& list = installed();
  return std::lower_bound(list.begin(), list.end(), fn, [](const Installed& d, GuestFn f) {
    return std::less<GuestFn>()(d.fn, f);
  });
}

}  // namespace

bool run_double(Ctx* ctx, GuestFn fn) {
  ++g_doubled_calls;
  if (!(g_double_bits & double_bit(fn))) return false;
  const auto it = find_installed(fn);
  if (it == installed().end() || it->fn != fn) return false;
  // Held while it runs: the double may install or remove doubles itself.
  const std::shared_ptr<const GameDouble> body = it->double_fn;
  (*body)(ctx);
  return true;
}

}  // namespace call_seam_detail

using call_seam_detail::installed;

uint64_t seam_calls_counted() { return call_seam_detail::g_doubled_calls; }

GuestFn find_game_function_by_name(std::string_view name) {
  for (const GuestFunction& f : guest_function_table()) {
    if (f.name && name == f.name) return f.fn;
  }
  for (const GuestFunction& f : build_time_function_rows()) {
    if (f.name && name == f.name) return f.fn;
  }
  for (const GuestLocal& l : build_time_local_functions()) {
    if (name == l.name) return l.fn;
  }
  return nullptr;
}

void install_game_double(GuestFn fn, GameDouble double_fn) {
  auto double_body = std::make_shared<const GameDouble>(std::move(double_fn));
  const auto it = call_seam_detail::find_installed(fn);
  if (it != installed().end() && it->fn == fn)
    it->double_fn = std::move(double_body);
  else
    installed().insert(it, {fn, std::move(double_body)});
  call_seam_detail::refresh_double_bits();
  call_seam_detail::g_doubles_installed = true;
}

bool install_game_double(std::string_view name, GameDouble double_fn) {
  const GuestFn fn = find_game_function_by_name(name);
  if (!fn) return false;
  install_game_double(fn, std::move(double_fn));
  return true;
}

void remove_game_double(GuestFn fn) {
  auto& list = installed();
  std::erase_if(list, [fn](const call_seam_detail::Installed& d) { return d.fn == fn; });
  call_seam_detail::refresh_double_bits();
  call_seam_detail::g_doubles_installed = !list.empty();
}

void remove_all_game_doubles() {
  installed().clear();
  call_seam_detail::refresh_double_bits();
  call_seam_detail::g_doubles_installed = false;
}

}  // namespace gm3
