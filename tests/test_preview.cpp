// Frame preparation and the exact pixels of the preview canvases for small hand-made frames and codebooks.
#include "matching/preview.h"

#include "matching/canvases.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"

namespace {

using Preview = LockedStateTest;

constexpr uint32_t White = 0xFFFFFF;

// Writes frame 0 only, and x and y are not range-checked.
void SetSource(int x, int y, uint32_t rgb) { SourceFrames[y * FrameWidth + x] = rgb; }
uint32_t Grey(int v) { return RgbWord(v, v, v); }
// Grey work frames pack four pixels a word, leftmost in the top byte, so a row of 320 pixels takes
// 80 words. Pixel (5, 0) is in word 1, shifted right by 16.
int GreyWorkPixel(int frame, int x, int y) {
  return (WorkFrames[frame * GreyFrameWords + y * 80 + x / 4] >> (24 - 8 * (x % 4))) & 255;
}

// The expected values follow (in - 127.5) x contrast / 100 + 127.5 + brightness - 256, rounded and
// clamped to 0..255. Contrast 100 and brightness 256 therefore change nothing, while 100 at
// brightness 512 turns 0 into 256, clamped to 255.
TEST_F(Preview, ChannelTransformEdgeValues) {
  struct Case {
    float contrast, brightness;
    int in, out;
  } cases[] = {
      {100, 256, 0, 0},   {100, 256, 77, 77},   {100, 256, 255, 255},
      {0, 256, 3, 128},   // 127.5 + 0 rounds to the even 128
      {0, 255, 250, 126},  // 126.5 rounds to the even 126
      {100, 512, 0, 255}, {100, 0, 255, 0},     {150, 256, 100, 86},  // 1.5 x 100 - 63.75
      {200, 256, 200, 255}, {200, 256, 20, 0},  {100, 300, 250, 255},
  };
  // Colour mode keeps one RGB word a pixel, so each channel can be read back by itself.
  ColourMode = 1;
  for (const Case& c : cases) {
    Contrast = c.contrast;
    Brightness = c.brightness;
    SetSource(5, 7, RgbWord(c.in, c.in, 0));
    PrepareCurrentFrame();
    const uint32_t out = WorkFrames[7 * FrameWidth + 5];
    EXPECT_EQ(RedOf(out), c.out) << c.contrast << " " << c.brightness << " " << c.in;
    EXPECT_EQ(GreenOf(out), c.out);
  }
}

TEST_F(Preview, GreyConversionAndPacking) {
  SetSource(4, 0, RgbWord(255, 255, 255));  // 219
  SetSource(5, 0, RgbWord(255, 0, 0));      // 65.535 -> 66
  SetSource(6, 0, RgbWord(0, 0, 255));      // 24.99 -> 25
  SetSource(7, 0, RgbWord(10, 20, 30));     // 2.57 + 10.08 + 2.94 = 15.59 -> 16
  CurrentFrame = 0;
  PrepareCurrentFrame();
  // Pixels 4..7 fill the second word of the row, pixel 4 in the top byte.
  EXPECT_EQ(WorkFrames[1], (219u << 24) | (66u << 16) | (25u << 8) | 16u);
  Brightness = 300;  // + 44
  PrepareCurrentFrame();
  EXPECT_EQ(GreyWorkPixel(0, 4, 0), 255);
  // 110 is 66 + 44, so brightness acts on the grey value. Applied to the channels first, red would
  // become (255, 44, 44) with a luma of 92, and the white pixel above would stay at 219.
  EXPECT_EQ(GreyWorkPixel(0, 5, 0), 110);
}

TEST_F(Preview, RangePreparationStopsAtTheLastFrame) {
  ColourMode = 1;
  // First frame 254 and a count of 5 ask for frames 254..258, reaching beyond frame 255, the last
  // one checked here.
  FirstFrame = 254;
  FrameCount = 5;
  SourceFrames[int64_t(255) * FramePixels] = RgbWord(1, 2, 3);
  // 266 adds 10 to each channel, so even the black pixels of frame 254 show whether it was
  // prepared.
  Brightness = 266;
  PrepareProcessedRange();
  EXPECT_EQ(WorkFrames[int64_t(255) * FramePixels], RgbWord(11, 12, 13));
  EXPECT_EQ(WorkFrames[int64_t(254) * FramePixels], RgbWord(10, 10, 10));
}

// Grey frame canvas and its C64 rendition under the preview dither: strength 8 "Dither 1" gives offsets of
// matrix value x 128, so every position whose value is 2 or more saturates.
TEST_F(Preview, SourceCanvasesInGrayscaleWithStrongDither) {
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) SetSource(x, y, Grey(255));
  PreviewDitherStrength = 8;
  struct Case {
    int positive, x, y;
    uint32_t c64;
  } cases[] = {
      {0, 0, 0, Grey(149)},  // matrix 0: 219 unchanged -> colour 15
      {0, 1, 0, Grey(0)},    // matrix 8: 219 - 1024 -> 0 -> colour 0
      {0, 2, 2, Grey(108)},  // matrix 1: 219 - 128 = 91 -> Y 94, nearer 109 (colour 12) than 74 (colour 11)
      {1, 1, 0, Grey(149)},  // 255 -> colour 15
      {1, 0, 0, Grey(149)},
  };
  // The sign decides whether the matrix offset is subtracted or added. Even a grey of 255 ends as
  // colour 15 here, so white is not a result in grey mode, though the colour test below does reach
  // colour 1.
  for (const Case& c : cases) {
    PreviewDitherPositive = c.positive;
    PrepareCurrentFrame();
    RedrawPreview();
    // The plain frame canvas is never dithered: it shows 219 under both signs.
    EXPECT_EQ(FrameCanvas.Get(c.x, c.y), Grey(219));
    EXPECT_EQ(FrameC64Canvas.Get(c.x, c.y), c.c64) << c.positive << " " << c.x << "," << c.y;
  }
}

