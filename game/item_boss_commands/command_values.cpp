#include "game/item_boss_commands/command_values.h"

#include <cstdarg>
#include <string>

#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game::command_values {

namespace {
Note* g_notes = nullptr;
}  // namespace

GuestAddr GameText::addr() const {
  if (const GuestSymbol* s = find_guest_symbol_by_name(symbol_)) return s->guest_addr;
  log_printf("the executable does not name the game text %s; the keyword matches nothing", symbol_);
  return 0;
}

Note::Note() : next_(g_notes) { g_notes = this; }

void Note::say(const char* fmt, ...) {
  if (said_) return;
  said_ = true;
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(256, fmt, args);
  va_end(args);
  log_printf("%s", text.c_str());
}

void Note::reset_all_for_tests() {
  for (Note* n = g_notes; n != nullptr; n = n->next_) n->said_ = false;
}

}  // namespace gm3::game::command_values
