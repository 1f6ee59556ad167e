// A test step run in a child process as a user who is not root. Root passes every permission
// check of the file system, so a test of a folder the host refuses needs another user: run as
// root, the child takes the user "nobody" (and its group); run as another user, it stays that
// user. POSIX builds only.
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>

namespace gm3::test {

struct UnprivilegedUser {
  bool usable = false;
  unsigned uid = 0, gid = 0;
  bool switches = false;  // the child changes user (the test runs as root)
  std::string why_not;    // when not usable: why, for the skip message
};

// The user the child runs as.
UnprivilegedUser unprivileged_user();

// Gives the folder and everything in it to the user (nothing to do when the test is not root).
bool give_folder_to(const UnprivilegedUser& user, const std::string& folder);

// Runs `body` in a forked child as the user and returns what it returned. The child's report
// comes back through a pipe; a child that says nothing for `patience_seconds` (a long time: a
// loaded machine is slow, never that slow) is killed, and the report then says how the wait
// ended. Signals meant for other parts of the process do not end the wait.
struct ChildOutcome {
  bool finished = false;  // the child reported and exited
  std::string report;     // the body's text, or what went wrong
};
ChildOutcome run_as(const UnprivilegedUser& user, const std::function<std::string()>& body, int patience_seconds = 240);

}  // namespace gm3::test

#endif
