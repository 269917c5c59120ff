// The worker pool at 1, 4 and one thread per usable core, and with more threads than cores: every pass waits
// for all of its phases whatever order they end in, a thread held up in one phase leaves the others to the
// rest of the threads, and k-means++ seeding, mean and median LBG passes, full
// matches and a few hundred mutations with their rescoring passes and undos give the same codebook, maps and
// totals at every count, and idle workers soon sleep. Run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/rescore.h"
#include "matching/workers.h"
#include "optimizer/acceptance.h"
#include "optimizer/lbg.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/seeding.h"
#include "optimizer/training_pool.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "test_training_fixture.h"

using namespace training_fixture;

namespace {

class WorkerPool : public StateTest {
 protected:
  void TearDown() override { SetWorkerThreads(0); }
};

std::vector<int> ThreadCounts() { return {1, 4, UsableCores(), MaxPhases}; }

int phaseRuns[MaxPhases];

// Later phases finish first; each leaves a count of its own and its partial sum.
void SlowEarlyPhases(int phase) {
  std::this_thread::sleep_for(std::chrono::microseconds(50 * (PassPhases() - phase)));
  ++phaseRuns[phase];
  WorkerSum[phase].store(10 * (phase + 1), std::memory_order_relaxed);
}

struct Outcome {
  Snapshot maps;
  std::vector<int64_t> totals;
  bool operator==(const Outcome&) const = default;
};

// `frames` from frame 1 on: 3 keep the rescoring passes on the calling thread, 16 put them and the undos of the
// passes that lose many cells on the pool.
Outcome Exercise(int colour, int weighted, int frames = 3, int mutations = 300) {
  ResetState();
  const StateGuard held(StateLock);  // the passes run as the optimizer runs them
  SeedRandom(5);
  FirstFrame = 1;
  FrameCount = frames;
  ColourMode = colour;
  UseWeighting = weighted;
  const int size = 24;
  const RunRange range = RangeFromSettings();
  FillWorkFrames(1, frames, colour, 9, 10, 6);
  if (weighted) FillWeights(1, frames, 10);
  ExtractTrainingPool(range);
  SeedKMeansPlusPlus(colour, size);
  LbgIterations = 2;
  LbgPass(range, size);
  LbgUpdate = 1;
  LbgPass(range, size);
  Outcome out;
  out.totals.push_back(MatchFrames(1, frames, colour, weighted, size));
  CurrentError = FullMatch(range, size, weighted);
  out.totals.push_back(CurrentError);
  int steps = 0;
  for (int n = 0; n < mutations; ++n) {
    PixelMutation = n % 3 == 0;
    Mutate(range, size);
    out.totals.push_back(RescorePass(range, MutatedEntry, size, weighted));
    Decide(out.totals.back(), colour, steps);
  }
  out.maps = Take(range);
  return out;
}

}  // namespace

TEST_F(WorkerPool, EveryPassWaitsForAllItsPhases) {
  for (int threads : ThreadCounts()) {
    SetWorkerThreads(threads);
    std::fill(std::begin(phaseRuns), std::end(phaseRuns), 0);
    for (int round = 1; round <= 12; ++round) {
      if (round % 5 == 0) StopWorkers();  // the next pass starts the workers again
      RunPhases(SlowEarlyPhases);
      for (int p = 0; p < PassPhases(); ++p) {
        ASSERT_EQ(WorkerDone[p], 1) << threads;
        ASSERT_EQ(phaseRuns[p], round) << threads;
        ASSERT_EQ(WorkerSum[p], 10 * (p + 1)) << threads;
      }
    }
  }
}

// Phase 0 does not end before every other phase has run: whichever thread takes it, the others must take the
// remaining phases between them, as when a thread loses its core in the middle of a pass.
std::atomic<int> otherPhasesRun{0};
std::atomic<int> stuckPhaseRuns{0};
void WaitForTheOthers(int phase) {
  if (phase != 0) {
    otherPhasesRun.fetch_add(1);
    return;
  }
  stuckPhaseRuns.fetch_add(1);
  WaitUntil([] { return otherPhasesRun.load() == PassPhases() - 1; }, "the other phases run", kSpin);
}

TEST_F(WorkerPool, AThreadHeldInOnePhaseLeavesTheRestToTheOthers) {
  for (int threads : {2, 4, UsableCores()}) {
    if (threads < 2) continue;
    SetWorkerThreads(threads);
    for (int round = 0; round < 5; ++round) {
      otherPhasesRun = 0;
      stuckPhaseRuns = 0;
      RunPhases(WaitForTheOthers);
      ASSERT_EQ(otherPhasesRun.load(), PassPhases() - 1) << threads;
      ASSERT_EQ(stuckPhaseRuns.load(), 1) << threads;
    }
  }
}

TEST_F(WorkerPool, ResultsAreTheSameForEveryThreadCount) {
  for (int colour : {0, 1}) {
    SetWorkerThreads(1);
    const Outcome reference = Exercise(colour, colour);
    for (int threads : ThreadCounts()) {
      SetWorkerThreads(threads);
      EXPECT_EQ(Exercise(colour, colour), reference) << "colour " << colour << ", " << threads << " threads";
    }
  }
}

TEST_F(WorkerPool, ResultsAreTheSameForEveryThreadCountOnPassesLargeEnoughToShare) {
  for (int colour : {0, 1}) {
    SetWorkerThreads(1);
    const Outcome reference = Exercise(colour, 1 - colour, 16, 60);
    for (int threads : {4, UsableCores()}) {
      SetWorkerThreads(threads);
      EXPECT_EQ(Exercise(colour, 1 - colour, 16, 60), reference)
          << "colour " << colour << ", " << threads << " threads";
    }
  }
}

// Workers watch for the next pass only briefly: soon after a pass they sleep and the process uses no core.
TEST_F(WorkerPool, IdleWorkersSleepSoonAfterAPass) {
  auto cpuSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  SetWorkerThreads(std::min(UsableCores(), 4));
  for (int round = 0; round < 3; ++round) {
    RunPhases([](int phase) { WorkerSum[phase].store(phase, std::memory_order_relaxed); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double before = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A worker still watching would take most of a core over the 100 ms.
    EXPECT_LT(cpuSeconds() - before, 0.03) << "round " << round;
  }
}
