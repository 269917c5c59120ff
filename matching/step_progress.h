// Progress of one long step of a training run (the k-means++ seeding, an LBG pass, a shrink or swap step, a
// match of the whole range), so the window never looks frozen inside it: once the step has gone on for
// DelayMilliseconds, the progress strip shows the share done and status field 8 says "<label>: 41 %", then again
// at most every PeriodMilliseconds. The share moves between the step's own calls too: the passes the step runs
// on the worker pool report their phases (SetPassProgressHook) within the unit of work in progress. A step
// shorter than the delay shows nothing; one that showed progress puts the strip and status field 8 back as they
// were when it ends. A message another thread writes meanwhile ("Stopping...") stays: the step then shows its
// share in the strip only. A step begun inside another is part of it (only the outer one shows).
//
// A step that rewrites Codebook as it goes says so (NoteStepCodebookChanged); the preview is then redrawn at its
// next unit of work, at most once a second.
//
// Called on the thread that runs the step (the optimizer thread, holding StateLock), one step at a time.
#pragma once
#include <cstdint>
#include <string>

#include "core/state.h"

struct StepProgressTiming {
  AInt DelayMilliseconds{400}, PeriodMilliseconds{250};
};
extern StepProgressTiming StepProgressTimingData;

// `units`: the step's units of work, when known from the start (ShowStepProgress may change it).
void BeginStepProgress(const std::string& label, int64_t units = 1);
// `done` of `total` units of the step's work are done.
void ShowStepProgress(int64_t done, int64_t total);
void NoteStepCodebookChanged();
void EndStepProgress();
