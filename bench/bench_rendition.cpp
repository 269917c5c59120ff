// The rendition error of every mode, with the default (negative) and the centred ordered dither and with the
// mode's best picture settings (--best-pictures), on the pictures and clips of ../shared/data: a short colour
// run of pelkora-batch per input, then Process, and the figures Process measured as counters, beside the
// codebook's own error against the source (the same measure) and the ratio of the two, and the mode's lower
// bound of the rendition error (bench/rendition_floor.h: any converter's pictures are at least that far) with
// its ratio to the codebook's error. Each is given twice: against the source canvas (the codebook's picture,
// what Process measures) and, the counters named original_..., against the original frames. A rendition error
// below its floor fails the row (the bound would be wrong). Skipped when the data is not there. The clips give
// their first 16 frames.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/batch.h"
#include "app/batch_options.h"
#include "c64/conversion.h"
#include "c64/rendition_error.h"
#include "core/state.h"
#include "bench_data.h"
#include "rendition_floor.h"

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

constexpr RenditionReference kReferences[] = {RenditionReference::SourceCanvas, RenditionReference::Original};
const char* CounterPrefix(RenditionReference reference) {
  return reference == RenditionReference::Original ? "original_" : "";
}

// The floors of an input's pictures against `reference`, measured once per input, reference and codebook (every
// row of an input trains the same codebook).
const RenditionFloors& FloorsOf(const std::string& input, RenditionReference reference,
                                const RenditionError& codebook) {
  static std::map<std::tuple<std::string, RenditionReference, double, double>, RenditionFloors> floors;
  const auto key = std::make_tuple(input, reference, codebook.brightness, codebook.colour);
  auto it = floors.find(key);
  if (it == floors.end()) it = floors.emplace(key, MeasureRenditionFloors(reference)).first;
  return it->second;
}

RenditionFloor ModeFloor(const RenditionFloors& f, const std::string& mode) {
  if (mode == "mcol4") return f.greys;
  if (mode == "hires") return f.colourPerCell;
  return f.palette;
}

// A short colour batch of kInputs[state.range(0)] in `mode` with `options` (16 frames of a clip, 2000 iterations,
// seed 1) in the timed loop, measure() after each run; then report(input), the state still there. A row whose
// data is missing or whose batch fails is skipped.
template <class Measure, class Report>
void RenditionBatch(benchmark::State& state, const char* mode, const std::vector<std::string>& options,
                    Measure&& measure, Report&& report) {
  const char* input = kInputs[state.range(0)];
  const std::string path = SharedDataFile(input);
  if (!fs::exists(path)) return SkipForMissingData(state, input);
  const fs::path out = fs::temp_directory_path() / "pelkora_bench_rendition";
  fs::create_directories(out);
  std::vector<std::string> args = {path, "-o", (out / "r").string(), "--color", "--frame-amount", "16",
                                   "--iterations", "2000", "--seed", "1", "--quiet", "--mode", mode};
  args.insert(args.end(), options.begin(), options.end());
  BatchParse parse = ParseBatchOptions(args);
  if (!parse.options) return state.SkipWithError(parse.error.c_str());
  InitState();
  bool ran = true;
  for (auto _ : state) {
    std::ostringstream progress, summary;
    if (RunBatch(*parse.options, progress, summary) != 0) {
      state.SkipWithError(progress.str().c_str());
      ran = false;
      break;
    }
    measure();
  }
  if (ran) report(input);
  fs::remove_all(out);
  ResetState();
}

void RenditionBench(benchmark::State& state, ConvPage page) {
  const char* mode = kModes[int(page)];
  const Settings& settings = kSettings[state.range(1)];
  RenditionError e[std::size(kReferences)], codebook;
  const auto measure = [&] {
    e[0] = ProcessedRenditionError();
    e[1] = MeasureRenditionError(page, RenditionReference::Original);
    codebook = MeasureCodebookError();
  };
  RenditionBatch(state, mode, settings.options, measure, [&](const std::string& input) {
    state.SetLabel(input + " " + settings.label);
    state.counters["frames"] = e[0].frames;
    state.counters["codebook_brightness"] = codebook.brightness;
    state.counters["codebook_colour"] = codebook.colour;
    for (size_t r = 0; r < std::size(kReferences); ++r) {
      const auto put = [&](const char* name, double value) {
        state.counters[CounterPrefix(kReferences[r]) + std::string(name)] = value;
      };
      put("brightness", e[r].brightness);
      put("colour", e[r].colour);
      put("brightness_ratio", e[r].brightness / codebook.brightness);
      put("colour_ratio", e[r].colour / codebook.colour);
      const RenditionFloor floor = ModeFloor(FloorsOf(input, kReferences[r], codebook), mode);
      put("floor_brightness", floor.brightness);
      put("floor_colour", floor.colour);
      put("floor_brightness_ratio", floor.brightness / codebook.brightness);
      put("floor_colour_ratio", floor.colour / codebook.colour);
      if (e[r].brightness < floor.brightness || e[r].colour < floor.colour)
        state.SkipWithError("rendition error below its floor");
    }
  });
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < int(std::size(kInputs)); ++i)
    for (int k = 0; k < int(std::size(kSettings)); ++k) b->Args({i, k});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}

void BM_RenditionErrorMcol4(benchmark::State& s) { RenditionBench(s, ConvPage::Mcol4); }
void BM_RenditionErrorMcol(benchmark::State& s) { RenditionBench(s, ConvPage::Mcol); }
void BM_RenditionErrorHires(benchmark::State& s) { RenditionBench(s, ConvPage::Hires); }
void BM_RenditionErrorBitmap(benchmark::State& s) { RenditionBench(s, ConvPage::Bitmap); }
BENCHMARK(BM_RenditionErrorMcol4)->Apply(Cases);
BENCHMARK(BM_RenditionErrorMcol)->Apply(Cases);
BENCHMARK(BM_RenditionErrorHires)->Apply(Cases);
BENCHMARK(BM_RenditionErrorBitmap)->Apply(Cases);

// Every floor of each input's pictures (one run of the batch, hires), against the codebook's pictures and (the
// counters named original_...) against the original frames, as ratios to the codebook's error: where a mode's
// floor is above 1.5, no converter brings that mode within 1.5 times the codebook's error.
void BM_RenditionFloor(benchmark::State& state) {
  RenditionError codebook;
  const auto measure = [&] { codebook = MeasureCodebookError(); };
  RenditionBatch(state, "hires", {}, measure, [&](const std::string& input) {
    state.SetLabel(input);
    state.counters["codebook_brightness"] = codebook.brightness;
    state.counters["codebook_colour"] = codebook.colour;
    for (const RenditionReference reference : kReferences) {
      const RenditionFloors& f = FloorsOf(input, reference, codebook);
      const std::string prefix = CounterPrefix(reference);
      const auto put = [&](const char* name, RenditionFloor floor) {
        state.counters[prefix + name + "_brightness"] = floor.brightness / codebook.brightness;
        state.counters[prefix + name + "_colour"] = floor.colour / codebook.colour;
      };
      state.counters[prefix + "palette_colour"] = f.palette.colour;
      state.counters[prefix + "cell_brightness"] = f.colourPerCell.brightness;
      state.counters[prefix + "cell_colour"] = f.colourPerCell.colour;
      put("palette_ratio", f.palette);
      put("greys_ratio", f.greys);
      put("two_colour_ratio", f.twoColour);
      put("cell_ratio", f.colourPerCell);
    }
  });
}
BENCHMARK(BM_RenditionFloor)->DenseRange(0, int(std::size(kInputs)) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
