// Frame preparation and the preview canvases (see preview.h).
#include "matching/preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/block_pixels.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/yuv.h"
#include "matching/canvases.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "platform/platform_state.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlue = 0x0000FF;
constexpr int kCodebookSide = CodebookGridSide;

// ---- frame preparation ----

// T(v) for every value 0..255 with the given settings.
void ChannelTable(float contrast, float brightness, uint8_t table[256]) {
  const float k = ((contrast - 100.0f) + 100.0f) / 100.0f;
  const float b = brightness - 256.0f;
  for (int v = 0; v < 256; ++v) {
    float t = ((float(v) / 255.0f - 0.5f) * k + 0.5f) * 255.0f + b;
    if (t < 0.0f) t = 0.0f;
    if (t > 255.0f) t = 255.0f;
    table[v] = uint8_t(RoundHalfEven(t));
  }
}

int ClampFrame(int frame) { return std::clamp(frame, 0, MaxFrames - 1); }

// ---- preview settings, read once per redraw ----

struct PreviewSettings {
  int frame, colour, weighted, codebookSize;
  int ditherOn, positive, strength;
  const int* matrix;
  int hires, manual, occurrence;
  int pickColumn, pickRow, cursorColumn, cursorRow;
};

PreviewSettings ReadSettings() {
  static constexpr const int* matrices[3] = {DitherMatrix1, DitherMatrix2, DitherMatrix3};
  PreviewSettings s;
  s.frame = ClampFrame(CurrentFrame.load());
  s.colour = ColourMode.load() ? 1 : 0;
  s.weighted = UseWeighting.load() ? 1 : 0;
  s.codebookSize = CodebookSize.load();
  s.ditherOn = PreviewDitherOn.load();
  s.positive = PreviewDitherPositive.load();
  s.strength = std::clamp(PreviewDitherStrength.load(), 1, 8);
  s.matrix = matrices[std::clamp(PreviewDitherType.load(), 0, 2)];
  s.hires = HiresPreview.load();
  s.manual = ManualCodebook.load();
  s.occurrence = ByteOccurrenceMode.load();
  s.pickColumn = PickColumn.load();
  s.pickRow = PickRow.load();
  s.cursorColumn = CursorColumn.load();
  s.cursorRow = CursorRow.load();
  return s;
}

// The preview's C64 colour of a pixel: dither at matrix position (column, row), nearest colour (NearestGrey of
// the grey in grayscale mode, the YUV search in colour mode), shown in the mode's display colour.
class C64Renderer {
 public:
  explicit C64Renderer(const PreviewSettings& s) : s_(s) {
    if (!s.colour)
      for (int v = 0; v < 256; ++v) greyDisplay_[v] = GreyColour(NearestGrey(v, v, v));
  }

  uint32_t Pixel(uint32_t rgb, int column, int row) const {
    const int o = s_.ditherOn ? s_.matrix[(row & 3) * 4 + (column & 3)] << (s_.strength - 1) : 0;
    auto dither = [&](int v) { return s_.positive ? std::min(v + o, 255) : std::max(v - o, 0); };
    if (!s_.colour) return greyDisplay_[dither(RedOf(rgb))];
    return C64Colour(NearestColourYuv(dither(RedOf(rgb)), dither(GreenOf(rgb)), dither(BlueOf(rgb))));
  }

 private:
  const PreviewSettings& s_;
  uint32_t greyDisplay_[256] = {};
};

// Every pixel of a w x h picture, each dithered at its own position.
void RenderC64(const C64Renderer& c64, const uint32_t* picture, int w, int h, uint32_t* out) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[y * w + x] = c64.Pixel(picture[y * w + x], x, y);
}

// Multicolour preview: each pair (x, x+1), x even, averaged per channel (rounded down), dithered at the pair's
// column, searched once and shown on both pixels.
void RenderC64Pairs(const C64Renderer& c64, const uint32_t* picture, uint32_t* out) {
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; x += 2) {
      const uint32_t a = picture[y * FrameWidth + x], b = picture[y * FrameWidth + x + 1];
      const uint32_t mean =
          RgbWord((RedOf(a) + RedOf(b)) / 2, (GreenOf(a) + GreenOf(b)) / 2, (BlueOf(a) + BlueOf(b)) / 2);
      out[y * FrameWidth + x] = out[y * FrameWidth + x + 1] = c64.Pixel(mean, x / 2, y);
    }
}

