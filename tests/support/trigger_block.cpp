/*
 * Assembles each section as bytes on the host, then copies it to guest memory in one piece at its
 * given address. The detector and actor sections begin with an offset table that is filled in
 * while the records behind it are appended, and the same offsets go into the returned layout.
 * Sections are not checked for overlap, so a large spec needs places further apart.
 */
#include "tests/support/trigger_block.h"

#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"

namespace gm3::test {
namespace {

struct Bytes {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
  uint32_t size() const { return static_cast<uint32_t>(b.size()); }
  // Overwrites four bytes that must already be there; it does not grow the buffer.
  void put_u32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void store(GuestAddr at) const { guest_write_bytes(at, b.data(), b.size()); }
};

}  // namespace

TriggerBlockLayout write_trigger_block(uint32_t bank, const TriggerBlockSpec& spec, const TriggerBlockPlace& at) {
  TriggerBlockLayout out;
  out.table = at.table;
  out.head = at.head;
  out.other = at.other;
  out.detector = at.detector;
  out.actor = at.actor;

  Bytes head;
  head.u32(at.other);
  head.u32(at.detector);
  head.u32(at.actor);
  head.store(at.head);
  mem_write32(at.table + game::bank_table::kTriggerData, at.head);
  game::All_table_TBL.set(bank, at.table);

  Bytes other;
  other.u32(spec.other_word);
  other.u16(static_cast<uint16_t>(spec.detectors.size()));
  other.u16(static_cast<uint16_t>(spec.actors.size()));
  other.u16(spec.num_event_flags);
  other.u16(spec.num_variables);
  other.u16(spec.num_delay_enable);
  other.u16(static_cast<uint16_t>(spec.roots.size()));
  // The roots start at byte 16. With the default places 514 bytes lie before the detector section,
  // room for 249 roots.
  for (uint16_t r : spec.roots) other.u16(r);
  other.store(at.other);

  Bytes det;
  // Four zero words per detector hold the table's place, so that the records' offsets already
  // count it: with two detectors the first record starts at 32.
  for (size_t n = 0; n < spec.detectors.size(); ++n) {
    for (int k = 0; k < 4; ++k) det.u32(0);
  }
  for (size_t n = 0; n < spec.detectors.size(); ++n) {
    const TriggerDetectorSpec& d = spec.detectors[n];
    TriggerBlockLayout::Detector o;
    o.mode = det.size();
    det.u8(d.act_mode);
    det.raw(d.area);
    o.cond = det.size();
    det.u8(d.num_conds);
    det.raw(d.conds);
    o.actor = det.size();
    // This count is a single byte, unlike the 16-bit child count, so a detector can name at most
    // 255 actors.
    det.u8(static_cast<uint8_t>(d.actors.size()));
    for (uint16_t a : d.actors) det.u16(a);
    o.child = det.size();
    det.u16(static_cast<uint16_t>(d.children.size()));
    for (uint16_t c : d.children) det.u16(c);
    const uint32_t e = static_cast<uint32_t>(16 * n);
    det.put_u32(e, o.mode);
    det.put_u32(e + 4, o.cond);
    det.put_u32(e + 8, o.actor);
    det.put_u32(e + 12, o.child);
    out.detectors.push_back(o);
  }
  det.store(at.detector);

  Bytes act;
  // Two words per actor here. With one actor whose activate list has 3 bytes, activate is 8 and
  // deactivate 12 (8, the count byte, 3 bytes).
  for (size_t n = 0; n < spec.actors.size(); ++n) act.u32(0), act.u32(0);
  for (size_t n = 0; n < spec.actors.size(); ++n) {
    const TriggerActorSpec& a = spec.actors[n];
    TriggerBlockLayout::Actor o;
    o.activate = act.size();
    act.u8(a.num_activate);
    act.raw(a.activate);
    o.deactivate = act.size();
    act.u8(a.num_deactivate);
    act.raw(a.deactivate);
    act.put_u32(static_cast<uint32_t>(8 * n), o.activate);
    act.put_u32(static_cast<uint32_t>(8 * n + 4), o.deactivate);
    out.actors.push_back(o);
  }
  act.store(at.actor);
  return out;
}

}  // namespace gm3::test
