// Incremental rescoring on the workers against full matches, the undo of rejected mutations, and the
// bounded distance kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <random>
#include <vector>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/rescore.h"
#include "matching/workers.h"
#include "optimizer/acceptance.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using Rescoring = LockedStateTest;

namespace {

int phaseResults[MaxPhases];

// Later phases finish first; each leaves a result of its own and its partial sum.
void SlowEarlyPhases(int phase) {
  std::this_thread::sleep_for(std::chrono::microseconds(100 * (PassPhases() - phase)));
  phaseResults[phase] += phase + 1;
  WorkerSum[phase].store(10 * (phase + 1), std::memory_order_relaxed);
}

}  // namespace

TEST_F(Rescoring, EveryPassWaitsForAllItsPhases) {
  std::fill(std::begin(phaseResults), std::end(phaseResults), 0);
  for (int round = 1; round <= 40; ++round) {
    if (round % 10 == 0) StopWorkers();  // the next pass starts the workers again
    RunPhases(SlowEarlyPhases);
    for (int p = 0; p < PassPhases(); ++p) {
      ASSERT_EQ(WorkerDone[p], 1);
      ASSERT_EQ(phaseResults[p], round * (p + 1));
      ASSERT_EQ(WorkerSum[p], 10 * (p + 1));
    }
  }
}

TEST_F(Rescoring, BoundedDistanceIsExactUpToItsLimit) {
  std::mt19937 rng(1);
  for (int colour : {0, 1}) {
    const int words = BlockWordsFor(colour);
    for (int n = 0; n < 2000; ++n) {
      uint32_t a[64], b[64];
      int spread = 1 << (rng() % 9);
      for (int w = 0; w < words; ++w) {
        a[w] = colour ? rng() & 0xFFFFFF : rng();
        b[w] = a[w] ^ (colour ? rng() % spread * 0x010101u & 0xFFFFFF : rng() % spread * 0x01010101u);
      }
      int64_t exact = BlockDistanceScalar(a, b, words);
      ASSERT_EQ(CellDistanceWithin(a, colour ? 8 : 2, b, colour, INT64_MAX), exact);
      int64_t limit = int64_t(rng() % 4000);
      int64_t bounded = CellDistanceWithin(a, colour ? 8 : 2, b, colour, limit);
      if (exact <= limit)
        ASSERT_EQ(bounded, exact);
      else
        ASSERT_GT(bounded, limit);
    }
  }
}

TEST_F(Rescoring, TiesMoveToTheMutatedEntryAndWeightZeroHalves) {
  FrameCount = 1;
  CodebookSize = 2;
  const RunRange range{0, 1, 0};
  for (int i = 0; i < GreyFrameWords; ++i) WorkFrames[i] = 0x05050505u;
  for (int w = 0; w < 16; ++w) {
    Codebook[w] = 0x04040404u;
    Codebook[16 + w] = 0x06060606u;
  }
  EXPECT_EQ(FullMatch(range, 2, 0), 1000 * 64);
  EXPECT_EQ(IndexMap[0], 0);
  EXPECT_EQ(RescorePass(range, 1, 2, 0), 1000 * 64);
  EXPECT_EQ(IndexMap[0], 1);  // equal score: the cell moves to the changed entry
  EXPECT_EQ(RescoreTotal, 1000 * 64);

  // Weight 0 and an odd distance: 7 gives 3, and comparisons use the halved score.
  for (int i = 0; i < GreyFrameWords; ++i) WorkFrames[i] = 0;
  std::memset(Codebook, 0, sizeof(Codebook));
  Codebook[0] = 7;
  Codebook[16] = 0x00000809u;
  BlockWeights[0] = 0;
  EXPECT_EQ(FullMatch(range, 2, 1), 3 + 999 * 7);
  EXPECT_EQ(CellError[0], 3);
  Codebook[16] = 6;  // 3 after halving: a tie, the cell moves
  RescorePass(range, 1, 2, 1);
  EXPECT_EQ(IndexMap[0], 1);
  EXPECT_EQ(CellError[0], 3);
}

