#include "media/image_import.h"

#include <algorithm>
#include <cstring>

#include "app/state.h"
#include "app/state_lock.h"
#include "app/status.h"
#include "matching/preview.h"
#include "platform/images.h"
#include "platform/requesters.h"

const char* const ImageFilter =
    "BMP (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg;*.jpeg|All files (*.*)|*.*";

uint32_t LoadImage[FramePixels];

namespace {

constexpr int StatusMessages = 8;

// Stores the load image in frame f: RGB words in the loaded and source planes, and in the work plane either the
// same words (colour) or the unadjusted grey words (grayscale). Caller holds StateLock.
void StoreLoadImage(int f) {
  const size_t base = size_t(f) * FramePixels;
  std::memcpy(LoadedFrames + base, LoadImage, sizeof LoadImage);
  std::memcpy(SourceFrames + base, LoadImage, sizeof LoadImage);
  if (ColorMode.load()) {
    std::memcpy(WorkFrames + base, LoadImage, sizeof LoadImage);
    return;
  }
  uint32_t* grey = WorkFrames + size_t(f) * GreyFrameWords;
  for (int j = 0; j < GreyFrameWords; ++j) {
    const uint32_t* p = LoadImage + 4 * j;
    grey[j] = uint32_t(LumaOf(p[0])) << 24 | uint32_t(LumaOf(p[1])) << 16 | uint32_t(LumaOf(p[2])) << 8 |
              uint32_t(LumaOf(p[3]));
  }
}

}  // namespace

bool LoadImageFile(const std::string& path) {
  Picture picture;
  if (!LoadPicture(path, picture)) {
    SetStatusField(StatusMessages, "Could not load:" + path);
    return false;
  }
  SetStatusField(StatusMessages, "Loaded:" + path + "           ");
  const int w = std::min(picture.width, FrameWidth), h = std::min(picture.height, FrameHeight);
  StateGuard guard(StateLock);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) LoadImage[y * FrameWidth + x] = picture.At(x, y) & 0xFFFFFF;
  StoreLoadImage(std::clamp(FirstFrame.load(), 0, MaxFrames - 1));
  PrepareCurrentFrame();
  RedrawPreview();
  DrawWeights();
  return true;
}

void OpenImage() {
  if (auto path = OpenFileRequester("Choose an image", "", ImageFilter)) LoadImageFile(*path);
  SourceLoaded = 1;
}
