// The names the game looks up in the executable's symbol table are names the executable has: the
// data symbols listed by hand in tests/data/executable_symbols.txt, or the names of the game's
// functions (the functions.inc lists). A name of our own would not be found on the user's disc,
// and the feature behind it would stop the game or do nothing; the test symbol tables are drawn
// from the same names, so that no test passes on a name the executable lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/code_data/code_sites.h"
#include "game/item_boss_commands/command_values.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/symbol_lookups.h"
#include "runtime/host/mods.h"
#include "tests/support/log_capture.h"

#if !defined(_WIN32)
#include <unistd.h>
#else
#include <process.h>
#endif

namespace gm3 {
namespace {

namespace fs = std::filesystem;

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

// Named texts of the sources: `const char* kName = "text"` (and the string_view and array forms),
// by identifier; one identifier may stand for different texts in different files.
using Constants = std::map<std::string, std::set<std::string>>;
void add_constants(const std::string& text, Constants& out) {
  static const std::regex named(
      R"re((?:const\s+char\s*\*\s*(?:const\s+)?|std::string_view\s+|char\s+)(\w+)\s*(?:\[\s*\])?\s*=\s*"([^"]*)")re");
  for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) out[(*it)[1]].insert((*it)[2]);
}

// What one source text looks up: the names (with where), and the problems of names built at run
// time that no range of the list bounds.
struct Found {
  std::map<std::string, std::string> names;
  std::vector<std::string> problems;
};

// The ranges of @N names a source builds at run time, from its table `kNumberedTexts` (in the
// text itself or in a header of the tree it includes).
std::vector<std::pair<uint32_t, uint32_t>> numbered_ranges(const std::string& text,
                                                           const std::map<std::string, std::string>& headers) {
  static const std::regex table(R"re(kNumberedTexts\s*\[\s*\]\s*=\s*\{((?:\s*\{\s*\d+\s*,\s*\d+\s*\}\s*,?)*)\s*\})re");
  static const std::regex pair(R"re(\{\s*(\d+)\s*,\s*(\d+)\s*\})re");
  static const std::regex include(R"re(#include\s+"([^"]+)")re");
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  const auto read_table = [&](const std::string& t) {
    std::smatch m;
    if (!std::regex_search(t, m, table)) return;
    const std::string body = m[1];
    for (std::sregex_iterator it(body.begin(), body.end(), pair), end; it != end; ++it)
      ranges.emplace_back(std::stoul((*it)[1]), std::stoul((*it)[2]));
  };
  read_table(text);
  for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
    const auto h = headers.find((*it)[1]);
    if (h != headers.end()) read_table(h->second);
  }
  return ranges;
}

// Every name one source text looks up by symbol: a quoted name given to a lookup, a named text
// given to one (resolved through the file's own constants first, else through the tree's), each
// declarator of a declaration, and the @N names built at run time (`"@" + std::to_string`), which
// must come with the ranges they lie in.
void scan_source(const std::string& text, const std::string& where, const Constants& constants,
                 const std::map<std::string, std::string>& headers, Found& out) {
  static const std::regex declared(
      R"re(\b(?:SymbolGlobal|SymbolArray|DataSymbol|GameText|GuestSymbol|SymbolText|Symbol)\b(?:\s*<[^;{}]*?>)?\s*\w*\s*[{(]\s*(?:"([^"]+)"|([A-Za-z_][\w:]*))\s*[})])re");
  static const std::regex called(
      R"re(\b(?:function_named|function_code|function_code_at|function_address|walk_function|find_guest_symbol_by_name|symbol_address)\s*\(\s*(?:"([^"]+)"|([A-Za-z_][\w:]*)\s*[,)]))re");
  static const std::regex further(R"re(\s*,\s*\w+\s*[{(]\s*(?:"([^"]+)"|([A-Za-z_][\w:]*))\s*[})])re");
  static const std::regex built(R"re("@"\s*\+\s*std::to_string\s*\()re");
  Constants own;
  add_constants(text, own);
  const auto add = [&](const std::ssub_match& quoted, const std::ssub_match& ident) {
    if (quoted.matched) {
      out.names.emplace(quoted.str(), where);
      return;
    }
    std::string id = ident.str();
    if (const size_t colon = id.rfind("::"); colon != std::string::npos) id = id.substr(colon + 2);
    // Only a named constant (kName) stands for a text; any other word is a parameter or variable.
    if (id.size() < 2 || id[0] != 'k' || !std::isupper(static_cast<unsigned char>(id[1]))) return;
    const Constants& in = own.count(id) != 0 ? own : constants;
    const auto it = in.find(id);
    if (it == in.end()) {
      out.problems.push_back(where + ": looks up " + id + ", a name whose text is not found");
      return;
    }
    for (const std::string& v : it->second) out.names.emplace(v, where);
  };
  // The regular expressions are tried only where one of their words stands.
  for (const char* word : kLookupWords) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const size_t from = at > 0 ? at - 1 : 0;
      const std::string window = text.substr(from, 400);
      const auto flags = std::regex_constants::match_continuous |
                         (at > from ? std::regex_constants::match_prev_avail : std::regex_constants::match_default);
      std::smatch m;
      if (std::regex_search(window.cbegin() + static_cast<std::ptrdiff_t>(at - from), window.cend(), m, declared, flags)) {
        add(m[1], m[2]);
        auto next = m[0].second;
        std::smatch d;
        while (std::regex_search(next, window.cend(), d, further, std::regex_constants::match_continuous)) {
          add(d[1], d[2]);
          next = d[0].second;
        }
      }
      if (std::regex_search(window.cbegin() + static_cast<std::ptrdiff_t>(at - from), window.cend(), m, called, flags))
        add(m[1], m[2]);
    }
  }
  if (std::regex_search(text, built)) {
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = numbered_ranges(text, headers);
    if (ranges.empty()) out.problems.push_back(where + ": builds @N names with no table kNumberedTexts of their ranges");
    for (const auto& [first, last] : ranges)
      for (uint32_t n = first; n <= last && n - first <= 0xFFFFu; ++n)
        out.names.emplace("@" + std::to_string(n), where + " (built at run time, range @" + std::to_string(first) +
                                                       "-@" + std::to_string(last) + ")");
  }
}

