// Block distance, weight factor, nearest-entry search and the full matches against a brute-force reference that
// reads pixels straight from the frame layout.
#include <random>
#include <vector>

#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

using Matching = StateTest;

// Byte values from a narrow range make equal distances (and so tie-breaks) common.
uint32_t RandomWord(std::mt19937& rng, int colour, int spread) {
  // Both ends are inclusive, so a spread of 3 gives four byte values, 0 to 3.
  std::uniform_int_distribution<int> byte(0, spread);
  uint32_t w = 0;
  // A colour word is one pixel with three channels and its top byte stays 0. A grey word is four
  // pixels, one per byte, so all four bytes are filled.
  for (int k = 0; k < (colour ? 3 : 4); ++k) w |= uint32_t(byte(rng)) << (8 * k);
  return w;
}

// Only frames first to first + count - 1 are written; the rest keep what the state reset left
// there.
void FillFrames(std::mt19937& rng, int colour, int first, int count, int spread) {
  const int words = FrameWordsFor(colour);
  for (int f = first; f < first + count; ++f)
    for (int i = 0; i < words; ++i) WorkFrames[int64_t(f) * words + i] = RandomWord(rng, colour, spread);
}

// The whole codebook is filled, beyond CodebookSize too, so a search that ran past the size in use
// could pick a better entry there and fail the comparison.
void FillCodebook(std::mt19937& rng, int colour, int spread) {
  for (uint32_t& w : Codebook) w = RandomWord(rng, colour, spread);
}

// Pixel (x, y) of frame f as one value per channel, read from the packing's layout.
int Channel(int colour, int f, int x, int y, int k) {
  if (colour) return (WorkFrames[int64_t(f) * FramePixels + y * 320 + x] >> (8 * k)) & 255;
  // Grey rows are 80 words and the leftmost pixel sits in the top byte: x = 5 is in word 1 and is
  // shifted down by 8 * (3 - 1) = 16 bits. The channel number k plays no part here.
  return (WorkFrames[int64_t(f) * GreyFrameWords + y * 80 + x / 4] >> (8 * (3 - x % 4))) & 255;
}
// Entries use the same packing as frames but are contiguous: a colour entry has 64 words in rows
// of 8, a grey entry 16 words in rows of 2.
int EntryChannel(int colour, int e, int x, int y, int k) {
  if (colour) return (Codebook[e * 64 + y * 8 + x] >> (8 * k)) & 255;
  return (Codebook[e * 16 + y * 2 + x / 4] >> (8 * (3 - x % 4))) & 255;
}

// Sums absolute differences over 64 pixels. The largest result is 64 * 3 * 255 = 48960 in colour
// and 64 * 255 = 16320 in grey.
int64_t ReferenceDistance(int colour, int f, int r, int c, int e) {
  int64_t d = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < (colour ? 3 : 1); ++k)
        d += std::abs(Channel(colour, f, 8 * c + x, 8 * r + y, k) - EntryChannel(colour, e, x, y, k));
  return d;
}

int64_t ReferenceScore(int colour, int weighted, int f, int r, int c, int e) {
  int64_t d = ReferenceDistance(colour, f, r, c, e);
  if (!weighted) return d;
  int w = BlockWeights[f * 1000 + r * 40 + c];
  // Integer division drops the half, so distances 6 and 7 both score 3. Scores must therefore be
  // compared after weighting, not before, or ties would resolve differently.
  if (w == 0) return d / 2;
  if (w == 2) return d * 2;
  if (w >= 3) return d * 4;
  return d;
}

// The strict comparison keeps the lowest entry among equal scores, which is the tie rule the real
// search is held to. The largest score, 4 * 48960 = 195840, fits the 32-bit field.
Candidate ReferenceNearest(int colour, int weighted, int size, int f, int r, int c) {
  Candidate best{0, int32_t(ReferenceScore(colour, weighted, f, r, c, 0))};
  for (int e = 1; e < size; ++e) {
    int32_t s = int32_t(ReferenceScore(colour, weighted, f, r, c, e));
    if (s < best.score) best = {e, s};
  }
  return best;
}

// Runs `check` once per kernel level this CPU has (AVX2, SSE2, scalar), leaving the best level in use after.
template <typename Check>
void ForEveryKernel(Check check) {
  // Counting down relies on the levels being consecutive integers with SimdScalar the lowest. The
  // level is shared state, so it is put back at the end. A failed ASSERT inside the callback
  // returns from the callback only, so the loop goes on and the level is still restored.
  for (int level = CpuSimdLevel(); level >= SimdScalar; --level) {
    UseSimdLevel(level);
    check(level);
  }
  UseSimdLevel(CpuSimdLevel());
}

