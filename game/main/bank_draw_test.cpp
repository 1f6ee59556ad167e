/*
 * Drives the bank-draw members and the list count in guest memory against recording doubles, then
 * compares the ordered calls, the arguments and the words left in memory. A builder lays out
 * parts, objects, texture records and a draw list for a bank; the doubles decide what the
 * clipping, blur and depth tests answer, and so which branch a member takes. State passes from one
 * call to the next through the texture slot word, the list address in ALLobject and the clip byte
 * at +2 of an object, so several tests reset these between runs. The later tests set a work share
 * before the call and check where the count or the walk stops.
 */
#include "game/main/bank_draw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/object_draw/draw_cost.h"
#include "game/object_draw/work_areas.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hang_alarm.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
using test::hex;

// It holds the address of the texture record sent last. A member compares against it to skip work
// and updates it, so tests that reuse a record clear it or preset it.
constexpr GuestAddr kSlot = 0x00700000;  // the caller's texture slot word
// Second builders start at 0x00C00000 and the very long lists at 0x01000000, which leaves 4 MB for
// the objects and images built from here.
constexpr GuestAddr kArena = 0x00800000;
// Recorded calls show it in hex, so the bank argument appears as 14 in the expected lines.
constexpr uint32_t kBank = 20;

// Joins the recording doubles with a builder for bank 20. Tests that need a second bank, for a
// character, a scene or a low bank number, create another builder with an arena of its own.
class BankDrawTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Must follow the base SetUp, which resets guest memory. A ring restart hands this address to
    // gaBGT_Start, and the expected lines name the same base.
    bgt_ringbuffer = kBgtRingBase;
    b.emplace(kBank, kArena);
  }
  // Calls a member with the slot as its sixth argument and checks that the stack pointer comes
  // back to the top, so every test that goes through here also covers the restoring of the frame.
  void run(GuestFn fn, uint32_t bank, uint32_t pass, uint32_t chara, uint32_t mode, uint32_t chara_index = 0) {
    call_game_args(&ctx, fn, bank, pass, chara, mode, chara_index, kSlot);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // Builds text in the form the recorded walk uses, the name, a space and the first argument in
  // hex, so that whole call sequences can be compared as lists of strings.
  static std::string line(const char* name, uint32_t a0) { return std::string(name) + " " + hex(a0); }

  // An object with no entry in clip behaves as result 0, fully inside the view; -1 means outside
  // and a positive value crosses the edge.
  test::BankDrawDoubles d;
  std::optional<test::BankBuilder> b;  // built after the guest memory is reset
};

// The result is the number of objects plus one, so an empty list gives 1 and three objects give 4.
// The members pass this same number on as n to the sort and insertion calls.
TEST_F(BankDrawTest, GetDrawObjCountsTheListUpToItsEndPlusOne) {
  for (uint32_t count : {0u, 1u, 3u}) {
    std::vector<test::BankBuilder::Object> objects;
    for (uint32_t k = 0; k < count; ++k) objects.push_back(b->object(0));
    b->draw_list(objects);
    call_game_args(&ctx, get_draw_obj, kBank);
    EXPECT_EQ(ctx.v0(), count + 1);
  }
}

// The runs use bank 3 and not the bank just given an empty list, so a list address of 0 takes the
// same early return. Pass 1 would otherwise point ALLobject at the sort table, which is why the
// address is checked to be still 0.
TEST_F(BankDrawTest, AnEmptyListReturnsBeforeAnythingIsWritten) {
  b->draw_list({});
  mem_write32(kSlot, 0xAAAA5555);
  for (GuestFn fn : {main_rtn, main_rtn_GHOST, main_rtn_DOF, main_rtn_GHOST_DOF}) {
    d.doubles.clear_calls();
    run(fn, 3, 1, 1, 0);
    const Lines expect = fn == main_rtn ? Lines{"asCheckBankType 3", "asCheckBankID 3", "asChangeViewMatrix_forTheBank 3",
                                                "asViewMatrix2PosRUF 1941840"}
                                        : Lines{"asCheckBankType 3", "asCheckBankID 3", "asChangeViewMatrix_forTheBank 3"};
    // The argument true keeps the set-up calls in the result; without it the walk holds just what
    // was done for the objects.
    EXPECT_EQ(d.walk(true), expect);
    EXPECT_EQ(mem_read32(kSlot), 0xAAAA5555u);
    EXPECT_EQ(ALLobject.get(3), 0u);  // bank 3 has no list: read as an empty one
  }
}

