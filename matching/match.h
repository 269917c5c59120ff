// Block matching: the block distance, the weight factor, the nearest-entry search and the full matches.
//
// A block is one 8x8 cell as 16 grey words (two per row, four lumas per word) or 64 RGB words (eight per row).
// The distance of two blocks is the sum over their words of the absolute differences of the four bytes, so one
// formula serves both packings (the top byte of an RGB word is zero on both sides and adds nothing).
//
// Weights: a cell's weight level scales its distance: 0 -> d / 2 rounded down, 1 -> d, 2 -> 2d, 3 -> 4d. Mask
// files are raw bytes, so BlockWeights may hold other values: above 3 counts as 3 and below 0 as 1, here, in the
// rescoring passes and on the weights canvas alike (CellWeightLevel()).
//
// Nearest-entry search: entries 0 .. size-1 are scored in ascending order and a later entry wins only when its
// score is strictly smaller, so ties go to the lowest index. The weighted score is compared, not the raw
// distance (d / 2 makes distances 6 and 7 equal). FindNearestEntry is the one search of the full matches, the
// rescoring passes and LBG; the SSE2 and scalar kernels stop summing an entry once it can no longer win
// (CellDistanceWithin), which picks the same winner as scoring every entry in full. The AVX2 search sums four
// entries at a time in full and keeps the smallest (score, entry) per lane; a full match hands it the cells in
// batches that walk the codebook a cache-sized chunk at a time.
//
// Kernels: AVX2 (matching/distance_avx2.cpp, used when the CPU has it), SSE2 (the x86-64 baseline and the
// reference the AVX2 kernels are tested against) and scalar give the same distances, winners and maps.
//
// Totals are 64-bit: 256 frames x 1000 cells x 4 x 48960 does not fit 32 bits.
//
// Locking: nothing here takes StateLock. Callers that read or write the shared arrays hold it (the window
// commands and the optimizer thread); MatchAllFrames must not overlap a rescoring pass, which writes the same
// IndexMap and CellError. MatchPreviewFrame writes only the preview maps.
#pragma once
#include <cstdint>

#include "core/state.h"
#include "matching/matching_state.h"

// The instruction sets the distance kernels exist for; the best one the CPU has is used.
enum SimdLevel : int { SimdScalar = 0, SimdSse2 = 1, SimdAvx2 = 2 };
// The best level this CPU and build support.
int CpuSimdLevel();
// Tests and benchmarks compare the kernels by choosing a level (clamped to CpuSimdLevel()).
void UseSimdLevel(int level);

// Sum over `words` contiguous words of the absolute differences of their four bytes.
int64_t BlockDistanceWords(const uint32_t* a, const uint32_t* b, int words);
// The portable reference of BlockDistanceWords; both give the same result.
int64_t BlockDistanceScalar(const uint32_t* a, const uint32_t* b, int words);
// Unweighted distance between cell (row, column) of frame f in WorkFrames and codebook entry e, packed by
// ColourMode.
int64_t BlockDistance(int frame, int row, int column, int entry);

// Weight level 0..3 of a BlockWeights value (above 3 -> 3, below 0 -> 1).
inline int CellWeightLevel(int32_t weight) { return weight < 0 ? 1 : weight > 3 ? 3 : weight; }
// The weighted distance for a BlockWeights value.
inline int64_t WeightFactor(int weight, int64_t distance) {
  switch (CellWeightLevel(weight)) {
    case 0: return distance >> 1;
    case 2: return distance * 2;
    case 3: return distance * 4;
    default: return distance;
  }
}

// The largest unweighted distance whose weighted score (WeightFactor of a level 0..3) is at most `bound`.
inline int64_t UnweightedLimit(int level, int64_t bound) {
  switch (level) {
    case 0: return 2 * bound + 1;
    case 2: return bound >> 1;
    case 3: return bound >> 2;
    default: return bound;
  }
}

// Distance between a block whose rows lie `stride` words apart (a cell of WorkFrames: 80 or 320; a contiguous
// block: 2 or 8) and a contiguous block of the packing: the exact distance when it is at most `limit`,
// otherwise some value above `limit` (the sum may be given up part way once it exceeds the limit).
int64_t CellDistanceWithin(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit);

// The weighted score (WeightFactor of the cell's BlockWeights level, or unweighted when `weighted` is 0) of cell
// `cell` of WorkFrames (frame * 1000 + row * 40 + column) against a contiguous block of the packing: the exact
// score when it is at most `bound`, otherwise bound + 1.
int32_t CellScoreWithin(int colour, int weighted, int cell, const uint32_t* block, int64_t bound);

