#include "core/block_pixels.h"

#include "core/yuv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t LumaSingle(uint32_t rgb) {
  return uint32_t(RoundHalfEven(YuvSum(kLuma, float(RedOf(rgb)), float(GreenOf(rgb)), float(BlueOf(rgb)))) & 255);
}

void PackGreyWordsSingle(const uint32_t* rgb, uint32_t* grey, int words) {
  int j = 0;
#if defined(__SSE2__)
  // Each lane does what LumaSingle does: products of the float coefficients, summed red, green, blue, offset
  // in that order (no contraction: the build says -ffp-contract=off), then the conversion in the default
  // rounding mode, which is nearest with ties to even as lrint's.
  const __m128 cr = _mm_set1_ps(float(kLuma.r)), cg = _mm_set1_ps(float(kLuma.g));
  const __m128 cb = _mm_set1_ps(float(kLuma.b)), offset = _mm_set1_ps(float(kLuma.offset));
  const __m128i low = _mm_set1_epi32(255);
  auto lumas = [&](const uint32_t* p) {
    // Lanes reversed so that the leftmost pixel lands in the top byte of the packed word.
    const __m128i v = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _MM_SHUFFLE(0, 1, 2, 3));
    const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low));
    const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low));
    const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(v, low));
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cr, r), _mm_mul_ps(cg, g)), _mm_mul_ps(cb, b)), offset);
    return _mm_cvtps_epi32(sum);
  };
  for (; j + 4 <= words; j += 4) {
    const uint32_t* p = rgb + 4 * j;
    const __m128i w01 = _mm_packs_epi32(lumas(p), lumas(p + 4));
    const __m128i w23 = _mm_packs_epi32(lumas(p + 8), lumas(p + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + j), _mm_packus_epi16(w01, w23));
  }
#endif
  for (; j < words; ++j) {
    const uint32_t* p = rgb + 4 * j;
    grey[j] = GreyWord(LumaSingle(p[0]), LumaSingle(p[1]), LumaSingle(p[2]), LumaSingle(p[3]));
  }
}
