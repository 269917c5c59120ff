// A seeded run with the default settings is pinned: the codebook, the maps and the error after the initial
// LBG pass, a few thousand iterations and one LBG pass at an update must stay exactly as they are, whatever
// the machine's core count or instruction set, so that faster matching never changes what a run produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/workers.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "platform/platform_state.h"
#include "support/state_fixture.h"
#include "test_training_fixture.h"

using namespace training_fixture;

namespace {

uint64_t Fnv(uint64_t h, const void* data, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Codebook, maps of the range and the current error in one value.
uint64_t RunFingerprint(const RunRange& range) {
  uint64_t h = 0xCBF29CE484222325ull;
  h = Fnv(h, Codebook, sizeof(Codebook));
  const int64_t from = int64_t(range.first) * CellsPerFrame, cells = int64_t(range.count) * CellsPerFrame;
  h = Fnv(h, IndexMap + from, cells * sizeof(int32_t));
  h = Fnv(h, CellError + from, cells * sizeof(int32_t));
  const int64_t error = CurrentError.load();
  return Fnv(h, &error, sizeof error);
}

struct PinnedRun {
  int colour, weighted;
  uint64_t afterStart, afterIterations;
};
const PinnedRun kPins[] = {{0, 0, 0xc69ca9065b899224ull, 0x774dec2e8f7d04a2ull},
                           {1, 1, 0xb905124d335a6090ull, 0x863c053b0d3dedf5ull}};

void CheckPinnedRun(const PinnedRun& pin) {
  ResetState();
  SeedRandom(2026);
  FillLoadedFrames(0, 2, 5, 40, 24);
  if (pin.weighted) FillWeights(0, 2, 6);
  FrameCount = 2;
  ColourMode = pin.colour;
  UseWeighting = pin.weighted;
  UpdateInterval = 1500;  // one LBG pass at an update within the pinned iterations
  BeginRun();
  const RunRange range = CurrentRunRange();
  const uint64_t afterStart = RunFingerprint(range);
  RunIterations(3000);
  const uint64_t afterIterations = RunFingerprint(range);
  EXPECT_EQ(LbgPassCount, 1);
  EndRun();
  EXPECT_EQ(afterStart, pin.afterStart) << std::hex << "colour " << pin.colour << ": 0x" << afterStart;
  EXPECT_EQ(afterIterations, pin.afterIterations) << std::hex << "colour " << pin.colour << ": 0x" << afterIterations;
}

using SeededRun = StateTest;

}  // namespace

// At every kernel level from the x86-64 baseline up (scalar only where that is all there is).
TEST_F(SeededRun, DefaultRunGivesThePinnedCodebook) {
  for (int level = CpuSimdLevel(); level >= std::min(CpuSimdLevel(), int(SimdSse2)); --level) {
    SCOPED_TRACE(level);
    UseSimdLevel(level);
    for (const PinnedRun& pin : kPins) CheckPinnedRun(pin);
  }
  UseSimdLevel(CpuSimdLevel());
}

TEST_F(SeededRun, DefaultRunGivesThePinnedCodebookOnAnyNumberOfThreads) {
  for (int threads : {1, 4, 0}) {
    SCOPED_TRACE(threads);
    SetWorkerThreads(threads);
    for (const PinnedRun& pin : kPins) CheckPinnedRun(pin);
  }
  SetWorkerThreads(0);
}