// Thousands of random mutations in the four variants: after each rescoring pass the total equals a full
// match of the same codebook and every cell holds its nearest entry's score; a rejected mutation leaves the
// codebook and the maps exactly as before; with the standard and late-acceptance rules the sum of CellError
// equals CurrentError after every decision.
TEST_F(Rescoring, RandomMutationsKeepTheInvariants) {
  struct Variant {
    int colour, weighted;
  };
  for (Variant v : {Variant{0, 0}, Variant{0, 1}, Variant{1, 0}, Variant{1, 1}}) {
    ResetState();
    SeedRandom(100 + v.colour * 2 + v.weighted);
    std::mt19937 rng(7);
    FirstFrame = 3;
    FrameCount = 2;
    ColourMode = v.colour;
    UseWeighting = v.weighted;
    CodebookSize = 24;
    const RunRange range = RangeFromSettings();
    FillWorkFrames(range.first, range.count, v.colour, 21, 10, 4);
    if (v.weighted) FillWeights(range.first, range.count, 22);
    ExtractTrainingPool(range);
    for (int e = 0; e < 24; ++e) {
      const int words = BlockWordsFor(v.colour);
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * 4);
    }
    CurrentError = FullMatch(range, 24, v.weighted);
    Snapshot ours = Take(range);
    ASSERT_EQ(MatchAllFrames(), CurrentError);
    ASSERT_EQ(Take(range), ours) << "full match on the workers differs from MatchAllFrames";
    SeedLahcHistory(CurrentError, 8);
    LahcMemory = 8;
    int steps = 0, rejected = 0;
    for (int n = 0; n < 1500; ++n) {
      AcceptanceMode = n < 750 ? Acceptance::StepCounting : Acceptance::LateAcceptance;
      BoundaryValue = 1;
      PixelMutation = rng() % 4 == 0;
      ExtractMode = 1 + int(rng() % 4);
      MutationMode = Mutation(int(rng() % 3));
      Snapshot before = Take(range);
      Mutate(range, 24);
      int64_t total = RescorePass(range, MutatedEntry, 24, v.weighted);
      Snapshot rescored = Take(range);
      ASSERT_EQ(MatchAllFrames(), total) << "iteration " << n;
      ASSERT_EQ(Take(range).error, rescored.error) << "a cell does not hold its nearest score, iteration " << n;
      Restore(range, rescored);
      if (!Decide(total, v.colour, steps)) {
        ++rejected;
        ASSERT_EQ(Take(range), before) << "iteration " << n;
      }
      ASSERT_EQ(CellErrorSum(range), CurrentError) << "iteration " << n;
    }
    EXPECT_GT(rejected, 100);
    EXPECT_LT(rejected, 1500);
  }
}

// The skips give exactly what the full rescoring gives: every pass runs twice from the same state, once with
// the maps vouched for (cells skipped) and once without, over random mutations in the four variants, with
// ties, weights, an entry count that shrinks and grows during the run, and rejected mutations undone.
TEST_F(Rescoring, SkipsGiveExactlyTheFullRescoring) {
  struct Variant {
    int colour, weighted;
  };
  const int64_t skippedBefore = RescoreCellsSkipped();
  for (Variant v : {Variant{0, 0}, Variant{0, 1}, Variant{1, 0}, Variant{1, 1}}) {
    ResetState();
    SeedRandom(300 + v.colour * 2 + v.weighted);
    FirstFrame = 1;
    FrameCount = 2;
    ColourMode = v.colour;
    const RunRange range = RangeFromSettings();
    FillWorkFrames(range.first, range.count, v.colour, 41, 10, 4);
    if (v.weighted) FillWeights(range.first, range.count, 42);
    ExtractTrainingPool(range);
    const int words = BlockWordsFor(v.colour);
    for (int e = 0; e < 32; ++e)
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * 4);
    CurrentError = FullMatch(range, 24, v.weighted);
    int steps = 0;
    for (int n = 0; n < 600; ++n) {
      const int size = n < 300 ? 24 : n < 450 ? 16 : 32;
      PixelMutation = n % 4 == 0;
      Mutate(range, size);
      const Snapshot mutated = Take(range);
      const MatchedState vouched = LastMatch;
      const int64_t skipping = RescorePass(range, MutatedEntry, size, v.weighted);
      const Snapshot skipped = Take(range);
      Restore(range, mutated);
      LastMatch.frames.reset();
      ASSERT_EQ(RescorePass(range, MutatedEntry, size, v.weighted), skipping) << "iteration " << n;
      ASSERT_EQ(Take(range), skipped) << "iteration " << n;
      Restore(range, mutated);
      LastMatch = vouched;
      Decide(RescorePass(range, MutatedEntry, size, v.weighted), v.colour, steps);
    }
  }
  EXPECT_GT(RescoreCellsSkipped() - skippedBefore, 4 * 600 * 2000 / 2);
}

