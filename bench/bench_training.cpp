// Training speed and quality. BM_TrainingIteration: iterations per second of a run over 1, 16, 64 and 256
// frames (grayscale and colour, 256 entries) on 4 threads and on every core, with the time of one
// single-threaded BlockDistance sweep over every cell of the range measured beside it, the ratio iteration
// time / sweep time and the share of cells the rescoring passes skipped. BM_TrainingScaling: 256 frames on
// 4 threads and on every core, one after the other, quiet and with half the cores kept busy by spinning
// threads of the benchmark's own: the speed-up from 4 threads to every core, the busy machine's iteration time
// against the quiet one's, and the cores the run used. BM_TrainingQuality:
// on a real photograph, the total error after the initial LBG pass and after 20,000 iterations from the same
// seeded start. BM_TrainingPoolExtraction: 256 frames of distinct content.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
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
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "bench_data.h"

namespace {

// Frames of cells drawn from many tones and gradients with noise: varied, but with the repeats real footage has.
void FillFrames(int count, unsigned seed) {
  std::mt19937 rng(seed);
  for (int f = 0; f < count; ++f)
    for (int r = 0; r < CellRows; ++r)
      for (int c = 0; c < CellColumns; ++c) {
        int base = int(rng() % 200), slopeX = int(rng() % 7) - 3, slopeY = int(rng() % 7) - 3;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            int v = std::clamp(base + slopeX * x + slopeY * y + int(rng() % 9), 0, 255);
            LoadedFrames[int64_t(f) * FramePixels + (r * 8 + y) * FrameWidth + c * 8 + x] =
                RgbWord(v, (v + f * 3) & 255, 255 - v);
          }
      }
  std::memcpy(SourceFrames, LoadedFrames, sizeof(uint32_t) * FramePixels * count);
}

