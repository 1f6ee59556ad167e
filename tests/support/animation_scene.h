// A bank in guest memory for the animation executor's tests: a data table, a model-part
// table of three parts, one behaviour whose bindings the test lays out, six objects with
// their draw records and vertex, normal and colour arrays, and the pattern tables.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"

namespace gm3::test {

// A BehaviorRecord at `record` of `entries` entries of model part `part`, each naming the same
// `count` tracks at `tracks`: data that names the same track records again and again.
inline void name_same_tracks(GuestAddr record, uint32_t entries, int16_t part, uint16_t count, GuestAddr tracks) {
  mem_write16(record + game::behavior::kBindingCount, static_cast<uint16_t>(entries));
  for (uint32_t e = 0; e < entries; ++e) {
    const GuestAddr b = game::behavior::binding(record, e);
    mem_write16(b + game::behavior::kPartNo, static_cast<uint16_t>(part));
    mem_write16(b + game::behavior::kTrackCount, count);
    mem_write32(b + game::behavior::kTracks, tracks);
  }
}

// The bit patterns of a list of floats, as the tests compare guest words.
inline std::vector<uint32_t> fbits(std::initializer_list<float> f) {
  std::vector<uint32_t> v;
  for (float x : f) v.push_back(float_bits(x));
  return v;
}


struct AnimTrackDef {
  int type;
  int8_t state = 1;
  uint32_t packed = 0;
  uint8_t rate = 0;
  uint8_t mode = 0;
};

class AnimationScene {
 public:
  static constexpr GuestAddr kStackTop = 0x01F00000;
  static constexpr GuestAddr kTable = 0x01960000;
  static constexpr GuestAddr kObjectTable = 0x01961000;
  static constexpr GuestAddr kQel = 0x01962000;  // object n at + 0x40 n
  static constexpr GuestAddr kGa = 0x01963000;   // object n at + 0x100 n
  static constexpr GuestAddr kPatternWords = 0x01964000;
  static constexpr GuestAddr kGroups = 0x01964800;
  static constexpr GuestAddr kGroupObjects = 0x01965000;
  static constexpr GuestAddr kPatternTargets = 0x01966000;  // object n at + 0x10 n
  static constexpr GuestAddr kRecord = 0x01968000;
  static constexpr GuestAddr kTracks = 0x01969000;  // binding b's tracks at + 0x200 b
  static constexpr GuestAddr kKeys = 0x0196C000;    // key 0 of the n-th track at + 0x100 n
  static constexpr GuestAddr kX = 0x01970000;
  static constexpr GuestAddr kVertices = 0x01980000;  // object n at + 0x1000 n
  static constexpr GuestAddr kNormals = 0x01990000;   // blocks: a 16-byte header first
  static constexpr GuestAddr kColours = 0x019A0000;
  static constexpr GuestAddr kSources = 0x019C0000;  // free room for run sources
  static constexpr uint32_t kObjects = 6;
  static constexpr uint32_t kParts = 3;

  AnimationScene() {
    namespace ob = game::anim_object;
    mem_write32(kTable + game::bank_table::kModelParts, kX);
    mem_write32(kTable + game::bank_table::kObjectList0, kObjectTable);
    mem_write32(kTable + game::bank_table::kPatternWords, kPatternWords);
    mem_write32(kTable + game::bank_table::kPatternGroups, kGroups);
    mem_write32(kTable + game::bank_table::kPatternObjects, kGroupObjects);
    mem_write16(kX + game::model_parts::kPartCount, kParts);
    for (uint32_t n = 0; n < kObjects; ++n) {
      mem_write32(kObjectTable + 4 * n, qel(n));
      mem_write32(qel(n) + ob::kDrawRecord, ga(n));
      mem_write32(qel(n) + ob::kPatternWord, kPatternTargets + 0x10 * n);
      mem_write32(ga(n) + ob::kVertices, vertices(n));
      mem_write32(ga(n) + ob::kNormals, kNormals + 0x1000 * n);
      mem_write32(ga(n) + ob::kColours, kColours + 0x1000 * n);
    }
    for (uint32_t p = 0; p < kParts; ++p) mem_write64(part(p) + game::model_part::kNameKey, 0x5000 + p);
    game::anim_play_slow = 100;
    game::gGlobalNextTicksInterval = 2;
  }

