// A scene for the whole-scene draw passes: bank rows, bank data tables and characters in
// guest memory, and recording doubles for every routine the passes call. Each recorded call
// reads as one line, "name(args)", with "L=" the ALLobject entry of a model call's bank and
// "T=" the texture-cache word at the call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/scene_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::test {

// Values under 0x10000 come out in decimal and the rest in hex, so a bank number reads as 2, a
// list address as 0x1100200, and a texture word of 0x7701 as 30465. The longest result,
// 0xFFFFFFFF, takes 11 bytes with its terminator.
inline std::string hexish(uint32_t v) {
  char buf[16];
  if (v < 0x10000) std::snprintf(buf, sizeof buf, "%u", v);
  else std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

class SceneDrawFixture : public GuestCallTest {
 protected:
  static constexpr GuestAddr kTables = 0x01000000;  // bank b's data table at kTables + 0x100 b
  // Each bank has 0x100 bytes here for four lists 0x10 apart: bank 2's lists start at 0x01100200,
  // 0x01100210, 0x01100220 and 0x01100230. A list may therefore fill 16 bytes at most before it
  // runs into the next one.
  static constexpr GuestAddr kLists = 0x01100000;   // its lists from kLists + 0x100 b
  static constexpr GuestAddr kParts = 0x01200000;   // its model-part table at kParts + 0x1000 b
  static constexpr uint32_t kShown = game::character::kInPlay | game::character::kDrawn;

  // The lists of bank b: first, second, refraction objects, refraction emitters.
  static GuestAddr list0(int b) { return kLists + 0x100 * b; }
  static GuestAddr list1(int b) { return kLists + 0x100 * b + 0x10; }
  static GuestAddr list_refraction(int b) { return kLists + 0x100 * b + 0x20; }
  static GuestAddr list_refraction_emitters(int b) { return kLists + 0x100 * b + 0x30; }
  static GuestAddr table(int b) { return kTables + 0x100 * b; }
  static GuestAddr parts(int b) { return kParts + 0x1000 * b; }

  void SetUp() override {
    GuestCallTest::SetUp();
    for (const char* name : {"main_rtn", "main_rtn_DOF", "main_rtn_GHOST", "main_rtn_GHOST_DOF"}) {
      doubles.stub(name, [](Ctx* c, RecordedCall& call) {
        // t1 holds the address of the caller's texture-cache word. The word is kept as it was on
        // entry, before the write below replaces it; the address is kept too, though line() does
        // not print it.
        call.extra = {game::ALLobject.get(c->a0()), mem_read32(c->t1()), c->t1()};
        // Leaves a mark that names this call's bank, so the next call given the same cache word
        // shows who went before it. After a call for bank 1 the next one reads T=30465 (0x7701); a
        // pass that clears the word in between shows T=0.
        mem_write32(c->t1(), 0x7700 + c->a0());
      });
    }
    // The particle routine takes its cache word's address in a2, not t1, but leaves the same
    // 0x7700 mark as the model calls.
    doubles.stub("main_rtn_Particle", [](Ctx* c, RecordedCall& call) {
      call.extra = {mem_read32(c->a2()), c->a2()};
      mem_write32(c->a2(), 0x7700 + c->a0());
    });
    doubles.stub("main_rtn_Particle2", [](Ctx* c, RecordedCall& call) {
      call.extra = {mem_read32(c->a3()), c->a3()};
      // The base 0x7800 tells this routine's mark from the others': bank 1 leaves 30721 here and
      // 30465 there.
      mem_write32(c->a3(), 0x7800 + c->a0());
    });
    // This double and the next read the fixture's members when they are called, so a test can set
    // the answers at any time before run().
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, RecordedCall&) { c->set_v0(event59 ? 1 : 0); });
    doubles.stub("asEnumMirror", [this](Ctx* c, RecordedCall&) { c->set_v0(mirrored_rooms.count(c->a0()) ? 1 : 0); });
    doubles.stub("tiChara_Translucence_End", [](Ctx* c, RecordedCall& call) { call.extra = {c->fpr[12]}; });
    for (const char* name :
         {"SceneLightSet", "CharLightSet", "asChangeViewMatrix_forTheBank", "asDrawShadowVolumeLoop",
          "asInitMirrorMatrix", "asMirrorPlaneCalc", "asMakeMirrorMatrixByPlane", "asMirrorCulling",
          "asBuildMirrorMatrixTree", "asBuildMirrorMatrixTreeBack", "asGAobjectControlPolygonDisplayRotateFlagReverse",
          "tiChara_Translucence_Start", "tiChara_Translucence_Start2", "tiChara_Translucence_End2", "ExportDrawToTex",
          "FlushCache", "ssBGT_ZBufferClear", "tiDrawLensFlares", "PanicFilter"})
      doubles.stub(name);
    // -1 ends the sort buffer, so a test that never calls sort() starts with no characters in it.
    game::CharacterSortBuff.set(0, -1);
  }

  // A bank row with its data table; kind 1 and drawn unless said otherwise.
  void bank(int b, int32_t kind = 1, uint32_t drawn = 1, int32_t rows = 0, uint32_t flags = 0) {
    const GuestAddr row = game::bank_info_row(b);
    mem_write32(row + game::kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + game::kBankDrawn, drawn);
    mem_write32(row + game::kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row + game::kBankFlags, flags);
    // The row alone is not enough: the table's address goes into All_table_TBL, and the table gets
    // the addresses of the bank's lists and parts. Nothing is written at those addresses, and
    // ALLobject is left alone, so L= shows whatever it holds at the time of the call.
    game::All_table_TBL.set(b, table(b));
    mem_write32(table(b) + game::bank_table::kObjectList0, list0(b));
    mem_write32(table(b) + game::bank_table::kObjectList1, list1(b));
    mem_write32(table(b) + game::bank_table::kModelParts, parts(b));
    mem_write32(table(b) + game::bank_table::kObjectList2, list_refraction(b));
    mem_write32(table(b) + game::bank_table::kRefractionEmitters, list_refraction_emitters(b));
  }
  // The flags given replace kShown rather than add to it, so a caller that wants one more bit must
  // pass kShown with it.
  void character(int c, int16_t bank_id, int16_t room, uint8_t translucence = 0, uint32_t flags = kShown,
                 float level = 50.0f) {
    const GuestAddr r = game::character::record(c);
    mem_write16(r + game::character::kShapeBank, static_cast<uint16_t>(bank_id));
    mem_write32(r + game::character::kCharFlags, flags);
    mem_write16(r + game::character::kSceneNo, static_cast<uint16_t>(room));
    mem_write8(r + game::character::kTranslucenceMode, translucence);
    mem_write_f32(r + game::character::kTranslucenceOpacity, level);
  }
  void sort(std::initializer_list<int16_t> order) {
    uint32_t i = 0;
    for (int16_t c : order) game::CharacterSortBuff.set(i++, c);
    // The end mark, -1 as 16 bits, goes right after the last entry: sort({3, 1}) leaves 3, 1,
    // 0xFFFF. Without it, entries of an earlier, longer order would still follow; an empty order
    // puts the mark at entry 0.
    mem_write16(game::CharacterSortBuff.addr(i), 0xFFFF);
  }

  // Only a0 is set; the other argument registers keep what they held before.
  void run(GuestFn fn, uint32_t a0 = 0) {
    ctx.set_a0(a0);
    call_game(&ctx, fn);
  }

  // The recorded calls as lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : doubles.calls()) out.push_back(line(c));
    return out;
  }
  // The lines keep the order of the calls, not that of the names given. A name listed twice gives
  // its calls twice.
  std::vector<std::string> lines_of(std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const RecordedCall& c : doubles.calls()) {
      for (const char* n : names)
        if (c.name == n) out.push_back(line(c));
    }
    return out;
  }
  static std::string line(const RecordedCall& c) {
    const std::string& n = c.name;
    auto args = [&](int count) {
      std::string s = n + "(";
      for (int k = 0; k < count; ++k) {
        if (k) s += ',';
        // The first four arguments come from the a registers and the fifth from t[0], so args(5)
        // covers a0 to a3 and one more.
        s += hexish(k < 4 ? c.a[k] : c.t[k - 4]);
      }
      return s + ")";
    };
    // The prefix also matches the two particle routines, which must be kept out: their extra[0] is
    // the texture word, where a model call has its ALLobject entry there and the texture word in
    // extra[1].
    if (n.rfind("main_rtn", 0) == 0 && n.find("Particle") == std::string::npos)
      return args(5) + " L=" + hexish(static_cast<uint32_t>(c.extra[0])) + " T=" + hexish(static_cast<uint32_t>(c.extra[1]));
    if (n == "main_rtn_Particle") return args(2) + " T=" + hexish(static_cast<uint32_t>(c.extra[0]));
    if (n == "main_rtn_Particle2") return args(3) + " T=" + hexish(static_cast<uint32_t>(c.extra[0]));
    if (n == "tiChara_Translucence_End") return args(1) + " f12=" + hexish(static_cast<uint32_t>(c.extra[0]));
    if (n == "ssTrigCheckEvent") return args(3);
    if (n == "tiChara_Translucence_End2" || n == "asMirrorPlaneCalc" || n == "asMakeMirrorMatrixByPlane")
      return n == "tiChara_Translucence_End2" ? args(2) : n + "()";
    // Whole names are compared, so asBuildMirrorMatrixTree does not take in its Back variant.
    // SetUp does not double AllDrawObject or DrawObjectRefraction; they appear only when a test
    // doubles them itself.
    for (const char* one : {"SceneLightSet", "CharLightSet", "asChangeViewMatrix_forTheBank", "asEnumMirror",
                            "asMirrorCulling", "asBuildMirrorMatrixTree", "asBuildMirrorMatrixTreeBack",
                            "asGAobjectControlPolygonDisplayRotateFlagReverse", "FlushCache", "AllDrawObject",
                            "DrawObjectRefraction"})
      if (n == one) return args(1);
    // Any other routine shows its name alone, so a test that compares lines does not see its
    // arguments; to check them, give it a case above.
    return n + "()";
  }

  // Expected lines.
  static std::string rtn(const char* name, int b, int half, int w, int mode, int c, uint32_t list, uint32_t tex) {
    // Must stay letter for letter what line() builds for a model call. Both go through hexish, so
    // a test can pass 0x7701 and match T=30465, and c = -1 becomes 0xFFFFFFFF.
    return std::string(name) + "(" + hexish(b) + "," + hexish(half) + "," + hexish(w) + "," + hexish(mode) + "," +
           hexish(c) + ") L=" + hexish(list) + " T=" + hexish(tex);
  }
  static std::string particle(int b, int w, uint32_t tex) {
    return "main_rtn_Particle(" + hexish(b) + "," + hexish(w) + ") T=" + hexish(tex);
  }
  // The third number is the call's a2; particle2(1, 0, 2, 0x7801) gives "main_rtn_Particle2(1,0,2)
  // T=30721".
  static std::string particle2(int b, int w, int list, uint32_t tex) {
    return "main_rtn_Particle2(" + hexish(b) + "," + hexish(w) + "," + hexish(list) + ") T=" + hexish(tex);
  }
  // Matches the calls that line() shows with a0 alone; for asEnumMirror on bank 3's table the
  // argument reads 0x1000300.
  static std::string call1(const char* name, uint32_t a0) { return std::string(name) + "(" + hexish(a0) + ")"; }
  static std::string call0(const char* name) { return std::string(name) + "()"; }

  GameDoubles doubles;
  // The answer to every ssTrigCheckEvent call, whatever event it asks about; the arguments are in
  // the recorded line for a test to check.
  bool event59 = false;
  std::set<uint32_t> mirrored_rooms;  // room bank data tables for which asEnumMirror answers 1
};

}  // namespace gm3::test
