#include "matching/rescore.h"

#include <algorithm>
#include <limits>

#include "app/state.h"
#include "matching/match.h"
#include "matching/workers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
constexpr int kPhaseCells = MaxFrames * CellsPerFrame / PhaseCount;

// The largest unweighted distance whose weighted score (WeightFactor of the level) is at most `bound`.
int64_t UnweightedLimit(int level, int64_t bound) {
  switch (level) {
    case 0:
      return 2 * bound + 1;
    case 2:
      return bound >> 1;
    case 3:
      return bound >> 2;
    default:
      return bound;
  }
}

struct PassParameters {
  RunRange range;
  int entry = 0;
  int codebookSize = 2;
  int weighted = 0;
};
PassParameters pass;

struct UndoRecord {
  int32_t cell;
  int32_t index;
  int32_t error;
};
UndoRecord undoLog[PhaseCount][kPhaseCells];
int undoCount[PhaseCount];

void RescorePhase(int phase) {
  const PassParameters p = pass;
  const int colour = p.range.colour, stride = CellStride(colour);
  const uint32_t* entryBlock = Codebook + p.entry * BlockWordsFor(colour);
  Candidate* table = WorkerCandidates[phase];
  UndoRecord* log = undoLog[phase];
  int logged = 0;
  int64_t sum = 0;
  alignas(16) uint32_t block[ColourBlockWords];
  for (int f = p.range.first; f < p.range.first + p.range.count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = phase; c < CellColumns; c += PhaseCount) {
        const int i = f * CellsPerFrame + r * CellColumns + c;
        const int level = p.weighted ? CellWeightLevel(BlockWeights[i]) : 1;
        const uint32_t* cell = WorkFrames + CellOffset(colour, f, r, c);
        const int32_t oldIndex = IndexMap[i], oldError = CellError[i];
        if (oldIndex == p.entry) {
          GatherCell(colour, f, r, c, block);
          Candidate best = NearestEntry(block, Codebook, colour, level, p.codebookSize, table);
          if (best.entry != oldIndex || best.score != oldError) {
            log[logged++] = {i, oldIndex, oldError};
            IndexMap[i] = best.entry;
            CellError[i] = best.score;
          }
          sum += best.score;
          continue;
        }
        int64_t limit = UnweightedLimit(level, oldError);
        int64_t d = limit < 0 ? limit + 1 : CellDistanceWithin(cell, stride, entryBlock, colour, limit);
        if (d <= limit) {
          int32_t score = int32_t(WeightFactor(level, d));
          log[logged++] = {i, oldIndex, oldError};
          IndexMap[i] = p.entry;
          CellError[i] = score;
          sum += score;
        } else {
          sum += oldError;
        }
      }
    }
  }
  undoCount[phase] = logged;
  WorkerSum[phase].store(sum, std::memory_order_relaxed);
}

void FullMatchPhase(int phase) {
  const PassParameters p = pass;
  const int colour = p.range.colour;
  Candidate* table = WorkerCandidates[phase];
  int64_t sum = 0;
  alignas(16) uint32_t block[ColourBlockWords];
  for (int f = p.range.first; f < p.range.first + p.range.count; ++f) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = phase; c < CellColumns; c += PhaseCount) {
        const int i = f * CellsPerFrame + r * CellColumns + c;
        const int level = p.weighted ? CellWeightLevel(BlockWeights[i]) : 1;
        GatherCell(colour, f, r, c, block);
        Candidate best = NearestEntry(block, Codebook, colour, level, p.codebookSize, table);
        IndexMap[i] = best.entry;
        CellError[i] = best.score;
        sum += best.score;
      }
    }
  }
  undoCount[phase] = 0;
  WorkerSum[phase].store(sum, std::memory_order_relaxed);
}

int64_t SumOfPhases() {
  int64_t total = 0;
  for (int p = 0; p < PhaseCount; ++p) total += WorkerSum[p].load(std::memory_order_relaxed);
  RescoreTotal.store(total);
  return total;
}

}  // namespace

RunRange RangeFromSettings() {
  RunRange range;
  range.first = std::clamp(FirstFrame.load(), 0, MaxFrames - 1);
  range.count = std::clamp(FrameCount.load(), 1, MaxFrames - range.first);
  range.colour = ColorMode.load() ? 1 : 0;
  return range;
}

int64_t CellOffset(int colour, int frame, int row, int column) {
  return colour ? int64_t(frame) * FramePixels + row * 2560 + column * 8
                : int64_t(frame) * GreyFrameWords + row * 640 + column * 2;
}

#if defined(__SSE2__)
namespace {
inline int64_t Lanes(__m128i acc) { return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)); }
}  // namespace

int64_t CellDistanceWithin(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit) {
  __m128i acc = _mm_setzero_si128();
  if (colour) {
    for (int y = 0; y < 8; y += 2) {
      for (int k = 0; k < 2; ++k) {
        const __m128i* a = reinterpret_cast<const __m128i*>(cell + (y + k) * stride);
        const __m128i* b = reinterpret_cast<const __m128i*>(block + (y + k) * 8);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(a), _mm_loadu_si128(b)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1)));
      }
      if (y < 6) {
        int64_t partial = Lanes(acc);
        if (partial > limit) return partial;
      }
    }
    return Lanes(acc);
  }
  for (int y = 0; y < 8; y += 2) {
    __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + y * stride)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + (y + 1) * stride)));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + y * 2));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(a, b));
    if (y == 2) {
      int64_t partial = Lanes(acc);
      if (partial > limit) return partial;
    }
  }
  return Lanes(acc);
}
#else
int64_t CellDistanceWithin(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit) {
  const int rowWords = colour ? 8 : 2;
  int64_t sum = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < rowWords; ++x) {
      uint32_t a = cell[y * stride + x], b = block[y * rowWords + x];
      for (int shift = 0; shift < 32; shift += 8) {
        int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        sum += d < 0 ? -d : d;
      }
    }
    if (sum > limit) return sum;
  }
  return sum;
}
#endif

Candidate NearestEntry(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                       Candidate* table) {
  const int words = BlockWordsFor(colour);
  const int stride = colour ? 8 : 2;
  Candidate best{0, int32_t(WeightFactor(level, CellDistanceWithin(block, stride, codebook, colour, kNoLimit)))};
  table[0] = best;
  for (int e = 1; e < size; ++e) {
    if (best.score == 0) break;  // nothing can be strictly smaller
    int64_t limit = UnweightedLimit(level, int64_t(best.score) - 1);
    int64_t d = CellDistanceWithin(block, stride, codebook + e * words, colour, limit);
    table[e] = {e, int32_t(WeightFactor(level, d))};
    if (d <= limit) best = table[e];
  }
  return best;
}

int64_t RescorePass(const RunRange& range, int entry, int codebookSize, int weighted) {
  pass = {range, entry, codebookSize, weighted};
  MutatedEntry.store(entry);
  RunPhases(RescorePhase);
  return SumOfPhases();
}

void UndoRescorePass() {
  for (int p = 0; p < PhaseCount; ++p) {
    for (int k = undoCount[p] - 1; k >= 0; --k) {
      const UndoRecord& u = undoLog[p][k];
      IndexMap[u.cell] = u.index;
      CellError[u.cell] = u.error;
    }
    undoCount[p] = 0;
  }
}

int64_t FullMatch(const RunRange& range, int codebookSize, int weighted) {
  pass = {range, 0, codebookSize, weighted};
  RunPhases(FullMatchPhase);
  return SumOfPhases();
}