// Three objects cover the cases of the state cache: the first sends everything, the second shares
// both the texture record and the key and so sends nothing, the third has a new key and no texture
// and so sends its draw control alone.
TEST_F(BankDrawTest, SetsUpTheBankThenDrawsEachObjectWithItsStateSentOnce) {
  // Larger than 32 x 32, so the upload brings no ring restart into the expected sequence.
  const GuestAddr image = b->image(64, 64);
  const GuestAddr tex = b->texture(image);
  auto o1 = b->object(1, tex);
  auto o2 = b->object(1, tex, o1.key);  // same texture record and key
  auto o3 = b->object(2);               // untextured, a key of its own
  b->draw_list({o1, o2, o3});
  // A result above 0 sends the object to gaBGT_DrawObject, the draw that clips, instead of the one
  // without a check.
  d.clip[o3.ga] = 2;
  // Matches no texture record, so the first object has to upload its image.
  mem_write32(kSlot, 0x1234);
  run(main_rtn, kBank, 0, 0, 0);

  // The fog packet is built before gaSet3dlibStruct, which receives its address, and sent after
  // the view set-up. Within an object the clipping check comes first, then the upload, the draw
  // control, the texture packet and the draw.
  EXPECT_EQ(d.walk(true), (Lines{"asCheckBankType 14", "asViewMatrix2PosRUF 1941840",
                                 "ssGetNumBlurDrawObjForScene 14", line("gaSetupFogCtrlData", fog_packet(kBank)),
                                 "gaSet3dlibStruct 193EAC0", "tnInit3dlibWork 193EAC0",
                                 line("gaBGT_ExecFogCtrlData_VIF1", fog_packet(kBank)),
                                 line("gaObjectClippingCheck", o1.ga), line("qelSetupTBufferData", o1.work),
                                 line("qelBGT_LoadGSTexClutData_VIF1", o1.work),
                                 line("gaBGT_ExecDrawCtrlData_VIF1", o1.packet),
                                 line("qelBGT_ExecTBufferData_VIF1", o1.work),
                                 line("gaBGT_DrawObject_NoClippingCheck2", o1.ga),
                                 line("gaObjectClippingCheck", o2.ga), line("gaBGT_DrawObject_NoClippingCheck2", o2.ga),
                                 line("gaObjectClippingCheck", o3.ga), line("gaBGT_ExecDrawCtrlData_VIF1", o3.packet),
                                 line("gaBGT_DrawObject", o3.ga)}));
  const auto fog = d.calls_of("gaSetupFogCtrlData").at(0);
  // The builder's fog words count up with their index: offset 28 is word 7 and reads 0x107.
  EXPECT_EQ(fog.a[1], 0x107u);  // scenery colour words +28, +32, +36
  EXPECT_EQ(fog.a[2], 0x108u);
  EXPECT_EQ(fog.a[3], 0x109u);
  // The three floats lie at +16, +20 and +24 of the same record and travel on the stack.
  EXPECT_EQ(fog.extra, (std::vector<uint64_t>{float_bits(10.0f), float_bits(11.0f), float_bits(12.0f)}));
  const auto view = d.calls_of("gaSet3dlibStruct").at(0);
  EXPECT_EQ(view.a[1], 0x01941DC0u);
  EXPECT_EQ(view.a[2], fog_packet(kBank));
  EXPECT_EQ(view.a[3], 0x01939D10u);
  EXPECT_EQ(view.extra.at(0), float_bits(50000.0f));
  EXPECT_EQ(d.calls_of("tnInit3dlibWork").at(0).a[1], 0x70000400u);
  EXPECT_EQ(d.calls_of("asViewMatrix2PosRUF").at(0).a[1], 0x01941820u);

  // The upload takes the record's eleven words: a1 = the image, a2-t3 words 1-6, then 7-10.
  const auto up = d.calls_of("qelSetupTBufferData").at(0);
  EXPECT_EQ(up.a[1], image);
  EXPECT_EQ(up.a[2], mem_read32(tex + 4));
  EXPECT_EQ(up.t[3], mem_read32(tex + 24));
  EXPECT_EQ(up.extra, (std::vector<uint64_t>{mem_read32(tex + 28), mem_read32(tex + 32), mem_read32(tex + 36), 0}));
  // Draw calls take drawobj_attr, set to 0; byte 2 only before the clipped draw.
  for (const auto& c : d.calls_of("gaBGT_DrawObject_NoClippingCheck2")) EXPECT_EQ(c.a[1], 0u);
  // The recorded value is the object's byte 2 as it stood when the draw was called, which shows
  // that the clip result had been stored by then.
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").at(0).extra.at(0), 2u);
  EXPECT_EQ(mem_read8(o1.ga + 2), 0u);
  // The untextured third object leaves the slot alone, so it still names the record the first one
  // sent.
  EXPECT_EQ(mem_read32(kSlot), tex);
}

// The list address is not kept in a local over the walk, only the index is. After the switch,
// index 1 is looked up in the new list, so x2 is drawn while o2 and x1 are not.
TEST_F(BankDrawTest, TheWalkReadsTheListAddressAgainForEveryEntry) {
  auto o1 = b->object(0), o2 = b->object(0), x1 = b->object(0), x2 = b->object(0);
  b->draw_list({o1, o2});
  const GuestAddr other = b->list({x1, x2});
  // The first draw points the bank at another list: the walk goes on with its second entry.
  d.doubles.stub("gaBGT_DrawObject_NoClippingCheck2", [other](Ctx*, test::RecordedCall&) { ALLobject.set(kBank, other); });
  run(main_rtn, kBank, 0, 0, 0);
  Lines drawn;
  for (const auto& c : d.calls_of("gaBGT_DrawObject_NoClippingCheck2")) drawn.push_back(hex(c.a[0]));
  EXPECT_EQ(drawn, (Lines{hex(o1.ga), hex(x2.ga)}));
}

// With 0x8000 set the clip result counts as 0 without asking, so the first object is drawn
// although the double would answer -1. A billboard, flag 0x20 in the first byte, goes to the
// clipping draw even with result 0.
TEST_F(BankDrawTest, ModeBit15DrawsWithoutTheClippingCheck) {
  auto o1 = b->object(0);
  auto o2 = b->object(0, 0, o1.key);
  mem_write8(o2.ga, 0x20);  // billboard
  mem_write8(o2.ga + 2, 0x55);
  b->draw_list({o1, o2});
  d.clip[o1.ga] = -1;
  run(main_rtn, kBank, 0, 0, 0x8000);
  EXPECT_TRUE(d.calls_of("gaObjectClippingCheck").empty());
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").at(0).a[0], o1.ga);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").at(0).a[0], o2.ga);
  EXPECT_EQ(mem_read8(o2.ga + 2), 0u);  // the clip result 0 stored before the clipped draw
}