// One single-threaded pass of BlockDistance over every cell of the range, in microseconds (best of three).
double SweepMicroseconds(int frames) {
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    auto start = std::chrono::steady_clock::now();
    int64_t sum = 0;
    for (int f = 0; f < frames; ++f)
      for (int r = 0; r < CellRows; ++r)
        for (int c = 0; c < CellColumns; ++c) sum += BlockDistance(f, r, c, (r * 40 + c) & 255);
    benchmark::DoNotOptimize(sum);
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void StartRun(int frames, int colour) {
  ResetState();
  FillFrames(frames, 7);
  FirstFrame = 0;
  FrameCount = frames;
  ColourMode = colour;
  CodebookSize = 256;
  UpdateInterval = 0;
  LbgIterations = 2;
  SeedRandom(1);
  BeginRun();
}

// Arguments: frames, colour, threads (0: one per usable core).
void BM_TrainingIteration(benchmark::State& state) {
  const int frames = int(state.range(0)), colour = int(state.range(1));
  SetWorkerThreads(int(state.range(2)));
  StartRun(frames, colour);
  const double sweep = SweepMicroseconds(frames);
  const int64_t skippedBefore = RescoreCellsSkipped();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RunIteration();
  const double elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  const double perIteration = elapsed / double(state.iterations());
  EndRun();
  state.counters["iterations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["sweep_us"] = sweep;
  state.counters["iteration_us"] = perIteration;
  state.counters["ratio"] = perIteration / sweep;
  state.counters["skipped"] =
      double(RescoreCellsSkipped() - skippedBefore) / (double(state.iterations()) * frames * CellsPerFrame);
  state.SetLabel(std::string(colour ? "colour, " : "grey, ") + std::to_string(WorkerThreads()) + " threads");
  SetWorkerThreads(0);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Threads that keep `count` cores busy until they are stopped, as other work on the machine would.
class Spinners {
 public:
  explicit Spinners(int count) {
    for (int k = 0; k < count; ++k)
      threads_.emplace_back([this] {
        const double start = ThreadCpuSeconds();
        uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
        benchmark::DoNotOptimize(x);
        cpu_.fetch_add(int64_t((ThreadCpuSeconds() - start) * 1e6));
      });
  }
  // Stops them; the CPU seconds they used.
  double Stop() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    return double(cpu_.load()) * 1e-6;
  }
  ~Spinners() { Stop(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> cpu_{0};
  std::vector<std::thread> threads_;
};

struct Timed {
  double iterationMicroseconds = 0, cores = 0;
};

// Iterations of a 256-frame run on `threads` (0: every core) for about `seconds`, with `busy` cores spinning.
Timed TimeIterations(int colour, int threads, int busy, double seconds) {
  SetWorkerThreads(threads);
  StartRun(256, colour);
  Spinners spinners(busy);
  const double cpuStart = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  int iterations = 0;
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int k = 0; k < 20; ++k) RunIteration();
    iterations += 20;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double cpu = ProcessCpuSeconds() - cpuStart - spinners.Stop();
  EndRun();
  SetWorkerThreads(0);
  return {elapsed * 1e6 / iterations, cpu / elapsed};
}

// Argument: colour.
void BM_TrainingScaling(benchmark::State& state) {
  const int colour = int(state.range(0)), busy = UsableCores() / 2;
  Timed four, all, allBusy;
  for (auto _ : state) {
    four = TimeIterations(colour, 4, 0, 2.0);
    all = TimeIterations(colour, 0, 0, 2.0);
    allBusy = TimeIterations(colour, 0, busy, 2.0);
  }
  state.counters["4_threads_us"] = four.iterationMicroseconds;
  state.counters["all_us"] = all.iterationMicroseconds;
  state.counters["all_busy_us"] = allBusy.iterationMicroseconds;
  state.counters["speedup_4_to_all"] = four.iterationMicroseconds / all.iterationMicroseconds;
  state.counters["busy_vs_quiet"] = allBusy.iterationMicroseconds / all.iterationMicroseconds;
  state.counters["cores_all"] = all.cores;
  state.counters["cores_all_busy"] = allBusy.cores;
  state.SetLabel(std::string(colour ? "colour, " : "grey, ") + "256 frames, " + std::to_string(UsableCores()) +
                 " cores, " + std::to_string(busy) + " kept busy");
}

// Total error on a real photograph: after the initial LBG pass alone, and after 20,000 iterations more.
void BM_TrainingQuality(benchmark::State& state) {
  const int colour = int(state.range(0));
  Picture picture;
  if (!LoadPicture(SharedDataFile("astronaut.png"), picture) || picture.width < 320 ||
      picture.height < 200) {
    SkipForMissingData(state, "astronaut.png");
    return;
  }
  for (auto _ : state) {
    ResetState();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) LoadedFrames[y * 320 + x] = SourceFrames[y * 320 + x] = picture.At(x, y);
    ColourMode = colour;
    CodebookSize = 256;
    UpdateInterval = 0;
    SeedRandom(2026);
    BeginRun();
    const int64_t afterLbg = CurrentError;
    RunIterations(20000);
    const int64_t after = CurrentError;
    EndRun();
    state.counters["error_after_lbg"] = double(afterLbg);
    state.counters["error_after_20k"] = double(after);
    state.counters["improvement"] = double(afterLbg) / double(after);
  }
  state.SetLabel(colour ? "colour" : "grey");
}

void BM_TrainingPoolExtraction(benchmark::State& state) {
  ResetState();
  FillFrames(256, 3);
  ColourMode = int(state.range(0));
  FrameCount = 256;
  PrepareProcessedRange();
  const RunRange range = RangeFromSettings();
  for (auto _ : state) ExtractTrainingPool(range);
  state.counters["blocks"] = TrainingPoolCount.load();
  state.SetLabel(range.colour ? "colour" : "grey");
}

}  // namespace

BENCHMARK(BM_TrainingIteration)
    ->ArgsProduct({{1, 16, 64, 256}, {0, 1}, {4, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_TrainingScaling)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TrainingQuality)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainingPoolExtraction)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
