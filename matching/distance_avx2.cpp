// The AVX2 distance kernels: 32 bytes per _mm256_sad_epu8 step, so a grey block is two steps and a colour
// block eight. This file alone is built with AVX2 enabled; match.cpp calls it only when the CPU reports AVX2.
#include <immintrin.h>

#include "matching/distance_kernels.h"

namespace {

int64_t Lanes(__m256i acc) {
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum)));
}

__m256i Load(const uint32_t* words) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)); }

// Four grey block rows of two words each, `stride` words apart, as one register.
__m256i GreyRows(const uint32_t* cell, int stride) {
  if (stride == 2) return Load(cell);
  auto row = [&](int y) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell + y * stride)); };
  return _mm256_set_m128i(_mm_unpacklo_epi64(row(2), row(3)), _mm_unpacklo_epi64(row(0), row(1)));
}

struct Avx2Kernel {
  template <int Colour>
  static int64_t Within(const uint32_t* cell, int stride, const uint32_t* block, int64_t limit) {
    if constexpr (Colour) {
      // One block row per step; the sum is checked after every second row, where giving up pays most.
      __m256i acc = _mm256_sad_epu8(Load(cell), Load(block));
      for (int y = 1; y < 8; ++y) {
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(Load(cell + y * stride), Load(block + y * 8)));
        if (y & 1 && y < 7) {
          int64_t partial = Lanes(acc);
          if (partial > limit) return partial;
        }
      }
      return Lanes(acc);
    }
    // Two steps: not worth a check in between.
    (void)limit;
    __m256i acc = _mm256_sad_epu8(GreyRows(cell, stride), Load(block));
    return Lanes(_mm256_add_epi64(acc, _mm256_sad_epu8(GreyRows(cell + 4 * stride, stride), Load(block + 8))));
  }
};

// Eight words per _mm256_sad_epu8 step, `words` a multiple of 8; inlined with the block sizes as constants.
inline int64_t Avx2Steps(const uint32_t* a, const uint32_t* b, int words) {
  __m256i acc = _mm256_setzero_si256();
  for (int i = 0; i < words; i += 8) acc = _mm256_add_epi64(acc, _mm256_sad_epu8(Load(a + i), Load(b + i)));
  return Lanes(acc);
}

}  // namespace

int64_t CellDistanceWithinAvx2(const uint32_t* cell, int stride, const uint32_t* block, int colour, int64_t limit) {
  return colour ? Avx2Kernel::Within<1>(cell, stride, block, limit) : Avx2Kernel::Within<0>(cell, stride, block, limit);
}

int64_t BlockDistanceWordsAvx2(const uint32_t* a, const uint32_t* b, int words) {
  if (words == GreyBlockWords) return Avx2Steps(a, b, GreyBlockWords);
  if (words == ColourBlockWords) return Avx2Steps(a, b, ColourBlockWords);
  const int whole = words & ~7;
  return Avx2Steps(a, b, whole) + BlockDistanceScalar(a + whole, b + whole, words - whole);
}

Candidate NearestEntryAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                           Candidate* table) {
  return colour ? NearestWith<1, Avx2Kernel>(block, codebook, level, size, table)
                : NearestWith<0, Avx2Kernel>(block, codebook, level, size, table);
}

Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance) {
  return colour ? NearestBounded<1, Avx2Kernel>(block, codebook, level, size, start, entryDistance, blockDistance)
                : NearestBounded<0, Avx2Kernel>(block, codebook, level, size, start, entryDistance, blockDistance);
}
