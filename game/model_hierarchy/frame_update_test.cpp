/*
 * Runs the three per-frame animation functions with their callees replaced by stubs that append
 * text to one shared trace, then compares that trace with the exact expected call order. SetUp
 * lays out bank rows and characters that take different branches of the row and character tests.
 * The stubs read gate_ and alloc_ when they are called, so a test can change them between runs.
 * Only the direction vectors and SkinWork are checked in guest memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/strands.h"
#include "game/triggers/character.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kData = 0x01960000;  // bank b's data at + 0x100 b
// These must equal the two keys in frame_update.cpp, since the asFindModelParts stub recognises a
// request by its key.
constexpr uint64_t kKeyA = 0x61E97F0F3932CF98ull, kKeyB = 0x61CB2103161C34F0ull;
constexpr GuestAddr kPartA = 0x01970000, kPartB = 0x01971000;  // the parts asFindModelParts finds
constexpr GuestAddr kPalette = 0x01A00000;

GuestAddr data(int32_t b) { return kData + 0x100 * static_cast<uint32_t>(b); }
// Sets the five row words that live(), scene_kind() and walk_banks() read. With the default flags
// of 0, a row is live only when state and drawn are both exactly 1.
void row(int32_t b, int32_t state, int32_t rows, int32_t kind, int32_t drawn, uint32_t flags = 0) {
  const GuestAddr r = bank_info_row(b);
  mem_write32(r + kBankState, static_cast<uint32_t>(state));
  mem_write32(r + kBankRows, static_cast<uint32_t>(rows));
  mem_write32(r + kBankKind, static_cast<uint32_t>(kind));
  mem_write32(r + kBankDrawn, static_cast<uint32_t>(drawn));
  mem_write32(r + kBankFlags, flags);
}
void put(GuestAddr a, std::initializer_list<float> f) {
  for (float x : f) {
    mem_write_f32(a, x);
    a += 4;
  }
}

class FrameUpdate : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    row(6, 1, 1, 1, 1);                       // live scene bank
    row(7, 1, 1, 1, 0, kBankFlagDrawSetup);   // not drawn, processed by its flag
    row(8, 1, 1, 1, 2);                       // a drawn flag of 2: not drawn
    // The walk goes from 9 to 9 + 3 = 12. Kind 0 passes scene_kind() just as kind 1 does.
    row(9, 1, 3, 0, 1);                       // three rows; 10 and 11 are stepped over
    row(10, 2, 1, 1, 1);
    row(11, 3, 1, 1, 1);
    // Kind 2 fails scene_kind(), so this row gets no strands, pose or search, but the last walk of
    // the matrix update still copies its matrices. Kind 3 in the next row is left out there too.
    row(12, 1, 1, 2, 1);                      // character shape
    row(13, 1, 1, 3, 1);                      // character behaviour
    for (int32_t b = 0; b < 86; ++b) {
      All_table_TBL.set(static_cast<uint32_t>(b), data(b));
      // A different base for each field makes a traced argument show both its field and its bank:
      // 200009 is the model parts word of bank 9, 400005 the parts header of bank 5.
      mem_write32(data(b) + bank_table::kStrawInfo, 0x100000 + static_cast<uint32_t>(b));
      mem_write32(data(b) + bank_table::kModelParts, 0x200000 + static_cast<uint32_t>(b));
      mem_write32(data(b) + bank_table::kBehavior, 0x300000 + static_cast<uint32_t>(b));
      pModelPartsHeader.set(static_cast<uint32_t>(b), 0x400000 + static_cast<uint32_t>(b));
    }
    // Bank 0 separates the two character loops: the strand update skips banks of 0 and below, the
    // matrix update only negative ones. Character 2 with -1 is skipped by both, and character 3's
    // bank 14 shows up as E.
    character(0, 0);
    character(1, 5);
    character(2, -1);
    character(3, 14);
    mem_write32(character::record(4) + character::kCharFlags, character::kInPlay);  // not drawn
    mem_write16(character::record(4) + character::kShapeBank, 15);
    for (uint32_t n = 5; n < character::kCount; ++n) mem_write16(character::record(n) + character::kShapeBank, 0xFFFF);
    put(kPartA + model_part::kWorldMatrix + 16, {1, 2, 3, 4});
    put(kPartB + model_part::kWorldMatrix + 32, {5, 6, 7, 8});

    // Stubs a callee so that it logs its name and first `args` registers in hex. The fifth to
    // seventh arguments are read from t0 to t2, which ExecuteAnimation needs for its seven. The
    // name is kept as a pointer, so it has to outlive the stub, as the string literals below do.
    auto trace = [this](const char* name, int args) {
      doubles_.stub(name, [this, name, args](Ctx* c, test::RecordedCall&) {
        static const int regs[7] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2};
        std::string s = name;
        for (int i = 0; i < args; ++i) {
          char t[16];
          std::snprintf(t, sizeof t, "%s%X", i == 0 ? " " : ",", c->r32(regs[i]));
          s += t;
        }
        trace_.push_back(s);
      });
    };
    trace("Execute_ExecuteAnimationHistory", 0);
    trace("asMakeStraw", 2);
    trace("asSeekBarAnimation", 1);
    trace("ExecuteAnimation", 7);
    trace("BuildMatrixTree", 3);
    trace("asSearchObject", 1);
    trace("asCopyDoubleBufferL2W", 1);
    doubles_.stub("asCheckAnimationExecutable_Scene", [this](Ctx* c, test::RecordedCall&) {
      // Bank numbers are decimal here but hex in the lines of trace(): "gate 12" and
      // "BuildMatrixTree C" would mean the same bank.
      trace_.push_back("gate " + std::to_string(c->a0()));
      c->set_v0(gate_);
    });
    doubles_.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) {
      trace_.push_back("alloc " + std::to_string(c->a1()) + "," + std::to_string(c->a2()));
      c->set_v0(alloc_);
    });
    doubles_.stub("_QelFree", [this](Ctx* c, test::RecordedCall&) {
      trace_.push_back(c->a1() == SkinWork.addr() ? "free SkinWork" : "free ?");
      // a1 is the address of the SkinWork variable, not of the block it points to. Clearing the
      // word there is what makes SkinWork read 0 after the run.
      mem_write32(c->a1(), 0);
    });
    doubles_.stub("asFindModelParts", [](Ctx* c, test::RecordedCall&) {
      const uint32_t table = c->a0();
      const uint64_t key = c->r64(kA1);
      // Bank 0's model has both parts, bank 5's only key B, bank 14's neither.
      if (key == kKeyA && table == 0x400000) c->set_v0(kPartA);
      else if (key == kKeyB && (table == 0x400000 || table == 0x400005)) c->set_v0(kPartB);
      else c->set_v0(0);
    });
  }
  static void character(uint32_t n, int16_t bank) {
    mem_write32(character::record(n) + character::kCharFlags, character::kInPlay | character::kDrawn);
    mem_write16(character::record(n) + character::kShapeBank, static_cast<uint16_t>(bank));
  }
  // Clears the trace first, so the result covers this call alone and one test can run several
  // functions in turn.
  std::vector<std::string> run(GuestFn fn) {
    trace_.clear();
    call_game(&ctx, fn);
    return trace_;
  }
  test::GameDoubles doubles_;
  std::vector<std::string> trace_;
  uint32_t gate_ = 1;
  uint32_t alloc_ = kPalette;
};

TEST_F(FrameUpdate, StrandsOfLiveSceneBanksAndShownCharacters) {
  // Scene banks come first, then characters. Bank 7 is included through its flag although it is
  // not drawn, and character 0 is missing because its bank is 0.
  EXPECT_EQ(run(game::asUpDateGAobjectsAnimation),
            (std::vector<std::string>{"Execute_ExecuteAnimationHistory", "alloc 16384,16", "gate 6",
                                      "asMakeStraw 100006,200006", "gate 7", "asMakeStraw 100007,200007", "gate 9",
                                      "asMakeStraw 100009,200009", "asMakeStraw 100005,200005", "asMakeStraw 10000E,20000E",
                                      "free SkinWork"}));
  EXPECT_EQ(SkinWork.get(), 0u);
  // A closed gate stops the strands of the scene banks, but the character loop does not ask the
  // gate, so banks 5 and 14 are still processed. The palette is allocated and freed as before.
  gate_ = 0;
  EXPECT_EQ(run(game::asUpDateGAobjectsAnimation),
            (std::vector<std::string>{"Execute_ExecuteAnimationHistory", "alloc 16384,16", "gate 6", "gate 7", "gate 9",
                                      "asMakeStraw 100005,200005", "asMakeStraw 10000E,20000E", "free SkinWork"}));
  alloc_ = 0;  // no palette: no strands, nothing freed
  EXPECT_EQ(run(game::asUpDateGAobjectsAnimation),
            (std::vector<std::string>{"Execute_ExecuteAnimationHistory", "alloc 16384,16"}));
}

TEST_F(FrameUpdate, SceneBanksAreScrubbedEvaluatedPosedAndSearchedInOrder) {
  std::vector<std::string> want;
  for (int32_t b : {6, 7, 9, 12, 13}) {
    want.push_back("gate " + std::to_string(b));
    // asUpDateSceneAnimation asks the gate before it looks at the kind, so banks 12 and 13 leave a
    // gate line and nothing more.
    if (b > 9) continue;
    char t[4][64];
    std::snprintf(t[0], 64, "asSeekBarAnimation %X", b);
    std::snprintf(t[1], 64, "ExecuteAnimation %X,%X,0,1,0,0,0", 0x300000 + b, data(b));
    std::snprintf(t[2], 64, "BuildMatrixTree %X,2,0", b);
    std::snprintf(t[3], 64, "asSearchObject %X", b);
    want.insert(want.end(), {t[0], t[1], t[2], t[3]});
  }
  EXPECT_EQ(run(game::asUpDateSceneAnimation), want);
  gate_ = 0;
  EXPECT_EQ(run(game::asUpDateSceneAnimation),
            (std::vector<std::string>{"gate 6", "gate 7", "gate 9", "gate 12", "gate 13"}));
}

TEST_F(FrameUpdate, MatrixRebuildsDirectionVectorsAndCopies) {
  gate_ = 0;  // paused: the matrix step asks no gate
  // A recognisable value in character 2's direction vector: its bank of -1 ends the loop step
  // before the vector is written, so the value must survive.
  mem_write32(character::record(2) + 1264, 0xAAAA);
  // The order shows the function's three passes: matrix trees of scene banks, then of characters,
  // then the copies. The copies come last so that they take the rebuilt matrices.
  EXPECT_EQ(run(game::asUpdateAnimation_Matrix),
            (std::vector<std::string>{"BuildMatrixTree 6,0,1", "BuildMatrixTree 7,0,1", "BuildMatrixTree 9,0,1",
                                      "BuildMatrixTree 0,0,1", "BuildMatrixTree 5,0,1", "BuildMatrixTree E,0,1",
                                      "asCopyDoubleBufferL2W 200006", "asCopyDoubleBufferL2W 200007",
                                      "asCopyDoubleBufferL2W 200009", "asCopyDoubleBufferL2W 20000C"}));
  auto vec = [](uint32_t n) {
    std::vector<float> v;
    for (uint32_t k = 0; k < 4; ++k) v.push_back(mem_read_f32(character::record(n) + 1264 + 4 * k));
    return v;
  };
  EXPECT_EQ(vec(0), (std::vector<float>{1, 2, 3, 4}));  // key A wins
  // Bank 5 has no part for key A, so the vector is row 2 of key B's matrix. Bank 14 below has
  // neither part and gets the default 0, 0, 0, 1.
  EXPECT_EQ(vec(1), (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(vec(3), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(mem_read32(character::record(2) + 1264), 0xAAAAu);  // no shape bank: kept
}

TEST_F(FrameUpdate, RowCountsBelowOneStepOneRow) {
  // Takes SetUp's rows out of the walk. The characters are unaffected, so banks 0, 5 and 14 still
  // appear in the trace.
  for (int32_t b = 0; b < 86; ++b) row(b, 0, 0, 1, 0);
  // Used as it stands, -5 would send the walk back to row 15 and round again without end. It steps
  // by 1 instead, to row 21, whose count of 0 also steps by 1.
  row(20, 1, -5, 1, 1);
  row(21, 1, 0, 1, 1);
  EXPECT_EQ(run(game::asUpdateAnimation_Matrix),
            (std::vector<std::string>{"BuildMatrixTree 14,0,1", "BuildMatrixTree 15,0,1", "BuildMatrixTree 0,0,1",
                                      "BuildMatrixTree 5,0,1", "BuildMatrixTree E,0,1", "asCopyDoubleBufferL2W 200014",
                                      "asCopyDoubleBufferL2W 200015"}));
}

// A row count so large that the next row number would wrap past the end of the table ends each
// bank walk there rather than starting it again from a negative row.
TEST_F(FrameUpdate, AHugeRowCountEndsTheBankWalk) {
  for (int32_t b = 0; b < 86; ++b) row(b, 0, 0, 1, 0);
  // In 64 bits 20 + 0x7FFFFFFF is 2147483667, beyond the 86 rows, so the loop ends. In 32 bits the
  // sum would wrap to a negative row.
  row(20, 1, 0x7FFFFFFF, 1, 1);
  row(21, 1, 1, 1, 1);  // stepped over
  EXPECT_EQ(run(game::asUpdateAnimation_Matrix),
            (std::vector<std::string>{"BuildMatrixTree 14,0,1", "BuildMatrixTree 0,0,1", "BuildMatrixTree 5,0,1",
                                      "BuildMatrixTree E,0,1", "asCopyDoubleBufferL2W 200014"}));
  // These two use the two forms of the step rule, state exactly 1 and state above 0. Gate lines
  // come from the bank walks alone, so one "gate 20" means that row 20 was visited once.
  for (GuestFn fn : {game::asUpDateSceneAnimation, game::asUpDateGAobjectsAnimation}) {
    const auto trace = run(fn);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "gate 20"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "gate 21"), 0);
  }
}

}  // namespace
}  // namespace gm3::game
