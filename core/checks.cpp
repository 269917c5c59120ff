// The contract checks' switch and their failure report (see checks.h).
#include "core/checks.h"

#include <cstdio>
#include <cstdlib>

#ifdef PELKORA_CHECKS_ON
std::atomic<bool> ContractChecks{true};
#else
std::atomic<bool> ContractChecks{false};
#endif

void ContractFailed(const char* condition, const char* file, int line) {
  if (!ContractChecks.load(std::memory_order_relaxed)) return;
  std::fprintf(stderr, "%s:%d: contract failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}