// The game's sources (not their tests), by path from the tree's top.
std::map<std::string, std::string> game_sources() {
  std::map<std::string, std::string> files;
  for (const char* root : {"game", "runtime"}) {
    for (const auto& e : fs::recursive_directory_iterator(source(root))) {
      const std::string file = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
      if (file.find("_test") != std::string::npos || file.find("test_support") != std::string::npos ||
          file.find("fixture") != std::string::npos)
        continue;
      files.emplace(fs::relative(e.path(), GM3_SOURCE_DIR).generic_string(), read_file(e.path()));
    }
  }
  return files;
}

// Every name the game's code looks up by symbol, with the first place it does.
const Found& looked_up_names() {
  static const Found found = [] {
    const std::map<std::string, std::string> files = game_sources();
    Constants constants;
    for (const auto& [path, text] : files) add_constants(text, constants);
    Found f;
    for (const auto& [path, text] : files) scan_source(text, path, constants, files, f);
    return f;
  }();
  return found;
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

// ---- What the tests' run asked ---------------------------------------------------------------
// Every lookup by name records its name while the test program runs (symbol_lookups.h); at its
// end the names asked are compared with the list and the game's function names. This sees every
// shape a name reaches a lookup in, however the code builds or passes it.

// The names of `asked` that the executable does not have.
std::set<std::string> names_the_list_lacks(const std::set<std::string>& asked) {
  static const std::set<std::string> listed = listed_symbols();
  static const std::set<std::string> functions = [] {
    std::set<std::string> names;
    for (const GuestFunction& f : build_time_function_rows())
      if (f.name != nullptr) names.insert(f.name);
    for (const GuestLocal& l : build_time_local_functions())
      if (l.name != nullptr) names.insert(l.name);
    return names;
  }();
  std::set<std::string> unknown;
  for (const std::string& name : asked)
    if (!known(name, listed, functions)) unknown.insert(name);
  return unknown;
}

class AskedNamesCheck : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(_WIN32)
    const long pid = _getpid();
#else
    const long pid = getpid();
#endif
    file_ = (fs::temp_directory_path() / ("gm3_symbol_lookups_" + std::to_string(pid) + ".txt")).string();
    symbol_lookups_start(file_);
  }
  void TearDown() override {
    const std::set<std::string> asked = symbol_lookups_asked();
    symbol_lookups_stop();
    std::error_code ignored;
    fs::remove(file_, ignored);
    std::string unknown;
    for (const std::string& name : names_the_list_lacks(asked)) unknown += "\n  " + name;
    if (!unknown.empty())
      ADD_FAILURE() << "the tests' run asked the symbol table for names the executable does not have (read the value "
                       "from the code that uses it, or list the executable's symbol in "
                       "tests/data/executable_symbols.txt):"
                    << unknown;
  }

 private:
  std::string file_;
};
::testing::Environment* const g_asked_names_check = ::testing::AddGlobalTestEnvironment(new AskedNamesCheck);

