// Mutation operators: which words a piece changes, averaging, the closest entry, sliding windows, pixel
// mutations and the minima shock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using Mutations = LockedStateTest;

namespace {

// Entries lie `words` apart, 16 for grayscale and 64 for colour, so `before` must be a copy of the
// codebook taken with the same stride. An entry counts once however many of its words differ.
std::vector<int> ChangedEntries(const std::vector<uint32_t>& before, int words) {
  std::vector<int> changed;
  for (int e = 0; e < MaxEntries; ++e)
    if (std::memcmp(before.data() + e * words, Codebook + e * words, words * sizeof(uint32_t)) != 0)
      changed.push_back(e);
  return changed;
}

}  // namespace

TEST_F(Mutations, PiecesReplaceExactlyTheirWords) {
  SeedRandom(1);
  struct Case {
    int colour, extractMode, pieceWords;
  };
  // A colour block has one word per pixel, so 8x8, a half and a quadrant make 64, 32 and 16 words.
  // Grayscale packs four pixels into a word, which gives 16, 8 and 4.
  for (Case k : {Case{1, 1, 64}, Case{1, 2, 32}, Case{1, 3, 16}, Case{0, 1, 16}, Case{0, 2, 8}, Case{0, 3, 4}}) {
    ResetState();
    const int words = BlockWordsFor(k.colour);
    CodebookSize = 8;
    ExtractMode = k.extractMode;
    TrainingPoolCount = 1;
    // Every pool word is nonzero and different from the others. Nonzero makes a written word stand
    // out from the cleared codebook, and different values tell which source word it came from.
    for (int w = 0; w < words; ++w) TrainingPool[w] = k.colour ? 0x010101u * (w + 1) : 0x01010101u * (w + 1);
    std::set<std::vector<int>> placements;
    for (int n = 0; n < 200; ++n) {
      // Clearing must come before the copy and before each mutation, or pieces left by earlier
      // rounds would be counted as part of this one.
      std::memset(Codebook, 0, sizeof(Codebook));
      std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
      Mutate({0, 1, k.colour}, 8);
      std::vector<int> changed = ChangedEntries(before, words);
      ASSERT_EQ(changed.size(), 1u);
      const int e = changed[0];
      ASSERT_EQ(MutatedEntry, e);
      ASSERT_LT(e, 8);
      // The buffer keeps the entry as it was before the mutation, here all zeros.
      for (int w = 0; w < words; ++w) ASSERT_EQ(BlockBuffer[w], 0u);
      // The changed words form one destination piece holding one source piece, word for word.
      std::vector<int> destination;
      for (int w = 0; w < words; ++w)
        if (Codebook[e * words + w] != 0) destination.push_back(w);
      ASSERT_EQ(int(destination.size()), k.pieceWords);
      bool matchesSomeSource = false;
      // `destination` is in ascending order and is paired index by index with the list from
      // PieceWords, so this also checks the order of words within a piece. One matching source
      // choice is enough.
      for (int h = 0; h < 2; ++h)
        for (int v = 0; v < 2; ++v) {
          int source[64];
          PieceWords(k.colour, k.extractMode, h, v, source);
          bool same = true;
          for (int i = 0; i < k.pieceWords; ++i)
            same &= Codebook[e * words + destination[i]] == TrainingPool[source[i]];
          matchesSomeSource |= same;
        }
      ASSERT_TRUE(matchesSomeSource);
      // The set drops repeats, so after 200 rounds its size is the number of different
      // destinations drawn.
      placements.insert(destination);
    }
    // Every destination half or quadrant occurs.
    EXPECT_EQ(placements.size(), size_t(k.extractMode == 1 ? 1 : k.extractMode == 2 ? 2 : 4));
  }
}

