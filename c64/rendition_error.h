// How far the processed frames are from their source as the player shows them: each processed frame's source
// picture (the picture the source canvas shows; or, asked for, the original frame) against the picture the
// page's player makes of it (interlaced pages: both fields together, RenderBothFields), both blurred over 5 x 5
// pixels (2 pixels each side, the edges repeated) so that a dither the eye averages is not counted as error,
// then compared pixel by pixel.
//
//   RenditionError e = MeasureRenditionError(ConvPage::Hires);   // after that page's Process
//   RenditionErrorText(e);   // "Rendition error: brightness 3.25, colour 5.10"
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/choices.h"

struct RenditionError {
  double brightness = 0;  // mean |Y source - Y shown|, Y = 0.299 R + 0.587 G + 0.114 B on 0..255
  double colour = 0;      // mean CIE Lab distance (delta E 1976, sRGB under D65)
  int frames = 0;         // frames measured: the processed range
};

// A frame of FramePixels words as the measure sees it: its R, G and B planes (0..255) blurred over 5 x 5 pixels.
struct RenditionPlanes {
  std::vector<float> c[3];
};
RenditionPlanes BlurredForRendition(const uint32_t* pixels);
// One frame pair of FramePixels words each (frames = 1).
RenditionError RenditionErrorOfFrame(const uint32_t* source, const uint32_t* shown);
// What the shown pictures are compared with: the source canvas (the codebook's picture of each frame, what the
// status line and --report give) or the original frames (SourceFrames).
enum class RenditionReference { SourceCanvas, Original };
// Processed frame f (0 = FirstFrame) of `reference` as FramePixels words; the state lock is taken.
void RenderRenditionReference(RenditionReference reference, int f, uint32_t* pixels);
// The mean over every processed frame of the page last processed; call it with the state lock free, after Process.
RenditionError MeasureRenditionError(ConvPage page,
                                     RenditionReference reference = RenditionReference::SourceCanvas);
std::string RenditionErrorText(const RenditionError& e);
// The same measure between the processed frames' source pictures (SourceFrames) and the codebook's own
// picture of them (the source canvas): the floor a conversion starts from. The state lock is taken.
RenditionError MeasureCodebookError();
