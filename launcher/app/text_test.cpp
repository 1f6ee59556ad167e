#include "launcher/app/text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

using test::narrow;
using test::wide;

TEST(LauncherText, JoinAndParentFollowThePathRules) {
  struct Join {
    const char* folder;
    const char* name;
    const char* want;
  };
  for (const Join& c : {Join{"C:\\Games\\", "x", "C:\\Games\\x"}, Join{"C:\\Games", "x", "C:\\Games\\x"},
                        Join{"", "x", "x"}, Join{"C:/Games/", "x", "C:/Games/x"}, Join{"a", "", "a\\"}}) {
    char16_t out[kPathCapacity];
    join_path(out, kPathCapacity, wide(c.folder).c_str(), wide(c.name).c_str());
    EXPECT_EQ(narrow(out), c.want) << c.folder << " + " << c.name;
  }
  // Into the folder's own buffer, and cut to a small buffer (the separator still fits, the name is cut).
  char16_t own[kPathCapacity] = u"C:\\Games";
  join_path(own, kPathCapacity, own, u"Game");
  EXPECT_EQ(narrow(own), "C:\\Games\\Game");
  char16_t small[6];
  join_path(small, 6, u"abcd", u"xyz");
  EXPECT_EQ(narrow(small), "abcd\\");

  struct Parent {
    const char* path;
    const char* want;
  };
  for (const Parent& c : {Parent{"file.iso", ""}, Parent{"C:\\a\\b", "C:\\a"}, Parent{"C:\\", "C:"},
                          Parent{"a/b\\c", "a/b"}, Parent{"", ""}}) {
    char16_t out[kPathCapacity];
    parent_folder(out, kPathCapacity, wide(c.path).c_str());
    EXPECT_EQ(narrow(out), c.want) << c.path;
  }
  EXPECT_EQ(narrow(file_name_part(u"C:\\a/b\\disc.iso")), "disc.iso");
  EXPECT_EQ(narrow(file_name_part(u"disc.iso")), "disc.iso");
}

TEST(LauncherText, BoundedCopiesCutAndTerminate) {
  char16_t buffer[8];
  for (char16_t& c : buffer) c = u'#';
  copy_text(buffer, 0, u"abc");  // capacity 0 writes nothing
  EXPECT_EQ(buffer[0], u'#');
  copy_text(buffer, 1, u"abc");
  EXPECT_EQ(text_length(buffer), 0u);
  copy_text(buffer, 4, u"abc");  // exact fit
  EXPECT_EQ(narrow(buffer), "abc");
  copy_text(buffer, 3, u"abc");
  EXPECT_EQ(narrow(buffer), "ab");
  copy_text(buffer, 8, nullptr);
  EXPECT_EQ(text_length(buffer), 0u);

  copy_text(buffer, 8, u"abc");
  append_text(buffer, 6, u"defg");  // room for 2 more units
  EXPECT_EQ(narrow(buffer), "abcde");
  append_text(buffer, 6, u"x");  // already full
  EXPECT_EQ(narrow(buffer), "abcde");
  append_text(buffer, 8, u"fg");  // exact fit
  EXPECT_EQ(narrow(buffer), "abcdefg");
  append_text(buffer, 1, u"z");
  EXPECT_EQ(narrow(buffer), "abcdefg");
}

TEST(LauncherText, CompareFoldsOnlyAsciiLetters) {
  EXPECT_EQ(compare_ascii_nocase(u"C:\\GAMES\\Disc.ISO", u"c:\\games\\disc.iso"), 0);
  // '[' (0x5B) sorts after 'A'..'Z' but before the folded 'a' (0x61).
  EXPECT_EQ(compare_ascii_nocase(u"[", u"a"), -1);
  EXPECT_EQ(compare_ascii_nocase(u"A", u"["), 1);
  EXPECT_EQ(compare_ascii_nocase(u"ab", u"abc"), -1);
  EXPECT_EQ(compare_ascii_nocase(u"abc", u"AB"), 1);
  EXPECT_NE(compare_ascii_nocase(u"\u00C9", u"\u00E9"), 0);  // no folding beyond ASCII
}

TEST(LauncherText, Utf8ConversionRoundTripsAndFailsWhole) {
  // "Mü" + U+1F3AE (a 4-byte character, two UTF-16 units) + "x".
  const char* text = "M\xC3\xBC\xF0\x9F\x8E\xAEx";
  char16_t wide_out[8];
  EXPECT_EQ(utf8_to_wide(wide_out, 6, text), 6u);  // M, ü, two surrogates, x, terminator
  EXPECT_EQ(wide_out[2], 0xD83C);
  EXPECT_EQ(wide_out[3], 0xDFAE);
  char back[16];
  EXPECT_EQ(wide_to_utf8(back, sizeof back, wide_out), 9u);
  EXPECT_STREQ(back, text);

  // One unit short: empty and 0, in both directions.
  wide_out[0] = u'#';
  EXPECT_EQ(utf8_to_wide(wide_out, 5, text), 0u);
  EXPECT_EQ(wide_out[0], 0);
  back[0] = '#';
  EXPECT_EQ(wide_to_utf8(back, 8, u"M\u00FC\U0001F3AEx"), 0u);
  EXPECT_EQ(back[0], 0);
  // Invalid input: a lone continuation byte, a lone surrogate.
  EXPECT_EQ(utf8_to_wide(wide_out, 8, "a\x80"), 0u);
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(wide_to_utf8(back, sizeof back, lone), 0u);
  EXPECT_EQ(utf8_to_wide(wide_out, 8, ""), 1u);
}

}  // namespace
}  // namespace gm3::launcher