namespace {

// What a rescoring pass after a change of entry m must leave, worked out cell by cell from the maps before it:
// a cell of m takes its nearest entry (the lowest index among equals), any other cell moves to m when m is at
// least as near as its own entry. The expected maps go to `expected`; returns the expected total.
int64_t ExpectedPass(const RunRange& range, int m, int size, int weighted, Snapshot& expected) {
  expected = Take(range);
  const int words = BlockWordsFor(range.colour);
  int64_t total = 0;
  for (size_t k = 0; k < expected.index.size(); ++k) {
    const int i = range.first * CellsPerFrame + int(k), within = i % CellsPerFrame;
    const int level = weighted ? CellWeightLevel(BlockWeights[i]) : 1;
    uint32_t block[ColourBlockWords];
    GatherCell(range.colour, i / CellsPerFrame, within / CellColumns, within % CellColumns, block);
    auto score = [&](int e) { return int32_t(WeightFactor(level, BlockDistanceScalar(block, Codebook + e * words, words))); };
    if (expected.index[k] == m) {
      expected.index[k] = 0;
      expected.error[k] = score(0);
      for (int e = 1; e < size; ++e)
        if (score(e) < expected.error[k]) expected.index[k] = e, expected.error[k] = score(e);
    } else if (score(m) <= expected.error[k]) {
      expected.index[k] = m;
      expected.error[k] = score(m);
    }
    total += expected.error[k];
  }
  return total;
}

}  // namespace

// The passes that take their cells from the entries' lists give exactly what the rule gives, worked out cell by
// cell, over many seeded runs in the four variants on 1, 4 and every thread: kept and undone mutations, an entry
// count that shrinks and grows without a new match, and full matches (which rewrite the maps, ties included)
// between passes; almost every pass uses the lists.
TEST_F(Rescoring, CellListsGiveExactlyTheRuleOverManySeeds) {
  struct Variant {
    int colour, weighted;
  };
  const int64_t listedBefore = RescoreListedPasses();
  int passes = 0;
  for (uint32_t seed = 0; seed < 6; ++seed) {
    for (Variant v : {Variant{0, 0}, Variant{0, 1}, Variant{1, 0}, Variant{1, 1}}) {
      ResetState();
      SetWorkerThreads(seed % 3 == 0 ? 1 : seed % 3 == 1 ? 4 : 0);
      SeedRandom(500 + seed);
      std::mt19937 rng(seed);
      FirstFrame = 1;
      FrameCount = 3;
      ColourMode = v.colour;
      AcceptanceMode = seed % 2 ? Acceptance::LateAcceptance : Acceptance::StepCounting;
      const RunRange range = RangeFromSettings();
      FillWorkFrames(range.first, range.count, v.colour, 600 + seed, 40, 9);
      if (v.weighted) FillWeights(range.first, range.count, 700 + seed);
      ExtractTrainingPool(range);
      const int words = BlockWordsFor(v.colour);
      for (int e = 0; e < 32; ++e)
        std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * 4);
      CurrentError = FullMatch(range, 24, v.weighted);
      SeedLahcHistory(CurrentError, 4);
      LahcMemory = 4;
      int steps = 0;
      for (int n = 0; n < 150; ++n) {
        const int size = n < 60 ? 24 : n < 100 ? 16 : 32;
        if (n == 120) CurrentError = FullMatch(range, size, v.weighted);
        if (n == 130) MatchAllFrames();  // the same maps but for ties, the total unchanged
        PixelMutation = rng() % 3 == 0;
        ExtractMode = 1 + int(rng() % 4);
        const Snapshot before = Take(range);
        Mutate(range, size);
        Snapshot expected;
        const int64_t total = ExpectedPass(range, MutatedEntry, size, v.weighted, expected);
        ASSERT_EQ(RescorePass(range, MutatedEntry, size, v.weighted), total) << seed << " iteration " << n;
        ASSERT_EQ(Take(range), expected) << seed << " iteration " << n;
        ++passes;
        if (!Decide(total, v.colour, steps)) {
          ASSERT_EQ(Take(range), before) << seed << " iteration " << n;
        }
      }
    }
  }
  SetWorkerThreads(0);
  EXPECT_GT(RescoreListedPasses() - listedBefore, passes * 9 / 10);
}
