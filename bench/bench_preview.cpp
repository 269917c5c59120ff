// "Save Preview" of 44 converted frames, the most a hires or multicolour program file holds: the animated GIF
// (44 pictures) and the MP4 (176 video frames of 640 x 400 at the default delay 3), written to the temporary
// directory. The counter frames_per_s is the export's speed in pictures or video frames.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "bench/codebook_fixture.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/player_timing.h"
#include "c64/preview_export.h"
#include "core/state.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"

namespace {

void Export(benchmark::State& state, const char* suffix) {
  FillConversion(int(state.range(0)));
  ProcessConversionPage(ConvPage::Hires);
  const std::string path = TemporaryDirectory() + "/pelkora-bench-preview-" + std::to_string(getpid()) + suffix;
  for (auto _ : state) {
    const PreviewOutcome outcome = WritePreview(path);
    if (!outcome.failure.empty()) state.SkipWithError(outcome.failure.c_str());
  }
  unlink(path.c_str());
  const PlayerTiming& timing = PlayerTimings[PlayerVariantOf(ConvPage::Hires)];
  const int64_t frames = std::string(suffix) == ".gif" ? PlayedPictureCount(timing, FrameCount)
                                                        : LoopVideoFrames(timing, HiresSettings.FrameDelay, FrameCount);
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PreviewExportGif(benchmark::State& state) { Export(state, ".gif"); }
void BM_PreviewExportMp4(benchmark::State& state) { Export(state, ".mp4"); }

BENCHMARK(BM_PreviewExportGif)->Arg(44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewExportMp4)->Arg(44)->Unit(benchmark::kMillisecond);

}  // namespace
