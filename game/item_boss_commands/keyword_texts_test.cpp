// The keyword texts of the letter, variable-comparison and character-data commands, read from
// the commands' code as the cross-compiler lays it out, and the commands working with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/inventory.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

#ifdef GM3_KEYWORD_COMMANDS_ELF
namespace gm3::game {
namespace {

namespace cv = command_values;

// Works on the commands' real code, loaded into guest memory, because the keyword addresses are
// taken from the instructions that pass them to strcmp.
class KeywordTextsTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    load();
  }
  // Also called in the middle of a test to undo damage: it brings back both the code and the full
  // symbol tables.
  void load() {
    exe_ = load_game_executable(GM3_KEYWORD_COMMANDS_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  // Turns the guest addresses into host strings, so the lists can be compared by content and
  // order.
  static std::vector<std::string> contents(const cv::KeywordTexts& k) {
    std::vector<std::string> out;
    for (GuestAddr a : k.texts()) out.push_back(reinterpret_cast<const char*>(guest_ram_ptr(a)));
    return out;
  }
  // The name must be in the installed tables, as the result of the lookup is dereferenced at once.
  static const GuestSymbol& symbol(const char* name) { return *find_guest_symbol_by_name(name); }
  // Where `fn`'s code forms the address of the text `text` in a1 (its addiu); 0 when nowhere.
  static GuestAddr forming(const char* fn, const char* text) {
    const GuestSymbol& f = symbol(fn);
    for (GuestAddr a = f.guest_addr; a < f.guest_addr + f.size; a += 4) {
      const uint32_t w = mem_read32(a);
      // The mask drops the 16-bit immediate and keeps the opcode and both registers, so any low
      // half matches.
      if ((w & 0xFFFF0000u) != 0x24A50000u) continue;  // addiu a1,a1,lo
      // Holds for texts from 0x01880000 to 0x0188FFFF. A low half of 0x9000 is paired with an
      // upper half of 0x0189 and sign-extends to 0x01889000, which is the same as the unsigned sum
      // here.
      const GuestAddr t = 0x01880000u + (w & 0xFFFFu);
      if (std::string(reinterpret_cast<const char*>(guest_ram_ptr(t))) == text) return a;
    }
    return 0;
  }
  // Kept after loading for the case that installs the symbols again without strcmp.
  LoadedExecutable exe_;
};

TEST_F(KeywordTextsTest, TheCommandsCompareWithTheTextsTheirCodePasses) {
  // Fatal checks, since the comparisons below mean nothing when the texts have not been read.
  ASSERT_TRUE(cv::derive_letter_keywords());
  ASSERT_TRUE(cv::derive_compare_operators());
  ASSERT_TRUE(cv::derive_chara_data_keywords());
  EXPECT_EQ(contents(cv::letter_keywords()),
            (std::vector<std::string>{"ROW_LINE", "ATTR_A", "ATTRIBUTE_B", "ATTRIBUT_C", "ATTRIB_D"}));
  EXPECT_EQ(contents(cv::compare_operators()), (std::vector<std::string>{"==", "!=", ">", ">=", "<", "<="}));
  EXPECT_EQ(contents(cv::chara_data_keywords()), (std::vector<std::string>{"HP", "MAX_HP"}));

  // tiXcmd_GetLetterData: the keyword's byte of the letter's record.
  const GuestAddr r = inventory::letter_record(42);
  // Each byte names its own offset, so ATTRIBUTE_B, third in the list, must give 202. Values above
  // 127 would turn negative if the byte were read as signed.
  for (uint32_t k = 0; k < 5; ++k) mem_write8(r + k, static_cast<uint8_t>(200 + k));
  global(2, 42);
  // "ATTR" is only the beginning of a keyword; it must match nothing and leave the -1 in place.
  for (const auto& [keyword, value] : std::vector<std::pair<const char*, int32_t>>{{"ATTRIBUTE_B", 202}, {"ATTRIB_D", 204},
                                                                                    {"ROW_LINE", 200}, {"ATTR", -1}}) {
    local(0, -1);
    EXPECT_EQ(command(tiXcmd_GetLetterData, {"0", "0", "2", "1", keyword}), 1u);
    EXPECT_EQ(local(0), value) << keyword;
  }
  // tiXcmd_CompareVar2: the flag is the relation the text names.
  global(1, 3);
  global(3, 5);
  for (const auto& [op, flag] : std::vector<std::pair<const char*, bool>>{
           {"<", true}, {">=", false}, {"!=", true}, {"==", false}, {"<=", true}, {">", false}}) {
    // Starts from the opposite of the expected result, so the command has to write the flag in
    // both directions.
    set_event(500, !flag);
    EXPECT_EQ(command(tiXcmd_CompareVar2, {"500", "1", "1", "1", "3", "1", op}), 1u);
    EXPECT_EQ(event(500), flag) << op;
  }
  // wideXcmd_GetCharaData: hit points or their maximum.
  mem_write32(character::record(7) + character::kHp, 33);
  mem_write32(character::record(7) + character::kMaxHp, 120);
  local(4, 0);
  command(wideXcmd_GetCharaData, {"7", "4", "0", "MAX_HP"});
  EXPECT_EQ(local(4), 120);
  command(wideXcmd_GetCharaData, {"7", "4", "0", "HP"});
  EXPECT_EQ(local(4), 33);
}

// Each case alters one thing the derivation relies on, then expects a failed read, one message
// with the reason, and commands that still return without changing anything.
TEST_F(KeywordTextsTest, CodeNotAsTheCommandHasItReadsNothingAndTheCommandChangesNothing) {
  struct Case {
    const char* what;
    const char* command;
    bool (*derive)();
    // Null for the case that changes the symbols rather than the code.
    void (*damage)();
    const char* said;
  };
  const Case cases[] = {
      {"a text of another length", "tiXcmd_GetLetterData", cv::derive_letter_keywords,
       [] {
         const GuestAddr at = forming("tiXcmd_GetLetterData", "ATTRIBUTE_B");
         const GuestAddr other = forming("tiXcmd_GetLetterData", "ATTR_A");
         ASSERT_NE(at * other, 0u);
         // The place that passed ATTRIBUTE_B now passes ATTR_A, a text of 6 characters where the
         // keyword has 11.
         mem_write32(at, mem_read32(other));
       },
       "the comparisons form no chain"},
      {"the texts swapped", "wideXcmd_GetCharaData", cv::derive_chara_data_keywords,
       [] {
         // Both places are looked up before either is written; after the first write a search for
         // HP would no longer find its own instruction. With the swap both texts are still passed,
         // and only their lengths, 2 and 6, give the wrong order away.
         const GuestAddr hp = forming("wideXcmd_GetCharaData", "HP"), max = forming("wideXcmd_GetCharaData", "MAX_HP");
         ASSERT_NE(hp * max, 0u);
         const uint32_t w = mem_read32(hp);
         mem_write32(hp, mem_read32(max));
         mem_write32(max, w);
       },
       "a text is not of its keyword's length"},
      {"a comparison gone", "tiXcmd_CompareVar2", cv::derive_compare_operators,
       [] {
         const GuestSymbol& f = symbol("tiXcmd_CompareVar2");
         // The MIPS jal word: opcode 3 in the top six bits and the target's word address in the
         // lower 26. A function at 0x00100000 would be called by 0x0C040000.
         const uint32_t jal = 0x0C000000u | ((symbol("strcmp").guest_addr >> 2) & 0x03FFFFFFu);
         // Goes backwards from the end of the function, so the first match is its last strcmp
         // call. A zero word is a nop, which leaves five comparisons for six operators.
         for (GuestAddr a = f.guest_addr + f.size; a > f.guest_addr; a -= 4)
           if (mem_read32(a - 4) == jal) return mem_write32(a - 4, 0);  // the last one
       },
       "not as many texts as the command has keywords"},
      {"strcmp not named", "tiXcmd_CompareVar2", cv::derive_compare_operators, nullptr,
       "the executable does not name strcmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's damage is still in guest memory; without a fresh load the cases would
    // add up.
    load();
    if (c.damage != nullptr) {
      c.damage();
    } else {  // the executable's symbols without strcmp's
      std::vector<GuestSymbol> symbols;
      for (const GuestSymbol& s : exe_.symbols)
        if (std::string(s.name) != "strcmp") symbols.push_back(s);
      install_guest_tables(symbols);
    }
    // Starts after the loading and the damage, so the counts cover only the derivation and the
    // commands that follow.
    test::LogCapture log;
    EXPECT_FALSE(c.derive());
    EXPECT_EQ(log.count(std::string(c.command) + ": "), 1) << log.text();
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    // The game goes on: the commands finish and change nothing, said once.
    local(0, -1);
    global(2, 42);
    // Variable 1 is compared with itself below, so a working "!=" would clear this flag; finding
    // it still set shows that the command left it alone.
    set_event(500, true);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(command(tiXcmd_GetLetterData, {"0", "0", "2", "1", "ROW_LINE"}), 1u);
      EXPECT_EQ(command(tiXcmd_CompareVar2, {"500", "1", "1", "1", "1", "1", "!="}), 1u);
      EXPECT_EQ(command(wideXcmd_GetCharaData, {"7", "0", "0", "HP"}), 1u);
    }
    // Variable 0 is the target of both the letter and the character command, so one check covers
    // the two.
    EXPECT_EQ(local(0), -1);
    EXPECT_TRUE(event(500));
    // Three rounds of commands must give this message once, not once per call.
    EXPECT_EQ(log.count(std::string(c.command) + ": its keyword texts are not read; no keyword matches"), 1)
        << log.text();
  }
  // No symbols: the commands' code is not named.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(cv::derive_letter_keywords());
  EXPECT_EQ(log.count("the executable does not name strcmp"), 1) << log.text();
}

}  // namespace
}  // namespace gm3::game
#endif
