/*
 * Runs the three guest functions of a bank's life against a built bank in guest memory and checks
 * what they leave behind. Each test plants words in the bank table, the bank's row and the object
 * records, stubs the functions reached through the call helpers, runs scene_init, scene_draw_init
 * or scene_end, then compares the recorded calls and the guest memory. The sequence tests compare
 * the first argument of each call in order, and look up further arguments call by call. Others
 * cover the bank kinds, name matching, repeated objects, a spent work share and bank numbers past
 * the table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/frame_judges.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
using test::hex;

// Recorded first arguments are compared as hex text, so this bank shows up as "15" (21 = 0x15) in
// the expected sequences.
constexpr uint32_t kBank = 21;

// Holds the call doubles and one built bank for a test. Tests change the bank by writing straight
// into guest memory, at the offsets the functions under test read.
class BankLifeTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    b.emplace(kBank, 0x00800000);
  }
  // Passes the bank as the first argument, which the functions read with a0(). The stack pointer
  // must be back at kStackTop afterwards, so a TrigFrame that is not released fails here, on the
  // early returns as well.
  void run(GuestFn fn, uint32_t bank = kBank) {
    call_game_args(&ctx, fn, bank);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // Stubs every name, recording its calls.
  void stub_all(std::initializer_list<const char*> names) {
    for (const char* n : names) doubles.stub(n, 0);
  }
  // Flattens the recorded calls to "name firstArgument" in call order, so one comparison covers
  // both the order and the first argument. The other arguments are not in the text and need
  // calls_of.
  Lines lines() const {
    Lines out;
    for (const auto& c : doubles.calls()) out.push_back(c.name + " " + hex(c.a[0]));
    return out;
  }
  void set_kind(uint32_t bank, uint32_t kind) { mem_write32(bank_info::row(bank) + bank_info::kKind, kind); }
  void set_name(uint32_t bank, const char* name) {
    test::put_guest_string(bank_info::row(bank) + bank_info::kName, name);
  }

  test::GameDoubles doubles;
  // Optional because the builder can only be made in SetUp, once the base fixture's own SetUp has
  // run.
  std::optional<test::BankBuilder> b;
};

// The two packet builders, qelSetupTBufferData and gaSetupDrawCtrlData, are left out on purpose of
// this list: a test stubs them itself when it wants their calls recorded, and the sweep test runs
// the real ones.
constexpr const char* kInitCallees[] = {
    "Trigger_init", "gaSetupFogCtrlData", "gaSet3dlibStruct", "InitMatrixTree", "LinkMatrixTree",
    "asBehaviorStopAnimation", "asSceneAutoStartAnimation", "BuildMatrixTree", "ssParticleInit",
    "ssSetAmbColorToAllObj", "tiHurikoInit", "tiParticleInit", "tiLensFlaresInit", "asShadowDrawing_Init",
    "asSeatArrange_Init", "AmbientAlphaInit", "InitTriggerDetectorShape", "TexFileSetInit", "tiWindInit",
    "tiLightBelt2Init", "asSeekBarInitializeForX"};

TEST_F(BankLifeTest, SceneInitSetsTheBankUpInOrder) {
  for (const char* n : kInitCallees) doubles.stub(n, 0);
  // Replaces the plain stub set in the loop above, because the fog set-up takes three floats in
  // f12 to f14 that the integer argument record does not hold.
  doubles.stub("gaSetupFogCtrlData", [](Ctx* c, test::RecordedCall& call) {
    for (int k = 12; k <= 14; ++k) call.extra.push_back(c->fpr[k]);
  });
  doubles.stub("gaSet3dlibStruct", [](Ctx* c, test::RecordedCall& call) { call.extra.push_back(c->fpr[12]); });
  // The builder takes the packet and eleven words: three go in a1 to a3, four in t0 to t3, and the
  // remaining four are read from stack slots.
  doubles.stub("qelSetupTBufferData", test::BankDrawDoubles::stack_slots(4));
  doubles.stub("gaSetupDrawCtrlData", test::BankDrawDoubles::stack_slots(22));
  const GuestAddr table = b->table();
  mem_write32(table + 20, 77);
  mem_write32(table + 188, 0x00ABC000);
  mem_write8(b->parts(), 1);  // the first byte of the part table: start the scene's animation
  set_kind(kBank, 1);
  // The three clear-colour bytes, red, green and blue in that order. Blue has its top bit set:
  // were it sign-extended before the shift by 16, it would spill into the alpha byte and the
  // expected 0x80F32211 would become 0xFFF32211.
  mem_write8(b->fog() + 4, 0x11);
  mem_write8(b->fog() + 8, 0x22);
  mem_write8(b->fog() + 12, 0xF3);
  const GuestAddr tex = b->texture(b->image(8, 8));
  // Only l0a and l2 have a texture record. For l0b and l1 the texture word is zero, so scene_init
  // skips qelSetupTBufferData and builds just their draw-control packet.
  auto l0a = b->object(0, tex), l0b = b->object(0), l1 = b->object(1), l2 = b->object(2, tex);
  // The word at 28 is the one scene_init reads as kObjectList1 and walks first; 24 is kObjectList0
  // and 96 is kObjectList2. That is why the packets of l0a and l0b are expected before those of
  // l1, while LinkMatrixTree gets the list at 24.
  mem_write32(table + 28, b->list({l0a, l0b}));
  mem_write32(table + 24, b->list({l1}));
  mem_write32(table + 96, b->list({l2}));
  // Cleared so that the later match with the bank's fog record can only come from scene_init.
  FogCtrlAddr.set(kBank, 0);

  run(scene_init);
  EXPECT_EQ(lines(),
            (Lines{"Trigger_init 15", "gaSetupFogCtrlData " + hex(fog_packet(kBank)), "gaSet3dlibStruct 193EAC0",
                   "InitMatrixTree " + hex(b->parts()), "LinkMatrixTree " + hex(mem_read32(table + 24)),
                   "asBehaviorStopAnimation ABC000", "asSceneAutoStartAnimation ABC000", "BuildMatrixTree 15",
                   "ssParticleInit 15", "ssSetAmbColorToAllObj 15", "tiHurikoInit 15", "tiParticleInit 15",
                   "tiLensFlaresInit 15", "asShadowDrawing_Init 15", "asSeatArrange_Init 15",
                   "qelSetupTBufferData " + hex(l0a.work), "gaSetupDrawCtrlData " + hex(l0a.packet),
                   "gaSetupDrawCtrlData " + hex(l0b.packet), "gaSetupDrawCtrlData " + hex(l1.packet),
                   "qelSetupTBufferData " + hex(l2.work), "gaSetupDrawCtrlData " + hex(l2.packet),
                   "AmbientAlphaInit 15", "InitTriggerDetectorShape 15", "TexFileSetInit 15", "tiWindInit 15",
                   "tiLightBelt2Init 15", "asSeekBarInitializeForX 15"}));
  EXPECT_EQ(BaseobjCount.get(kBank), 77u);
  EXPECT_EQ(pModelPartsHeader.get(kBank), b->parts());
  EXPECT_EQ(pBehaviorHeader.get(kBank), 0x00ABC000u);
  EXPECT_EQ(FogCtrlAddr.get(kBank), b->fog());
  // The upper word is 1.0f (0x3F800000). The lower word is alpha 0x80, then blue F3, green 22 and
  // red 11, taken from the bytes planted above.
  EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x3F80000080F32211ull);

  const auto fog = doubles.calls_of("gaSetupFogCtrlData").at(0);
  // The OR is zero only if all three integer arguments are zero.
  EXPECT_EQ(fog.a[1] | fog.a[2] | fog.a[3], 0u);
  EXPECT_EQ(fog.extra, (std::vector<uint64_t>{0, 0, 0}));
  const auto view = doubles.calls_of("gaSet3dlibStruct").at(0);
  EXPECT_EQ(view.a[1], 0x01941DC0u);
  EXPECT_EQ(view.a[2], fog_packet(kBank));
  EXPECT_EQ(view.a[3], 0x01939D10u);
  EXPECT_EQ(view.extra.at(0), float_bits(50000.0f));
  EXPECT_EQ(doubles.calls_of("LinkMatrixTree").at(0).a[1], b->parts());
  const auto build = doubles.calls_of("BuildMatrixTree").at(0);
  EXPECT_EQ(build.a[1], 1u);
  EXPECT_EQ(build.a[2], 1u);

  // The texture buffer: the work area, then the record's eleven words.
  const auto up = doubles.calls_of("qelSetupTBufferData").at(0);
  EXPECT_EQ(up.a[1], mem_read32(tex));
  EXPECT_EQ(up.a[2], mem_read32(tex + 4));
  EXPECT_EQ(up.a[3], mem_read32(tex + 8));
  EXPECT_EQ(up.t[0], mem_read32(tex + 12));
  EXPECT_EQ(up.t[3], mem_read32(tex + 24));
  EXPECT_EQ(up.extra, (std::vector<uint64_t>{mem_read32(tex + 28), mem_read32(tex + 32), mem_read32(tex + 36),
                                             mem_read32(tex + 40)}));
  // The draw control: seven words in registers, 21 in slots, the 64-bit value in the last.
  const auto dc = doubles.calls_of("gaSetupDrawCtrlData").at(1);
  // Index 1 is the second draw-control call, which belongs to l0b. Seven words in registers cover
  // bytes 0 to 27 of its record, the 21 slot words bytes 28 to 111, and the 64-bit value starts at
  // 112.
  const GuestAddr params = l0b.key;
  EXPECT_EQ(dc.a[1], mem_read32(params));
  EXPECT_EQ(dc.t[3], mem_read32(params + 24));
  ASSERT_EQ(dc.extra.size(), 22u);
  for (uint32_t k = 0; k < 21; ++k) EXPECT_EQ(dc.extra[k], mem_read32(params + 28 + 4 * k)) << k;
  EXPECT_EQ(dc.extra[21], mem_read64(params + 112));
}

// Object lists that name one object again and again, and a second list that is the first: each
// object's packets are built once. A share that runs out inside the list ends the set-up there:
// the objects past it keep the packets the bank file gave them.
TEST_F(BankLifeTest, SceneInitBuildsARepeatedObjectOnceAndEndsWhereTheShareIsSpent) {
  for (const char* n : kInitCallees) doubles.stub(n, 0);
  doubles.stub("qelSetupTBufferData", 0);
  doubles.stub("gaSetupDrawCtrlData", 0);
  const GuestAddr table = b->table();
  const auto one = b->object(0), last = b->object(1);
  // 5,000 entries naming one object and then a different one, so a walk that stops at the first
  // repeat would miss the last object.
  std::vector<test::BankBuilder::Object> many(5000, one);
  many.push_back(last);
  const GuestAddr list = b->list(many);
  mem_write32(table + 28, list);
  // The same address as the list at 28. scene_init remembers the lists it has walked and returns
  // before reading a word of this one.
  mem_write32(table + 24, list);
  mem_write32(table + 96, 0);
  auto packets = [&] {
    std::vector<GuestAddr> out;
    for (const auto& c : doubles.calls_of("gaSetupDrawCtrlData")) out.push_back(c.a[0]);
    return out;
  };
  run(scene_init);
  EXPECT_EQ(packets(), (std::vector<GuestAddr>{one.packet, last.packet}));

  doubles.clear_calls();
  // The first object costs 12 + 700 units and each repeat 12, so 20,000 units cover at most about
  // 1,600 of the 5,001 words. The walk ends among the repeats and never reaches the last object.
  work_share_open(20'000);  // spent inside the list's words
  // The sets of lists and objects met live only for one scene_init call, so this second run builds
  // the first object's packets again.
  run(scene_init);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(packets(), (std::vector<GuestAddr>{one.packet}));
}

// A frame of scene set-ups of a bank whose object list names 100,000 distinct objects, each with
// its texture-buffer and draw-control packets built by the real builders, until the share is
// spent: each object takes its packets' cost as it is set up, and the judges of the measuring
// build find no work the takes do not pay for.
class HostileSweepBankLife : public BankLifeTest {};

TEST_F(HostileSweepBankLife, SetUpsOfAHundredThousandDistinctObjectsEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  for (const char* n : kInitCallees) doubles.stub(n, 0);
  // The areas must not overlap: 100,000 records of 32 bytes end at 0x0140D400, below the list, and
  // the list with its closing zero ends at 0x01561A84, below the packets.
  constexpr GuestAddr kTex = 0x00300000, kCtrl = 0x00300100, kRecords = 0x01100000, kList = 0x01500000;
  constexpr GuestAddr kPackets = 0x01800000;
  constexpr uint32_t kObjects = 100000, kSetUps = 60;
  for (uint32_t i = 0; i < kObjects; ++i) {
    const GuestAddr o = kRecords + 32 * i;
    mem_write32(kList + 4 * i, o);
    mem_write32(o + qel_ps2_object::kTexBufferParams, kTex);
    mem_write32(o + qel_ps2_object::kDrawCtrlParams, kCtrl);
    // All objects write to the same two packet areas. Objects are told apart by record address
    // alone, so each still counts as new and is built.
    mem_write32(o + qel_ps2_object::kTexBufferPacket, kPackets);
    mem_write32(o + qel_ps2_object::kDrawCtrlPacket, kPackets + 0x400);
  }
  mem_write32(kList + 4 * kObjects, 0);
  const GuestAddr table = b->table();
  mem_write32(table + 24, kList);
  mem_write32(table + 28, 0);
  mem_write32(table + 96, 0);
  work_share_open();
  {
    test::FrameJudged judged;
    // A full walk takes 712 units for each object, about 71 million for one set-up and over 4
    // billion for the sixty.
    for (uint32_t k = 0; k < kSetUps; ++k) run(scene_init);
    EXPECT_EQ(judged.finding(), "");
  }
  EXPECT_TRUE(work_share_spent());
  // Opens a fresh share so the spent one is not left for whatever runs next.
  work_share_open();
}

// Kinds 0 and 1 store the fog record's address, and only kind 1 also writes the clear colour;
// other kinds leave both alone.
TEST_F(BankLifeTest, SceneInitByBankKind) {
  struct Case {
    uint32_t kind;
    bool fog_address, clear_colour;
  };
  for (const Case& c : {Case{0, true, false}, {1, true, true}, {2, false, false}, {3, false, false}}) {
    doubles.clear_calls();
    for (const char* n : kInitCallees) doubles.stub(n, 0);
    doubles.stub("gaSetupDrawCtrlData", 0);
    set_kind(kBank, c.kind);
    // This value and the 0x77 below are markers: finding them again after the run proves that
    // scene_init did not write there.
    FogCtrlAddr.set(kBank, 0x5555);
    mem_write64(kDrawComFrameClear + 56, 0x77);
    run(scene_init);
    EXPECT_EQ(FogCtrlAddr.get(kBank), c.fog_address ? b->fog() : 0x5555u) << c.kind;
    EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), c.clear_colour ? 0x3F80000080030201ull : 0x77u) << c.kind;
    // No animation start for a part table whose first byte is not 1; lists without objects.
    EXPECT_TRUE(doubles.calls_of("asBehaviorStopAnimation").empty());
    EXPECT_TRUE(doubles.calls_of("gaSetupDrawCtrlData").empty());
  }
}

// The string, hash and part-lookup functions are not listed. The name-marking test needs real
// strcpy and strcmp results, and the part test stubs the hash and the lookup with answers of its
// own.
constexpr const char* kDrawInitCallees[] = {"BuildMatrixTree",   "ssHitInit",     "ssAI_SceneInit",
                                            "ssGetNumBlurDrawObjForScene", "objSort", "objSortWithBlurIdx",
                                            "asForceOperateAnimation_Scene"};

TEST_F(BankLifeTest, SceneDrawInitMarksBanksByName) {
  // The three strings compared against are planted here, so the cases below depend on these values
  // alone.
  test::put_guest_string(kDrawInitBankName, "ROOMHALL");
  test::put_guest_string(kDrawInitPrefix2, "GX");
  test::put_guest_string(kDrawInitPrefix1, "Q");
  struct Case {
    uint32_t kind;
    const char* name;
    bool marked;
  };
  // Kinds 0 and 1 match the whole name or its first two characters: "GXABC" is cut to "GX" and
  // matches, "G" does not. Only kind 0 also accepts the one-character prefix followed by a digit,
  // so "Q7" is marked for kind 0 but not for kind 1, and "QA" and "Q" are not marked at all.
  for (const Case& c : {Case{1, "ROOMHALL", true}, {0, "ROOMHALL", true}, {2, "ROOMHALL", false},
                        {1, "ROOMHAL", false}, {1, "GXABC", true}, {0, "GX", true}, {1, "G", false},
                        {1, "", false}, {0, "Q7", true}, {0, "Q0ZZ", true}, {0, "Q9", true}, {1, "Q7", false},
                        {0, "QA", false}, {0, "Q", false}, {0, "R7", false}, {3, "GX", false}}) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    doubles.clear_calls();
    for (const char* n : kDrawInitCallees) doubles.stub(n, 0);
    set_kind(kBank, c.kind);
    // Clears the whole field first, so no characters of a longer name from the previous case
    // remain behind a shorter one.
    for (uint32_t k = 0; k < 16; ++k) mem_write8(bank_info::row(kBank) + bank_info::kName + k, 0);
    set_name(kBank, c.name);
    // A flag unrelated to the name is set beforehand. Marking must add bit 1 and keep it, giving
    // 0x102; a plain store of the named value would lose 0x100.
    mem_write32(bank_info::row(kBank) + bank_info::kFlags, 0x100);
    run(scene_draw_init);
    EXPECT_EQ(mem_read32(bank_info::row(kBank) + bank_info::kFlags), c.marked ? 0x102u : 0x100u);
  }
}

TEST_F(BankLifeTest, SceneDrawInitKeepsAFullLengthNameInsideItsFrame) {
  for (uint32_t kind : {0u, 1u}) {
    doubles.clear_calls();
    for (const char* n : kDrawInitCallees) doubles.stub(n, 0);
    set_kind(kBank, kind);
    // With no NUL in the field, the copy goes on into the kind word. Kind 0 ends it after 17 bytes
    // and kind 1, whose low byte is 1, after 18, which still fits the 64-byte frame from either
    // buffer.
    for (uint32_t k = 0; k < 16; ++k) mem_write8(bank_info::row(kBank) + bank_info::kName + k, 'A' + k);  // no NUL
    // The stack grows down, so these words lie just above the frame scene_draw_init opens, where a
    // copy running past its end would land.
    for (uint32_t k = 0; k < 8; ++k) mem_write32(kStackTop + 4 * k, 0xC0DE0000 + k);  // the caller's frame
    run(scene_draw_init);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(mem_read32(kStackTop + 4 * k), 0xC0DE0000 + k) << kind;
  }
}

TEST_F(BankLifeTest, SceneDrawInitFindsThePartsAndSortsTheBank) {
  for (const char* n : kDrawInitCallees) doubles.stub(n, 0);
  // Captured by reference, so the loop below changes the stub's answer without stubbing it again.
  uint32_t blur = 0;
  doubles.stub("ssGetNumBlurDrawObjForScene", [&blur](Ctx* c, test::RecordedCall&) { c->set_v0(blur); });
  // The high bits make a key that was cut to 32 bits on its way to the lookup visible.
  doubles.stub("ahGetHash", [](Ctx* c, test::RecordedCall&) {
    c->set_r64(kV0, 0xABCD000000000000ull | c->a0());
  });
  doubles.stub("asFindModelPartsID", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA1));
    const uint32_t low = static_cast<uint32_t>(c->r64(kA1));
    // The second name answers "not found", which must be stored as -1; the others answer the low
    // byte of their name's address, 0x40 and 0x60.
    c->set_v0(low == kDrawInitPartNames[1] ? 0xFFFFFFFF : low & 0xFF);
  });
  // Kind 2 takes neither name branch, so no string calls come between ssAI_SceneInit and the first
  // hash.
  set_kind(kBank, 2);
  const GuestAddr table = b->table();
  // Three objects here and one in the list at 24, so the expected sort count of 4, the objects
  // plus one, shows that the list at 28 was counted.
  mem_write32(table + 28, b->list({b->object(0), b->object(0), b->object(0)}));
  mem_write32(table + 24, b->list({b->object(0)}));
  for (uint32_t with_blur : {0u, 5u}) {
    doubles.clear_calls();
    blur = with_blur;
    run(scene_draw_init);
    Lines names;
    for (const auto& c : doubles.calls()) names.push_back(c.name);
    EXPECT_EQ(names, (Lines{"BuildMatrixTree", "ssHitInit", "ssAI_SceneInit", "ahGetHash", "asFindModelPartsID",
                            "ahGetHash", "asFindModelPartsID", "ahGetHash", "asFindModelPartsID",
                            "ssGetNumBlurDrawObjForScene", with_blur ? "objSortWithBlurIdx" : "objSort",
                            "asForceOperateAnimation_Scene"}));
    const auto finds = doubles.calls_of("asFindModelPartsID");
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(finds[k].a[0], b->parts());
      EXPECT_EQ(finds[k].extra.at(0), 0xABCD000000000000ull | kDrawInitPartNames[k]);  // all 64 bits
    }
    EXPECT_EQ(Omni0_num.get(kBank), 0x40);
    EXPECT_EQ(Omni1_num.get(kBank), -1);
    EXPECT_EQ(ACTRESS_LIGHT_BASE_MAX_ID.get(kBank), 0x60);
    const auto blur_q = doubles.calls_of("ssGetNumBlurDrawObjForScene").at(0);
    EXPECT_EQ(blur_q.a[0], kBank);
    EXPECT_EQ(blur_q.a[1], 1u);
    const auto sort = doubles.calls_of(with_blur ? "objSortWithBlurIdx" : "objSort").at(0);
    EXPECT_EQ(sort.a[0], kBank);
    EXPECT_EQ(sort.a[1], 4u);
    EXPECT_EQ(sort.a[2], 0x01A83850u + 2000 * kBank);
    const auto anim = doubles.calls_of("asForceOperateAnimation_Scene").at(0);
    EXPECT_EQ(anim.a[1], 0u);
  }
  // An empty list 0 sorts one entry.
  mem_write32(table + 28, b->list({}));
  doubles.clear_calls();
  run(scene_draw_init);
  // The blur count is still 5 from the last round of the loop, hence the blur variant of the sort.
  EXPECT_EQ(doubles.calls_of("objSortWithBlurIdx").at(0).a[1], 1u);
}

TEST_F(BankLifeTest, SetUpsOfABankPastTheTableSetNothingUp) {
  for (const char* n : kInitCallees) doubles.stub(n, 0);
  for (const char* n : kDrawInitCallees) doubles.stub(n, 0);
  for (const char* n : {"gaSetupDrawCtrlData", "strcpy", "strcmp", "ahGetHash", "asFindModelPartsID"}) doubles.stub(n, 0);
  // A copy of the words below kGameMemoryBase, compared at the end, so that a stray write there
  // fails the test even when no stub was called.
  std::vector<uint32_t> low;
  for (GuestAddr a = 0; a < kGameMemoryBase; a += 4) low.push_back(mem_read32(a));
  for (GuestFn fn : {scene_init, scene_draw_init}) {
    // The first number past the table, an arbitrary large one and the largest. The last would pass
    // the range check if it were compared as a signed -1.
    for (uint32_t bank : {kBankCount, 0xAB9E5B73u, 0xFFFFFFFFu}) {
      run(fn, bank);
      EXPECT_TRUE(doubles.calls().empty()) << bank;
    }
  }
  for (GuestAddr a = 0; a < kGameMemoryBase; a += 4) ASSERT_EQ(mem_read32(a), low[a / 4]) << a;
}

TEST_F(BankLifeTest, SceneEndTearsTheBankDownInOrder) {
  stub_all({"Trigger_deinit", "ssParticleDeInit", "ssPartMotionBlurAllEnd", "camera_destroy", "asShadowDrawing_Fin",
            "tiWindEnd", "asSeekBarFreeForX", "asXcmd_AddForLockToTargChara", "asForceOperateAnimation_Scene"});
  // A leftover second argument: the zero camera_destroy is expected to get must be set by
  // scene_end itself, not inherited from the caller.
  ctx.set_a1(0x99);
  run(scene_end);
  // The lock-target call takes the count 100,000,000 (0x5F5E100) first and the bank third, so its
  // line does not end in 15.
  EXPECT_EQ(lines(), (Lines{"Trigger_deinit 15", "ssParticleDeInit 15", "ssPartMotionBlurAllEnd 15",
                            "camera_destroy 15", "asShadowDrawing_Fin 15", "tiWindEnd 15", "asSeekBarFreeForX 15",
                            "asXcmd_AddForLockToTargChara 5F5E100", "asForceOperateAnimation_Scene 15"}));
  EXPECT_EQ(doubles.calls_of("camera_destroy").at(0).a[1], 0u);
  const auto lock = doubles.calls_of("asXcmd_AddForLockToTargChara").at(0);
  EXPECT_EQ(lock.a[1], 0u);
  EXPECT_EQ(lock.a[2], kBank);
  EXPECT_EQ(doubles.calls_of("asForceOperateAnimation_Scene").at(0).a[1], 0u);
}

}  // namespace
}  // namespace gm3::game
