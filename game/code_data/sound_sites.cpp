/*
 * Finds the guest addresses of the sound and panic code's texts, tables and counters by walking
 * the functions that use them, and hands those addresses out on request. A derive function first
 * clears its old result, then walks the code, checks that the findings leave one candidate, and
 * stores it in the shared state `g`. The address getters return 0 for anything not found and log
 * that once until the next derivation. Upload counts differ: without an address they are kept in
 * `g` itself, so their users can read and write them either way. The derivations must therefore
 * run after the code is loaded and before the getters are relied on.
 */
#include "game/code_data/sound_sites.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/main/game_state.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"

namespace gm3::game::sound_sites {
namespace {

constexpr const char* kEffectLoader = "SdLoadSEProc";
constexpr const char* kSequenceLoader = "SdLoadSQProc";
constexpr const char* kStreamStart = "SdPlayStream";
constexpr const char* kPanicUpdate = "PanicUpdate";
constexpr const char* kPanicSound = "PanicSound";
constexpr const char* kSoundEnd = "EventSoundEnd";

// The suffix lengths of parts 1 to 3.
constexpr uint32_t kEffectSuffixChars[3] = {4, 3, 3};
constexpr uint32_t kSequenceSuffixChars[3] = {3, 3, 3};
// Table distances from the state that opens part 1: parts 2 and 3 open 3 and 6 states later,
// the part-3 read (9), the chunk to the I/O processor (10) and the copy's end (12) follow.
constexpr uint32_t kOpenStep = 3, kPart3Read = 8, kChunk = 9, kCopyEnd = 11;
// Upper bound on the words taken from a dispatch table, in case the data after the table also
// looks like addresses in the function.
constexpr uint32_t kMaxTableWords = 64;
// The two folder texts are told apart by length alone: 15 characters for names that begin with a
// digit, 16 for the rest.
constexpr uint32_t kFolderDigitChars = 15, kFolderChars = 16;
constexpr uint32_t kFreezeNameChars = 8;
constexpr uint32_t kBankFileChars = 6;
constexpr uint32_t kHeartbeatWords = 5;
constexpr int32_t kStoppedSounds[3] = {36, 67, 69};

// The limits for one case match kCaseLimits with gp added. Jump tables are not followed, so the
// walk of one case does not enter the others through a table.
constexpr code::WalkLimits kCaseWalk{4096, kGameGp, false, 4};

// An address of 0 means "not read" throughout, which is why a default-constructed State is also
// the state before any derivation.
struct State {
  LoaderData effects, sequences;
  GuestAddr folder_digit = 0, folder = 0, freeze_name = 0, beat_interval = 0, beat_param = 0, bank_file = 0;
  int32_t kept[2][2] = {};  // [loader][transed]
};
State g;

// What a use of a value not read from the code says, once until the value is read anew.
constexpr const char* kNoEffectSuffixes = "the file-name suffixes are not known; no sound-effect bank is loaded";
constexpr const char* kNoSequenceSuffixes = "the file-name suffixes are not known; no sequence is loaded";
constexpr const char* kNoFolders = "the stream folders are not known; no stream is started";
constexpr const char* kNoFreezeName = "the bank name that freezes it is not known; no bank name freezes it";
constexpr const char* kNoHeartbeat = "the heartbeat tables are not known; no heartbeat sounds";
constexpr const char* kNoBankFile =
    "the panic sounds' bank file is not known; they are not stopped by its name (the stop of every sound that "
    "follows ends them)";
// Entries are a function name paired with a message. A derive function forgets its own pair, so a
// use after a new failed read is logged again.
LogOnceSet g_said;

LoaderData& data_of(Loader l) { return l == Loader::kEffects ? g.effects : g.sequences; }
const char* name_of(Loader l) { return l == Loader::kEffects ? kEffectLoader : kSequenceLoader; }

// Reads up to the terminating zero, so check first that the address holds a text of bounded
// length.
std::string text_at(GuestAddr a) { return reinterpret_cast<const char*>(guest_ram_ptr(a)); }

// The address of a function the code calls, 0 when neither the executable nor the program
// places it.
uint32_t function_address(const char* name) { return code_sites::function_address(name).value_or(0); }

// The constant text a call appends to a buffer: strcat's second argument, or the last of
// sprintf(buffer, "%s%s", text, constant).
std::optional<GuestAddr> appended(const code::Call& c, uint32_t strcat_at, uint32_t sprintf_at) {
  // An unplaced function has address 0 here. Without this line a call with target 0 would match a
  // strcat or sprintf that was never found.
  if (c.target == 0) return std::nullopt;
  if (c.target == strcat_at && c.args[1]) return static_cast<GuestAddr>(*c.args[1]);
  // The format's length is bounded before it is read as a string. Any format other than "%s%s" is
  // ignored, because argument 3 is the appended part only with that one.
  if (c.target == sprintf_at && c.args[1] && c.args[3] && code::text_length(static_cast<uint32_t>(*c.args[1]), 8) &&
      text_at(static_cast<uint32_t>(*c.args[1])) == "%s%s")
    return static_cast<GuestAddr>(*c.args[3]);
  return std::nullopt;
}

// Returns false so that a derive function can log its failure and leave in one statement.
bool say_not_read(const char* who, const char* what, const std::string& why, const char* safe) {
  log_printf("%s: %s not read from the code (%s); %s", who, what, why.c_str(), safe);
  return false;
}

// A loader's state dispatch: the jump table whose words lead into the function, and what one
// case block does.
struct Dispatch {
  code::CodeSpan fn;
  code::IndirectJump jump;
  std::vector<GuestAddr> words;
  std::map<GuestAddr, code::Walk> blocks;
  // Walks a case on first request, starting with the register values at the jump, and keeps the
  // result, since several table words may lead to one case. References handed out stay valid when
  // further cases are added, because a std::map does not move its elements; read_upload_counts
  // holds three at once.
  const code::Walk& block(GuestAddr at) {
    auto it = blocks.find(at);
    if (it == blocks.end()) it = blocks.emplace(at, code::walk_code(at, fn, jump.regs, kCaseWalk)).first;
    return it->second;
  }
};

// On failure `why` receives the reason; on success it is left alone, and read_suffixes relies on
// that by treating an empty `why` as "no fault so far".
std::optional<Dispatch> dispatch_of(const char* who, std::string& why) {
  const std::optional<code::CodeSpan> fn = code_sites::function_code(who);
  if (!fn) {
    why = "the executable does not name its code";
    return std::nullopt;
  }
  const std::optional<code::Walk> whole = code_sites::walk_code_of(who, *fn);
  if (!whole) {
    why = "its code is too long to read";
    return std::nullopt;
  }
  std::optional<Dispatch> found;
  for (const code::IndirectJump& j : whole->jumps) {
    // A table counts as the state dispatch when its first word leads back into this function. A
    // word that cannot be read is taken as 0.
    if (!j.via_table || !fn->contains(code::ram_word(*j.via_table).value_or(0))) continue;
    // With two such tables nothing shows which one is indexed by the loader's state, so neither is
    // used.
    if (found) {
      why = "two jumps through tables";
      return std::nullopt;
    }
    found = Dispatch{*fn, j, {}, {}};
    // No table length is looked up: the table ends at the first word that is unreadable or points
    // outside the function, or after 64 words.
    for (uint32_t k = 0; k < kMaxTableWords; ++k) {
      const std::optional<uint32_t> w = code::ram_word(*j.via_table + 4 * k);
      if (!w || !fn->contains(*w)) break;
      found->words.push_back(*w);
    }
  }
  if (!found) why = "no jump through a table of its states";
  return found;
}

// The state that opens part 1 (its table index) and the three suffix texts: the cases that
// append one constant text to the name and open the file, three states apart.
struct Opens {
  uint32_t first = 0;
  std::array<GuestAddr, 3> suffix{};
};
// Goes through the states in table order and keeps those whose case calls FlReqOpen. Openers at
// indexes 1, 4 and 7 are accepted with `first` = 1; openers at 1, 4 and 8, or a fourth one, are
// refused.
std::optional<Opens> opens_of(Dispatch& d, std::string& why) {
  const uint32_t strcat_at = function_address("strcat"), sprintf_at = function_address("sprintf");
  const uint32_t open_at = function_address("FlReqOpen");
  // Either strcat or sprintf is enough, since the name may be built with one or the other, but
  // without FlReqOpen no opening case can be recognised.
  if (open_at == 0 || (strcat_at == 0 && sprintf_at == 0)) {
    why = "the executable does not name FlReqOpen, strcat or sprintf";
    return std::nullopt;
  }
  std::vector<std::pair<uint32_t, GuestAddr>> opens;  // table index, suffix
  std::set<GuestAddr> seen;
  for (uint32_t k = 0; k < d.words.size(); ++k) {
    const GuestAddr at = d.words[k];
    const code::Walk& w = d.block(at);
    if (w.exhausted || !w.calls_function(open_at)) continue;
    // A set, because paths that meet again can record the same call more than once; the same text
    // seen twice still counts as one.
    std::set<GuestAddr> texts;
    for (const code::Call& c : w.calls)
      if (const std::optional<GuestAddr> t = appended(c, strcat_at, sprintf_at)) texts.insert(*t);
    if (texts.size() != 1) {
      why = "a case that opens a file appends " + std::to_string(texts.size()) + " constant texts";
      return std::nullopt;
    }
    // Two states sharing one opening case would give two parts the same suffix, so the parts could
    // not be told apart.
    if (!seen.insert(at).second) {
      why = "one case opens several parts";
      return std::nullopt;
    }
    opens.emplace_back(k, *texts.begin());
  }
  if (opens.size() != 3 || opens[1].first != opens[0].first + kOpenStep || opens[2].first != opens[1].first + kOpenStep) {
    why = std::to_string(opens.size()) + " cases open a file, not three, three states apart";
    return std::nullopt;
  }
  Opens o;
  o.first = opens[0].first;
  for (uint32_t p = 0; p < 3; ++p) o.suffix[p] = opens[p].second;
  return o;
}

std::optional<std::array<GuestAddr, 3>> read_suffixes(Loader l, const uint32_t (&chars)[3]) {
  const char* who = name_of(l);
  std::string why;
  std::optional<Dispatch> d = dispatch_of(who, why);
  std::optional<Opens> o = d ? opens_of(*d, why) : std::nullopt;
  if (o) {
    // Stops at the first suffix of the wrong length, because the reason set there ends the loop
    // and also marks the whole read as failed.
    for (uint32_t p = 0; p < 3 && why.empty(); ++p)
      if (!code::is_text_of_length(o->suffix[p], chars[p]))
        why = "the suffix of part " + std::to_string(p + 1) + " is no text of " + std::to_string(chars[p]) + " characters";
  }
  if (!o || !why.empty()) {
    say_not_read(who, "the file-name suffixes are", why,
                 l == Loader::kEffects ? "no sound-effect bank is loaded" : "no sequence is loaded");
    return std::nullopt;
  }
  log_printf("%s: file-name suffixes \"%s\", \"%s\", \"%s\" (%08X, %08X, %08X), read from the code", who,
             text_at(o->suffix[0]).c_str(), text_at(o->suffix[1]).c_str(), text_at(o->suffix[2]).c_str(), o->suffix[0],
             o->suffix[1], o->suffix[2]);
  return o->suffix;
}

// The one fixed-address word store of a walk (not counting stores of 0 when `nonzero`).
std::optional<GuestAddr> one_fixed_store(const code::Walk& w, bool nonzero) {
  // Several stores to one address count once. With `nonzero`, a store known to write 0 is skipped
  // while one of an unknown value is kept, so a case that clears one word and writes a computed
  // sum to another yields the sum's address.
  std::set<GuestAddr> at;
  for (const code::Store& s : w.stores)
    if (s.bytes == 4 && s.address && !(nonzero && s.value == 0)) at.insert(*s.address);
  if (at.size() != 1) return std::nullopt;
  return *at.begin();
}
bool stores_zero(const code::Walk& w, GuestAddr a) {
  for (const code::Store& s : w.stores)
    if (s.bytes == 4 && s.address == a && s.value == 0) return true;
  return false;
}

// Recognises the two counters by how three states use them. If the chunk step stores to S, and the
// copy's end loads S and T and stores to T, and the part-3 read stores 0 to T, then S is the chunk
// size and T the running total.
bool read_upload_counts(Loader l) {
  const char* who = name_of(l);
  LoaderData& data = data_of(l);
  // Cleared before anything can fail, so after a failed read UploadCount sees address 0 and uses
  // the kept values, which also start again from 0.
  data.trans_size = data.transed_size = 0;
  g.kept[l == Loader::kSequences][0] = g.kept[l == Loader::kSequences][1] = 0;
  const auto fail = [who](const std::string& why) {
    return say_not_read(who, "its upload counts are", why, "the loader keeps them itself");
  };
  std::string why;
  std::optional<Dispatch> d = dispatch_of(who, why);
  std::optional<Opens> o = d ? opens_of(*d, why) : std::nullopt;
  if (!o) return fail(why);
  // The state positions are offsets from the one that opens part 1. With `first` = 1 the copy's
  // end is index 12, so the table needs at least 13 words.
  if (o->first + kCopyEnd >= d->words.size()) return fail("the table ends before the copy's end");
  const code::Walk& read3 = d->block(d->words[o->first + kPart3Read]);
  const code::Walk& chunk = d->block(d->words[o->first + kChunk]);
  const code::Walk& end = d->block(d->words[o->first + kCopyEnd]);
  const std::optional<GuestAddr> size = one_fixed_store(chunk, false);
  if (!size) return fail("the chunk step does not store one word of its own");
  // Stores of a known 0 are left out here, so clearing some other word at the end of the copy does
  // not hide the total.
  const std::optional<GuestAddr> done = one_fixed_store(end, true);
  if (!done || *done == *size) return fail("the copy's end does not add to one word of its own");
  if (!end.loads_from(*size) || !end.loads_from(*done)) return fail("the copy's end does not add the chunk to the count");
  if (!stores_zero(read3, *done)) return fail("the part-3 read does not clear the count");
  // Both addresses are set together after the last check, so one counter is never in guest memory
  // while the other is kept here.
  data.trans_size = *size;
  data.transed_size = *done;
  log_printf("%s: upload counts sTransSize %08X and sTransedSize %08X, read from the code", who, *size, *done);
  return true;
}

// The constant texts of one length among the arguments of the calls of `target`.
std::set<GuestAddr> texts_passed(const code::Walk& w, uint32_t target, uint32_t first_arg, uint32_t chars) {
  std::set<GuestAddr> out;
  for (const code::Call& c : w.calls) {
    // A target of 0 stands for a function that was not placed; it must match no call at all.
    if (target == 0 || c.target != target) continue;
    for (uint32_t a = first_arg; a < 4; ++a)
      if (c.args[a] && code::is_text_of_length(static_cast<uint32_t>(*c.args[a]), chars))
        out.insert(static_cast<GuestAddr>(*c.args[a]));
  }
  return out;
}

// The 8-character texts the panic machine compares bank 0's name with: those it hands to strcmp,
// and those it compares itself, a loop of byte loads from the text (its address formed by lui
// with addiu or ori) and compares. A compiler may fold the first character into a constant, so
// a byte loaded from anywhere in the text or its end counts.
std::set<GuestAddr> compared_names(const code::Walk& w) {
  std::set<GuestAddr> out = texts_passed(w, function_address("strcmp"), 0, kFreezeNameChars);
  const auto reads_byte_of = [&w](GuestAddr t) {
    // Offsets 0 to 8 count, the eight characters and the byte that ends them. Testing `>= t` first
    // keeps the unsigned subtraction from wrapping for addresses below the text.
    const auto in_text = [t](const code::Load& l) { return l.bytes == 1 && l.address >= t && l.address - t <= kFreezeNameChars; };
    return std::any_of(w.loads.begin(), w.loads.end(), in_text) ||
           std::any_of(w.table_loads.begin(), w.table_loads.end(), in_text);
  };
  // Forming the address is not enough, since the text might only be passed on; a byte load from it
  // is required as well. A text also found through strcmp stays a single entry.
  for (const uint32_t t : w.addresses)
    if (code::is_text_of_length(t, kFreezeNameChars) && reads_byte_of(t)) out.insert(t);
  return out;
}

}  // namespace

const LoaderData& loader(Loader l) { return data_of(l); }

// Parts are numbered from 1. A number outside 1 to 3 gives 0 and the same message as a suffix that
// was not read, so callers need to test for 0 only.
GuestAddr suffix(Loader l, uint32_t part) {
  const GuestAddr a = part >= 1 && part <= 3 ? data_of(l).suffix[part - 1] : 0;
  if (a == 0) {
    if (l == Loader::kEffects) g_said.say(kEffectLoader, kNoEffectSuffixes);
    else g_said.say(kSequenceLoader, kNoSequenceSuffixes);
  }
  return a;
}

GuestAddr stream_folder(bool digit) {
  const GuestAddr a = digit ? g.folder_digit : g.folder;
  if (a == 0) g_said.say(kStreamStart, kNoFolders);
  return a;
}

GuestAddr panic_freeze_bank_name() {
  if (g.freeze_name == 0) g_said.say(kPanicUpdate, kNoFreezeName);
  return g.freeze_name;
}

// Shares its message with beat_param_table, so a missing pair of tables is logged once, whichever
// of the two is asked for first.
GuestAddr beat_interval_table() {
  if (g.beat_interval == 0) g_said.say(kPanicSound, kNoHeartbeat);
  return g.beat_interval;
}
GuestAddr beat_param_table() {
  if (g.beat_param == 0) g_said.say(kPanicSound, kNoHeartbeat);
  return g.beat_param;
}

GuestAddr panic_sound_bank_file() {
  if (g.bank_file == 0) g_said.say(kSoundEnd, kNoBankFile);
  return g.bank_file;
}

GuestAddr UploadCount::addr() const {
  const LoaderData& d = data_of(loader_);
  return transed_ ? d.transed_size : d.trans_size;
}
// With a known address the count is read from guest memory on each call, so changes the game's own
// code makes there are seen. Otherwise it comes from the slot for this loader and counter.
int32_t UploadCount::get() const {
  const GuestAddr a = addr();
  return a != 0 ? static_cast<int32_t>(mem_read32(a)) : g.kept[loader_ == Loader::kSequences][transed_];
}
void UploadCount::set(int32_t v) const {
  // Makes the same choice as get, so a value written is read back from the same place as long as
  // no derivation or reset comes between.
  const GuestAddr a = addr();
  if (a != 0) mem_write32(a, static_cast<uint32_t>(v));
  else g.kept[loader_ == Loader::kSequences][transed_] = v;
}

bool derive_loader_suffixes() {
  g.effects.suffix = {};
  g.sequences.suffix = {};
  g_said.forget(kEffectLoader, kNoEffectSuffixes);
  g_said.forget(kSequenceLoader, kNoSequenceSuffixes);
  const std::optional<std::array<GuestAddr, 3>> se = read_suffixes(Loader::kEffects, kEffectSuffixChars);
  const std::optional<std::array<GuestAddr, 3>> sq = read_suffixes(Loader::kSequences, kSequenceSuffixChars);
  // The texts are compared, not their addresses, since the loaders may each use their own copy.
  // The test applies only when both reads succeeded; a disagreement means at least one was
  // misread, and nothing shows which.
  if (se && sq && (text_at((*se)[1]) != text_at((*sq)[1]) || text_at((*se)[2]) != text_at((*sq)[2]))) {
    log_printf("%s and %s: the suffixes of parts 2 and 3 differ between the loaders; neither loader's suffixes are "
               "taken, and no bank is loaded",
               kEffectLoader, kSequenceLoader);
    return false;
  }
  // One loader's suffixes are stored even when the other's were not read. The result is then still
  // false, so the start-up line lists this site as not read although one loader has its suffixes.
  if (se) g.effects.suffix = *se;
  if (sq) g.sequences.suffix = *sq;
  return se && sq;
}

bool derive_effect_upload_counts() { return read_upload_counts(Loader::kEffects); }
bool derive_sequence_upload_counts() { return read_upload_counts(Loader::kSequences); }

bool derive_stream_folders() {
  // Both folders are cleared first and set together at the end, so a failed read leaves neither
  // usable.
  g.folder_digit = g.folder = 0;
  g_said.forget(kStreamStart, kNoFolders);
  const char* safe = "no stream is started";
  const std::optional<code::Walk> w = code_sites::walk_function(kStreamStart);
  if (!w) return say_not_read(kStreamStart, "the stream folders are", "its code is not read", safe);
  const uint32_t strcat_at = function_address("strcat"), sprintf_at = function_address("sprintf");
  std::set<GuestAddr> digit, other;
  for (const code::Call& c : w->calls) {
    const std::optional<GuestAddr> t = appended(c, strcat_at, sprintf_at);
    if (t && code::is_text_of_length(*t, kFolderDigitChars)) digit.insert(*t);
    if (t && code::is_text_of_length(*t, kFolderChars)) other.insert(*t);
  }
  // Exactly one text of each length is required. Two different 15-character texts, for example,
  // give a count of 2 and the read is refused rather than choosing one.
  if (digit.size() != 1 || other.size() != 1)
    return say_not_read(kStreamStart, "the stream folders are",
                        std::to_string(digit.size()) + " appended texts of 15 characters and " +
                            std::to_string(other.size()) + " of 16",
                        safe);
  g.folder_digit = *digit.begin();
  g.folder = *other.begin();
  log_printf("%s: stream folders \"%s\" (names that begin with a digit) and \"%s\", read from the code", kStreamStart,
             text_at(g.folder_digit).c_str(), text_at(g.folder).c_str());
  return true;
}

bool derive_panic_freeze_name() {
  g.freeze_name = 0;
  g_said.forget(kPanicUpdate, kNoFreezeName);
  const char* safe = "no bank name freezes it";
  const std::optional<code::Walk> w = code_sites::walk_function(kPanicUpdate);
  if (!w) return say_not_read(kPanicUpdate, "the bank name that freezes it is", "its code is not read", safe);
  // Relies on the 8-character length and on being compared; a second text that fits both would
  // make the choice uncertain, so it fails the read.
  const std::set<GuestAddr> names = compared_names(*w);
  if (names.size() != 1)
    return say_not_read(kPanicUpdate, "the bank name that freezes it is",
                        std::to_string(names.size()) + " texts of 8 characters compared", safe);
  g.freeze_name = *names.begin();
  log_printf("%s: bank name \"%s\" (%08X) freezes it, read from the code", kPanicUpdate, text_at(g.freeze_name).c_str(),
             g.freeze_name);
  return true;
}

bool derive_heartbeat_tables() {
  g.beat_interval = g.beat_param = 0;
  g_said.forget(kPanicSound, kNoHeartbeat);
  const char* what = "the heartbeat tables are";
  const char* safe = "no heartbeat sounds";
  const std::optional<code::Walk> w = code_sites::walk_function(kPanicSound);
  if (!w) return say_not_read(kPanicSound, what, "its code is not read", safe);
  const uint32_t set_param = function_address("SdSetParamSE");
  std::set<GuestAddr> params, intervals;
  // The parameter table is known by its role: it is the table that the third argument of
  // SdSetParamSE is loaded from. It has to be found first, because the interval table is picked
  // out as the other one.
  for (const code::Call& c : w->calls)
    if (set_param != 0 && c.target == set_param && c.arg_tables[2]) params.insert(*c.arg_tables[2]);
  if (params.size() != 1)
    return say_not_read(kPanicSound, what, std::to_string(params.size()) + " tables give the beat's parameter", safe);
  const GuestAddr param = *params.begin();
  // Any word loaded through a table other than the parameter table is a candidate for the
  // intervals, and exactly one such table must remain.
  for (const code::Load& l : w->table_loads)
    if (l.bytes == 4 && l.address != param) intervals.insert(l.address);
  if (intervals.size() != 1)
    return say_not_read(kPanicSound, what, std::to_string(intervals.size()) + " other tables are read by level", safe);
  const GuestAddr interval = *intervals.begin();
  // Each table takes 5 words, or 20 bytes. With the parameters at P, intervals at P + 20 are
  // accepted, while P + 16 would share a word with them and is refused.
  const bool apart = interval >= param + 4 * kHeartbeatWords || param >= interval + 4 * kHeartbeatWords;
  // Reading the last word of each table shows that its end, and not just its start, lies in memory
  // that can be read.
  if (!apart || !code::ram_word(interval + 4 * (kHeartbeatWords - 1)) || !code::ram_word(param + 4 * (kHeartbeatWords - 1)))
    return say_not_read(kPanicSound, what, "the two are not tables of 5 words apart in memory", safe);
  g.beat_interval = interval;
  g.beat_param = param;
  log_printf("%s: heartbeat intervals at %08X and parameters at %08X, read from the code", kPanicSound, interval, param);
  return true;
}

bool derive_panic_sound_bank() {
  g.bank_file = 0;
  g_said.forget(kSoundEnd, kNoBankFile);
  const char* what = "the panic sounds' bank file is";
  const char* safe = "they are not stopped by its name";
  const std::optional<code::Walk> w = code_sites::walk_function(kSoundEnd);
  if (!w) return say_not_read(kSoundEnd, what, "its code is not read", safe);
  const uint32_t stop = function_address("SSStopSE");
  std::set<GuestAddr> banks;
  std::set<int32_t> sounds;
  bool unknown = false;
  for (const code::Call& c : w->calls) {
    // Only stops with a constant sound number and a third argument of 1 count; a third argument
    // the walk could not work out also fails this test.
    if (stop == 0 || c.target != stop || c.args[2] != 1 || !c.args[1]) continue;
    if (std::find(std::begin(kStoppedSounds), std::end(kStoppedSounds), *c.args[1]) == std::end(kStoppedSounds)) continue;
    sounds.insert(*c.args[1]);
    if (c.args[0]) banks.insert(static_cast<GuestAddr>(*c.args[0]));
    else unknown = true;
  }
  // All three sounds must be seen, and with the same constant bank. Stops of 36 and 67 alone are
  // refused, and so is one unknown bank, even when the other calls agree. The conditional below
  // reports the first of these that applies.
  if (sounds.size() != 3 || unknown || banks.size() != 1)
    return say_not_read(kSoundEnd, what,
                        sounds.size() != 3 ? "it does not stop sounds 36, 67 and 69"
                        : unknown           ? "a bank it passes is not a constant"
                                            : "it stops them in different banks",
                        safe);
  // Sharing a bank address does not prove that it is a name, so the text's length is checked
  // before the address is stored or its text logged.
  if (!code::is_text_of_length(*banks.begin(), kBankFileChars))
    return say_not_read(kSoundEnd, what, "the bank is no name of 6 characters", safe);
  g.bank_file = *banks.begin();
  log_printf("%s: the panic sounds stop in bank \"%s\" (%08X), read from the code", kSoundEnd,
             text_at(g.bank_file).c_str(), g.bank_file);
  return true;
}

// Drops the addresses, the kept upload counts and the record of messages already logged, so the
// getters return 0 until the derivations run again.
void reset() {
  g = State{};
  g_said.reset();
}

}  // namespace gm3::game::sound_sites
