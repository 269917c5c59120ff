// Window commands applied between two iterations of a running training: whatever they change that the cell
// errors depend on (frames, weights, weighting, entry count, codebook) is matched before the next mutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_controls.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/image_import.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/source_frames.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;

namespace {

constexpr int kFrames = 3;

// Three frames as loaded, a 32-entry codebook, short LBG passes, the random numbers seeded.
void SetUpFrames(int colour, uint32_t seed) {
  ResetState();
  SeedRandom(seed);
  FillLoadedFrames(0, kFrames, 17, 30, 20);
  ColourMode = colour;
  FrameCount = kFrames;
  CodebookSize = 32;
  LbgIterations = 2;
}

class LiveEdit : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    scratch = MakeScratchDirectory("pelkora-live-edit");
  }
  void TearDown() override { RemoveTree(scratch); }

  // A seeded run over three frames, prepared with a contrast of its own, so that a command that leaves frames
  // unprepared or prepared with other settings shows up.
  void StartRun(int colour) {
    SetUpFrames(colour, 42);
    CurrentFrame = 2;
    UpdateInterval = 0;
    Contrast = 120.0f;
    FillWeights(0, kFrames, 5);
  }

  std::string scratch;
};

// What a fresh run with the settings in force would start from, without disturbing the run's own maps.
int64_t FreshError() {
  const StateGuard held(StateLock);
  const RunRange range = CurrentRunRange();
  const Snapshot maps = Take(range);
  const int64_t error = FullMatch(range, std::clamp(CodebookSize.load(), 2, MaxEntries), UseWeighting.load());
  Restore(range, maps);
  return error;
}

struct EditCase {
  const char* name;
  void (*before)(const std::string& scratch);  // settings of the run, before it starts
  void (*edit)(const std::string& scratch);    // the live edit
};

void Nothing(const std::string&) {}

void OpenImage(const std::string& scratch) {
  Picture picture{FrameWidth, FrameHeight, std::vector<uint32_t>(FramePixels)};
  for (int i = 0; i < FramePixels; ++i) picture.pixels[i] = RgbWord(i % 251, (i / 320) % 199, (i * 7) % 253);
  // A new file each time: a picture the frames were loaded from is never overwritten.
  static int pictures = 0;
  const std::string path = scratch + "/picture" + std::to_string(++pictures) + ".bmp";
  ASSERT_TRUE(SaveBmp24(path, picture));
  ASSERT_TRUE(LoadImageFile(path));  // into FirstFrame, frame 0 of the run
}

void LoadMask(const std::string& scratch) {
  ASSERT_TRUE(WriteBytes(scratch + "/all.msk", std::vector<uint8_t>(CellsPerFrame, 3)));
  ASSERT_TRUE(LoadSingleMaskFile(scratch + "/all.msk"));
}

void Paint(const std::string&) {
  WeightLevel = 0;
  for (int x = 0; x < FrameWidth; x += 8) CanvasMouse(MainCanvas::Weights, x, 100, x == 0, true);
}

void CopyCell(const std::string&) {
  ManualCodebook = 1;
  CanvasMouse(MainCanvas::Frame, 8 * 7, 8 * 4, true, true);
}

const EditCase kEdits[] = {
    {"open image into the range", Nothing, OpenImage},
    {"convert feedback", Nothing, [](const std::string&) { PressConvertFeedback(); }},
    {"undo convert feedback", [](const std::string&) { ConvertFeedback(); },
     [](const std::string&) { PressUndoConvertFeedback(); }},
    {"go", [](const std::string&) { MotionThreshold = 99 * 64; }, [](const std::string&) { PressGo(); }},
    {"weighting on", Nothing, [](const std::string&) { SetUseWeightingControl(true); }},
    {"weights painted", [](const std::string&) { UseWeighting = 1; }, Paint},
    {"mask loaded", [](const std::string&) { UseWeighting = 1; }, LoadMask},
    {"block amount down", Nothing, [](const std::string&) { SetBlockAmountControl(16); }},
    {"block amount up", Nothing,
     [](const std::string&) {
       SetBlockAmountControl(16);
       RunIterations(20);
       SetBlockAmountControl(32);  // the trained entries 16 and up come back
     }},
    {"codebook edit", Nothing, CopyCell},
};

}  // namespace

TEST_F(LiveEdit, EveryEditIsMatchedBeforeTheNextMutation) {
  for (int colour : {0, 1}) {
    for (const EditCase& edit : kEdits) {
      SCOPED_TRACE(std::string(edit.name) + (colour ? ", colour" : ", grayscale"));
      StartRun(colour);
      edit.before(scratch);
      BeginRun();
      RunIterations(200);
      edit.edit(scratch);
      ASSERT_NE(CurrentError, FreshError()) << "the edit changes nothing the run is judged on";
      RunIterations(1);
      const int64_t error = CurrentError, sum = CellErrorSum(CurrentRunRange());
      {
        const StateGuard held(StateLock);
        PrepareProcessedRange();  // a fresh run prepares its frames with the settings in force
      }
      const int64_t fresh = FreshError();
      EXPECT_EQ(error, fresh);
      EXPECT_EQ(sum, fresh);
      EndRun();
    }
  }
}

TEST_F(LiveEdit, FeedbackIgnoresTheManualCodebookOutline) {
  StartRun(1);
  PickColumn = 3;
  PickRow = 2;
  std::vector<uint32_t> plain, withOutline;
  for (int manual : {0, 1}) {
    std::memcpy(SourceFrames, LoadedFrames, sizeof(uint32_t) * kFrames * FramePixels);
    Contrast = 120.0f;
    SetManualCodebookControl(manual == 1);
    PressConvertFeedback();
    (manual ? withOutline : plain).assign(SourceFrames, SourceFrames + kFrames * FramePixels);
  }
  EXPECT_EQ(plain, withOutline);
}

// A seeded run without edits takes the course it took before edits were tracked: the pinned codebooks and
// errors come from that version.
TEST_F(LiveEdit, SeededRunWithoutEditsKeepsItsCourse) {
  const uint64_t codebookHash[2] = {0x0af8781f0e6f2260ull, 0x507dff6a192104b0ull};
  const int64_t error[2] = {1536265, 6060289};
  for (int colour : {0, 1}) {
    SetUpFrames(colour, 7);
    LbgPasses = 2;
    UpdateInterval = 250;  // two LBG passes during the run
    MutationMode = Mutation::Closest;
    BeginRun();
    RunIterations(1000);
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t word : Codebook) hash = (hash ^ word) * 1099511628211ull;
    EXPECT_EQ(hash, codebookHash[colour]) << "colour " << colour;
    EXPECT_EQ(CurrentError, error[colour]) << "colour " << colour;
    EndRun();
  }
}
