// The shared rasteriser core as a text: it keeps to the subset that HLSL and C++ share, an
// HLSL front end (Debian's glslang) compiles it in a compute host, and the program holds it
// byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/gsgpu_source.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// Both paths point into the source tree fixed at build time, so these tests read the files as they
// are on disk when they run.
const std::string kCore = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/gsgpu_shared.hlsli";
const std::string kHost = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/gsgpu_check_host.hlsl";

// Binary mode keeps line endings untouched, which the byte comparison depends on. A file that
// can't be opened yields an empty string, not an error, so callers check for that.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text without comments and preprocessor lines.
std::string code_of(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      // A block comment that is never closed swallows the rest of the text.
      i = end == std::string::npos ? text.size() : end + 2;
    } else {
      out += text[i++];
    }
  }
  std::istringstream lines(out);
  std::string line, kept;
  while (std::getline(lines, line)) {
    const size_t first = line.find_first_not_of(" \t");
    // Comments are already gone here, so a directive after a leading block comment is dropped too.
    // Only the directive line goes: the code in both branches of a conditional stays and is
    // checked.
    if (first != std::string::npos && line[first] == '#') continue;
    kept += line + "\n";
  }
  return kept;
}

// Splits code into words, numbers and operators. A number takes its suffix with it, so 0xFFu or
// 1.0f is one token and the suffix never looks like an identifier. The casts to unsigned char
// matter because the character classifiers are undefined for negative values.
std::vector<std::string> tokens_of(const std::string& code) {
  std::vector<std::string> t;
  for (size_t i = 0; i < code.size();) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      size_t j = i;
      while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
      t.push_back(code.substr(i, j - i));
      i = j;
    } else if (std::isdigit(c)) {
      size_t j = i;
      while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '.')) ++j;
      t.push_back(code.substr(i, j - i));
      i = j;
    } else if (code.compare(i, 2, "::") == 0 || code.compare(i, 2, "->") == 0 || code.compare(i, 2, "&&") == 0) {
      t.push_back(code.substr(i, 2));
      i += 2;
    } else {
      t.push_back(std::string(1, code[i++]));
    }
  }
  return t;
}

// The first character is enough, since tokens_of has already cut the text into whole tokens.
bool is_identifier(const std::string& s) {
  return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
}

// The rules of the shared subset; returns the first broken rule, empty when none is.
std::string check_subset(const std::string& text) {
  const std::vector<std::string> t = tokens_of(code_of(text));
  const std::set<std::string> scalar = {"int", "uint", "float", "bool", "void"};
  const std::set<std::string> records = {"GpuEnv", "GpuPrim", "GpuTile", "GpuRep"};
  const std::set<std::string> before_names = {"static", "const", "struct", "return", "FN", "else", "case"};
  const std::set<std::string> forbidden = {
      "auto",        "template",   "class",      "new",       "delete",  "nullptr",   "static_cast",
      "const_cast",  "dynamic_cast", "reinterpret_cast", "typename", "namespace", "using", "operator",
      "this",        "virtual",    "unsigned",   "signed",    "long",    "short",     "char",
      "double",      "union",      "enum",       "goto",      "sizeof",  "typedef"};
  const std::set<std::string> host_macros = {"VRAM_LD", "VRAM_ST", "VRAM_AND", "VRAM_OR", "OFFTAB", "PAL", "PRIM",
                                             "ENV",     "REP",     "REPTEX",   "INOUT",   "FLOORF", "CEILF"};
  const std::set<std::string> statements = {"if", "for", "while", "switch", "return"};
  auto is_type = [&](const std::string& s) { return scalar.count(s) || records.count(s); };

  std::set<std::string> defined;
  // Names are collected before the main pass, so a call may come ahead of its definition. The
  // pattern is four tokens, as in FN int g (. Writing the bound as i + 3 avoids unsigned
  // wrap-around on short input.
  for (size_t i = 0; i + 3 < t.size(); ++i)
    if (t[i] == "FN" && is_identifier(t[i + 2]) && t[i + 3] == "(") defined.insert(t[i + 2]);

  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i];
    const std::string next = i + 1 < t.size() ? t[i + 1] : "";
    if (forbidden.count(w)) return "C++-only word '" + w + "'";
    if (w == "::" || w == "->") return "C++-only operator '" + w + "'";
    // INOUT(int) a passes because the token after int is a closing bracket, while uint& b trips.
    if (is_type(w) && (next == "*" || next == "&" || next == "&&")) return "pointer or reference '" + w + next + "'";
    // Two identifiers in a row are taken as a type and a name: uint64_t x trips, uint x passes.
    // The words in before_names, and LOOP, may precede another identifier without being types. The
    // forbidden words are tested earlier, so double d is reported as a C++-only word.
    if (is_identifier(w) && is_identifier(next) && !is_type(w) && !before_names.count(w) && w != "LOOP")
      return "type '" + w + "' is not a 32-bit scalar or a record";
    // A type before a bracket is let through as a cast such as int(x).
    if (is_identifier(w) && next == "(" && !defined.count(w) && !host_macros.count(w) && !statements.count(w) &&
        !is_type(w))
      return "call of '" + w + "', neither defined in the text nor a host macro";
  }
  return "";
}

