// A small game disc for the file loaders' tests: files in the root and in folders one level
// down, laid out by IsoBuilder one after another, saved as an image in a temporary folder
// and opened as the disc. The test learns where each file lies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gm3::test {

class FileDisc {
 public:
  // Adds a file under its disc path ("DATA/F.BIN" or "F.BIN"; upper case, at most one
  // folder). Files lie in the order they are added, from `first_sector` on, each starting
  // on a sector of its own; `gap` empty sectors follow each file.
  FileDisc& add(const std::string& path, const std::string& bytes, uint32_t gap = 0);
  // Writes the image and opens it as the disc; false when either fails.
  bool open(uint32_t first_sector = 24);

  uint32_t lsn(const std::string& path) const { return files_.at(path).lsn; }
  uint32_t size(const std::string& path) const { return static_cast<uint32_t>(files_.at(path).bytes.size()); }
  const std::string& bytes(const std::string& path) const { return files_.at(path).bytes; }
  const std::string& image_path() const { return image_; }
  // Truncates the saved image to `bytes` and opens it again.
  bool reopen_truncated(size_t bytes);

  // Where xorriso says each file lies (path -> first sector, size); empty when xorriso is
  // not there to ask.
  std::map<std::string, std::pair<uint32_t, uint32_t>> xorriso_report() const;

 private:
  struct File {
    std::string bytes;
    uint32_t gap = 0;
    uint32_t lsn = 0;
  };
  std::map<std::string, File> files_;
  std::vector<std::string> order_;
  TempDir dir_;
  std::string image_;
};

bool have_xorriso();

}  // namespace gm3::test
