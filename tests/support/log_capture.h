// Sends the runtime log to a temporary file for the life of the object, with a fresh
// repeat table, and reads it back.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace gm3::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;
  // Lines that contain the text.
  int count(const std::string& text) const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace gm3::test