  static GuestAddr part(uint32_t p) { return game::model_parts::record(kX, p); }
  static GuestAddr qel(uint32_t n) { return kQel + 0x40 * n; }
  static GuestAddr ga(uint32_t n) { return kGa + 0x100 * n; }
  static GuestAddr vertices(uint32_t n) { return kVertices + 0x1000 * n; }
  static GuestAddr normals(uint32_t n) { return kNormals + 0x1000 * n + 16; }
  static GuestAddr colour(uint32_t n, uint32_t k) { return kColours + 0x1000 * n + 16 + 4 * k; }
  static GuestAddr pattern_target(uint32_t n) { return kPatternTargets + 0x10 * n; }
  static GuestAddr track(uint32_t binding, uint32_t k) { return kTracks + 0x200 * binding + 32 * k; }
  static GuestAddr key0(GuestAddr t) { return mem_read32(t); }
  static int8_t state(GuestAddr t) { return static_cast<int8_t>(mem_read8(t + game::anim_track::kState)); }

  // Bindings: (part number, tracks); key 0 of each track gets its own 256 bytes.
  void make(const std::vector<std::pair<int16_t, std::vector<AnimTrackDef>>>& bindings) {
    namespace at = game::anim_track;
    mem_write16(kRecord + game::behavior::kBindingCount, static_cast<uint16_t>(bindings.size()));
    uint32_t n = 0;
    for (uint32_t b = 0; b < bindings.size(); ++b) {
      const GuestAddr bind = game::behavior::binding(kRecord, b);
      mem_write16(bind + game::behavior::kPartNo, static_cast<uint16_t>(bindings[b].first));
      mem_write16(bind + game::behavior::kTrackCount, static_cast<uint16_t>(bindings[b].second.size()));
      mem_write32(bind + game::behavior::kTracks, track(b, 0));
      for (uint32_t k = 0; k < bindings[b].second.size(); ++k) {
        const AnimTrackDef& d = bindings[b].second[k];
        const GuestAddr t = track(b, k);
        mem_write32(t + at::kKey0, kKeys + 0x100 * n++);
        mem_write32(t + at::kPacked, d.packed);
        mem_write8(t + at::kState, static_cast<uint8_t>(d.state));
        mem_write8(t + at::kType, static_cast<uint8_t>(d.type));
        mem_write8(t + at::kRate, d.rate);
        mem_write8(t + at::kMode, d.mode);
      }
    }
  }
  static void blend_state(int32_t r, int32_t d, int32_t l, int8_t end_mode = 0) {
    mem_write8(kX + game::anim_header::kEndMode, static_cast<uint8_t>(end_mode));
    mem_write32(kX + game::anim_header::kBlendRemaining, static_cast<uint32_t>(r));
    mem_write32(kX + game::anim_header::kBlendDirection, static_cast<uint32_t>(d));
    mem_write32(kX + game::anim_header::kBlendLength, static_cast<uint32_t>(l));
  }
  // Pattern group g: entries first .. first + count - 1 of the object list.
  static void group(uint32_t g, uint16_t first, uint16_t count) {
    mem_write16(kGroups + 4 * g, first);
    mem_write16(kGroups + 4 * g + 2, count);
  }
  static void group_objects(uint32_t first, std::initializer_list<int16_t> numbers) {
    for (int16_t n : numbers) mem_write16(kGroupObjects + 2 * first++, static_cast<uint16_t>(n));
  }
  // RunEntry i of the run at key: share, source, count, object, number.
  static void run_entry(GuestAddr key, uint32_t i, int32_t share, GuestAddr src, uint32_t count, uint32_t object,
                        int16_t number = 0) {
    namespace re = game::run_entry;
    const GuestAddr e = key + re::kBytes * i;
    mem_write32(e + re::kShare, static_cast<uint32_t>(share));
    mem_write32(e + re::kArray, src);
    mem_write32(e + re::kCount, count);
    mem_write32(e + re::kObject, object);
    mem_write16(e + re::kNumber, static_cast<uint16_t>(number));
  }
  static void put_floats(GuestAddr a, std::initializer_list<float> f) {
    for (float x : f) {
      mem_write_f32(a, x);
      a += 4;
    }
  }
  static void put_s16s(GuestAddr a, std::initializer_list<int> v) {
    for (int x : v) {
      mem_write16(a, static_cast<uint16_t>(x));
      a += 2;
    }
  }
  static std::vector<float> floats(GuestAddr a, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
    return v;
  }
  static std::vector<uint32_t> words(GuestAddr a, int n) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(mem_read32(a + 4 * i));
    return v;
  }
};

}  // namespace gm3::test
