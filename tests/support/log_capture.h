// Sends the runtime log to a temporary file for the capture's lifetime.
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
  // Number of lines that contain `needle`.
  int count(const std::string& needle) const;

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace gm3::test