TEST(GsgpuShared, TheCoreKeepsToTheSharedSubset) {
  const std::string core = read_text(kCore);
  // Empty text breaks no rule, so without this an unreadable file would pass.
  ASSERT_FALSE(core.empty()) << kCore;
  EXPECT_EQ(check_subset(core), "");
}

TEST(GsgpuShared, EachRuleOfTheSubsetTrips) {
  struct Case {
    const char* snippet;
    const char* rule;  // start of the message
  };
  const Case cases[] = {
      {"FN int f(int* p) { return 0; }", "pointer or reference"},
      {"FN void f(INOUT(int) a, uint& b) { a = 1; }", "pointer or reference"},
      {"FN int f(GpuEnv &e) { return 0; }", "pointer or reference"},
      {"FN float f() { double d = 1.0; return d; }", "C++-only word 'double'"},
      {"FN uint f() { uint64_t x = 1; return 0; }", "type 'uint64_t'"},
      {"FN float2 f() { return 0; }", "type 'float2'"},
      {"FN int f() { auto x = 1; return x; }", "C++-only word 'auto'"},
      {"template <int N> FN int f() { return N; }", "C++-only word 'template'"},
      {"class X { int a; };", "C++-only word 'class'"},
      {"FN int f() { int q = new int; return 0; }", "C++-only word 'new'"},
      {"FN bool f(int a) { return a == nullptr; }", "C++-only word 'nullptr'"},
      {"FN int f() { return std::max(1, 2); }", "C++-only operator '::'"},
      {"FN uint f(GpuPrim p) { return p->type; }", "C++-only operator '->'"},
      {"FN int f(float x) { return static_cast<int>(x); }", "C++-only word 'static_cast'"},
      {"FN int f(float x) { return floorf(x); }", "call of 'floorf'"},
      {"FN int f(int x) { return g(x); }", "call of 'g'"},
  };
  for (const Case& c : cases) {
    const std::string result = check_subset(c.snippet);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(result.rfind(c.rule, 0), 0u) << c.snippet << " -> " << result;
  }
  // Casts, calls of defined functions and host macros, and INOUT parameters pass.
  EXPECT_EQ(check_subset("FN int g(int x) { return x; }\n"
                         "FN void f(INOUT(int) a, float x) { LOOP for (int i = 0; i < 2; i++) { a = g((int)FLOORF(x)); } }"),
            "");
}

TEST(GsgpuShared, TheProgramHoldsTheCoreByteForByte) {
  const std::string core = read_text(kCore);
  ASSERT_FALSE(core.empty());
  // The embedded text dates from the build and the file is read now, so editing the core without
  // rebuilding fails here.
  EXPECT_EQ(std::string(gsgpu_shared_source()), core);
}

#if !defined(_WIN32)
// Compiles HLSL as a compute shader to SPIR-V and returns 0 on success. Both output streams go to
// a log beside the output file, which the caller can print on failure.
int run_glslang(const std::string& host, const std::string& out) {
  const std::string cmd = std::string(GM3_GLSLANG) + " -D -V -S comp -e main \"" + host + "\" -o \"" + out + "\" > \"" +
                          out + ".log\" 2>&1";
  return std::system(cmd.c_str());
}

TEST(GsgpuShared, AnHlslCompilerTakesTheCoreInAComputeHost) {
  test::TempDir dir;
  const std::string spv = (dir.path() / "core.spv").string();
  EXPECT_EQ(run_glslang(kHost, spv), 0) << read_text(spv + ".log");

  // The same host over a core with a pointer in it is rejected: the compiler does judge.
  std::string broken = read_text(kCore);
  // Inserting before the last #endif keeps the bad function inside the conditional which that line
  // closes.
  const size_t end = broken.rfind("#endif");
  ASSERT_NE(end, std::string::npos);
  broken.insert(end, "FN int g_bad(int* p) { return 0; }\n");
  std::ofstream(dir.path() / "gsgpu_shared.hlsli", std::ios::binary) << broken;
  // The host is copied next to the broken core so that its include finds that one. Each temporary
  // stream closes at the end of its statement, so both files are complete before the compiler
  // starts.
  std::ofstream(dir.path() / "host.hlsl", std::ios::binary) << read_text(kHost);
  // A compiler that couldn't be started would also give a non-zero result, so this means something
  // only together with the successful run above.
  EXPECT_NE(run_glslang((dir.path() / "host.hlsl").string(), (dir.path() / "bad.spv").string()), 0);
}
#endif

}  // namespace
}  // namespace gm3
