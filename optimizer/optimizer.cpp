#include "optimizer/optimizer.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>

#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/preview.h"
#include "matching/step_progress.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/acceptance.h"
#include "optimizer/lbg.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/run_bounds.h"
#include "optimizer/seeding.h"
#include "optimizer/shrink_search.h"
#include "optimizer/swap_search.h"
#include "optimizer/training_pool.h"

namespace {

// State of the run that lives in the thread only.
struct RunState {
  RunRange range;
  int steps = 0;            // the step counter of step counting
  int64_t sinceUpdate = 0;  // iterations since the last preview refresh
  std::chrono::steady_clock::time_point lastPreview;
  // What IndexMap and CellError were last matched with; a difference means they are stale.
  int64_t codebookEdits = 0;
  int mapsSize = 0, mapsWeighted = 0;
  int64_t total = 0;  // the true total of the codebook as it stands (CurrentError may be a bound)
  // The shrink search runs first while ShrinkSearch is on, until kShrinkPatience steps in a row found nothing,
  // then the swap search while SwapSearch is on, until kSwapPatience steps in a row found nothing; their steps
  // leave IndexMap and CellError behind the codebook until the range is matched again.
  bool shrinking = false, swapping = false, mapsBehind = false;
  int failedShrinks = 0, shrinkSteps = 0, failedSwaps = 0, swapSteps = 0;
};
RunState run;
[[maybe_unused]] const bool runJoined = JoinWorkspace<run>("training run");
// Swap steps in a row that find nothing before the run goes on with the hill climb (measured: a step finds an
// improving swap 5-10 % of the time until the search levels off; the climb then gains more per second).
constexpr int kSwapPatience = 200;
// Shrink steps in a row that find nothing before the run goes on, and how far a step grows the codebook: the
// first of a run to four times its size (measured on 64 frames: in under a second it lowers a k-medians start
// by 0.8 % in grey and 7.7 % in colour), each later one by an eighth.
constexpr int kShrinkPatience = 50;
int ShrinkExtra(int size) { return run.shrinkSteps == 0 ? 3 * size : std::max(size / 8, 1); }

// The best codebook of the run for "Keep Best Codebook" (total -1: none yet). Maps rebuilt for a window's
// change (codebook, entry count, weighting, frames) make earlier totals incomparable, so the best starts afresh.
struct BestCodebook {
  int64_t total = -1;
  uint32_t words[MaxEntries * ColourBlockWords];
};
BestCodebook best;
std::atomic<int64_t> lastRunIterations{0};
[[maybe_unused]] const bool bestJoined = JoinWorkspace<best>("best codebook of the run");
[[maybe_unused]] const bool lastRunJoined = JoinWorkspace<lastRunIterations>("iterations of the last run");

std::atomic<bool> shuttingDown{false};
std::mutex threadMutex;  // one start or shutdown at a time; held while an old run thread is joined
std::thread runThread;
// Running, StopRequest and ContinueRun change together under this, so a STOP pressed while a run ends is
// either cleared with the run or refused because the run is over; never left pending for the next run.
std::mutex flagMutex;

// "Until Converged": the run's totals over its time, from the end of BeginRun (or the last rebuild of the maps for
// a window's change, which makes earlier totals incomparable).
struct Converging {
  ConvergenceWatch watch;
  std::chrono::steady_clock::time_point start;
};
Converging converging;
[[maybe_unused]] const bool convergingJoined = JoinWorkspace<converging>("convergence of the run");

void StartConvergenceWatch() {
  converging.start = std::chrono::steady_clock::now();
  converging.watch.Start(0, run.total);
}

// Notes the run's total; true (and status field 8 says so) once "Until Converged" is on and the total levelled off.
bool RunConverged(std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - converging.start).count();
  converging.watch.Note(seconds, run.total);
  if (UntilConverged.load() == 0) return false;
  const double window = ConvergedMilliseconds.load() / 1000.0;
  if (!converging.watch.Converged(seconds, window)) return false;
  SetStatusField(StatusMessages, ConvergedText(seconds, window));
  return true;
}

// The iteration, error and pixel error status fields as of the latest iteration; written at most about 30 times
// a second so that the iteration rate does not depend on the status bar.
using Clock = std::chrono::steady_clock;
struct StatusThrottle {
  Clock::time_point lastWrite;
  bool pending = false;
  int64_t iteration = 0, error = 0;
} status;
[[maybe_unused]] const bool statusJoined = JoinWorkspace<status>("training status fields");

void WriteStatus() {
  SetStatusField(StatusIterations, std::to_string(status.iteration));
  SetStatusField(StatusErrorValue, std::to_string(status.error));
  SetStatusField(StatusPixelError, PixelErrorText(status.error, run.range.count, run.range.colour));
  status.pending = false;
  status.lastWrite = Clock::now();
}

