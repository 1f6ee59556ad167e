// Recording doubles for game functions in tests (the seam is documented in
// runtime/core/call_seam.h). Each double records its call, name and argument registers,
// plus whatever its body chooses to add, then sets its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/call_seam.h"

namespace gm3::test {

// Argument words of a call, in order.
using Words = std::vector<uint32_t>;

struct RecordedCall {
  std::string name;
  uint32_t a[4] = {};  // a0-a3
  uint32_t t[4] = {};  // t0-t3
  uint32_t ra = 0;
  std::vector<uint64_t> extra;  // what the double's body chose to record

  // The first n argument words: a0-a3, then t0-t3 (eight at the most).
  Words args(int n) const;
};

// Every double installed through one GameDoubles is removed when it is destroyed.
class GameDoubles {
 public:
  using Body = std::function<void(Ctx*, RecordedCall&)>;

  GameDoubles() = default;
  GameDoubles(const GameDoubles&) = delete;
  GameDoubles& operator=(const GameDoubles&) = delete;
  ~GameDoubles();

  // Records each call of `name` and sets v0 (sign-extended 32-bit result).
  GameDoubles& stub(std::string_view name, uint32_t v0 = 0);
  // Records each call of `name`, then runs body (which sets the results it wants).
  GameDoubles& stub(std::string_view name, Body body);
  // The same for a function given by its native function (names shared by several copies).
  GameDoubles& stub(GuestFn fn, std::string_view shown_name, Body body);

  const std::vector<RecordedCall>& calls() const { return calls_; }
  // The names of the recorded calls in order.
  std::vector<std::string> names() const;
  // The calls of one function.
  std::vector<RecordedCall> calls_of(std::string_view name) const;
  // The first n argument words of each call of one function, in order.
  std::vector<Words> args_of(std::string_view name, int n) const;
  void clear_calls() { calls_.clear(); }

 private:
  std::vector<GuestFn> installed_;
  std::vector<RecordedCall> calls_;
};

}  // namespace gm3::test