// A nonzero pass points the bank's list at the sort table whether or not a sort is run. In
// main_rtn mode bit 1 (value 2) turns off both the sort and the blur insertion; the other three
// members do not heed that bit here.
TEST_F(BankDrawTest, SortingAndPartBlurInsertionByPassModeAndMember) {
  struct Case {
    GuestFn fn;
    uint32_t pass, mode, blur;
    const char* sort;  // expected sort call or ""
    bool insert;
    bool redirected;
  };
  // A nonzero blur count adds the insertion and, where a sort is due, picks the sort with blur
  // indices. With pass 0 the insertion alone redirects the list, so {main_rtn, 0, 0, 3} walks the
  // table although nothing was sorted.
  const Case cases[] = {
      {main_rtn, 0, 0, 0, "", false, false},
      {main_rtn, 0, 0, 3, "", true, true},
      {main_rtn, 0, 2, 3, "", false, false},
      {main_rtn, 1, 0, 0, "objSort", false, true},
      {main_rtn, 1, 4, 3, "objSortWithBlurIdx", true, true},
      {main_rtn, 1, 2, 0, "", false, true},       // redirected, not sorted
      {main_rtn, 1, 0x8004, 0, "objSort", false, true},
      {main_rtn, 1, 2, 3, "", false, true},
      {main_rtn_GHOST, 1, 2, 0, "objSort", false, true},
      {main_rtn_GHOST, 0, 2, 3, "", true, true},
      {main_rtn_DOF, 1, 3, 3, "objSortWithBlurIdx", true, true},
      {main_rtn_DOF, 0, 2, 0, "", false, false},
      {main_rtn_GHOST_DOF, 0, 3, 3, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pass) + " " + std::to_string(c.mode) + " " + std::to_string(c.blur));
    auto o = b->object(0);
    // Has to be laid anew for each case, because the case before may have left ALLobject pointing
    // at the table.
    const GuestAddr list = b->draw_list({o, b->object(0)});
    // Whatever was sorted before: the table holds one object.
    const GuestAddr table = sort_table(c.pass, kBank);
    // The sort calls are doubles and fill nothing in, so the table is written by hand. One object
    // here against two in the list makes the number of draws tell which of them was walked.
    mem_write32(table, o.rec);
    mem_write32(table + 4, 0);
    d.blur = c.blur;
    d.doubles.clear_calls();
    run(c.fn, kBank, c.pass, 0, c.mode);
    const auto plain = d.calls_of("objSort"), with_blur = d.calls_of("objSortWithBlurIdx");
    const std::string sort = c.sort;
    EXPECT_EQ(plain.size(), sort == "objSort" ? 1u : 0u);
    EXPECT_EQ(with_blur.size(), sort == "objSortWithBlurIdx" ? 1u : 0u);
    for (const auto& s : sort == "objSort" ? plain : with_blur) {
      EXPECT_EQ(s.a[0], kBank);
      // Two objects plus one, the value get_draw_obj returns for this list.
      EXPECT_EQ(s.a[1], 3u);  // n = count + 1
      EXPECT_EQ(s.a[2], table);
    }
    const auto inserts = d.calls_of("ssPartMotionBlurInsertObjToDrawTable");
    ASSERT_EQ(inserts.size(), c.insert ? 1u : 0u);
    if (c.insert) {
      EXPECT_EQ(inserts[0].a[1], table);
      // The insertion reads from the table itself when the pass is sorted, and from the bank's own
      // list in pass 0; the destination is the table both times.
      EXPECT_EQ(inserts[0].a[2], c.pass != 0 ? table : list);
      EXPECT_EQ(inserts[0].a[3], 3u);
      EXPECT_EQ(inserts[0].t[0], c.pass);
    }
    EXPECT_EQ(ALLobject.get(kBank), c.redirected ? table : list);
    // The walk reads the list in force: one object from the table, two from the bank's list.
    const size_t drawn = d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size();
    EXPECT_EQ(drawn, c.redirected ? 1u : 2u);
  }
}

// Bit 0 of the part's enable word hides the part: 1 skips the object while 2 draws it. A fade of
// -255 or below hides it too, and -254.9 still draws. Both gates come before the clipping check
// and the upload, so a hidden part costs neither call.
TEST_F(BankDrawTest, ThePartAndFadeGates) {
  struct Case {
    uint32_t enable;
    float fade;
    bool drawn;
  };
  for (const Case& c : {Case{0, 0.0f, true}, {1, 0.0f, false}, {0, -255.0f, false}, {0, -254.9f, true},
                        {0, -1000.0f, false}, {2, 0.0f, true}}) {
    d.doubles.clear_calls();
    b->set_part(3, c.enable);
    b->fade(3, c.fade);
    // A new record in each case, since the slot still names the record of the last object drawn;
    // with the same record again the upload counted below would be left out.
    auto o = b->object(3, b->texture(b->image(8, 8)));
    b->draw_list({o});
    run(main_rtn, kBank, 0, 0, 0);
    EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), c.drawn ? 1u : 0u) << c.fade;
    EXPECT_EQ(d.calls_of("gaObjectClippingCheck").size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(d.calls_of("qelSetupTBufferData").size(), c.drawn ? 1u : 0u);
  }
}

// A result of -1 ends the work on the object at once in main_rtn: no upload, no draw control, no
// draw. The byte at +2 keeps its old 0x33 and the slot its 0, unlike the first depth-of-field
// layer, which does store the result.
TEST_F(BankDrawTest, ObjectsOutsideTheViewAreSkippedWhole) {
  auto o = b->object(0, b->texture(b->image(8, 8)));
  b->draw_list({o});
  d.clip[o.ga] = -1;
  mem_write8(o.ga + 2, 0x33);
  run(main_rtn, kBank, 0, 0, 0);
  EXPECT_EQ(d.walk(), (Lines{line("gaObjectClippingCheck", o.ga)}));
  EXPECT_EQ(mem_read8(o.ga + 2), 0x33u);
  EXPECT_EQ(mem_read32(kSlot), 0u);
}

// Enable bit 0x08 asks for a depth-only run before the first object of the part. All three objects
// share one key, so o1 would normally send no draw control; it does because the run in between has
// replaced that state. o2 belongs to the same part and gets neither a second run nor a second
// send.
TEST_F(BankDrawTest, OneZOnlyRunPerPartAndTheDrawControlSentAgainAfterIt) {
  b->set_part(2, 0x08);
  auto o0 = b->object(1);
  auto o1 = b->object(2, 0, o0.key);
  auto o2 = b->object(2, 0, o0.key);
  b->draw_list({o0, o1, o2});
  run(main_rtn, kBank, 0, 0, 0);
  EXPECT_EQ(d.walk(), (Lines{line("gaObjectClippingCheck", o0.ga), line("gaBGT_ExecDrawCtrlData_VIF1", o0.packet),
                             line("gaBGT_DrawObject_NoClippingCheck2", o0.ga), "OneMaxObjectDrawZOnly 14",
                             line("gaObjectClippingCheck", o1.ga), line("gaBGT_ExecDrawCtrlData_VIF1", o1.packet),
                             line("gaBGT_DrawObject_NoClippingCheck2", o1.ga), line("gaObjectClippingCheck", o2.ga),
                             line("gaBGT_DrawObject_NoClippingCheck2", o2.ga)}));
  EXPECT_EQ(d.calls_of("OneMaxObjectDrawZOnly").at(0).a[1], 1u);  // the run starts at index 1
}

