// StateLock's contract checks: the procedures that must run under the lock check that the calling thread holds
// it, and the lock refuses to be taken twice by one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/main_controls.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/preview.h"
#include "matching/rescore.h"
#include "optimizer/mutations.h"
#include "optimizer/swap_search.h"
#include "optimizer/training_pool.h"
#include "support/state_fixture.h"

namespace {

// Runs `call` on this thread while another thread holds StateLock.
void WhileAnotherThreadHoldsTheLock(const std::function<void()>& call) {
  std::atomic<bool> held{false}, done{false};
  std::thread other([&] {
    const StateGuard guard(StateLock);
    held = true;
    while (!done) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  call();
  done = true;
  other.join();
}

}  // namespace

// Called without the lock, or with the lock held by another thread, a procedure that must run under it aborts
// the test and names its file.
using StateLockDeathTest = StateTest;

TEST_F(StateLockDeathTest, CallsWithoutTheLockAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* where;
    std::function<void()> call;
  };
  const RunRange range{0, 1, 0};
  const Case cases[] = {
      {"rescore.cpp", [&] { FullMatch(range, 2, 0); }},
      {"training_pool.cpp", [&] { ExtractTrainingPool(range); }},
      {"mutations.cpp", [&] { Mutate(range, 2); }},
      {"swap_search.cpp", [&] { SwapStep(range, 2, 0); }},
      {"preview.cpp", [] { RedrawPreview(); }},
      {"main_controls.cpp", [] { ManualCodebookCopy(); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.call(), std::string(c.where) + ".*contract failed: the calling thread holds StateLock") << c.where;
    EXPECT_DEATH(WhileAnotherThreadHoldsTheLock(c.call), "contract failed: the calling thread holds StateLock")
        << c.where << " with the lock on another thread";
  }
  // Held by this thread, the same call passes the check.
  const StateGuard guard(StateLock);
  FullMatch(range, 2, 0);
}

// Taking the lock again on the thread that holds it aborts instead of waiting for ever.
TEST_F(StateLockDeathTest, TakingTheLockTwiceIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const StateGuard outer(StateLock);
        const StateGuard inner(StateLock);
      },
      "contract failed: !HeldByThisThread\\(\\)");
}
