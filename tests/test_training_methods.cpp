// Training methods beside the defaults: k-means++ seeding, the median LBG update, keeping the best codebook of
// a run and the mutations aimed at the error; and the seeded default run, which these must leave as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/state.h"
#include "matching/match.h"
#include "optimizer/optimizer.h"
#include "optimizer/random.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;
using TrainingMethods = StateTest;

namespace {

uint64_t Fingerprint(const uint32_t* words, int n) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ words[i]) * 1099511628211ull;
  return h;
}

}  // namespace

// A seeded run with the default methods (random pool seeding, the mean LBG update, LBG passes during the run)
// draws the same sequence and ends with the same codebook as it always has.
TEST_F(TrainingMethods, SeededDefaultRunIsUnchanged) {
  struct Expected {
    int colour;
    uint64_t codebook;
    int64_t error;
  };
  for (const Expected& expected : {Expected{0, 7794323346716334845ull, 792187}, Expected{1, 9310373564374161984ull, 2716140}}) {
    ResetState();
    FillSourceFrames(0, 3, 5, 24, 12);
    std::memcpy(LoadedFrames, SourceFrames, sizeof(uint32_t) * 3 * FramePixels);
    ColorMode = expected.colour;
    FrameCount = 3;
    CodebookSize = 40;
    LbgIterations = 3;
    LbgPasses = 2;
    UpdateInterval = 400;
    SeedRandom(2024);
    BeginRun();
    RunIterations(1000);
    const int64_t error = CurrentError;
    EndRun();
    EXPECT_EQ(Fingerprint(Codebook, MaxEntries * ColourBlockWords), expected.codebook) << expected.colour;
    EXPECT_EQ(error, expected.error) << expected.colour;
  }
}
