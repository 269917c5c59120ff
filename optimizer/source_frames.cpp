/*
 * Rewrites pixels of SourceFrames under StateLock, from LoadedFrames or from the drawn C64
 * picture, and ends by preparing and redrawing the current frame. LoadedFrames is only read here,
 * so undo and freeze can start from it again.
 */
#include "optimizer/source_frames.h"

#include <cstring>
#include <vector>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "matching/rescore.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "platform/platform_state.h"

namespace {

void CopyLoadedToSource(int first, int count) {
  std::memcpy(SourceFrames + int64_t(first) * FramePixels, LoadedFrames + int64_t(first) * FramePixels,
              sizeof(uint32_t) * FramePixels * count);
}

void PrepareAndRedraw() {
  PrepareCurrentFrame();
  RedrawPreview();
}

}  // namespace

void ConvertFeedback() {
  StateGuard guard(StateLock);
  const RunRange range = RangeFromSettings();
  const int current = CurrentFrame.load();
  // Preparing and drawing work on CurrentFrame, so each frame is made current in turn; the lock is
  // held until the old value is back.
  for (int f = range.first; f < range.first + range.count; ++f) {
    CurrentFrame.store(f);
    PrepareAndRedraw();
    // The canvas may carry the "Manual Codebook" outline, which must not become part of the frames.
    std::vector<uint32_t> picture = FrameC64Picture();
    std::memcpy(SourceFrames + int64_t(f) * FramePixels, picture.data(), sizeof(uint32_t) * FramePixels);
  }
  CurrentFrame.store(current);
  MarkFramesEdited(range.first, range.count);
  Contrast.store(100.0f);
  Brightness.store(256.0f);
  PrepareAndRedraw();
  DrawWeights();
}

void UndoConvertFeedback() {
  StateGuard guard(StateLock);
  const RunRange range = RangeFromSettings();
  CopyLoadedToSource(range.first, range.count);
  MarkFramesEdited(range.first, range.count);
  PrepareAndRedraw();
  DrawWeights();
}

void MotionFreeze() {
  StateGuard guard(StateLock);
  const RunRange range = RangeFromSettings();
  // With no following frame to compare, this leaves before the copy, so SourceFrames keeps its
  // earlier edits.
  if (range.count == 1) return;
  CopyLoadedToSource(0, MaxFrames);
  MarkFramesEdited(0, MaxFrames);
  const int64_t threshold = MotionThreshold.load();
  // Cells are independent, so walking the frames outermost gives the same result as cell by cell.
  for (int l = range.first; l < range.first + range.count - 1; ++l) {
    for (int r = 0; r < CellRows; ++r) {
      for (int c = 0; c < CellColumns; ++c) {
        // Ascending frames let a frozen cell be the reference for the next. With threshold 100 and
        // distances A-B 60, B-C 60, A-C 120, B becomes A, then C is compared with A and stays.
        uint32_t* from = SourceFrames + CellOffset(1, l, r, c);
        uint32_t* to = from + FramePixels;
        int64_t d = 0;
        for (int y = 0; y < 8; ++y) d += BlockDistanceWords(from + y * FrameWidth, to + y * FrameWidth, 8);
        // A distance equal to the threshold still freezes the cell.
        if (d > threshold) continue;
        for (int y = 0; y < 8; ++y) std::memcpy(to + y * FrameWidth, from + y * FrameWidth, 8 * sizeof(uint32_t));
      }
    }
  }
  PrepareAndRedraw();
}
