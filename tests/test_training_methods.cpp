// Training methods beside the defaults: k-means++ seeding, the median LBG update, keeping the best codebook of
// a run and the mutations aimed at the error; and the seeded default run, which these must leave as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/seeding.h"
#include "optimizer/training_pool.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using TrainingMethods = StateTest;

namespace {

uint64_t Fingerprint(const uint32_t* words, int n) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ words[i]) * 1099511628211ull;
  return h;
}

}  // namespace

// A seeded run with the default methods (random pool seeding, the mean LBG update, LBG passes during the run)
// draws the same sequence and ends with the same codebook as it always has.
TEST_F(TrainingMethods, SeededDefaultRunIsUnchanged) {
  struct Expected {
    int colour;
    uint64_t codebook;
    int64_t error;
  };
  for (const Expected& expected : {Expected{0, 7794323346716334845ull, 792187}, Expected{1, 9310373564374161984ull, 2716140}}) {
    BeginSeededRun({.frames = 3, .pixels = 5, .patterns = 24, .noise = 12, .colour = expected.colour, .entries = 40,
                    .lbgIterations = 3, .draws = 2024},
                   [] {
                     LbgPasses = 2;
                     UpdateInterval = 400;
                   });
    RunIterations(1000);
    const int64_t error = CurrentError;
    EndRun();
    EXPECT_EQ(Fingerprint(Codebook, MaxEntries * ColourBlockWords), expected.codebook) << expected.colour;
    EXPECT_EQ(error, expected.error) << expected.colour;
  }
}

namespace {

std::vector<uint32_t> Entry(int colour, int e) {
  const int words = BlockWordsFor(colour);
  return std::vector<uint32_t>(Codebook + e * words, Codebook + (e + 1) * words);
}

std::set<std::vector<uint32_t>> PoolBlocks(int colour) {
  const int words = BlockWordsFor(colour);
  std::set<std::vector<uint32_t>> pool;
  for (int b = 0; b < TrainingPoolCount; ++b)
    pool.insert(std::vector<uint32_t>(TrainingPool + int64_t(b) * words, TrainingPool + int64_t(b + 1) * words));
  return pool;
}

}  // namespace

TEST_F(TrainingMethods, KMeansPlusPlusSeedingIsSeededAndPicksDistinctPoolBlocks) {
  const StateGuard held(StateLock);
  for (int colour : {0, 1}) {
    ResetState();
    const RunRange range{0, 2, colour};
    FillWorkFrames(0, 2, colour, 11, 40, 8);
    ExtractTrainingPool(range);
    ASSERT_GT(TrainingPoolCount, 64);
    const std::set<std::vector<uint32_t>> pool = PoolBlocks(colour);
    SeedRandom(3);
    SeedKMeansPlusPlus(colour, 64);
    const std::vector<uint32_t> first(Codebook, Codebook + MaxEntries * ColourBlockWords);
    std::set<std::vector<uint32_t>> chosen;
    for (int e = 0; e < 64; ++e) {
      EXPECT_TRUE(pool.count(Entry(colour, e))) << e;
      chosen.insert(Entry(colour, e));
    }
    EXPECT_EQ(chosen.size(), 64u) << "distinct pool blocks";
    EXPECT_EQ(Entry(colour, 64), std::vector<uint32_t>(BlockWordsFor(colour), 0u)) << "entries beyond the size stay";

    SeedRandom(3);
    SeedKMeansPlusPlus(colour, 64);
    EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), first);
    SeedRandom(4);
    SeedKMeansPlusPlus(colour, 64);
    EXPECT_NE(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), first);
  }
}

// A pool smaller than the codebook: every pool block once, then repeats.
TEST_F(TrainingMethods, KMeansPlusPlusTakesTheWholeSmallPoolFirst) {
  const StateGuard held(StateLock);
  ResetState();
  const RunRange range{0, 1, 1};
  FillWorkFrames(0, 1, 1, 5, 6, 0);
  ExtractTrainingPool(range);
  const int count = TrainingPoolCount;
  ASSERT_LT(count, 40);
  SeedRandom(8);
  SeedKMeansPlusPlus(1, 40);
  std::set<std::vector<uint32_t>> chosen;
  for (int e = 0; e < count; ++e) chosen.insert(Entry(1, e));
  EXPECT_EQ(chosen, PoolBlocks(1));
  for (int e = count; e < 40; ++e) EXPECT_TRUE(chosen.count(Entry(1, e))) << e;
}

