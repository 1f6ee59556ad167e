// The guest function table and the dispatcher that turns a guest address into a
// call of the native function that stands for the guest code starting there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/core/ctx.h"

namespace gm3 {

using GuestFn = void (*)(Ctx*);

struct GuestFunction {
  uint64_t guest_addr;  // 32-bit guest address of the function's first instruction
  GuestFn fn;
  const char* name;
};

struct GuestSymbol {
  uint32_t guest_addr;
  uint32_t size;
  uint64_t kind;  // 1 = function, 0 = data
  const char* name;
};

// The game's entry and the size of its function table.
constexpr uint32_t kGuestEntryPoint = 0x01810008;
constexpr uint32_t kGuestFunctionCount = 2634;

// The return address a guest thread's entry function receives; jumping to it ends the thread.
constexpr uint32_t kThreadReturnSentinel = 0xFFFFFFF0;

// A guest address of code that the recompiled code itself names: a literal or a named
// constant. Only a constant expression makes one (the constructor is consteval), so a word read
// from guest memory can never become one: the calls below that stop the runtime where no code
// starts take only this type, and a word of guest memory reaches code through
// call_guest_from_data alone. The compiler checks the rule at every call.
//
// A copy of one is a constant expression too (its copy constructor is consteval), so that no
// word becomes one by its bytes: the class is not trivially copyable (std::bit_cast refuses it),
// and the copy out of bytes written into one (memcpy, a union's other member, a reinterpret_cast
// of a word's address) is made at run time, which the compiler refuses. It cannot be assigned.
class CodeAddr {
 public:
  // Implicit, so that a call reads call_guest(ctx, kGuestEntryPoint).
  consteval CodeAddr(uint32_t addr) : addr_(addr) {}  // NOLINT(google-explicit-constructor)
  consteval CodeAddr(const CodeAddr& other) : addr_(other.addr_) {}
  CodeAddr& operator=(const CodeAddr&) = delete;
  constexpr uint32_t value() const { return addr_; }

 private:
  uint32_t addr_;
};

// The calls that take a CodeAddr are objects whose address cannot be taken, so that no cast of
// a pointer to one calls it with a plain word: a pointer to the object is refused (its operator&
// is deleted), and a pointer to its member function cannot be cast to a function's.
namespace dispatcher_detail {
struct CallGuest {
  void operator()(Ctx* ctx, CodeAddr addr) const;
  const CallGuest* operator&() const = delete;
};
struct CallGuestIndirect {
  void operator()(Ctx* ctx, CodeAddr target) const;
  const CallGuestIndirect* operator&() const = delete;
};
struct CallGuestThunk {
  void operator()(Ctx* ctx, CodeAddr addr) const;
  const CallGuestThunk* operator&() const = delete;
};
struct FindGuestFunction {
  const GuestFunction* operator()(CodeAddr addr) const;
  const FindGuestFunction* operator&() const = delete;
};
}  // namespace dispatcher_detail

// call_guest(ctx, addr): runs the guest code that starts at addr on ctx. Fatal when no function
// starts there: the code named an address where it has no function.
inline constexpr dispatcher_detail::CallGuest call_guest{};
// call_guest_indirect(ctx, target): the same for a computed jump of the recompiled code to an
// address it names, with the thread-return sentinel first: the code's own return to it ends the
// thread.
inline constexpr dispatcher_detail::CallGuestIndirect call_guest_indirect{};
// Whether guest code starts at addr (a function of the table or one the fallback serves): a
// target read from game data that may be damaged is looked at before it is called.
bool guest_code_at(uint32_t addr);
// Calls the guest code that a word of guest memory names (a jump or command table, a callback
// in a record, a thread entry or a handler the game registered: damaged data can overwrite any
// of them); a word that names no code calls nothing, sets v0 to 0 and is said once for `who`,
// the caller (where the console would jump into data): false then. The thread-return sentinel
// is such a word here: a word of data never ends a thread.
bool call_guest_from_data(Ctx* ctx, uint32_t target, const char* who);
// The calls left out can be said again (tests).
void reset_dispatcher_reports_for_tests();
// call_guest_thunk(ctx, addr): control running on from the end of one function into the next
// one's first instruction.
inline constexpr dispatcher_detail::CallGuestThunk call_guest_thunk{};
// The BREAK instruction: logged, and execution goes on.
void guest_break(Ctx* ctx, uint32_t addr);

// Guest addresses served outside the function table (the mod host's script-command
// trampolines): the fallback answers a record for such an address, or null. Asked after
// a miss of the table, before the miss is fatal. Registering again replaces it.
using CallFallback = const GuestFunction* (*)(uint32_t addr);
void register_call_fallback(CallFallback fallback);

// find_guest_function(addr): the exact table record starting at addr, an address the code
// names, or null.
inline constexpr dispatcher_detail::FindGuestFunction find_guest_function{};
// The table record starting where a word of guest memory points, looked up without calling
// it. Never null: where no function starts, a record whose name is null and whose fn calls
// nothing and sets v0 to 0, so that a damaged word cannot reach a null function.
GuestFunction find_guest_function_from_data(uint32_t word);

// The table in force (sorted, strictly ascending).
std::span<const GuestFunction> guest_function_table();
// Counts the installs of the table in force (1 for the build-time table): what is cached
// about the table is looked up again when it changes. Read on every access of a variable
// placed by symbol, so inline: 0 only until the table is first published.
namespace dispatcher_detail {
extern uint64_t g_table_version;
uint64_t publish_table_version();
}  // namespace dispatcher_detail
inline uint64_t guest_function_table_version() {
  const uint64_t version = dispatcher_detail::g_table_version;
  if (version != 0) [[likely]] return version;
  return dispatcher_detail::publish_table_version();
}
// The rows built into the program from the game folders' functions.inc lists.
std::span<const GuestFunction> build_time_function_rows();
// Functions the lists know only by name; their addresses come from the executable's symbols.
struct GuestLocal {
  const char* name;
  GuestFn fn;
};
std::span<const GuestLocal> build_time_local_functions();

// Replaces the table in force: the rows are sorted by address; a repeated address keeps
// its first row. Used once by start-up after reading the executable's symbols, and by tests.
void install_guest_function_table(std::vector<GuestFunction> rows);
// The table in force merged from the build-time rows and the executable's symbol table:
// functions known only by name get a row at every function symbol of their name. Returns
// how many of them found no symbol (all of them for an executable without symbols).
size_t install_guest_tables(std::vector<GuestSymbol> symbols);

// The guest symbol table (ascending by address); empty without a symbol table.
std::span<const GuestSymbol> guest_symbol_table();
const GuestSymbol* find_guest_symbol_by_name(std::string_view name);
// The executable in use lacks the data symbol `name` that the game needs now: one sentence
// names the symbol and the file, and the program ends cleanly with exit code 1 (end_with_error).
[[noreturn]] void end_for_missing_symbol(std::string_view name);

// Shared body of GUEST_PENDING entries.
[[noreturn]] void guest_function_not_built(const char* name);

}  // namespace gm3
