// The distance kernels behind match.h, one struct per instruction set, and the nearest-entry search written
// once over a kernel. A kernel has
//   template <int Colour> static int64_t Within(cell, stride, block, limit)
// which sums the byte differences of a cell whose rows lie `stride` words apart and a contiguous block,
// exactly when the sum is at most `limit` and otherwise any value above it, and
//   template <int Colour> static Held Hold(block), static int64_t Against(held, entry, limit)
// the same for one contiguous block compared with many entries (a kernel may keep the block in registers).
// ScalarKernel is the portable code, Sse2Kernel the x86-64 baseline; the AVX2 kernel lives in
// distance_avx2.cpp, the one file built for AVX2. That file must define no out-of-line copy of a function
// other files share (its object file has no weak symbols), so no AVX2 instruction can reach a CPU without it.
//
// Internal to matching/: everyone else calls match.h.
#pragma once
#include <cstdint>
#include <type_traits>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Hold and Against for kernels that read the block from memory every time.
template <class Kernel>
struct BlockInMemory {
  template <int Colour>
  static const uint32_t* Hold(const uint32_t* block) {
    return block;
  }
  template <int Colour>
  static int64_t Against(const uint32_t* block, const uint32_t* entry, int64_t limit) {
    return Kernel::template Within<Colour>(block, Colour ? 8 : 2, entry, limit);
  }
};

struct ScalarKernel : BlockInMemory<ScalarKernel> {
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
struct Sse2Kernel : BlockInMemory<Sse2Kernel> {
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

// Runs search(std::integral_constant<int, L>) for the weight level L = level (0..3), so that a search is
// compiled once per level and its weighting costs nothing per entry.
template <typename Search>
inline Candidate AtLevel(int level, Search search) {
  switch (level) {
    case 0: return search(std::integral_constant<int, 0>{});
    case 2: return search(std::integral_constant<int, 2>{});
    case 3: return search(std::integral_constant<int, 3>{});
    default: return search(std::integral_constant<int, 1>{});
  }
}

// Nearest of entries 0 .. size-1 to a contiguous block, scored at weight level `Level`. Once an entry is best,
// a later one is summed only while it can still be strictly smaller (where the kernel gives sums up at all),
// which gives the same winner as scoring every entry in full.
template <int Colour, class Kernel, int Level>
inline Candidate NearestWith(const uint32_t* block, const uint32_t* codebook, int size, Candidate* table) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords;
  const auto held = Kernel::template Hold<Colour>(block);
  Candidate best{0, int32_t(WeightFactor(Level, Kernel::template Against<Colour>(held, codebook, INT64_MAX)))};
  table[0] = best;
  for (int e = 1; e < size; ++e) {
    if (best.score == 0) break;
    const int64_t limit = UnweightedLimit(Level, int64_t(best.score) - 1);
    const int64_t d = Kernel::template Against<Colour>(held, codebook + e * words, limit);
    table[e] = {e, int32_t(WeightFactor(Level, d))};
    if (d <= limit) best = table[e];
  }
  return best;
}

// The same winner when `start` (an entry and its score) is known and the block is at most `blockDistance` from
// a block that lies entryDistance[e] from entry e: entry e is then at least entryDistance[e] - blockDistance
// from the block (triangle inequality), and is not summed when that is too far to win.
template <int Colour, class Kernel, int Level>
inline Candidate NearestBounded(const uint32_t* block, const uint32_t* codebook, int size, Candidate start,
                                const int32_t* entryDistance, int64_t blockDistance) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords;
  const auto held = Kernel::template Hold<Colour>(block);
  Candidate best = start;
  for (int e = 0; e < size; ++e) {
    if (e == start.entry) continue;
    // A lower index than the best wins a tie, a higher one must be strictly smaller.
    const int64_t limit = UnweightedLimit(Level, int64_t(best.score) - (e < best.entry ? 0 : 1));
    if (limit < 0) break;
    if (entryDistance[e] - blockDistance > limit) continue;
    const int64_t d = Kernel::template Against<Colour>(held, codebook + e * words, limit);
    if (d <= limit) best = {e, int32_t(WeightFactor(Level, d))};
  }
  return best;
}

// Both searches for one kernel, with the packing and weight level chosen at run time.
template <class Kernel>
struct Searches {
  static Candidate Nearest(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                           Candidate* table) {
    return AtLevel(level, [&](auto l) {
      return colour ? NearestWith<1, Kernel, l()>(block, codebook, size, table)
                    : NearestWith<0, Kernel, l()>(block, codebook, size, table);
    });
  }
  static Candidate Bounded(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                           Candidate start, const int32_t* entryDistance, int64_t blockDistance) {
    return AtLevel(level, [&](auto l) {
      return colour ? NearestBounded<1, Kernel, l()>(block, codebook, size, start, entryDistance, blockDistance)
                    : NearestBounded<0, Kernel, l()>(block, codebook, size, start, entryDistance, blockDistance);
    });
  }
};

#if defined(PELKORA_AVX2_KERNELS)
// distance_avx2.cpp; call only when the CPU has AVX2.
int64_t CellDistanceWithinAvx2(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit);
int64_t BlockDistanceWordsAvx2(const uint32_t* a, const uint32_t* b, int words);
Candidate NearestEntryAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                           Candidate* table);
bool CompactColourAvx2(const uint32_t* blocks, int count, uint32_t* compact);
void NearestEntriesAvx2(const uint32_t* blocks, int count, const uint8_t* levels, const PreparedCodebook& codebook,
                        Candidate* results);
Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance);
#endif
