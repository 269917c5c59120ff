// A training run on its own thread while other threads do what the window does during a run: change
// settings, paint weights and redraw the preview under the state lock, request a minima shock, undo a convert
// feedback, read the status bar, and finally press STOP. Also the codebook commands that run in the gap an LBG
// pass leaves between two of its iterations, and a STOP pressed while a run ends. Run under ThreadSanitizer by
// `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_controls.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "matching/workers.h"
#include "media/codebook_files.h"
#include "media/media_state.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/source_frames.h"
#include "optimizer/training_pool.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using TrainingConcurrency = StateTest;

namespace {

std::vector<uint32_t> CodebookNow() { return {Codebook, Codebook + MaxEntries * ColourBlockWords}; }

// An LBG pass on a thread of its own that holds StateLock, as the optimizer does, and starts only once
// `command` (run here) waits for the lock, so the command runs in the gap after the pass's first iteration.
void PassWithCommandInGap(const RunRange& range, int size, const std::function<void()>& command) {
  std::atomic<bool> holding{false};
  std::thread pass([&] {
    StateGuard guard(StateLock);
    holding = true;
    WaitUntil([] { return StateLock.contended(); }, "the command waits for the lock", kSpin);
    LbgPass(range, size, &StateLock);
  });
  WaitUntil([&] { return holding.load(); }, "the pass holds the lock", kSpin);
  command();
  pass.join();
}

std::thread lateStop;
std::atomic<bool> lateStopDone{false};

// STOP pressed on another thread while EndRun clears the flags; waits for it a little, as long as it can
// finish at that point at all.
void PressStopWhileEnding() {
  lateStopDone = false;
  lateStop = std::thread([] {
    RequestStop();
    lateStopDone = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!lateStopDone && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// A command that rewrites the codebook while a pass lets it in wins: the pass leaves the codebook as the
// command made it. A command that only reads the arrays changes nothing in the pass's result.
TEST_F(TrainingConcurrency, CodebookCommandsInAnLbgPassGapWin) {
  const std::string dir = MakeScratchDirectory("pelkora-lbg-gap");
  const std::string file = dir + "/user.codebook.bmp";
  std::vector<uint32_t> pixels(128 * 128);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = RgbWord(int(i * 7 % 256), int(i % 251), int(i / 64));
  ASSERT_TRUE(SaveBmp24(file, Picture{128, 128, pixels}));

  struct Case {
    const char* name;
    std::function<void()> command;
    bool edits;
  };
  const Case cases[] = {
      {"CLEAR CODEBOOK", PressClearCodebook, true},
      {"Open Codebook", [&] { LoadCodebookFile(file); }, true},
      {"manual copy", [] { CanvasMouse(MainCanvas::Frame, 100, 60, true, true); }, true},
      {"preview redraw",
       [] {
         StateGuard guard(StateLock);
         RedrawPreview();
       },
       false},
  };
  for (const Case& c : cases) {
    ResetState();
    SeedRandom(3);
    ManualCodebook = 1;
    CursorColumn = 5;
    FillSourceFrames(0, 1, 11, 24, 12);
    const RunRange range{0, 1, 0};
    const int size = 24;
    {
      const StateGuard held(StateLock);
      PrepareFrame(0);
      ExtractTrainingPool(range);
      for (int e = 0; e < size; ++e)
        std::memcpy(Codebook + e * GreyBlockWords, TrainingPool + int64_t(RandomPoolBlock()) * GreyBlockWords,
                    GreyBlockWords * sizeof(uint32_t));
    }
    const std::vector<uint32_t> start = CodebookNow();
    LbgIterations = 4;

    // What the command alone, or the pass alone, makes of the starting codebook.
    c.command();
    const std::vector<uint32_t> commandAlone = CodebookNow();
    std::memcpy(Codebook, start.data(), sizeof(Codebook));
    {
      const StateGuard held(StateLock);
      LbgPass(range, size);
    }
    const std::vector<uint32_t> passAlone = CodebookNow();
    ASSERT_NE(commandAlone, passAlone) << c.name;

    std::memcpy(Codebook, start.data(), sizeof(Codebook));
    CursorColumn = 5;
    CursorRow = 0;
    PassWithCommandInGap(range, size, c.command);
    EXPECT_EQ(CodebookNow(), c.edits ? commandAlone : passAlone) << c.name;
  }
  RemoveTree(dir);
}

TEST_F(TrainingConcurrency, RunWhileTheWindowWorks) {
  SeedRandom(5);
  FillLoadedFrames(0, 2, 3, 30, 20);
  FrameCount = 2;
  CodebookSize = 64;
  LbgIterations = 2;
  LbgPasses = 2;
  UpdateInterval = 150;
  SeedingMode = 1;
  // The run starts with shrink steps (which let waiting commands in) and swaps while the window changes sizes,
  // weights and options.
  ShrinkSearch = 1;
  SwapSearch = 1;
  ASSERT_TRUE(StartProcess());

  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(1500);
  std::thread window([&] {
    int step = 0;
    while (Clock::now() < end) {
      ++step;
      ExtractMode = 1 + step % 4;
      MutationMode = Mutation(step % 3);
      PixelMutation = step % 7 == 0;
      AcceptanceMode = step % 5 == 0 ? Acceptance::LateAcceptance : Acceptance::StepCounting;
      LahcMemory = 1 + step % 50;
      BoundaryValue = 1 + step % 3;
      CodebookSize = 32 + step % 33;
      UseWeighting = step % 4 == 0;
      ShockCount = 1 + step % 8;
      LbgUpdate = step % 2;
      KeepBest = step % 3 == 0;
      RefitShare = step % 4 * 10;
      RelocateShare = step % 5 * 10;
      if (step % 10 == 0) ShockRequest = 1;
      {
        StateGuard guard(StateLock);
        BlockWeights[(step * 37) % 2000] = step % 4;
        DrawWeights();
      }
      if (step % 5 == 0) {
        StateGuard guard(StateLock);
        RedrawPreview();
      }
      if (step == 20) UndoConvertFeedback();
      (void)StatusField(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  window.join();
  EXPECT_EQ(Running, 1);
  std::thread stopper([] { RequestStop(); });
  stopper.join();
  WaitUntil([] { return !Running; }, "the stopped run ends");
  ShutdownOptimizer();
  EXPECT_GT(LastRunIterations(), 0);
  EXPECT_EQ(StopRequest, 0);
}

// A STOP that arrives while a run is ending must not stay pending: it would stop the next PROCESS after one
// iteration and refuse CONTINUE.
TEST_F(TrainingConcurrency, StopPressedWhileARunEndsIsNotLeftPending) {
  FillSourceFrames(0, 1, 4);
  CodebookSize = 16;
  LbgEnabled = 0;
  UpdateInterval = 0;
  Running = 1;
  BeginRun();
  ASSERT_FALSE(RunIteration());
  EndRunFlagsHook = PressStopWhileEnding;
  EndRun();
  EndRunFlagsHook = nullptr;
  lateStop.join();
  EXPECT_EQ(Running, 0);
  EXPECT_EQ(StopRequest, 0);
  EXPECT_TRUE(StartContinue());
  ShutdownOptimizer();
}

// STOP pressed in the middle of an LBG pass: every phase checks for it before each frame, so after the press
// the pass does at most the frame each phase is in, and the run ends after its one iteration. "Stopping..."
// stands in status field 8 from the press until the run has ended.
TEST_F(TrainingConcurrency, LiveEditStopInAnLbgPassEndsItWithinAFrameOfEachPhase) {
  constexpr int frames = 32;
  FillSourceFrames(0, frames, 8, 40, 10);
  FrameCount = frames;
  CodebookSize = 16;
  LbgIterations = 100;
  const int64_t start = LbgFramesAssigned.load();
  Running = 1;
  std::thread run(OptimizerThreadBody);
  // Two iterations of the seeding pass and a few frames of its third.
  WaitUntil([&] { return LbgFramesAssigned.load() >= start + 2 * frames * PassPhases() + 5; },
            "two iterations of the seeding pass", kSpin);
  RequestStop();
  const int64_t atRequest = LbgFramesAssigned.load();
  EXPECT_EQ(StatusField(8), StoppingText);
  run.join();
  EXPECT_LE(LbgFramesAssigned.load() - atRequest, PassPhases());
  EXPECT_EQ(LastRunIterations(), 1);
  EXPECT_EQ(Running, 0);
  EXPECT_EQ(StatusField(8), BlocksExtractedText(TrainingPoolCount.load()));
}
