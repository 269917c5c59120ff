// LBG passes: the averaging rule with the entry counted as its own member, unchosen entries, progress widths,
// and the parallel pass against a plain single-threaded reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/state.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using Lbg = LockedStateTest;

namespace {

uint32_t Uniform(int colour, int v) { return colour ? RgbWord(v, v, v) : 0x01010101u * uint32_t(v); }

void FillCell(int colour, int f, int r, int c, int v) {
  uint32_t* cell = WorkFrames + CellOffset(colour, f, r, c);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < (colour ? 8 : 2); ++x) cell[y * CellStride(colour) + x] = Uniform(colour, v);
}

// One LBG pass exactly as described: unpacked values, every entry its own first member; or with `median` the
// lower median of each value over the member cells, sorted, an entry without members keeping its value.
void ReferencePass(const RunRange& range, int size, int iterations, bool median = false) {
  const int colour = range.colour, values = 64 * (colour ? 3 : 1), words = BlockWordsFor(colour);
  std::vector<int64_t> book(size * values);
  auto valueOf = [&](const uint32_t* block, int k) -> int64_t {
    if (colour) return (block[k / 3] >> (16 - 8 * (k % 3))) & 255;
    return (block[k / 4] >> (24 - 8 * (k % 4))) & 255;
  };
  for (int e = 0; e < size; ++e)
    for (int k = 0; k < values; ++k) book[e * values + k] = valueOf(Codebook + e * words, k);
  for (int j = 0; j < iterations; ++j) {
    std::vector<std::vector<std::vector<int64_t>>> members(size);
    for (int f = range.first; f < range.first + range.count; ++f)
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) {
          uint32_t block[64];
          GatherCell(colour, f, r, c, block);
          std::vector<int64_t> cell(values);
          for (int k = 0; k < values; ++k) cell[k] = valueOf(block, k);
          int best = 0;
          int64_t bestD = -1;
          for (int e = 0; e < size; ++e) {
            int64_t d = 0;
            for (int k = 0; k < values; ++k) d += std::abs(cell[k] - book[e * values + k]);
            if (bestD < 0 || d < bestD) bestD = d, best = e;
          }
          members[best].push_back(cell);
        }
    for (int e = 0; e < size; ++e) {
      const int64_t n = int64_t(members[e].size());
      if (median && n == 0) continue;
      for (int k = 0; k < values; ++k) {
        std::vector<int64_t> column;
        for (const auto& cell : members[e]) column.push_back(cell[k]);
        if (median) {
          std::sort(column.begin(), column.end());
          book[e * values + k] = column[(n - 1) / 2];
        } else {
          book[e * values + k] = (book[e * values + k] + std::accumulate(column.begin(), column.end(), int64_t(0))) /
                                 (n + 1);
        }
      }
    }
  }
  for (int e = 0; e < size; ++e)
    for (int p = 0; p < words; ++p) {
      uint32_t w = 0;
      if (colour)
        w = RgbWord(int(book[e * values + p * 3]), int(book[e * values + p * 3 + 1]),
                    int(book[e * values + p * 3 + 2]));
      else
        for (int k = 0; k < 4; ++k) w = (w << 8) | uint32_t(book[e * values + p * 4 + k]);
      Codebook[e * words + p] = w;
    }
}

}  // namespace

