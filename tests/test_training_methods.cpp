// Training methods beside the defaults: k-means++ seeding, the median LBG update, keeping the best codebook of
// a run and the mutations aimed at the error; and the seeded default run, which these must leave as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "app/state.h"
#include "matching/match.h"
#include "optimizer/optimizer.h"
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
    ResetState();
    FillSourceFrames(0, 3, 5, 24, 12);
    std::memcpy(LoadedFrames, SourceFrames, sizeof(uint32_t) * 3 * FramePixels);
    ColorMode = expected.colour;
    FrameCount = 3;
    CodebookSize = 40;
    LbgIterations = 3;
    LbgPasses = 2;
    UpdateInterval = 400;
    SeedRandom(2024);
    BeginRun();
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