// For scenery the value goes into the object at +48 unchanged. For a character it is first
// multiplied by the factor of the bank the character's record names, here 0.7 * 1.5, about 1.05,
// and then approached over the frames left in the counter.
TEST_F(BankDrawTest, PartValuesOfScenesAndTheCharactersEasing) {
  constexpr uint32_t kCharaBank = 30, kChara = 4;
  test::BankBuilder chara_bank(kCharaBank, 0x00C00000);
  chara_bank.factor(1.5f);
  mem_write16(character::record(kChara) + character::kSceneNo, kCharaBank);
  mem_write32(bank_info::row(kCharaBank) + bank_info::kDrawn, 1);
  b->value(5, 0.7f);
  b->set_part(5, 0, 0xCAFE);
  const GuestAddr tex = b->texture(b->image(8, 8), 3);
  auto o = b->object(5, tex);
  b->draw_list({o});

  // Scenery: the value itself.
  run(main_rtn, kBank, 0, 0, 0);
  // The later runs below find the record already in the slot and upload nothing, yet +48 still
  // changes: writing the part value does not depend on the upload.
  EXPECT_EQ(mem_read_f32(o.ga + 48), 0.7f);
  EXPECT_EQ(mem_read32(o.ga + 60), 0xCAFEu);

  const float target = fsteps::fmul(0.7f, 1.5f);
  struct Case {
    uint32_t counter;  // the whole number the character's counter word holds
    float old;
    float expect;
  };
  // Counter 0 takes the target at once. Counter 4 covers a quarter of the distance: from 9 towards
  // 1.05 the step is about -1.99, which leaves about 7.01. The last case starts at the largest
  // float and must still step down instead of sticking there.
  for (const Case& c : {Case{0, 9.0f, target},
                        {4, 9.0f, fsteps::fadd(9.0f, fsteps::fdiv(fsteps::fsub(target, 9.0f), 4.0f))},
                        {4, 3.4028235e38f, fsteps::fadd(3.4028235e38f, fsteps::fdiv(fsteps::fsub(target, 3.4028235e38f), 4.0f))}}) {
    mem_write_f32(o.ga + 48, c.old);
    // Set again for every case; the drawing members read the counter and the countdown happens
    // elsewhere, as the room-change test does by hand.
    DirectLightCharaCounter.set(kChara, c.counter);
    run(main_rtn, kBank, 0, 1, 0, kChara);
    EXPECT_EQ(float_bits(mem_read_f32(o.ga + 48)), float_bits(c.expect)) << c.counter;
  }
  // No change while the character's bank is not drawn, or the character has none.
  mem_write_f32(o.ga + 48, 9.0f);
  // The character's bank counts as drawn with the value 1; with 2 the old 9.0 stays.
  mem_write32(bank_info::row(kCharaBank) + bank_info::kDrawn, 2);
  run(main_rtn, kBank, 0, 1, 0, kChara);
  EXPECT_EQ(mem_read_f32(o.ga + 48), 9.0f);
  mem_write32(bank_info::row(kCharaBank) + bank_info::kDrawn, 1);
  // 0xFFFF in the scene number means the character has no bank, so there is no factor to read and
  // the value stays as it is.
  mem_write16(character::record(kChara) + character::kSceneNo, 0xFFFF);
  run(main_rtn, kBank, 0, 1, 0, kChara);
  EXPECT_EQ(mem_read_f32(o.ga + 48), 9.0f);
}

// A change of room sets the character's counter to 20 and every frame counts it down once
// before the frame is drawn: the part value eases from its old value to the target over the 20
// frames and arrives with the last, never passing through the largest float.
TEST_F(BankDrawTest, AfterAChangeOfRoomTheCharactersPartValueEasesOverTwentyFrames) {
  constexpr uint32_t kCharaBank = 30, kChara = 6;
  test::BankBuilder chara_bank(kCharaBank, 0x00C00000);
  chara_bank.factor(2.0f);
  mem_write16(character::record(kChara) + character::kSceneNo, kCharaBank);
  mem_write32(bank_info::row(kCharaBank) + bank_info::kDrawn, 1);
  b->value(2, 0.75f);
  auto o = b->object(2, b->texture(b->image(8, 8), 3));
  b->draw_list({o});
  // The target is the part value 0.75 times the bank's factor 2.0.
  const float old = 10.0f, target = 1.5f;
  mem_write_f32(o.ga + 48, old);

  DirectLightCharaCounter.set(kChara, 20);
  std::vector<float> seen;
  for (int frame = 1; frame <= 20; ++frame) {
    // Counted down before the draw, so the twenty draws see 19 down to 0 and not 20 down to 1.
    // Since each step divides the distance still left by the frames still left, the steps come out
    // equal, about 0.447 apiece.
    DirectLightCharaCounter.set(kChara, DirectLightCharaCounter.get(kChara) - 1);
    run(main_rtn, kBank, 0, 1, 0, kChara);
    seen.push_back(mem_read_f32(o.ga + 48));
  }
  float before = old;
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k + 1);
    // 0x7F7FFFFF is the bit pattern of the largest finite float; masking off the sign bit catches
    // the negative one as well.
    EXPECT_NE(float_bits(seen[k]) & 0x7FFFFFFFu, 0x7F7FFFFFu);
    EXPECT_LE(seen[k], before);  // from the old value down to the target
    EXPECT_GE(seen[k], target);
    before = seen[k];
  }
  // The first frame covers 1/19 of the way; the counter's last frame (1) ends on the target.
  EXPECT_EQ(float_bits(seen[0]), float_bits(fsteps::fadd(old, fsteps::fdiv(fsteps::fsub(target, old), 19.0f))));
  // Index 18 is the draw with counter 1, whose step is the whole remaining distance; index 19 has
  // counter 0 and takes the target directly, without a division.
  EXPECT_EQ(seen[18], target);
  EXPECT_EQ(seen[19], target);
  // The tenth draw has counter 10 and leaves 9/19 of the way to go, a value of about 5.53, so the
  // easing is really under way and not a jump at either end.
  EXPECT_LT(seen[9], old);
  EXPECT_GT(seen[9], target);
}

