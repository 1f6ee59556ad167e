// One bank in guest memory as the per-bank draw routines and the bank life cycle read it:
// its data table, model parts, per-part fades and values, fog record, objects with their
// GAobject, texture records and images, object lists, particle sections and emitters. And
// recording doubles for every callee of those routines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/main/bank_draw.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"

namespace gm3::test {

inline std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

class BankBuilder {
 public:
  static constexpr uint32_t kParts = 8;

  struct Object {
    GuestAddr rec = 0;      // the QelPs2Object
    GuestAddr ga = 0;       // its GAobject
    GuestAddr key = 0;      // word +4: the draw-control key (a 29-value parameter block)
    GuestAddr texture = 0;  // word +8
    GuestAddr work = 0;     // word +20: texture packet work area
    GuestAddr packet = 0;   // word +24: draw-control packet
  };

  // Lays the bank out from `arena` on (guest RAM the test does not use otherwise).
  BankBuilder(uint32_t bank, GuestAddr arena) : bank_(bank), next_(arena) {
    table_ = alloc(game::bank_table::kBytes + 16);
    parts_ = alloc(game::model_parts::kFirstRecord + game::model_parts::kRecordBytes * kParts);
    fades_ = alloc(16 * kParts);
    values_ = alloc(4 * kParts);
    factor_ = alloc(16);
    fog_ = alloc(64);
    mem_write32(table_ + game::bank_table::kPartColours, fades_);
    mem_write32(table_ + game::bank_table::kPartValues, values_);
    mem_write32(table_ + game::bank_table::kObjectFactor, factor_);
    mem_write32(table_ + game::bank_table::kModelParts, parts_);
    mem_write32(table_ + game::bank_table::kFogControl, fog_);
    for (uint32_t k = 0; k < 16; ++k) mem_write32(fog_ + 4 * k, 0x100 + k);  // the words of the record
    mem_write32(fog_ + game::fog_record::kPartIndex, kParts - 1);
    for (uint32_t k = 0; k < 3; ++k) {
      mem_write_f32(fog_ + game::fog_record::kSceneFloats + 4 * k, 10.0f + static_cast<float>(k));
      mem_write_f32(fog_ + game::fog_record::kCharaFloats + 4 * k, 20.0f + static_cast<float>(k));
    }
    game::All_table_TBL.set(bank, table_);
    game::pModelPartsHeader.set(bank, parts_);
    game::FogCtrlAddr.set(bank, fog_);
    factor(1.0f);
  }

  GuestAddr alloc(uint32_t bytes) {
    const GuestAddr at = next_;
    next_ += (bytes + 15) & ~15u;
    for (uint32_t k = 0; k < bytes; ++k) mem_write8(at + k, 0);
    return at;
  }

  uint32_t bank() const { return bank_; }
  GuestAddr table() const { return table_; }
  GuestAddr parts() const { return parts_; }
  GuestAddr fog() const { return fog_; }
  GuestAddr fades() const { return fades_; }
  GuestAddr part(uint32_t p) const { return game::model_parts::record(parts_, p); }

  void set_part(uint32_t p, uint32_t enable, uint32_t draw_word = 0, int8_t type = 0) {
    mem_write32(part(p) + game::model_part::kFlags, enable);
    mem_write32(part(p) + game::model_part::kDrawWord, draw_word);
    mem_write8(part(p) + game::model_part::kType, static_cast<uint8_t>(type));
  }
  void fade(uint32_t p, float v) { mem_write_f32(fades_ + 16 * p + 12, v); }
  void value(uint32_t p, float v) { mem_write_f32(values_ + 4 * p, v); }
  void factor(float f) { mem_write_f32(factor_ + game::room_factor::kFactor, f); }