TEST_F(Mutations, BlindAndClosestAveraging) {
  EXPECT_EQ(AverageBytesUp(0x0AFF000Au, 0x0D00FF0Du), 0x0C80800Cu);  // 10,13 -> 12; 255,0 -> 128
  SeedRandom(2);
  CodebookSize = 4;
  TrainingPoolCount = 1;
  for (int w = 0; w < 16; ++w) TrainingPool[w] = 0x0D0D0D0Du;
  MutationMode = Mutation::Blind;
  for (int n = 0; n < 20; ++n) {
    // The refill keeps the expected value fixed: an entry averaged a second time would go from 12
    // to 13, as 12 and 13 round up.
    for (int w = 0; w < 4 * 16; ++w) Codebook[w] = 0x0A0A0A0Au;
    Mutate({0, 1, 0}, 4);
    // 10 and 13 average to 11.5, which rounds up to 12, or 0x0C in each byte.
    for (int w = 0; w < 16; ++w) ASSERT_EQ(Codebook[MutatedEntry * 16 + w], 0x0C0C0C0Cu);
  }
  // Closest: entries 1 and 2 are equally near the source, so entry 1 takes the average.
  MutationMode = Mutation::Closest;
  for (int n = 0; n < 20; ++n) {
    // All four entries are rewritten each round, because entry 1 moves to 11 and would then be
    // nearer to the source than entry 2, ending the tie.
    for (int w = 0; w < 16; ++w) {
      Codebook[w] = 0xF0F0F0F0u;
      // The source bytes are 13, so 9 here and 17 in entry 2 are both 4 away, while 240 and 255
      // are far off.
      Codebook[16 + w] = 0x09090909u;
      Codebook[32 + w] = 0x11111111u;
      Codebook[48 + w] = 0xFFFFFFFFu;
    }
    Mutate({0, 1, 0}, 4);
    ASSERT_EQ(MutatedEntry, 1);
    for (int w = 0; w < 16; ++w) {
      // 9 and 13 average to exactly 11, or 0x0B. Had entry 2 won the tie, it would hold 15.
      ASSERT_EQ(Codebook[16 + w], 0x0B0B0B0Bu);
      ASSERT_EQ(BlockBuffer[w], 0x09090909u);
      ASSERT_EQ(Codebook[32 + w], 0x11111111u);
    }
  }
}

namespace {

// Colour reads the low byte of the pixel's word. Grayscale has 80 words per row with the leftmost
// pixel in the top byte: x = 5 is in word 1, shifted down by 16.
int LumaAt(int colour, int f, int x, int y) {
  if (colour) return int(WorkFrames[int64_t(f) * FramePixels + y * 320 + x] & 255);
  return int((WorkFrames[int64_t(f) * GreyFrameWords + y * 80 + x / 4] >> (24 - 8 * (x % 4))) & 255);
}

// Same packing as LumaAt, but with rows of 8 words in colour and 2 in grayscale: pixel (6, 3) is
// in word 7, shifted down by 8.
int BlockLuma(int colour, const uint32_t* block, int x, int y) {
  if (colour) return int(block[y * 8 + x] & 255);
  return int((block[y * 2 + x / 4] >> (24 - 8 * (x % 4))) & 255);
}

// The defaults mean not found, and a frame of -1 fails the caller's lower bound of 100.
struct Window {
  int frame = -1, x = -1, y = -1;
};

// Where the entry's 8 x 8 pixels occur in frames first .. first + count - 1 (random content: unique).
Window FindWindow(int colour, const uint32_t* block, int first, int count) {
  // The last starts, 312 and 192, are the furthest at which 8 pixels still fit into 320 x 200. The
  // comparison stops at the first differing pixel, which keeps the search over every position
  // affordable.
  for (int f = first; f < first + count; ++f)
    for (int y = 0; y <= 192; ++y)
      for (int x = 0; x <= 312; ++x) {
        bool same = true;
        for (int k = 0; k < 64 && same; ++k)
          same = LumaAt(colour, f, x + k % 8, y + k / 8) == BlockLuma(colour, block, k % 8, k / 8);
        if (same) return {f, x, y};
      }
  return {};
}

}  // namespace

