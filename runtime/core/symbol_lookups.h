// The names asked of the executable's symbol table, recorded for the test program: it compares
// every name the game asked in a whole run of its tests with the names the executable has.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace gm3 {

// Every lookup by name tells its name here (the symbol table's lookups, DataSymbol's and the mod
// host's); nothing is kept unless recording is on or a capture lives.
void note_symbol_lookup(std::string_view name);

// Starts recording, with nothing recorded yet. A process forked while recording (the hostile
// sweep's children) adds the names it asks to `child_names_file`, one a line, which the
// recording reads back with its own.
void symbol_lookups_start(const std::string& child_names_file);
void symbol_lookups_stop();
bool symbol_lookups_recording();
// The names asked since the start, by this process and its children.
std::set<std::string> symbol_lookups_asked();

// While one lives, the names asked go to it alone, not to the recording: for a test that asks
// names on purpose that are not the game's, or that looks at what one piece of code asks.
// Captures nest (the innermost takes the names); on the thread that runs the tests.
class SymbolLookupCapture {
 public:
  SymbolLookupCapture();
  ~SymbolLookupCapture();
  SymbolLookupCapture(const SymbolLookupCapture&) = delete;
  SymbolLookupCapture& operator=(const SymbolLookupCapture&) = delete;
  const std::set<std::string>& names() const { return names_; }

 private:
  friend void note_symbol_lookup(std::string_view name);
  std::set<std::string> names_;
  SymbolLookupCapture* outer_;
};

}  // namespace gm3