TEST_F(Preview, ColourRenditionUsesThePaletteAndDitherTypes) {
  ColourMode = 1;
  SetSource(0, 0, RgbWord(104, 55, 43));   // palette colour 2
  SetSource(1, 0, RgbWord(104, 55, 43));
  SetSource(0, 1, RgbWord(255, 255, 255));
  PrepareCurrentFrame();
  RedrawPreview();
  EXPECT_EQ(FrameCanvas.Get(0, 0), RgbWord(104, 55, 43));
  EXPECT_EQ(FrameC64Canvas.Get(0, 0), C64Colour(2));  // matrix value 0
  // "Dither 1", strength 3, negative: (1, 0) has matrix value 8 -> offset 32: (72, 23, 11), YUV (47, 116, 150)
  // is nearest to colour 9.
  EXPECT_EQ(FrameC64Canvas.Get(1, 0), C64Colour(9));
  PreviewDitherOn = 0;
  // Dither is applied while drawing, so a redraw is enough and the work frame need not be prepared
  // again.
  RedrawPreview();
  EXPECT_EQ(FrameC64Canvas.Get(1, 0), C64Colour(2));
  EXPECT_EQ(FrameC64Canvas.Get(0, 1), C64Colour(1));
}

TEST_F(Preview, DitherTypesAndStrength) {
  // Positive dither of black at (1, 1): "Dither 1" 4, "Dither 2" 2, "Dither 3" 1, shifted by strength - 1.
  struct Case {
    int type, strength;
    uint32_t c64;
  } cases[] = {
      {0, 5, Grey(68)},  // 64 -> Y 71, colour 11
      {1, 5, Grey(0)},   // 32 -> Y 43, colour 0
      {2, 8, Grey(108)},  // 128 -> Y 126, nearer 109 (colour 12) than 144
  };
  // The offset is the matrix value shifted left by strength - 1: 4 << 4 = 64, 2 << 4 = 32 and 1 <<
  // 7 = 128 for the three cases.
  for (const Case& c : cases) {
    PreviewDitherType = c.type;
    PreviewDitherStrength = c.strength;
    PreviewDitherPositive = 1;
    RedrawPreview();
    EXPECT_EQ(FrameC64Canvas.Get(1, 1), c.c64) << c.type;
    EXPECT_EQ(FrameC64Canvas.Get(0, 0), Grey(0));
  }
}

