// The compressed players' decoder on the C64 model: cycles per picture (median and worst) for every variant on
// the real clips of the shared data folder (skipped when absent), beside the cycles a PAL video frame has
// (312 lines x 63 = 19,656) and the main loop's share of it (CompressedFrameCycles). The clip is loaded and
// trained briefly with LBG, the page processed and the program file written as the window's save writes it;
// the timed part is one loop of the program on the model. PELKORA_SHARED_DATA in the environment names another
// data folder. BM_CompressedPlayerHoldCellsFit gives the frames per program file at "Hold cells" 0 and the
// least value at which the whole clip fits (a figure, not a speed) and where the bytes go at both (at 100 when
// no value fits); BM_CompressedPlayerHoldCellsJoined the
// same for both clips joined, each forwards and backwards, at 0, 10 and the most that adds at most 3 % error,
// with where the bytes go at each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/clip_fixture.h"
#include "c64/compressed_prg.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "c64/frame_stream.h"
#include "c64/player_images.h"
#include "c64model/c64.h"
#include "core/state.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "matching/rescore.h"
#include "media/avi_import.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "platform/platform_state.h"
#include "bench_data.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kPalFrameCycles = 312 * 63;

struct Variant {
  const char* name;
  ConvPage page;
  int interlace, twoColour;
};
constexpr Variant kVariants[] = {
    {"TwoColour", ConvPage::Hires, 0, 1},       {"TwoColourInterlaced", ConvPage::Hires, 1, 1},
    {"ColourRam", ConvPage::Hires, 0, 0},       {"ColourRamInterlaced", ConvPage::Hires, 1, 0},
    {"Mcol", ConvPage::Mcol, 0, 0},             {"McolInterlaced", ConvPage::Mcol, 1, 0},
    {"Mcol4", ConvPage::Mcol4, 0, 0},           {"Mcol4Interlaced", ConvPage::Mcol4, 1, 0},
};

// Cycles of each picture's decode after the first (picture 0's, in the blank), counted on the model from the
// start of the decode to its end without the interrupts, with a colour per character plus the interrupt's colour
// changes of the picture showing meanwhile: one loop of the program.
std::vector<int64_t> DecodeCycles(const std::vector<uint8_t>& file, const PlayerImage* player, bool colours,
                                  int pictures) {
  auto label = [player](const char* name) { return uint16_t(PlayerLabelValue(player, name)); };
  const uint16_t decode = label("Decode"), decoded = label("Decoded"), irq = label("Irq"), irqEnd = label("Play");
  const uint16_t apply = colours ? label("ApplyColours") : 0, applyEnd = colours ? label("ApplyColoursEnd") : 0;
  c64model::C64 m;
  if (!m.LoadPrg(file)) return {};
  m.Start(0x0810);
  std::vector<int64_t> measured;
  int64_t cycles = -1, colourCycles = 0;
  while (int(measured.size()) < pictures + 1) {
    const uint16_t pc = m.Cpu().pc;
    const int n = m.Step();
    if (n == 0) return {};
    if (pc == decode) cycles = 0;
    const bool inInterrupt = (pc >= irq && pc < irqEnd) || m.Cpu().pc == irq;
    if (cycles >= 0 && !inInterrupt) cycles += n;
    if (pc >= apply && pc < applyEnd) colourCycles += n;
    if (pc == decoded && cycles >= 0) {
      measured.push_back(cycles + colourCycles);
      cycles = -1;
      colourCycles = 0;
    }
  }
  measured.erase(measured.begin());
  return measured;
}

// The plan the page's players without mask edges would have for the maps of the last compressed save, whose
// player was `written` (a dense twin: the name less "Dense"; a colour player's with `colours`, and its
// colour-stream twin); nothing where the player written is no dense twin.
std::optional<CompressedPlan> RecordsOnlyPlan(const char* written, bool interlaced, const int32_t* colours) {
  std::string name = written ? written : "";
  const size_t dense = name.find("Dense");
  if (dense == std::string::npos) return std::nullopt;
  name.erase(dense, 5);
  auto room = [](const std::string& player) {
    const PlayerImage* p = FindPlayer(player.c_str());
    return PlayerLabelValue(p, "StreamEnd") - PlayerLabelValue(p, "StreamStart");
  };
  std::string twin = name;
  twin.insert(twin.find("Player"), "ColourStream");
  return PlanCompressed(C64FrameMaps, FrameCount, room(name), 0, interlaced, colours, 0, colours ? room(twin) : 0);
}

