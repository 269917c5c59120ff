// The C64 colour model: distances, YUV rounding, nearest-colour searches with their tie-breaks, ordered dither
// and in-block diffusion, against hand-computed values.
#include "core/colour_model.h"
#include "core/yuv.h"

#include "support/state_fixture.h"

std::ostream& operator<<(std::ostream& o, Rgb c) { return o << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

namespace {

using ColourModel = StateTest;

TEST_F(ColourModel, Distances) {
  EXPECT_EQ(RgbDistance({10, 20, 30}, {13, 16, 30}), 9 + 16);
  // (dY² + dU²) + (dY² + dV²) + (dU² + dV²) with dY 1, dU 2, dV 3.
  EXPECT_EQ(YuvDistance({1, 2, 3}, {2, 4, 6}), (1 + 4) + (1 + 9) + (4 + 9));
}

TEST_F(ColourModel, PixelYuvIsRoundedFromAnExtendedPrecisionSum) {
  struct Case {
    Rgb rgb, yuv;
  } cases[] = {
      {{0, 0, 0}, {16, 128, 128}},
      {{255, 255, 255}, {235, 128, 128}},
      {{104, 55, 43}, {75, 115, 150}},
      // Y is 40.5 exactly on paper; the double constant 0.098 lies just above 0.098, and the extended sum keeps
      // that excess (a double sum rounds it away and gives the even 40).
      {{0, 0, 250}, {41, 238, 110}},
      {{0, 8, 36}, {24, 141, 123}},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelYuv(c.rgb), c.yuv) << c.rgb;
  for (int i = 0; i < 16; ++i) {
    Rgb yuv = PixelYuv({C64PaletteR[i], C64PaletteG[i], C64PaletteB[i]});
    EXPECT_EQ(yuv, (Rgb{C64PaletteY[i], C64PaletteU[i], C64PaletteV[i]})) << i;
  }
  EXPECT_EQ((Rgb{C64PaletteY[11], C64PaletteU[11], C64PaletteV[11]}), (Rgb{74, 128, 128}));
  EXPECT_EQ((Rgb{C64PaletteY[15], C64PaletteU[15], C64PaletteV[15]}), (Rgb{144, 128, 128}));
}

// The palette table rounds in constant evaluation, the pixels at run time: both give ties to even, also below
// zero, in every precision.
template <class T>
constexpr bool RoundsHalfToEven() {
  return RoundHalfEven(T(0.5)) == 0 && RoundHalfEven(T(1.5)) == 2 && RoundHalfEven(T(2.5)) == 2 &&
         RoundHalfEven(T(2.4999)) == 2 && RoundHalfEven(T(2.5001)) == 3 && RoundHalfEven(T(-0.5)) == 0 &&
         RoundHalfEven(T(-1.5)) == -2 && RoundHalfEven(T(-2.5)) == -2 && RoundHalfEven(T(-2.6)) == -3 &&
         RoundHalfEven(T(219)) == 219;
}
static_assert(RoundsHalfToEven<float>() && RoundsHalfToEven<double>() && RoundsHalfToEven<long double>());

TEST_F(ColourModel, RoundHalfEvenAtRunTimeAndTheLumaPrecisions) {
  EXPECT_TRUE(RoundsHalfToEven<float>());
  EXPECT_TRUE(RoundsHalfToEven<double>());
  EXPECT_TRUE(RoundsHalfToEven<long double>());
  // 0.098 x 250 is 24.5 on paper and the double constant lies just above 0.098: a double product rounds the
  // excess away (the tie goes to 24), the extended one keeps it (25).
  EXPECT_EQ(RoundHalfEven(YuvSum<double>(kLuma, 0, 0, 250)), 24);
  EXPECT_EQ(RoundHalfEven(YuvSum<long double>(kLuma, 0, 0, 250)), 25);
}

TEST_F(ColourModel, NearestColourSearchesAndTies) {
  struct Case {
    int (*search)(int, int, int);
    Rgb rgb;
    int expected;
  } cases[] = {
      {NearestColourRgb, {0, 0, 0}, 0},
      {NearestColourRgb, {255, 255, 255}, 1},
      {NearestColourRgb, {88, 88, 88}, 11},  // halfway between greys 68 and 108: the lower index
      {NearestColourRgb, {154, 210, 131}, 13},
      {NearestColourYuv, {0, 0, 0}, 0},
      {NearestColourYuv, {255, 255, 255}, 1},
      {NearestColourYuv, {88, 88, 88}, 12},  // Y 92 is nearer to 109 than to 74
      {NearestColourYuv, {34, 34, 34}, 0},   // Y 45 halfway between 16 (colour 0) and 74 (colour 11)
      {NearestColourYuv, {108, 94, 181}, 14},
      {NearestGrey, {255, 255, 255}, 15},
      {NearestGrey, {0, 0, 0}, 0},
      {NearestGrey, {108, 108, 108}, 12},
      {NearestGrey, {34, 34, 34}, 0},  // the tie goes to the darker grey
      {NearestGrey, {36, 36, 36}, 11},
      {NearestGrey, {255, 0, 0}, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(c.search(c.rgb.r, c.rgb.g, c.rgb.b), c.expected) << c.rgb;
  for (int v = 0; v < 256; ++v) {
    int k = NearestGrey(v, v, v);
    EXPECT_TRUE(k == 0 || k == 11 || k == 12 || k == 15) << v;
  }
}

// Neutral greys: YUV weighs a step of brightness like one of hue, so some light greys go to light green; on
// the Lab scale every grey level goes to one of the palette's five greys. The Lab search keeps the others'
// order and ties.
TEST_F(ColourModel, TheLabDistancePicksAGreyForNeutralGreys) {
  const auto grey = [](int k) { return k == 0 || k == 1 || k == 11 || k == 12 || k == 15; };
  int yuvOff = 0;
  for (int v = 0; v < 256; ++v) {
    EXPECT_TRUE(grey(NearestColourBy({v, v, v}, ColourDistance::Lab))) << v;
    yuvOff += !grey(NearestColourYuv(v, v, v));
  }
  EXPECT_GT(yuvOff, 0) << "the fault Lab mends";
  EXPECT_EQ(NearestColourYuv(200, 200, 200), 13);
  EXPECT_EQ(NearestColourBy({200, 200, 200}, ColourDistance::Lab), 15);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(NearestColourBy(PaletteRgb(i), ColourDistance::Lab), i) << i;
    EXPECT_EQ(PaletteLab(i), PixelLab(PaletteRgb(i))) << i;
  }
  EXPECT_EQ(PixelLab({255, 255, 255}), (Rgb{200, 0, 0}));
  EXPECT_EQ(PixelLab({0, 0, 0}), (Rgb{0, 0, 0}));
  for (Rgb c : {Rgb{12, 200, 31}, Rgb{250, 3, 90}}) {
    EXPECT_EQ(NearestColourBy(c, ColourDistance::Rgb), NearestColourRgb(c.r, c.g, c.b));
    EXPECT_EQ(NearestColourBy(c, ColourDistance::Yuv), NearestColourYuv(c.r, c.g, c.b));
  }
}

TEST_F(ColourModel, OrderedDither) {
  constexpr Dither P = Dither::Positive, N = Dither::Negative, C = Dither::Centred;
  struct Case {
    int row, column, strength;
    Dither kind;
    Rgb in, out;
  } cases[] = {
      {0, 1, 1, P, {100, 0, 250}, {116, 16, 255}},  // matrix value 8, shifted by 1
      {0, 1, 1, N, {100, 0, 250}, {84, 0, 234}},
      {4, 5, 1, P, {100, 0, 250}, {116, 16, 255}},  // positions repeat every 4
      {2, 2, 8, P, {0, 0, 0}, {255, 255, 255}},     // matrix value 1 at strength 8 saturates
      {2, 2, 8, N, {255, 255, 255}, {0, 0, 0}},
      {0, 0, 8, P, {10, 20, 30}, {10, 20, 30}},      // matrix value 0 leaves the pixel alone
      {3, 0, 2, N, {70, 60, 50}, {10, 0, 0}},        // matrix value 15 -> 60
      {0, 0, 1, C, {100, 0, 250}, {85, 0, 235}},     // matrix value 0 -> -15
      {3, 0, 1, C, {100, 0, 250}, {115, 15, 255}},   // matrix value 15 -> +15, clamped
      {0, 1, 2, C, {100, 100, 100}, {102, 102, 102}},  // matrix value 8 -> +1 x 2
      {2, 2, 2, C, {100, 100, 100}, {74, 74, 74}},   // matrix value 1 -> -13 x 2
      {0, 1, 0, C, {100, 100, 100}, {100, 100, 100}},  // +1/2 toward zero at strength 0
      {2, 2, 0, C, {100, 100, 100}, {94, 94, 94}},   // -13/2 toward zero
  };
  for (const Case& c : cases)
    EXPECT_EQ(OrderedDither(c.in, c.row, c.column, c.strength, c.kind), c.out) << c.row << "," << c.column;
}

// Away from the clamps the centred offsets of one 4 x 4 tile sum to zero at every strength, so a flat area
// keeps its mean; the positive and negative kinds move it by the mean offset.
TEST_F(ColourModel, CentredDitherKeepsTheMeanOfAFlatTile) {
  for (int strength = 0; strength <= 3; ++strength) {
    int sum = 0, positive = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        sum += OrderedDither({128, 128, 128}, y, x, strength, Dither::Centred).g - 128;
        positive += OrderedDither({128, 128, 128}, y, x, strength, Dither::Positive).g - 128;
      }
    EXPECT_EQ(sum, 0) << strength;
    EXPECT_EQ(positive, 120 << strength) << strength;
  }
}

// A block of one colour with one pixel at (y0, x0); choose() returns black there and the value itself
// elsewhere, so only that pixel's error spreads.
struct DiffuseCase {
  int width, strength, y0, x0, value, background;
  bool writeChoice;
  // (row, column, expected channel value) of a few samples after diffusion.
  int expected[5][3];
};

TEST_F(ColourModel, BlockDiffuseSpreadsOnePixelsError) {
  const DiffuseCase cases[] = {
      // strength 1: weights 2, 2, 1 of 80 / 8.
      {8, 1, 0, 0, 80, 0, true, {{0, 0, 0}, {0, 1, 20}, {1, 0, 20}, {1, 1, 10}, {2, 2, 0}}},
      // strength 4 or more: 8, 8, 4.
      {8, 5, 2, 3, 80, 0, true, {{2, 3, 0}, {2, 4, 80}, {3, 3, 80}, {3, 4, 40}, {3, 2, 0}}},
      // Without writeChoice the pixel keeps its value; -7..7 spreads nothing.
      {8, 4, 1, 1, 7, 0, false, {{1, 1, 7}, {1, 2, 0}, {2, 1, 0}, {2, 2, 0}, {0, 0, 0}}},
      // Spill past the right edge is dropped, never wraps into the next row, and nothing goes lower-left.
      {8, 4, 0, 7, 80, 0, true, {{0, 7, 0}, {1, 0, 0}, {1, 7, 80}, {1, 6, 0}, {0, 6, 0}}},
      {4, 4, 0, 3, 80, 0, true, {{0, 3, 0}, {1, 0, 0}, {1, 3, 80}, {1, 2, 0}, {0, 2, 0}}},
      // Positive error clamps at 255.
      {8, 4, 5, 5, 240, 200, true, {{5, 5, 0}, {5, 6, 255}, {6, 5, 255}, {6, 6, 255}, {7, 7, 200}}},
  };
  for (const DiffuseCase& c : cases) {
    Rgb samples[64];
    for (Rgb& s : samples) s = {c.background, c.background, c.background};
    samples[c.y0 * c.width + c.x0] = {c.value, c.value, c.value};
    BlockDiffuse(samples, c.width, c.strength, c.writeChoice, true, [&](Rgb v, int y, int x) {
      return y == c.y0 && x == c.x0 ? Rgb{0, 0, 0} : v;
    });
    for (const auto& e : c.expected)
      EXPECT_EQ(samples[e[0] * c.width + e[1]], (Rgb{e[2], e[2], e[2]}))
          << c.y0 << "," << c.x0 << " at " << e[0] << "," << e[1];
  }
}

TEST_F(ColourModel, BlockDiffuseNegativeErrorClampsAtZeroAndChainsAlongTheRow) {
  // Every pixel is quantised to 0 or 128; an all-100 row carries the error from pixel to pixel.
  auto twoLevels = [](Rgb v, int, int) { return v.r >= 64 ? Rgb{128, 128, 128} : Rgb{0, 0, 0}; };
  Rgb samples[64];
  for (Rgb& s : samples) s = {100, 100, 100};
  BlockDiffuse(samples, 8, 1, true, true, twoLevels);
  // (0,0): 100 -> 128, error -28 / 8 = -3, x2 -> right 94, below 94, below-right 97.
  EXPECT_EQ(samples[0], (Rgb{128, 128, 128}));
  Rgb spread[64];
  for (Rgb& s : spread) s = {100, 100, 100};
  BlockDiffuse(spread, 8, 1, false, true, twoLevels);
  EXPECT_EQ(spread[0], (Rgb{100, 100, 100}));
  EXPECT_EQ(spread[1], (Rgb{94, 94, 94}));
  // (0,1) holds 94: error -34 / 8 = -4, x2 -> (0,2) = 100 - 8 = 92.
  EXPECT_EQ(spread[2], (Rgb{92, 92, 92}));
  Rgb dark[64];
  for (Rgb& s : dark) s = {10, 10, 10};
  dark[0] = {0, 0, 0};
  BlockDiffuse(dark, 8, 4, false, true,
               [](Rgb v, int y, int x) { return y == 0 && x == 0 ? Rgb{255, 255, 255} : v; });
  EXPECT_EQ(dark[1], (Rgb{0, 0, 0}));  // 10 + (-255 / 8 = -31) x 8 clamps to 0
  EXPECT_EQ(dark[9], (Rgb{0, 0, 0}));
}

}  // namespace
