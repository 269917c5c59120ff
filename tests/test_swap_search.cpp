// The swap search: its exact change of the total against full matches, its tables against a fresh match after
// its steps, and a seeded run with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/swap_search.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using SwapSearchTest = StateTest;

namespace {

constexpr int kSize = 12;

// The reference value: a full match against the codebook as it stands at the call.
int64_t Matched(const RunRange& range, int weighted) {
  return MatchFrames(range.first, range.count, range.colour, weighted, kSize);
}

}  // namespace

TEST_F(SwapSearchTest, DeltaAndTotalEqualFullMatches) {
  // SwapStep aborts unless the calling thread holds StateLock.
  const StateGuard held(StateLock);
  for (int colour : {0, 1})
    for (int weighted : {0, 1}) {
      const RunRange range = SmallPool(colour, weighted, kSize, 17);
      // SmallPool has just replaced frames and codebook, so tables from the previous case no
      // longer fit.
      ForgetSwapTables();
      const int words = BlockWordsFor(colour);
      const int64_t before = Matched(range, weighted);
      EXPECT_EQ(SwapTotal(range, kSize, weighted), before);
      for (int k = 0; k < 6; ++k) {
        // Gives the entries 0, 5, 10, 3, 8 and 1, so no entry is tried twice.
        const int entry = (k * 5) % kSize;
        std::vector<uint32_t> block(words), old(Codebook + entry * words, Codebook + (entry + 1) * words);
        GatherCell(colour, k % 2, (k * 11 + 3) % CellRows, (k * 17 + 20) % CellColumns, block.data());
        if (k == 5) block = std::vector<uint32_t>(Codebook, Codebook + words);  // a copy of entry 0
        // Must come before the codebook is written: the delta is predicted from the old entry,
        // then compared with a real match.
        const int64_t delta = SwapDelta(range, kSize, weighted, block.data(), entry);
        std::memcpy(Codebook + entry * words, block.data(), words * sizeof(uint32_t));
        EXPECT_EQ(delta, Matched(range, weighted) - before) << colour << weighted << " swap " << k;
        // Putting the entry back keeps `before` valid for the next swap.
        std::memcpy(Codebook + entry * words, old.data(), words * sizeof(uint32_t));
      }
      SeedRandom(9);
      int gains = 0;
      for (int step = 0; step < 40; ++step) {
        const int64_t total = SwapTotal(range, kSize, weighted);
        const bool gained = SwapStep(range, kSize, weighted);
        gains += gained;
        // A step reports a gain exactly when the total fell; an unchanged total must return false.
        EXPECT_EQ(SwapTotal(range, kSize, weighted) < total, gained);
        EXPECT_EQ(SwapTotal(range, kSize, weighted), Matched(range, weighted)) << colour << weighted << step;
      }
      // Without a single gain the loop would only have tested steps that left the total alone.
      EXPECT_GT(gains, 0) << colour << weighted;
    }
}

// SwapSearch goes in by reference: the helper sets it to 1, 1 and 0 for its three runs in each
// packing.
TEST_F(SwapSearchTest, SeededRunWithSwapSearchIsRepeatable) { ExpectSearchRepeatsAndLowers(SwapSearch, 300); }