// The run's check fails on a name the list lacks in each shape the code asks one in: through
// the keyword texts of a command, a routine's own table of names, a local text, a function that
// gives a loader's name, a macro, each name of an @N range built at run time, a data symbol and
// the mod host. The names asked here go to a capture, not to the run's record.
#define GM3_TEST_UNLISTED_FUNCTION "NotTheGamesMacroFunction"
TEST(ExecutableSymbols, TheRunsCheckFailsOnANameTheListLacksInEveryShape) {
  test::LogCapture quiet;
  // A table that names strcmp, so that a command's keyword texts go on to their command's code.
  install_guest_tables({{0x01820100, 8, 1, "strcmp"}});
  constexpr const char* kOwnTable[] = {"tiBrain_Search_Ghost1", "NotTheGamesBrain"};
  const auto loader_name = [](bool effects) { return effects ? "SdLoadSEProc" : "NotTheGamesLoader"; };
  struct Case {
    const char* shape;
    std::function<void()> ask;
    std::set<std::string> unlisted;
  };
  const Case cases[] = {
      {"the keyword texts of a command",
       [] {
         game::command_values::KeywordTexts texts("NotTheGamesCommand", {3, 4});
         texts.read_from_code();
       },
       {"NotTheGamesCommand"}},
      {"a routine's own table of names",
       [&] {
         for (const char* name : kOwnTable) game::code_sites::function_code(name);
       },
       {"NotTheGamesBrain"}},
      {"a local text",
       [] {
         const char* who = "NotTheGamesKernelRoutine";
         game::code_sites::function_address(who);
       },
       {"NotTheGamesKernelRoutine"}},
      {"a loader's name from a function",
       [&] {
         for (const bool effects : {true, false}) game::code_sites::walk_function(loader_name(effects));
       },
       {"NotTheGamesLoader"}},
      {"a macro", [] { find_guest_symbol_by_name(GM3_TEST_UNLISTED_FUNCTION); }, {GM3_TEST_UNLISTED_FUNCTION}},
      {"each name of an @N range built at run time",
       [] {
         for (uint32_t n = 1969; n <= 1975; ++n) find_guest_symbol_by_name("@" + std::to_string(n));
       },
       {"@1974", "@1975"}},
      {"the mod host", [] { find_guest_symbol("NotTheGamesSceneWord"); }, {"NotTheGamesSceneWord"}},
  };
  for (const Case& c : cases) {
    SymbolLookupCapture capture;
    c.ask();
    EXPECT_FALSE(capture.names().empty()) << c.shape;
    EXPECT_EQ(names_the_list_lacks(capture.names()), c.unlisted) << c.shape;
  }
  // The game's own lookups of these shapes ask listed names only.
  SymbolLookupCapture capture;
  game::command_values::KeywordTexts operators("tiXcmd_CompareVar2", {2, 2, 1, 2, 1, 2});
  operators.read_from_code();
  for (const char* name : {"tiBrain_Search_Ghost1", "SdLoadSEProc"}) game::code_sites::function_code(name);
  current_scene();
  room_name(1);
  EXPECT_TRUE(capture.names().count("tiXcmd_CompareVar2")) << "the command's keyword texts are read from its code";
  EXPECT_TRUE(capture.names().count("idCurrentScene"));
  EXPECT_EQ(names_the_list_lacks(capture.names()), std::set<std::string>{});
  install_guest_tables({});
}
#undef GM3_TEST_UNLISTED_FUNCTION

