/*
 * Chooses a user without root's rights, hands it a folder, and runs a function as that user in a
 * forked child. The child sends its text through a pipe and exits; the parent reads until the pipe
 * closes or goes silent, then reaps the child. The function works on the child's copy of memory,
 * so only its returned string reaches the test.
 */
#ifndef _WIN32

#include "tests/support/unprivileged_child.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace gm3::test {

UnprivilegedUser unprivileged_user() {
  UnprivilegedUser u;
  if (::geteuid() != 0) {
    u.usable = true;
    u.uid = ::geteuid();
    u.gid = ::getegid();
    return u;
  }
  const passwd* pw = ::getpwnam("nobody");
  if (!pw || pw->pw_uid == 0) {
    u.why_not = "the test runs as root and this system has no user \"nobody\" to take permissions away from";
    return u;
  }
  u.usable = true;
  u.switches = true;
  u.uid = pw->pw_uid;
  u.gid = pw->pw_gid;
  return u;
}

bool give_folder_to(const UnprivilegedUser& user, const std::string& folder) {
  if (!user.switches) return true;
  namespace fs = std::filesystem;
  if (::chown(folder.c_str(), user.uid, user.gid) != 0) return false;
  std::error_code ec;
  // lchown changes a symbolic link itself, not its target, and the iterator does not enter linked
  // folders, so nothing outside the tree changes hands.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (::lchown(it->path().c_str(), user.uid, user.gid) != 0) return false;
  }
  return !ec;
}

ChildOutcome run_as(const UnprivilegedUser& user, const std::function<std::string()>& body, int patience_seconds) {
  ChildOutcome out;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    out.report = "no pipe to the child";
    return out;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    out.report = "no child process";
    return out;
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (user.switches && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
      report = "the child could not leave root";
    } else if (::geteuid() == 0) {
      report = "the child is still root";
    } else {
      // The prefix tells the body's own text from the failure reports above.
      report = "ran: " + body();
    }
    size_t sent = 0;
    while (sent < report.size()) {
      const ssize_t n = ::write(pipe_fds[1], report.data() + sent, report.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  bool heard_end = false;
  // The parent's write end has to be closed before this loop, or the read would never see the end
  // of the pipe. Each message starts the patience anew, so it limits silence and not the whole
  // run.
  for (;;) {
    pollfd wait_for{pipe_fds[0], POLLIN, 0};
    const int polled = ::poll(&wait_for, 1, patience_seconds * 1000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buf[4096];
    const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      heard_end = n == 0;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  // Without the kill, waitpid could block for as long as a stuck child lives.
  if (!heard_end) ::kill(child, SIGKILL);
  int status = 0;
  pid_t waited;
  do waited = ::waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);
  out.finished = heard_end && waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!heard_end) {
    out.report = "the child said nothing for " + std::to_string(patience_seconds) + " s and was killed; it had said: " + got;
  } else if (!out.finished) {
    out.report = "the child ended badly (status " + std::to_string(status) + "): " + got;
  } else if (got.rfind("ran: ", 0) != 0) {
    out.finished = false;
    out.report = got;
  } else {
    // Drops the five characters of "ran: ".
    out.report = got.substr(5);
  }
  return out;
}

}  // namespace gm3::test

#endif
