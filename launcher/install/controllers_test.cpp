#include "launcher/install/controllers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

using test::narrow;
using test::wide;

// The defaults describe a device that controller_rows accepts, so a test names usage, page or hid
// only to have it left out or to try usage 4.
RawDevice device(const std::string& path, uint32_t vendor, uint32_t product, uint16_t usage = 5, uint16_t page = 1,
                 bool hid = true) {
  RawDevice d;
  d.hid = hid;
  d.usage_page = page;
  d.usage = usage;
  d.vendor_id = vendor;
  d.product_id = product;
  const std::u16string p = wide(path);
  copy_text(d.path, kDevicePathUnits, p.c_str());
  return d;
}

// Product strings by the device's vendor in its (upper-cased) path.
bool products(const char16_t* path, char16_t* name, size_t units, void* context) {
  // The context must be a vector of strings; rows_of passes one in every call.
  static_cast<std::vector<std::string>*>(context)->push_back(narrow(path));
  const std::string p = narrow(path);
  // Other vendors get no text and a false result, which sends controller_rows to its family name.
  const char* text = p.find("VID_054C") != std::string::npos   ? "Wireless Controller"
                     : p.find("VID_045E") != std::string::npos ? "Controller (Xbox 360 For Windows)"
                                                               : nullptr;
  if (!text) return false;
  copy_text(name, units, wide(text).c_str());
  return true;
}

// Holds copies of the texts, so rows can be compared as whole values and outlive the
// ControllerEntry array.
struct Row {
  std::string name, family;
  uint32_t vendor, product;
  int32_t slot;
  bool operator==(const Row&) const = default;
};
// Lets gtest print a readable row on a mismatch: the ids in hexadecimal as in the tables, the slot
// in decimal again.
std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << r.name << "/" << r.family << "/" << std::hex << r.vendor << "/" << r.product << "/" << std::dec << r.slot;
}

std::vector<Row> rows_of(const std::vector<RawDevice>& devices, bool with_products, int pads, int capacity = 8,
                         std::vector<std::string>* asked = nullptr) {
  // Takes the log when the caller does not want it, so the context is never null.
  std::vector<std::string> local;
  // A capacity passed to rows_of must not exceed these sixteen rows.
  ControllerEntry rows[16];
  const int n = controller_rows(devices.data(), devices.size(), with_products ? &products : nullptr,
                                asked ? asked : &local, pads, rows, capacity);
  std::vector<Row> out;
  for (int i = 0; i < n; ++i)
    out.push_back({narrow(rows[i].display_name), narrow(rows[i].family_name), rows[i].vendor_id, rows[i].product_id,
                   rows[i].xinput_slot});
  return out;
}

// Lower case throughout, so both the vendor and the "IG_" mark are found only if the path is
// folded first.
const char* kWiredXbox = "\\\\?\\hid#vid_045e&pid_028e&ig_00#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(ControllerRows, FamiliesNamesAndSlots) {
  std::vector<std::string> asked;
  // Five of these ten pass. The first three fail on usages 6, 2 and 8, one on page 12 and one for
  // not being HID.
  const std::vector<RawDevice> devices = {
      device("\\\\?\\HID#VID_046D&PID_C52B#kbd", 0x046D, 0xC52B, 6),          // a keyboard
      device("\\\\?\\HID#VID_046D&PID_C077#mouse", 0x046D, 0xC077, 2),        // a mouse
      device("\\\\?\\HID#VID_044F&PID_B10A#multi", 0x044F, 0xB10A, 8),        // a multi-axis controller
      device("\\\\?\\HID#VID_054C&PID_0CE6#pad", 0x054C, 0x0CE6, 5),
      device(kWiredXbox, 0, 0x028E, 5),                                      // vendor from the path
      device("\\\\?\\hid#vid_057e&pid_2009#pro", 0x057E, 0x2009, 4),
      device("\\\\?\\HID#VID_1234&PID_0001#stick", 0x1234, 0x0001, 4),
      device("\\\\?\\HID#VID_054C&PID_05C4#kbdpage", 0x054C, 0x05C4, 5, 12),  // not the desktop page
      device("", 0, 0, 5, 1, false),                                          // not a HID device
      device("", 0, 0x9999, 5),                                               // no path
  };
  // The Xbox row has vendor 0x045E although its device reported 0, and it alone takes a slot. The
  // last device has neither a vendor nor a path to read one from, so its vendor stays 0.
  const std::vector<Row> want = {
      {"Wireless Controller", "PlayStation", 0x054C, 0x0CE6, -1},
      {"Controller (Xbox 360 For Windows)", "Xbox", 0x045E, 0x028E, 0},
      {"Nintendo Switch controller", "Nintendo Switch", 0x057E, 0x2009, -1},
      {"Controller controller", "Controller", 0x1234, 0x0001, -1},
      {"Controller controller", "Controller", 0, 0x9999, -1},
  };
  // The wired pad is also XInput's one connected pad: listed once.
  EXPECT_EQ(rows_of(devices, true, 1, 8, &asked), want);
  EXPECT_EQ(asked.size(), 4u);  // never for a row without a path
  // Index 1 is the second accepted device, since names are asked for in list order; the whole path
  // arrives upper-cased.
  EXPECT_EQ(asked[1], "\\\\?\\HID#VID_045E&PID_028E&IG_00#7&1&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}");

  // A second XInput pad that raw input does not show, and a third.
  std::vector<Row> more = want;
  // The wired pad holds slot 0, so three connected pads leave slots 1 and 2. No device stands
  // behind these rows, hence the zero ids.
  more.push_back({"Xbox controller", "Xbox", 0, 0, 1});
  more.push_back({"Xbox controller", "Xbox", 0, 0, 2});
  EXPECT_EQ(rows_of(devices, true, 3), more);

  // Without the HID product function every row is named by its family.
  const std::vector<Row> plain = rows_of(devices, false, -1);
  // Stops the test on a wrong size, before the rows are indexed below.
  ASSERT_EQ(plain.size(), want.size());
  EXPECT_EQ(plain[0].name, "PlayStation controller");
  EXPECT_EQ(plain[1].name, "Xbox controller");
  EXPECT_EQ(plain[2].name, "Nintendo Switch controller");
}

TEST(ControllerRows, AtMostTheRowsGiven) {
  std::vector<RawDevice> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(device("\\\\?\\HID#VID_054C&PID_0CE6#" + std::to_string(i), 0x054C, i));
  // The default capacity is 8, so the ninth device is dropped and the four reported pads find no
  // room. Product 7 in the last row shows that the first eight were kept in order.
  const std::vector<Row> rows = rows_of(nine, true, 4);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[7].product, 7u);
  // Extra XInput rows fill only what is left.
  EXPECT_EQ(rows_of({device(kWiredXbox, 0, 1)}, true, 4, 2).size(), 2u);
}

TEST(Vibration, OnlySlotsZeroToThree) {
  // These values fail the range check before the platform is asked, so the result does not depend
  // on connected pads.
  for (int32_t slot : {-1, 4, 7}) {
    EXPECT_FALSE(set_vibration(slot, true)) << slot;
    EXPECT_FALSE(set_vibration(slot, false)) << slot;
  }
}

TEST(Controllers, TheSystemListReturns) {
  ControllerEntry rows[kControllerRows];
  const int n = list_controllers(rows, kControllerRows);
  // The number of controllers depends on the machine, so only the bounds can be tested.
  EXPECT_GE(n, 0);
  EXPECT_LE(n, kControllerRows);
}

}  // namespace
}  // namespace gm3::launcher