// An upload is followed by gaBGT_End and gaBGT_Start when neither side of the image exceeds 32
// texels. In main_rtn a bank below 6 also restarts for larger images if the name of bank 0 equals
// the stored one; the other members go by the image size alone.
TEST_F(BankDrawTest, RingRestartsForSmallImagesAndTheNamedBank) {
  const char kName[] = "ABCDEFGH";
  // Nine bytes, so that the closing zero is copied along with the eight letters.
  for (uint32_t k = 0; k < 9; ++k) mem_write8(kBankNameAlwaysRestart + k, static_cast<uint8_t>(kName[k]));
  struct Case {
    uint32_t bank, width, height;
    bool bank0_named;
    GuestFn fn;
    bool restart;
  };
  // 32 x 32 still restarts, and one texel more on either side does not. A width of 0xFFFFFFFF
  // would pass as -1 in a signed comparison and restart wrongly.
  for (const Case& c : {Case{kBank, 32, 32, false, main_rtn, true},
                        {kBank, 33, 32, false, main_rtn, false},
                        {kBank, 32, 33, false, main_rtn, false},
                        {kBank, 64, 64, false, main_rtn, false},
                        {kBank, 64, 64, true, main_rtn, false},  // bank 6 and above: images only
                        {2, 64, 64, true, main_rtn, true},
                        {2, 64, 64, false, main_rtn, false},
                        {2, 64, 64, true, main_rtn_GHOST, false},
                        {2, 16, 16, true, main_rtn_GHOST, true},
                        {2, 64, 64, true, main_rtn_DOF, false},
                        {2, 0xFFFFFFFF, 8, false, main_rtn, false}}) {  // compared unsigned
    SCOPED_TRACE(std::to_string(c.bank) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // The name is always written to the row of bank 0, even when another bank is drawn, because
    // that row is the one compared.
    for (uint32_t k = 0; k < 9; ++k)
      mem_write8(bank_info::row(0) + bank_info::kName + k, c.bank0_named ? static_cast<uint8_t>(kName[k]) : 'x');
    test::BankBuilder bank(c.bank, 0x00C00000);
    auto o = bank.object(0, bank.texture(bank.image(c.width, c.height)));
    bank.draw_list({o});
    d.doubles.clear_calls();
    // The builders of these cases all start at the same arena address, so a record can lie where
    // the previous one did. A slot left from the last run could then match it and suppress the
    // upload.
    mem_write32(kSlot, 0);
    run(c.fn, c.bank, 0, 0, 2);
    // The restart falls between the draw control and the texture packet, so the texture packet is
    // the first thing queued in the new ring. The depth gate of main_rtn_DOF comes after the
    // upload and before the draw control.
    Lines expect{line("qelSetupTBufferData", o.work), line("qelBGT_LoadGSTexClutData_VIF1", o.work)};
    if (c.fn == main_rtn_DOF) expect.push_back(line("ssDOF_ClipObjectFromZRange", o.ga));
    if (c.fn != main_rtn_GHOST) expect.push_back(line("gaBGT_ExecDrawCtrlData_VIF1", o.packet));
    if (c.restart) {
      expect.push_back("gaBGT_End");
      expect.push_back(line("gaBGT_Start", kBgtRingBase));
    }
    expect.push_back(line("qelBGT_ExecTBufferData_VIF1", o.work));
    Lines got;
    // Keeps the texture and ring calls and drops the clipping checks, the draws and the packet
    // set-up. The ghost sends its one draw control before the first object, so that call is
    // dropped while nothing has been collected yet.
    for (const std::string& l : d.walk())
      if (l.rfind("gaObjectClippingCheck", 0) != 0 && l.rfind("gaBGT_Draw", 0) != 0 && l.rfind("gaSetupDraw", 0) != 0 &&
          !(c.fn == main_rtn_GHOST && l.rfind("gaBGT_ExecDrawCtrlData_VIF1", 0) == 0 && got.empty()))
        got.push_back(l);
    EXPECT_EQ(got, expect);
    if (c.restart) {
      // The ring restarts with the same size, 0x8000 bytes, that the frame opened it with.
      EXPECT_EQ(d.calls_of("gaBGT_Start").at(0).a[1], 0x8000u);
    }
  }
}

// Two levels of cache are at work. A record equal to the slot sends nothing; a different record
// that names the same image skips the upload but still queues the object's texture packet. So t1,
// t2, t1 gives one upload, one restart and three packets.
TEST_F(BankDrawTest, ARecordNamingTheCurrentImageIsQueuedWithoutAnUpload) {
  const GuestAddr image = b->image(16, 16);
  const GuestAddr t1 = b->texture(image), t2 = b->texture(image);
  auto o1 = b->object(0, t1);
  auto o2 = b->object(0, t2, o1.key);
  auto o3 = b->object(0, t1, o1.key);
  b->draw_list({o1, o2, o3});
  run(main_rtn, kBank, 0, 0, 0);
  Lines tex;
  for (const std::string& l : d.walk())
    if (l.rfind("qel", 0) == 0 || l.rfind("gaBGT_End", 0) == 0 || l.rfind("gaBGT_Start", 0) == 0) tex.push_back(l);
  EXPECT_EQ(tex, (Lines{line("qelSetupTBufferData", o1.work), line("qelBGT_LoadGSTexClutData_VIF1", o1.work),
                        "gaBGT_End", line("gaBGT_Start", kBgtRingBase), line("qelBGT_ExecTBufferData_VIF1", o1.work),
                        line("qelBGT_ExecTBufferData_VIF1", o2.work), line("qelBGT_ExecTBufferData_VIF1", o3.work)}));
  EXPECT_EQ(mem_read32(kSlot), t1);
}

// The slot belongs to the caller and outlives the call. Preset to the object's own record, it
// suppresses both the upload and the texture packet, even for the first object of the walk.
TEST_F(BankDrawTest, TheTextureSlotCarriesTheCurrentRecordBetweenCalls) {
  const GuestAddr tex = b->texture(b->image(8, 8));
  auto o = b->object(0, tex);
  b->draw_list({o});
  mem_write32(kSlot, tex);
  run(main_rtn, kBank, 0, 0, 0);
  EXPECT_TRUE(d.calls_of("qelSetupTBufferData").empty());
  EXPECT_TRUE(d.calls_of("qelBGT_ExecTBufferData_VIF1").empty());
  EXPECT_EQ(mem_read32(kSlot), tex);
}

// Scenery takes the fog of its own bank, with floats from +16 and colours from +28. Characters
// take the record of the current scene, with floats from +40 and colours from +52. The ghost uses
// the scene's character words even with chara 0.
TEST_F(BankDrawTest, FogForSceneryAndCharactersAndTheFogMode) {
  constexpr uint32_t kScene = 40;
  test::BankBuilder scene(kScene, 0x00C00000);
  idCurrentScene = kScene;
  auto o = b->object(0);
  b->draw_list({o});
  struct Case {
    GuestFn fn;
    uint32_t chara;
    GuestAddr record;
    bool scene_part_on, own_part_on;
    uint32_t fog_mode;
  };
  for (const Case& c : {Case{main_rtn, 0, b->fog(), false, true, 1}, {main_rtn, 0, b->fog(), true, false, 7},
                        {main_rtn, 1, scene.fog(), true, false, 1}, {main_rtn_GHOST, 0, scene.fog(), true, false, 1},
                        {main_rtn_DOF, 1, scene.fog(), false, true, 7}}) {
    d.doubles.clear_calls();
    // A value no case writes, so reading 7 afterwards shows that the mode was left alone. It
    // becomes 1 when the last part of the bank whose fog is used has enable bit 0 set; the same
    // bit in the other bank has no effect.
    FOG_mode = 7;
    scene.set_part(test::BankBuilder::kParts - 1, c.scene_part_on ? 1 : 0);
    b->set_part(test::BankBuilder::kParts - 1, c.own_part_on ? 1 : 0);
    run(c.fn, kBank, 0, c.chara, 0);
    const auto fog = d.calls_of("gaSetupFogCtrlData").at(0);
    // Decided by the record expected, not by chara, because the ghost case with chara 0 also reads
    // the character words.
    const bool character = c.record == scene.fog();
    EXPECT_EQ(fog.a[0], fog_packet(kBank));
    EXPECT_EQ(fog.a[1], mem_read32(c.record + (character ? 52 : 28)));
    EXPECT_EQ(fog.a[3], mem_read32(c.record + (character ? 60 : 36)));
    EXPECT_EQ(fog.extra.at(0), mem_read32(c.record + (character ? 40 : 16)));
    EXPECT_EQ(FOG_mode.get(), c.fog_mode);
    EXPECT_EQ(d.calls_of("gaBGT_ExecFogCtrlData_VIF1").at(0).a[0], fog_packet(kBank));
  }
}

// Clipping_Portal is called when the word at 0x01940EAC is exactly 1; 0 and 2 both leave it out.
// Its second argument is the same address that gaSet3dlibStruct receives as its fourth.
TEST_F(BankDrawTest, PortalClippingWhileDrawingThroughAPortal) {
  b->draw_list({b->object(0)});
  for (int32_t system : {0, 1, 2}) {
    d.doubles.clear_calls();
    mem_write32(0x01940EAC, static_cast<uint32_t>(system));
    run(main_rtn, kBank, 0, 0, 0);
    const auto portal = d.calls_of("Clipping_Portal");
    ASSERT_EQ(portal.size(), system == 1 ? 1u : 0u);
    if (system == 1) {
      EXPECT_EQ(portal[0].a[1], 0x01939D10u);
    }
  }
}

// The objects have different keys, which would mean two sends in main_rtn. The ghost ignores the
// keys, builds one packet in its own stack frame and sends it once for the whole walk.
TEST_F(BankDrawTest, TheGhostSendsOneFixedDrawControlFromItsFrame) {
  auto o1 = b->object(0);
  auto o2 = b->object(1);
  b->draw_list({o1, o2});
  run(main_rtn_GHOST, kBank, 0, 1, 0);
  EXPECT_TRUE(d.calls_of("asViewMatrix2PosRUF").empty());
  const auto setup = d.calls_of("gaSetupDrawCtrlData");
  ASSERT_EQ(setup.size(), 1u);
  const GuestAddr area = setup[0].a[0];
  // The packet must lie inside the frame, below the caller's stack top, and on a 16-byte boundary,
  // since DMA moves whole quadwords.
  EXPECT_LT(area, kStackTop);
  EXPECT_GE(area, kStackTop - 400);
  EXPECT_EQ(area % 16, 0u);
  // IIP, TME, FGE in a1-a3; ABE, AA1, FST, CTXT in t0-t3; the rest in the stack slots.
  EXPECT_EQ(setup[0].a[1], 1u);
  EXPECT_EQ(setup[0].a[2], 1u);
  EXPECT_EQ(setup[0].a[3], 1u);
  EXPECT_EQ(setup[0].t[0], 1u);
  EXPECT_EQ(setup[0].t[1], 0u);
  EXPECT_EQ(setup[0].t[3], 0u);
  EXPECT_EQ(setup[0].extra, (std::vector<uint64_t>{0, 1, 1, 0, 3, 0, 0, 1, 2, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 0, 0, 0}));
  const auto sends = d.calls_of("gaBGT_ExecDrawCtrlData_VIF1");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].a[0], area);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), 2u);
}