// The multicolour preview averages pixel pairs and dithers at the pair's column; only the source C64 canvas
// changes.
TEST_F(Preview, PairPreviewAffectsOnlyTheSourceC64Canvas) {
  SetSource(0, 0, RgbWord(0, 0, 0));
  SetSource(1, 0, RgbWord(255, 255, 255));  // grey 0 and 219: the pair's mean is 109
  for (int x = 4; x < 6; ++x) SetSource(x, 0, Grey(255));
  Codebook[0] = 0x00DB0000;  // entry 0 reproduces pixels 0..3 of row 0 exactly, the rest black
  // With a single entry in use every cell is drawn from entry 0, so the result canvases show its
  // pixels 0 and 219 at the top left.
  CodebookSize = 1;
  PreviewDitherStrength = 8;
  PrepareCurrentFrame();
  for (int hires : {1, 0}) {
    HiresPreview = hires;
    RedrawPreview();
    // (0, 0): matrix value 0 at pixel column 0 and pair column 0.
    EXPECT_EQ(FrameC64Canvas.Get(0, 0), hires ? Grey(0) : Grey(108));
    EXPECT_EQ(FrameC64Canvas.Get(1, 0), hires ? Grey(0) : Grey(108));  // hires: matrix 8 blackens 219
    // (4, 0): pixel column 0 (matrix 0) keeps 219; the pair (4, 5) has column 2, matrix 2: 219 - 256 -> black.
    EXPECT_EQ(FrameC64Canvas.Get(4, 0), hires ? Grey(149) : Grey(0));
    // If the pair preview reached this canvas, entry 0's 0 and 219 would average to 109 and give
    // Grey(108) at both pixels. Black in both passes shows that it keeps single pixels.
    EXPECT_EQ(VqFrameC64Canvas.Get(0, 0), Grey(0));
    EXPECT_EQ(VqFrameC64Canvas.Get(1, 0), Grey(0));
    EXPECT_EQ(VqFrameCanvas.Get(1, 0), Grey(219));
  }
}

TEST_F(Preview, VqAndCodebookCanvases) {
  ColourMode = 1;
  CodebookSize = 2;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      SetSource(8 * 3 + x, 8 * 2 + y, RgbWord(200, 10 * x, 10 * y));
      Codebook[64 + y * 8 + x] = RgbWord(200, 10 * x, 10 * y);  // entry 1 is cell (2, 3)
      // The codebook canvas is a grid of 16 x 16 entries, 8 pixels each, so entry 255 covers (120,
      // 120) to (127, 127).
      Codebook[255 * 64 + y * 8 + x] = RgbWord(1, 2, 3);        // not in use, still shown
    }
  PrepareCurrentFrame();
  RedrawPreview();
  // The map is indexed by row x 40 + column. This cell equals entry 1 exactly, while the black
  // cells match the black entry 0.
  EXPECT_EQ(PreviewIndexMap[2 * 40 + 3], 1);
  EXPECT_EQ(PreviewIndexMap[0], 0);
  EXPECT_EQ(VqFrameCanvas.Get(8 * 3 + 5, 8 * 2 + 6), RgbWord(200, 50, 60));
  EXPECT_EQ(VqFrameCanvas.Get(0, 0), 0u);
  EXPECT_EQ(CodebookCanvas.Get(8 + 5, 6), RgbWord(200, 50, 60));
  EXPECT_EQ(CodebookCanvas.Get(127, 127), RgbWord(1, 2, 3));
  EXPECT_EQ(CodebookCanvas.Get(120, 120), RgbWord(1, 2, 3));
  EXPECT_EQ(CodebookC64Canvas.Get(127, 127), C64Colour(0));
  PreviewDitherOn = 0;
  RedrawPreview();
  EXPECT_EQ(CodebookC64Canvas.Get(8, 0), C64Colour(2));  // (200, 0, 0) -> colour 2
}

TEST_F(Preview, GreyCodebookCanvasUnpacksFourPixelsPerWord) {
  // A grey entry takes 16 words, two a row: 17 x 16 + 3 x 2 + 1 = word 279.
  Codebook[17 * 16 + 3 * 2 + 1] = 0x11223344;  // entry 17, row 3, pixels 4..7
  RedrawPreview();
  // Entry 17 is column 1 of row 1 in the grid of 16, so its row 3 lies at y = 11.
  const int x0 = 8 * 1, y0 = 8 * 1 + 3;
  EXPECT_EQ(CodebookCanvas.Get(x0 + 4, y0), Grey(0x11));
  EXPECT_EQ(CodebookCanvas.Get(x0 + 7, y0), Grey(0x44));
}

