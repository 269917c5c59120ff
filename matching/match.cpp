// Block distance, nearest-entry search and the full matches (see match.h).
#include "matching/match.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline int64_t SumLanes(__m128i acc) {
  return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
}

// Four words per _mm_sad_epu8 step; a block is 4 (grey) or 16 (colour) steps.
template <int Words>
inline int64_t FixedDistance(const uint32_t* a, const uint32_t* b) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < Words; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return SumLanes(acc);
}
#else
template <int Words>
inline int64_t FixedDistance(const uint32_t* a, const uint32_t* b) {
  return BlockDistanceScalar(a, b, Words);
}
#endif

int ClampSize(int size) { return std::clamp(size, 1, MaxEntries); }
int ClampFrame(int frame) { return std::clamp(frame, 0, MaxFrames - 1); }

constexpr int64_t kNoLimit = INT64_MAX;

// The search with the packing fixed at compile time. Once an entry is best, a later one is summed only while
// it can still be strictly smaller, which gives the same winner as scoring every entry in full.
template <int Colour>
Candidate Nearest(const uint32_t* block, const uint32_t* codebook, int level, int size, Candidate* table) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords, stride = Colour ? 8 : 2;
  Candidate best{0, int32_t(WeightFactor(level, CellDistanceWithin(block, stride, codebook, Colour, kNoLimit)))};
  table[0] = best;
  for (int e = 1; e < size; ++e) {
    if (best.score == 0) break;
    const int64_t limit = UnweightedLimit(level, int64_t(best.score) - 1);
    const int64_t d = CellDistanceWithin(block, stride, codebook + e * words, Colour, limit);
    table[e] = {e, int32_t(WeightFactor(level, d))};
    if (d <= limit) best = table[e];
  }
  return best;
}

// Matches frames [first, first + count) cell by cell; returns their total.
template <int Colour, bool Weighted>
int64_t MatchRange(int first, int count, int size, Candidate* table) {
  alignas(16) uint32_t block[ColourBlockWords];
  int64_t total = 0;
  for (int f = first; f < first + count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        const int i = f * CellsPerFrame + r * CellColumns + c;
        GatherCell(Colour, f, r, c, block);
        const int level = Weighted ? CellWeightLevel(BlockWeights[i]) : 1;
        Candidate best = Nearest<Colour>(block, Codebook, level, size, table);
        IndexMap[i] = best.entry;
        CellError[i] = best.score;
        total += best.score;
      }
    }
  }
  return total;
}

using RangeFn = int64_t (*)(int, int, int, Candidate*);
const RangeFn kMatchRange[2][2] = {{MatchRange<0, false>, MatchRange<0, true>},
                                   {MatchRange<1, false>, MatchRange<1, true>}};

// Below this many block distances a match runs on the calling thread (thread start-up would cost more).
constexpr int64_t kThreadedWork = 4LL * CellsPerFrame * MaxEntries;

int ThreadsFor(int64_t work, int frames) {
  if (work < kThreadedWork) return 1;
  int hardware = int(std::thread::hardware_concurrency());
  return std::clamp(std::min(hardware, frames), 1, 8);
}

}  // namespace

int64_t BlockDistanceWords(const uint32_t* a, const uint32_t* b, int words) {
  if (words == GreyBlockWords) return FixedDistance<GreyBlockWords>(a, b);
  if (words == ColourBlockWords) return FixedDistance<ColourBlockWords>(a, b);
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  int i = 0;
  for (; i + 4 <= words; i += 4) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return SumLanes(acc) + BlockDistanceScalar(a + i, b + i, words - i);
#else
  return BlockDistanceScalar(a, b, words);
#endif
}

void GatherCell(int colorMode, int frame, int row, int column, uint32_t* block) {
  if (colorMode) {
    const uint32_t* cell = WorkFrames + int64_t(frame) * FramePixels + row * 2560 + column * 8;
    for (int y = 0; y < 8; ++y) std::copy(cell + y * FrameWidth, cell + y * FrameWidth + 8, block + y * 8);
  } else {
    const uint32_t* cell = WorkFrames + int64_t(frame) * GreyFrameWords + row * 640 + column * 2;
    for (int y = 0; y < 8; ++y) {
      block[y * 2] = cell[y * 80];
      block[y * 2 + 1] = cell[y * 80 + 1];
    }
  }
}

int64_t BlockDistance(int frame, int row, int column, int entry) {
  const int colour = ColorMode.load() ? 1 : 0;
  alignas(16) uint32_t block[ColourBlockWords];
  GatherCell(colour, frame, row, column, block);
  const int words = BlockWordsFor(colour);
  return BlockDistanceWords(block, Codebook + entry * words, words);
}

Candidate FindNearestEntry(const uint32_t* block, const uint32_t* codebook, int colorMode, int weight,
                           int codebookSize, Candidate* table) {
  const int level = CellWeightLevel(weight), size = ClampSize(codebookSize);
  return colorMode ? Nearest<1>(block, codebook, level, size, table) : Nearest<0>(block, codebook, level, size, table);
}

int64_t MatchFrames(int firstFrame, int frameCount, int colorMode, int weighted, int codebookSize) {
  const int first = ClampFrame(firstFrame);
  const int count = std::clamp(frameCount, 0, MaxFrames - first);
  const int size = ClampSize(codebookSize);
  const RangeFn match = kMatchRange[colorMode ? 1 : 0][weighted ? 1 : 0];
  const int threads = ThreadsFor(int64_t(count) * CellsPerFrame * size, count);
  if (threads <= 1) return match(first, count, size, FullMatchCandidates);

  // Every cell is matched on its own, so splitting the frames between threads gives the same maps and total.
  std::vector<int64_t> sums(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const int begin = first + count * t / threads, end = first + count * (t + 1) / threads;
    pool.emplace_back([=, &sums] {
      Candidate table[MaxEntries];
      sums[t] = match(begin, end - begin, size, table);
    });
  }
  int64_t total = 0;
  for (int t = 0; t < threads; ++t) {
    pool[t].join();
    total += sums[t];
  }
  return total;
}

int64_t MatchAllFrames() {
  return MatchFrames(FirstFrame.load(), FrameCount.load(), ColorMode.load(), UseWeighting.load(),
                     CodebookSize.load());
}

void MatchPreviewFrameWith(int frame, int colorMode, int weighted, int codebookSize) {
  const int f = ClampFrame(frame), colour = colorMode ? 1 : 0, size = ClampSize(codebookSize);
  alignas(16) uint32_t block[ColourBlockWords];
  for (int r = 0; r < CellRows; ++r) {
    for (int c = 0; c < CellColumns; ++c) {
      const int i = r * CellColumns + c;
      GatherCell(colour, f, r, c, block);
      const int level = weighted ? CellWeightLevel(BlockWeights[f * CellsPerFrame + i]) : 1;
      Candidate best = FindNearestEntry(block, Codebook, colour, level, size, PreviewCandidates);
      PreviewIndexMap[i] = best.entry;
      PreviewCellError[i] = best.score;
    }
  }
}

void MatchPreviewFrame() {
  MatchPreviewFrameWith(CurrentFrame.load(), ColorMode.load(), UseWeighting.load(), CodebookSize.load());
}