namespace {

// A run over two frames whose maps are up to date, for the aimed mutations to read.
RunRange StartedRun(int colour) {
  const RunRange range = BeginSeededRun({.frames = 2, .pixels = 21, .patterns = 30, .noise = 25, .colour = colour,
                                         .entries = 24, .lbgIterations = 2, .draws = 6});
  RunIterations(30);
  return range;
}

// The lower median of each value over the cells of the range that use `entry`, sorted.
std::vector<uint32_t> BruteForceMedian(const RunRange& range, int entry) {
  const int colour = range.colour, words = BlockWordsFor(colour);
  std::vector<std::vector<uint32_t>> cells;
  for (int f = range.first; f < range.first + range.count; ++f)
    for (int i = 0; i < CellsPerFrame; ++i)
      if (IndexMap[f * CellsPerFrame + i] == entry) {
        std::vector<uint32_t> block(words);
        GatherCell(colour, f, i / 40, i % 40, block.data());
        cells.push_back(block);
      }
  std::vector<uint32_t> median(words, 0);
  for (int w = 0; w < words; ++w)
    for (int shift = 0; shift < 32; shift += 8) {
      std::vector<uint32_t> column;
      for (const auto& block : cells) column.push_back((block[w] >> shift) & 255);
      std::sort(column.begin(), column.end());
      median[w] |= column[(column.size() - 1) / 2] << shift;
    }
  return median;
}

}  // namespace

TEST_F(TrainingMethods, RefitMutationSetsAnEntryToTheMedianOfItsCells) {
  for (int colour : {0, 1}) {
    const RunRange range = StartedRun(colour);
    std::unique_lock<TicketLock> held(StateLock);  // the mutation and its undo run as in an iteration
    RefitShare = 100;
    const std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
    const std::vector<int32_t> map(IndexMap, IndexMap + 2 * CellsPerFrame);
    Mutate(range, CodebookSize);
    const int e = MutatedEntry;
    EXPECT_EQ(Entry(colour, e), BruteForceMedian(range, e)) << colour;
    EXPECT_NE(Entry(colour, e), std::vector<uint32_t>(before.begin() + e * BlockWordsFor(colour),
                                                      before.begin() + (e + 1) * BlockWordsFor(colour)));
    EXPECT_TRUE(std::count(map.begin(), map.end(), e) > 0) << "an entry that cells use";
    UndoMutation(colour);
    EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), before);
    held.unlock();
    EndRun();
  }
}

// The moved entry sits at the median of the cells that the block of a badly served cell wins (its distance to
// them at most their error).
TEST_F(TrainingMethods, RelocateMutationMovesAnEntryOntoTheCellsABadCellWouldWin) {
  for (int colour : {0, 1}) {
    const RunRange range = StartedRun(colour);
    std::unique_lock<TicketLock> held(StateLock);  // the mutation and its undo run as in an iteration
    RelocateShare = 100;
    const int words = BlockWordsFor(colour), cells = 2 * CellsPerFrame;
    const std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
    std::vector<std::vector<uint32_t>> blocks(cells, std::vector<uint32_t>(words));
    for (int i = 0; i < cells; ++i) GatherCell(colour, i / CellsPerFrame, (i % CellsPerFrame) / 40, i % 40, blocks[i].data());
    Mutate(range, CodebookSize);
    const std::vector<uint32_t> moved = Entry(colour, MutatedEntry);
    bool found = false;
    for (int worst = 0; worst < cells && !found; ++worst) {
      if (CellError[worst] == 0) continue;
      // The won cells' median, computed as the refit test does, by giving them a private entry number.
      std::vector<int32_t> map(IndexMap, IndexMap + cells);
      for (int i = 0; i < cells; ++i)
        IndexMap[i] = BlockDistanceWords(blocks[i].data(), blocks[worst].data(), words) <= CellError[i] ? -7 : map[i];
      found = BruteForceMedian(range, -7) == moved;
      std::copy(map.begin(), map.end(), IndexMap);
    }
    EXPECT_TRUE(found) << colour;
    UndoMutation(colour);
    EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), before);
    held.unlock();
    EndRun();
  }
}

// Late acceptance with a long memory keeps many worse totals: the run's last codebook is not its best. With
// "Keep best codebook" the same seeded run ends with the best one, its maps rebuilt.
TEST_F(TrainingMethods, KeepBestEndsTheRunWithTheBestCodebookSeen) {
  for (int keep : {0, 1}) {
    const RunRange range = BeginSeededRun({.frames = 1, .pixels = 9, .patterns = 30, .noise = 25, .colour = 0,
                                           .entries = 16, .lbgIterations = 2, .draws = 12},
                                          [&] {
                                            AcceptanceMode = Acceptance::LateAcceptance;
                                            LahcMemory = 400;
                                            KeepBest = keep;
                                          });
    int64_t best = CellErrorSum(range);
    std::vector<uint32_t> bestCodebook(Codebook, Codebook + MaxEntries * ColourBlockWords);
    for (int i = 0; i < 600; ++i) {
      RunIteration();
      if (CellErrorSum(range) < best) {
        best = CellErrorSum(range);
        bestCodebook.assign(Codebook, Codebook + MaxEntries * ColourBlockWords);
      }
    }
    const int64_t last = CellErrorSum(range);
    EndRun();
    if (!keep) {
      ASSERT_GT(last, best) << "the fixture must end worse than its best";
      EXPECT_EQ(MatchAllFrames(), last);
      continue;
    }
    EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), bestCodebook);
    EXPECT_EQ(CellErrorSum(range), best);
    EXPECT_EQ(MatchAllFrames(), best);
  }
}