inline uint32_t GreyRgb(int v) { return RgbWord(v, v, v); }

// The current frame of WorkFrames as RGB words (grey as R = G = B).
void FramePicture(const PreviewSettings& s, uint32_t* out) {
  if (s.colour) {
    std::memcpy(out, WorkFrames + int64_t(s.frame) * FramePixels, FramePixels * sizeof(uint32_t));
    return;
  }
  const uint32_t* words = WorkFrames + int64_t(s.frame) * GreyFrameWords;
  for (int i = 0; i < GreyFrameWords; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = GreyRgb(GreyByte(words[i], k));
}

// A white 8x8 outline with its top-left pixel at (x0, y0); pixels outside the picture are left out.
void Outline(uint32_t* picture, int w, int h, int x0, int y0) {
  auto plot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) picture[y * w + x] = kWhite;
  };
  for (int i = 0; i < 8; ++i) {
    plot(x0 + i, y0);
    plot(x0 + i, y0 + 7);
  }
  for (int i = 1; i < 7; ++i) {
    plot(x0, y0 + i);
    plot(x0 + 7, y0 + i);
  }
}

// Weights canvas colour of one pixel by its cell's weight level. In grayscale mode the three channels all hold
// the grey value, so one table serves both modes.
uint32_t WeightTint(int level, uint32_t rgb) {
  const int r = RedOf(rgb), g = GreenOf(rgb), b = BlueOf(rgb);
  switch (level) {
    case 0: return RgbWord(b, 0, 0);
    case 2: return RgbWord(b, g, 0);
    case 3: return RgbWord(0, g, 0);
    default: return RgbWord(r, g, b);
  }
}

// The source C64 canvas before any overlay, from the frame picture.
void RenderFrameC64(const PreviewSettings& s, const C64Renderer& c64, const uint32_t* picture, uint32_t* out) {
  if (s.hires)
    RenderC64(c64, picture, FrameWidth, FrameHeight, out);
  else
    RenderC64Pairs(c64, picture, out);
}

}  // namespace

void PrepareFrame(int frame) {
  StateLock.AssertHeld();
  const int f = ClampFrame(frame);
  uint8_t t[256];
  ChannelTable(Contrast.load(), Brightness.load(), t);
  const uint32_t* source = SourceFrames + int64_t(f) * FramePixels;
  if (ColourMode.load()) {
    uint32_t* out = WorkFrames + int64_t(f) * FramePixels;
    for (int i = 0; i < FramePixels; ++i) {
      const uint32_t p = source[i];
      out[i] = RgbWord(t[RedOf(p)], t[GreenOf(p)], t[BlueOf(p)]);
    }
    return;
  }
  uint32_t* out = WorkFrames + int64_t(f) * GreyFrameWords;
  for (int i = 0; i < GreyFrameWords; ++i) {
    const uint32_t* p = source + 4 * i;
    out[i] = GreyWord(t[LumaOf(p[0])], t[LumaOf(p[1])], t[LumaOf(p[2])], t[LumaOf(p[3])]);
  }
}

// A window command may prepare a frame of a running training with settings it has not seen (the contrast
// reset of convert feedback), so the frames are marked.
void PrepareCurrentFrame() {
  StateLock.AssertHeld();
  PrepareFrame(CurrentFrame.load());
  MarkFramesEdited(ClampFrame(CurrentFrame.load()), 1);
}

void PrepareProcessedRange() {
  StateLock.AssertHeld();
  const int first = ClampFrame(FirstFrame.load());
  const int last = std::min(first + std::max(FrameCount.load(), 1), MaxFrames);
  for (int f = first; f < last; ++f) PrepareFrame(f);
  MarkFramesEdited(first, last - first);
}