  GuestAddr image(uint32_t width, uint32_t height) {
    const GuestAddr at = alloc(32);
    mem_write32(at + game::texture_image::kWidth, width);
    mem_write32(at + game::texture_image::kHeight, height);
    return at;
  }
  // Words 1-9 carry values of their own; word 10 is the kind.
  GuestAddr texture(GuestAddr image, uint32_t kind = 0) {
    const GuestAddr at = alloc(4 * game::texture_record::kWords);
    mem_write32(at, image);
    for (uint32_t k = 1; k < 10; ++k) mem_write32(at + 4 * k, 0x1000 * ++serial_ + k);
    mem_write32(at + game::texture_record::kKind, kind);
    return at;
  }
  // A draw-control parameter block: 28 words, then a 64-bit value.
  GuestAddr draw_params() {
    const GuestAddr at = alloc(120);
    for (uint32_t k = 0; k < 28; ++k) mem_write32(at + 4 * k, 0x2000 * ++serial_ + k);
    mem_write64(at + 112, 0x0123456789ABCDEFull + serial_);
    return at;
  }

  // An object of part p; a key of 0 gives a draw-control parameter block of its own.
  Object object(uint32_t p, GuestAddr texture = 0, GuestAddr key = 0, bool no_key = false) {
    Object o;
    o.rec = alloc(32);
    o.ga = alloc(128);
    o.key = no_key ? 0 : (key != 0 ? key : draw_params());
    o.texture = texture;
    o.work = alloc(256);    // a TBufferData
    o.packet = alloc(144);  // a DrawCtrlData
    mem_write32(o.rec + game::qel_ps2_object::kDrawRecord, o.ga);
    mem_write32(o.rec + game::qel_ps2_object::kDrawCtrlParams, o.key);
    mem_write32(o.rec + game::qel_ps2_object::kTexBufferParams, o.texture);
    mem_write32(o.rec + game::qel_object::kPartIndex, p);
    mem_write32(o.rec + game::qel_ps2_object::kTexBufferPacket, o.work);
    mem_write32(o.rec + game::qel_ps2_object::kDrawCtrlPacket, o.packet);
    return o;
  }

  GuestAddr list(const std::vector<Object>& objects) {
    const GuestAddr at = alloc(4 * static_cast<uint32_t>(objects.size() + 1));
    for (size_t i = 0; i < objects.size(); ++i) mem_write32(at + 4 * static_cast<uint32_t>(i), objects[i].rec);
    return at;
  }
  // The list the draw routines walk (ALLobject of the bank).
  GuestAddr draw_list(const std::vector<Object>& objects) {
    const GuestAddr at = list(objects);
    game::ALLobject.set(bank_, at);
    return at;
  }

  // ---- ss particles: a section entry with its SsParticleEmitter and particle storage ----
  struct SsEmitter {
    GuestAddr entry = 0, emitter = 0, storage = 0, work = 0, packet = 0;
    GuestAddr particle(uint32_t s) const { return storage + 128 * s; }
  };
  SsEmitter ss_emitter(uint16_t capacity, uint16_t head, uint16_t tail, uint32_t key, GuestAddr texture) {
    SsEmitter e;
    e.entry = alloc(48);
    e.emitter = alloc(80);
    e.storage = alloc(128 * (capacity == 0 ? 1u : capacity));
    e.work = alloc(16);
    e.packet = alloc(16);
    mem_write32(e.entry + game::qel_ps2_object::kDrawCtrlParams, key);
    mem_write32(e.entry + game::qel_ps2_object::kTexBufferParams, texture);
    mem_write32(e.entry + game::qel_ps2_object::kEmitter, e.emitter);
    mem_write32(e.entry + game::qel_ps2_object::kEmitterExtra[1], e.work);
    mem_write32(e.entry + game::qel_ps2_object::kEmitterExtra[2], e.packet);
    mem_write16(e.emitter + game::ss_emitter::kCapacity, capacity);
    mem_write16(e.emitter + game::ss_emitter::kHead, head);
    mem_write16(e.emitter + game::ss_emitter::kTail, tail);
    return e;
  }
  // The particle section (+88) and the bank's ParticleObject array parallel to it.
  void ss_section(const std::vector<SsEmitter>& emitters) {
    const GuestAddr section = alloc(4 * static_cast<uint32_t>(emitters.size() + 1));
    const GuestAddr storage = alloc(4 * static_cast<uint32_t>(emitters.size() + 1));
    for (size_t k = 0; k < emitters.size(); ++k) {
      mem_write32(section + 4 * static_cast<uint32_t>(k), emitters[k].entry);
      mem_write32(storage + 4 * static_cast<uint32_t>(k), emitters[k].storage);
    }
    mem_write32(table_ + game::bank_table::kEmitters, section);
    game::ParticleObject.set(bank_, storage);
  }

