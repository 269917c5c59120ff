// The AVX2 distance kernels: 32 bytes per _mm256_sad_epu8 step, so a grey block is two steps and a colour
// block eight. The nearest-entry searches sum four entries per step and keep a vector of the best keys. This file alone is built with AVX2 enabled; match.cpp calls it only when the CPU reports AVX2.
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

// The same for the searches, `Rows` registers of eight words.
template <int Rows>
struct HeldRows {
  __m256i rows[Rows];
};
template <int Rows>
HeldRows<Rows> HoldRows(const uint32_t* block) {
  HeldRows<Rows> held;
  for (int k = 0; k < Rows; ++k) held.rows[k] = Load(block + k * 8);
  return held;
}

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
template <int Rows>
inline __m256i EntryLanes(const HeldRows<Rows>& held, const uint32_t* entry) {
  __m256i acc = _mm256_sad_epu8(held.rows[0], Load(entry));
  for (int k = 1; k < Rows; ++k)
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

// Nearest-entry keys: weighted score << 8 | entry. The smallest key is the lowest score and, among equal
// scores, the lowest index, so the smallest key over all entries is the winner of the one-by-one search
// however the entries are split between lanes and chunks. The widest key (a colour block at level 3:
// 65280 * 4 << 8) fits 31 bits. A key below 256 has score 0, which nothing beats.
constexpr int64_t kNoKey = INT32_MAX, kZeroScoreKeys = 256;
static_assert(MaxEntries <= 256, "an entry index must fit the low byte of a key");

// Scores entries from .. to - 1 (both multiples of 4) four at a time, every entry in full, into `keys`: each
// 64-bit lane keeps the smallest key of the entries it saw. With a table, writes each entry's pair {entry,
// score}. Returns false, having stopped, once some lane holds a score of 0: every entry below it has been
// seen by then, so it is the winner.
template <int Rows, int Level, bool WithTable>
inline bool ScanFours(const HeldRows<Rows>& held, const uint32_t* codebook, int from, int to, __m256i& keys,
                      Candidate* table) {
  constexpr int words = Rows * 8;
  const __m256i four = _mm256_set1_epi64x(4), zeroScore = _mm256_set1_epi64x(kZeroScoreKeys);
  __m256i index = _mm256_add_epi64(_mm256_set1_epi64x(from), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i best = keys;
  bool open = true;
  for (int e = from; e < to; e += 4) {
    const uint32_t* p = codebook + e * words;
    const __m256i d = SumLanes(EntryLanes(held, p), EntryLanes(held, p + words), EntryLanes(held, p + 2 * words),
                               EntryLanes(held, p + 3 * words));
    const __m256i w = Weigh<Level>(d);
    if constexpr (WithTable)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + e), _mm256_or_si256(index, _mm256_slli_epi64(w, 32)));
    best = _mm256_min_epu32(best, _mm256_or_si256(_mm256_slli_epi64(w, 8), index));
    index = _mm256_add_epi64(index, four);
    if (((e - from) & 12) == 12 || e + 4 == to) {
      if (_mm256_movemask_epi8(_mm256_cmpgt_epi64(zeroScore, best))) {
        open = false;
        break;
      }
    }
  }
  keys = best;
  return open;
}

// The smallest key of the four lanes.
inline int64_t SmallestKey(__m256i keys) {
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), keys);
  int64_t key = lanes[0];
  for (int k = 1; k < 4; ++k) key = lanes[k] < key ? lanes[k] : key;
  return key;
}

// Entries from .. to - 1 one at a time (the last fewer than four), on top of the smallest key so far.
template <int Rows, int Level, bool WithTable>
inline int64_t ScanRest(const HeldRows<Rows>& held, const uint32_t* codebook, int from, int to, int64_t key,
                        Candidate* table) {
  constexpr int words = Rows * 8;
  for (int e = from; e < to && key >= kZeroScoreKeys; ++e) {
    const int64_t d = Lanes(EntryLanes(held, codebook + e * words));
    const int64_t w = Level == 0 ? d >> 1 : d << (Level == 0 ? 0 : Level - 1);
    if constexpr (WithTable) table[e] = {e, int32_t(w)};
    if ((w << 8 | e) < key) key = w << 8 | e;
  }
  return key;
}

inline Candidate FromKey(int64_t key) { return {int32_t(key & 255), int32_t(key >> 8)}; }

template <int Colour, int Level>
Candidate NearestFour(const uint32_t* block, const uint32_t* codebook, int size, Candidate* table) {
  constexpr int Rows = Colour ? 8 : 2;
  const HeldRows<Rows> held = HoldRows<Rows>(block);
  __m256i keys = _mm256_set1_epi64x(kNoKey);
  const int whole = size & ~3;
  const bool open = ScanFours<Rows, Level, true>(held, codebook, 0, whole, keys, table);
  const int64_t key = SmallestKey(keys);
  return FromKey(open ? ScanRest<Rows, Level, true>(held, codebook, whole, size, key, table) : key);
}

