// The optimizer's random generator, the acceptance rules with the late-acceptance ring, and the pixel-error
// status text.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/state.h"
#include "optimizer/acceptance.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "support/state_fixture.h"

using TrainingRules = LockedStateTest;

TEST_F(TrainingRules, RandomIsSeededUniformAndInclusive) {
  SeedRandom(7);
  std::vector<uint32_t> first;
  for (int i = 0; i < 100; ++i) first.push_back(RandomUpTo(1000));
  SeedRandom(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomUpTo(1000), first[i]);

  int counts[3] = {};
  for (int i = 0; i < 30000; ++i) {
    uint32_t v = RandomUpTo(2);
    ASSERT_LE(v, 2u);
    ++counts[v];
  }
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
  EXPECT_EQ(RandomUpTo(0), 0u);
  bool topBit = false;
  for (int i = 0; i < 64; ++i) topBit |= (RandomUpTo(0xFFFFFFFF) >> 31) != 0;
  EXPECT_TRUE(topBit);
}

TEST_F(TrainingRules, LateAcceptanceWithMemoryThree) {
  // Records 100, 90, 80 at positions 0..2 with LahcIndex 0.
  SeedLahcHistory(100, 1);
  LahcMemory = 1;
  AppendLahcRecord(90);
  AppendLahcRecord(80);
  LahcMemory = 3;
  LahcIndex = 0;
  CurrentError = 80;

  EXPECT_TRUE(LateAcceptance(85));  // above the newest record (80) but below the oldest (100)
  EXPECT_EQ(LahcRecord(3), 85);
  EXPECT_EQ(LahcIndex, 1);
  EXPECT_EQ(CurrentError, 85);
  // Now records 1 (90) and 3 (85) are compared.
  EXPECT_FALSE(LateAcceptance(90));
  EXPECT_TRUE(LateAcceptance(89));
  EXPECT_EQ(LahcRecord(4), 89);

  SeedLahcHistory(50, 3);
  CurrentError = 50;
  EXPECT_FALSE(LateAcceptance(50));  // equal to both compared records
  EXPECT_EQ(LahcIndex, 0);
  EXPECT_EQ(CurrentError, 50);
}

TEST_F(TrainingRules, StepCountingWithBoundaryThree) {
  struct Step {
    int64_t candidate;
    bool kept;
    int64_t errorAfter;
    int stepsAfter;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{990, true, 1000, 1}, {1000, false, 1000, 1}, {995, true, 1000, 2}, {980, true, 980, 0}},
      {{990, true, 1000, 1}, {999, true, 1000, 2}, {1000, false, 1000, 2}, {985, true, 985, 0}, {985, false, 985, 0}},
  };
  BoundaryValue = 3;
  for (const auto& sequence : sequences) {
    CurrentError = 1000;
    int steps = 0;
    for (const Step& s : sequence) {
      EXPECT_EQ(StepCounting(s.candidate, steps), s.kept) << s.candidate;
      EXPECT_EQ(CurrentError, s.errorAfter) << s.candidate;
      EXPECT_EQ(steps, s.stepsAfter) << s.candidate;
    }
  }
  BoundaryValue = 1;  // the standard hill climb: ties rejected, every improvement renews the bound
  CurrentError = 500;
  int steps = 0;
  EXPECT_FALSE(StepCounting(500, steps));
  EXPECT_TRUE(StepCounting(499, steps));
  EXPECT_EQ(CurrentError, 499);
}

// The ring must answer every comparison as a flat history of 100,000,001 records would, also when
// "LAHC Memory" changes during the run and long after the ring has wrapped.
TEST_F(TrainingRules, LateAcceptanceRingMatchesAFlatHistory) {
  std::vector<int64_t> flat(400000, 0);
  int64_t flatIndex = 0, flatError = 0;
  std::mt19937 rng(3);
  const int startMemory = 512;
  LahcMemory = startMemory;
  int64_t start = 1000000;
  SeedLahcHistory(start, startMemory);
  for (int p = 0; p < startMemory; ++p) flat[p] = start;
  flatError = start;
  CurrentError = start;
  int64_t level = start;
  for (int step = 0; step < 200000; ++step) {
    if (rng() % 5000 == 0) LahcMemory = 1 + int(rng() % 8192);
    const int64_t memory = LahcMemory;
    if (rng() % 700 == 0) {  // an LBG pass records its total
      level -= 3;
      AppendLahcRecord(level);
      flat[memory + flatIndex] = level;
      ++flatIndex;
      continue;
    }
    int64_t candidate = level + int64_t(rng() % 200) - 120;
    bool expected = candidate < flat[flatIndex + memory - 1] || candidate < flat[flatIndex];
    if (expected) {
      flat[memory + flatIndex] = candidate;
      flatError = candidate;
      ++flatIndex;
      level = candidate;
    }
    ASSERT_EQ(LateAcceptance(candidate), expected) << "step " << step;
    ASSERT_EQ(LahcIndex, flatIndex);
    ASSERT_EQ(CurrentError, flatError);
    if (step % 997 == 0) {
      for (int64_t p = flatIndex; p < flatIndex + 8192; ++p) ASSERT_EQ(LahcRecord(p), flat[p]) << p;
    }
  }
  EXPECT_GT(LahcIndex, 3 * LahcRingSize);
}

TEST_F(TrainingRules, PixelErrorText) {
  EXPECT_EQ(PixelErrorText(2 * 64000 * 3, 2, 1), "1");
  EXPECT_EQ(PixelErrorText(96000, 1, 0), "1.5");
  EXPECT_EQ(PixelErrorText(1, 1, 0), "0.000015625");
  EXPECT_EQ(PixelErrorText(0, 3, 1), "0");
}