  // ---- ti particles: a TiParticleEmitter with its ring of TiParticle records ----
  struct TiEmitter {
    GuestAddr emitter = 0, ring = 0, tex_packet = 0, draw_packet = 0;
    std::vector<GuestAddr> ga, pos;  // per slot: the particle's GAobject and its position vector
    GuestAddr particle(uint32_t s) const { return ring + 128 * s; }
  };
  TiEmitter ti_emitter(uint16_t capacity, uint16_t oldest, uint16_t live, uint32_t key, GuestAddr texture,
                       uint16_t base_index = 0) {
    TiEmitter e;
    e.emitter = alloc(128);
    e.ring = alloc(128 * (capacity == 0 ? 1u : capacity));
    e.tex_packet = alloc(16);
    e.draw_packet = alloc(16);
    mem_write16(e.emitter + game::ti_emitter::kBaseIndex, base_index);
    mem_write16(e.emitter + game::ti_emitter::kCapacity, capacity);
    mem_write16(e.emitter + game::ti_emitter::kLive, live);
    mem_write16(e.emitter + game::ti_emitter::kOldest, oldest);
    mem_write32(e.emitter + game::ti_emitter::kDrawKey, key);
    mem_write32(e.emitter + game::ti_emitter::kTexture, texture);
    mem_write32(e.emitter + game::ti_emitter::kRing, e.ring);
    mem_write32(e.emitter + game::ti_emitter::kTexPacket, e.tex_packet);
    mem_write32(e.emitter + game::ti_emitter::kDrawPacket, e.draw_packet);
    for (uint32_t s = 0; s < (capacity == 0 ? 1u : capacity); ++s) {
      const GuestAddr ga = alloc(128), pos = alloc(16);
      mem_write32(ga + game::ga_object::kPosition, pos);
      mem_write32(e.particle(s) + game::ti_particle::kDrawRecord, ga);
      e.ga.push_back(ga);
      e.pos.push_back(pos);
    }
    return e;
  }
  // Emitter list 0 (+120) or the refraction list (+124).
  void ti_list(uint32_t which, const std::vector<TiEmitter>& emitters) {
    const GuestAddr at = alloc(4 * static_cast<uint32_t>(emitters.size() + 1));
    for (size_t k = 0; k < emitters.size(); ++k) mem_write32(at + 4 * static_cast<uint32_t>(k), emitters[k].emitter);
    mem_write32(table_ + (which == 0 ? game::bank_table::kTiEmitters : game::bank_table::kRefractionEmitters), at);
  }
  void base_position(uint32_t index, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(fades_ + 16 * index + 4 * k, v[k]);
  }

 private:
  uint32_t bank_;
  GuestAddr next_;
  GuestAddr table_ = 0, parts_ = 0, fades_ = 0, values_ = 0, factor_ = 0, fog_ = 0;
  uint32_t serial_ = 0;
};

// Recording doubles for every callee of the per-bank draw routines. The clip test answers
// by GAobject (0 = wholly inside unless told otherwise), the depth gate likewise (1 = in the
// layer), the blur query with `blur`; the z-only run returns the part of the object it starts at.
struct BankDrawDoubles {
  GameDoubles doubles;
  std::map<GuestAddr, int32_t> clip;
  std::map<GuestAddr, uint32_t> in_layer;
  uint32_t blur = 0;