TEST(BlockDistance, EveryKernelEqualsTheScalarReferenceOnRandomBlocks) {
  std::mt19937 rng(7);
  uint32_t a[64], b[64];
  // 16 and 64 are the word counts of grey and colour blocks. 7 and 1 are not multiples of four or
  // eight words, so words left over after whole vectors are checked as well.
  for (int words : {16, 64, 7, 1}) {
    for (int trial = 0; trial < 2000; ++trial) {
      for (int i = 0; i < 64; ++i) {
        a[i] = trial % 3 ? rng() : RandomWord(rng, words == 64, 255);
        // Every fifth trial makes b all zeros when the trial number is even and all ones when it
        // is odd, which brings in extreme differences that random words seldom reach.
        b[i] = trial % 5 ? rng() : 0xFFFFFFFFu * (trial & 1);
      }
      const int64_t reference = BlockDistanceScalar(a, b, words);
      ForEveryKernel([&](int level) { ASSERT_EQ(BlockDistanceWords(a, b, words), reference) << level << words; });
    }
  }
  uint32_t zero[64] = {}, ones[64];
  for (uint32_t& w : ones) w = 0xFFFFFFFFu;
  // Every byte counts here, the top one included: 64 words * 4 bytes * 255 = 65280, more than a
  // real colour block can reach.
  ForEveryKernel([&](int level) { EXPECT_EQ(BlockDistanceWords(zero, ones, 64), 64 * 4 * 255) << level; });
}

// Cells read in place from a frame (rows 80 or 320 words apart) against contiguous blocks, with limits: every
// kernel is exact up to its limit and above it beyond; and the nearest-entry search picks the same winner
// with the same score at every kernel level, weights and ties included.
TEST(BlockDistance, EveryKernelBoundsAndSearchesAlike) {
  std::mt19937 rng(11);
  std::vector<uint32_t> frame(FramePixels);
  std::vector<uint32_t> codebook(MaxEntries * ColourBlockWords);
  Candidate table[MaxEntries];
  for (int colour : {0, 1}) {
    const int words = BlockWordsFor(colour), stride = colour ? 320 : 80, rowWords = colour ? 8 : 2;
    for (int trial = 0; trial < 300; ++trial) {
      // A spread of 3 makes small distances and many ties, and 255 makes large distances. The
      // trials alternate between them.
      const int spread = trial % 2 ? 255 : 3;
      for (uint32_t& w : frame) w = RandomWord(rng, colour, spread);
      for (uint32_t& w : codebook) w = RandomWord(rng, colour, spread);
      // Row and column advance together and wrap separately: trial 41 reads row 16, column 1,
      // which in grey starts at word 16 * 8 * 80 + 2 = 10242.
      const uint32_t* cell = frame.data() + (trial % 25) * 8 * stride + (trial % 40) * rowWords;
      uint32_t block[64];
      // Gathers the cell's scattered rows into one contiguous block, because the scalar distance
      // and the entry search take contiguous words.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < rowWords; ++x) block[y * rowWords + x] = cell[y * stride + x];
      const int64_t exact = BlockDistanceScalar(block, codebook.data(), words);
      // With full-range bytes the mean difference is about 85, so distances centre near 5440 in
      // grey and 16320 in colour. Limits up to 9000 and 30000 therefore fall on both sides of the
      // exact value.
      const int64_t limit = int64_t(rng() % (colour ? 30000 : 9000));
      // Weights run from 0 to 3 and sizes from 2 to 256.
      const int weight = int(rng() % 4), size = 2 + int(rng() % 255);
      UseSimdLevel(SimdScalar);
      const Candidate reference = FindNearestEntry(block, codebook.data(), colour, weight, size, table);
      ForEveryKernel([&](int level) {
        ASSERT_EQ(CellDistanceWithin(cell, stride, codebook.data(), colour, INT64_MAX), exact) << level;
        // Over the limit the exact distance is not promised, only a result greater than the limit,
        // so a caller must not use such a value as a distance.
        const int64_t bounded = CellDistanceWithin(cell, stride, codebook.data(), colour, limit);
        if (exact <= limit)
          ASSERT_EQ(bounded, exact) << level;
        else
          ASSERT_GT(bounded, limit) << level;
        const Candidate best = FindNearestEntry(block, codebook.data(), colour, weight, size, table);
        ASSERT_EQ(best.entry, reference.entry) << level << " colour " << colour << " trial " << trial;
        ASSERT_EQ(best.score, reference.score) << level << " colour " << colour << " trial " << trial;
      });
    }
  }
}

