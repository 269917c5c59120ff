// A training run on its own thread while other threads do what the window does during a run: change
// settings, paint weights and redraw the preview under the state lock, request a minima shock, undo a convert
// feedback, read the status bar, and finally press STOP. Run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/state.h"
#include "app/state_lock.h"
#include "app/status.h"
#include "matching/preview.h"
#include "optimizer/optimizer.h"
#include "optimizer/random.h"
#include "optimizer/source_frames.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using TrainingConcurrency = StateTest;

TEST_F(TrainingConcurrency, RunWhileTheWindowWorks) {
  SeedRandom(5);
  FillSourceFrames(0, 2, 3, 30, 20);
  std::memcpy(LoadedFrames, SourceFrames, sizeof(uint32_t) * 2 * FramePixels);
  FrameCount = 2;
  CodebookSize = 64;
  LbgIterations = 2;
  LbgPasses = 2;
  UpdateInterval = 150;
  ASSERT_TRUE(StartProcess());

  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(1500);
  std::thread window([&] {
    int step = 0;
    while (Clock::now() < end) {
      ++step;
      ExtractMode = 1 + step % 4;
      MutationMode = step % 3;
      PixelMutation = step % 7 == 0;
      AcceptanceMode = step % 5 == 0 ? 2 : 3;
      LahcMemory = 1 + step % 50;
      BoundaryValue = 1 + step % 3;
      CodebookSize = 32 + step % 33;
      UseWeighting = step % 4 == 0;
      ShockCount = 1 + step % 8;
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
  while (Running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ShutdownOptimizer();
  EXPECT_GT(LastRunIterations(), 0);
  EXPECT_EQ(StopRequest, 0);
}