// One step of ScanFours at a run-time weight level.
template <int Rows>
inline bool ScanFoursAt(int level, const HeldRows<Rows>& held, const uint32_t* codebook, int from, int to,
                        __m256i& keys) {
  switch (level) {
    case 0: return ScanFours<Rows, 0, false>(held, codebook, from, to, keys, nullptr);
    case 2: return ScanFours<Rows, 2, false>(held, codebook, from, to, keys, nullptr);
    case 3: return ScanFours<Rows, 3, false>(held, codebook, from, to, keys, nullptr);
    default: return ScanFours<Rows, 1, false>(held, codebook, from, to, keys, nullptr);
  }
}

template <int Rows>
inline int64_t ScanRestAt(int level, const HeldRows<Rows>& held, const uint32_t* codebook, int from, int to,
                          int64_t key) {
  switch (level) {
    case 0: return ScanRest<Rows, 0, false>(held, codebook, from, to, key, nullptr);
    case 2: return ScanRest<Rows, 2, false>(held, codebook, from, to, key, nullptr);
    case 3: return ScanRest<Rows, 3, false>(held, codebook, from, to, key, nullptr);
    default: return ScanRest<Rows, 1, false>(held, codebook, from, to, key, nullptr);
  }
}

// Several blocks against the codebook a chunk at a time, every block through one chunk before the next, so
// that the chunk stays in the L1 cache while the blocks pass (a colour codebook is twice its size). Each
// block keeps its own keys, so the winners are those of one search per block. Blocks and entries are
// `Rows` * 8 words each.
template <int Rows>
void NearestMany(const uint32_t* blocks, int count, const uint8_t* levels, const uint32_t* codebook, int size,
                 Candidate* results) {
  constexpr int words = Rows * 8;
  constexpr int chunk = 16384 / (words * 4) / 4 * 4;  // 16 KiB of entries, whole groups of four
  __m256i keys[MaxBatchBlocks];
  bool open[MaxBatchBlocks];
  for (int i = 0; i < count; ++i) keys[i] = _mm256_set1_epi64x(kNoKey), open[i] = true;
  const int whole = size & ~3;
  for (int from = 0; from < whole; from += chunk) {
    const int to = from + chunk < whole ? from + chunk : whole;
    for (int i = 0; i < count; ++i) {
      if (!open[i]) continue;
      const HeldRows<Rows> held = HoldRows<Rows>(blocks + i * words);
      open[i] = ScanFoursAt<Rows>(levels[i], held, codebook, from, to, keys[i]);
    }
  }
  for (int i = 0; i < count; ++i) {
    int64_t key = SmallestKey(keys[i]);
    if (open[i] && whole < size)
      key = ScanRestAt<Rows>(levels[i], HoldRows<Rows>(blocks + i * words), codebook, whole, size, key);
    results[i] = FromKey(key);
  }
}

// Colour blocks without the zero top byte of each word: 48 words instead of 64, so a block is six
// _mm256_sad_epu8 steps instead of eight. Writes `count` blocks from `blocks` to `compact` (which must hold
// 16 bytes more than the blocks) and tells whether every top byte was zero, that is whether the compact
// blocks give the same distances.
bool CompactColour(const uint32_t* blocks, int count, uint32_t* compact) {
  const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i top = _mm256_set1_epi32(int32_t(0xFF000000u));
  __m256i tops = _mm256_setzero_si256();
  auto* out = reinterpret_cast<uint8_t*>(compact);
  for (int64_t g = 0; g < int64_t(count) * (ColourBlockWords / 8); ++g) {
    const __m256i v = Load(blocks + g * 8);
    tops = _mm256_or_si256(tops, _mm256_and_si256(v, top));
    const __m256i packed = _mm256_shuffle_epi8(v, drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * 24), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g * 24 + 12), _mm256_extracti128_si256(packed, 1));
  }
  return _mm256_testz_si256(tops, tops);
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

bool CompactColourAvx2(const uint32_t* blocks, int count, uint32_t* compact) {
  return CompactColour(blocks, count, compact);
}

void NearestEntriesAvx2(const uint32_t* blocks, int count, const uint8_t* levels, const PreparedCodebook& codebook,
                        Candidate* results) {
  if (!codebook.colour) return NearestMany<2>(blocks, count, levels, codebook.codebook, codebook.size, results);
  alignas(32) uint32_t compact[MaxBatchBlocks * 48 + 4];
  if (codebook.compact && CompactColour(blocks, count, compact))
    return NearestMany<6>(compact, count, levels, codebook.compactWords, codebook.size, results);
  NearestMany<8>(blocks, count, levels, codebook.codebook, codebook.size, results);
}

Candidate NearestBoundedAvx2(const uint32_t* block, const uint32_t* codebook, int colour, int level, int size,
                             Candidate start, const int32_t* entryDistance, int64_t blockDistance) {
  return Searches<Avx2Kernel>::Bounded(block, codebook, colour, level, size, start, entryDistance, blockDistance);
}
