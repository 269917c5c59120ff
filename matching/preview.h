// Frame preparation (contrast, brightness, grey conversion) and the main window's preview drawing.
//
// Preparation turns SourceFrames into WorkFrames, the pixels that matching compares: in grayscale mode the luma
// of core/yuv.h (LumaOf: double, half to even; white is 219), then for every value the channel transform
// t = ((v / 255 - 0.5) * k + 0.5) * 255 + b in single precision with k = contrast / 100 and b = brightness - 256,
// clamped to 0..255 and rounded half to even.
//
// The redraw fills the canvases of matching/canvases.h: the prepared current frame, its rebuild from the codebook,
// the codebook grid, the C64 rendition of each of the three (preview dither, then the nearest C64 colour: grey
// levels in grayscale mode, YUV search in colour mode) and the overlays of "Manual Codebook" and
// "Byte Occurance mode". Every canvas is drawn into a buffer of its own and handed over whole, so a redraw from
// the optimizer thread never shows a half-drawn canvas. The settings are read once per call.
//
// Locking: these procedures do not take StateLock. They read and write shared arrays (WorkFrames, Codebook,
// PreviewIndexMap, the preview buffers), so callers hold it: the window commands and the optimizer thread. That
// also serialises two redraws.
#pragma once
#include <cstdint>
#include <vector>

// Prepares SourceFrames[f] into WorkFrames[f] with the current contrast, brightness and ColourMode.
void PrepareFrame(int frame);
void PrepareCurrentFrame();
// Frames FirstFrame .. FirstFrame + FrameCount - 1 (never beyond frame 255).
void PrepareProcessedRange();
// Matches the current frame (MatchPreviewFrame) and draws the six frame and codebook canvases and their
// overlays.
void RedrawPreview();
// The current frame in C64 colours as the source C64 canvas shows it, without the overlays.
std::vector<uint32_t> FrameC64Picture();
// Draws the weights canvas: the current frame, tinted by cell weight when "Use Weighting mode" is on.
void DrawWeights();
// The progress strip below the preview, ProgressStripWidth pixels wide: a long operation splits it into steps.
constexpr int ProgressStripWidth = 650;
// Fills the whole progress strip white.
void ClearProgressStrip();
// Fills columns step*width .. step*width + width (inclusive) of the progress strip blue.
void DrawProgressStep(int step, int width);
// Zeroes all 256 entries of Codebook and all of UnpackedCodebook.
void ClearCodebook();
