// How long a run goes on: the "Until Converged" rule over sampled totals and in a run, and the bounds that stop
// a search step between its passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/run_bounds.h"
#include "optimizer/shrink_search.h"
#include "optimizer/swap_search.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using RunBoundsTest = StateTest;

namespace {

// A total that falls evenly from 1,000,000,000 to half of it until `levelSeconds`, then stays; noted every `step`
// seconds.
int64_t Falling(double t, double levelSeconds) {
  return levelSeconds <= 0 ? 1'000'000'000 : 1'000'000'000 - int64_t(5e8 * std::min(t, levelSeconds) / levelSeconds);
}

ConvergenceWatch& Watched(double until, double levelSeconds, double step) {
  static ConvergenceWatch watch;
  watch.Start(0, Falling(0, levelSeconds));
  for (double t = step; t <= until + 1e-9; t += step) watch.Note(t, Falling(t, levelSeconds));
  return watch;
}

}  // namespace

// The total must have stood still (to 0.01 %) for as long as the run went on before, or for the seconds given;
// never before a second, and never early however many samples the watch had to thin out.
TEST_F(RunBoundsTest, ConvergenceRuleOnSampledTotals) {
  struct Case {
    double levelSeconds, step, at, window;
    bool converged;
  };
  const Case cases[] = {
      {100, 0.01, 10, 0, false},     // still falling
      {4, 0.01, 7.9, 0, false},      // flat for 3.9 s after 4 s of falling
      {4, 0.01, 8.1, 0, true},       // flat for longer than it fell
      {4, 0.01, 5.9, 2, false},      // the seconds given: flat for 1.9 s
      {4, 0.01, 6.1, 2, true},       //                    flat for 2.1 s
      {0, 0.01, 0.9, 0, false},      // flat from the start, but under a second
      {0, 0.01, 1.0, 0, true},
      {0, 0.01, 1.5, 3, false},      // the seconds given are longer than the run
      {1000, 0.01, 1999, 0, false},  // 200,000 samples: thinned, never early
      {1000, 0.01, 2001, 0, true},
  };
  for (const Case& c : cases) {
    const ConvergenceWatch& watch = Watched(c.at, c.levelSeconds, c.step);
    EXPECT_EQ(watch.Converged(c.at, c.window), c.converged)
        << "level at " << c.levelSeconds << " s, asked at " << c.at << " s over " << c.window << " s";
  }
  // A fall of 0.01 % is no fall, one of 0.02 % is.
  ConvergenceWatch watch;
  watch.Start(0, 1'000'000);
  watch.Note(0.7, 999'900);
  EXPECT_TRUE(watch.Converged(1.0, 0));
  watch.Note(1.2, 999'800);
  EXPECT_FALSE(watch.Converged(2.1, 1.0));
}

// A run whose total cannot fall any more ends by itself once "Until Converged" is on, and says so.
TEST_F(RunBoundsTest, RunEndsOnceItsTotalLevelledOff) {
  const auto start = std::chrono::steady_clock::now();
  BeginSeededRun({.frames = 1, .patterns = 1, .noise = 0, .entries = 4}, [] { UntilConverged = 1; });
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) ended = RunIteration();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(ended) << "the run did not end";
  EXPECT_GE(seconds, MinimumConvergedSeconds);
  EXPECT_EQ(StatusField(StatusMessages).rfind("Converged after ", 0), 0u) << StatusField(StatusMessages);
  EndRun();
}

// At the run's bound a search step stops between two passes and leaves the codebook as it was; without one it
// runs to its end.
TEST_F(RunBoundsTest, SearchStepsStopAtTheBound) {
  const StateGuard held(StateLock);
  constexpr int kSize = 12;
  struct Case {
    const char* step;
    int64_t iterations;
    double seconds;
  };
  for (const Case c : {Case{"shrink", 3, -1}, Case{"shrink", -1, 0}, Case{"swap", 2, -1}, Case{"swap", -1, 0}}) {
    const RunRange range = SmallPool(1, 0, kSize, 23);
    const std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
    const bool shrink = std::string(c.step) == "shrink";
    // True when the step was given up (a swap step that stops changes nothing and reports no lower total).
    auto step = [&] {
      SeedRandom(9);
      return shrink ? ShrinkStep(range, kSize, 0, 3 * kSize) == ShrinkGivenUp : !SwapStep(range, kSize, 0);
    };
    SetRunBounds(c.iterations, c.seconds);
    EXPECT_TRUE(step()) << c.step << " stops";
    EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), before) << c.step;
    if (c.iterations >= 0) {
      EXPECT_LE(IterationCount.load() + 1, c.iterations) << c.step << ": room for its end";
    }
    ClearRunBounds();
    IterationCount = 0;
    const bool givenUp = step();
    if (shrink) {
      EXPECT_FALSE(givenUp) << "without a bound the step runs to its end";
    }
    EXPECT_GE(IterationCount.load(), 3) << c.step << ": its passes count as iterations";
  }
}
