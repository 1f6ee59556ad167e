// The controller list from raw input, HID product strings and XInput. hid.dll and the XInput
// library are looked up once, on first use; a missing one only switches its part off.
#include <windows.h>
#include <xinput.h>

#include <vector>

#include "launcher/install/controllers.h"

namespace gm3::launcher {
namespace {

using ProductStringProc = BOOLEAN(WINAPI*)(HANDLE, PVOID, ULONG);
using XInputGetStateProc = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using XInputSetStateProc = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

// Each pointer stays null when its library or export is absent, and a null one turns into "no
// names", "no pad count" or a refused vibration.
struct Libraries {
  ProductStringProc product_string = nullptr;
  XInputGetStateProc get_state = nullptr;
  XInputSetStateProc set_state = nullptr;
};

template <typename T>
T proc(HMODULE module, const char* name) {
  // A null module gives a null pointer, so a failed LoadLibraryW needs no check of its own at the
  // call. The step through void* avoids the compiler warning about casting between unlike function
  // types.
  return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const Libraries& load_controller_libraries() {
  // A function-local static is initialised once even when several threads arrive together. The
  // modules are never freed, so the pointers stay valid.
  static const Libraries libs = [] {
    Libraries l;
    l.product_string = proc<ProductStringProc>(LoadLibraryW(L"hid.dll"), "HidD_GetProductString");
    HMODULE xinput = LoadLibraryW(L"xinput1_4.dll");
    // The second XInput library is tried only if the first does not load.
    if (!xinput) xinput = LoadLibraryW(L"xinput9_1_0.dll");
    l.get_state = proc<XInputGetStateProc>(xinput, "XInputGetState");
    l.set_state = proc<XInputSetStateProc>(xinput, "XInputSetState");
    return l;
  }();
  return libs;
}

// Handed to controller_rows only when the HID function was found, so the pointer is called below
// without a test. units must be at least 1.
bool product_string(const char16_t* path, char16_t* name, size_t units, void*) {
  // Access 0 asks for neither reading nor writing, which is enough to query the device.
  const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The HID function wants the size in bytes: 128 units are passed as 256.
  const bool ok = load_controller_libraries().product_string(h, name, static_cast<ULONG>(units * sizeof(char16_t))) != 0;
  CloseHandle(h);
  name[units - 1] = 0;
  return ok;
}

}  // namespace

int list_controllers(ControllerEntry* rows, int capacity) {
  const Libraries& libs = load_controller_libraries();
  UINT count = 0;
  std::vector<RAWINPUTDEVICELIST> list;
  // With a null buffer the call only reports how many devices there are; the second call fills the
  // list.
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == 0 && count > 0) {
    list.resize(count);
    const UINT got = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
    // The second call can fail if devices were added in between. The list is then empty, but
    // XInput pads are still counted below.
    list.resize(got == static_cast<UINT>(-1) ? 0 : got);
  }
  std::vector<RawDevice> devices(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    RawDevice& d = devices[i];
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    // A device skipped here keeps hid false, and controller_rows passes over it.
    if (list[i].dwType != RIM_TYPEHID ||
        GetRawInputDeviceInfoW(list[i].hDevice, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1))
      continue;
    d.hid = true;
    d.usage_page = info.hid.usUsagePage;
    d.usage = info.hid.usUsage;
    d.vendor_id = info.hid.dwVendorId;
    d.product_id = info.hid.dwProductId;
    // For the device name this size counts characters, not bytes. One is held back for the
    // terminator.
    UINT chars = kDevicePathUnits - 1;
    if (GetRawInputDeviceInfoW(list[i].hDevice, RIDI_DEVICENAME, d.path, &chars) == static_cast<UINT>(-1)) d.path[0] = 0;
    d.path[kDevicePathUnits - 1] = 0;
  }
  // Stays -1 without XInput, while 0 means that XInput is there with no pad connected.
  int pads = -1;
  if (libs.get_state) {
    pads = 0;
    for (DWORD slot = 0; slot < kXInputSlots; ++slot) {
      XINPUT_STATE state{};
      if (libs.get_state(slot, &state) == ERROR_SUCCESS) ++pads;
    }
  }
  return controller_rows(devices.data(), devices.size(), libs.product_string ? &product_string : nullptr, nullptr,
                         pads, rows, capacity);
}

namespace controller_seam {
bool xinput_set_state(uint32_t slot, uint16_t left, uint16_t right) {
  const Libraries& libs = load_controller_libraries();
  if (!libs.set_state) return false;
  XINPUT_VIBRATION v{left, right};
  return libs.set_state(slot, &v) == ERROR_SUCCESS;
}
}  // namespace controller_seam

}  // namespace gm3::launcher
