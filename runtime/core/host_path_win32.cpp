#include <windows.h>

#include <string>

#include "runtime/core/host_path.h"

namespace gm3 {
namespace {

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// One of the two path calls that fill a buffer and say the size they need.
template <typename Call>
std::wstring fill(Call call) {
  std::wstring out(MAX_PATH, L'\0');
  for (int tries = 0; tries < 2; ++tries) {
    const DWORD n = call(out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.assign(n, L'\0');
  }
  return {};
}

std::wstring full_path(const std::wstring& path) {
  return fill([&](wchar_t* buf, DWORD size) { return GetFullPathNameW(path.c_str(), size, buf, nullptr); });
}

std::wstring long_path(const std::wstring& path) {
  return fill([&](wchar_t* buf, DWORD size) { return GetLongPathNameW(path.c_str(), buf, size); });
}

bool equal_ignoring_case(const wchar_t* a, int an, const wchar_t* b, int bn) {
  return CompareStringOrdinal(a, an, b, bn, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring host_wide_path(const std::string& path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

std::string host_long_path(const std::string& path) {
  const std::wstring full = full_path(host_wide_path(path));
  if (full.empty()) return path;
  // The longest leading part that names an existing entry takes its long spelling; the rest
  // (entries not made yet) follows as given. No entry's name is longer than 255 characters, so
  // the part from a longer one on names nothing and is never handed to the system's call (some
  // hosts' GetLongPathNameW overruns its own buffer on such a name under an existing folder).
  size_t cut = full.size();
  for (size_t from = 0; from < full.size();) {
    size_t sep = full.find_first_of(L"\\/", from);
    if (sep == std::wstring::npos) sep = full.size();
    if (sep - from > 255) {
      cut = from == 0 ? 0 : from - 1;
      break;
    }
    from = sep + 1;
  }
  if (cut == 0) return narrow(full);
  for (;;) {
    const std::wstring head = full.substr(0, cut);
    const std::wstring resolved = long_path(head);
    if (!resolved.empty()) return narrow(resolved + full.substr(cut));
    const size_t sep = full.find_last_of(L"\\/", cut == 0 ? 0 : cut - 1);
    if (sep == std::wstring::npos || sep == 0) return narrow(full);
    cut = sep;
  }
}

bool host_paths_equal(const std::string& a, const std::string& b) {
  const std::wstring wa = host_wide_path(a), wb = host_wide_path(b);
  return equal_ignoring_case(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()));
}

bool host_path_within(const std::string& path, const std::string& folder) {
  const std::wstring p = host_wide_path(path), f = host_wide_path(folder);
  return p.size() > f.size() + 1 && (p[f.size()] == L'/' || p[f.size()] == L'\\') &&
         equal_ignoring_case(p.c_str(), static_cast<int>(f.size()), f.c_str(), static_cast<int>(f.size()));
}

std::string host_short_path(const std::string& path) {
  const std::wstring wide = host_wide_path(path);
  const std::wstring s = fill([&](wchar_t* buf, DWORD size) { return GetShortPathNameW(wide.c_str(), buf, size); });
  return s.empty() ? path : narrow(s);
}

}  // namespace gm3
