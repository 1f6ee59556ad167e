// The Windows program carries its icon: resource 1 of Gravenmoor3.exe is the design of
// gravenmoor3.ico at each of its sizes, as Windows loads it for the window and the taskbar.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

std::wstring windows_path(const std::string& path) {
  std::wstring out(path.begin(), path.end());
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  return out;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The BGRA pixels, top row first, of the .ico's 32-bit image of `size` pixels.
std::vector<uint32_t> ico_pixels(const std::string& ico, int size) {
  const unsigned count = static_cast<uint8_t>(ico[4]) | static_cast<uint8_t>(ico[5]) << 8;
  for (unsigned k = 0; k < count; ++k) {
    const size_t entry = 6 + 16 * k;
    if (static_cast<uint8_t>(ico[entry]) != size) continue;
    const size_t image = le32(ico, entry + 12);
    std::vector<uint32_t> px(static_cast<size_t>(size) * size);
    const size_t bits = image + le32(ico, image);  // after the bitmap header
    for (int y = 0; y < size; ++y)
      std::memcpy(&px[static_cast<size_t>(y) * size], ico.data() + bits + 4 * static_cast<size_t>(size - 1 - y) * size,
                  4 * static_cast<size_t>(size));
    return px;
  }
  return {};
}

TEST(WindowIcon, TheProgramCarriesIconResourceOne) {
  const std::string ico = test::read_file(std::string(GM3_SOURCE_DIR) + "/runtime/host/gravenmoor3.ico");
  ASSERT_GT(ico.size(), 6u);
  HMODULE exe = LoadLibraryExW(windows_path(GM3_PROGRAM_PATH).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr) << "error " << GetLastError();
  EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON)), nullptr);

  HDC dc = GetDC(nullptr);
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    const std::vector<uint32_t> want = ico_pixels(ico, size);
    ASSERT_EQ(want.size(), static_cast<size_t>(size) * size);
    HICON icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << "error " << GetLastError();
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> got(want.size());
    ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), got.data(), &bi, DIB_RGB_COLORS), size);
    // Every opaque pixel of the design, colour for colour (how the loader keeps the alpha of
    // the soft edges is Windows' business).
    int opaque = 0, differing = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if ((want[i] >> 24) != 0xFF) continue;
      ++opaque;
      differing += (got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    }
    EXPECT_GT(opaque, size * size / 2);
    EXPECT_EQ(differing, 0);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  ReleaseDC(nullptr, dc);
  FreeLibrary(exe);
}

}  // namespace
}  // namespace gm3
