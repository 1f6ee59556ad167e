// How the host names its files: the same file can be reached by more than one spelling of its
// path (Windows compares names without regard to case and answers to a file's 8.3 short name
// as to its long one). Code that must tell whether two paths name one entry compares the long
// forms the host resolves them to, with the host's own comparison of names.
#pragma once

#include <string>

namespace gm3 {

// The path as the host spells the entry it names: on Windows the absolute path with every
// short name that names an existing entry replaced by its long name ('/' separators); the
// part past the last existing entry is kept as given. Elsewhere the path unchanged.
std::string host_long_path(const std::string& path);
// The host's comparison of two long paths: case-blind on Windows, exact elsewhere.
bool host_paths_equal(const std::string& a, const std::string& b);
// True when `path` lies inside `folder` (both long paths), by the host's comparison.
bool host_path_within(const std::string& path, const std::string& folder);
// The short name the host gives an existing entry (Windows' 8.3 name), or the path itself
// where the host has none. Tests reach an entry through it.
std::string host_short_path(const std::string& path);

#ifdef _WIN32
// The narrow path of the C library's file calls (the process's ANSI code page) as the wide
// path of the Windows calls; empty when it does not convert.
std::wstring host_wide_path(const std::string& path);
#endif

}  // namespace gm3