void NoteStatus(Clock::time_point now, int64_t iteration, int64_t error) {
  status.iteration = iteration;
  status.error = error;
  status.pending = true;
  if (now - status.lastWrite >= std::chrono::milliseconds(33)) WriteStatus();
}

// However long "Iterations per update" makes the wait for the next refresh, the window redraws the current
// frame from the current codebook this often while a run goes on. Drawing reads only, so it leaves the run's
// course unchanged.
constexpr auto kPreviewPeriod = std::chrono::seconds(1);

void RedrawRunPreview(Clock::time_point now) {
  RedrawPreview();
  run.lastPreview = now;
}

int CodebookSizeNow() { return std::clamp(CodebookSize.load(), 2, MaxEntries); }

void SeedCodebook(int size) {
  const int colour = run.range.colour, words = BlockWordsFor(colour);
  if (PixelMutation) {
    for (int i = 0; i < size * words; ++i) Codebook[i] = colour ? RandomUpTo(0xFFFFFF) : RandomUpTo(0xFFFFFFFF);
    return;
  }
  ClearCodebook();
  if (SeedingMode.load() == 1) {
    BeginStepProgress("Seeding");
    SeedKMeansPlusPlus(colour, size);
    EndStepProgress();
  } else {
    for (int e = 0; e < size; ++e) {
      int b = RandomPoolBlock();
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(b) * words, words * sizeof(uint32_t));
    }
  }
  if (LbgEnabled == 1) {
    LbgPass(run.range, size, &StateLock, &shuttingDown);
    RedrawRunPreview(Clock::now());
  }
}

// The whole range matched afresh: the maps then belong to the codebook, entry count and weighting in force.
void MatchRange(int size, int weighted) {
  BeginStepProgress("Matching");
  CurrentError.store(FullMatch(run.range, size, weighted));
  EndStepProgress();
  run.codebookEdits = CodebookEdits.load();
  run.mapsSize = size;
  run.mapsWeighted = weighted;
  run.total = CurrentError.load();
  run.mapsBehind = false;
}

// The codebook, the entry count or the weighting is not what the maps were matched with.
bool MatchedWithOthers(int size, int weighted) {
  return CodebookEdits.load() != run.codebookEdits || size != run.mapsSize || weighted != run.mapsWeighted;
}

bool MapsStale(int size, int weighted) { return MatchedWithOthers(size, weighted) || AnyFrameEdited(); }

int64_t FrameErrorSum(int f) {
  const int32_t* errors = CellError + int64_t(f) * CellsPerFrame;
  return std::accumulate(errors, errors + CellsPerFrame, int64_t(0));
}

// A window command changed what the cells' errors depend on since the maps were built: its frames are prepared
// again (new pixels, or the contrast reset of convert feedback) and matched, or the whole range when the
// codebook, the entry count or the weighting changed, so the rescoring starts from exact errors.
void RebuildStaleMaps(int size, int weighted) {
  const RunRange& range = run.range;
  const std::bitset<MaxFrames> edited = TakeEditedFrames();
  for (int f = range.first; f < range.first + range.count; ++f)
    if (edited[f]) PrepareFrame(f);
  if (MatchedWithOthers(size, weighted)) {
    MatchRange(size, weighted);
    return;
  }
  int64_t error = CurrentError.load();
  for (int f = range.first; f < range.first + range.count; ++f) {
    if (!edited[f]) continue;
    error -= FrameErrorSum(f);
    error += FullMatch(RunRange{f, 1, range.colour}, size, weighted);
  }
  CurrentError.store(error);
}

void ShrinkIteration(const RunRange& range, int size, int weighted) {
  BeginStepProgress("Shrink step " + std::to_string(run.shrinkSteps + 1));
  const ShrinkOutcome outcome = ShrinkStep(range, size, weighted, ShrinkExtra(size), &shuttingDown);
  EndStepProgress();
  if (outcome != ShrinkGivenUp) ++run.shrinkSteps;
  if (outcome == ShrinkLower) {
    run.failedShrinks = 0;
    run.total = ShrinkTotal(range, size, weighted);
    CurrentError.store(run.total);
    run.mapsBehind = true;
  } else if (outcome == ShrinkNotLower) {
    ++run.failedShrinks;
  }
  if (run.failedShrinks < kShrinkPatience && ShrinkSearch.load() == 1) return;
  run.shrinking = false;
  if (run.mapsBehind) MatchRange(size, weighted);
}

