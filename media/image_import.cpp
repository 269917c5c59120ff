#include "media/image_import.h"

#include <algorithm>
#include <cstring>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/import_choice.h"
#include "media/media_state.h"
#include "platform/file_writes.h"
#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

const char* const ImageFilter = "BMP (*.bmp)|*.bmp|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg|All files (*.*)|*.*";

uint32_t LoadImage[FramePixels];

namespace {

// A picture that goes into a frame the preview does not show changes nothing visible, so the message says where
// it went.
std::string LoadedText(const std::string& path, int frame, bool damaged) {
  std::string text = (damaged ? "Loaded (damaged):" : "Loaded:") + path + "           ";
  if (frame != CurrentFrame.load()) text += "into frame " + std::to_string(frame + 1);
  return text;
}

// Still pictures form their lumas in double precision.
void PackGreyWordsDouble(const uint32_t* rgb, uint32_t* grey, int words) {
  for (int j = 0; j < words; ++j) {
    const uint32_t* p = rgb + 4 * j;
    grey[j] = GreyWord(LumaOf(p[0]), LumaOf(p[1]), LumaOf(p[2]), LumaOf(p[3]));
  }
}

}  // namespace

void StoreFrame(const uint32_t* pixels, int width, int height, int stride, int f, GreyPacker pack) {
  const int w = std::min(width, FrameWidth), h = std::min(height, FrameHeight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) LoadImage[y * FrameWidth + x] = pixels[size_t(y) * stride + x] & 0xFFFFFF;
  const size_t base = size_t(f) * FramePixels;
  MarkFramesEdited(f, 1);
  std::memcpy(LoadedFrames + base, LoadImage, sizeof LoadImage);
  std::memcpy(SourceFrames + base, LoadImage, sizeof LoadImage);
  if (ColourMode.load())
    std::memcpy(WorkFrames + base, LoadImage, sizeof LoadImage);
  else
    pack(LoadImage, WorkFrames + size_t(f) * GreyFrameWords, GreyFrameWords);
}

bool LoadImageFile(const std::string& path, bool* damaged, std::pair<int, int>* fileSize, std::string* tooLarge) {
  Picture picture;
  std::string problem = NonRegularFileProblem(path);
  // A scaled picture needs all of it; a top-left one only the part that is kept.
  const PictureScale scale = PictureScale(ImportScale.load());
  const bool whole = scale != PictureScale::TopLeft;
  std::string why;
  if (!problem.empty() || !LoadPicture(path, picture, &why, whole) || !ScalePicture(picture, scale, picture)) {
    // A picture too large to decode whole says so; other failures read as they always have.
    if (problem.empty() && whole && why.find(PictureTooLargeToScale) != std::string::npos) {
      problem = why;
      if (tooLarge) *tooLarge = why;
    }
    SetStatusField(StatusMessages, CouldNotLoadText(path, problem));
    return false;
  }
  const int frame = std::clamp(FirstFrame.load(), 0, MaxFrames - 1);
  NoteFrameInput(frame, path);
  SetStatusField(StatusMessages, LoadedText(path, frame, picture.damaged));
  if (damaged) *damaged = picture.damaged;
  if (fileSize) *fileSize = {picture.fileWidth, picture.fileHeight};
  StateGuard guard(StateLock);
  StoreFrame(picture.pixels.data(), picture.width, picture.height, picture.width, frame, PackGreyWordsDouble);
  PrepareCurrentFrame();
  RedrawPreview();
  DrawWeights();
  return true;
}

void OpenImage() {
  if (auto path = OpenFileRequester("Choose an image", "", ImageFilter); path && ChoosePictureImport(*path))
    LoadImageFile(*path);
  SourceLoaded = 1;
}
