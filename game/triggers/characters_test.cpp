/*
 * Runs Character_All_Init and Character_Init against game memory and checks the record fields, the
 * calls they make and the order of those calls. Each of the two functions has its own fixture,
 * which replaces game functions with doubles that log their arguments and, where needed, a
 * snapshot of memory or registers at the moment of the call. The second fixture also builds two
 * rooms, a shape bank and small object lists, so a test sets up a record with prepare, runs init
 * and reads the results back. Memory outlives a single init call, so tests that call it repeatedly
 * have to restore what the previous call changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr uint32_t kOneBits = 0x3F800000;

// Registers and memory words are recorded as raw bits, so expected floats are turned into bits too
// and compared exactly.
uint32_t fbits(float f) { return float_bits(f); }

void write_vec(GuestAddr at, float x, float y, float z, float w) {
  mem_write_f32(at, x);
  mem_write_f32(at + 4, y);
  mem_write_f32(at + 8, z);
  mem_write_f32(at + 12, w);
}

// One expected value inside a record. A width of 1, 2 or 4 selects a read of that many bytes; any
// other width is read as 8, as the two room keys need.
struct Field {
  uint32_t offset;
  int width;
  uint64_t value;
};

class CharacterAllInitTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("asInitPlayerBehaviorControler", 0);
  }
  // Must stay above heap: members are built in declaration order, and heap is constructed from
  // doubles.
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(CharacterAllInitTest, EveryRecordBackToTheFreeState) {
  // With 0xAA in all bytes, a field the reset misses still reads 0xAA, and so does a byte it has
  // to leave alone.
  for (uint32_t i = 0; i < kCount * kBytes; ++i) mem_write8(kBase + i, 0xAA);
  for (uint32_t n = 0; n < kCount; ++n) {
    // The fill would otherwise leave 0xAAAAAAAA here, which the reset takes for a pole because it
    // is not 0, and it would free blocks at that address.
    mem_write32(record(n) + kGhostPole, 0);
    // A different maximum for each record shows that the table is read by the record's own number:
    // record 17 has to end with 117.
    Char_Init_MAX_HP.set(n, static_cast<int32_t>(100 + n));
  }
  for (uint32_t n = 0; n < kCount; ++n) CharacterSortBuff.set(n, 7);
  // Two linked blocks for record 17: the record's word points to pole, and a word inside pole
  // points to second.
  const GuestAddr pole = 0x00500000, second = 0x00500100;
  mem_write32(record(17) + kGhostPole, pole);
  mem_write32(pole + ghost_pole::kBlock, second);
  call_game(&ctx, Character_All_Init);

  // Entries that expect 0xAA bytes, such as offsets 1, 134, 162, 259 and 1346 and the two
  // named-part words, are places the reset must not write. The others are values it must write.
  std::vector<Field> fields = {
      {kSlotNo, 1, 0xFF}, {1, 1, 0xAA}, {kShapeBank, 2, 0xFFFF}, {kCharFlags, 4, 0}, {kRoomKey, 8, 0},
      {kPrevRoomKey, 8, 0}, {kSceneNo, 2, 0xFFFF}, {162, 2, 0xAAAA}, {kPrevPos, 4, 0}, {kPrevPos + 4, 4, 0},
      {kPrevPos + 8, 4, 0}, {kPrevPos + 12, 4, kOneBits}, {kPos, 4, 0}, {kPos + 4, 4, 0}, {kPos + 8, 4, 0},
      {kPos + 12, 4, kOneBits}, {kPrevFacing, 4, 0}, {kFacing, 4, 0}, {kBrain, 4, 0}, {kGroupNo, 2, 0xFFFF},
      {kRoomEnterVar, 1, 0xFF}, {259, 1, 0xAA}, {kCollisionState0, 1, 1}, {kCollisionState1, 1, 0},
      {kContact, 4, 0}, {kContact + 4, 4, 0}, {kCollisionWords, 4, 0}, {kCollisionWords + 4, 4, 0},
      {kTranslucenceMode, 1, 0}, {kTranslucenceOpacity, 4, 0}, {kEdgeWidth, 1, 0}, {134, 2, 0xAAAA},
      {kNamedParts, 4, 0xAAAAAAAA}, {kNamedParts + 28, 4, 0xAAAAAAAA}, {kGhostPole, 4, 0}, {1346, 2, 0xAAAA},
  };
  for (uint32_t k = 0; k < kBhvBankSlots; ++k) {
    fields.push_back({kBhvBank + 2 * k, 2, 0xFFFF});
    for (uint32_t i = 0; i < kFileNameBytes; ++i) fields.push_back({kBhvFile + 10 * k + i, 1, 0});
  }
  for (uint32_t i = 0; i < kFileNameBytes; ++i) fields.push_back({kShapeFile + i, 1, 0});
  // The count of six is written out instead of taken from kEdgeHalfCount, so if that constant
  // shrank, the halves no longer cleared would still read 0xAAAA and fail.
  for (uint32_t k = 0; k < 6; ++k) fields.push_back({kEdgeHalves + 2 * k, 2, 0});
  // The first record, the one with a pole, and the last of the 35.
  for (uint32_t n : {0u, 17u, 34u}) {
    const GuestAddr r = record(n);
    for (const Field& f : fields) {
      const uint64_t v = f.width == 1 ? mem_read8(r + f.offset) : f.width == 2 ? mem_read16(r + f.offset)
                       : f.width == 4 ? mem_read32(r + f.offset) : mem_read64(r + f.offset);
      EXPECT_EQ(v, f.value) << "record " << n << " +" << f.offset;
    }
    EXPECT_EQ(static_cast<int32_t>(mem_read32(r + kHp)), static_cast<int32_t>(100 + n));
    EXPECT_EQ(static_cast<int32_t>(mem_read32(r + kMaxHp)), static_cast<int32_t>(100 + n));
  }
  for (uint32_t n = 0; n < kCount; ++n) EXPECT_EQ(CharacterSortBuff.get(n), -1) << n;

  // The controller set-up per record in order; record 17's two blocks after its own, the
  // block the pole holds first, each by the address of the word that holds it.
  std::vector<std::string> expected_names;
  for (uint32_t n = 0; n < kCount; ++n) {
    expected_names.push_back("asInitPlayerBehaviorControler");
    if (n == 17) expected_names.insert(expected_names.end(), {"_QelFree", "_QelFree"});
  }
  // An assertion that stops the test, because the checks below index the recorded calls and would
  // run past their end if some were absent.
  ASSERT_EQ(doubles.names(), expected_names);
  for (uint32_t n = 0; n < kCount; ++n) EXPECT_EQ(doubles.calls_of("asInitPlayerBehaviorControler")[n].a[0], record(n));
  const auto frees = doubles.calls_of("_QelFree");
  EXPECT_EQ(frees[0].a[0], kHeapJunc);
  // The inner block has to go first: the word that holds its address lies inside pole, so freeing
  // pole first would mean reading that word from a freed block.
  EXPECT_EQ(frees[0].a[1], pole + ghost_pole::kBlock);
  EXPECT_EQ(frees[0].extra[0], second);
  EXPECT_EQ(frees[1].a[1], record(17) + kGhostPole);
  EXPECT_EQ(frees[1].extra[0], pole);
}

// Character_Init over two rooms: the current scene 20 (idCurrentScene) and scene 30, which
// a record that already has a room keeps. Shape bank 40.
class CharacterInitTest : public test::GuestCallTest {
 protected:
  static constexpr int32_t kScene = 20, kKeptScene = 30, kShape = 40;
  // Uses both 32-bit halves, so storing only the low word of the returned key would fail the
  // comparison.
  static constexpr uint64_t kKey = 0xF00D000012345678ull;
  static constexpr GuestAddr kObjects = 0x00600000;

  void SetUp() override {
    GuestCallTest::SetUp();
    // ahAcos is not doubled, so the expected facings depend on this table: 0x4000 is a quarter
    // turn and 0x8000 a half turn.
    test::fill_exact_acos_table();
    idCurrentScene = kScene;
    room(kScene, 0x00400000, 0.25f, 0.5f, 0.75f, 1.0f, 3.0f);
    room(kKeptScene, 0x00420000, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    // Scene 20's part 2 faces at right angles to its part 0, scene 30's the other way.
    part(kScene, 2, {5.0f, 6.0f, 7.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 12);
    part(kKeptScene, 2, {-1.0f, -2.0f, -3.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, 33);
    part(kScene, 3, {0, 0, 0, 1}, {1.0f, 0.0f, 0.0f}, 4);  // parallel
    // The shape's object lists: +28 holds a kind-3 and a kind-4 object, +24 one without
    // the extra record, +96 another kind-3 object.
    const GuestAddr shape_table = 0x00440000;
    All_table_TBL.set(kShape, shape_table);
    object_list(shape_table + bank_table::kObjectList1, {object(0, 3, 2.0f), object(1, 4, 2.0f)});
    object_list(shape_table + bank_table::kObjectList0, {object(2, -1, 2.0f)});
    // 3e38 times the room factor 3 is beyond the largest float, so this object shows the clamp on
    // the product.
    object_list(shape_table + bank_table::kObjectList2, {object(3, 3, 3e38f)});
    guest_write_bytes(bank_info::row(kScene) + bank_info::kName, "R20 room", 9);

    doubles.stub("GetRoomName_file", [](Ctx* c, test::RecordedCall&) { c->set_v0_64(kKey); });
    // Saves record 0's room key as it stands during the call, which proves the key was stored
    // before RoomInFlagOn ran.
    doubles.stub("RoomInFlagOn", [](Ctx*, test::RecordedCall& call) {
      call.extra.push_back(mem_read64(record(0) + kRoomKey));
    });
    // The four colour components arrive in float registers 12 to 15, recorded as raw bits.
    doubles.stub("ssSetAmbientColor", [](Ctx* c, test::RecordedCall& call) {
      for (int k = 12; k < 16; ++k) call.extra.push_back(c->fpr[k]);
    });
    // Packs the first word of each vector into one value, the first argument's in the low half, so
    // a test can tell which vector came first. The product covers x, y and z and is returned in
    // f0, from where Character_Init passes it on to ahAcos.
    doubles.stub("gaInnerProductXYZ", [](Ctx* c, test::RecordedCall& call) {
      const GuestAddr a = c->a0(), b = c->a1();
      call.extra.push_back(mem_read32(a) | uint64_t{mem_read32(b)} << 32);
      float d = 0.0f;
      for (int i = 0; i < 3; ++i) d += mem_read_f32(a + 4 * i) * mem_read_f32(b + 4 * i);
      c->set_f(0, d);
    });
    doubles.stub("asInitPlayerBehaviorControler", 0);
    doubles.stub("asForceOperateAnimation_Character", 0);
  }
  // Lays out one bank: the colour at the table's start, the factor record at +0x100 and the part
  // table at +0x1000. Four parts make 0 to 3 the valid numbers, and part 0 faces along x as the
  // reference direction for facings.
  void room(int32_t bank, GuestAddr table, float c0, float c1, float c2, float c3, float factor) {
    All_table_TBL.set(static_cast<uint32_t>(bank), table);
    write_vec(table, c0, c1, c2, c3);
    mem_write32(table + bank_table::kObjectFactor, table + 0x100);
    mem_write_f32(table + 0x100 + room_factor::kFactor, factor);
    const GuestAddr parts = table + 0x1000;
    pModelPartsHeader.set(static_cast<uint32_t>(bank), parts);
    mem_write16(parts + model_parts::kPartCount, 4);
    write_vec(model_parts::record(parts, 0) + model_part::kWorldMatrix, 1.0f, 0.0f, 0.0f, 0.0f);
  }
  void part(int32_t bank, uint32_t p, std::vector<float> pos, std::vector<float> dir, int16_t group) {
    const GuestAddr r = model_parts::record(pModelPartsHeader.get(static_cast<uint32_t>(bank)), p);
    write_vec(r + model_part::kWorldPos, pos[0], pos[1], pos[2], pos[3]);
    write_vec(r + model_part::kWorldMatrix, dir[0], dir[1], dir[2], 0.0f);
    mem_write16(r + model_part::kGroupNo, static_cast<uint16_t>(group));
  }
  // Each object has 0x100 bytes of its own, with the draw record at +0x40 and the extra record at
  // +0x80. A negative kind leaves the extra pointer 0. Calling it again for the same k puts the
  // value back, which tests use to undo an earlier scaling.
  GuestAddr object(uint32_t k, int32_t kind, float value) {
    const GuestAddr o = kObjects + 0x100 * k;
    mem_write32(o + qel_object::kDrawRecord, o + 0x40);
    mem_write32(o + qel_object::kExtra, kind < 0 ? 0 : o + 0x80);
    mem_write32(o + 0x80 + qel_object::kExtraKind, static_cast<uint32_t>(kind));
    mem_write_f32(o + 0x40 + ga_object::kRoomScaled, value);
    return o;
  }
  float object_value(uint32_t k) const { return mem_read_f32(kObjects + 0x100 * k + 0x40 + ga_object::kRoomScaled); }
  void object_list(GuestAddr cell, std::vector<GuestAddr> objects) {
    // Static, so a list built later, even by another test in the same run, gets fresh addresses
    // and cannot overwrite one still in use.
    static GuestAddr next = 0x00680000;
    mem_write32(cell, next);
    for (GuestAddr o : objects) mem_write32(next, o), next += 4;
    mem_write32(next, 0);
    next += 4;
  }
  // A record with a shape and, when `scene` is not -1, a room already.
  GuestAddr prepare(uint32_t n, int16_t scene) {
    // The values are chosen to be recognised afterwards: key 0x1111, place 9, 8, 7 and facing
    // 0x1234 show what was kept, while the zeroed previous place and facing show whether they were
    // copied.
    const GuestAddr r = record(n);
    mem_write16(r + kShapeBank, kShape);
    mem_write8(r + kSlotNo, 0xFF);
    mem_write16(r + kSceneNo, static_cast<uint16_t>(scene));
    mem_write64(r + kRoomKey, 0x1111);
    write_vec(r + kPos, 9.0f, 8.0f, 7.0f, 1.0f);
    write_vec(r + kPrevPos, 0, 0, 0, 0);
    mem_write32(r + kFacing, 0x1234);
    mem_write32(r + kPrevFacing, 0);
    mem_write16(r + kGroupNo, 77);
    return r;
  }
  void init(int32_t n, int32_t placement, uint32_t room_flag) {
    ctx.set_a0(static_cast<uint32_t>(n));
    ctx.set_a1(static_cast<uint32_t>(placement));
    ctx.set_a2(room_flag);
    call_game(&ctx, Character_Init);
    // The placement path takes 32 bytes of guest stack for its two vectors, and they must be given
    // back by the time the call returns.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }

  test::GameDoubles doubles;
};

TEST_F(CharacterInitTest, RoomPlacementAndFactorByCase) {
  for (int16_t scene : {int16_t{-1}, int16_t{kKeptScene}}) {
    for (uint32_t room_flag : {0u, 1u}) {
      for (int32_t placement : {0, 2}) {
        for (uint32_t n : {0u, 5u}) {
          SCOPED_TRACE("scene " + std::to_string(scene) + " roomFlag " + std::to_string(room_flag) + " placement " +
                       std::to_string(placement) + " n " + std::to_string(n));
          doubles.clear_calls();
          const GuestAddr r = prepare(n, scene);
          // A previous case with the room flag set has left this value at 6, so it goes back to 2
          // before each case.
          object(0, 3, 2.0f);
          init(static_cast<int32_t>(n), placement, room_flag);
          // The current scene is taken when the record has no room yet or when the flag forces it;
          // otherwise scene 30 and key 0x1111 stay.
          const bool new_room = scene == -1 || room_flag != 0;
          const int32_t s = new_room ? kScene : kKeptScene;
          EXPECT_EQ(mem_read8(r + kSlotNo), n);
          EXPECT_EQ(mem_read64(r + kRoomKey), new_room ? kKey : 0x1111u);
          EXPECT_EQ(static_cast<int16_t>(mem_read16(r + kSceneNo)), s);
          std::vector<std::string> names;
          if (new_room) {
            names.push_back("GetRoomName_file");
            if (n == 0) names.push_back("RoomInFlagOn");
            names.push_back("ssSetAmbientColor");
          }
          if (placement != 0) names.push_back("gaInnerProductXYZ");
          names.insert(names.end(), {"asInitPlayerBehaviorControler", "asForceOperateAnimation_Character"});
          ASSERT_EQ(doubles.names(), names);
          if (new_room) {
            const auto name_call = doubles.calls_of("GetRoomName_file")[0];
            EXPECT_EQ(name_call.a[0], bank_info::row(kScene) + bank_info::kName);
            const auto colour = doubles.calls_of("ssSetAmbientColor")[0];
            EXPECT_EQ(colour.a[0], static_cast<uint32_t>(kShape));
            EXPECT_EQ(colour.extra, (std::vector<uint64_t>{fbits(0.25f), fbits(0.5f), fbits(0.75f), fbits(1.0f)}));
            if (n == 0) {
              EXPECT_EQ(doubles.calls_of("RoomInFlagOn")[0].extra[0], kKey);  // after roomKey
            }
          }
          const float* expect_pos;
          static const float kept[4] = {9, 8, 7, 1}, p20[4] = {5, 6, 7, 1}, p30[4] = {-1, -2, -3, 1};
          expect_pos = placement == 0 ? kept : s == kScene ? p20 : p30;
          // Part 0 faces (1, 0, 0). Against (0, 0, 1) the product is 0, giving 0x4000; against
          // (-1, 0, 0) it is -1, giving 0x8000.
          const uint32_t facing = placement == 0 ? 0x1234u : s == kScene ? 0x4000u : 0x8000u;
          const int16_t group = placement == 0 ? -1 : s == kScene ? 12 : 33;
          for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(mem_read_f32(r + kPos + 4 * i), expect_pos[i]);
            // The previous place is copied after the placement step, so it equals the new place,
            // and with placement 0 the kept one.
            EXPECT_EQ(mem_read_f32(r + kPrevPos + 4 * i), expect_pos[i]);
          }
          EXPECT_EQ(mem_read32(r + kFacing), facing);
          EXPECT_EQ(mem_read32(r + kPrevFacing), facing);
          EXPECT_EQ(static_cast<int16_t>(mem_read16(r + kGroupNo)), group);
          if (placement != 0) {
            const auto dot = doubles.calls_of("gaInnerProductXYZ")[0];
            EXPECT_EQ(dot.a[0] % 16, 0u);  // vectors on the guest frame, 16-byte aligned
            EXPECT_EQ(dot.a[1], dot.a[0] + 16);
            EXPECT_LT(dot.a[1], kStackTop);
            EXPECT_EQ(dot.extra[0] & 0xFFFFFFFFu, fbits(1.0f));  // part 0's direction row
          }
          // Scaling needs the room flag, and the flag also moves the record to scene 20, so a
          // scaled object reads 2 * 3 = 6. The 0.5 of scene 30 goes with cases that leave the
          // value at 2.
          const float f = s == kScene ? 3.0f : 0.5f;
          EXPECT_EQ(object_value(0), room_flag != 0 ? 2.0f * f : 2.0f);
          EXPECT_EQ(doubles.calls_of("asForceOperateAnimation_Character")[0].a[0], n);
          EXPECT_EQ(doubles.calls_of("asForceOperateAnimation_Character")[0].a[1], 0u);
          EXPECT_EQ(doubles.calls_of("asInitPlayerBehaviorControler")[0].a[0], r);
        }
      }
    }
  }
}

TEST_F(CharacterInitTest, RoomFactorAppliesOnEveryCallUnderTheConsoleRules) {
  prepare(5, -1);
  init(5, 0, 1);
  EXPECT_EQ(object_value(0), 6.0f);
  EXPECT_EQ(object_value(1), 2.0f);  // kind 4
  EXPECT_EQ(object_value(2), 2.0f);  // no extra record
  EXPECT_EQ(mem_read32(kObjects + 0x300 + 0x40 + ga_object::kRoomScaled), 0x7F7FFFFFu);  // largest float
  init(5, 0, 1);
  // The factor multiplies what is already stored: 2 * 3 = 6 on the first call, then 6 * 3 = 18.
  // The call below without the flag leaves 18.
  EXPECT_EQ(object_value(0), 18.0f);
  init(5, 0, 0);
  EXPECT_EQ(object_value(0), 18.0f);
}

// A room-factor object whose draw record is none (null, or a word that wraps past the end
// of memory) is skipped: nothing is written into the kernel's low memory, and the others
// are scaled as before.
TEST_F(CharacterInitTest, RoomFactorSkipsAnObjectWithoutADrawRecord) {
  for (const GuestAddr draw : {0u, 0xFFFFFFFFu, 0xFFFFFFD0u}) {
    SCOPED_TRACE(draw);
    const GuestAddr shape_table = All_table_TBL.get(kShape);
    const GuestAddr none = object(4, 3, 0.0f);
    mem_write32(none + qel_object::kDrawRecord, draw);
    // The object without a draw record comes first, so object 0 is scaled only if the walk steps
    // over it and goes on.
    object_list(shape_table + bank_table::kObjectList1, {none, object(0, 3, 2.0f)});
    for (GuestAddr a = 0; a < 0x100; a += 4) mem_write_f32(a, 2.0f);  // what a write would scale
    prepare(5, -1);
    init(5, 0, 1);
    EXPECT_EQ(object_value(0), 6.0f);
    for (GuestAddr a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read_f32(a), 2.0f) << a;
  }
}

// An object list has no count: an object after the first 65,536 entries is scaled too.
TEST_F(CharacterInitTest, RoomFactorTakesTheWholeObjectListUpToItsZeroWord) {
  const GuestAddr shape_table = All_table_TBL.get(kShape);
  const GuestAddr other = object(4, 4, 2.0f);
  const GuestAddr last = object(0, 3, 2.0f);
  constexpr GuestAddr kLongList = 0x01000000;
  constexpr uint32_t kEntries = 65536 + 1;
  // One kind-4 object fills the first 65,536 entries, which puts the object to be scaled at index
  // 65,536.
  for (uint32_t i = 0; i + 1 < kEntries; ++i) mem_write32(kLongList + 4 * i, other);
  mem_write32(kLongList + 4 * (kEntries - 1), last);
  mem_write32(kLongList + 4 * kEntries, 0);
  mem_write32(shape_table + bank_table::kObjectList1, kLongList);
  prepare(5, -1);
  init(5, 0, 1);
  EXPECT_EQ(object_value(0), 6.0f);
  EXPECT_EQ(object_value(4), 2.0f);  // kind 4
  // At 100 units a word, zero words included, the three lists take about 6.55 million units, which
  // has to fit in the share open here.
  EXPECT_FALSE(work_share_spent());

  // Each word takes from the frame's work share: a share that ends inside the list leaves the
  // objects after it as they are; the next frame's set-up scales them.
  work_share_open(100'000);
  init(5, 0, 1);
  // 100,000 units pay for about 1,000 words, far short of index 65,536, so object 0 stays at 6.
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(object_value(0), 6.0f);
  work_share_open();
  // The walk remembers no place between calls and starts again at the head of the list; this time
  // it reaches object 0 and makes 6 * 3 = 18.
  init(5, 0, 1);
  EXPECT_EQ(object_value(0), 18.0f);
}

TEST_F(CharacterInitTest, ParallelDirectionsFaceZero) {
  const GuestAddr r = prepare(5, -1);
  init(5, 3, 0);
  // Part 3 faces the same way as part 0, so the product is 1 and the angle 0, replacing the 0x1234
  // that prepare stored.
  EXPECT_EQ(mem_read32(r + kFacing), 0u);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(r + kGroupNo)), 4);
}

TEST_F(CharacterInitTest, BadNumbersSkipWhatTheyWouldIndex) {
  test::LogCapture log;
  // 35 is the first number past the records and -1 lies below them; both return before any game
  // function is called.
  init(35, 2, 1);
  init(-1, 2, 1);
  EXPECT_TRUE(doubles.calls().empty());

  // A placement past the room's parts keeps the place.
  GuestAddr r = prepare(5, -1);
  // The part table counts four parts, so 4 is the first number past its end.
  init(5, 4, 0);
  EXPECT_EQ(mem_read_f32(r + kPos), 9.0f);
  EXPECT_EQ(mem_read32(r + kFacing), 0x1234u);
  EXPECT_TRUE(doubles.calls_of("gaInnerProductXYZ").empty());

  // No shape bank: no ambient colour and no room factor, the rest as usual.
  doubles.clear_calls();
  r = prepare(5, -1);
  // Read back as a signed half this is -1, which is no bank.
  mem_write16(r + kShapeBank, 0xFFFF);
  object(0, 3, 2.0f);
  init(5, 2, 1);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"GetRoomName_file", "gaInnerProductXYZ",
                                                      "asInitPlayerBehaviorControler",
                                                      "asForceOperateAnimation_Character"}));
  EXPECT_EQ(object_value(0), 2.0f);

  // No current scene bank: the room is kept, so there is nothing to place on.
  doubles.clear_calls();
  idCurrentScene = -1;
  r = prepare(5, -1);
  init(5, 2, 1);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(r + kSceneNo)), -1);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asInitPlayerBehaviorControler",
                                                      "asForceOperateAnimation_Character"}));
  // The capture covers the whole test, but the last call alone meets three logging guards: the
  // room kept, no part to place on and no room factor.
  EXPECT_GE(log.count("Character_Init: character 5"), 3);
}

}  // namespace
}  // namespace gm3::game