// Loads the trained clip and opens the conversion on the variant's page, interlaced and two-colour as it asks;
// false (the benchmark skipped) when the clip is missing or the conversion cannot start.
bool OpenVariant(benchmark::State& state, const std::string& clip, Variant v) {
  if (!LoadTrainedClip(clip)) {
    SkipForMissingData(state, clip);
    return false;
  }
  if (!OpenConversion()) {
    state.SkipWithError("the conversion could not start");
    return false;
  }
  SetConversionSetting(v.page, ConvField::Interlace, v.interlace);
  if (v.page == ConvPage::Hires) SetConversionSetting(v.page, ConvField::TwoColour, v.twoColour);
  return true;
}

// The colour table of a colour variant's page; nullptr for the others.
const int32_t* ColoursOf(const Variant& v) {
  if (v.page == ConvPage::Mcol) return McolCharColours;
  return v.page == ConvPage::Hires && !v.twoColour ? HiresCharColours : nullptr;
}
// The same for a page as its settings stand.
const int32_t* ColoursOf(ConvPage page) {
  if (page == ConvPage::Mcol) return McolCharColours;
  return page == ConvPage::Hires && !HiresSettings.TwoColour ? HiresCharColours : nullptr;
}

void CompressedPlayerCycles(benchmark::State& state, std::string clip, Variant v) {
  if (!OpenVariant(state, clip, v)) return;
  SetConversionSetting(v.page, ConvField::FrameDelay, v.page == ConvPage::Mcol ? 2 : 0);
  ProcessConversionPage(v.page);
  const fs::path path = fs::temp_directory_path() / ("pelkora-bench-compressed-" + std::to_string(getpid()));
  const SaveReport report = WriteConversionSave(v.page, ConvSaveCompressedPrg, path.string());
  std::ifstream in(path.string() + ".prg", std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(path.string() + ".prg");
  if (report.Failed() || file.empty()) {
    state.SkipWithError(("not written: " + report.refused).c_str());
    return;
  }
  const CompressedOutcome outcome = LastCompressedOutcome();
  const PlayerImage* player = FindPlayer(outcome.player);
  std::vector<int64_t> cycles;
  for (auto _ : state) {
    cycles = DecodeCycles(file, player, !v.twoColour || v.page != ConvPage::Hires, outcome.frames);
    benchmark::DoNotOptimize(cycles.data());
  }
  if (cycles.empty()) {
    state.SkipWithError("the player stopped on the model");
    return;
  }
  std::vector<int64_t> sorted = cycles;
  std::sort(sorted.begin(), sorted.end());
  const double median = double(sorted[sorted.size() / 2]), worst = double(sorted.back());
  // The cycle bounds of the stream written and, where that is the dense twin's, of the stream without masks.
  auto bounds = [&](const std::string& prefix, const uint8_t* stream, size_t size, int frames, FrameStreamKind kind,
                    bool masks) {
    std::vector<int64_t> b = PictureDecodeCycles(stream, size, frames, kind, masks);
    if (b.empty()) return;
    std::sort(b.begin(), b.end());
    state.counters[prefix + "median_bound"] = double(b[b.size() / 2]);
    state.counters[prefix + "worst_bound"] = double(b.back());
    state.counters[prefix + "frames"] = frames;
  };
  const bool masks = std::string(outcome.player).find("Dense") != std::string::npos;
  const std::optional<CompressedPlan> records = RecordsOnlyPlan(outcome.player, v.interlace == 1, ColoursOf(v));
  if (records && ColoursOf(v)) {
    state.counters["records_frames"] = records->frames;
    state.counters["records_least_delay"] = records->leastDelay;
    state.counters["records_worst_bound"] = double(records->worstCycles);
  } else if (records) {
    bounds("records_", records->stream.data(), records->stream.size(), records->frames, records->kind, false);
    const size_t start = size_t(PlayerLabelValue(player, "StreamStart") - 0x07FF);
    const auto kind = FrameStreamKind(file[size_t(PlayerLabelValue(player, "StreamKind") - 0x07FF)]);
    bounds("", file.data() + start, file.size() - start, outcome.frames, kind, masks);
  }
  // A colour player: the code-only stream and the colour stream on their own, side by side (their C++ bounds).
  if (const int32_t* colours = ColoursOf(v)) {
    const bool lace = v.interlace == 1;
    auto room = [](const char* name) {
      const PlayerImage* p = FindPlayer(name);
      return PlayerLabelValue(p, "StreamEnd") - PlayerLabelValue(p, "StreamStart");
    };
    const bool mcol = v.page == ConvPage::Mcol;
    const int64_t codeRoom = room(mcol ? CompressedMcolPlayerName(lace) : CompressedColourRamPlayerName(lace));
    const int64_t twinRoom =
        room(mcol ? CompressedMcolColourStreamPlayerName(lace) : CompressedColourRamColourStreamPlayerName(lace));
    const int delay = v.page == ConvPage::Mcol ? 2 : 0;
    for (const auto& [prefix, plan] :
         {std::pair{std::string("code_only_"), PlanCompressed(C64FrameMaps, FrameCount, codeRoom, delay, lace, colours)},
          std::pair{std::string("colour_stream_"),
                    PlanCompressed(C64FrameMaps, FrameCount, 0, delay, lace, colours, 0, twinRoom)}}) {
      std::vector<int64_t> b = plan.colourStream
                                   ? ColourStreamDecodeCycles(plan.stream.data(), plan.stream.size(), plan.frames)
                                   : ColourPictureDecodeCycles(plan.stream.data(), plan.stream.size(), plan.frames,
                                                               plan.kind, plan.colourFree);
      state.counters[prefix + "frames"] = plan.frames;
      state.counters[prefix + "least_delay"] = plan.leastDelay;
      if (b.empty()) continue;
      std::sort(b.begin(), b.end());
      state.counters[prefix + "median_bound"] = double(b[b.size() / 2]);
      state.counters[prefix + "worst_bound"] = double(b.back());
    }
  }
  state.counters["masks"] = masks;
  state.counters["colour_stream"] = std::string(outcome.player).find("ColourStream") != std::string::npos;
  state.counters["frames"] = outcome.frames;
  state.counters["of"] = outcome.total;
  state.counters["delay"] = outcome.delay;
  state.counters["median_cycles"] = median;
  state.counters["worst_cycles"] = worst;
  state.counters["video_frame_cycles"] = double(kPalFrameCycles);
  state.counters["worst_per_video_frame"] = worst / double(kPalFrameCycles);
  state.counters["median_per_video_frame"] = median / double(kPalFrameCycles);
}

// What the program file of `page` holds at one "Hold cells" value: its frames, and the error of the maps it
// was made from (the training match's, CellError's, when Process held no cells).
struct HoldFit {
  int frames = 0;
  int64_t error = 0;
  int recordsFrames = 0;  // the frames without mask edges (the page's player, not its dense twin)
};


// Where the bytes of the maps Process left go, per frame on average over the loop (frame 0's changes from the
// last frame): cells whose code changes and the bytes of their records (a colour player's edges, which carry
// no colours: the player derives them), and with a colour per character the cells whose colour changes.
struct ByteSplit {
  double changedCells = 0, codeBytes = 0, colourCells = 0;
};

ByteSplit SplitBytes(const int32_t* colours) {
  ByteSplit split;
  const int n = FrameCount;
  for (int k = 0; k < n; ++k) {
    const int32_t* before = C64FrameMaps + int64_t((k + n - 1) % n) * CellsPerFrame;
    const int32_t* now = C64FrameMaps + int64_t(k) * CellsPerFrame;
    std::vector<uint8_t> codes;
    if (colours) {
      AppendColourEdge(before, now, codes, false);
    } else {
      AppendPictureChanges(before, now, codes);
    }
    split.codeBytes += double(codes.size());
    for (int i = 0; i < CellsPerFrame; ++i) {
      split.changedCells += (before[i] & 255) != (now[i] & 255);
      if (colours) split.colourCells += (colours[before[i] & 255] & 255) != (colours[now[i] & 255] & 255);
    }
  }
  for (double* v : {&split.changedCells, &split.codeBytes, &split.colourCells}) *v /= n;
  return split;
}

void CountBytes(benchmark::State& state, const std::string& suffix, const ByteSplit& split) {
  state.counters["changed_cells_per_frame" + suffix] = split.changedCells;
  state.counters["code_bytes_per_frame" + suffix] = split.codeBytes;
  state.counters["colour_cells_per_frame" + suffix] = split.colourCells;
}

HoldFit FitAtHold(ConvPage page, const std::string& path, int hold) {
  SetConversionSetting(page, ConvField::HoldCells, hold);
  ProcessConversionPage(page);
  WriteConversionSave(page, ConvSaveCompressedPrg, path);
  fs::remove(path + ".prg");
  const CompressedOutcome& outcome = LastCompressedOutcome();
  const std::optional<CompressedPlan> records = RecordsOnlyPlan(outcome.player, false, ColoursOf(page));
  HoldFit f{outcome.frames, HeldMapsError(), records ? records->frames : outcome.frames};
  if (f.error < 0) {
    f.error = 0;
    for (int i = 0; i < FrameCount * CellsPerFrame; ++i) f.error += CellError[int64_t(FirstFrame) * CellsPerFrame + i];
  }
  return f;
}

// Frames per program file: the frames the file holds at "Hold cells" 0, and the least value at which every
// frame goes in (a bisection over 0..100) with the error it adds to the maps' error at 0, in percent. -1 as
// the least value: not even 100 fits them all.
void CompressedPlayerHoldCellsFit(benchmark::State& state, std::string clip, Variant v) {
  if (!OpenVariant(state, clip, v)) return;
  const fs::path path = fs::temp_directory_path() / ("pelkora-bench-hold-" + std::to_string(getpid()));
  auto fit = [&](int hold) { return FitAtHold(v.page, path.string(), hold); };
  HoldFit none, least;
  ByteSplit atNone, atLeast;
  int leastHold = -1;
  for (auto _ : state) {
    none = fit(0);
    atNone = atLeast = SplitBytes(ColoursOf(v));
    if (none.frames == FrameCount) {
      leastHold = 0;
      least = none;
      continue;
    }
    if (fit(100).frames < FrameCount) {
      atLeast = SplitBytes(ColoursOf(v));  // at 100, the most held
      continue;
    }
    int low = 0, high = 100;  // low does not fit, high does
    while (high - low > 1) {
      const int mid = (low + high) / 2;
      (fit(mid).frames == FrameCount ? high : low) = mid;
    }
    leastHold = high;
    least = fit(high);
    atLeast = SplitBytes(ColoursOf(v));
  }
  CountBytes(state, "_at_0", atNone);
  CountBytes(state, "_at_least", atLeast);
  state.counters["of"] = FrameCount.load();
  state.counters["frames_at_0"] = none.frames;
  state.counters["records_frames_at_0"] = none.recordsFrames;
  state.counters["least_hold"] = leastHold;
  state.counters["frames_at_least"] = leastHold >= 0 ? least.frames : 0;
  state.counters["added_error_percent"] =
      leastHold >= 0 && none.error > 0 ? 100.0 * double(least.error - none.error) / double(none.error) : 0;
}

// The two clips joined, each forwards and then backwards (4 x 64 frames), trained as one clip; false when a
// clip is missing. Frames already loaded stay for the variants.
bool LoadJoinedClips() {
  static bool loaded = false;
  if (loaded) return true;
  InitState();
  ResetState();
  int at = 0;
  for (const char* file : {"film1906_mjpeg.avi", "pedestrians_h264.mp4"}) {
    FirstFrame = at;
    FrameCount = 64;
    if (LoadAviFile(SharedDataFile(file)) != 64) return false;
    for (int k = 0; k < 64; ++k)
      for (uint32_t* frames : {SourceFrames, LoadedFrames})
        std::copy(frames + int64_t(at + 63 - k) * FramePixels, frames + int64_t(at + 64 - k) * FramePixels,
                  frames + int64_t(at + 64 + k) * FramePixels);
    at += 128;
  }
  FirstFrame = 0;
  FrameCount = 256;
  TrainBriefly();
  ForgetLoadedClip();
  loaded = true;
  return true;
}

// The 256-frame joined clip: the frames a program file holds at "Hold cells" 0, at 10, and at the largest
// value whose maps add at most 3 % to the error at 0 (a bisection over 0..100), with that value.
void CompressedPlayerHoldCellsJoined(benchmark::State& state, Variant v) {
  if (!LoadJoinedClips()) {
    SkipForMissingData(state, "the clips");
    return;
  }
  if (!OpenConversion()) {
    state.SkipWithError("the conversion could not start");
    return;
  }
  SetConversionSetting(v.page, ConvField::Interlace, v.interlace);
  if (v.page == ConvPage::Hires) SetConversionSetting(v.page, ConvField::TwoColour, v.twoColour);
  const fs::path path = fs::temp_directory_path() / ("pelkora-bench-joined-" + std::to_string(getpid()));
  auto fit = [&](int hold) { return FitAtHold(v.page, path.string(), hold); };
  HoldFit none, ten, within;
  ByteSplit atNone, atTen, atWithin;
  int withinHold = 0;
  for (auto _ : state) {
    none = fit(0);
    atNone = SplitBytes(ColoursOf(v));
    ten = fit(10);
    atTen = SplitBytes(ColoursOf(v));
    const int64_t limit = none.error + none.error * 3 / 100;
    int low = 0, high = 101;  // low is within 3 %, high is not (101: past the range)
    while (high - low > 1) {
      const int mid = (low + high) / 2;
      (fit(mid).error <= limit ? low : high) = mid;
    }
    withinHold = low;
    within = fit(low);
    atWithin = SplitBytes(ColoursOf(v));
  }
  CountBytes(state, "_at_0", atNone);
  CountBytes(state, "_at_10", atTen);
  CountBytes(state, "_within_3_percent", atWithin);
  state.counters["of"] = FrameCount.load();
  state.counters["frames_at_0"] = none.frames;
  state.counters["frames_at_10"] = ten.frames;
  state.counters["records_frames_at_0"] = none.recordsFrames;
  state.counters["records_frames_at_10"] = ten.recordsFrames;
  state.counters["records_frames_within_3_percent"] = within.recordsFrames;
  state.counters["added_error_percent_at_10"] = none.error > 0 ? 100.0 * double(ten.error - none.error) / double(none.error) : 0;
  state.counters["hold_within_3_percent"] = withinHold;
  state.counters["frames_within_3_percent"] = within.frames;
}

const bool registered = [] {
  const std::pair<const char*, const char*> clips[] = {{"film1906", "film1906_mjpeg.avi"},
                                                       {"pedestrians", "pedestrians_h264.mp4"}};
  for (auto [name, clip] : clips)
    for (const Variant& v : kVariants)
      benchmark::RegisterBenchmark(("BM_CompressedPlayerCycles" + std::string(v.name) + "/" + name).c_str(),
                                   CompressedPlayerCycles, std::string(clip), v)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  for (auto [name, clip] : clips)
    for (const Variant& v : kVariants)
      benchmark::RegisterBenchmark(("BM_CompressedPlayerHoldCellsFit" + std::string(v.name) + "/" + name).c_str(),
                                   CompressedPlayerHoldCellsFit, std::string(clip), v)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
  for (const Variant& v : kVariants)
    benchmark::RegisterBenchmark(("BM_CompressedPlayerHoldCellsJoined" + std::string(v.name)).c_str(),
                                 CompressedPlayerHoldCellsJoined, v)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
