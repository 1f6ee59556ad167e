// The names the game looks up in the executable's symbol table are names the executable has: the
// data symbols listed by hand in tests/data/executable_symbols.txt, or the names of the game's
// functions (the functions.inc lists). A name of our own would not be found on the user's disc,
// and the feature behind it would stop the game or do nothing; the test symbol tables are drawn
// from the same names, so that no test passes on a name the executable lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstddef>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace gm3 {
namespace {

namespace fs = std::filesystem;

// Names of the sound and panic code that are still looked up by a name of ours while their
// reading from the code is being built. Temporary: emptied when that work lands.
const std::set<std::string> kTemporaryAllowance = {
    "MonsterSceneBankName2", "MonsterSceneBankName3", "MonsterSceneBankName4a", "MonsterSceneBankName4b",
    "MonsterSceneBankName56", "PanicBeatInterval",     "PanicBeatParam",         "PanicFreezeBankName",
    "PanicSoundBankFile",     "SdADSFolder",           "SdADSFolderDigit",       "SdSESuffix1",
    "SdSESuffix2",            "SdSESuffix3",           "SdSQCurrent",            "SdSQSuffix1",
    "SdSQSuffix2",            "SdSQSuffix3",
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
fs::path source(const char* rel) { return fs::path(GM3_SOURCE_DIR) / rel; }

std::set<std::string> listed_symbols() {
  std::set<std::string> names;
  std::istringstream in(read_file(source("tests/data/executable_symbols.txt")));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

std::set<std::string> function_names() {
  static const std::regex row(R"re(GUEST_(?:FUNCTION|LOCAL|PENDING)\s*\((?:\s*0x[0-9A-Fa-f]+\s*,)?\s*(\w+)\s*\))re");
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(source("game")))
    if (e.path().filename() == "functions.inc") {
      const std::string text = read_file(e.path());
      for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) names.insert((*it)[1]);
    }
  return names;
}

constexpr const char* kLookupWords[] = {
    "SymbolGlobal", "SymbolArray", "DataSymbol", "GameText", "GuestSymbol", "SymbolText", "Symbol",
    "function_named", "function_code", "function_address", "walk_function", "find_guest_symbol_by_name",
    "symbol_address"};

// Every name the game's code (not its tests) looks up by symbol, with the first place it does.
std::map<std::string, std::string> scan_looked_up_names() {
  static const std::regex declared(
      R"re(\b(?:SymbolGlobal|SymbolArray|DataSymbol|GameText|GuestSymbol|SymbolText|Symbol)\b(?:\s*<[^;{}]*?>)?\s*\w*\s*[{(]\s*"([^"]+))re");
  static const std::regex called(
      R"re(\b(?:function_named|function_code|function_code_at|function_address|walk_function|find_guest_symbol_by_name|symbol_address)\s*\(\s*"([^"]+))re");
  std::map<std::string, std::string> names;
  for (const char* root : {"game", "runtime"}) {
    for (const auto& e : fs::recursive_directory_iterator(source(root))) {
      const std::string file = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
      if (file.find("_test") != std::string::npos || file.find("test_support") != std::string::npos ||
          file.find("fixture") != std::string::npos)
        continue;
      const std::string text = read_file(e.path());
      // The regular expressions are tried only where one of their words stands.
      for (const char* word : kLookupWords) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
          const size_t from = at > 0 ? at - 1 : 0;
          const std::string window = text.substr(from, 400);
          const auto flags = std::regex_constants::match_continuous |
                             (at > from ? std::regex_constants::match_prev_avail : std::regex_constants::match_default);
          std::smatch m;
          for (const std::regex* rx : {&declared, &called})
            if (std::regex_search(window.cbegin() + static_cast<std::ptrdiff_t>(at - from), window.cend(), m, *rx, flags))
              names.emplace(m[1], fs::relative(e.path(), GM3_SOURCE_DIR).string());
        }
      }
    }
  }
  return names;
}

const std::map<std::string, std::string>& looked_up_names() {
  static const std::map<std::string, std::string> names = scan_looked_up_names();
  return names;
}

// The names of the test symbol tables: every quoted name of the heavy frame's list, and the
// {"name", size} and {address, size, kind, "name"} rows of the others.
std::map<std::string, std::string> test_table_names() {
  static const std::regex quoted(R"re("([^"]+)")re");
  static const std::regex sized(R"re(\{\s*"([^"]+)"\s*,\s*\d+\s*\})re");
  static const std::regex record(R"re(,\s*[01]\s*,\s*"([^"]+)"\s*\})re");
  std::map<std::string, std::string> names;
  const auto add = [&](const char* rel, const std::vector<const std::regex*>& rxs) {
    const std::string text = read_file(source(rel));
    EXPECT_FALSE(text.empty()) << rel;
    for (const std::regex* rx : rxs)
      for (std::sregex_iterator it(text.begin(), text.end(), *rx), end; it != end; ++it) names.emplace((*it)[1], rel);
  };
  std::string heavy = read_file(source("tests/support/heavy_frame_symbols.inc"));
  heavy = std::regex_replace(heavy, std::regex("//[^\n]*"), "");
  for (std::sregex_iterator it(heavy.begin(), heavy.end(), quoted), end; it != end; ++it)
    names.emplace((*it)[1], "tests/support/heavy_frame_symbols.inc");
  add("tests/support/sound_symbols.h", {&sized, &record});
  add("game/sound/sequence_test_support.h", {&sized, &record});
  add("game/panic_arrows/panic_test_fixture.h", {&sized, &record});
  return names;
}

// A static's name is listed as the executable names it (name$N), or by its name alone.
bool known(const std::string& name, const std::set<std::string>& listed, const std::set<std::string>& functions) {
  const std::string base = name.substr(0, name.find('$'));
  return listed.count(name) != 0 || listed.count(base) != 0 || functions.count(base) != 0;
}

TEST(ExecutableSymbols, EveryNameTheGameLooksUpIsOneTheExecutableHas) {
  const std::set<std::string> listed = listed_symbols(), functions = function_names();
  ASSERT_GT(listed.size(), 100u);
  ASSERT_GT(functions.size(), 1000u);
  const std::map<std::string, std::string>& used = looked_up_names();
  ASSERT_GT(used.size(), 100u);
  std::string unknown;
  for (const auto& [name, where] : used)
    if (!known(name, listed, functions) && kTemporaryAllowance.count(name) == 0) unknown += "\n  " + name + "  (" + where + ")";
  EXPECT_TRUE(unknown.empty()) << "names looked up that the executable does not have (read the value from the code that "
                                  "uses it, or list the executable's symbol):"
                               << unknown;
}

TEST(ExecutableSymbols, TheTestSymbolTablesHoldOnlyNamesTheExecutableHas) {
  const std::set<std::string> listed = listed_symbols(), functions = function_names();
  std::string unknown;
  for (const auto& [name, where] : test_table_names())
    if (!known(name, listed, functions) && kTemporaryAllowance.count(name) == 0) unknown += "\n  " + name + "  (" + where + ")";
  EXPECT_TRUE(unknown.empty()) << "test symbol tables with names the executable does not have:" << unknown;
}

TEST(ExecutableSymbols, TheTemporaryAllowanceHoldsOnlyNamesStillLookedUp) {
  const std::map<std::string, std::string>& used = looked_up_names();
  const std::set<std::string> listed = listed_symbols();
  for (const std::string& name : kTemporaryAllowance) {
    EXPECT_EQ(used.count(name), 1u) << name << " is no longer looked up: take it out of the allowance";
    EXPECT_EQ(listed.count(name), 0u) << name << " is on the list of the executable's symbols";
  }
}

}  // namespace
}  // namespace gm3