TEST_F(Matching, OneStepDifferenceOnEveryPixelIsDistance64) {
  for (int colour : {0, 1}) {
    ColourMode = colour;
    const int words = BlockWordsFor(colour);
    for (int y = 0; y < 8; ++y)
      for (int h = 0; h < words / 8; ++h) {
        uint32_t base = colour ? RgbWord(100, 50, 20) : 0x10203040u;
        const int cell = colour ? 2560 * 3 + 8 * 5 + y * 320 : 640 * 3 + 2 * 5 + y * 80;
        WorkFrames[int64_t(2) * FrameWordsFor(colour) + cell + h] = base;
        Codebook[9 * words + y * (words / 8) + h] = colour ? base + 1 : base + 0x01010101u;
      }
    EXPECT_EQ(BlockDistance(2, 3, 5, 9), 64) << colour;
  }
}

// Weight 0 halves and rounds down (7 gives 3), 1 leaves the distance alone, 2 doubles, and 3 or
// more multiplies by 4. A negative weight acts like 1.
TEST(WeightFactor, LevelsAndOutOfRangeWeights) {
  struct Case {
    int weight;
    int64_t distance, expected;
  } cases[] = {{0, 7, 3}, {0, 0, 0}, {0, 48960, 24480}, {1, 7, 7}, {2, 7, 14}, {3, 7, 28},
               {3, 48960, 195840}, {4, 7, 28}, {255, 7, 28}, {-1, 7, 7}};
  for (const Case& c : cases) EXPECT_EQ(WeightFactor(c.weight, c.distance), c.expected) << c.weight;
}

TEST_F(Matching, NearestEntryTieBreaks) {
  uint32_t block[16];
  for (uint32_t& w : block) w = 0x10101010u;
  Candidate table[MaxEntries];
  // All entries equal: entry 0.
  for (int e = 0; e < 256; ++e)
    for (int i = 0; i < 16; ++i) Codebook[e * 16 + i] = 0x20202020u;
  EXPECT_EQ(FindNearestEntry(block, Codebook, 0, 1, 256, table).entry, 0);
  // Entry 255 lost the tie but its own score is still in the table: 64 pixels that each differ by
  // 0x20 - 0x10 = 16.
  EXPECT_EQ(table[255].score, 64 * 16);
  // Two entries at the same distance, one below and one above: the lower index.
  for (int i = 0; i < 16; ++i) {
    Codebook[40 * 16 + i] = 0x11111111u;
    Codebook[30 * 16 + i] = 0x0F0F0F0Fu;
  }
  Candidate best = FindNearestEntry(block, Codebook, 0, 1, 256, table);
  EXPECT_EQ(best.entry, 30);
  EXPECT_EQ(best.score, 64);
  // With 31 entries in use, 30 is the last one that counts. With 30 in use both close entries are
  // out of range, and the rest tie at 1024, so entry 0 wins.
  EXPECT_EQ(FindNearestEntry(block, Codebook, 0, 1, 31, table).entry, 30);
  EXPECT_EQ(FindNearestEntry(block, Codebook, 0, 1, 30, table).entry, 0);  // entry 30 is not in use
  // Weight 0 halves before comparing: distances 7 (entry 0) and 6 (entry 1) both score 3, so entry 0 wins.
  for (int i = 0; i < 16; ++i) Codebook[i] = Codebook[16 + i] = 0x10101010u;
  // Only the first pixel differs, by 7 in entry 0 and by 6 in entry 1. At weight 1 the smaller
  // distance wins, so the last check expects entry 1.
  Codebook[0] = 0x17101010u;
  Codebook[16] = 0x16101010u;
  best = FindNearestEntry(block, Codebook, 0, 0, 2, table);
  EXPECT_EQ(best.entry, 0);
  EXPECT_EQ(best.score, 3);
  EXPECT_EQ(FindNearestEntry(block, Codebook, 0, 1, 2, table).entry, 1);
}

