// Run control (PROCESS, CONTINUE, STOP, LBG passes during a run, status fields) and the source-frame
// operations (convert feedback, its undo, motion freeze).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/main_controls.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/canvases.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/source_frames.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "test_training_fixture.h"

using namespace training_fixture;

class TrainingRun : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    SeedRandom(42);
    FillLoadedFrames(0, 3, 17, 30, 20);
    CodebookSize = 32;
    LbgIterations = 2;
  }
  void TearDown() override { ShutdownOptimizer(); }
};

TEST_F(TrainingRun, StopDuringExtractionStillRunsOneIteration) {
  Running = 1;
  StopRequest = 1;  // pressed before the first iteration's end: extraction, seeding and one iteration run
  OptimizerThreadBody();
  EXPECT_EQ(LastRunIterations(), 1);
  EXPECT_EQ(Running, 0);
  EXPECT_EQ(StopRequest, 0);
  EXPECT_EQ(ContinueRun, 0);
  EXPECT_EQ(IterationCount, 0);
  EXPECT_EQ(CurrentError, 0);
  EXPECT_EQ(StatusField(1), "0");  // the iteration count shown by the one iteration
  EXPECT_GT(TrainingPoolCount, 0);
}

TEST_F(TrainingRun, ACodebookEditBetweenIterationsIsMatchedBeforeTheNextMutation) {
  AcceptanceMode = Acceptance::StepCounting;  // standard: the sum of the cell errors follows CurrentError
  BeginRun();
  RunIterations(50);
  PressClearCodebook();
  RunIterations(1);
  int64_t sum = 0;
  for (int i = 0; i < FrameCount * CellsPerFrame; ++i) sum += CellError[i];
  EXPECT_EQ(CurrentError, sum);
  EXPECT_EQ(CurrentError, MatchAllFrames()) << "judged against the cleared codebook, not the one before";
  EndRun();
}

TEST_F(TrainingRun, ContinueKeepsTheCodebookAndStartsFromAFullMatch) {
  BeginRun();
  RunIterations(500);
  EndRun();
  std::vector<uint32_t> trained(Codebook, Codebook + MaxEntries * ColourBlockWords);
  ContinueRun = 1;
  BeginRun();
  EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), trained);
  const int64_t first = CurrentError;
  EXPECT_EQ(first, MatchAllFrames());
  RunIterations(1);
  EndRun();

  // "Manual Codebook" keeps a hand-made codebook on PROCESS as well.
  for (int w = 0; w < 16 * 32; ++w) Codebook[w] = 0x10203040u + w;
  std::vector<uint32_t> manual(Codebook, Codebook + MaxEntries * ColourBlockWords);
  ManualCodebook = 1;
  BeginRun();
  EXPECT_EQ(std::vector<uint32_t>(Codebook, Codebook + MaxEntries * ColourBlockWords), manual);
  EndRun();
}

TEST_F(TrainingRun, ErrorFallsAndTheSumOfCellErrorsFollows) {
  FrameCount = 3;
  BeginRun();
  const int64_t start = CurrentError;
  const RunRange range = CurrentRunRange();
  for (int n = 0; n < 20; ++n) {
    RunIterations(100);
    ASSERT_EQ(CellErrorSum(range), CurrentError);
  }
  EXPECT_LT(CurrentError, start);
  EndRun();
}

TEST_F(TrainingRun, LbgPassesRunEveryUpdateIntervalUntilTheirNumber) {
  LbgPasses = 3;
  UpdateInterval = 1000;
  BeginRun();
  for (int pass = 1; pass <= 3; ++pass) {
    RunIterations(999);
    EXPECT_EQ(LbgPassCount, pass - 1);
    RunIterations(1);
    EXPECT_EQ(LbgPassCount, pass);
    EXPECT_EQ(CurrentError, MatchAllFrames());  // the pass ends with a full match
    // "LBG Iteration" shows the last iteration while passes are still to come, nothing once LBG is over.
    EXPECT_EQ(StatusField(StatusLbgIteration).empty(), pass == 3) << pass;
  }
  EXPECT_EQ(LbgEnabled, 0);
  RunIterations(2000);
  EXPECT_EQ(LbgPassCount, 3);
  EXPECT_EQ(StatusField(StatusLbgIteration), "");
  EndRun();
  EXPECT_EQ(LbgEnabled, 1);  // the option is still on for the next run

  LbgOption = 0;
  LbgEnabled = 0;
  BeginRun();
  EndRun();
  EXPECT_EQ(LbgEnabled, 0);
}

TEST_F(TrainingRun, StatusFieldsOfARun) {
  FirstFrame = 0;
  FrameCount = 2;
  ColourMode = 1;
  for (int field : {1, 3, 5, 7}) SetStatusField(field, "777");  // the figures of an earlier run
  BeginRun();
  // From its start the run shows its own figures: no iteration yet, the error of its first codebook.
  EXPECT_EQ(StatusField(1), "0");
  EXPECT_EQ(StatusField(3), std::to_string(CurrentError));
  EXPECT_EQ(StatusField(5), "1");  // the last iteration of the seeding LBG pass
  EXPECT_EQ(StatusField(7), PixelErrorText(CurrentError, 2, 1));
  RunIterations(51);
  const int64_t last = CurrentError;
  EndRun();
  // The status bar keeps the values of the last iteration (shown before its count was advanced).
  EXPECT_EQ(StatusField(1), "50");
  EXPECT_EQ(StatusField(3), std::to_string(last));
  EXPECT_EQ(StatusField(7), PixelErrorText(last, 2, 1));
}

