// Block distance (the AVX2, SSE2 and scalar kernels, both packings), full matches of 1 and 256 frames
// against a 256-entry codebook on one thread and on every core, and one LBG pass, in block distances per
// second.
// BM_MatchPoolEfficiency: a 256-frame full match on nine threads against nine single-thread processes matching
// the same frames at the same moment, as the ratio of their rates (1.0: the pool loses nothing).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "core/state.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "matching/rescore.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "bench_data.h"

namespace {

// The fixed seed gives the same words on every run, so timings stay comparable. The mask clears
// bits the packing does not use: colour words keep bits 24..31 zero, grey words use all 32.
void FillRandom(uint32_t* words, int64_t count, uint32_t mask, unsigned seed) {
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < count; ++i) words[i] = rng() & mask;
}

// One block against all 256 codebook entries per iteration, as the nearest-entry search does, with the
// kernel of one instruction set.
template <int Words, int Level>
void BlockDistanceBench(benchmark::State& state) {
  // Tested before UseSimdLevel, so a kernel the CPU cannot execute is never selected.
  if (Level > CpuSimdLevel()) {
    state.SkipWithError("this CPU lacks the instruction set");
    return;
  }
  InitState();
  UseSimdLevel(Level);
  const uint32_t mask = Words == ColourBlockWords ? 0x00FFFFFF : 0xFFFFFFFF;
  // Fills the colour-sized array of 16,384 words for both packings; the grey runs read only the
  // first 256 x 16 = 4,096.
  FillRandom(Codebook, MaxEntries * ColourBlockWords, mask, 1);
  alignas(16) uint32_t block[ColourBlockWords];
  FillRandom(block, ColourBlockWords, mask, 2);
  for (auto _ : state) {
    // The sum gives every distance a use, and ClobberMemory makes the compiler assume the codebook
    // changed, so neither the calls nor their results can be dropped or reused between iterations.
    int64_t sum = 0;
    for (int e = 0; e < MaxEntries; ++e) sum += BlockDistanceWords(block, Codebook + e * Words, Words);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  // The kernel choice is process-wide, so it goes back to the CPU's best level for the benchmarks
  // that follow.
  UseSimdLevel(CpuSimdLevel());
  state.counters["distances"] =
      benchmark::Counter(double(state.iterations()) * MaxEntries, benchmark::Counter::kIsRate);
}

void BM_BlockDistanceGreyAvx2(benchmark::State& s) { BlockDistanceBench<GreyBlockWords, SimdAvx2>(s); }
void BM_BlockDistanceGreySse2(benchmark::State& s) { BlockDistanceBench<GreyBlockWords, SimdSse2>(s); }
void BM_BlockDistanceGreyScalar(benchmark::State& s) { BlockDistanceBench<GreyBlockWords, SimdScalar>(s); }
void BM_BlockDistanceColourAvx2(benchmark::State& s) { BlockDistanceBench<ColourBlockWords, SimdAvx2>(s); }
void BM_BlockDistanceColourSse2(benchmark::State& s) { BlockDistanceBench<ColourBlockWords, SimdSse2>(s); }
void BM_BlockDistanceColourScalar(benchmark::State& s) { BlockDistanceBench<ColourBlockWords, SimdScalar>(s); }
BENCHMARK(BM_BlockDistanceGreyAvx2);
BENCHMARK(BM_BlockDistanceGreySse2);
BENCHMARK(BM_BlockDistanceGreyScalar);
BENCHMARK(BM_BlockDistanceColourAvx2);
BENCHMARK(BM_BlockDistanceColourSse2);
BENCHMARK(BM_BlockDistanceColourScalar);

// Arguments: frames, threads (0: one per usable core).
template <int Colour>
void MatchAllFramesBench(benchmark::State& state) {
  InitState();
  const int frames = int(state.range(0));
  SetWorkerThreads(int(state.range(1)));
  const uint32_t mask = Colour ? 0x00FFFFFF : 0xFFFFFFFF;
  FillRandom(WorkFrames, int64_t(frames) * FrameWordsFor(Colour), mask, 3);
  FillRandom(Codebook, MaxEntries * ColourBlockWords, mask, 4);
  ColourMode = Colour;
  FirstFrame = 0;
  FrameCount = frames;
  CodebookSize = MaxEntries;
  for (auto _ : state) benchmark::DoNotOptimize(MatchAllFrames());
  state.counters["distances"] = benchmark::Counter(
      double(state.iterations()) * frames * CellsPerFrame * MaxEntries, benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(WorkerThreads()) + " threads");
  SetWorkerThreads(0);
  ResetState();
}

void BM_MatchAllFramesGrey(benchmark::State& s) { MatchAllFramesBench<0>(s); }
void BM_MatchAllFramesColour(benchmark::State& s) { MatchAllFramesBench<1>(s); }
// The product gives four runs: 1 and 256 frames, each on one thread and on all usable cores. Real
// time is needed because the main thread's CPU time would leave out the work of other threads, and
// the distances rate is divided by the same clock.
BENCHMARK(BM_MatchAllFramesGrey)->ArgsProduct({{1, 256}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchAllFramesColour)->ArgsProduct({{1, 256}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kSideBySide = 9;

double SecondsOf(int repeats, int64_t& total) {
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) total += MatchAllFrames();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Matches per second of kSideBySide single-thread processes (forked copies of this one, started together),
// summed; 0 when a process could not be started.
double SingleProcessRate(int repeats) {
  StopWorkers();  // a forked copy has only the thread that forked it
  int ready[2], go[2], result[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(result) != 0) return 0;
  pid_t children[kSideBySide];
  int started = 0;
  for (; started < kSideBySide; ++started) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      SetWorkerThreads(1);
      int64_t total = 0;
      SecondsOf(1, total);  // the copy's own pages of the maps
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
      const double seconds = SecondsOf(repeats, total);
      const bool sent = write(result[1], &seconds, sizeof seconds) == sizeof seconds;
      _exit(sent && total != 0 ? 0 : 1);
    }
    children[started] = pid;
  }
  char byte = 1;
  for (int k = 0; k < started; ++k)
    if (read(ready[0], &byte, 1) != 1) break;
  for (int k = 0; k < started; ++k)
    if (write(go[1], &byte, 1) != 1) break;
  double rate = 0;
  for (int k = 0; k < started; ++k) {
    double seconds = 0;
    if (read(result[0], &seconds, sizeof seconds) == sizeof seconds && seconds > 0) rate += repeats / seconds;
  }
  for (int k = 0; k < started; ++k) waitpid(children[k], nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1]}) close(fd);
  return started == kSideBySide ? rate : 0;
}