TEST_F(Preview, ManualCodebookAndByteOccurrenceOutlines) {
  CodebookSize = 2;
  for (int i = 0; i < 16; ++i) Codebook[16 + i] = 0x40404040;  // entry 1: grey 64
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetSource(8 * 5 + x, 8 * 4 + y, Grey(80));  // luma 69: cell (4, 5) -> entry 1
  PrepareCurrentFrame();
  ManualCodebook = 1;
  // Cell (39, 24) is the bottom right one, pixels (312, 192) to (319, 199). The outline is one
  // pixel wide and must leave (313, 193) alone.
  PickColumn = 39;
  PickRow = 24;
  // The cursor counts codebook entries, not screen cells: column 15, row 15 is entry 255.
  CursorColumn = 15;
  CursorRow = 15;
  RedrawPreview();
  for (Canvas* c : {&FrameCanvas, &VqFrameCanvas, &FrameC64Canvas, &VqFrameC64Canvas}) {
    EXPECT_EQ(c->Get(312, 192), White);
    EXPECT_EQ(c->Get(319, 199), White);
    EXPECT_EQ(c->Get(312, 198), White);
    EXPECT_NE(c->Get(313, 193), White);
  }
  for (Canvas* c : {&CodebookCanvas, &CodebookC64Canvas}) {
    EXPECT_EQ(c->Get(120, 120), White);
    EXPECT_EQ(c->Get(127, 121), White);
    EXPECT_NE(c->Get(121, 121), White);
  }
  ManualCodebook = 0;
  // In this mode the cursor's entry, here 1, is outlined where the result canvases use it: cell
  // column 5, row 4, from (40, 32) to (47, 39). The source canvases get no outline, and the cell
  // picked before loses its own.
  ByteOccurrenceMode = 1;
  CursorColumn = 1;
  CursorRow = 0;
  RedrawPreview();
  EXPECT_EQ(PreviewIndexMap[4 * 40 + 5], 1);
  EXPECT_EQ(VqFrameCanvas.Get(40, 32), White);
  EXPECT_EQ(VqFrameC64Canvas.Get(47, 39), White);
  EXPECT_EQ(VqFrameCanvas.Get(41, 33), Grey(64));
  EXPECT_NE(FrameCanvas.Get(40, 32), White);
  EXPECT_NE(FrameC64Canvas.Get(40, 32), White);
  EXPECT_NE(VqFrameCanvas.Get(312, 192), White);
  EXPECT_EQ(CodebookCanvas.Get(8, 0), White);
  EXPECT_EQ(CodebookC64Canvas.Get(15, 7), White);
}

TEST_F(Preview, WeightsCanvasTints) {
  ColourMode = 1;
  const int levels[] = {0, 1, 2, 3, 9};
  for (int k = 0; k < 5; ++k) {
    SetSource(8 * k, 0, RgbWord(10, 20, 30));
    BlockWeights[k] = levels[k];
  }
  PrepareCurrentFrame();
  DrawWeights();
  EXPECT_EQ(WeightsCanvas.Get(0, 0), RgbWord(10, 20, 30));  // weighting off: the frame itself
  UseWeighting = 1;
  DrawWeights();
  // Unequal channels tell the tints apart: level 1 leaves the pixel as it is, level 0 keeps only
  // red, 2 red and green, 3 only green, and 9 looks like 3. Red comes out as 30, not the source's
  // 10.
  const uint32_t expected[] = {RgbWord(30, 0, 0), RgbWord(10, 20, 30), RgbWord(30, 20, 0), RgbWord(0, 20, 0),
                               RgbWord(0, 20, 0)};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(WeightsCanvas.Get(8 * k, 0), expected[k]) << levels[k];
  ColourMode = 0;
  BlockWeights[0] = 2;
  // Grey mode packs the work frame differently, so it must be prepared again before drawing.
  PrepareCurrentFrame();  // luma 2.57 + 10.08 + 2.94 -> 16
  DrawWeights();
  EXPECT_EQ(WeightsCanvas.Get(0, 0), RgbWord(16, 16, 0));
}

TEST_F(Preview, ProgressStripAndClearCodebook) {
  ClearProgressStrip();
  EXPECT_EQ(ProgressCanvas.Get(649, 9), White);
  DrawProgressStep(2, 5);
  // Both edges are pinned: the step paints x = 10 to 15 inclusive, six columns, and leaves 9 and
  // 16 white.
  EXPECT_EQ(ProgressCanvas.Get(9, 0), White);
  EXPECT_EQ(ProgressCanvas.Get(10, 0), 0x0000FFu);
  EXPECT_EQ(ProgressCanvas.Get(15, 9), 0x0000FFu);
  EXPECT_EQ(ProgressCanvas.Get(16, 9), White);
  ClearProgressStrip();
  EXPECT_EQ(ProgressCanvas.Get(10, 0), White);

  // 256 entries of 64 words make 16384, so this is the last word of entry 255 and shows that
  // clearing reaches the end, beyond the entries in use.
  Codebook[16383] = 5;
  UnpackedCodebook[65535] = 7;
  ClearCodebook();
  EXPECT_EQ(Codebook[16383], 0u);
  EXPECT_EQ(UnpackedCodebook[65535], 0);
}

}  // namespace
