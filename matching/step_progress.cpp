#include "matching/step_progress.h"

#include <algorithm>
#include <chrono>

#include "core/status.h"
#include "matching/preview.h"
#include "matching/workers.h"

StepProgressTiming StepProgressTimingData;

namespace {

using Clock = std::chrono::steady_clock;
// The preview follows a codebook the step rewrites this often.
constexpr auto kRedrawPeriod = std::chrono::seconds(1);

struct StepProgress {
  std::string label, shownBefore, lastText;
  Clock::time_point start, lastShown, lastRedraw;
  int depth = 0;
  // silenced: another message ("Stopping...") replaced the step's in status field 8, which then keeps it.
  bool shown = false, silenced = false, codebookChanged = false;
  int64_t done = 0, total = 1;
  double part = 0;  // the share of unit `done` that its passes have finished, as reported so far
};
StepProgress step;

[[maybe_unused]] const bool stepProgressJoined =
    JoinWorkspace<StepProgressTimingData>("step progress timing") && JoinWorkspace<step>("step progress");

// Shows `share` (0 .. 1) of the step when the delay and period allow.
void Show(double share) {
  const Clock::time_point now = Clock::now();
  const auto delay = std::chrono::milliseconds(StepProgressTimingData.DelayMilliseconds.load());
  const auto period = std::chrono::milliseconds(StepProgressTimingData.PeriodMilliseconds.load());
  if (now - step.start < delay || (step.shown && now - step.lastShown < period)) return;
  if (!step.shown) {
    step.shownBefore = StatusField(StatusMessages);
    step.shown = true;
  } else if (!step.silenced && StatusField(StatusMessages) != step.lastText) {
    step.silenced = true;
  }
  step.lastShown = now;
  const int64_t percent = std::clamp<int64_t>(int64_t(share * 100), 0, 100);
  ClearProgressStrip();
  const int filled = int(percent * ProgressStripWidth / 100);
  if (filled > 0) DrawProgressStep(0, filled - 1);
  if (step.silenced) return;
  step.lastText = step.label + ": " + std::to_string(percent) + " %";
  SetStatusField(StatusMessages, step.lastText);
}

// A pass of the step reports its phases: the unit in progress is that far done (never less than reported before).
void ShowPassProgress(int done, int phases) {
  if (step.depth == 0 || step.total <= 0 || phases <= 0) return;
  step.part = std::max(step.part, double(done) / phases);
  Show((double(std::min(step.done, step.total)) + std::min(step.part, 1.0)) / double(step.total));
}

}  // namespace

void BeginStepProgress(const std::string& label, int64_t units) {
  if (step.depth++ > 0) return;
  step.label = label;
  step.start = step.lastRedraw = Clock::now();
  step.shown = step.silenced = step.codebookChanged = false;
  step.done = 0;
  step.total = units;
  step.part = 0;
  SetPassProgressHook(ShowPassProgress);
}

void ShowStepProgress(int64_t done, int64_t total) {
  if (step.depth == 0 || total <= 0) return;
  if (done != step.done || total != step.total) step.part = 0;
  step.done = done;
  step.total = total;
  Show(std::clamp(double(done) / double(total), 0.0, 1.0));
  if (step.codebookChanged && Clock::now() - step.lastRedraw >= kRedrawPeriod) {
    RedrawPreview();
    step.lastRedraw = Clock::now();
    step.codebookChanged = false;
  }
}

void NoteStepCodebookChanged() {
  if (step.depth > 0) step.codebookChanged = true;
}

void EndStepProgress() {
  if (step.depth == 0 || --step.depth > 0) return;
  SetPassProgressHook(nullptr);
  if (step.shown) {
    ClearProgressStrip();
    if (!step.silenced && StatusField(StatusMessages) == step.lastText) SetStatusField(StatusMessages, step.shownBefore);
  }
  step.shown = false;
}