template <int Colour>
void MatchPoolEfficiencyBench(benchmark::State& state) {
  InitState();
  const int frames = 256, repeats = Colour ? 2 : 6;
  const uint32_t mask = Colour ? 0x00FFFFFF : 0xFFFFFFFF;
  FillRandom(WorkFrames, int64_t(frames) * FrameWordsFor(Colour), mask, 3);
  FillRandom(Codebook, MaxEntries * ColourBlockWords, mask, 4);
  ColourMode = Colour;
  FirstFrame = 0;
  FrameCount = frames;
  CodebookSize = MaxEntries;
  double pool = 0, singles = 0;
  for (auto _ : state) {
    singles += SingleProcessRate(repeats);
    SetWorkerThreads(kSideBySide);
    int64_t total = 0;
    SecondsOf(1, total);
    pool += repeats / SecondsOf(repeats, total);
    benchmark::DoNotOptimize(total);
  }
  SetWorkerThreads(0);
  if (singles == 0 || state.iterations() == 0) {
    state.SkipWithError("could not start the single-thread processes");
    return;
  }
  state.counters["pool_matches/s"] = pool / double(state.iterations());
  state.counters["singles_matches/s"] = singles / double(state.iterations());
  state.counters["efficiency"] = pool / singles;
  state.SetLabel(std::to_string(kSideBySide) + " threads against " + std::to_string(kSideBySide) + " processes");
  ResetState();
}

