// Block distance, nearest-entry search and the full matches (see match.h).
#include "matching/match.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "matching/distance_kernels.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/rescore.h"
#include "matching/workers.h"
#include "platform/platform_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bytes are widened to int before subtracting, so a difference cannot wrap: 10 against 250 gives
// -240 and adds 240. Zero words give 0, which BlockDistanceSse2 relies on when nothing is left
// over.
int64_t BlockDistanceScalar(const uint32_t* a, const uint32_t* b, int words) {
  int64_t sum = 0;
  for (int i = 0; i < words; ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      int d = int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255);
      sum += d < 0 ? -d : d;
    }
  }
  return sum;
}

namespace {

#if defined(__SSE2__)
// Four words per _mm_sad_epu8 step, `words` a multiple of 4; inlined with the block sizes as constants.
inline int64_t Sse2Steps(const uint32_t* a, const uint32_t* b, int words) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < words; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // _mm_sad_epu8 leaves one sum per eight bytes in each 64-bit half, so the accumulator holds
    // two partial sums until Lanes adds them.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return Sse2Kernel::Lanes(acc);
}

int64_t BlockDistanceSse2(const uint32_t* a, const uint32_t* b, int words) {
  if (words == GreyBlockWords) return Sse2Steps(a, b, GreyBlockWords);
  if (words == ColourBlockWords) return Sse2Steps(a, b, ColourBlockWords);
  // Other lengths are split at the last multiple of four, because Sse2Steps loads four words at a
  // time and would read past the end. With 18 words, 16 go through SSE2 and 2 through the scalar
  // loop.
  const int whole = words & ~3;
  return Sse2Steps(a, b, whole) + BlockDistanceScalar(a + whole, b + whole, words - whole);
}
#endif

// AVX2 is asked of the CPU at run time, while SSE2 is settled when the file is built.
int DetectSimdLevel() {
#if defined(PELKORA_AVX2_KERNELS)
  if (__builtin_cpu_supports("avx2")) return SimdAvx2;
#endif
#if defined(__SSE2__)
  return SimdSse2;
#else
  return SimdScalar;
#endif
}

std::atomic<int> simdLevel{CpuSimdLevel()};

// Relaxed order is enough because the level guards no other data; a thread that still sees the old
// level gets the same distances from another kernel.
inline int Level() { return simdLevel.load(std::memory_order_relaxed); }

// The lower bound matters as much as the upper: the searches score entry 0 before looking at the
// size, and the score tables have room for MaxEntries.
int ClampSize(int size) { return std::clamp(size, 1, MaxEntries); }
int ClampFrame(int frame) { return std::clamp(frame, 0, MaxFrames - 1); }

// Matches the cells from .. to - 1 of the frame-major cell order; returns their total. The cells go to the
// search in batches, which walk the codebook together.
template <int Colour, bool Weighted>
int64_t MatchCells(int64_t from, int64_t to, int size) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords;
  alignas(32) uint32_t blocks[MaxBatchBlocks * words];
  uint8_t levels[MaxBatchBlocks];
  Candidate best[MaxBatchBlocks];
  // Each call prepares its own copy on its stack, about 49 KB with the compact words, so chunks on
  // different threads share only the source codebook.
  PreparedCodebook codebook;
  PrepareCodebook(Codebook, Colour, size, codebook);
  int64_t total = 0;
  for (int64_t start = from; start < to; start += MaxBatchBlocks) {
    // The last batch may be short: 1000 cells make 62 batches of 16 and one of 8.
    const int count = int(std::min<int64_t>(MaxBatchBlocks, to - start));
    for (int k = 0; k < count; ++k) {
      const int64_t i = start + k;
      // Undoes the frame-major numbering. With 1000 cells per frame and 40 columns, cell 2345 is
      // frame 2, cell 345 within it, so row 8 and column 25.
      const int f = int(i / CellsPerFrame), within = int(i % CellsPerFrame);
      GatherCell(Colour, f, within / CellColumns, within % CellColumns, blocks + k * words);
      // The raw weight is reduced to 0..3 before the cast, so the byte loses nothing. Level 1
      // leaves the distance unscaled, which is the unweighted match.
      levels[k] = uint8_t(Weighted ? CellWeightLevel(BlockWeights[i]) : 1);
    }
    NearestEntries(blocks, count, levels, codebook, best);
    for (int k = 0; k < count; ++k) {
      IndexMap[start + k] = best[k].entry;
      CellError[start + k] = best[k].score;
      total += best[k].score;
    }
  }
  return total;
}