// A character index that names no record has no bank: the part value stays as for a
// character without one, whatever lies where such a record would be.
TEST_F(BankDrawTest, ACharacterIndexOfNoRecordHasNoPartValue) {
  test::BankBuilder chara_bank(30, 0x00C00000);
  mem_write32(bank_info::row(30) + bank_info::kDrawn, 1);
  b->value(0, 2.0f);
  auto o = b->object(0, b->texture(b->image(8, 8), 3));
  b->draw_list({o});
  // The first index past the table, one a little further on, and two so large that the address
  // calculation wraps around.
  for (uint32_t chara : {character::kCount, 40u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const GuestAddr at = character::record(chara);
    // Where the computed address does fall in game memory, a believable scene number is planted
    // there. A member that did not check the index would then find bank 30 drawn and change the
    // 5.0 to 2.0.
    if (game_record_present(at, character::kBytes)) mem_write16(at + character::kSceneNo, 30);
    mem_write_f32(o.ga + 48, 5.0f);
    run(main_rtn, kBank, 0, 1, 0, chara);
    EXPECT_EQ(mem_read_f32(o.ga + 48), 5.0f) << chara;
  }
}

// The character index is the same in both runs; chara alone decides. With 2 the value keeps its
// 5.0, with 1 it becomes 2.0 at once because the counter is 0 and the bank's factor is left as
// built.
TEST_F(BankDrawTest, TheGhostReadsTheCharacterOnlyForCharaOne) {
  DirectLightCharaCounter.set(2, 0);
  mem_write16(character::record(2) + character::kSceneNo, 30);
  test::BankBuilder chara_bank(30, 0x00C00000);
  mem_write32(bank_info::row(30) + bank_info::kDrawn, 1);
  b->value(0, 2.0f);
  auto o = b->object(0, b->texture(b->image(8, 8), 3));
  b->draw_list({o});
  for (uint32_t chara : {2u, 1u}) {
    mem_write_f32(o.ga + 48, 5.0f);
    run(main_rtn_GHOST, kBank, 0, chara, 0, 2);
    EXPECT_EQ(mem_read_f32(o.ga + 48), chara == 1 ? 2.0f : 5.0f);
  }
}

// ---- Depth-of-field layers --------------------------------------------------------------------

TEST_F(BankDrawTest, TheClipResultIsStoredInTheFirstLayerAndReadInTheLaterOnes) {
  auto out = b->object(0);
  auto inside = b->object(0, 0, out.key);
  auto crossing = b->object(0, 0, out.key);
  auto board = b->object(0, 0, out.key);
  mem_write8(board.ga, 0x20);
  b->draw_list({out, inside, crossing, board});
  d.clip[out.ga] = -1;
  d.clip[crossing.ga] = 4;
  // Mode 2 is the first layer and asks for the clip result of every object; mode 3 stands for the
  // layers after it and draws from the stored bytes alone. The stored -1 reads back as 0xFF and
  // keeps the object out of those layers as well.
  for (uint32_t mode : {2u, 3u, 3u}) {
    d.doubles.clear_calls();
    run(main_rtn_DOF, kBank, 0, 0, mode);
    EXPECT_EQ(d.calls_of("gaObjectClippingCheck").size(), mode == 2 ? 4u : 0u);
    EXPECT_EQ(mem_read8(out.ga + 2), 0xFFu);
    EXPECT_EQ(mem_read8(crossing.ga + 2), 4u);
    const auto nc = d.calls_of("gaBGT_DrawObject_NoClippingCheck2");
    const auto clipped = d.calls_of("gaBGT_DrawObject");
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(nc[0].a[0], inside.ga);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[0].a[0], crossing.ga);
    EXPECT_EQ(clipped[1].a[0], board.ga);
  }
  // A mode-3 layer reads whatever is stored: a result another member left.
  mem_write8(out.ga + 2, 0);
  d.doubles.clear_calls();
  // The double would still answer -1 for the first object, but nothing asks it: the stored 0 makes
  // it count as inside, so it is drawn along with the second.
  run(main_rtn_GHOST_DOF, kBank, 0, 0, 3);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), 2u);
}

