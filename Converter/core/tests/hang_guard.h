// Runs a piece of a test in a child process that is killed should it hang (SIGALRM after
// a generous time), so that code waiting forever on, say, a FIFO fails the test instead
// of stopping the whole test run. The child's report is the text its body returns.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace vg::test {

struct ChildReport {
  bool finished = false;  // the body returned (false: it hung and was killed, or crashed)
  std::string text;       // what the body returned
};

inline ChildReport RunGuarded(const std::function<std::string()>& body,
                              unsigned guardSeconds = 300) {
  std::fflush(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(guardSeconds);
    const std::string text = body();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildReport report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) report.text.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  report.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return report;
}

}  // namespace vg::test
