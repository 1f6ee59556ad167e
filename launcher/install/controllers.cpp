/*
 * Turns raw-input device records into rows for display and forwards vibration requests.
 * controller_rows filters the devices by HID usage, settles vendor, family, slot and name for
 * those that pass, then fills left-over rows with XInput pads no device accounted for. What it
 * needs from the system arrives through its arguments, so it runs the same on every platform;
 * set_vibration checks the slot and goes through controller_seam.
 */
#include "launcher/install/controllers.h"

#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

constexpr const char16_t* kPlayStation = u"PlayStation";
constexpr const char16_t* kNintendo = u"Nintendo Switch";
constexpr const char16_t* kXbox = u"Xbox";
constexpr const char16_t* kOther = u"Controller";

bool contains(const char16_t* text, const char16_t* part) {
  const size_t m = text_length(part);
  for (const char16_t* p = text; *p; ++p) {
    // The terminator of text differs from every unit of part, so the comparison stops there and
    // never reads past the end.
    size_t i = 0;
    while (i < m && p[i] == part[i]) ++i;
    if (i == m) return true;
  }
  return false;
}

// The hexadecimal number after "VID_" in an upper-cased path, 0 without one.
uint32_t vendor_from_path(const char16_t* path) {
  for (const char16_t* p = path; *p; ++p) {
    if (p[0] != u'V' || p[1] != u'I' || p[2] != u'D' || p[3] != u'_') continue;
    uint32_t v = 0;
    // At most eight digits are taken, as many as 32 bits hold. In "VID_045E&PID_028E" the '&' ends
    // the number at 0x045E.
    for (const char16_t* q = p + 4; q < p + 12; ++q) {
      int d;
      if (*q >= u'0' && *q <= u'9') d = *q - u'0';
      else if (*q >= u'A' && *q <= u'F') d = *q - u'A' + 10;
      else break;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  }
  return 0;
}

}  // namespace

int controller_rows(const RawDevice* devices, size_t count, ProductStringFn product, void* context, int xinput_pads,
                    ControllerEntry* rows, int capacity) {
  int n = 0, next_slot = 0;
  for (size_t i = 0; i < count && n < capacity; ++i) {
    const RawDevice& d = devices[i];
    if (!d.hid || d.usage_page != 1 || (d.usage != 4 && d.usage != 5)) continue;
    char16_t path[kDevicePathUnits];
    copy_text(path, kDevicePathUnits, d.path);
    // contains and vendor_from_path compare exact case, and the system may report "vid_" or "ig_"
    // in lower case. The product function gets this folded copy too.
    for (char16_t* p = path; *p; ++p)
      if (*p >= u'a' && *p <= u'z') *p = static_cast<char16_t>(*p - 32);
    ControllerEntry& row = rows[n++];
    row = ControllerEntry{};
    row.vendor_id = d.vendor_id != 0 ? d.vendor_id : vendor_from_path(path);
    row.product_id = d.product_id;
    const bool xinput = contains(path, u"IG_");
    if (row.vendor_id == 0x054C) row.family_name = kPlayStation;
    else if (row.vendor_id == 0x057E) row.family_name = kNintendo;
    else if (row.vendor_id == 0x045E || xinput) row.family_name = kXbox;
    else row.family_name = kOther;
    // Slots are counted up over the devices marked "IG_", so the first gets 0 and the next 1.
    if (xinput) row.xinput_slot = next_slot++;
    if (product && path[0] && !product(path, row.display_name, 128, context)) row.display_name[0] = 0;
    // An empty name after a successful call also falls back to the family.
    if (!row.display_name[0]) {
      copy_text(row.display_name, 128, row.family_name);
      append_text(row.display_name, 128, u" controller");
    }
  }
  // With three pads and one marked device, next_slot is 1 here and rows for slots 1 and 2 follow.
  // The -1 for no XInput adds none.
  for (; xinput_pads > 0 && next_slot < xinput_pads && next_slot < kXInputSlots && n < capacity; ++next_slot) {
    ControllerEntry& row = rows[n++];
    row = ControllerEntry{};
    copy_text(row.display_name, 128, u"Xbox controller");
    row.family_name = kXbox;
    row.xinput_slot = next_slot;
  }
  return n;
}

bool set_vibration(int32_t slot, bool on) {
  // Rows that are not XInput pads carry slot -1, which must be refused before the cast makes it a
  // huge unsigned number.
  if (slot < 0 || slot >= kXInputSlots) return false;
  return controller_seam::xinput_set_state(static_cast<uint32_t>(slot), on ? kVibrationLeft : 0,
                                           on ? kVibrationRight : 0);
}

}  // namespace gm3::launcher