// Codebooks built around one block, entry e at a chosen distance from it, so that the winner is known
// without running any search: ties within a lane of four, across lanes and across 64-entry chunks, winners
// and zero scores in the last entries that do not fill four, and the widest scores. Every kernel must pick
// the same entry with the same score, searched alone and in a full match (where cells go in batches of mixed
// weight levels).
TEST_F(Matching, EveryKernelPicksTheKnownWinnerOnConstructedCodebooks) {
  struct Case {
    const char* name;
    int size;
    std::vector<std::pair<int, int>> near;  // entry, distance; every other entry lies at distance 40
    bool widest = false;                    // block all 0 and other entries all 255 instead
    bool topBytes = false;                  // colour words with a top byte of 7, 0 in a near entry's first
  } cases[] = {
      {"all equal", 256, {}},
      {"tie across lanes", 256, {{9, 10}, {6, 10}, {5, 10}}},
      {"tie within a lane", 256, {{7, 10}, {3, 10}}},
      {"tie across chunks", 256, {{200, 10}, {64, 10}, {63, 10}}},
      {"last of a chunk", 256, {{127, 3}, {128, 4}}},
      {"first of a chunk", 256, {{127, 4}, {128, 3}}},
      {"tie across chunks of compact entries", 256, {{168, 5}, {84, 5}, {83, 6}}},
      {"last of a chunk of compact entries", 256, {{167, 5}, {168, 5}, {83, 6}}},
      {"winner among the last three", 7, {{6, 2}, {1, 3}}},
      {"tie with the last", 5, {{4, 2}, {0, 2}}},
      {"one entry", 1, {}},
      {"zero score first", 256, {{2, 0}, {200, 0}, {1, 1}}},
      {"zero score in a later lane group", 256, {{77, 0}, {76, 1}}},
      {"zero score only at the end", 255, {{254, 0}}},
      {"halving ties 7 and 6", 256, {{0, 7}, {1, 6}}},
      {"halving ties across lanes", 256, {{17, 13}, {18, 12}, {40, 12}}},
      {"widest scores", 256, {{255, 2}}, true},
      {"widest scores, all equal", 256, {}, true},
      {"top bytes count", 256, {{9, 0}, {12, 6}, {200, 14}}, false, true},
  };
  for (const Case& c : cases) {
    for (int colour : {0, 1}) {
      ResetState();
      const int words = BlockWordsFor(colour), bytes = colour ? 3 : 4;
      const uint32_t base = c.widest ? 0 : colour ? (c.topBytes ? 0x07646464u : 0x00646464u) : 0x64646464u;
      // The block with its first `distance` channel bytes one step up, or all of them at 255.
      auto entryAt = [&](uint32_t* entry, int distance, bool widest) {
        for (int i = 0; i < words; ++i) entry[i] = widest ? (colour ? 0x00FFFFFFu : 0xFFFFFFFFu) : base;
        for (int j = 0; j < distance; ++j) entry[j / bytes] += 1u << (8 * (j % bytes));
      };
      std::vector<int> distance(MaxEntries, c.widest ? 255 * bytes * words : 40);
      for (int e = 0; e < MaxEntries; ++e) entryAt(Codebook + e * words, c.widest ? 0 : 40, c.widest);
      for (auto [e, d] : c.near) {
        entryAt(Codebook + e * words, d, false);
        distance[e] = d;
        if (colour && c.topBytes) {
          Codebook[e * words] &= 0x00FFFFFFu;
          distance[e] += 7;
        }
      }
      for (int64_t i = 0; i < FrameWordsFor(colour); ++i) WorkFrames[i] = base;
      std::vector<uint32_t> block(words, base);
      Candidate expected[4];
      for (int level = 0; level < 4; ++level) {
        expected[level] = {0, int32_t(WeightFactor(level, distance[0]))};
        for (int e = 1; e < c.size; ++e)
          if (WeightFactor(level, distance[e]) < expected[level].score)
            expected[level] = {e, int32_t(WeightFactor(level, distance[e]))};
      }
      for (int i = 0; i < CellsPerFrame; ++i) BlockWeights[i] = (i / 3 + i) % 4;
      ForEveryKernel([&](int kernel) {
        Candidate table[MaxEntries];
        for (int level = 0; level < 4; ++level) {
          const Candidate best = FindNearestEntry(block.data(), Codebook, colour, level, c.size, table);
          EXPECT_EQ(best.entry, expected[level].entry) << c.name << " colour " << colour << " level " << level
                                                       << " kernel " << kernel;
          EXPECT_EQ(best.score, expected[level].score) << c.name << " colour " << colour << " level " << level;
        }
        IndexMap[5] = -1;
        int64_t total = MatchFrames(0, 1, colour, 1, c.size), sum = 0;
        for (int i = 0; i < CellsPerFrame; ++i) {
          const Candidate& want = expected[BlockWeights[i]];
          ASSERT_EQ(IndexMap[i], want.entry) << c.name << " colour " << colour << " cell " << i << " kernel " << kernel;
          ASSERT_EQ(CellError[i], want.score) << c.name << " colour " << colour << " cell " << i;
          sum += want.score;
        }
        EXPECT_EQ(total, sum) << c.name;
      });
    }
  }
}

