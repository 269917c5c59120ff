#include "media/avi_import.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "core/yuv.h"
#include "matching/preview.h"
#include "media/image_import.h"
#include "media/import_choice.h"
#include "media/media_state.h"
#include "platform/avifile.h"
#include "platform/file_writes.h"
#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

// The first entry shows every container the import reads.
const char* const ClipFilter =
    "Video|*.avi;*.mp4;*.mkv;*.mov;*.gif|AVI (*.avi)|*.avi|MP4 (*.mp4)|*.mp4|Matroska (*.mkv)|*.mkv|"
    "QuickTime (*.mov)|*.mov|GIF (*.gif)|*.gif|All files (*.*)|*.*";

namespace {

std::mutex pumpMutex;
std::function<void()> eventPump;
// A pumped event loop could start a second import from inside the first one.
std::atomic<bool> importing{false};

uint32_t ReadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The clip import forms its lumas in single precision.
uint32_t LumaSingle(uint32_t rgb) {
  return uint32_t(RoundHalfEven(YuvSum(kLuma, float(RedOf(rgb)), float(GreenOf(rgb)), float(BlueOf(rgb)))) & 255);
}

// Writes the decoded frame as a BMP file of our own, reads it back as a picture, and removes the file. False
// when the frame does not decode; when the frame file could not be written, `problem` says why and where.
bool PassThroughFrameFile(const uint8_t* frame, Picture& picture, std::string& problem, bool uncut) {
  uint32_t headerSize = ReadWord(frame);
  uint32_t imageSize = ReadWord(frame + 20);
  if (headerSize != 40) return false;
  const std::string directory = TemporaryDirectory();
  ExclusiveFile file = CreateExclusiveFile(directory, "pelkora-frame-", ".bmp");
  uint8_t fileHeader[14] = {'B', 'M'};
  PutWord(fileHeader + 2, headerSize + imageSize + 14);
  PutWord(fileHeader + 10, headerSize + 14);
  bool written = file.fd >= 0 && WriteAll(file.fd, fileHeader, sizeof fileHeader) && WriteAll(file.fd, frame, 40) &&
                 WriteAll(file.fd, frame + 40, imageSize);
  if (file.fd >= 0) {
    written = close(file.fd) == 0 && written;
    file.fd = -1;
  }
  if (!written)
    problem = "could not write the temporary frame file in " + directory + ": " + std::strerror(errno ? errno : EIO);
  bool loaded = written && LoadPicture(file.path, picture, nullptr, uncut);
  DiscardExclusiveFile(file);
  return loaded;
}

void Pump() {
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> guard(pumpMutex);
    pump = eventPump;
  }
  if (pump) pump();
}

void Refresh() {
  StateGuard guard(StateLock);
  PrepareCurrentFrame();
  RedrawPreview();
  DrawWeights();
}

// The clip frame the segment starts at, counted from the clip's first (ClipStartFrame, or the frame shown at
// ClipStartMilliseconds).
long SegmentStart(AviStream* stream) {
  const int milliseconds = ClipStartMilliseconds.load();
  if (milliseconds < 0) return std::max(0, ClipStartFrame.load());
  return AVIStreamPositionAt(stream, milliseconds) - AVIStreamStart(stream);
}

