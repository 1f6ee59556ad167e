// Messages of a part of the game said once each, known by the message itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "runtime/core/log.h"

namespace gm3 {

// Messages each logged the first time it is met, each known by the message itself: who says it
// (the routine or the part of the game that begins the line, "who: ...") and its format, never
// its arguments. So a message is said once whatever numbers it carries, a routine's two messages
// are two, and one message said from two places is one. A part of the game keeps one set for
// all its messages; forget() lets one of them speak again (what it reports was looked at anew),
// reset() all of them (a test). Callable from any thread. A message met again and again (a fault
// of each record of a long walk) is found said without a lock or an allocation: each thread
// keeps the last few keys it found said in a set, valid while the set has not forgotten any.
class LogOnceSet {
 public:
  LogOnceSet();
  LogOnceSet(const LogOnceSet&) = delete;
  LogOnceSet& operator=(const LogOnceSet&) = delete;
  // True for exactly one caller the first time (who, message) is met.
  bool first(std::string_view who, std::string_view message);
  // Logs "<who>: <text>" (the text alone when who is empty) the first time it is met: a text
  // with no arguments, taken as it stands (no format).
  void say(std::string_view who, std::string_view text);
  void forget(std::string_view who, std::string_view message);
  void reset();

 private:
  std::mutex mutex_;
  std::unique_ptr<std::set<std::string>> said_;  // made at the first message
  // Names this set's state: new for each set and at each forget() or reset(), so that the keys a
  // thread keeps from before are no longer taken as said.
  std::atomic<uint64_t> era_;
};

// printf-style, as log_printf: logs "<who>: <message>" (the message alone when who is empty) the
// first time `said` meets this who and this format; the arguments are not part of the key.
void log_once(LogOnceSet& said, const char* who, const char* fmt, ...) GM3_PRINTF(3, 4);

}  // namespace gm3
