// Bounded waits for tests that wait on another thread (a training run, a pass, a worker): WaitUntil polls
// `done` until it holds or the time limit has passed, and then fails the test with `what` and returns false
// instead of waiting for ever. Callers that cannot go on after a failed wait assert on the result.
//
//   ASSERT_TRUE(WaitUntil([] { return Running == 0; }, "the run ends"));
//   WaitUntil([&] { return holding.load(); }, "the pass holds the lock", kSpin);   // poll without sleeping
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

// How long a wait may take: long enough for a run under the sanitizers on a loaded machine, short enough that a
// wait that can never end fails the test before the test runner's own time limit.
constexpr std::chrono::seconds kWaitLimit{60};
// Poll intervals: a millisecond's sleep between polls, or none (the thread only yields), for waits on a state
// that lasts only a moment.
constexpr std::chrono::microseconds kPoll{1000};
constexpr std::chrono::microseconds kSpin{0};

inline bool WaitUntil(const std::function<bool()>& done, const std::string& what,
                      std::chrono::microseconds poll = kPoll) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting after " << kWaitLimit.count() << " s: " << what;
      return false;
    }
    if (poll.count() > 0)
      std::this_thread::sleep_for(poll);
    else
      std::this_thread::yield();
  }
  return true;
}