// Reads the segment's positions, at most `limit` of them, into frames FirstFrame onwards; returns frames stored.
// Stops at a frame file that cannot be written (the next would fail alike) and says why in `problem`.
int ReadFrames(AviStream* stream, const std::string& path, int limit, std::string& problem, int& clipFrames) {
  long start = AVIStreamStart(stream);
  long length = AVIStreamLength(stream);
  clipFrames = int(std::clamp<long>(length, 0, INT32_MAX));
  const long from = SegmentStart(stream);
  if (from > 0 && from >= length) {
    problem = "the segment starts at clip frame " + std::to_string(from) + ", past the clip's " +
              std::to_string(length) + " frames";
    return 0;
  }
  // A scaled frame needs the whole picture; a top-left one only the part that is kept.
  const PictureScale scale = PictureScale(ImportScale.load());
  const bool uncut = scale != PictureScale::TopLeft;
  AviGetFrame* decoder =
      AVIStreamGetFrameOpen(stream, AviBestDisplayFormat, uncut ? 0 : FrameWidth, uncut ? 0 : FrameHeight);
  if (!decoder) return 0;
  int first = FirstFrame.load();
  length -= from;
  if (ClipFrames.load() > 0) length = std::min<long>(length, ClipFrames.load());
  length = std::min<long>({length, long(limit), long(MaxFrames - first)});
  SetStatusField(StatusMessages, "Loading:" + path);
  ClearProgressStrip();
  int stepWidth = length > 0 ? std::max<int>(1, int(ProgressStripWidth / length)) : 1;
  int stored = 0;
  // Without a seek the frames before the segment are decoded and passed over: the same frames, only slower.
  if (from > 0) AVIStreamSeekFrame(decoder, start + from);
  for (long p = start + from; p <= start + from + length - 1; ++p) {
    const void* frame = AVIStreamGetFrame(decoder, p);
    Picture picture;
    if (frame && PassThroughFrameFile(static_cast<const uint8_t*>(frame), picture, problem, uncut) &&
        ScalePicture(picture, scale, picture)) {
      NoteFrameInput(first + stored, path);
      StateGuard guard(StateLock);
      StorePicture(picture, first + stored, LumaSingle);
      ++stored;
    }
    if (!problem.empty()) break;
    DrawProgressStep(int(p - start - from), stepWidth);
    Pump();
  }
  AVIStreamGetFrameClose(decoder);
  ClearProgressStrip();
  return stored;
}

}  // namespace

void SetImportEventPump(std::function<void()> pump) {
  std::lock_guard<std::mutex> guard(pumpMutex);
  eventPump = std::move(pump);
}

namespace {
int LoadClip(const std::string& path, int limit, std::string* problem, int* clipFrames) {
  int length = 0, rate = 0;
  if (importing.exchange(true)) return 0;
  int stored = 0;
  std::string why = NonRegularFileProblem(path);
  AVIFileInit();
  AviFile* file = nullptr;
  if (why.empty() && AVIFileOpen(&file, path.c_str(), AviShareDenyWrite, nullptr) == AviOk) {
    AviStream* stream = nullptr;
    if (AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0) == AviOk) {
      rate = int(AVIStreamRate(stream));
      stored = ReadFrames(stream, path, limit, why, length);
    }
    AVIFileRelease(file);
  }
  AVIFileExit();
  if (problem) *problem = why;
  if (clipFrames) *clipFrames = length;
  if (stored > 0) {
    ClipRateMillihertz = rate;
    SetStatusField(StatusMessages, "Loaded:" + path + "           " + std::to_string(stored) +
                                       (stored == 1 ? " frame" : " frames") + (why.empty() ? "" : " (" + why + ")"));
    Refresh();
  } else {
    SetStatusField(StatusMessages, CouldNotLoadText(path, why));
  }
  importing = false;
  return stored;
}
}  // namespace

int LoadAviFile(const std::string& path, std::string* problem, int* clipFrames) {
  return LoadClip(path, FrameCount.load(), problem, clipFrames);
}

void OpenAvi() {
  if (importing.load()) return;
  std::optional<std::string> path = OpenFileRequester("Open AVI File", "", ClipFilter);
  if (path && !path->empty() && ChooseClipImport(*path)) {
    // An amount the user left at its start value asks for no particular number: the whole clip comes in and the
    // amount becomes the frames loaded, so PROCESS trains the clip. A set amount is the most that is loaded.
    const bool whole = FrameCount.load() == FrameRangeSettings{}.FrameCount.load();
    const int stored = LoadClip(*path, whole ? MaxFrames : FrameCount.load(), nullptr, nullptr);
    if (whole && stored > 0) FrameCount = stored;
  }
  SourceLoaded = 1;
}