  BankDrawDoubles() {
    doubles.stub("asCheckBankType", [](Ctx* c, RecordedCall&) { c->set_v0(static_cast<int32_t>(c->a0()) >= 6); });
    doubles.stub("asCheckBankID", [](Ctx* c, RecordedCall&) {
      c->set_v0(static_cast<int32_t>(c->a0()) < 6 ? c->a0() : 6);
    });
    doubles.stub("ssGetNumBlurDrawObjForScene", [this](Ctx* c, RecordedCall&) { c->set_v0(blur); });
    doubles.stub("gaObjectClippingCheck", [this](Ctx* c, RecordedCall&) {
      auto it = clip.find(c->a0());
      c->set_v0(static_cast<uint32_t>(it == clip.end() ? 0 : it->second));
    });
    doubles.stub("ssDOF_ClipObjectFromZRange", [this](Ctx* c, RecordedCall&) {
      auto it = in_layer.find(c->a0());
      c->set_v0(it == in_layer.end() ? 1 : it->second);
    });
    doubles.stub("OneMaxObjectDrawZOnly", [](Ctx* c, RecordedCall&) {
      const GuestAddr obj = mem_read32(game::ALLobject.get(c->a0()) + 4 * c->a1());
      c->set_v0(mem_read32(obj + game::qel_object::kPartIndex));
    });
    doubles.stub("gaSetupFogCtrlData", [](Ctx* c, RecordedCall& call) {
      for (int k = 12; k <= 14; ++k) call.extra.push_back(c->fpr[k]);
    });
    doubles.stub("gaSet3dlibStruct", [](Ctx* c, RecordedCall& call) { call.extra.push_back(c->fpr[12]); });
    doubles.stub("qelSetupTBufferData", stack_slots(4));
    doubles.stub("gaSetupDrawCtrlData", stack_slots(22));
    for (const char* name : {"gaBGT_DrawObject", "gaBGT_DrawObject_NoClippingCheck2"})
      doubles.stub(name, [](Ctx* c, RecordedCall& call) { call.extra.push_back(mem_read8(c->a0() + 2)); });
    for (const char* name :
         {"asChangeViewMatrix_forTheBank", "asViewMatrix2PosRUF", "objSort", "objSortWithBlurIdx",
          "ssPartMotionBlurInsertObjToDrawTable", "Clipping_Portal", "tnInit3dlibWork", "gaBGT_ExecFogCtrlData_VIF1",
          "qelBGT_LoadGSTexClutData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_End", "gaBGT_Start",
          "qelBGT_ExecTBufferData_VIF1"})
      doubles.stub(name, 0);
  }

  // A body that records the 64-bit stack argument slots sp+0 ... of the call.
  static GameDoubles::Body stack_slots(int n) {
    return [n](Ctx* c, RecordedCall& call) {
      for (int k = 0; k < n; ++k) call.extra.push_back(mem_read64(c->sp() + 8 * static_cast<uint32_t>(k)));
    };
  }

  // "name a0" (only the name for gaBGT_End, which takes nothing) of every call from the fog packet's queueing on (the object walk), or of all.
  std::vector<std::string> walk(bool from_start = false) const {
    std::vector<std::string> out;
    bool on = from_start;
    for (const RecordedCall& c : doubles.calls()) {
      if (on) out.push_back(c.name == "gaBGT_End" ? c.name : c.name + " " + hex(c.a[0]));
      if (c.name == "gaBGT_ExecFogCtrlData_VIF1") on = true;
    }
    return out;
  }
  std::vector<RecordedCall> calls_of(std::string_view name) const { return doubles.calls_of(name); }
};

}  // namespace gm3::test