using CellsFn = int64_t (*)(int64_t, int64_t, int);
constexpr CellsFn kMatchCells[2][2] = {{MatchCells<0, false>, MatchCells<0, true>},
                                       {MatchCells<1, false>, MatchCells<1, true>}};

// Below this many block distances a match runs on the calling thread alone.
constexpr int64_t kThreadedWork = int64_t(CellsPerFrame) * 16;

// Records what the frames [first, first + count) were matched against.
void NoteMatch(int first, int count, int colour, int weighted) {
  // All MaxEntries entries of the packing are compared, not just those in use, so a change to an
  // entry beyond the current size also counts as a new codebook.
  const size_t words = size_t(MaxEntries) * BlockWordsFor(colour);
  if (LastMatch.colour != colour || LastMatch.weighted != weighted ||
      std::memcmp(LastMatch.codebook, Codebook, words * sizeof(uint32_t)) != 0) {
    std::memcpy(LastMatch.codebook, Codebook, words * sizeof(uint32_t));
    LastMatch.colour = colour;
    LastMatch.weighted = weighted;
    // The frames noted so far were matched against the old codebook or variant, so their marks
    // must go before the new ones are set. While nothing changes, marks add up: matching frames
    // 0..9 and then 10..19 leaves 20 set.
    LastMatch.frames.reset();
    ++LastMatch.restarts;
  }
  for (int f = first; f < first + count; ++f) LastMatch.frames.set(f);
  ++LastMatch.matches;
}

}  // namespace

int CpuSimdLevel() {
  // The function-local static is detected once, on first use, so the initialiser of simdLevel can
  // already call this.
  static const int level = DetectSimdLevel();
  return level;
}

// The upper clamp keeps the dispatch switches away from instructions the CPU lacks: asking for
// AVX2 on an SSE2 machine selects SSE2.
void UseSimdLevel(int level) { simdLevel.store(std::clamp(level, int(SimdScalar), CpuSimdLevel())); }

int64_t BlockDistanceWords(const uint32_t* a, const uint32_t* b, int words) {
  switch (Level()) {
#if defined(PELKORA_AVX2_KERNELS)
    case SimdAvx2: return BlockDistanceWordsAvx2(a, b, words);
#endif
#if defined(__SSE2__)
    case SimdSse2: return BlockDistanceSse2(a, b, words);
#endif
    default: return BlockDistanceScalar(a, b, words);
  }
}

int64_t CellDistanceWithin(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit) {
  switch (Level()) {
#if defined(PELKORA_AVX2_KERNELS)
    case SimdAvx2: return CellDistanceWithinAvx2(cell, stride, block, colour, limit);
#endif
#if defined(__SSE2__)
    case SimdSse2:
      return colour ? Sse2Kernel::Within<1>(cell, stride, block, limit)
                    : Sse2Kernel::Within<0>(cell, stride, block, limit);
#endif
    default:
      return colour ? ScalarKernel::Within<1>(cell, stride, block, limit)
                    : ScalarKernel::Within<0>(cell, stride, block, limit);
  }
}

int32_t CellScoreWithin(int colour, int weighted, int cell, const uint32_t* block, int64_t bound) {
  const int weight = weighted ? BlockWeights[cell] : 1;
  // Turns the bound on the score into one on the raw distance. At level 2 a bound of 101 gives 50,
  // since 51 would score 102; at level 0 a bound of 10 gives 21, since 21 / 2 rounds down to 10.
  const int64_t limit = UnweightedLimit(CellWeightLevel(weight), bound);
  // A bound of -1 arises in BestTwoEntries once the second-best score is 0. No distance is
  // negative, so the cell need not be read. The bound must stay below INT32_MAX for bound + 1 to
  // fit.
  if (limit < 0) return int32_t(bound + 1);
  const int within = cell % CellsPerFrame;
  const uint32_t* pixels =
      WorkFrames + CellOffset(colour, cell / CellsPerFrame, within / CellColumns, within % CellColumns);
  const int64_t d = CellDistanceWithin(pixels, CellStride(colour), block, colour, limit);
  return d <= limit ? int32_t(WeightFactor(weight, d)) : int32_t(bound + 1);
}