struct Variant {
  int colour, weighted, first, count, size;
};

TEST_F(Matching, FullMatchEqualsBruteForceInEveryVariant) {
  // The last case is large enough to run on several threads.
  const Variant variants[] = {{0, 0, 3, 3, 37}, {0, 1, 3, 3, 37}, {1, 0, 250, 3, 29},
                              {1, 1, 0, 2, 2},  {0, 1, 10, 9, 200}};
  std::mt19937 rng(11);
  for (const Variant& v : variants) {
    ResetState();
    ColourMode = v.colour;
    UseWeighting = v.weighted;
    FirstFrame = v.first;
    FrameCount = v.count;
    CodebookSize = v.size;
    FillFrames(rng, v.colour, v.first, v.count, 3);
    FillCodebook(rng, v.colour, 3);
    std::uniform_int_distribution<int> weight(0, 5);
    for (int i = 0; i < WeightFrames * CellsPerFrame; ++i) BlockWeights[i] = weight(rng);
    const int before = v.first - 1, after = v.first + v.count;
    if (before >= 0) {
      IndexMap[before * 1000 + 999] = -7;
    }
    if (after < 256) {
      IndexMap[after * 1000] = -7;
    }

    const int64_t total = MatchAllFrames();
    int64_t expected = 0;
    for (int f = v.first; f < v.first + v.count; ++f)
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) {
          Candidate ref = ReferenceNearest(v.colour, v.weighted, v.size, f, r, c);
          ASSERT_EQ(IndexMap[f * 1000 + r * 40 + c], ref.entry) << f << " " << r << " " << c;
          ASSERT_EQ(CellError[f * 1000 + r * 40 + c], ref.score);
          expected += ref.score;
        }
    EXPECT_EQ(total, expected);
    if (before >= 0) {
      EXPECT_EQ(IndexMap[before * 1000 + 999], -7);
    }
    if (after < 256) {
      EXPECT_EQ(IndexMap[after * 1000], -7);
    }
  }
}

TEST_F(Matching, RangeIsClampedToTheFrameStore) {
  // The request would end at frame 263, but the store holds 256 frames, so only 254 and 255 may be
  // matched.
  FirstFrame = 254;
  FrameCount = 10;
  CodebookSize = 2;
  Codebook[16] = 1;  // entry 1 differs from the all-zero frames
  EXPECT_EQ(MatchAllFrames(), 0);
  EXPECT_EQ(IndexMap[255 * 1000 + 999], 0);
}

TEST_F(Matching, TotalOfLargestErrorsNeeds64Bits) {
  ColourMode = 1;
  UseWeighting = 1;
  FirstFrame = 0;
  FrameCount = 256;
  CodebookSize = 1;
  for (int i = 0; i < 256 * 1000; ++i) BlockWeights[i] = 3;
  for (int i = 0; i < 64; ++i) Codebook[i] = 0xFFFFFF;
  EXPECT_EQ(MatchAllFrames(), int64_t(256) * 1000 * 4 * 48960);
}

TEST_F(Matching, PreviewMatchWritesOnlyThePreviewMaps) {
  std::mt19937 rng(5);
  for (int colour : {0, 1}) {
    for (int weighted : {0, 1}) {
      ColourMode = colour;
      UseWeighting = weighted;
      CurrentFrame = 6;
      CodebookSize = 50;
      FillFrames(rng, colour, 6, 1, 2);
      FillCodebook(rng, colour, 2);
      for (int i = 0; i < 1000; ++i) BlockWeights[6000 + i] = i % 5;
      IndexMap[6000] = -3;
      MatchPreviewFrame();
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) {
          Candidate ref = ReferenceNearest(colour, weighted, 50, 6, r, c);
          ASSERT_EQ(PreviewIndexMap[r * 40 + c], ref.entry);
          ASSERT_EQ(PreviewCellError[r * 40 + c], ref.score);
        }
      EXPECT_EQ(IndexMap[6000], -3);
    }
  }
}

}  // namespace