TEST_F(Mutations, SlidingWindowsStayInsideTheFrameAndTheRange) {
  for (int colour : {0, 1}) {
    ResetState();
    SeedRandom(3 + colour);
    std::mt19937 rng(5);
    // The fill covers frames on both sides of the range 100 to 104, so a window taken from a
    // neighbouring frame holds other random content and is not found.
    for (int64_t i = 0; i < 110LL * FramePixels; ++i) WorkFrames[i] = colour ? rng() & 0xFF : rng();
    ExtractMode = 4;
    CodebookSize = 2;
    struct Slide {
      int x, y;
    };
    for (Slide s : {Slide{1, 1}, Slide{0, 0}, Slide{0, 1}}) {
      SlideX = s.x;
      SlideY = s.y;
      int unalignedX = 0;
      for (int n = 0; n < 40; ++n) {
        Mutate({100, 5, colour}, 2);
        Window w = FindWindow(colour, Codebook + MutatedEntry * BlockWordsFor(colour), 100, 5);
        ASSERT_GE(w.frame, 100) << "window not found in the range";
        // Both limits keep the window inside the row, as 311 + 7 = 318, but colour has the tighter
        // one.
        ASSERT_LE(w.x, colour ? 304 : 311);
        ASSERT_LE(w.y, 192);
        ASSERT_TRUE(s.x || w.x % 8 == 0) << w.x;
        ASSERT_TRUE(s.y || w.y % 8 == 0) << w.y;
        // Counts starts inside a packed grayscale word, where the pixels of a row must be gathered
        // across word borders.
        unalignedX += w.x % 4 != 0;
      }
      EXPECT_TRUE(!s.x || unalignedX > 0);
    }
  }
}

TEST_F(Mutations, PixelMutationChangesOneValue) {
  SeedRandom(4);
  PixelMutation = 1;
  ExtractMode = 3;  // ignored
  std::mt19937 rng(1);
  for (int colour : {0, 1}) {
    const int words = BlockWordsFor(colour);
    int changedBytes = 0;
    for (int n = 0; n < 300; ++n) {
      for (int w = 0; w < MaxEntries * words; ++w) Codebook[w] = colour ? rng() & 0xFFFFFF : rng();
      std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
      Mutate({0, 1, colour}, 100);
      ASSERT_LT(MutatedEntry, 100);
      ASSERT_EQ(std::memcmp(BlockBuffer, before.data() + MutatedEntry * words, words * 4), 0);
      int changedWords = 0, bytes = 0;
      for (int w = 0; w < MaxEntries * words; ++w) {
        uint32_t diff = before[w] ^ Codebook[w];
        // No change at all is accepted, since a new value may equal the old one. The total after
        // the loop makes sure that most mutations do change something.
        if (!diff) continue;
        ++changedWords;
        ASSERT_EQ(w / words, MutatedEntry);
        for (int b = 0; b < 4; ++b) bytes += ((diff >> (8 * b)) & 255) != 0;
        ASSERT_TRUE(!colour || Codebook[w] >> 24 == 0);
      }
      ASSERT_LE(changedWords, 1);
      // In grayscale a single byte, one pixel, may change. In colour several bytes of the one
      // changed word may differ.
      ASSERT_TRUE(colour || bytes <= 1) << bytes;
      changedBytes += bytes;
    }
    EXPECT_GT(changedBytes, 250);
  }
}