// The best and the second-best of `count` entries for a cell, scored as CellScoreWithin scores them; entryAt(k)
// gives the k-th entry as {its index, its block}, and a later entry wins only with a strictly lower score. With
// fewer than two entries the missing ones are -1 with score INT32_MAX.
struct BestTwo {
  int32_t first = -1, second = -1, best = INT32_MAX, next = INT32_MAX;
};
template <typename EntryAt>
BestTwo BestTwoEntries(int colour, int weighted, int cell, int count, EntryAt entryAt) {
  BestTwo two;
  for (int k = 0; k < count; ++k) {
    const auto [entry, block] = entryAt(k);
    const int32_t d =
        CellScoreWithin(colour, weighted, cell, block, two.next == INT32_MAX ? INT32_MAX - 1 : two.next - 1);
    if (d < two.best) {
      two.second = two.first, two.next = two.best;
      two.first = entry, two.best = d;
    } else if (d < two.next) {
      two.second = entry, two.next = d;
    }
  }
  return two;
}

// Copies cell (row, column) of frame f of WorkFrames into a contiguous block of the packing (colourMode 0 grey,
// 1 colour).
void GatherCell(int colourMode, int frame, int row, int column, uint32_t* block);
// Nearest of entries 0 .. codebookSize-1 of `codebook` (packed like Codebook) to a contiguous block, scored
// with WeightFactor(weight, d) (pass weight 1 for the unweighted search); a later entry wins only when strictly
// smaller, so ties go to the lowest index. Writes the scores into `table` (pair e = entry e); an entry given up
// early holds a value above the winner's score, and the search ends at a score of 0, which nothing beats.
Candidate FindNearestEntry(const uint32_t* block, const uint32_t* codebook, int colourMode, int weight,
                           int codebookSize, Candidate* table);

// The same winner and score when one candidate, `start` (an entry below codebookSize and its score), is known
// and the block is at most `blockDistance` (unweighted) from some block that lies entryDistance[e] from entry
// e: by the triangle inequality entry e is at least entryDistance[e] - blockDistance from the block, so the
// entries that cannot win are not summed.
Candidate FindNearestWithBounds(const uint32_t* block, const uint32_t* codebook, int colourMode, int weight,
                                int codebookSize, Candidate start, const int32_t* entryDistance,
                                int64_t blockDistance);

// The nearest-entry search for many blocks against one codebook (the full matches and LBG): the codebook is
// walked a cache-sized chunk at a time by a batch of blocks. NearestEntries takes at most this many blocks.
inline constexpr int MaxBatchBlocks = 16;

// A codebook laid out for NearestEntries: prepared once, then read by any number of batches (and threads).
struct PreparedCodebook {
  const uint32_t* codebook;
  int colour, size;
  // Colour entries without the top byte of their words (zero in every one of them), 48 words each.
  bool compact;
  alignas(32) uint32_t compactWords[MaxEntries * 48 + 4];
};
// Entries 0 .. size-1 of `codebook`, packed like Codebook (colour 0 grey, 1 colour); `codebook` must stay
// unchanged while `prepared` is used.
void PrepareCodebook(const uint32_t* codebook, int colour, int size, PreparedCodebook& prepared);

// FindNearestEntry for `count` (at most MaxBatchBlocks) contiguous blocks of the packing, block i at weight
// level levels[i] (0..3), into results[i]: the same winners and scores, without the table.
void NearestEntries(const uint32_t* blocks, int count, const uint8_t* levels, const PreparedCodebook& codebook,
                    Candidate* results);

// Full match of every cell of the processed range (FirstFrame, FrameCount, ColourMode, UseWeighting and
// CodebookSize as they stand now): writes IndexMap and CellError for those frames and returns the total.
int64_t MatchAllFrames();
// The same for an explicit range and variant (a training run keeps the range and packing it started with).
// The range is clamped to frames 0..255 and the size to 1..256. Runs on the worker pool (matching/workers.h)
// unless the range is small; the result is the same for any thread count.
int64_t MatchFrames(int firstFrame, int frameCount, int colourMode, int weighted, int codebookSize);

// Match of CurrentFrame into PreviewIndexMap and PreviewCellError (settings as they stand now).
void MatchPreviewFrame();
// The same for an explicit frame and variant.
void MatchPreviewFrameWith(int frame, int colourMode, int weighted, int codebookSize);