// An object outside the layer has already had its depth-only run, its clipping check and its
// upload when the gate turns it away. It then sends no draw control and no texture packet.
TEST_F(BankDrawTest, TheDepthGateComesAfterTheZOnlyRunAndTheUpload) {
  b->set_part(1, 0x08);
  auto o = b->object(1, b->texture(b->image(8, 8)));
  mem_write32(o.rec + qel_ps2_object::kDepthClass, 0xFFFFFFFF);
  b->draw_list({o});
  d.in_layer[o.ga] = 0;
  run(main_rtn_DOF, kBank, 0, 0, 2);
  EXPECT_EQ(d.walk(), (Lines{"OneMaxObjectDrawZOnly 14", line("gaObjectClippingCheck", o.ga),
                             line("qelSetupTBufferData", o.work), line("qelBGT_LoadGSTexClutData_VIF1", o.work),
                             line("ssDOF_ClipObjectFromZRange", o.ga)}));
  EXPECT_EQ(d.calls_of("ssDOF_ClipObjectFromZRange").at(0).a[1], 0xFFFFFFFFu);  // the depth class as read
  // The slot is written after the gate, so it stays 0 although the image was uploaded, and a later
  // layer will not take the texture packet as already sent.
  EXPECT_EQ(mem_read32(kSlot), 0u);
}

// The class is handed on as the full 32-bit word, neither clamped nor cut to a byte, so that
// 0xFFFFFFFF arrives unchanged.
TEST_F(BankDrawTest, DepthClassesReachTheGateAsRead) {
  for (uint32_t depth_class : {0u, 1u, 2u, 0xFFFFFFFFu}) {
    d.doubles.clear_calls();
    auto o = b->object(0);
    mem_write32(o.rec + qel_ps2_object::kDepthClass, depth_class);
    b->draw_list({o});
    run(main_rtn_GHOST_DOF, kBank, 0, 0, 2);
    EXPECT_EQ(d.calls_of("ssDOF_ClipObjectFromZRange").at(0).a[1], depth_class);
  }
}

// The fourth argument sets the part's type. The two depth-of-field members skip type 9 before the
// clipping check, while main_rtn and the ghost draw it like any other part.
TEST_F(BankDrawTest, PartType9IsLeftToTheOrdinaryPass) {
  b->set_part(6, 0, 0, 9);
  auto o = b->object(6);
  b->draw_list({o});
  for (GuestFn fn : {main_rtn, main_rtn_GHOST, main_rtn_DOF, main_rtn_GHOST_DOF}) {
    d.doubles.clear_calls();
    run(fn, kBank, 0, 0, 2);
    const bool layered = fn == main_rtn_DOF || fn == main_rtn_GHOST_DOF;
    EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), layered ? 0u : 1u);
    EXPECT_EQ(d.calls_of("gaObjectClippingCheck").size(), layered ? 0u : 1u);
  }
}

// A list runs to its 0 word, however long: 70,000 objects are counted and tested, the object
// after them drawn. A list that runs on through words that are never 0 ends where game memory
// does.
TEST_F(BankDrawTest, AListRunsToItsZeroWordOrTheEndOfGameMemory) {
  // More than 16 bits can count: a halfword counter would wrap to 4464 and lose most of the list.
  constexpr uint32_t kMany = 70000;
  auto o = b->object(0);
  auto last = b->object(0);
  const GuestAddr list = 0x01000000;
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(list + 4 * k, o.rec);
  mem_write32(list + 4 * kMany, last.rec);
  mem_write32(list + 4 * (kMany + 1), 0);
  ALLobject.set(kBank, list);
  call_game_args(&ctx, get_draw_obj, kBank);
  // 70,000 equal entries, the last object and the extra one.
  EXPECT_EQ(ctx.v0(), kMany + 2);
  run(main_rtn, kBank, 0, 0, 0x8000 | 2);
  const auto drawn = d.calls_of("gaBGT_DrawObject_NoClippingCheck2");
  ASSERT_EQ(drawn.size(), kMany + 1);
  EXPECT_EQ(drawn.back().a[0], last.ga);

  // Two nonzero words fill the last 8 bytes of game memory, so the count stops at the end after
  // two objects and gives 3.
  const GuestAddr tail = kGuestRamBytes - 8;
  mem_write32(tail, o.rec);
  mem_write32(tail + 4, o.rec);
  ALLobject.set(kBank, tail);
  call_game_args(&ctx, get_draw_obj, kBank);
  EXPECT_EQ(ctx.v0(), 3u);
}

// A lit object of 255 vertices and 256 polygons.
void make_large(GuestAddr ga) {
  mem_write32(ga + ga_object::kVertexCount, 255);
  mem_write32(ga + ga_object::kPolygonCount, 256);
  mem_write8(ga + ga_object::kFlags, 0x10);
}