void SwapIteration(const RunRange& range, int size, int weighted) {
  BeginStepProgress("Swap step " + std::to_string(++run.swapSteps));
  const bool lowered = SwapStep(range, size, weighted);
  EndStepProgress();
  run.failedSwaps = lowered ? 0 : run.failedSwaps + 1;
  run.total = SwapTotal(range, size, weighted);
  CurrentError.store(run.total);
  run.mapsBehind = true;
  if (run.failedSwaps < kSwapPatience && SwapSearch.load() == 1) return;
  run.swapping = false;
  MatchRange(size, weighted);
}

void KeepIfBest(int size) {
  if (KeepBest.load() == 0) {
    best.total = -1;
    return;
  }
  if (best.total >= 0 && run.total >= best.total) return;
  best.total = run.total;
  std::memcpy(best.words, Codebook, sizeof(uint32_t) * size * BlockWordsFor(run.range.colour));
}

// Ends a run with its best codebook when that is better than the last one, and rebuilds the maps for it; a
// window's change since the last iteration wins over it.
void RestoreBestCodebook() {
  StateGuard guard(StateLock);
  const int size = CodebookSizeNow(), weighted = UseWeighting.load() ? 1 : 0;
  const bool stale = MapsStale(size, weighted);
  if (run.mapsBehind && !shuttingDown.load()) MatchRange(size, weighted);
  if (shuttingDown.load() || KeepBest.load() == 0 || best.total < 0 || best.total >= run.total || stale) return;
  std::memcpy(Codebook, best.words, sizeof(uint32_t) * size * BlockWordsFor(run.range.colour));
  MatchRange(size, weighted);
  status.error = run.total;
  status.pending = true;
}

void LaunchThread() {
  if (runThread.joinable()) runThread.join();
  shuttingDown.store(false);
  runThread = std::thread(OptimizerThreadBody);
}

// Ends a run still going when the process exits.
struct RunOwner {
  ~RunOwner() { ShutdownOptimizer(); }
} runOwner;

}  // namespace

void (*EndRunFlagsHook)() = nullptr;
const char* const StoppingText = "Stopping...";

bool StartProcess() {
  std::lock_guard<std::mutex> guard(threadMutex);
  {
    std::lock_guard<std::mutex> flags(flagMutex);
    int idle = 0;
    if (!Running.compare_exchange_strong(idle, 1)) return false;
    ContinueRun.store(0);
  }
  TrainedCodebookUnsaved.store(1);
  LaunchThread();
  return true;
}

bool StartContinue() {
  std::lock_guard<std::mutex> guard(threadMutex);
  {
    std::lock_guard<std::mutex> flags(flagMutex);
    if (StopRequest.load() != 0 || ContinueRun.load() != 0) return false;
    int idle = 0;
    if (!Running.compare_exchange_strong(idle, 1)) return false;
    ContinueRun.store(1);
  }
  TrainedCodebookUnsaved.store(1);
  LaunchThread();
  return true;
}

void RequestStop() {
  std::lock_guard<std::mutex> flags(flagMutex);
  if (Running.load() != 1) return;
  StopRequest.store(1);
  SetStatusField(StatusMessages, StoppingText);
}

void ShutdownOptimizer() {
  std::lock_guard<std::mutex> guard(threadMutex);
  if (runThread.joinable()) {
    shuttingDown.store(true);
    RequestStop();
    runThread.join();
    StopRequest.store(0);
    // A later run, started here or driven synchronously, must not find its work cut short.
    shuttingDown.store(false);
  }
  StopWorkers();
}

bool OptimizerActive() { return Running.load() == 1; }

void BeginRun() {
  // The figures of the last run must not pass for this one's while the pool and the first codebook are made.
  SetStatusField(StatusIterations, "0");
  for (int field : {StatusErrorValue, StatusLbgIteration, StatusPixelError}) SetStatusField(field, "");
  StateGuard guard(StateLock);
  run = RunState{};
  ForgetSwapTables();  // the frames may have changed since the last run
  ForgetShrinkTables();
  run.range = RangeFromSettings();
  for (int f = run.range.first; f < run.range.first + run.range.count; ++f) PrepareFrame(f);
  TakeEditedFrames();  // the whole range is prepared and matched below
  IterationCount.store(0);
  LahcIndex.store(0);
  ExtractTrainingPool(run.range, &shuttingDown);
  if (StopRequest.load() == 1) SetStatusField(StatusMessages, StoppingText);
  const int size = CodebookSizeNow();
  if (ContinueRun.load() == 0 && ManualCodebook.load() == 0) SeedCodebook(size);
  MatchRange(size, UseWeighting.load() ? 1 : 0);
  best.total = -1;
  KeepIfBest(size);
  run.shrinking = ShrinkSearch.load() == 1;
  run.swapping = SwapSearch.load() == 1;
  SeedLahcHistory(CurrentError.load(), LahcMemory.load());
  StartConvergenceWatch();
  status.iteration = 0;
  status.error = CurrentError.load();
  WriteStatus();
}

