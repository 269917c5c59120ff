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

// The four lane sums of each of a0..a3 (one entry each) as the four 64-bit lanes [a0, a1, a2, a3].
inline __m256i SumLanes(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
  const __m256i t01 = _mm256_add_epi64(_mm256_unpacklo_epi64(a0, a1), _mm256_unpackhi_epi64(a0, a1));
  const __m256i t23 = _mm256_add_epi64(_mm256_unpacklo_epi64(a2, a3), _mm256_unpackhi_epi64(a2, a3));
  return _mm256_add_epi64(_mm256_permute2x128_si256(t01, t23, 0x20), _mm256_permute2x128_si256(t01, t23, 0x31));
}

// The lane sums of one entry against the held block (not yet added across the lanes).
template <int Colour>
inline __m256i EntryLanes(const Held<Colour>& held, const uint32_t* entry) {
  __m256i acc = _mm256_sad_epu8(held.rows[0], Load(entry));
  for (int k = 1; k < (Colour ? 8 : 2); ++k)
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(held.rows[k], Load(entry + k * 8)));
  return acc;
}

// WeightFactor of weight level `Level`, lane by lane.
template <int Level>
inline __m256i Weigh(__m256i d) {
  if constexpr (Level == 0) return _mm256_srli_epi64(d, 1);
  if constexpr (Level == 2) return _mm256_slli_epi64(d, 1);
  if constexpr (Level == 3) return _mm256_slli_epi64(d, 2);
  return d;
}

// Nearest entry, four entries at a time. Every entry is summed in full. Each 64-bit lane keeps the smallest
// key (weighted score << 8 | entry) of the entries it saw: the smallest key is the lowest score and, among
// equal scores, the lowest index, so taking the smallest over the lanes at the end gives the winner of the
// one-by-one search. The widest key (a colour block at level 3: 65280 * 4 << 8) fits 31 bits.
template <int Colour, int Level>
Candidate NearestFour(const uint32_t* block, const uint32_t* codebook, int size, Candidate* table) {
  constexpr int words = Colour ? ColourBlockWords : GreyBlockWords;
  const Held<Colour> held = Avx2Kernel::Hold<Colour>(block);
  const __m256i four = _mm256_set1_epi64x(4), zeroScore = _mm256_set1_epi64x(256);
  __m256i keys = _mm256_set1_epi64x(INT32_MAX);
  __m256i index = _mm256_setr_epi64x(0, 1, 2, 3);
  const int whole = size & ~3;
  int e = 0;
  for (; e < whole; e += 4) {
    const uint32_t* p = codebook + e * words;
    const __m256i d = SumLanes(EntryLanes(held, p), EntryLanes(held, p + words), EntryLanes(held, p + 2 * words),
                               EntryLanes(held, p + 3 * words));
    const __m256i w = Weigh<Level>(d);
    // Candidate pairs {entry, score} of the four entries.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + e), _mm256_or_si256(index, _mm256_slli_epi64(w, 32)));
    keys = _mm256_min_epu32(keys, _mm256_or_si256(_mm256_slli_epi64(w, 8), index));
    index = _mm256_add_epi64(index, four);
    // A score of 0 cannot be beaten, and every entry below it has been seen.
    if ((e & 12) == 12 && _mm256_movemask_epi8(_mm256_cmpgt_epi64(zeroScore, keys))) {
      e = size;
      break;
    }
  }
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), keys);
  int64_t key = lanes[0];
  for (int k = 1; k < 4; ++k) key = lanes[k] < key ? lanes[k] : key;
  for (; e < size && key >= 256; ++e) {
    const int64_t d = Lanes(EntryLanes(held, codebook + e * words));
    const int64_t w = Level == 0 ? d >> 1 : d << (Level == 0 ? 0 : Level - 1);
    table[e] = {e, int32_t(w)};
    if ((w << 8 | e) < key) key = w << 8 | e;
  }
  return {int32_t(key & 255), int32_t(key >> 8)};
}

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
  return AtLevel(level, [&](auto l) {
    return colour ? NearestFour<1, l()>(block, codebook, size, table) : NearestFour<0, l()>(block, codebook, size, table);
  });
}

Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance) {
  return Searches<Avx2Kernel>::Bounded(block, codebook, colour, level, size, start, entryDistance, blockDistance);
}
