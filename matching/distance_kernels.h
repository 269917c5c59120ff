// The distance kernels behind match.h, one struct per instruction set, and the nearest-entry search written
// once over a kernel. A kernel has
//   template <int Colour> static int64_t Within(cell, stride, block, limit)
// which sums the byte differences of a cell whose rows lie `stride` words apart and a contiguous block,
// exactly when the sum is at most `limit` and otherwise any value above it. ScalarKernel is the portable
// code, Sse2Kernel the x86-64 baseline; the AVX2 kernel lives in distance_avx2.cpp, the one file built for
// AVX2 (it uses no out-of-line shared code, so no AVX2 instruction can end up in a function the other files
// call).
//
// Internal to matching/: everyone else calls match.h.
#pragma once
#include <cstdint>

#include "app/state.h"
#include "matching/match.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ScalarKernel {
  template <int Colour>
  static int64_t Within(const uint32_t* cell, int stride, const uint32_t* block, int64_t limit) {
    constexpr int rowWords = Colour ? 8 : 2;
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
};

#if defined(__SSE2__)
struct Sse2Kernel {
  static int64_t Lanes(__m128i acc) {
    return _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
  }
  template <int Colour>
  static int64_t Within(const uint32_t* cell, int stride, const uint32_t* block, int64_t limit) {
    __m128i acc = _mm_setzero_si128();
    if constexpr (Colour) {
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
};
#endif

// Nearest of entries 0 .. size-1 to a contiguous block, scored at weight level `level`. Once an entry is best,
// a later one is summed only while it can still be strictly smaller, which gives the same winner as scoring
// every entry in full.
template <int Colour, class Kernel>
inline Candidate NearestWith(const uint32_t* block, const uint32_t* codebook, int level, int size, Candidate* table) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords, stride = Colour ? 8 : 2;
  const int64_t first = Kernel::template Within<Colour>(block, stride, codebook, INT64_MAX);
  Candidate best{0, int32_t(WeightFactor(level, first))};
  table[0] = best;
  for (int e = 1; e < size; ++e) {
    if (best.score == 0) break;
    const int64_t limit = UnweightedLimit(level, int64_t(best.score) - 1);
    const int64_t d = Kernel::template Within<Colour>(block, stride, codebook + e * words, limit);
    table[e] = {e, int32_t(WeightFactor(level, d))};
    if (d <= limit) best = table[e];
  }
  return best;
}

// The same winner when `start` (an entry and its score) is known and the block is at most `blockDistance` from
// a block that lies entryDistance[e] from entry e: entry e is then at least entryDistance[e] - blockDistance
// from the block (triangle inequality), and is not summed when that is too far to win.
template <int Colour, class Kernel>
inline Candidate NearestBounded(const uint32_t* block, const uint32_t* codebook, int level, int size, Candidate start,
                                const int32_t* entryDistance, int64_t blockDistance) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords, stride = Colour ? 8 : 2;
  Candidate best = start;
  for (int e = 0; e < size; ++e) {
    if (e == start.entry) continue;
    // A lower index than the best wins a tie, a higher one must be strictly smaller.
    const int64_t limit = UnweightedLimit(level, int64_t(best.score) - (e < best.entry ? 0 : 1));
    if (limit < 0) break;
    if (entryDistance[e] - blockDistance > limit) continue;
    const int64_t d = Kernel::template Within<Colour>(block, stride, codebook + e * words, limit);
    if (d <= limit) best = {e, int32_t(WeightFactor(level, d))};
  }
  return best;
}

#if defined(PELKORA_AVX2_KERNELS)
// distance_avx2.cpp; call only when the CPU has AVX2.
int64_t CellDistanceWithinAvx2(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit);
int64_t BlockDistanceWordsAvx2(const uint32_t* a, const uint32_t* b, int words);
Candidate NearestEntryAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                           Candidate* table);
Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance);
#endif
