#include "matching/step_progress.h"

#include <algorithm>
#include <chrono>

#include "core/status.h"
#include "matching/preview.h"

StepProgressTiming StepProgressTimingData;

namespace {

using Clock = std::chrono::steady_clock;

struct StepProgress {
  std::string label, shownBefore;
  Clock::time_point start, lastShown;
  bool active = false, shown = false;
};
StepProgress step;

[[maybe_unused]] const bool stepProgressJoined =
    JoinWorkspace<StepProgressTimingData>("step progress timing") && JoinWorkspace<step>("step progress");

}  // namespace

void BeginStepProgress(const std::string& label) {
  step.label = label;
  step.start = Clock::now();
  step.active = true;
  step.shown = false;
}

void ShowStepProgress(int64_t done, int64_t total) {
  if (!step.active || total <= 0) return;
  const Clock::time_point now = Clock::now();
  const auto delay = std::chrono::milliseconds(StepProgressTimingData.DelayMilliseconds.load());
  const auto period = std::chrono::milliseconds(StepProgressTimingData.PeriodMilliseconds.load());
  if (now - step.start < delay || (step.shown && now - step.lastShown < period)) return;
  if (!step.shown) {
    step.shownBefore = StatusField(StatusMessages);
    step.shown = true;
  }
  step.lastShown = now;
  const int64_t percent = std::clamp<int64_t>(done * 100 / total, 0, 100);
  ClearProgressStrip();
  const int filled = int(percent * ProgressStripWidth / 100);
  if (filled > 0) DrawProgressStep(0, filled - 1);
  SetStatusField(StatusMessages, step.label + ": " + std::to_string(percent) + " %");
}

void EndStepProgress() {
  if (step.active && step.shown) {
    ClearProgressStrip();
    SetStatusField(StatusMessages, step.shownBefore);
  }
  step.active = false;
  step.shown = false;
}
