// launcher.ini on Linux: the private-profile format read and written here. A file is UTF-8
// with CRLF line ends; section and key names compare with ASCII letters folded; the first
// matching key counts. A write rewrites the key's line in place (or adds it at the end of its
// section, or adds the section at the end of the file) and replaces the file whole through a
// ".partial" file flushed to the disk, so a crash leaves the old file or the new one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/profile.h"
#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

constexpr size_t kMaxProfileBytes = size_t(16) << 20;  // a hand-made file larger than this is not read

std::string utf8_of(const char16_t* text) {
  std::string out(text_length(text) * 3 + 1, '\0');
  const size_t n = wide_to_utf8(out.data(), out.size(), text);
  out.resize(n ? n - 1 : 0);
  return out;
}

std::string host_path(const char16_t* path) {
  std::string p = utf8_of(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

bool read_whole(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && out->size() < kMaxProfileBytes) out->append(buffer, n);
  std::fclose(f);
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// "[name]" gives name; anything else is no section line.
bool section_line(std::string_view line, std::string_view* name) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return false;
  const size_t close = line.find(']');
  *name = trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

bool key_line(std::string_view line, std::string_view* key, std::string_view* value) {
  line = trim(line);
  if (line.empty() || line.front() == ';') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return true;
}

// The value of the first matching key; false when there is none.
bool find_value(const char16_t* file, const char16_t* section, const char16_t* key, std::string* value) {
  std::string text;
  if (!file || !read_whole(host_path(file), &text)) return false;
  const std::string want_section = utf8_of(section), want_key = utf8_of(key);
  bool inside = false;
  for (std::string_view line : lines_of(text)) {
    std::string_view name, k, v;
    if (section_line(line, &name)) {
      inside = same_name(name, want_section);
    } else if (inside && key_line(line, &k, &v) && same_name(k, want_key)) {
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      value->assign(v);
      return true;
    }
  }
  return false;
}

bool write_durably(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(partial.c_str(), path.c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

size_t profile_read_string(const char16_t* file, const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  std::string value;
  if (!find_value(file, section, key, &value)) {
    copy_text(out, capacity, fallback);
    return text_length(out);
  }
  // Cut to the buffer on a whole character: a text that does not fit converts shorter.
  std::vector<char16_t> wide(value.size() + 1);
  if (utf8_to_wide(wide.data(), wide.size(), value.c_str()) == 0) wide[0] = 0;
  size_t n = text_length(wide.data());
  if (n > capacity - 1) {
    n = capacity - 1;
    if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  }
  for (size_t i = 0; i < n; ++i) out[i] = wide[i];
  out[n] = 0;
  return n;
}

int32_t profile_read_int(const char16_t* file, const char16_t* section, const char16_t* key, int32_t fallback) {
  std::string value;
  if (!find_value(file, section, key, &value) || value.empty()) return fallback;
  std::u16string wide(value.begin(), value.end());  // only ASCII digits matter
  return profile_parse_int(wide.c_str());
}

bool profile_write_string(const char16_t* file, const char16_t* section, const char16_t* key,
                          const char16_t* value) {
  if (!file || !file[0] || !key || !key[0]) return false;
  const std::string path = host_path(file);
  std::string text;
  read_whole(path, &text);
  const std::string want_section = utf8_of(section), want_key = utf8_of(key);
  const std::string new_line = want_key + "=" + utf8_of(value);
  std::vector<std::string_view> lines = lines_of(text);
  std::vector<std::string> out;
  out.reserve(lines.size() + 2);
  bool inside = false, seen_section = false, written = false;
  size_t insert_at = 0;  // after the section's last key line
  for (std::string_view line : lines) {
    std::string_view name, k, v;
    if (section_line(line, &name)) {
      inside = !seen_section && same_name(name, want_section);
      if (inside) {
        seen_section = true;
        insert_at = out.size() + 1;
      }
    } else if (inside && !written && key_line(line, &k, &v) && same_name(k, want_key)) {
      out.push_back(new_line);
      written = true;
      continue;
    } else if (inside && !trim(line).empty()) {
      insert_at = out.size() + 1;
    }
    std::string kept(line);
    if (!kept.empty() && kept.back() == '\r') kept.pop_back();
    out.push_back(std::move(kept));
  }
  if (!written) {
    if (seen_section) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
    } else {
      while (!out.empty() && out.back().empty()) out.pop_back();
      out.push_back("[" + want_section + "]");
      out.push_back(new_line);
    }
  }
  std::string result;
  for (const std::string& line : out) result += line + "\r\n";
  return write_durably(path, result);
}

std::string profile_file_bytes(const char16_t* section, const char16_t* const* keys, const char16_t* const* values,
                               size_t count) {
  std::string text = "[" + utf8_of(section) + "]\r\n";
  for (size_t k = 0; k < count; ++k) text += utf8_of(keys[k]) + "=" + utf8_of(values[k]) + "\r\n";
  return text;
}

}  // namespace gm3::launcher