TEST(ExecutableSymbols, EveryNameTheGameLooksUpIsOneTheExecutableHas) {
  const std::set<std::string> listed = listed_symbols(), functions = function_names();
  ASSERT_GT(listed.size(), 100u);
  ASSERT_GT(functions.size(), 1000u);
  const Found& found = looked_up_names();
  const std::map<std::string, std::string>& used = found.names;
  ASSERT_GT(used.size(), 100u);
  for (const std::string& u : found.problems) ADD_FAILURE() << u;
  std::string unknown;
  for (const auto& [name, where] : used)
    if (!known(name, listed, functions)) unknown += "\n  " + name + "  (" + where + ")";
  EXPECT_TRUE(unknown.empty()) << "names looked up that the executable does not have (read the value from the code that "
                                  "uses it, or list the executable's symbol):"
                               << unknown;
}

// The names the check must see in the shapes that hide them from a plain search for quoted
// lookups: each source below looks up one name the executable lacks.
TEST(ExecutableSymbols, TheCheckSeesNamesInEveryShapeTheCodeLooksThemUpIn) {
  const std::set<std::string> listed = listed_symbols(), functions = function_names();
  const std::map<std::string, std::string> header = {
      {"game/x/texts.h", "inline constexpr Range kNumberedTexts[] = {{1969, 1973}, {3340, 3344}};\n"}};
  struct Case {
    const char* shape;
    const char* source;
    const char* hidden;  // the unlisted name found, or null when a problem is reported instead
  };
  const Case cases[] = {
      {"a named constant of the same file",
       "constexpr const char* kCurrentKeyword = \"@1985\";\n"
       "if (const GuestSymbol* s = find_guest_symbol_by_name(kCurrentKeyword)) return s->guest_addr;\n",
       "@1985"},
      {"a named constant of another file, qualified",
       "const std::optional<code::Walk> w = code_sites::walk_function(sq::kElsewhere);\n", "NotTheGamesFunction"},
      {"a named constant given to a declaration", "constexpr char kTable[] = \"my_table\";\nDataSymbol t{kTable};\n",
       "my_table"},
      {"the second declarator of one declaration", "DataSymbol kKind1{\"@1708\"}, kKind2{\"@1712\"};\n", "@1712"},
      {"a later declarator of one declaration",
       "DataSymbol kKind1{\"@1708\"}, kKind2{\"@1709\"}, kKind3{kOwn};\nconstexpr const char* kOwn = \"@1713\";\n",
       "@1713"},
      {"names built at run time over a range the list lacks in part",
       "#include \"game/x/texts.h\"\nconst std::string name = \"@\" + std::to_string(t);\n", "@3344"},
      {"names built at run time with no range", "const std::string name = \"@\" + std::to_string(t);\n", nullptr},
      {"a named constant whose text is nowhere", "walk_function(kNowhere);\n", nullptr},
  };
  Constants constants;
  add_constants("constexpr const char* kElsewhere = \"NotTheGamesFunction\";\n", constants);
  for (const Case& c : cases) {
    Found found;
    scan_source(c.source, "case.cpp", constants, header, found);
    std::set<std::string> unknown;
    for (const auto& [name, where] : found.names)
      if (!known(name, listed, functions)) unknown.insert(name);
    if (c.hidden != nullptr) {
      EXPECT_EQ(unknown, std::set<std::string>{c.hidden}) << c.shape;
      EXPECT_TRUE(found.problems.empty()) << c.shape;
    } else {
      EXPECT_EQ(found.problems.size(), 1u) << c.shape;
    }
  }
  // The same shapes with names the executable has pass.
  Found fine;
  scan_source("DataSymbol kKind1{\"@1708\"}, kKind2{\"@1709\"};\nconstexpr const char* kFn = \"PanicUpdate\";\n"
              "walk_function(kFn);\n#include \"game/x/texts.h\"\n",
              "case.cpp", constants, {}, fine);
  for (const auto& [name, where] : fine.names) EXPECT_TRUE(known(name, listed, functions)) << name;
  EXPECT_EQ(fine.names.count("@1709"), 1u);
  EXPECT_EQ(fine.names.count("PanicUpdate"), 1u);
}

TEST(ExecutableSymbols, TheTestSymbolTablesHoldOnlyNamesTheExecutableHas) {
  const std::set<std::string> listed = listed_symbols(), functions = function_names();
  std::string unknown;
  for (const auto& [name, where] : test_table_names())
    if (!known(name, listed, functions)) unknown += "\n  " + name + "  (" + where + ")";
  EXPECT_TRUE(unknown.empty()) << "test symbol tables with names the executable does not have:" << unknown;
}

}  // namespace
}  // namespace gm3
