// The rendition error of every mode, with the default (negative) and the centred ordered dither and with the
// mode's best picture settings (--best-pictures), on the pictures and clips of ../shared/data: a short colour
// run of pelkora-batch per input, then Process, and the figures Process measured as counters, beside the
// codebook's own error against the source (the same measure) and the ratio of the two. Skipped when the data
// is not there. The clips give their first 16 frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/batch_options.h"
#include "c64/conversion.h"
#include "c64/rendition_error.h"
#include "core/state.h"
#include "bench_data.h"

namespace {

namespace fs = std::filesystem;

const char* const kInputs[] = {"astronaut.png", "cat.png", "coffee.png", "film1906_mjpeg.avi",
                               "pedestrians_h264.mp4"};
const char* const kModes[] = {"mcol4", "mcol", "hires", "bitmap"};
struct Settings {
  const char* label;
  std::vector<std::string> options;
};
const Settings kSettings[] = {{"negative", {"--dither-kind", "negative"}},
                              {"centred", {"--dither-kind", "centred"}},
                              {"best", {"--best-pictures"}}};

void RenditionBench(benchmark::State& state, const char* mode) {
  const char* input = kInputs[state.range(0)];
  const Settings& settings = kSettings[state.range(1)];
  const std::string path = SharedDataFile(input);
  if (!fs::exists(path)) {
    SkipForMissingData(state, input);
    return;
  }
  const fs::path out = fs::temp_directory_path() / "pelkora_bench_rendition";
  fs::create_directories(out);
  std::vector<std::string> args = {path, "-o", (out / "r").string(), "--color", "--frame-amount", "16",
                                   "--iterations", "2000", "--seed", "1", "--quiet", "--mode", mode};
  args.insert(args.end(), settings.options.begin(), settings.options.end());
  BatchParse parse = ParseBatchOptions(args);
  if (!parse.options) {
    state.SkipWithError(parse.error.c_str());
    return;
  }
  InitState();
  RenditionError e, codebook;
  for (auto _ : state) {
    std::ostringstream progress, summary;
    if (RunBatch(*parse.options, progress, summary) != 0) {
      state.SkipWithError(progress.str().c_str());
      break;
    }
    e = ProcessedRenditionError();
    codebook = MeasureCodebookError();
  }
  state.SetLabel(std::string(input) + " " + settings.label);
  state.counters["brightness"] = e.brightness;
  state.counters["colour"] = e.colour;
  state.counters["frames"] = e.frames;
  state.counters["codebook_brightness"] = codebook.brightness;
  state.counters["codebook_colour"] = codebook.colour;
  state.counters["brightness_ratio"] = e.brightness / codebook.brightness;
  state.counters["colour_ratio"] = e.colour / codebook.colour;
  fs::remove_all(out);
  ResetState();
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < int(std::size(kInputs)); ++i)
    for (int k = 0; k < int(std::size(kSettings)); ++k) b->Args({i, k});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

void BM_RenditionErrorMcol4(benchmark::State& s) { RenditionBench(s, kModes[0]); }
void BM_RenditionErrorMcol(benchmark::State& s) { RenditionBench(s, kModes[1]); }
void BM_RenditionErrorHires(benchmark::State& s) { RenditionBench(s, kModes[2]); }
void BM_RenditionErrorBitmap(benchmark::State& s) { RenditionBench(s, kModes[3]); }
BENCHMARK(BM_RenditionErrorMcol4)->Apply(Cases);
BENCHMARK(BM_RenditionErrorMcol)->Apply(Cases);
BENCHMARK(BM_RenditionErrorHires)->Apply(Cases);
BENCHMARK(BM_RenditionErrorBitmap)->Apply(Cases);

}  // namespace