bool RunIteration() {
  StateGuard guard(StateLock);
  const RunRange& range = run.range;
  const int size = CodebookSizeNow();
  const int weighted = UseWeighting.load() ? 1 : 0;
  if (MapsStale(size, weighted)) {
    RebuildStaleMaps(size, weighted);
    if (run.mapsBehind) MatchRange(size, weighted);
    ForgetSwapTables();
    ForgetShrinkTables();
    run.total = 0;
    for (int f = range.first; f < range.first + range.count; ++f) run.total += FrameErrorSum(f);
    best.total = -1;
    StartConvergenceWatch();
  }
  if (ShockRequest.exchange(0) == 1) {
    MinimaShock(range, size, weighted);
    run.total = CurrentError.load();
  }
  if (run.shrinking) {
    ShrinkIteration(range, size, weighted);
  } else if (run.swapping) {
    SwapIteration(range, size, weighted);
  } else {
    Mutate(range, size);
    int64_t candidate = RescorePass(range, MutatedEntry.load(), size, weighted);
    if (Decide(candidate, range.colour, run.steps)) run.total = candidate;
  }
  KeepIfBest(size);
  const Clock::time_point now = Clock::now();
  NoteStatus(now, IterationCount.load(), CurrentError.load());
  IterationCount.fetch_add(1);
  // Reached or passed, so that lowering "Iterations per update" during a run takes effect; 0 never refreshes.
  const int interval = UpdateInterval.load();
  if (++run.sinceUpdate >= interval && interval > 0) {
    run.sinceUpdate = 0;
    RedrawRunPreview(now);
    if (LbgEnabled.load() == 1) {
      // A STOP cut the pass short: the codebook is as it was before the pass, so are its maps, and the run
      // ends at once.
      // So does a batch run's deadline.
      if (!LbgPass(range, size, &StateLock, &shuttingDown) && (StopRequest.load() == 1 || RunDeadlinePassed()))
        return true;
      MatchRange(size, weighted);
      if (AcceptanceMode.load() == Acceptance::LateAcceptance) AppendLahcRecord(CurrentError.load());
      RedrawRunPreview(Clock::now());
      if (LbgPassCount.fetch_add(1) + 1 >= LbgPasses.load()) {
        LbgEnabled.store(0);
        SetStatusField(StatusLbgIteration, "");  // the field shows the LBG iteration only while LBG runs
      }
    }
  } else if (now - run.lastPreview >= kPreviewPeriod) {
    RedrawRunPreview(now);
  }
  return RunConverged(Clock::now()) || StopRequest.load() == 1;
}

int64_t RunIterations(int64_t n) {
  int64_t done = 0;
  while (done < n) {
    ++done;
    if (RunIteration()) break;
  }
  return done;
}

void EndRun() {
  RestoreBestCodebook();
  if (status.pending) WriteStatus();
  SetStatusField(StatusLbgIteration, "");
  lastRunIterations.store(IterationCount.load());
  {
    StateGuard guard(StateLock);
    IterationCount.store(0);
    RescoreTotal.store(0);
    for (auto& sum : WorkerSum) sum.store(0);
    CurrentError.store(0);
    LahcIndex.store(0);
    LbgPassCount.store(0);
    LbgEnabled.store(LbgOption.load() ? 1 : 0);
    RedrawPreview();
    DrawWeights();
  }
  // Running is cleared last, so a new run never overlaps this thread.
  std::lock_guard<std::mutex> flags(flagMutex);
  StopRequest.store(0);
  if (StatusField(StatusMessages) == StoppingText)
    SetStatusField(StatusMessages, BlocksExtractedText(TrainingPoolCount.load()));
  if (EndRunFlagsHook) EndRunFlagsHook();
  ContinueRun.store(0);
  Running.store(0);
}

void OptimizerThreadBody() {
  BeginRun();
  while (!shuttingDown.load()) {
    if (RunIteration()) break;
  }
  EndRun();
}

RunRange CurrentRunRange() { return run.range; }

int64_t LastRunIterations() { return lastRunIterations.load(); }

std::string PixelErrorText(int64_t error, int frames, int colour) {
  float mean = float(error) / float(frames * FramePixels);
  if (colour) mean = mean / 3.0f;
  char text[64];
  std::snprintf(text, sizeof text, "%.10f", double(mean));
  std::string s = text;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}
