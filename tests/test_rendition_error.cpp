/*
 * Feeds pairs of synthetic frames to RenditionErrorOfFrame and compares its brightness and colour
 * figures with known values, then checks how RenditionErrorText words a fixed result.
 */
#include "c64/rendition_error.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/state.h"

namespace {

std::vector<uint32_t> Flat(int r, int g, int b) { return std::vector<uint32_t>(FramePixels, RgbWord(r, g, b)); }

// A black frame with one white column.
std::vector<uint32_t> Column(int x) {
  std::vector<uint32_t> f = Flat(0, 0, 0);
  for (int y = 0; y < FrameHeight; ++y) f[y * FrameWidth + x] = RgbWord(255, 255, 255);
  return f;
}

}  // namespace

TEST(RenditionError, MeasuresBrightnessAndLabDistance) {
  std::vector<uint32_t> noise(FramePixels);
  // The factors are odd, so each channel passes through 256 different values before repeating, and
  // the picture is the same on every run.
  for (int i = 0; i < FramePixels; ++i) noise[i] = RgbWord(i * 7 & 255, i * 13 & 255, i * 29 & 255);
  struct Case {
    const char* what;
    std::vector<uint32_t> source, shown;
    double brightness, colour;
  } cases[] = {
      {"the same picture", noise, noise, 0, 0},
      {"black against white: L* 0 against 100", Flat(0, 0, 0), Flat(255, 255, 255), 255, 100},
      {"grey one step of 10 apart", Flat(100, 100, 100), Flat(110, 110, 110), 10, 4.0608},
      // Blurred over 5 columns a one-pixel shift differs by 255 / 5 in two columns of 320.
      {"a column moved by one pixel", Column(100), Column(101), 2 * 51.0 / FrameWidth, -1},
  };
  for (const Case& c : cases) {
    const RenditionError e = RenditionErrorOfFrame(c.source.data(), c.shown.data());
    EXPECT_NEAR(e.brightness, c.brightness, 1e-3) << c.what;
    // A negative colour marks a case whose Lab distance is not checked: the moved column is judged
    // by brightness alone, 2 * 51 / 320 = 0.31875.
    if (c.colour >= 0) {
      EXPECT_NEAR(e.colour, c.colour, 1e-3) << c.what;
    }
    EXPECT_EQ(e.frames, 1);
  }
}

TEST(RenditionError, TextShowsBothFiguresWithTwoDecimals) {
  // 3.254 is cut to 3.25 and 10.5 padded to 10.50; the frame count 4 stays out of the text.
  EXPECT_EQ(RenditionErrorText({3.254, 10.5, 4}), "Rendition error: brightness 3.25, colour 10.50");
}
