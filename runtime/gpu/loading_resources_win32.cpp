// The loading screen's artwork: RT_RCDATA resources of the program's own module.
#include <windows.h>

#include "runtime/gpu/loading_screen.h"

namespace gm3 {

bool find_loading_resource_native(int number, LoadingResource* out) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(number), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!info) return false;
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  out->data = static_cast<const uint8_t*>(data);
  out->size = SizeofResource(module, info);
  return true;
}

}  // namespace gm3
