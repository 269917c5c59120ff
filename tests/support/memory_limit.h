// Runs a piece of work in a forked copy of the test process whose address space may grow by at most `extra`
// bytes beyond what it has mapped at the start (RLIMIT_AS), so a decoder that would take more fails inside the
// copy instead of the machine. The work returns a text for the parent to check.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

// The sanitizers reserve and keep more address space (shadow memory, freed blocks held in quarantine) than a
// cap of a few tens of megabytes allows, so their builds leave the capped runs out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool AddressSpaceCanBeCapped = false;
#else
constexpr bool AddressSpaceCanBeCapped = true;
#endif

struct LimitedRun {
  bool exited = false;  // the copy ended by itself with status 0 (no crash, no abort)
  std::string said;     // what the work returned
};

inline size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return size_t(std::atoll(line.c_str() + 7)) * 1024;
  return 0;
}

inline LimitedRun RunWithinMemory(size_t extra, const std::function<std::string()>& work) {
  int fds[2];
  LimitedRun run;
  if (pipe(fds) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const rlimit limit{MappedBytes() + extra, MappedBytes() + extra};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const std::string said = work();
    const ssize_t written = write(fds[1], said.data(), said.size());
    _exit(written == ssize_t(said.size()) ? 0 : 3);
  }
  close(fds[1]);
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.said.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  run.exited = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}