void BM_MatchPoolEfficiencyGrey(benchmark::State& s) { MatchPoolEfficiencyBench<0>(s); }
void BM_MatchPoolEfficiencyColour(benchmark::State& s) { MatchPoolEfficiencyBench<1>(s); }
BENCHMARK(BM_MatchPoolEfficiencyGrey)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchPoolEfficiencyColour)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// A full match of three photographs against a codebook trained on them (random pool blocks and a short LBG
// pass), on one thread: where the searches give most entries up early, as in training. Skipped when the
// pictures are absent.
void MatchTrainedBench(benchmark::State& state, int colour) {
  ResetState();
  const char* names[] = {"astronaut.png", "coffee.png", "cat.png"};
  for (int f = 0; f < 3; ++f) {
    Picture picture;
    if (!LoadPicture(SharedDataFile(names[f]), picture) || picture.width < 320 ||
        picture.height < 200) {
      SkipForMissingData(state, names[f]);
      return;
    }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        LoadedFrames[f * FramePixels + y * 320 + x] = SourceFrames[f * FramePixels + y * 320 + x] = picture.At(x, y);
  }
  ColourMode = colour;
  FrameCount = 3;
  CodebookSize = MaxEntries;
  LbgIterations = 4;
  PrepareProcessedRange();
  const RunRange range = RangeFromSettings();
  ExtractTrainingPool(range);
  SeedRandom(3);
  const int words = BlockWordsFor(colour);
  for (int e = 0; e < MaxEntries; ++e)
    std::memcpy(Codebook + e * words, TrainingPool + int64_t(RandomPoolBlock()) * words, words * sizeof(uint32_t));
  LbgPass(range, MaxEntries);
  SetWorkerThreads(1);
  for (auto _ : state) benchmark::DoNotOptimize(MatchAllFrames());
  SetWorkerThreads(0);
  state.counters["distances"] =
      benchmark::Counter(double(state.iterations()) * 3 * CellsPerFrame * MaxEntries, benchmark::Counter::kIsRate);
  ResetState();
}

void BM_MatchAllFramesTrainedGrey(benchmark::State& s) { MatchTrainedBench(s, 0); }
void BM_MatchAllFramesTrainedColour(benchmark::State& s) { MatchTrainedBench(s, 1); }
BENCHMARK(BM_MatchAllFramesTrainedGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatchAllFramesTrainedColour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// One LBG pass (one iteration: the nearest entry of every cell, then the averages) of 16 random frames on
// 256 random entries, on one thread.
template <int Colour>
void LbgPassBench(benchmark::State& state) {
  InitState();
  const uint32_t mask = Colour ? 0x00FFFFFF : 0xFFFFFFFF;
  FillRandom(WorkFrames, int64_t(16) * FrameWordsFor(Colour), mask, 5);
  ColourMode = Colour;
  FirstFrame = 0;
  FrameCount = 16;
  CodebookSize = MaxEntries;
  LbgIterations = 1;
  const RunRange range = RangeFromSettings();
  SetWorkerThreads(1);
  for (auto _ : state) {
    state.PauseTiming();
    FillRandom(Codebook, MaxEntries * ColourBlockWords, mask, 6);
    state.ResumeTiming();
    benchmark::DoNotOptimize(LbgPass(range, MaxEntries));
  }
  SetWorkerThreads(0);
  state.counters["distances"] =
      benchmark::Counter(double(state.iterations()) * 16 * CellsPerFrame * MaxEntries, benchmark::Counter::kIsRate);
  ResetState();
}

void BM_LbgPassGrey(benchmark::State& s) { LbgPassBench<0>(s); }
void BM_LbgPassColour(benchmark::State& s) { LbgPassBench<1>(s); }
BENCHMARK(BM_LbgPassGrey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LbgPassColour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
