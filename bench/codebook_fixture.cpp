/*
 * Fills the C64 arrays with a synthetic codebook and frame maps drawn from one fixed seed, so that
 * repeated calls give the same data.
 */
#include "bench/codebook_fixture.h"

#include "bench/clip_fixture.h"

#include "c64/conversion_state.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"

void FillGradientCodebook(std::mt19937& random) {
  for (int e = 0; e < 256; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // One offset of -16..16 shifts all three channels of the pixel together.
        const int n = int(random() % 33) - 16;
        auto ch = [n](int v) { return v + n < 0 ? 0 : v + n > 255 ? 255 : v + n; };
        C64SourceBlocks[e * 64 + y * 8 + x] = RgbWord(ch(e), ch(x * 28 + (e % 7) * 10), ch(y * 30 + (e / 16) * 6));
      }
}

void FillConversion(int frames) {
  static bool initialised = false;
  if (!initialised) InitState();
  initialised = true;
  ForgetLoadedClip();
  ColourMode = 1;
  CodebookSize = 256;
  std::mt19937 random(5);
  FillGradientCodebook(random);
  FrameCount = frames;
  for (int k = 0; k < frames * CellsPerFrame; ++k) {
    const int a = int(random() % 256), b = int(random() % 256);
    // The smaller of two draws favours low entries: 0 has a chance of 511/65536, 255 only 1/65536.
    C64FrameMaps[k] = a < b ? a : b;
  }
}