void RedrawPreview() {
  StateLock.AssertHeld();
  const PreviewSettings s = ReadSettings();
  const C64Renderer c64(s);
  std::vector<uint32_t> source(FramePixels), sourceC64(FramePixels), vq(FramePixels), vqC64(FramePixels);
  std::vector<uint32_t> book(kCodebookSide * kCodebookSide), bookC64(kCodebookSide * kCodebookSide);

  FramePicture(s, PreviewFrameBuffer);
  std::copy_n(PreviewFrameBuffer, FramePixels, source.data());
  RenderFrameC64(s, c64, PreviewFrameBuffer, sourceC64.data());

  MatchPreviewFrameWith(s.frame, s.colour, s.weighted, s.codebookSize);
  const auto entryPixel = [&s](int e, int x, int y) { return EntryPixel(s.colour, e, x, y); };
  FrameFromBlocks(PreviewIndexMap, entryPixel, PreviewFrameBuffer);
  std::copy_n(PreviewFrameBuffer, FramePixels, vq.data());
  RenderC64(c64, PreviewFrameBuffer, FrameWidth, FrameHeight, vqC64.data());

  DrawCodebookGrid(MaxEntries, entryPixel, CodebookPreviewBuffer);
  std::copy_n(CodebookPreviewBuffer, book.size(), book.data());
  RenderC64(c64, CodebookPreviewBuffer, kCodebookSide, kCodebookSide, bookC64.data());

  if (s.manual) {
    for (std::vector<uint32_t>* canvas : {&source, &vq, &sourceC64, &vqC64})
      Outline(canvas->data(), FrameWidth, FrameHeight, 8 * s.pickColumn, 8 * s.pickRow);
  }
  if (s.manual || s.occurrence) {
    for (std::vector<uint32_t>* canvas : {&book, &bookC64})
      Outline(canvas->data(), kCodebookSide, kCodebookSide, 8 * s.cursorColumn, 8 * s.cursorRow);
  }
  if (s.occurrence) {
    const int entry = s.cursorRow * 16 + s.cursorColumn;
    for (int i = 0; i < CellsPerFrame; ++i) {
      if (PreviewIndexMap[i] != entry) continue;
      Outline(vq.data(), FrameWidth, FrameHeight, 8 * (i % CellColumns), 8 * (i / CellColumns));
      Outline(vqC64.data(), FrameWidth, FrameHeight, 8 * (i % CellColumns), 8 * (i / CellColumns));
    }
  }

  FrameCanvas.Assign(source.data());
  FrameC64Canvas.Assign(sourceC64.data());
  VqFrameCanvas.Assign(vq.data());
  VqFrameC64Canvas.Assign(vqC64.data());
  CodebookCanvas.Assign(book.data());
  CodebookC64Canvas.Assign(bookC64.data());
}

std::vector<uint32_t> FrameC64Picture() {
  StateLock.AssertHeld();
  const PreviewSettings s = ReadSettings();
  const C64Renderer c64(s);
  std::vector<uint32_t> picture(FramePixels), out(FramePixels);
  FramePicture(s, picture.data());
  RenderFrameC64(s, c64, picture.data(), out.data());
  return out;
}

void DrawWeights() {
  StateLock.AssertHeld();
  const PreviewSettings s = ReadSettings();
  std::vector<uint32_t> picture(FramePixels);
  FramePicture(s, picture.data());
  if (s.weighted) {
    const int32_t* weights = BlockWeights + s.frame * CellsPerFrame;
    for (int y = 0; y < FrameHeight; ++y)
      for (int x = 0; x < FrameWidth; ++x) {
        uint32_t& p = picture[y * FrameWidth + x];
        p = WeightTint(CellWeightLevel(weights[(y / 8) * CellColumns + x / 8]), p);
      }
  }
  WeightsCanvas.Assign(picture.data());
}

void ClearProgressStrip() { ProgressCanvas.Fill(0, 0, ProgressCanvas.w, ProgressCanvas.h, kWhite); }

void DrawProgressStep(int step, int width) { ProgressCanvas.Fill(step * width, 0, width + 1, ProgressCanvas.h, kBlue); }

void ClearCodebook() {
  StateLock.AssertHeld();
  std::fill(std::begin(Codebook), std::end(Codebook), 0u);
  std::fill_n(UnpackedCodebook, 65536, 0);
}
