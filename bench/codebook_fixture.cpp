#include "bench/codebook_fixture.h"

#include "app/state.h"

void FillGradientCodebook(std::mt19937& random) {
  for (int e = 0; e < 256; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int n = int(random() % 33) - 16;
        auto ch = [n](int v) { return v + n < 0 ? 0 : v + n > 255 ? 255 : v + n; };
        C64SourceBlocks[e * 64 + y * 8 + x] = RgbWord(ch(e), ch(x * 28 + (e % 7) * 10), ch(y * 30 + (e / 16) * 6));
      }
}
