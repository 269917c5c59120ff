// "Process" of the "Char Mcol", "Char Mcol 4" and "Bitmap mode" pages for a full codebook of 256 entries, each
// beside the literal search of tests/mode_reference.h in the same run: the counter reference_s is the literal
// search's time for the same work (the preparation it shares with the fast procedure included) and speedup the
// ratio of the two.
//
// The literal register and background searches take minutes at full size, so they run over the first few
// register triples (or backgrounds) and their time is scaled to the whole search: every triple and every
// background costs the same. The entries are smooth gradients with noise, as trained codebooks look; the maps
// use the entries unevenly. The searches are exhaustive, so their time does not depend on the picture.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/codebook_fixture.h"
#include "c64/bitmap.h"
#include "c64/conversion_state.h"
#include "c64/mcol.h"
#include "c64/modes.h"
#include "core/state.h"
#include "tests/mode_reference.h"

namespace {

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the fast procedure in the timed loop, then the reference once; reports both and the ratio.
template <class Fast, class Reference>
void Compare(benchmark::State& state, Fast&& fast, Reference&& reference, const char* label) {
  double fastSeconds = 0;
  for (auto _ : state) fastSeconds += Seconds(fast);
  fastSeconds /= double(state.iterations());
  const double referenceSeconds = reference();
  state.counters["reference_s"] = referenceSeconds;
  state.counters["speedup"] = referenceSeconds / fastSeconds;
  state.SetLabel(label);
}

void McolSearch(benchmark::State& state, int interlace) {
  FillConversion(int(state.range(0)));
  McolSettings = {};
  McolSettings.Interlace = interlace;
  constexpr int kSampledTriples = 14;
  Compare(
      state, [] { ProcessMulticolourChar(); },
      [] {
        McolSettings.ManualRegisters = 0;
        const double prepare = Seconds([] { PrepareMulticolourBlocks(); });
        const double s = Seconds([] { benchmark::DoNotOptimize(reference::McolSearchTotals(0, kSampledTriples - 1)); });
        return prepare + s * McolTripleCount / kSampledTriples;
      },
      "256 entries, register search");
}

void BM_ProcessMulticolourCharSearch(benchmark::State& state) { McolSearch(state, 0); }
void BM_ProcessMulticolourCharSearchInterlaced(benchmark::State& state) { McolSearch(state, 1); }

void BM_ProcessBitmapMulticolourSearch(benchmark::State& state) {
  FillConversion(int(state.range(0)));
  BitmapSettings = {};
  constexpr int kSampledBackgrounds = 2;
  Compare(
      state, [] { ProcessBitmap(); },
      [] {
        const double prepare = Seconds([] { PrepareBitmapBlocks(); });
        const double s = Seconds([] {
          for (int g = 0; g < kSampledBackgrounds; ++g) {
            reference::BitmapConvertMulticolour(g, BitmapSettings.YuvMode);
            benchmark::DoNotOptimize(reference::BitmapTotalError(BitmapSettings.YuvMode));
          }
        });
        return prepare + s * 16 / kSampledBackgrounds;
      },
      "256 entries, background search");
}

void BM_ProcessBitmapHires(benchmark::State& state) {
  FillConversion(1);
  BitmapSettings = {};
  BitmapSettings.Hires = 1;
  Compare(
      state, [] { ProcessBitmap(); },
      [] {
        return Seconds([] {
          PrepareBitmapBlocks();
          for (int e = 0; e < 256; ++e) benchmark::DoNotOptimize(reference::BitmapHiresPair(e, BitmapSettings.YuvMode));
        });
      },
      "256 entries");
}

void Mcol4(benchmark::State& state, int interlace) {
  FillConversion(1);
  Mcol4Settings = {};
  Mcol4Settings.Interlace = interlace;
  Compare(
      state, [] { ProcessMulticolour4(); }, [] { return Seconds([] { reference::Mcol4Convert(); }); }, "256 entries");
}

void BM_ProcessMulticolour4(benchmark::State& state) { Mcol4(state, 0); }
void BM_ProcessMulticolour4Interlaced(benchmark::State& state) { Mcol4(state, 1); }

BENCHMARK(BM_ProcessMulticolourCharSearch)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMulticolourCharSearchInterlaced)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessBitmapMulticolourSearch)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessBitmapHires)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMulticolour4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMulticolour4Interlaced)->Unit(benchmark::kMillisecond);

}  // namespace
