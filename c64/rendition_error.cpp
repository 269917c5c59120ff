/*
 * Measures how far one picture of a frame is from another after blurring both, averaged over the
 * processed frames. MeasureRenditionError and MeasureCodebookError each give MeanOverFrames a
 * callback that fills two pixel buffers for a frame; RenditionErrorOfFrame then blurs the pair and
 * compares it in brightness and in Lab colour. The results are plain means per pixel and then per
 * frame, so every frame weighs the same.
 */
#include "c64/rendition_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "c64/conversion_state.h"
#include "c64/player_timing.h"
#include "core/colour_model.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/matching_state.h"
#include "platform/platform_state.h"

namespace {

constexpr int kRadius = 2;

// Box blur of one channel plane, rows then columns, the edge pixels repeated.
void Blur(std::vector<float>& plane) {
  // The 5 x 5 box is split into a row pass and a column pass, 10 reads a pixel instead of 25. The
  // row pass writes to a separate plane because its neighbours still need the unblurred values.
  std::vector<float> tmp(plane.size());
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      float s = 0;
      // Clamping the column repeats the edge pixel, so x = 0 sums columns 0, 0, 0, 1 and 2. There
      // are five terms at the borders too, which keeps the fixed divisor right.
      for (int d = -kRadius; d <= kRadius; ++d) s += plane[y * FrameWidth + std::clamp(x + d, 0, FrameWidth - 1)];
      tmp[y * FrameWidth + x] = s / (2 * kRadius + 1);
    }
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      float s = 0;
      for (int d = -kRadius; d <= kRadius; ++d) s += tmp[std::clamp(y + d, 0, FrameHeight - 1) * FrameWidth + x];
      plane[y * FrameWidth + x] = s / (2 * kRadius + 1);
    }
}

}  // namespace

RenditionPlanes BlurredForRendition(const uint32_t* pixels) {
  RenditionPlanes p;
  for (auto& plane : p.c) plane.resize(FramePixels);
  for (int i = 0; i < FramePixels; ++i) {
    p.c[0][i] = float(RedOf(pixels[i]));
    p.c[1][i] = float(GreenOf(pixels[i]));
    p.c[2][i] = float(BlueOf(pixels[i]));
  }
  for (auto& plane : p.c) Blur(plane);
  return p;
}

RenditionError RenditionErrorOfFrame(const uint32_t* source, const uint32_t* shown) {
  const RenditionPlanes a = BlurredForRendition(source), b = BlurredForRendition(shown);
  double brightness = 0, colour = 0;
  for (int i = 0; i < FramePixels; ++i) {
    const double ya = 0.299 * a.c[0][i] + 0.587 * a.c[1][i] + 0.114 * a.c[2][i];
    const double yb = 0.299 * b.c[0][i] + 0.587 * b.c[1][i] + 0.114 * b.c[2][i];
    // The absolute value is taken per pixel, so errors of +10 and -10 average to 10 and do not
    // cancel.
    brightness += std::fabs(ya - yb);
    double la[3], lb[3];
    CieLab(a.c[0][i], a.c[1][i], a.c[2][i], la);
    CieLab(b.c[0][i], b.c[1][i], b.c[2][i], lb);
    // The straight-line distance in Lab includes lightness, so a pure brightness difference raises
    // this figure as well.
    colour += std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                        (la[2] - lb[2]) * (la[2] - lb[2]));
  }
  return {brightness / FramePixels, colour / FramePixels, 1};
}

namespace {

// The mean over the processed frames of the error between the two pictures fill(f, first, second) makes.
template <class Fill>
RenditionError MeanOverFrames(Fill&& fill) {
  RenditionError e;
  // Both buffers are reused for every frame, so fill must write all FramePixels words of each or
  // pixels of the previous frame get measured.
  std::vector<uint32_t> first(FramePixels), second(FramePixels);
  for (int f = 0; f < FrameCount; ++f) {
    fill(f, first.data(), second.data());
    const RenditionError one = RenditionErrorOfFrame(first.data(), second.data());
    e.brightness += one.brightness;
    e.colour += one.colour;
    ++e.frames;
  }
  // With no processed frames the sums stay 0 and the division is skipped.
  if (e.frames > 0) {
    e.brightness /= e.frames;
    e.colour /= e.frames;
  }
  return e;
}

}  // namespace

void RenderRenditionReference(RenditionReference reference, int f, uint32_t* pixels) {
  if (reference == RenditionReference::SourceCanvas) {
    RenderConvFrame(C64SourceBlocks, f, pixels);
    return;
  }
  StateGuard guard(StateLock);
  // f counts from the start of the processed range while SourceFrames is indexed from the first
  // stored frame: with FirstFrame 10, f = 2 reads picture 12. The index is widened to size_t
  // before the multiplication so that a long clip does not overflow an int.
  std::copy_n(SourceFrames + size_t(FirstFrame + f) * FramePixels, FramePixels, pixels);
}

RenditionError MeasureRenditionError(ConvPage page, RenditionReference reference) {
  const PlayerVariant variant = PlayerVariantOf(page);
  return MeanOverFrames([variant, reference](int f, uint32_t* source, uint32_t* shown) {
    RenderRenditionReference(reference, f, source);
    RenderBothFields(variant, f, shown);
  });
}

RenditionError MeasureCodebookError() {
  return MeanOverFrames([](int f, uint32_t* source, uint32_t* codebook) {
    RenderRenditionReference(RenditionReference::Original, f, source);
    RenderRenditionReference(RenditionReference::SourceCanvas, f, codebook);
  });
}

std::string RenditionErrorText(const RenditionError& e) {
  char text[96];
  // snprintf cuts the text at the buffer size, so very large values cannot write past it.
  std::snprintf(text, sizeof text, "Rendition error: brightness %.2f, colour %.2f", e.brightness, e.colour);
  return text;
}
