// The shrink search: its totals against full matches, its steps on any number of threads, a step given up, and
// a seeded run with it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/canvases.h"
#include "matching/match.h"
#include "matching/rescore.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "matching/step_progress.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/shrink_search.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using ShrinkSearchTest = StateTest;

namespace {

constexpr int kSize = 12;

std::vector<uint32_t> CodebookNow() { return {Codebook, Codebook + MaxEntries * ColourBlockWords}; }

}  // namespace

// A kept step lowers the total, which then equals a full match of the new codebook; a step that is not kept
// leaves the codebook as it was. First steps that grow the codebook fourfold, then by a few entries.
TEST_F(ShrinkSearchTest, StepTotalsEqualFullMatches) {
  const StateGuard held(StateLock);
  for (int colour : {0, 1})
    for (int weighted : {0, 1}) {
      const RunRange range = SmallPool(colour, weighted, kSize, 23);
      auto matched = [&] { return MatchFrames(range.first, range.count, range.colour, weighted, kSize); };
      EXPECT_EQ(ShrinkTotal(range, kSize, weighted), matched());
      SeedRandom(9);
      int lower = 0;
      for (int step = 0; step < 12; ++step) {
        const int64_t total = ShrinkTotal(range, kSize, weighted);
        const std::vector<uint32_t> before = CodebookNow();
        const ShrinkOutcome outcome = ShrinkStep(range, kSize, weighted, step == 0 ? 3 * kSize : 2);
        ASSERT_NE(outcome, ShrinkGivenUp);
        if (outcome == ShrinkLower) {
          ++lower;
          EXPECT_LT(ShrinkTotal(range, kSize, weighted), total) << colour << weighted << step;
        } else {
          EXPECT_EQ(CodebookNow(), before) << colour << weighted << step;
          EXPECT_EQ(ShrinkTotal(range, kSize, weighted), total) << colour << weighted << step;
        }
        EXPECT_EQ(ShrinkTotal(range, kSize, weighted), matched()) << colour << weighted << step;
      }
      EXPECT_GT(lower, 0) << colour << weighted;
    }
}

// With 80 entries the first step grows the codebook beyond the entries one nearest-entry search takes.
TEST_F(ShrinkSearchTest, SameStepsOnAnyNumberOfThreads) {
  const StateGuard held(StateLock);
  constexpr int size = 80;
  for (int colour : {0, 1}) {
    std::vector<uint32_t> codebooks[3];
    const int threads[3] = {1, 4, 0};
    for (int t = 0; t < 3; ++t) {
      const RunRange range = SmallPool(colour, 1, size, 23);
      SetWorkerThreads(threads[t]);
      SeedRandom(4);
      for (int step = 0; step < 4; ++step) ShrinkStep(range, size, 1, step == 0 ? 3 * size : 10);
      EXPECT_EQ(ShrinkTotal(range, size, 1), MatchFrames(0, 2, colour, 1, size)) << colour << threads[t];
      codebooks[t] = CodebookNow();
    }
    SetWorkerThreads(0);
    EXPECT_EQ(codebooks[0], codebooks[1]) << colour;
    EXPECT_EQ(codebooks[0], codebooks[2]) << colour;
  }
}

// The end of the program, a STOP, a codebook edit or new pixels in the middle of a step end it without a change.
TEST_F(ShrinkSearchTest, StepGivenUpLeavesTheCodebook) {
  const StateGuard held(StateLock);
  const RunRange range = SmallPool(0, 0, kSize, 23);
  const int64_t total = ShrinkTotal(range, kSize, 0);
  const std::vector<uint32_t> before = CodebookNow();
  std::atomic<bool> abort{true};
  SeedRandom(9);
  EXPECT_EQ(ShrinkStep(range, kSize, 0, 3 * kSize, &abort), ShrinkGivenUp);
  StopRequest = 1;
  EXPECT_EQ(ShrinkStep(range, kSize, 0, 3 * kSize), ShrinkGivenUp);
  StopRequest = 0;
  MarkFramesEdited(1, 1);
  EXPECT_EQ(ShrinkStep(range, kSize, 0, 3 * kSize), ShrinkGivenUp);
  EXPECT_EQ(CodebookNow(), before);
  EXPECT_EQ(ShrinkTotal(range, kSize, 0), total);
}

TEST_F(ShrinkSearchTest, SeededRunWithShrinkSearchIsRepeatable) { ExpectSearchRepeatsAndLowers(ShrinkSearch, 30); }

