// "Save Preview" of 44 converted frames, the most a hires or multicolour program file holds: the animated GIF
// (44 pictures) and the MP4 (176 video frames of 640 x 400 at the default delay 3), written to the temporary
// directory, of the gradient codebook fixture (every cell changes every frame) and of the first 44 frames of the
// real clips of the shared data folder (skipped when absent), trained briefly and converted on the hires page.
// The counter frames_per_s is the export's speed in pictures or video frames, bytes the file's size.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bench/clip_fixture.h"
#include "bench/codebook_fixture.h"
#include "bench_data.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/player_timing.h"
#include "c64/preview_export.h"
#include "core/state.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"

namespace {

void Export(benchmark::State& state, const char* suffix) {
  const std::string path = TemporaryDirectory() + "/pelkora-bench-preview-" + std::to_string(getpid()) + suffix;
  for (auto _ : state) {
    const PreviewOutcome outcome = WritePreview(path);
    if (!outcome.failure.empty()) state.SkipWithError(outcome.failure.c_str());
  }
  struct stat written = {};
  const bool sized = stat(path.c_str(), &written) == 0;
  unlink(path.c_str());
  if (sized) state.counters["bytes"] = double(written.st_size);
  const PlayerTiming& timing = PlayerTimings[PlayerVariantOf(ConvPage::Hires)];
  const int64_t frames = std::string(suffix) == ".gif" ? PlayedPictureCount(timing, FrameCount)
                                                        : LoopVideoFrames(timing, HiresSettings.FrameDelay, FrameCount);
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void ExportFixture(benchmark::State& state, const char* suffix) {
  FillConversion(int(state.range(0)));
  ProcessConversionPage(ConvPage::Hires);
  Export(state, suffix);
}

void ExportClip(benchmark::State& state, const char* clip, const char* suffix) {
  if (!LoadTrainedClip(clip, 44)) return SkipForMissingData(state, clip);
  if (!OpenConversion()) return state.SkipWithError("the conversion could not start");
  ProcessConversionPage(ConvPage::Hires);
  Export(state, suffix);
}

void BM_PreviewExportGif(benchmark::State& state) { ExportFixture(state, ".gif"); }
void BM_PreviewExportMp4(benchmark::State& state) { ExportFixture(state, ".mp4"); }

BENCHMARK(BM_PreviewExportGif)->Arg(44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewExportMp4)->Arg(44)->Unit(benchmark::kMillisecond);

const bool registered = [] {
  const std::pair<const char*, const char*> clips[] = {{"film1906", "film1906_mjpeg.avi"},
                                                       {"pedestrians", "pedestrians_h264.mp4"}};
  for (const auto& clip : clips)
    for (const char* suffix : {".gif", ".mp4"}) {
      const std::string format = std::string(suffix) == ".gif" ? "Gif" : "Mp4";
      const char* file = clip.second;
      benchmark::RegisterBenchmark(("BM_PreviewExport" + format + "Clip/" + clip.first).c_str(),
                                   [file, suffix](benchmark::State& s) { ExportClip(s, file, suffix); })
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}();

}  // namespace
