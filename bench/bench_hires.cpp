// "Process" of the "Char Hires" page for a full codebook of 256 entries: the two-colour fit and the
// per-character colour search (16 backgrounds x 16 foregrounds x 256 entries x 64 pixels), each interlaced and
// not, with the page's defaults otherwise (YUV distance, predither with ordered dither).
//
// The search is exhaustive, so its time does not depend on the picture; the entries are smooth gradients with
// noise, as trained codebooks of real clips look.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/codebook_fixture.h"
#include "c64/conversion_state.h"
#include "c64/modes.h"
#include "core/state.h"
#include "matching/matching_state.h"

namespace {

void FillCodebook() {
  static bool filled = false;
  if (filled) return;
  filled = true;
  InitState();
  CodebookSize = 256;
  std::mt19937 random(3);
  FillGradientCodebook(random);
}

void RunHires(benchmark::State& state, int twoColour, int interlace) {
  FillCodebook();
  HiresSettings = {};
  HiresSettings.TwoColour = twoColour;
  HiresSettings.Interlace = interlace;
  for (auto _ : state) {
    ProcessHires();
    benchmark::DoNotOptimize(HiresCharset[0]);
  }
  state.SetLabel("256 entries");
}

void BM_ProcessHiresTwoColour(benchmark::State& state) { RunHires(state, 1, 0); }
void BM_ProcessHiresTwoColourInterlaced(benchmark::State& state) { RunHires(state, 1, 1); }
void BM_ProcessHiresPerCharacter(benchmark::State& state) { RunHires(state, 0, 0); }
void BM_ProcessHiresPerCharacterInterlaced(benchmark::State& state) { RunHires(state, 0, 1); }

BENCHMARK(BM_ProcessHiresTwoColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessHiresTwoColourInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessHiresPerCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessHiresPerCharacterInterlaced)->Unit(benchmark::kMillisecond);

}  // namespace
