// BM_TrainingQualityClip: the total error of a batch run (the batch command's own steps and settings) on the
// 64-frame clips of the shared data, after 10 s and after 60 s, with the default settings and with --best. The
// film is trained in grayscale, the street scene in colour. Ratios: best@60 / default@60 (target <= 0.95) and
// best@10 / default@60 (target <= 1). Skipped when the clip is absent.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/batch_options.h"
#include "core/state.h"
#include "matching/match.h"
#include "optimizer/optimizer.h"
#include "bench_data.h"

namespace {

struct Clip {
  const char* file;
  const char* packing;
};
const Clip kClips[] = {{"film1906_mjpeg.avi", "--grayscale"}, {"pedestrians_h264.mp4", "--color"}};

struct Result {
  int64_t error = -1, iterations = 0;
};

// One batch run up to the end of its training; the error is that of a full match of the final codebook, as the
// batch command reports it.
Result TrainedError(const std::string& path, const char* packing, int seconds, bool best) {
  std::vector<std::string> args = {path, "-o", "/tmp/pelkora-bench-quality", packing, "--seconds",
                                   std::to_string(seconds), "--seed", "1", "--quiet"};
  if (best) args.push_back("--best");
  const BatchParse parse = ParseBatchOptions(args);
  ResetState();
  if (!parse.options || !LoadBatchInputs(*parse.options).empty()) return {};
  ApplyTrainingSettings(*parse.options);
  ApplyWeightsAndSourceOperations(*parse.options);
  std::ostringstream progress;
  TrainBatch(*parse.options, progress);
  return {MatchAllFrames(), LastRunIterations()};
}

void BM_TrainingQualityClip(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const std::string path = SharedDataFile(clip.file);
  if (!std::filesystem::exists(path)) {
    SkipForMissingData(state, clip.file);
    return;
  }
  for (auto _ : state) {
    const Result default10 = TrainedError(path, clip.packing, 10, false);
    const Result default60 = TrainedError(path, clip.packing, 60, false);
    const Result best10 = TrainedError(path, clip.packing, 10, true);
    const Result best60 = TrainedError(path, clip.packing, 60, true);
    state.counters["default_10s"] = double(default10.error);
    state.counters["default_60s"] = double(default60.error);
    state.counters["best_10s"] = double(best10.error);
    state.counters["best_60s"] = double(best60.error);
    state.counters["best60/default60"] = double(best60.error) / double(default60.error);
    state.counters["best10/default60"] = double(best10.error) / double(default60.error);
    state.counters["default_60s_iterations"] = double(default60.iterations);
    state.counters["best_60s_iterations"] = double(best60.iterations);
  }
  state.SetLabel(std::string(clip.file) + " " + (clip.packing + 2));
}

}  // namespace

BENCHMARK(BM_TrainingQualityClip)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