TEST_F(Lbg, OwnValuePlusMembersAndUnchosenEntries) {
  // Entry 0 (10) has the member cells 20 and 21; the mean counts the entry itself, the median takes the lower
  // of the two middle values. Entry 1 takes every other cell, entry 2 none, entry 3 is beyond the size in use.
  struct Case {
    int update, entry0;
  };
  for (const Case& update : {Case{0, 17}, Case{1, 20}}) {
    for (int colour : {0, 1}) {
      ResetState();
      LbgIterations = 1;
      LbgUpdate = update.update;
      const RunRange range{0, 1, colour};
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) FillCell(colour, 0, r, c, 200);
      FillCell(colour, 0, 0, 0, 20);
      FillCell(colour, 0, 3, 7, 21);
      const int words = BlockWordsFor(colour);
      for (int w = 0; w < words; ++w) {
        Codebook[w] = Uniform(colour, 10);
        Codebook[words + w] = Uniform(colour, 200);
        Codebook[2 * words + w] = Uniform(colour, 100);
        Codebook[3 * words + w] = Uniform(colour, 7);
      }
      LbgPass(range, 3);
      for (int w = 0; w < words; ++w) {
        ASSERT_EQ(Codebook[w], Uniform(colour, update.entry0)) << update.update;
        ASSERT_EQ(Codebook[words + w], Uniform(colour, 200));
        ASSERT_EQ(Codebook[2 * words + w], Uniform(colour, 100));
        ASSERT_EQ(Codebook[3 * words + w], Uniform(colour, 7));
      }
      EXPECT_EQ(StatusField(5), "0");
    }
  }
}

TEST_F(Lbg, ProgressWidths) {
  EXPECT_EQ(LbgProgressWidth(100), 5);
  EXPECT_EQ(LbgProgressWidth(1), 649);
  EXPECT_EQ(LbgProgressWidth(32), 19);
  EXPECT_EQ(LbgProgressWidth(400), 2);
}

TEST_F(Lbg, ParallelPassEqualsThePlainMethod) {
  for (int colour : {0, 1}) {
    ResetState();
    SeedRandom(9);
    const RunRange range{4, 2, colour};
    FillWorkFrames(4, 2, colour, 31, 16, 20);
    ExtractTrainingPool(range);
    const int words = BlockWordsFor(colour);
    for (int e = 0; e < 20; ++e)
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * 4);
    std::vector<uint32_t> start(Codebook, Codebook + MaxEntries * ColourBlockWords);
    LbgIterations = 3;
    LbgPass(range, 20);
    std::vector<uint32_t> ours(Codebook, Codebook + MaxEntries * ColourBlockWords);
    std::memcpy(Codebook, start.data(), sizeof(Codebook));
    ReferencePass(range, 20, 3);
    EXPECT_EQ(ours, std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords)) << colour;
    EXPECT_NE(ours, start);
    EXPECT_EQ(StatusField(5), "2");
  }
}

// The median update on real-looking cells (many even member counts, so many ties between two middle values),
// with an entry that doubles entry 0 (it loses every tie, so it starts without members) and one no cell is near.
TEST_F(Lbg, MedianPassEqualsABruteForceMedian) {
  for (int colour : {0, 1}) {
    ResetState();
    SeedRandom(5);
    LbgUpdate = 1;
    const RunRange range{1, 2, colour};
    FillWorkFrames(1, 2, colour, 77, 10, 6);
    ExtractTrainingPool(range);
    const int words = BlockWordsFor(colour), size = 16;
    for (int e = 0; e < size; ++e)
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * 4);
    std::memcpy(Codebook + 7 * words, Codebook, words * 4);
    for (int w = 0; w < words; ++w) Codebook[15 * words + w] = w % 2 ? 0 : colour ? 0xFFFFFFu : 0xFF00FF00u;
    std::vector<uint32_t> start(Codebook, Codebook + MaxEntries * ColourBlockWords);
    LbgIterations = 4;
    LbgPass(range, size);
    std::vector<uint32_t> ours(Codebook, Codebook + MaxEntries * ColourBlockWords);
    std::memcpy(Codebook, start.data(), sizeof(Codebook));
    ReferencePass(range, size, 4, true);
    EXPECT_EQ(ours, std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords)) << colour;
    EXPECT_NE(ours, start);
    EXPECT_TRUE(std::equal(start.begin() + 15 * words, start.begin() + 16 * words, ours.begin() + 15 * words));
  }
}
