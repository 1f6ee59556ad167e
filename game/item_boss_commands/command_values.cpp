/*
 * Finds the keywords a script command compares its arguments with by reading them out of the
 * executable's code, and logs messages once each. Either read_from_code or place has to supply the
 * texts before match can find anything. Every Note joins one global list, through which tests
 * re-arm them all.
 */
#include "game/item_boss_commands/command_values.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "game/code_data/code_sites.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game::command_values {

namespace {
Note* g_notes = nullptr;
}  // namespace

KeywordTexts::KeywordTexts(const char* command, std::vector<uint32_t> lengths)
    : command_(command), lengths_(std::move(lengths)) {}

// The texts are emptied first, so a failure at any step leaves none from an earlier read.
bool KeywordTexts::read_from_code() {
  reset();
  const std::optional<uint32_t> strcmp_at = code_sites::function_address("strcmp");
  if (!strcmp_at) {
    log_printf("%s: the executable does not name strcmp; its keyword texts are not read from the code, the command "
               "changes nothing",
               command_);
    return false;
  }
  const std::optional<code::CodeSpan> fn = code_sites::function_code(command_);
  if (!fn) return false;
  const std::optional<std::vector<uint32_t>> texts = code_sites::compared_texts(command_, *fn, *strcmp_at, lengths_);
  if (!texts) return false;
  texts_ = *texts;
  return true;
}

std::optional<uint32_t> KeywordTexts::match(const XcmdArgs& args, uint32_t i) const {
  if (texts_.empty()) {
    if (said_.first())
      log_printf("%s: its keyword texts are not read; no keyword matches and the command changes nothing", command_);
    return std::nullopt;
  }
  for (uint32_t k = 0; k < texts_.size(); ++k)
    if (args.equals(i, texts_[k])) return k;
  return std::nullopt;
}

void KeywordTexts::place(std::vector<GuestAddr> texts) {
  texts_ = std::move(texts);
  said_.reset();
}
void KeywordTexts::reset() { place({}); }

// g_notes is constant-initialized, so static Notes may register in any order. The list keeps raw
// addresses, so a Note must outlive any walk over it.
Note::Note() : next_(g_notes) { g_notes = this; }

void Note::say(const char* fmt, ...) {
  if (!said_.first()) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(256, fmt, args);
  va_end(args);
  // Printed through "%s" so that a percent sign in the finished text is not taken as a format.
  log_printf("%s", text.c_str());
}

void Note::reset_all_for_tests() {
  for (Note* n = g_notes; n != nullptr; n = n->next_) n->said_.reset();
}

}  // namespace gm3::game::command_values
