// Links for the launcher's tests of removes that must never go through one: a folder link (a
// directory symbolic link on Windows) and a file link, made with the system's own call.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace gm3::test {

// False, with the system's reason, where links cannot be made here.
inline bool make_link(const std::filesystem::path& target, const std::filesystem::path& link, bool folder,
                      std::string* why) {
#ifdef _WIN32
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged create
  if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags)) {
    *why = "CreateSymbolicLinkW failed with " + std::to_string(GetLastError());
    return false;
  }
  // A link the system's own queries do not see (Wine 8 makes such ones) tests nothing.
  const DWORD a = GetFileAttributesW(link.wstring().c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    *why = "the link made is not seen as one by GetFileAttributesW";
    return false;
  }
  return true;
#else
  std::error_code e;
  if (folder)
    std::filesystem::create_directory_symlink(target, link, e);
  else
    std::filesystem::create_symlink(target, link, e);
  if (e) *why = e.message();
  return !e;
#endif
}

}  // namespace gm3::test