void GatherCell(int colourMode, int frame, int row, int column, uint32_t* block) {
  if (colourMode) {
    // 2560 is eight pixel rows of 320 words, and a cell is eight words wide, so row 2, column 5
    // starts 5160 words into the frame.
    const uint32_t* cell = WorkFrames + int64_t(frame) * FramePixels + row * 2560 + column * 8;
    for (int y = 0; y < 8; ++y) std::copy(cell + y * FrameWidth, cell + y * FrameWidth + 8, block + y * 8);
  } else {
    // The same layout at four pixels per word: a pixel row is 80 words, a row of cells 640, and a
    // cell two words wide.
    const uint32_t* cell = WorkFrames + int64_t(frame) * GreyFrameWords + row * 640 + column * 2;
    for (int y = 0; y < 8; ++y) {
      block[y * 2] = cell[y * 80];
      block[y * 2 + 1] = cell[y * 80 + 1];
    }
  }
}

int64_t BlockDistance(int frame, int row, int column, int entry) {
  // Read once, so that the gathered cell and the entry offset use the same packing even if the
  // setting changes meanwhile.
  const int colour = ColourMode.load() ? 1 : 0;
  alignas(16) uint32_t block[ColourBlockWords];
  GatherCell(colour, frame, row, column, block);
  const int words = BlockWordsFor(colour);
  return BlockDistanceWords(block, Codebook + entry * words, words);
}

Candidate FindNearestEntry(const uint32_t* block, const uint32_t* codebook, int colourMode, int weight,
                           int codebookSize, Candidate* table) {
  // CellWeightLevel maps 0..3 to themselves, so callers that already hold a level, such as
  // NearestEntries, can pass it as the weight.
  const int level = CellWeightLevel(weight), size = ClampSize(codebookSize), colour = colourMode ? 1 : 0;
  switch (Level()) {
#if defined(PELKORA_AVX2_KERNELS)
    case SimdAvx2: return NearestEntryAvx2(block, codebook, colour, level, size, table);
#endif
#if defined(__SSE2__)
    case SimdSse2: return Searches<Sse2Kernel>::Nearest(block, codebook, colour, level, size, table);
#endif
    default: return Searches<ScalarKernel>::Nearest(block, codebook, colour, level, size, table);
  }
}

void PrepareCodebook(const uint32_t* codebook, int colour, int size, PreparedCodebook& prepared) {
  prepared.codebook = codebook;
  prepared.colour = colour;
  // The size is stored as given, so the caller must keep it within 1..MaxEntries, the room in
  // compactWords.
  prepared.size = size;
  prepared.compact = false;
#if defined(PELKORA_AVX2_KERNELS)
  if (colour && Level() == SimdAvx2) prepared.compact = CompactColourAvx2(codebook, size, prepared.compactWords);
#endif
}

void NearestEntries(const uint32_t* blocks, int count, const uint8_t* levels, const PreparedCodebook& codebook,
                    Candidate* results) {
#if defined(PELKORA_AVX2_KERNELS)
  if (Level() == SimdAvx2) return NearestEntriesAvx2(blocks, count, levels, codebook, results);
#endif
  // Scratch that FindNearestEntry requires; every block overwrites it and only the winners are
  // kept.
  Candidate table[MaxEntries];
  const int words = BlockWordsFor(codebook.colour);
  for (int i = 0; i < count; ++i)
    results[i] = FindNearestEntry(blocks + i * words, codebook.codebook, codebook.colour, levels[i], codebook.size, table);
}

