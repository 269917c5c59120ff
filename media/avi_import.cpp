#include "media/avi_import.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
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

// One position of the clip as the decoding thread hands it over: the decoded frame's top-down BGR rows (none
// when the position did not decode), and the words the storing thread turns them into. A frame to be scaled is
// turned into words and scaled by the decoding thread, so the ring never holds whole large frames.
struct HandedFrame {
  std::vector<uint8_t> rows;
  bool decoded = false;
  int rowsWidth = 0, rowsHeight = 0, stride = 0;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool scaled = false;  // pixels hold the frame's words, sized to the frame
};

// The frame's rows as words, top row first, cut to 320 x 200 unless `uncut`.
void FrameWords(HandedFrame& frame, bool uncut) {
  frame.width = uncut ? frame.rowsWidth : std::min(frame.rowsWidth, FrameWidth);
  frame.height = uncut ? frame.rowsHeight : std::min(frame.rowsHeight, FrameHeight);
  frame.pixels.resize(size_t(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.rows.data() + size_t(y) * frame.stride;
    uint32_t* line = frame.pixels.data() + size_t(y) * frame.width;
    for (int x = 0; x < frame.width; ++x)
      line[x] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  }
}

// The frame's words sized into the frame as `scale` says (ScalePicture); Top-left leaves them as they are.
bool ScaleFrameWords(HandedFrame& frame, PictureScale scale) {
  if (scale == PictureScale::TopLeft) return true;
  Picture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.pixels = std::move(frame.pixels);
  if (!ScalePicture(picture, scale, picture)) return false;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.pixels = std::move(picture.pixels);
  return true;
}

// Positions travel from the decoding thread to the storing one through a ring of a few frames: the decoder
// works on the next frames while the frame before is stored, and never runs more than the ring ahead.
class FrameRing {
 public:
  static constexpr int Slots = 3;
  HandedFrame& Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return filled_ - taken_ < Slots || stop_; });
    return slots_[filled_ % Slots];
  }
  // Hands over the slot Free gave; false once the reader has stopped.
  bool Fill() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
    changed_.notify_all();
    return !stop_;
  }
  // The decoder has ended; `outOfMemory` says it ended because a frame's buffers could not be had.
  void End(bool outOfMemory = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    outOfMemory_ = outOfMemory;
    changed_.notify_all();
  }
  bool RanOutOfMemory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outOfMemory_;
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }
  // The next position, or null when the decoder has ended.
  HandedFrame* Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return filled_ > taken_ || ended_; });
    return filled_ > taken_ ? &slots_[taken_ % Slots] : nullptr;
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++taken_;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  HandedFrame slots_[Slots];
  long filled_ = 0, taken_ = 0;
  bool ended_ = false, stop_ = false, outOfMemory_ = false;
};

void DecodePositions(AviGetFrame* decoder, long first, long last, PictureScale scale, FrameRing& ring) {
  HandedFrame whole;  // a frame to be scaled, before scaling
  for (long p = first; p <= last; ++p) {
    HandedFrame& slot = ring.Free();
    if (ring.Stopped()) break;
    slot.scaled = scale != PictureScale::TopLeft;
    HandedFrame& decoded = slot.scaled ? whole : slot;
    // A whole large frame's words may be more than the process can have: the import then ends saying so (no
    // exception may leave this thread).
    try {
      decoded.decoded = AVIStreamGetFrameRows(decoder, p, decoded.rows, &decoded.rowsWidth, &decoded.rowsHeight,
                                              &decoded.stride);
      if (slot.scaled) {
        if (decoded.decoded) FrameWords(whole, true);
        slot.decoded = whole.decoded && ScaleFrameWords(whole, scale);
        slot.width = whole.width;
        slot.height = whole.height;
        slot.pixels.assign(whole.pixels.begin(), slot.decoded ? whole.pixels.end() : whole.pixels.begin());
      }
    } catch (const std::bad_alloc&) {
      ring.End(true);
      return;
    }
    if (!ring.Fill()) break;
  }
  ring.End();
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
// A second thread decodes while this one stores.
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
  if (!decoder) {
    int width = 0, height = 0;
    AVIStreamFrameSize(stream, &width, &height);
    if (int64_t(width) * height > MaxClipFramePixels)
      problem = "the clip's " + std::to_string(width) + " x " + std::to_string(height) +
                " frames are larger than this program decodes (at most 4096 x 2304)";
    return 0;
  }
  int first = FirstFrame.load();
  length -= from;
  if (ClipFrames.load() > 0) length = std::min<long>(length, ClipFrames.load());
  length = std::min<long>({length, long(limit), long(MaxFrames - first)});
  // Without a seek the frames before the segment are decoded and passed over: the same frames, only slower.
  if (from > 0) AVIStreamSeekFrame(decoder, start + from);
  start += from;
  SetStatusField(StatusMessages, "Loading:" + path);
  ClearProgressStrip();
  int stepWidth = length > 0 ? std::max<int>(1, int(ProgressStripWidth / length)) : 1;
  int stored = 0;
  FrameRing ring;
  std::thread decoding;
  try {
    decoding = std::thread(DecodePositions, decoder, start, start + length - 1, scale, std::ref(ring));
  } catch (const std::system_error& e) {
    problem = std::string("could not start the decoding thread: ") + e.what();
  }
  for (long p = start; decoding.joinable(); ++p) {
    HandedFrame* frame = ring.Next();
    if (!frame) break;
    if (frame->decoded && !frame->scaled) FrameWords(*frame, false);
    if (frame->decoded) {
      NoteFrameInput(first + stored, path);
      StateGuard guard(StateLock);
      StoreFrame(frame->pixels.data(), frame->width, frame->height, frame->width, first + stored,
                 PackGreyWordsSingle);
      ++stored;
    }
    ring.Done();
    DrawProgressStep(int(p - start), stepWidth);
    Pump();
  }
  ring.Stop();
  if (decoding.joinable()) decoding.join();
  if (const char* why = AVIStreamGetFrameProblem(decoder)) problem = why;
  else if (ring.RanOutOfMemory()) problem = "scaling the clip's whole frames ran out of memory";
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
int LoadClip(const std::string& path, int limit, std::string* problem, int* clipFrames,
             std::pair<int, int>* frameSize) {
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
      if (frameSize) AVIStreamFrameSize(stream, &frameSize->first, &frameSize->second);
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

int LoadAviFile(const std::string& path, std::string* problem, int* clipFrames, std::pair<int, int>* frameSize) {
  return LoadClip(path, FrameCount.load(), problem, clipFrames, frameSize);
}

void OpenAvi() {
  if (importing.load()) return;
  std::optional<std::string> path = OpenFileRequester("Open AVI File", "", ClipFilter);
  if (path && !path->empty() && ChooseClipImport(*path)) {
    // An amount the user left at its start value asks for no particular number: the whole clip comes in and the
    // amount becomes the frames loaded, so PROCESS trains the clip. A set amount is the most that is loaded.
    const bool whole = FrameCount.load() == FrameRangeSettings{}.FrameCount.load();
    const int stored = LoadClip(*path, whole ? MaxFrames : FrameCount.load(), nullptr, nullptr, nullptr);
    if (whole && stored > 0) FrameCount = stored;
  }
  SourceLoaded = 1;
}
