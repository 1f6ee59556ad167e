/*
 * Points the runtime log at the temporary file on construction and at gm3_log.txt on destruction;
 * `count` rereads the whole file through `text`.
 */
#include "tests/support/log_capture.h"

#include <sstream>

#include "runtime/core/log.h"

namespace gm3::test {

LogCapture::LogCapture() : path_((dir_.path() / "log.txt").string()) { log_set_file_for_tests(path_.c_str()); }

LogCapture::~LogCapture() { log_set_file_for_tests("gm3_log.txt"); }

std::string LogCapture::text() const { return read_file(path_); }

int LogCapture::count(const std::string& needle) const {
  std::istringstream in(text());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // A line holding the needle twice counts once.
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace gm3::test
