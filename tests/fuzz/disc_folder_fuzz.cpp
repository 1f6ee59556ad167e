// libFuzzer target: a disc that is a host folder. The first part of the input names the
// files the folder holds (cleaned to plain names, so the target itself writes only inside
// its folder); the rest are the paths the guest asks for, taken as they stand. A path the
// index answers must name a file inside the folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/disc.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t k = 0; k < size && out.size() < 64; ++k) {
    if (data[k] == '\n') out.emplace_back();
    else out.back().push_back(static_cast<char>(data[k]));
  }
  return out;
}

// A relative host path of at most four components made of [A-Za-z0-9_.-], without "." or "..".
std::string host_name(const std::string& text) {
  std::string out, part;
  int parts = 0;
  auto flush = [&] {
    if (!part.empty() && part != "." && part != ".." && parts < 4) {
      out += (out.empty() ? "" : "/") + part;
      ++parts;
    }
    part.clear();
  };
  for (char c : text) {
    if (c == '/' || c == '\\') flush();
    else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-') part.push_back(c);
    if (part.size() > 40) flush();
  }
  flush();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path folder = fs::path(gm3::fuzz::scratch_folder()) / "disc";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  const std::vector<std::string> all = lines(data, size);
  size_t k = 0;
  for (; k < all.size() && !all[k].empty(); ++k) {  // file names up to the first empty line
    const std::string name = host_name(all[k]);
    if (name.empty()) continue;
    const fs::path file = folder / name;
    fs::create_directories(file.parent_path(), ec);
    const std::string body = all[k].substr(0, all[k].size() % 300);
    gm3::fuzz::write_input((fs::relative(file, gm3::fuzz::scratch_folder())).string().c_str(),
                           reinterpret_cast<const uint8_t*>(body.data()), body.size());
  }
  if (!gm3::disc_open(folder.string())) return 0;
  const std::string root = fs::weakly_canonical(folder).string();
  for (++k; k < all.size(); ++k) {
    const std::string& asked = all[k];
    uint32_t lsn = 0, bytes = 0;
    gm3::disc_find_file(asked, &lsn, &bytes);
    if (const gm3::DiscFile* e = gm3::disc_index_entry(gm3::disc_normalise_path(asked))) {
      const std::string host = fs::weakly_canonical(e->host_path).string();
      if (host.compare(0, root.size(), root) != 0) std::abort();  // a path out of the disc's folder
    }
    const int slot = gm3::disc_open_file(asked);
    if (slot >= 0) {
      uint8_t buffer[512];
      gm3::disc_file_seek(slot, static_cast<int64_t>(asked.size()) - 4, 0);
      gm3::disc_file_read(slot, buffer, sizeof buffer);
      gm3::disc_file_seek(slot, -8, 2);
      gm3::disc_file_read(slot, buffer, 16);
      gm3::disc_close_file(slot);
    }
    uint8_t sector[2048];
    gm3::disc_read_sectors(lsn, 1, sector);
  }
  gm3::disc_close();
  return 0;
}