// The search skips `start` and returns it if nothing beats it, so its score must be the true one
// at this weight. At level 1, with a start score of 100 and blockDistance 30, a later entry at
// entryDistance 140 is at least 110 away and is skipped, while one at 120 could be 90 away and is
// summed.
Candidate FindNearestWithBounds(const uint32_t* block, const uint32_t* codebook, int colourMode, int weight,
                                int codebookSize, Candidate start, const int32_t* entryDistance,
                                int64_t blockDistance) {
  const int level = CellWeightLevel(weight), size = ClampSize(codebookSize), colour = colourMode ? 1 : 0;
  switch (Level()) {
#if defined(PELKORA_AVX2_KERNELS)
    case SimdAvx2: return NearestBoundedAvx2(block, codebook, colour, level, size, start, entryDistance, blockDistance);
#endif
#if defined(__SSE2__)
    case SimdSse2:
      return Searches<Sse2Kernel>::Bounded(block, codebook, colour, level, size, start, entryDistance, blockDistance);
#endif
    default:
      return Searches<ScalarKernel>::Bounded(block, codebook, colour, level, size, start, entryDistance, blockDistance);
  }
}

int64_t MatchFrames(int firstFrame, int frameCount, int colourMode, int weighted, int codebookSize) {
  const int first = ClampFrame(firstFrame);
  // The range is cut at the last frame: 20 frames from 250 become 6. A negative count becomes 0,
  // which matches nothing and returns 0.
  const int count = std::clamp(frameCount, 0, MaxFrames - first);
  const int size = ClampSize(codebookSize);
  const CellsFn match = kMatchCells[colourMode ? 1 : 0][weighted ? 1 : 0];
  const int64_t from = int64_t(first) * CellsPerFrame, cells = int64_t(count) * CellsPerFrame;
  NoteMatch(first, count, colourMode ? 1 : 0, weighted ? 1 : 0);
  // The work is cells times entries: one frame against 15 entries stays on this thread, against 16
  // it goes to the pool.
  if (cells * size < kThreadedWork) return match(from, from + cells, size);

  // Every cell is matched on its own, so splitting the cells between the chunks gives the same maps and total.
  // Chunks of about a frame: many more than threads, so the threads end the pass close together.
  const int chunks = int(std::clamp<int64_t>(cells / CellsPerFrame, PassPhases(), MaxPassChunks));
  // A slot per chunk spares the threads a shared total; the slots are added up after RunChunksWith
  // returns.
  int64_t sums[MaxPassChunks] = {};
  // Each chunk ends where the next begins, so no cell is missed or matched twice even when the
  // division is uneven: 10000 cells in 7 chunks split at 1428, 2857 and so on up to 10000.
  auto chunk = [&](int k) { sums[k] = match(from + cells * k / chunks, from + cells * (k + 1) / chunks, size); };
  RunChunksWith(chunks, chunk);
  int64_t total = 0;
  for (int k = 0; k < chunks; ++k) total += sums[k];
  return total;
}

int64_t MatchAllFrames() {
  return MatchFrames(FirstFrame.load(), FrameCount.load(), ColourMode.load(), UseWeighting.load(),
                     CodebookSize.load());
}

void MatchPreviewFrameWith(int frame, int colourMode, int weighted, int codebookSize) {
  const int f = ClampFrame(frame), colour = colourMode ? 1 : 0, size = ClampSize(codebookSize);
  alignas(16) uint32_t block[ColourBlockWords];
  for (int r = 0; r < CellRows; ++r) {
    for (int c = 0; c < CellColumns; ++c) {
      const int i = r * CellColumns + c;
      GatherCell(colour, f, r, c, block);
      // Weights are indexed across all frames, but the preview maps by the cell within the frame,
      // as they hold one frame.
      const int level = weighted ? CellWeightLevel(BlockWeights[f * CellsPerFrame + i]) : 1;
      // All cells share PreviewCandidates, so it is no per-cell record; the lasting results are
      // the two preview maps.
      Candidate best = FindNearestEntry(block, Codebook, colour, level, size, PreviewCandidates);
      PreviewIndexMap[i] = best.entry;
      PreviewCellError[i] = best.score;
    }
  }
}

void MatchPreviewFrame() {
  MatchPreviewFrameWith(CurrentFrame.load(), ColourMode.load(), UseWeighting.load(), CodebookSize.load());
}
