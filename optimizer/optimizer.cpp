#include "optimizer/optimizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/state.h"
#include "app/state_lock.h"
#include "app/status.h"
#include "matching/preview.h"
#include "matching/workers.h"
#include "optimizer/acceptance.h"
#include "optimizer/lbg.h"
#include "optimizer/mutations.h"
#include "optimizer/random.h"
#include "optimizer/seeding.h"
#include "optimizer/training_pool.h"

namespace {

// State of the run that lives in the thread only.
struct RunState {
  RunRange range;
  int steps = 0;            // the step counter of step counting
  int64_t sinceUpdate = 0;  // iterations since the last preview refresh
  int64_t codebookEdits = 0;  // CodebookEdits when the maps were last rebuilt
};
RunState run;
std::atomic<int64_t> lastRunIterations{0};

std::atomic<bool> shuttingDown{false};
std::mutex threadMutex;  // one start or shutdown at a time; held while an old run thread is joined
std::thread runThread;
// Running, StopRequest and ContinueRun change together under this, so a STOP pressed while a run ends is
// either cleared with the run or refused because the run is over; never left pending for the next run.
std::mutex flagMutex;

// Status fields 1, 3 and 7 as of the latest iteration; written at most about 30 times a second so that the
// iteration rate does not depend on the status bar.
using Clock = std::chrono::steady_clock;
Clock::time_point lastStatusWrite;
bool statusPending = false;
int64_t statusIteration = 0, statusError = 0;

void WriteStatus() {
  SetStatusField(1, std::to_string(statusIteration));
  SetStatusField(3, std::to_string(statusError));
  SetStatusField(7, PixelErrorText(statusError, run.range.count, run.range.colour));
  statusPending = false;
  lastStatusWrite = Clock::now();
}

void NoteStatus(int64_t iteration, int64_t error) {
  statusIteration = iteration;
  statusError = error;
  statusPending = true;
  if (Clock::now() - lastStatusWrite >= std::chrono::milliseconds(33)) WriteStatus();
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
    SeedKMeansPlusPlus(colour, size);
  } else {
    for (int e = 0; e < size; ++e) {
      int b = RandomPoolBlock();
      std::memcpy(Codebook + e * words, TrainingPool + int64_t(b) * words, words * sizeof(uint32_t));
    }
  }
  if (LbgEnabled == 1) {
    LbgPass(run.range, size, &StateLock, &shuttingDown);
    RedrawPreview();
  }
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

bool StartProcess() {
  std::lock_guard<std::mutex> guard(threadMutex);
  {
    std::lock_guard<std::mutex> flags(flagMutex);
    int idle = 0;
    if (!Running.compare_exchange_strong(idle, 1)) return false;
    ContinueRun.store(0);
  }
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
  LaunchThread();
  return true;
}

void RequestStop() {
  std::lock_guard<std::mutex> flags(flagMutex);
  if (Running.load() == 1) StopRequest.store(1);
}

void ShutdownOptimizer() {
  std::lock_guard<std::mutex> guard(threadMutex);
  if (runThread.joinable()) {
    shuttingDown.store(true);
    RequestStop();
    runThread.join();
    StopRequest.store(0);
  }
  StopWorkers();
}

bool OptimizerActive() { return Running.load() == 1; }

void BeginRun() {
  StateGuard guard(StateLock);
  run = RunState{};
  run.range = RangeFromSettings();
  for (int f = run.range.first; f < run.range.first + run.range.count; ++f) PrepareFrame(f);
  IterationCount.store(0);
  LahcIndex.store(0);
  ExtractTrainingPool(run.range, &shuttingDown);
  const int size = CodebookSizeNow();
  if (ContinueRun.load() == 0 && ManualCodebook.load() == 0) SeedCodebook(size);
  CurrentError.store(FullMatch(run.range, size, UseWeighting.load() ? 1 : 0));
  run.codebookEdits = CodebookEdits.load();
  SeedLahcHistory(CurrentError.load(), LahcMemory.load());
  lastStatusWrite = Clock::time_point{};
  statusPending = false;
}

bool RunIteration() {
  StateGuard guard(StateLock);
  const RunRange& range = run.range;
  const int size = CodebookSizeNow();
  const int weighted = UseWeighting.load() ? 1 : 0;
  // A window command rewrote the codebook since the last iteration: the maps and the error it is judged
  // against are rebuilt first, so the rescoring starts from the codebook as it now is.
  if (CodebookEdits.load() != run.codebookEdits) {
    run.codebookEdits = CodebookEdits.load();
    CurrentError.store(FullMatch(range, size, weighted));
  }
  if (ShockRequest.exchange(0) == 1) MinimaShock(range, size, weighted);
  Mutate(range, size);
  int64_t candidate = RescorePass(range, MutatedEntry.load(), size, weighted);
  Decide(candidate, range.colour, run.steps);
  NoteStatus(IterationCount.load(), CurrentError.load());
  IterationCount.fetch_add(1);
  // Reached or passed, so that lowering "Iterations per update" during a run takes effect; 0 never refreshes.
  const int interval = UpdateInterval.load();
  if (++run.sinceUpdate >= interval && interval > 0) {
    run.sinceUpdate = 0;
    RedrawPreview();
    if (LbgEnabled.load() == 1) {
      LbgPass(range, size, &StateLock, &shuttingDown);
      CurrentError.store(FullMatch(range, size, weighted));
      run.codebookEdits = CodebookEdits.load();
      if (AcceptanceMode.load() == 2) AppendLahcRecord(CurrentError.load());
      RedrawPreview();
      if (LbgPassCount.fetch_add(1) + 1 >= LbgPasses.load()) LbgEnabled.store(0);
    }
  }
  return StopRequest.load() == 1;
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
  if (statusPending) WriteStatus();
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
