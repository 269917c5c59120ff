// Progress of one long step of a training run (the k-means++ seeding, a shrink step), so the window never looks frozen inside it:
// once the step has gone on for DelayMilliseconds, the progress strip shows the share done and status field 8
// says "<label>: 41 %", then again at most every PeriodMilliseconds. A step shorter than the delay shows nothing;
// one that showed progress puts the strip and status field 8 back as they were when it ends.
//
// Called on the thread that runs the step (the optimizer thread), one step at a time.
#pragma once
#include <cstdint>
#include <string>

#include "core/state.h"

struct StepProgressTiming {
  AInt DelayMilliseconds{400}, PeriodMilliseconds{250};
};
extern StepProgressTiming StepProgressTimingData;

void BeginStepProgress(const std::string& label);
// `done` of `total` units of the step's work are done.
void ShowStepProgress(int64_t done, int64_t total);
void EndStepProgress();
