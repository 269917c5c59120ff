/*
 * Works out where a picture goes in the 320 x 200 frame and resamples it there with libswscale.
 * PlacementOf does the geometry in whole numbers; ScalePicture turns its two rectangles into
 * pointers and strides, so the scaler reads the crop in place and writes straight into a black
 * frame. Calls share no state: each one that scales makes and frees its own scaler.
 */
#include "platform/picture_scaling.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdint>

namespace {

constexpr int FrameW = PictureCutWidth, FrameH = PictureCutHeight;

// The nearest whole number of a / b for positive a and b, halves up.
int64_t RoundedRatio(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

}  // namespace

ScalePlacement PlacementOf(int width, int height, PictureScale mode) {
  ScalePlacement p;
  if (width <= 0 || height <= 0) return p;
  if (mode == PictureScale::TopLeft) {
    p.width = p.sourceWidth = std::min(width, FrameW);
    p.height = p.sourceHeight = std::min(height, FrameH);
    return p;
  }
  // Compared in whole numbers: width / height against 320 / 200.
  const bool wider = int64_t(width) * FrameH > int64_t(height) * FrameW;
  p.sourceWidth = width;
  p.sourceHeight = height;
  p.width = FrameW;
  p.height = FrameH;
  if (mode == PictureScale::Fit) {
    // The tighter side fills the frame and the other follows: 640 x 200 becomes 320 x 100 at y =
    // 50. The lower bound keeps one row of a 10000 x 1 picture, whose height would round to 0.
    if (wider)
      p.height = int(std::clamp<int64_t>(RoundedRatio(int64_t(height) * FrameW, width), 1, FrameH));
    else
      p.width = int(std::clamp<int64_t>(RoundedRatio(int64_t(width) * FrameH, height), 1, FrameW));
    p.x = (FrameW - p.width) / 2;
    p.y = (FrameH - p.height) / 2;
  } else {
    // Here the excess is cropped from the picture instead: 640 x 200 keeps 320 columns from
    // sourceX = 160.
    if (wider)
      p.sourceWidth = int(std::clamp<int64_t>(RoundedRatio(int64_t(height) * FrameW, FrameH), 1, width));
    else
      p.sourceHeight = int(std::clamp<int64_t>(RoundedRatio(int64_t(width) * FrameH, FrameW), 1, height));
    p.sourceX = (width - p.sourceWidth) / 2;
    p.sourceY = (height - p.sourceHeight) / 2;
  }
  return p;
}

bool ScalePicture(const Picture& in, PictureScale mode, Picture& out) {
  // The scaler reads through raw pointers, so a vector too short for the size would be read past
  // its end.
  if (in.width <= 0 || in.height <= 0 || in.pixels.size() != size_t(in.width) * in.height) return false;
  if (mode == PictureScale::TopLeft || (in.width == FrameW && in.height == FrameH)) {
    out = in;
    return true;
  }
  const ScalePlacement p = PlacementOf(in.width, in.height, mode);
  Picture frame;
  frame.width = FrameW;
  frame.height = FrameH;
  frame.pixels.assign(size_t(FrameW) * FrameH, 0);
  frame.damaged = in.damaged;
  frame.fileWidth = in.fileWidth;
  frame.fileHeight = in.fileHeight;
  // 0RGB32 is the 0x00RRGGBB word in the machine's byte order, so the pixels go in and out as they are.
  const bool shrinks = int64_t(p.width) * p.height < int64_t(p.sourceWidth) * p.sourceHeight;
  SwsContext* scaler =
      sws_getContext(p.sourceWidth, p.sourceHeight, AV_PIX_FMT_0RGB32, p.width, p.height, AV_PIX_FMT_0RGB32,
                     (shrinks ? SWS_AREA : SWS_LANCZOS) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                     nullptr, nullptr, nullptr);
  if (!scaler) return false;
  const uint8_t* source[4] = {
      reinterpret_cast<const uint8_t*>(in.pixels.data() + size_t(p.sourceY) * in.width + p.sourceX)};
  // A step is a whole picture row, not the cropped width, so that each row starts at the same
  // column.
  const int sourceStride[4] = {in.width * 4};
  uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(frame.pixels.data() + size_t(p.y) * FrameW + p.x)};
  const int destinationStride[4] = {FrameW * 4};
  const int rows = sws_scale(scaler, source, sourceStride, 0, p.sourceHeight, destination, destinationStride);
  sws_freeContext(scaler);
  if (rows != p.height) return false;
  // The scaler may fill the spare top byte, which must be 0 in a Picture.
  for (uint32_t& pixel : frame.pixels) pixel &= 0xFFFFFF;
  out = std::move(frame);
  return true;
}
