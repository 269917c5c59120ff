// The AVX2 distance kernels: 32 bytes per _mm256_sad_epu8 step, so a grey block is two steps and a colour
// block eight. This file alone is built with AVX2 enabled; match.cpp calls it only when the CPU reports AVX2.
#include <immintrin.h>

#include "matching/distance_kernels.h"
#include "matching/matching_state.h"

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

// A block compared with many entries, kept in registers: eight rows of a colour block, two halves of a grey one.
template <int Colour>
struct Held {
  __m256i rows[Colour ? 8 : 2];
};

struct Avx2Kernel {
  template <int Colour>
  static Held<Colour> Hold(const uint32_t* block) {
    Held<Colour> held;
    for (int k = 0; k < (Colour ? 8 : 2); ++k) held.rows[k] = Load(block + k * 8);
    return held;
  }
  // The whole sum, without giving up part way: a test per entry costs more in mispredicted branches than the
  // rows it saves, even where most entries are given up.
  template <int Colour>
  static int64_t Against(const Held<Colour>& held, const uint32_t* entry, int64_t) {
    __m256i acc = _mm256_sad_epu8(held.rows[0], Load(entry));
    for (int k = 1; k < (Colour ? 8 : 2); ++k)
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(held.rows[k], Load(entry + k * 8)));
    return Lanes(acc);
  }
  template <int Colour>
  static int64_t Within(const uint32_t* cell, int stride, const uint32_t* block, int64_t) {
    if constexpr (Colour) {
      __m256i acc = _mm256_sad_epu8(Load(cell), Load(block));
      for (int y = 1; y < 8; ++y)
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(Load(cell + y * stride), Load(block + y * 8)));
      return Lanes(acc);
    }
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
  return Searches<Avx2Kernel>::Nearest(block, codebook, colour, level, size, table);
}

Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance) {
  return Searches<Avx2Kernel>::Bounded(block, codebook, colour, level, size, start, entryDistance, blockDistance);
}