// Inside a long step the window sees how far it is: a window command waiting for StateLock gets in between two
// passes of the step, and then the progress strip and status field 8 show the step's share done. When the step
// ends both are as they were.
TEST_F(ShrinkSearchTest, WindowsTellProgressReachesTheStripDuringAStep) {
  auto blueColumns = [] {
    int blue = 0;
    for (int x = 0; x < ProgressStripWidth; ++x) blue += ProgressCanvas.Get(x, 0) == 0x0000FFu;
    return blue;
  };
  std::vector<std::string> seen;
  std::vector<int> strip;
  std::atomic<bool> stepDone{false};
  std::thread window;
  {
    const StateGuard held(StateLock);
    const RunRange range = SmallPool(1, 0, kSize, 23);
    SetStatusField(StatusMessages, "Blocks Extracted:42");
    StepProgressTimingData.DelayMilliseconds = 0;
    StepProgressTimingData.PeriodMilliseconds = 0;
    SeedRandom(9);
    BeginStepProgress("Shrink step 3");
    window = std::thread([&] {
      for (;;) {
        const StateGuard guard(StateLock);
        if (stepDone.load()) return;
        seen.push_back(StatusField(StatusMessages));
        strip.push_back(blueColumns());
      }
    });
    ASSERT_NE(ShrinkStep(range, kSize, 0, 3 * kSize), ShrinkGivenUp);
    EndStepProgress();
    stepDone = true;
  }
  window.join();
  ASSERT_FALSE(seen.empty()) << "the step let the waiting command in";
  int lastPercent = -1;
  for (size_t k = 0; k < seen.size(); ++k) {
    const std::string& text = seen[k];
    ASSERT_EQ(text.rfind("Shrink step 3: ", 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 2), " %") << text;
    const int percent = std::stoi(text.substr(15));
    EXPECT_GE(percent, lastPercent) << text;
    EXPECT_GT(strip[k], 0) << text;
    EXPECT_EQ(strip[k], percent * ProgressStripWidth / 100) << text;
    lastPercent = percent;
  }
  EXPECT_EQ(StatusField(StatusMessages), "Blocks Extracted:42");
  EXPECT_EQ(blueColumns(), 0);
}

// Progress moves inside one pass too: the match of the whole range and an LBG pass of one iteration report from
// the worker pool, and what they compute is the same as without progress.
TEST_F(ShrinkSearchTest, WindowsTellProgressReachesTheStripInsideOnePass) {
  struct Case {
    const char* label;
    std::function<int64_t(const RunRange&)> pass;
  };
  const Case cases[] = {
      {"Matching", [](const RunRange& range) { return FullMatch(range, MaxEntries, 0); }},
      {"LBG pass 1",
       [](const RunRange& range) {
         LbgIterations = 1;
         EXPECT_TRUE(LbgPass(range, MaxEntries));
         return int64_t(std::accumulate(Codebook, Codebook + MaxEntries * ColourBlockWords, uint64_t(0)));
       }},
  };
  SetWorkerThreads(2);
  for (const Case& c : cases) {
    auto fixture = [] {
      ResetState();
      FillWorkFrames(0, 48, 1, 5, 40, 9);
      for (int e = 0; e < MaxEntries; ++e)
        GatherCell(1, e % 48, (e * 7) % CellRows, (e * 13) % CellColumns, Codebook + e * ColourBlockWords);
      return RunRange{0, 48, 1};
    };
    const StateGuard held(StateLock);
    const int64_t quiet = c.pass(fixture());
    const RunRange range = fixture();
    SetStatusField(StatusMessages, "Blocks Extracted:42");
    StepProgressTimingData.DelayMilliseconds = 0;
    StepProgressTimingData.PeriodMilliseconds = 0;
    // Every text the step writes, as it writes it: a window's poll on a busy machine may miss a short one.
    static std::vector<std::string> seen;
    seen.clear();
    WatchStatusFields([](int field, const std::string& text) {
      if (field == StatusMessages) seen.push_back(text);
    });
    BeginStepProgress(c.label);
    const int64_t shown = c.pass(range);
    EndStepProgress();
    WatchStatusFields(nullptr);
    EXPECT_EQ(shown, quiet) << c.label;
    int lastPercent = -1;
    bool inside = false;
    for (const std::string& text : seen) {
      if (text == "Blocks Extracted:42") continue;
      ASSERT_EQ(text.rfind(std::string(c.label) + ": ", 0), 0u) << text;
      const int percent = std::stoi(text.substr(std::string(c.label).size() + 2));
      EXPECT_GE(percent, lastPercent) << text;
      inside = inside || (percent > 0 && percent < 100);
      lastPercent = percent;
    }
    EXPECT_TRUE(inside) << c.label << ": no share between 0 and 100 % was shown during the pass";
    EXPECT_EQ(StatusField(StatusMessages), "Blocks Extracted:42");
  }
  SetWorkerThreads(0);
}

// A message written while a step shows its progress ("Stopping..." after STOP) stays in status field 8 through the
// rest of the step and its end; the strip goes on showing the share.
TEST_F(ShrinkSearchTest, WindowsTellStepProgressLeavesAnotherMessage) {
  auto blueColumns = [] {
    int blue = 0;
    for (int x = 0; x < ProgressStripWidth; ++x) blue += ProgressCanvas.Get(x, 0) == 0x0000FFu;
    return blue;
  };
  StepProgressTimingData.DelayMilliseconds = 0;
  StepProgressTimingData.PeriodMilliseconds = 0;
  SetStatusField(StatusMessages, "Blocks Extracted:42");
  BeginStepProgress("Shrink step 1", 4);
  ShowStepProgress(1, 4);
  EXPECT_EQ(StatusField(StatusMessages), "Shrink step 1: 25 %");
  SetStatusField(StatusMessages, "Stopping...");
  ShowStepProgress(2, 4);
  EXPECT_EQ(StatusField(StatusMessages), "Stopping...");
  EXPECT_EQ(blueColumns(), ProgressStripWidth / 2);
  EndStepProgress();
  EXPECT_EQ(StatusField(StatusMessages), "Stopping...");
  EXPECT_EQ(blueColumns(), 0);
}