TEST_F(TrainingRun, ProcessTwiceStartsOneRunAndStopEndsIt) {
  StopRequest = 1;
  EXPECT_FALSE(StartContinue());  // a stop is pending
  StopRequest = 0;
  RequestStop();
  EXPECT_EQ(StopRequest, 0);  // nothing to stop

  UpdateInterval = 0;
  EXPECT_TRUE(StartProcess());
  EXPECT_FALSE(StartProcess());
  EXPECT_FALSE(StartContinue());
  WaitUntil([] { return IterationCount >= 50 || !Running; }, "50 iterations of the run");
  RequestStop();
  ASSERT_TRUE(WaitUntil([] { return !Running; }, "the stopped run ends"));
  EXPECT_GE(LastRunIterations(), 50);
  EXPECT_TRUE(StartContinue());
  RequestStop();
  ASSERT_TRUE(WaitUntil([] { return !Running; }, "the stopped continued run ends"));
  EXPECT_GE(LastRunIterations(), 1);
}

TEST_F(TrainingRun, ShutdownEndsARunningTraining) {
  UpdateInterval = 0;
  ASSERT_TRUE(StartProcess());
  WaitUntil([] { return IterationCount >= 10; }, "10 iterations of the run");
  ShutdownOptimizer();
  EXPECT_EQ(Running, 0);
  // A run driven afterwards on this thread does its work in full.
  Running = 1;
  StopRequest = 1;
  OptimizerThreadBody();
  EXPECT_EQ(LastRunIterations(), 1);
  EXPECT_GT(TrainingPoolCount, 0);
}

TEST_F(TrainingRun, ConvertFeedbackOverThreeFramesAndItsUndo) {
  FrameCount = 3;
  CurrentFrame = 1;
  ColourMode = 1;
  Contrast = 120.0f;
  Brightness = 300.0f;
  // What the preview draws in C64 colours for each frame.
  std::vector<std::vector<uint32_t>> expected;
  for (int f = 0; f < 3; ++f) {
    CurrentFrame = f;
    const StateGuard held(StateLock);
    PrepareCurrentFrame();
    RedrawPreview();
    expected.push_back(FrameC64Canvas.Snapshot());
  }
  CurrentFrame = 1;
  std::memcpy(SourceFrames + 3 * FramePixels, LoadedFrames, sizeof(uint32_t) * FramePixels);
  ConvertFeedback();
  EXPECT_EQ(CurrentFrame, 1);
  EXPECT_EQ(Contrast, 100.0f);
  EXPECT_EQ(Brightness, 256.0f);
  for (int f = 0; f < 3; ++f)
    EXPECT_EQ(std::vector<uint32_t>(SourceFrames + f * FramePixels, SourceFrames + (f + 1) * FramePixels), expected[f]);
  EXPECT_NE(std::memcmp(SourceFrames, LoadedFrames, sizeof(uint32_t) * FramePixels), 0);

  UndoConvertFeedback();
  EXPECT_EQ(std::memcmp(SourceFrames, LoadedFrames, sizeof(uint32_t) * 3 * FramePixels), 0);
  // Outside the range nothing is restored.
  EXPECT_EQ(std::memcmp(SourceFrames + 3 * FramePixels, LoadedFrames, sizeof(uint32_t) * FramePixels), 0);
  EXPECT_EQ(Contrast, 100.0f);
}

namespace {

void FillLoadedCell(int f, int r, int c, int v) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      LoadedFrames[int64_t(f) * FramePixels + (r * 8 + y) * 320 + c * 8 + x] = RgbWord(v, v, v);
}

int SourceCell(int f, int r, int c) { return int(SourceFrames[int64_t(f) * FramePixels + r * 8 * 320 + c * 8] & 255); }

}  // namespace

TEST_F(TrainingRun, MotionFreeze) {
  FirstFrame = 0;
  FrameCount = 4;
  // Cell (0, 0) drifts slowly, 100 -> 130 -> 160 -> 170; cell (0, 1) is 50 throughout except frame 2 (51).
  const int drift[4] = {100, 130, 160, 170};
  for (int f = 0; f < 4; ++f) {
    FillLoadedCell(f, 0, 0, drift[f]);
    FillLoadedCell(f, 0, 1, f == 2 ? 51 : 50);
  }
  std::memcpy(LoadedFrames + 5 * FramePixels, LoadedFrames, sizeof(uint32_t) * FramePixels);

  MotionThreshold = 0;  // "Motionstat value" 0: only identical cells are copied, so nothing changes
  std::memset(SourceFrames, 0, sizeof(uint32_t) * 6 * FramePixels);
  MotionFreeze();
  EXPECT_EQ(std::memcmp(SourceFrames, LoadedFrames, sizeof(uint32_t) * 6 * FramePixels), 0);

  MotionThreshold = 99 * 64;  // 6336: a difference of 30 per channel (5760) freezes, 60 (11520) does not
  MotionFreeze();
  EXPECT_EQ(SourceCell(1, 0, 0), 100);  // frozen to frame 0
  EXPECT_EQ(SourceCell(2, 0, 0), 160);  // 60 away from the frozen 100: stays and becomes the reference
  EXPECT_EQ(SourceCell(3, 0, 0), 160);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(SourceCell(f, 0, 1), 50);
  EXPECT_EQ(SourceCell(5, 0, 0), 100);  // outside the range: as loaded

  FrameCount = 1;  // a single frame: nothing happens at all
  SourceFrames[0] = 1234;
  MotionFreeze();
  EXPECT_EQ(SourceFrames[0], 1234u);
}
