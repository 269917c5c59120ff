// Map compression over whole clips: every scheme compresses the optimized maps of a converted clip, and the
// counters give the bytes per frame and the ratio against the 1000-byte plain map.
//
// Content: the real clips of the shared data folder when present (loaded, trained briefly with LBG from
// pool-spread seeds, converted to hires characters and optimized, as the compression window sees them), and a
// synthetic slowly changing 256-frame map that is always there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/conversion.h"
#include "compression/codebook_optimization.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/avi_import.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/training_pool.h"
#include "platform/platform_state.h"
#include "bench_data.h"

namespace {

struct Content {
  std::string name;
  int frames = 0;
  int entries = 256;          // slots left after merging entries that look alike on the C64
  std::vector<int32_t> maps;  // frames x 1000 optimized codes
};

const char* const kSchemeNames[] = {"NoCompression", "BrleStandard", "Brle4Dual",
                                    "Brle8Dual",     "Brle4Delta",   "Brle8Delta"};

// A background of wide runs with a few objects drifting one cell every few frames.
Content SyntheticContent() {
  Content c{"synthetic256", 256, 256, std::vector<int32_t>(256 * 1000)};
  for (int f = 0; f < 256; ++f)
    for (int r = 0; r < 25; ++r)
      for (int col = 0; col < 40; ++col) {
        int code = (r / 5) * 7 + col / 10;
        for (int o = 0; o < 6; ++o) {
          int orow = (o * 4 + f / 9) % 25, ocol = (o * 7 + f / 5) % 40;
          if (std::abs(r - orow) <= 1 && std::abs(col - ocol) <= 2) code = 100 + o * 16 + (r - orow + 1) * 5 + col - ocol;
        }
        c.maps[f * 1000 + r * 40 + col] = code;
      }
  return c;
}

// Load, a short LBG training, hires conversion and codebook optimization, as the program would do them.
bool ClipContent(const std::string& file, Content* out) {
  std::string path = SharedDataFile(file);
  if (!std::filesystem::exists(path)) return false;
  ResetState();
  FirstFrame = 0;
  FrameCount = 256;
  int frames = LoadAviFile(path);
  if (frames <= 0) return false;
  FrameCount = frames;
  {
    StateGuard guard(StateLock);
    PrepareProcessedRange();
    RunRange range = RangeFromSettings();
    ExtractTrainingPool(range);
    int pool = TrainingPoolCount;
    for (int e = 0; e < 256; ++e) {
      const uint32_t* block = TrainingPool + size_t(int64_t(e) * pool / 256) * GreyBlockWords;
      std::copy(block, block + GreyBlockWords, Codebook + e * GreyBlockWords);
    }
    LbgIterations = 8;
    LbgPass(range, 256);
  }
  if (!OpenConversion()) return false;
  ProcessConversionPage(ConvPage::Hires);
  OptimizeCodebook();
  out->name = std::filesystem::path(file).stem().string();
  out->frames = frames;
  out->entries = OptimizedCount;
  out->maps.assign(OptimizedMap, OptimizedMap + size_t(frames) * 1000);
  return true;
}

// The content of a clip (or the synthetic map for an empty file name), built once on first use so that
// loading and training stay outside the timed loops and run after every static object exists.
const Content* ContentFor(const std::string& clip) {
  static std::vector<std::pair<std::string, Content>> built;
  for (const auto& [name, content] : built)
    if (name == clip) return content.frames ? &content : nullptr;
  InitState();
  Content c;
  if (clip.empty()) c = SyntheticContent();
  else if (!ClipContent(clip, &c)) c.frames = 0;
  built.emplace_back(clip, std::move(c));
  return built.back().second.frames ? &built.back().second : nullptr;
}

void CompressContent(benchmark::State& state, const std::string& clip, int method) {
  const Content* content = ContentFor(clip);
  if (!content) {
    SkipForMissingData(state, clip);
    return;
  }
  std::copy(content->maps.begin(), content->maps.end(), OptimizedMap);
  FrameCount = content->frames;
  CompressionMethod = method;
  for (auto _ : state) {
    CompressAllFrames();
    benchmark::DoNotOptimize(CompressedSize);
  }
  int64_t bytes = method == NoCompression ? int64_t(content->frames) * 1000 : CompressedSize;
  std::string fault;
  if (method != NoCompression && !VerifyCompressedStream(&fault)) state.SkipWithError(fault.c_str());
  state.counters["frames"] = content->frames;
  state.counters["entries"] = content->entries;
  state.counters["bytes_per_frame"] = double(bytes) / content->frames;
  state.counters["ratio"] = double(content->frames) * 1000 / double(bytes);
}

const bool registered = [] {
  const std::pair<const char*, const char*> contents[] = {
      {"film1906", "film1906_mjpeg.avi"}, {"pedestrians", "pedestrians_h264.mp4"}, {"synthetic256", ""}};
  for (auto [name, clip] : contents)
    for (int m = 0; m < CompressionSchemeCount; ++m)
      benchmark::RegisterBenchmark(("BM_CompressAllFrames" + std::string(kSchemeNames[m]) + "/" + name).c_str(),
                                   CompressContent, std::string(clip), m)
          ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
