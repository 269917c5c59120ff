// Training-block extraction against a plain linear scan, and its edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state.h"
#include "core/status.h"
#include "matching/canvases.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/training_pool.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using TrainingPoolTest = LockedStateTest;

namespace {

// The reference: every cell in frame, row, column order, compared with every pool block so far.
std::vector<uint32_t> LinearScanPool(const RunRange& range) {
  const int words = BlockWordsFor(range.colour);
  std::vector<uint32_t> pool;
  std::vector<uint32_t> block(words);
  for (int f = range.first; f < range.first + range.count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        GatherCell(range.colour, f, r, c, block.data());
        bool found = false;
        // Stepping by whole blocks and stopping at the first match keeps a repeated cell out of
        // the pool, so each block stands where its content first occurred. Pool order is therefore
        // part of what the tests compare.
        for (size_t b = 0; b < pool.size() && !found; b += words)
          found = BlockDistanceScalar(pool.data() + b, block.data(), words) == 0;
        if (!found) pool.insert(pool.end(), block.begin(), block.end());
      }
    }
  }
  return pool;
}

std::vector<uint32_t> Pool(int colour) {
  const int words = BlockWordsFor(colour);
  // Copies the filled part of the pool, so a result can be kept while a later extraction
  // overwrites TrainingPool. The cast makes the word offset a 64-bit product.
  return std::vector<uint32_t>(TrainingPool, TrainingPool + int64_t(TrainingPoolCount) * words);
}

}  // namespace

TEST_F(TrainingPoolTest, SameBlocksInTheSameOrderAsALinearScan) {
  for (int colour : {0, 1}) {
    for (int noise : {0, 2, 40}) {
      RunRange range{5, 3, colour};
      FillWorkFrames(range.first, range.count, colour, 11 + noise, 20, noise);
      ExtractTrainingPool(range);
      std::vector<uint32_t> expected = LinearScanPool(range);
      EXPECT_GT(expected.size(), 0u);
      EXPECT_EQ(Pool(colour), expected) << "colour " << colour << " noise " << noise;
      EXPECT_EQ(StatusField(8), "Blocks Extracted:" + std::to_string(TrainingPoolCount));
    }
  }
}

TEST_F(TrainingPoolTest, BlackFramesIdenticalFramesAndEqualLumas) {
  // Nothing has filled these frames in this test, so all 4 * 1000 cells are equal and collapse
  // into one block.
  ExtractTrainingPool({0, 4, 1});
  EXPECT_EQ(TrainingPoolCount, 1);

  FillWorkFrames(10, 1, 1, 5);
  std::memcpy(WorkFrames + 11 * FramePixels, WorkFrames + 10 * FramePixels, sizeof(uint32_t) * FramePixels);
  ExtractTrainingPool({10, 1, 1});
  std::vector<uint32_t> single = Pool(1);
  // Frame 11 repeats frame 10 word for word, so the longer range may neither add a block nor
  // change the order.
  ExtractTrainingPool({10, 2, 1});
  EXPECT_EQ(Pool(1), single);

  // Cells whose RGB pixels differ but whose lumas agree (26) are one grey block.
  for (int i = 0; i < FramePixels; ++i)
    SourceFrames[20 * FramePixels + i] = (i / 8) % 2 ? RgbWord(100, 0, 0) : RgbWord(0, 51, 0);
  // The stripes are 8 pixels wide and a row holds 40 of them, an even number, so every cell is
  // wholly one of the two colours. PrepareFrame has to run before the extraction, which reads the
  // prepared frame and not SourceFrames.
  ColourMode = 0;
  PrepareFrame(20);
  ExtractTrainingPool({20, 1, 0});
  EXPECT_EQ(TrainingPoolCount, 1);
}

TEST_F(TrainingPoolTest, ProgressOnlyForMoreThanTenFrames) {
  unsigned before = ProgressCanvas.version;
  ClearProgressStrip();
  // What a single clear adds to the version is measured rather than assumed, and serves as the
  // yardstick for both runs below.
  const unsigned clearOnly = ProgressCanvas.version - before;
  // Ten frames: only the final clear touches the strip.
  before = ProgressCanvas.version;
  ExtractTrainingPool({0, 10, 0});
  EXPECT_EQ(ProgressCanvas.version - before, clearOnly);
  before = ProgressCanvas.version;
  ExtractTrainingPool({0, 11, 0});
  EXPECT_GT(ProgressCanvas.version - before, clearOnly);
  // White at the corner shows that the strip was cleared again after the progress had been drawn.
  EXPECT_EQ(ProgressCanvas.Get(0, 0), 0xFFFFFFu);
}

TEST_F(TrainingPoolTest, TwoHundredFiftySixDistinctFramesFillThePool) {
  // Every cell of every frame distinct: a counter in the first two words of each grey block.
  for (int f = 0; f < MaxFrames; ++f)
    for (int r = 0; r < CellRows; ++r)
      for (int c = 0; c < CellColumns; ++c) {
        uint32_t* cell = WorkFrames + CellOffset(0, f, r, c);
        // The pair (frame, cell number) is unique: r * 40 + c runs from 0 to 24 * 40 + 39 = 999
        // within each frame.
        cell[0] = uint32_t(f);
        cell[1] = uint32_t(r * 40 + c);
      }
  ExtractTrainingPool({0, 256, 0});
  EXPECT_EQ(TrainingPoolCount, MaxTrainingBlocks);
  // 256 frames of 1000 cells fill the pool exactly. The last block must be cell 999 of frame 255,
  // which shows that nothing was dropped or moved at the limit.
  EXPECT_EQ(TrainingPool[(MaxTrainingBlocks - 1) * 16], 255u);
  EXPECT_EQ(TrainingPool[(MaxTrainingBlocks - 1) * 16 + 1], 999u);
}