TEST_F(Mutations, MinimaShockReseedsAtMostShockCountEntries) {
  SeedRandom(6);
  // These settings describe the same frames as `range`, because MatchAllFrames takes no range and
  // its result is compared with the sum over `range`.
  FirstFrame = 2;
  FrameCount = 2;
  CodebookSize = 64;
  const RunRange range{2, 2, 0};
  FillWorkFrames(2, 2, 0, 8, 40, 30);
  ExtractTrainingPool(range);
  for (int e = 0; e < 64; ++e)
    for (int w = 0; w < 16; ++w) Codebook[e * 16 + w] = 0x01010101u * uint32_t(e) + 0x80000000u;
  std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
  ShockCount = 8;
  // A placeholder total, so that the comparison at the end shows the shock has set the error
  // itself.
  CurrentError = 0;
  MinimaShock(range, 64, 0);
  std::vector<int> changed = ChangedEntries(before, 16);
  EXPECT_GE(changed.size(), 1u);
  EXPECT_LE(changed.size(), 8u);
  for (int e : changed) {
    bool fromPool = false;
    for (int b = 0; b < TrainingPoolCount && !fromPool; ++b)
      fromPool = std::memcmp(Codebook + e * 16, TrainingPool + b * 16, 64) == 0;
    EXPECT_TRUE(fromPool) << e;
  }
  // The sum is taken first, from the maps as the shock left them, and only then compared with a
  // full match.
  EXPECT_EQ(CurrentError, CellErrorSum(range));
  EXPECT_EQ(CurrentError, MatchAllFrames());
}

// A seeded run repeats itself only if every mutation draws exactly its own choices, in order: the pool block,
// the source piece (half for 8x4, half and column half for 4x4, nothing for 8x8), the entry, the destination
// piece. Checked by the result and by the generator's next value.
TEST_F(Mutations, BlockMutationDrawsOnlyItsOwnChoicesInOrder) {
  struct Case {
    int colour, extractMode;
  };
  for (Case k : {Case{0, 1}, Case{0, 2}, Case{0, 3}, Case{1, 1}, Case{1, 2}, Case{1, 3}}) {
    ResetState();
    const int words = BlockWordsFor(k.colour), size = 40, poolBlocks = 30;
    TrainingPoolCount = poolBlocks;
    // Both multipliers are odd, so the words stay different from each other even where the product
    // wraps around 32 bits, and a wrong block or piece shows.
    for (int w = 0; w < poolBlocks * words; ++w) TrainingPool[w] = k.colour ? 0x030201u * (w + 1) : 0x04030201u * (w + 1);
    for (int w = 0; w < size * words; ++w) Codebook[w] = k.colour ? 0x808080u + w : 0x80808080u + w;
    ExtractMode = k.extractMode;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
      SeedRandom(seed);
      const int b = int(RandomUpTo(poolBlocks - 1));
      // A choice that is not needed must not draw at all. With the block and the entry, mode 1
      // makes 2 draws, mode 2 makes 4 and mode 3 makes 6.
      const int sh = k.extractMode >= 2 ? int(RandomUpTo(1)) : 0, sv = k.extractMode == 3 ? int(RandomUpTo(1)) : 0;
      const int e = int(RandomUpTo(size - 1));
      const int dh = k.extractMode >= 2 ? int(RandomUpTo(1)) : 0, dv = k.extractMode == 3 ? int(RandomUpTo(1)) : 0;
      // An extra or missing draw in Mutate shifts this value, even when the codebook comes out
      // right.
      const uint32_t next = RandomUpTo(0xFFFFFFFFu);
      std::vector<uint32_t> expected(Codebook, Codebook + MaxEntries * ColourBlockWords);
      int source[64], destination[64];
      const int n = PieceWords(k.colour, k.extractMode, sh, sv, source);
      PieceWords(k.colour, k.extractMode, dh, dv, destination);
      for (int i = 0; i < n; ++i) expected[e * words + destination[i]] = TrainingPool[b * words + source[i]];

      std::vector<uint32_t> before(Codebook, Codebook + MaxEntries * ColourBlockWords);
      // Seeding again puts the generator back to where the prediction began, so Mutate sees the
      // same draws.
      SeedRandom(seed);
      Mutate({0, 1, k.colour}, size);
      ASSERT_EQ(MutatedEntry, e) << k.colour << " " << k.extractMode << " seed " << seed;
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), Codebook))
          << k.colour << " " << k.extractMode << " seed " << seed;
      ASSERT_EQ(RandomUpTo(0xFFFFFFFFu), next) << k.colour << " " << k.extractMode << " seed " << seed;
      std::memcpy(Codebook, before.data(), before.size() * sizeof(uint32_t));
    }
  }
}
