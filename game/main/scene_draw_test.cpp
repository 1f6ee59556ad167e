/*
 * Runs the whole-scene draw passes on small made-up scenes and compares the recorded calls with
 * expected ones. A test lays out bank rows, characters and a sort buffer through the fixture, runs
 * one pass, then reads back the calls as text. The last value in a model or particle line is the
 * texture-cache word found at that call. In the expected lines a model or Particle call leaves
 * 0x7700 plus its bank there, and a Particle2 call 0x7800 plus its bank, so the values show which
 * calls share a running word and where it starts again at 0.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/main/entry.h"
#include "game/model_hierarchy/mirror.h"
#include "tests/support/scene_draw_fixture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;

class SceneDraw : public test::SceneDrawFixture {
 protected:
  // Gives the place of the first equal line, which matters for calls made twice in a pass, such as
  // asInitMirrorMatrix. A line that was not recorded gives the size of the list, one past the last
  // real place.
  size_t index_of(const std::string& l) const {
    const Lines all = lines();
    return static_cast<size_t>(std::find(all.begin(), all.end(), l) - all.begin());
  }
  size_t count_of(const char* name) const { return doubles.calls_of(name).size(); }
};

// One scene bank, no characters: every step of the pass in order.
TEST_F(SceneDraw, EmptySortBufferRunsEveryStepOnceInOrder) {
  bank(6);
  mem_write32(ga_draw_fbuf_address.addr(), 0x38000);
  run(AllDrawObject, 0);
  // The texture word reads 0 at the start of both model lists and of the particle step, so each of
  // these begins anew. Within the particle step Particle2 finds the 0x7706 that Particle left for
  // bank 6.
  EXPECT_EQ(lines(), (Lines{
                         call1("asChangeViewMatrix_forTheBank", 6),
                         call1("SceneLightSet", 6),
                         rtn("main_rtn", 6, 0, 0, 0, 0, list0(6), 0),
                         "ssTrigCheckEvent(59,1,0)",
                         call0("asDrawShadowVolumeLoop"),
                         call0("asInitMirrorMatrix"),
                         call1("asChangeViewMatrix_forTheBank", 6),
                         "ssTrigCheckEvent(59,1,0)",
                         rtn("main_rtn", 6, 1, 0, 0, 0, list1(6), 0),
                         particle(6, 0, 0),
                         particle2(6, 0, 0, 0x7706),
                         call0("asInitMirrorMatrix"),
                     }));
  EXPECT_EQ(ctx.sp(), kStackTop);
  // One texture-cache word on the guest stack for the whole call.
  const auto model = doubles.calls_of("main_rtn");
  EXPECT_LT(model[0].t[1], kStackTop);
  EXPECT_EQ(model[0].t[1], model[1].t[1]);
  EXPECT_EQ(doubles.calls_of("main_rtn_Particle")[0].a[2], model[0].t[1]);
}

TEST_F(SceneDraw, ShadowVolumesRunOnceBeforeOrAfterTheMirrorsByEvent59) {
  bank(6);
  for (const bool set : {false, true}) {
    doubles.clear_calls();
    event59 = set;
    run(AllDrawObject, 0);
    EXPECT_EQ(count_of("asDrawShadowVolumeLoop"), 1u) << set;
    const size_t shadow = index_of("asDrawShadowVolumeLoop()");
    const size_t mirrors = index_of("asInitMirrorMatrix()");
    const size_t second_list = index_of(rtn("main_rtn", 6, 1, 0, 0, 0, list1(6), 0));
    if (set) {
      EXPECT_GT(shadow, mirrors);
      EXPECT_EQ(shadow + 1, second_list);
    } else {
      EXPECT_LT(shadow, mirrors);
    }
  }
}

// Bank 6 spans three rows, row 9 is drawn but of kind 2, row 10 is not drawn, row 11 is taken.
TEST_F(SceneDraw, SceneBankWalkSkipsTheRowsOfALongBankAndOtherKinds) {
  // The arguments after the bank number are kind, drawn, row count and flags. From 6 the walk
  // moves on three rows to 9, so 7 and 8 are passed over although their rows are drawn.
  bank(6, 1, 1, 3);
  bank(7);
  bank(8);
  bank(9, 2);
  bank(10, 1, 0);
  bank(11);
  run(AllDrawObject, 0);
  EXPECT_EQ(lines_of({"SceneLightSet"}), (Lines{call1("SceneLightSet", 6), call1("SceneLightSet", 11)}));
  EXPECT_EQ(count_of("main_rtn"), 4u);
  EXPECT_EQ(count_of("main_rtn_Particle"), 2u);
}

TEST_F(SceneDraw, SecondListsGoInTwoWalksByBit1) {
  bank(6, 1, 1, 0, kBankFlagDrawSetup);
  bank(7);
  bank(8, 1, 1, 0, kBankFlagDrawSetup);
  bank(9);
  run(AllDrawObject, 0);
  Lines second;
  for (const auto& c : doubles.calls_of("main_rtn"))
    if (c.a[1] == 1) second.push_back(std::to_string(c.a[0]));
  // Both walks go up through the bank numbers: 7 and 9, without the flag, come in the first, then
  // 6 and 8 in the second.
  EXPECT_EQ(second, (Lines{"7", "9", "6", "8"}));
}

// Characters 3 (opaque), 5 (translucent, byte 3) and 7 (ghost) in one drawn room.
TEST_F(SceneDraw, TranslucentAndGhostCharactersComeLastWithTheirStartAndEnd) {
  bank(6);
  bank(20, 2);
  bank(21, 2);
  bank(22, 2);
  character(3, 20, 6);
  character(5, 21, 6, 3, kShown, 37.5f);
  character(7, 22, 6, 2);
  sort({5, 3, 7});
  mem_write32(ga_draw_fbuf_address.addr(), 0x38000);
  run(AllDrawObject, 0);
  const Lines all = lines();
  // base() of a reverse iterator points one past the element found, so the tail starts right after
  // the last asInitMirrorMatrix.
  const auto last_init = std::find(all.rbegin(), all.rend(), call0("asInitMirrorMatrix")).base();
  const Lines tail(last_init, all.end());
  // The texture word runs on from one character to the next: the ghost's first list finds 0x7815,
  // which is 0x7800 + 21 from the translucent character's Particle2. The ghost gets no
  // CharLightSet, and its end call takes the character number where the translucent one takes a
  // float in f12.
  EXPECT_EQ(tail, (Lines{
                      call0("tiChara_Translucence_Start"),
                      call1("CharLightSet", 5),
                      rtn("main_rtn", 21, 0, 1, 0, 5, list0(21), 0),
                      rtn("main_rtn", 21, 1, 1, 0, 5, list1(21), 0x7715),
                      "tiChara_Translucence_End(0x38000) f12=" + test::hexish(float_bits(37.5f)),
                      particle(21, 1, 0x7715),
                      particle2(21, 1, 0, 0x7715),
                      call0("tiChara_Translucence_Start2"),
                      rtn("main_rtn_GHOST", 22, 0, 1, 0, 7, list0(22), 0x7815),
                      rtn("main_rtn_GHOST", 22, 1, 1, 0, 7, list1(22), 0x7716),
                      "tiChara_Translucence_End2(0x38000,7)",
                      particle(22, 1, 0x7716),
                      particle2(22, 1, 0, 0x7716),
                  }));
  // Only the opaque one is drawn in the character step and has its particles drawn by number.
  EXPECT_EQ(lines_of({"CharLightSet"}), (Lines{call1("CharLightSet", 3), call1("CharLightSet", 5)}));
  EXPECT_EQ(doubles.calls_of("main_rtn_Particle")[1].a[0], 20u);
}

TEST_F(SceneDraw, NothingForAGhostOrTranslucentCharacterWhoseRoomIsNotDrawn) {
  bank(6);
  // Room 10 has a row that is not drawn and room -1 is no bank at all; both must drop the
  // character whole, its particles included.
  bank(10, 1, 0);
  bank(22, 2);
  character(7, 22, 10, 2);
  character(8, 22, -1, 1);
  sort({7, 8});
  run(AllDrawObject, 0);
  for (const char* name : {"tiChara_Translucence_Start2", "tiChara_Translucence_End2", "tiChara_Translucence_Start",
                           "tiChara_Translucence_End", "main_rtn_GHOST", "CharLightSet"})
    EXPECT_EQ(count_of(name), 0u) << name;
  for (const auto& c : doubles.calls_of("main_rtn_Particle")) EXPECT_EQ(c.a[0], 6u);
}

TEST_F(SceneDraw, OpaqueCharacterWithoutARoomKeepsOnlyItsParticles) {
  bank(20, 2);
  character(3, 20, -1);
  sort({3});
  run(AllDrawObject, 0);
  // Room -1 stops the lights and both model lists, but the particle step for opaque characters
  // does not ask for a room.
  EXPECT_EQ(count_of("main_rtn"), 0u);
  EXPECT_EQ(count_of("CharLightSet"), 0u);
  EXPECT_EQ(lines_of({"main_rtn_Particle", "main_rtn_Particle2"}), (Lines{particle(20, 1, 0), particle2(20, 1, 0, 0x7714)}));
}

TEST_F(SceneDraw, ParticlesOfCharactersNeedBothFlagBitsAndABank) {
  bank(20, 2);
  // Characters 1 and 2 have one flag bit each, 4 has no bank and 9 is translucent, so 12 alone
  // passes. The test fills no sort buffer: the particle step has to find it by character number.
  character(1, 20, -1, 0, character::kInPlay);
  character(2, 20, -1, 0, character::kDrawn);
  character(4, -1, -1);
  character(9, 20, -1, 1);
  character(12, 20, -1);
  run(AllDrawObject, 0);
  EXPECT_EQ(lines_of({"main_rtn_Particle"}), (Lines{particle(20, 1, 0)}));
}

// Character 3 in room 6 (mirrored), character 4 in the same room but its bank keeps it out.
TEST_F(SceneDraw, MirrorPassDrawsReflectionsBackwardsAndUndoesThem) {
  bank(6);
  bank(20, 2);
  bank(21, 2, 1, 0, kBankFlagForceMirror);
  character(3, 20, 6);
  character(4, 21, 6);
  character(5, 20, 6);
  sort({5, 4, 3});
  mirrored_rooms = {table(6)};
  run(AllDrawObject, 0);
  const Lines all = lines();
  const size_t from = index_of(call0("asInitMirrorMatrix"));
  // tex is the word the first list should find: 0 for character 3, then for character 5 the 0x7714
  // left by 3's second list, as both use bank 20. The model is drawn between culling 0 and culling
  // 1, after its matrices are mirrored and its rotate flags reversed.
  auto reflection = [&](int c, uint32_t tex) {
    return Lines{call1("asEnumMirror", table(6)),
                 call0("asMirrorPlaneCalc"),
                 call0("asMakeMirrorMatrixByPlane"),
                 call1("asMirrorCulling", 0),
                 call1("asBuildMirrorMatrixTree", parts(20)),
                 call1("asGAobjectControlPolygonDisplayRotateFlagReverse", table(20)),
                 call1("CharLightSet", c),
                 rtn("main_rtn", 20, 0, 1, 0, c, list0(20), tex),
                 rtn("main_rtn", 20, 1, 1, 0, c, list1(20), 0x7714),
                 call1("asMirrorCulling", 1)};
  };
  Lines expected{call0("asInitMirrorMatrix")};
  for (const auto& part : {reflection(3, 0), reflection(5, 0x7714)}) expected.insert(expected.end(), part.begin(), part.end());
  expected.push_back(call1("asChangeViewMatrix_forTheBank", 6));
  // The undo walk starts once the bank's view matrix is set again, and reverses the rotate flag a
  // second time to put it back. Characters 3 and 5 share bank 20, so both rounds expect the same
  // lines.
  for (int k = 0; k < 2; ++k) {
    expected.push_back(call1("asEnumMirror", table(6)));
    expected.push_back(call1("asGAobjectControlPolygonDisplayRotateFlagReverse", table(20)));
    expected.push_back(call1("asBuildMirrorMatrixTreeBack", parts(20)));
  }
  expected.push_back("ssTrigCheckEvent(59,1,0)");
  ASSERT_GE(all.size(), from + expected.size());
  EXPECT_EQ(Lines(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(from + expected.size())), expected);
  // The plane vectors are two vectors on the pass's frame, the same for both calls.
  const auto calc = doubles.calls_of("asMirrorPlaneCalc")[0], make = doubles.calls_of("asMakeMirrorMatrixByPlane")[0];
  EXPECT_EQ(calc.a[0], make.a[0]);
  EXPECT_EQ(calc.a[1], make.a[1]);
  EXPECT_NE(calc.a[0], calc.a[1]);
  EXPECT_LT(calc.a[0], kStackTop);
  // Character 4 is drawn normally, once.
  size_t draws_of_4 = 0;
  for (const auto& c : doubles.calls_of("main_rtn")) draws_of_4 += c.t[0] == 4 ? 1 : 0;
  EXPECT_EQ(draws_of_4, 2u);
}

TEST_F(SceneDraw, MirrorCandidateTestsStopAtTheFirstFailure) {
  bank(6);
  bank(7, 1, 0);
  bank(20, 2);
  character(1, 20, 6, 1);  // translucent
  character(2, 20, 7);     // room not drawn
  character(3, 20, 8);     // room drawn, no bank data table
  character(4, 20, 6);     // room without a mirror
  bank(8);
  All_table_TBL.set(8, 0);
  sort({1, 2, 3, 4});
  run(AllDrawObject, 0);
  // Only character 4 gets as far as asking for a mirror, once in the reflection walk and once in
  // the undo walk. The answer is no both times, so nothing is mirrored or put back.
  EXPECT_EQ(lines_of({"asEnumMirror"}), (Lines{call1("asEnumMirror", table(6)), call1("asEnumMirror", table(6))}));
  EXPECT_EQ(count_of("asMirrorCulling"), 0u);
  EXPECT_EQ(count_of("asBuildMirrorMatrixTreeBack"), 0u);
}

TEST_F(SceneDraw, DepthOfFieldModesPickTheirRoutinesAndMode3SkipsLights) {
  bank(6);
  bank(20, 2);
  bank(22, 2);
  character(3, 20, 6);
  character(7, 22, 6, 2);
  sort({3, 7});
  struct Case {
    uint32_t mode;
    const char* model;
    const char* ghost;
    size_t lights;
  };
  // Two light calls are one for room 6 and one for character 3, as the ghost gets none. Modes 0
  // and 1 pick the same routines; mode 3 draws with those of mode 2 but sets no lights.
  for (const Case& k : {Case{0, "main_rtn", "main_rtn_GHOST", 2}, Case{1, "main_rtn", "main_rtn_GHOST", 2},
                        Case{2, "main_rtn_DOF", "main_rtn_GHOST_DOF", 2}, Case{3, "main_rtn_DOF", "main_rtn_GHOST_DOF", 0}}) {
    doubles.clear_calls();
    run(AllDrawObject, k.mode);
    EXPECT_EQ(count_of("SceneLightSet") + count_of("CharLightSet"), k.lights) << k.mode;
    EXPECT_EQ(count_of(k.model), 4u) << k.mode;
    EXPECT_EQ(count_of(k.ghost), 2u) << k.mode;
    for (const auto& c : doubles.calls()) {
      if (c.name.rfind("main_rtn", 0) == 0 && c.name.find("Particle") == std::string::npos) {
        EXPECT_EQ(c.a[3], k.mode);
      }
    }
  }
}

// Sort buffers from a broken frame: no -1 at all, numbers of no character, banks out of range.
TEST_F(SceneDraw, BrokenSortBufferStaysInsideTheCharacters) {
  bank(6);
  bank(20, 2);
  for (int c = 0; c < 35; ++c) character(c, 20, 6);
  // The buffer holds the 35 characters once and then character 3 five more times. A walk past 35
  // entries would light character 3 again and push the count over 35.
  for (uint32_t i = 0; i < 40; ++i) CharacterSortBuff.set(i, static_cast<int16_t>(i < 35 ? i : 3));
  run(AllDrawObject, 0);
  EXPECT_EQ(count_of("CharLightSet"), 35u);

  doubles.clear_calls();
  // Bank 300 and room 500 lie outside the 86 rows of the bank table. The numbers 600 and -7 are
  // skipped and do not end the list, or character 1 behind them would not be lit.
  character(2, 300, 6);
  character(4, 20, 500);
  sort({600, -7, 2, 4, 1});
  run(AllDrawObject, 0);
  EXPECT_EQ(lines_of({"CharLightSet"}), (Lines{call1("CharLightSet", 1)}));
  EXPECT_EQ(ctx.sp(), kStackTop);
}

// ---- Refraction -----------------------------------------------------------------------------

TEST_F(SceneDraw, RefractionCapturesOnceBeforeTheFirstFilledList) {
  bank(6);
  bank(7);
  bank(20, 2);
  character(2, 20, -1, 1);  // translucence and room are not looked at
  mem_write32(list_refraction(7), 0x5000);
  mem_write32(list_refraction_emitters(20), 0x5000);
  run(DrawObjectRefraction, 0);
  EXPECT_EQ(lines(), (Lines{
                         rtn("main_rtn", 6, 0, 0, 0, 0, list_refraction(6), 0),
                         particle2(6, 0, 1, 0x7706),
                         call0("ExportDrawToTex"),
                         rtn("main_rtn", 7, 0, 0, 0, 0, list_refraction(7), 0x7806),
                         particle2(7, 0, 1, 0x7707),
                         rtn("main_rtn", 20, 0, 1, 0, 2, list_refraction(20), 0x7807),
                         particle2(20, 1, 1, 0x7714),
                     }));
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(SceneDraw, RefractionEmitterListAloneTriggersTheCaptureAfterItsObjects) {
  bank(6);
  mem_write32(list_refraction_emitters(6), 0x5000);
  // Mode 2 changes the model routine to its DOF form, while the particle routine stays the same.
  // The capture falls between the two because the model list is empty.
  run(DrawObjectRefraction, 2);
  EXPECT_EQ(lines(), (Lines{rtn("main_rtn_DOF", 6, 0, 0, 2, 0, list_refraction(6), 0), call0("ExportDrawToTex"),
                            particle2(6, 0, 1, 0x7706)}));
}

// ---- Non-scene banks ------------------------------------------------------------------------

TEST_F(SceneDraw, GlobalDrawObjectDrawsBit1BanksFirstEachOnItsOwnCamera) {
  bank(1, 0);
  bank(4, 5, 1, 7, kBankFlagDrawSetup);  // kind and row count are not looked at
  bank(2, 0, 0);
  bank(6);
  Clipping_System = 1;
  mem_write32(list_refraction(4), 0x5000);
  mem_write32(list_refraction(1), 0x5000);
  run(GlobalDrawObject);
  auto bank_calls = [&](int b, uint32_t tex, bool capture) {
    Lines l{call1("asChangeViewMatrix_forTheBank", b),
            call1("FlushCache", 0),
            call0("ssBGT_ZBufferClear"),
            call1("SceneLightSet", b),
            rtn("main_rtn", b, 0, 0, 0, 0, list0(b), tex),
            rtn("main_rtn", b, 1, 0, 0, 0, list1(b), 0x7700 + b),
            particle(b, 0, 0x7700 + b),
            particle2(b, 0, 0, 0x7700 + b)};
    if (capture) l.push_back(call0("ExportDrawToTex"));
    l.push_back(rtn("main_rtn", b, 0, 0, 0, 0, list_refraction(b), 0x7800 + b));
    l.push_back(particle2(b, 0, 1, 0x7700 + b));
    return l;
  };
  // Bank 4 comes ahead of bank 1 because of its flag. Bank 1 then finds 0x7804, which is 0x7800 +
  // 4 from bank 4's last particle call, and makes no capture, as one serves the whole call.
  Lines expected = bank_calls(4, 0, true);
  for (const auto& l : bank_calls(1, 0x7804, false)) expected.push_back(l);
  expected.push_back(call1("asChangeViewMatrix_forTheBank", 6));
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(Clipping_System, 0);
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(SceneDraw, GlobalDrawObjectWithNoDrawnBankOnlyResetsTheCamera) {
  bank(6);
  // Starts at 1 so that the check for 0 below proves a write even when no bank is drawn.
  Clipping_System = 1;
  run(GlobalDrawObject);
  EXPECT_EQ(lines(), (Lines{call1("asChangeViewMatrix_forTheBank", 6)}));
  EXPECT_EQ(Clipping_System, 0);
}

TEST_F(SceneDraw, NormalDrawRunsItsFourSteps) {
  // The two big passes are stubbed in a recorder of their own, apart from the fixture's, so each
  // pair of calls is compared in its own order.
  test::GameDoubles outer;
  outer.stub("AllDrawObject").stub("DrawObjectRefraction");
  run(DrawAllObject_Normal);
  Lines names;
  for (const auto& c : doubles.calls()) names.push_back(c.name);
  EXPECT_EQ(outer.names(), (std::vector<std::string>{"AllDrawObject", "DrawObjectRefraction"}));
  EXPECT_EQ(outer.calls()[0].a[0], 0u);
  EXPECT_EQ(outer.calls()[1].a[0], 0u);
  EXPECT_EQ(names, (Lines{"tiDrawLensFlares", "PanicFilter"}));
}

}  // namespace
}  // namespace gm3::game