// One large lit object named 100,000 times: each entry takes its gates' units and each draw
// the object's size, so every member's walk ends where the share does, the objects before the
// cut drawn and the texture slot written as a finished walk writes it.
TEST_F(BankDrawTest, ALargeObjectNamedAgainAndAgainEndsWhereTheShareDoes) {
  test::HangAlarm alarm(60);
  constexpr uint32_t kNamed = 100000, kDrawn = 50;
  const GuestAddr tex = b->texture(b->image(64, 64));
  auto o = b->object(0, tex);
  make_large(o.ga);
  const GuestAddr list = 0x01000000;
  for (uint32_t k = 0; k < kNamed; ++k) mem_write32(list + 4 * k, o.rec);
  mem_write32(list + 4 * kNamed, 0);
  const uint64_t each = kDrawEntryUnits + object_draw_units(o.ga);
  EXPECT_GT(object_draw_units(o.ga), 1000u);  // the processor side of such a draw; its hardware work charges itself
  for (GuestFn fn : {main_rtn, main_rtn_GHOST, main_rtn_DOF, main_rtn_GHOST_DOF}) {
    const bool dof = fn == main_rtn_DOF || fn == main_rtn_GHOST_DOF;
    d.doubles.clear_calls();
    // Set again for each member, together with the slot, so that all four start from the same list
    // and the first draw has to send its texture.
    ALLobject.set(kBank, list);
    mem_write32(kSlot, 0);
    // The count takes a word's units too: enough for the list's words besides the draws.
    work_share_open(kDrawn * each + each / 2 + kListWordUnits * (kNamed + 1));
    // Mode 2 makes the layered members run as a first layer; the others get bit 15 to go without
    // the clipping check and bit 1 so that main_rtn does not sort.
    run(fn, kBank, 0, 0, dof ? 2 : 0x8000 | 2);
    EXPECT_TRUE(work_share_spent());
    // The share holds fifty and a half draws once the count is paid for. The half is too little
    // for the fifty-first, so the walk stops before it and not in the middle of it.
    EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), kDrawn);
    EXPECT_EQ(mem_read32(kSlot), tex);
  }
  // Replaces the spent share, which would otherwise still be in force for whatever is called next.
  work_share_open();
}

// A clipped draw that re-draws a full queue of polygons across the guard band takes that
// re-draw too, after the draw (its count known only then): the walk ends after as many such
// draws as the share holds.
TEST_F(BankDrawTest, AClippedDrawTakesItsRedrawAfterIt) {
  test::HangAlarm alarm(60);
  constexpr uint32_t kNamed = 10000, kDrawn = 20;
  auto o = b->object(0);
  make_large(o.ga);
  d.clip[o.ga] = 1;  // across the view's edge: the clipped draw
  // Leaves the fill pointer at the end of the queue, as a draw does that queued as many polygons
  // as fit. The cost of the re-draw is worked out from this pointer after the call returns.
  d.doubles.stub("gaBGT_DrawObject", [](Ctx*, test::RecordedCall&) {
    mem_write32(object_draw::kRedrawIndexFill, object_draw::kRedrawIndexWork + object_draw::kRedrawIndexBytes);
  });
  const GuestAddr list = 0x01000000;
  for (uint32_t k = 0; k < kNamed; ++k) mem_write32(list + 4 * k, o.rec);
  mem_write32(list + 4 * kNamed, 0);
  ALLobject.set(kBank, list);
  // Measured with the same full queue the stub leaves, so the expected total agrees with what the
  // walk charges.
  const uint64_t redraw = [] {
    mem_write32(object_draw::kRedrawIndexFill, object_draw::kRedrawIndexWork + object_draw::kRedrawIndexBytes);
    return object_redraw_units();
  }();
  EXPECT_GT(redraw, 100000u);  // 128 queued triangles of 0.8-1.6 us each
  const uint64_t each = kDrawEntryUnits + object_draw_units(o.ga) + redraw;
  // The spare part is half of an entry and its draw, without the re-draw. Half of the whole sum
  // would be mostly re-draw units and could let a twenty-first draw begin, since the re-draw is
  // charged only after it.
  work_share_open(kDrawn * each + (kDrawEntryUnits + object_draw_units(o.ga)) / 2 + kListWordUnits * (kNamed + 1));
  // Bit 15 stays clear here, so the clipping check is asked and its result 1 leads to the clipping
  // draw.
  run(main_rtn, kBank, 0, 0, 2);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject").size(), kDrawn);
  work_share_open();
}

// A shipped bank's list (a sort row holds 500 objects) of large lit objects draws whole, far
// inside the share.
TEST_F(BankDrawTest, AListOfLargeObjectsDrawsWhole) {
  std::vector<test::BankBuilder::Object> objects;
  for (uint32_t k = 0; k < 500; ++k) {
    objects.push_back(b->object(k % 3));
    make_large(objects.back().ga);
  }
  b->draw_list(objects);
  run(main_rtn, kBank, 0, 0, 0x8000 | 2);
  EXPECT_EQ(d.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), 500u);
  // The count, the gates and all 500 draws together take less than a twentieth of the share.
  EXPECT_LT(kWorkShareUnits - work_share_left(), kWorkShareUnits / 20);
  EXPECT_FALSE(work_share_spent());
}

// With the frame's share spent, the count reads no word (the list is empty to it) and every
// member returns at once, nothing drawn and the texture slot left alone; a small share counts
// a list of memory's worth of words only as far as it reaches.
TEST_F(BankDrawTest, WithTheShareSpentTheListIsNotCountedAndNothingIsDrawn) {
  test::HangAlarm alarm(60);
  auto o = b->object(0);
  const GuestAddr list = 0x01000000;
  // Fills memory from the list to its end without a zero word, so only the share or the end of
  // memory can stop the count.
  const uint32_t words = (kGuestRamBytes - list) / 4;
  for (uint32_t k = 0; k < words; ++k) mem_write32(list + 4 * k, o.rec);
  ALLobject.set(kBank, list);
  work_share_open(1000 * kListWordUnits);
  call_game_args(&ctx, get_draw_obj, kBank);
  // At most 1000 words can be paid for, and the result adds one.
  EXPECT_LE(ctx.v0(), 1001u);
  EXPECT_TRUE(work_share_spent());
  call_game_args(&ctx, get_draw_obj, kBank);
  // With nothing left, the count is the 1 of an empty list. The members then take the early return
  // for empty lists, which comes before the blur count is asked for and before the slot is
  // touched.
  EXPECT_EQ(ctx.v0(), 1u);
  mem_write32(kSlot, 0xAAAA5555);
  for (GuestFn fn : {main_rtn, main_rtn_GHOST, main_rtn_DOF, main_rtn_GHOST_DOF}) {
    d.doubles.clear_calls();
    run(fn, kBank, 0, 0, 0);
    EXPECT_TRUE(d.calls_of("ssGetNumBlurDrawObjForScene").empty());
    EXPECT_TRUE(d.calls_of("gaBGT_DrawObject").empty());
    EXPECT_EQ(mem_read32(kSlot), 0xAAAA5555u);
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
