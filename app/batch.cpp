#include "app/batch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/main_controls.h"
#include "app/setting_rules.h"
#include "c64/compressed_prg.h"
#include "c64/conversion.h"
#include "c64/disk_image.h"
#include "c64/player_timing.h"
#include "c64/preview_export.h"
#include "c64/raw_export.h"
#include "compression/codebook_optimization.h"
#include "compression/compression.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/block_pixels.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/rescore.h"
#include "media/avi_import.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/import_choice.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/run_bounds.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"

namespace fs = std::filesystem;

std::function<void(SaveReport&)> BatchSaveReportHook;
std::atomic<int> BatchSignal{0};

namespace {

// True for exactly one input without a picture extension. Two or more inputs are loaded as
// pictures whatever their extensions, so "a.avi" alone is a clip but "a.avi b.avi" goes to the
// picture loader.
bool IsClipRun(const BatchOptions& o) { return o.inputs.size() == 1 && !IsBatchPicturePath(o.inputs[0]); }

// Why a path cannot be read, in the words of the system; empty when it can.
std::string UnreadableReason(const std::string& path) {
  // The order of the tests matters: access() with R_OK can succeed on a directory, so directories
  // and other non-regular files are sorted out before the permission is asked.
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::strerror(ENOENT);
  if (fs::is_directory(path, ec)) return std::strerror(EISDIR);
  if (std::string problem = NonRegularFileProblem(path); !problem.empty()) return problem;
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// Called after a loader has failed: a cause found in the file system wins over the loader's own
// text, which is used only when the path looks readable.
std::string ReadError(const std::string& path, const std::string& fallback) {
  std::string reason = UnreadableReason(path);
  return path + ": " + (reason.empty() ? fallback : reason);
}

// The directory the outputs go to.
fs::path OutputDirectory(const std::string& output) {
  // A bare name such as "clip" has an empty parent path, which directory functions would not
  // accept, so it becomes "."; "out/clip" gives "out".
  fs::path dir = fs::path(output).parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// The files named OUT + suffix, with their modification times (a save replaces a file, so its time changes).
std::map<std::string, fs::file_time_type> OutputFiles(const std::string& output) {
  // The dot belongs to the prefix, so output "clip" matches "clip.prg" but not "clip2.prg".
  std::string prefix = fs::path(output).filename().string() + ".";
  std::map<std::string, fs::file_time_type> files;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(OutputDirectory(output), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_regular_file(ec))
      files[entry.path().string()] = entry.last_write_time(ec);
  }
  return files;
}

// "OUT.prg: No space left on device" for each file that failed, or why the save refused.
std::vector<std::string> FailureTexts(const SaveReport& report, const std::string& output) {
  if (!report.refused.empty()) return {output + ": not saved: " + report.refused};
  std::vector<std::string> texts;
  for (const FailedFile& file : report.failed)
    texts.push_back(file.path + ": " + (file.reason.empty() ? report.note : file.reason));
  return texts;
}

// GCC 12 reports a memcpy overlap of "literal" + std::string&& inside libstdc++, a known false positive; the
// insert it warns about never overlaps. The warning is turned off for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string DirectoryProblem(const std::string& output) {
  const fs::path dir = OutputDirectory(output);
  // "e1: the output directory of e1/x: No such file or directory": the user named a directory with the file.
  const std::string which = dir.string() + ": the output directory of " + output + ": ";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return which + std::strerror(fs::exists(dir, ec) ? ENOTDIR : ENOENT);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return which + std::strerror(errno);
  // The saves create their fresh files there; one made and removed now shows that they can.
  ExclusiveFile probe = CreateExclusiveFile(dir.string(), "." + fs::path(output).filename().string() + ".", ".part");
  const int reason = errno;
  if (probe.fd < 0) return which + std::strerror(reason);
  DiscardExclusiveFile(probe);
  return {};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The suffixes of the conversion page's codebook files, as its raw save and the optimized save write them.
std::vector<std::string> CodebookSuffixes(const BatchOptions& o) {
  std::vector<std::string> s;
  switch (o.mode) {
    case BatchMode::Mcol4: s = CharsetSuffixes(o.interlace != 0, ".nonlace.raw"); break;
    case BatchMode::Mcol:
    case BatchMode::Hires:
      // Mcol and hires share the character suffix. Two-colour hires has no ".d800.raw", since its
      // colours come from the two settings D021 and D800 and not from a colour per character.
      s = CharsetSuffixes(o.interlace != 0, ".char.raw");
      if (o.mode == BatchMode::Mcol || !o.twoColour) s.push_back(".d800.raw");
      break;
    case BatchMode::Bitmap:
      s = {".char.raw", ".coldat.raw"};
      if (!o.bitmapHires) s.push_back(".d800.raw");
      break;
  }
  return s;
}

// The 1-based frame numbers a VQ stream save can write: every frame the inputs may fill.
std::pair<int, int> PossibleFrames(const BatchOptions& o) {
  // A clip's length is unknown before decoding, so it counts as filling all frames from the start
  // frame to MaxFrames; pictures fill one frame each. Five pictures from frame 10 with a frame
  // amount of 3 give min(5, 3) = 3 and the range 10..12.
  int count = IsClipRun(o) ? MaxFrames + 1 - o.startFrame : int(o.inputs.size());
  if (o.frameAmount) count = std::min(count, *o.frameAmount);
  return {o.startFrame, o.startFrame + count - 1};
}

// The player "Save C64 Prg" would use for the options' page settings.
PlayerVariant BatchPlayerVariant(const BatchOptions& o) {
  // Hires leaves the switch, because its variant depends on two settings, twoColour and interlace,
  // which the lines after it combine.
  switch (o.mode) {
    case BatchMode::Mcol4: return o.interlace ? VariantMcol4Interlaced : VariantMcol4;
    case BatchMode::Mcol: return o.interlace ? VariantMcolInterlaced : VariantMcol;
    case BatchMode::Bitmap: return o.bitmapHires ? VariantBitmapHires : VariantBitmapMulticolour;
    case BatchMode::Hires: break;
  }
  if (o.twoColour) return o.interlace ? VariantTwoColourInterlaced : VariantTwoColour;
  return o.interlace ? VariantColourRamInterlaced : VariantColourRam;
}

// The player the preview shows: the compressed program's when the run writes one, else "Save C64 Prg"'s.
PlayerVariant BatchPreviewVariant(const BatchOptions& o) {
  const PlayerVariant plain = BatchPlayerVariant(o);
  return o.writeCompressedPrg && plain < VariantBitmapMulticolour ? PlayerVariant(VariantCompressedTwoColour + plain)
                                                                   : plain;
}

// The preview's files for the most frames the run can have (a PNG sequence grows with the frames), at the
// asked delay. A compressed save that must slow down writes more pictures than planned here: the run checks
// those once the delay is known (UnplannedPreviewProblem).
std::vector<std::string> PlannedPreviewFiles(const BatchOptions& o) {
  auto [first, last] = PossibleFrames(o);
  // The clip's rate is known only once it is loaded: the longest delay plans the most pictures.
  const int delay = o.delay == AutoDelay ? 50 : o.delay.value_or(SettingRuleNamed("delay").initial);
  return PreviewFilesOf(o.preview, BatchPreviewVariant(o), delay, last - first + 1);
}

// A file the run would write and the option that writes it.
struct PlannedOutput {
  std::string path;
  const char* option;
};

// `preview`: the preview's files as the run writes them, once known; else as planned before the run.
std::vector<PlannedOutput> PlannedOutputsByOption(const BatchOptions& o, const std::vector<std::string>* preview = nullptr) {
  std::vector<PlannedOutput> paths;
  auto add = [&](const std::vector<std::string>& suffixes, const char* option) {
    for (const std::string& suffix : suffixes) paths.push_back({o.output + suffix, option});
  };
  const std::vector<std::string> codebook = CodebookSuffixes(o);
  if (o.writeRaw) {
    add(codebook, "--raw");
    add({".LUT.raw"}, "--raw");
  }
  if (o.writePrg) add({".prg"}, "--prg");
  if (o.writeCompressedPrg) add({".prg"}, "--compressed-prg");
  if (!o.d64.empty()) paths.push_back({o.d64, "--d64"});
  if (o.writeOptimized) {
    auto addOptimized = [&](const std::vector<std::string>& suffixes) {
      for (const std::string& suffix : suffixes) paths.push_back({BatchOptimizedName(o) + suffix, "--optimized"});
    };
    addOptimized(codebook);
    // The best scheme is known only after the conversion: either name may be written.
    if (o.scheme == 0 || o.scheme == BestScheme) addOptimized({".LUT.raw"});
    if (o.scheme != 0) addOptimized({".LUTCOMP.raw"});
  }
  if (!o.report.empty() && !ReportGoesToStandardOutput(o)) paths.push_back({o.report, "--report"});
  if (!o.preview.empty())
    for (const std::string& path : preview ? *preview : PlannedPreviewFiles(o)) paths.push_back({path, "--preview"});
  if (o.writeCodebookPicture) paths.push_back({CodebookFileName(o.output), "--codebook-picture"});
  if (o.writeVqStream) {
    auto [first, last] = PossibleFrames(o);
    for (int frame = first; frame <= last; ++frame) paths.push_back({VqStreamFileName(o.output, frame - 1), "--vq-stream"});
  }
  return paths;
}

// Two files of the run that are one file: the same name, two spellings of it ("a/./x", "a/x"), or two names of
// one existing file (a link). The later one would replace the earlier, and the run would report both. Empty
// when every output is a file of its own.
std::string OutputsThatCollide(const BatchOptions& o, const std::vector<std::string>* preview = nullptr) {
  const std::vector<PlannedOutput> planned = PlannedOutputsByOption(o, preview);
  std::map<std::string, const PlannedOutput*> byName;
  std::vector<std::pair<FileIdentity, const PlannedOutput*>> byFile;
  for (const PlannedOutput& output : planned) {
    std::error_code ec;
    fs::path name = fs::weakly_canonical(fs::absolute(output.path, ec), ec);
    if (ec) name = fs::absolute(output.path).lexically_normal();
    const PlannedOutput* earlier = nullptr;
    if (auto [it, fresh] = byName.emplace(name.string(), &output); !fresh) earlier = it->second;
    const FileIdentity id = IdentityOf(output.path);
    if (!earlier && id) {
      for (const auto& [other, by] : byFile)
        if (other == id) earlier = by;
      byFile.push_back({id, &output});
    }
    if (earlier) {
      if (std::string(earlier->option) == output.option)
        return output.path + ": " + output.option + " would write this file twice; choose another name";
      return output.path + ": " + earlier->option + " and " + output.option +
             " would both write this file; give them different names";
    }
  }
  return {};
}

// An output that exists and is not a regular file (or a link to one): a named pipe, a device, a socket, a link
// to one of them. A save would replace it with a regular file, and a pipe or terminal behind it would never
// get the data.
std::string OutputThatIsNotARegularFile(const BatchOptions& o, const std::vector<std::string>* preview) {
  for (const PlannedOutput& output : PlannedOutputsByOption(o, preview))
    if (!NonRegularFileProblem(output.path).empty())
      return output.path + ": exists and is not a regular file; " + output.option + " replaces only regular files";
  return {};
}

// The paths of PlannedOutputsByOption.
std::vector<std::string> PlannedPaths(const BatchOptions& o, const std::vector<std::string>* preview) {
  std::vector<std::string> paths;
  for (const PlannedOutput& planned : PlannedOutputsByOption(o, preview)) paths.push_back(planned.path);
  return paths;
}

// A file the run would write that is one of its inputs (also through another name or a link), or empty.
std::string OutputThatIsAnInput(const BatchOptions& o, const std::vector<std::string>* preview = nullptr) {
  std::vector<FileIdentity> inputs;
  for (const std::string& path : o.inputs) inputs.push_back(IdentityOf(path));
  if (!o.mask.empty()) inputs.push_back(IdentityOf(o.mask));
  if (!o.codebook.empty()) inputs.push_back(IdentityOf(o.codebook));
  for (const std::string& path : PlannedPaths(o, preview)) {
    FileIdentity id = IdentityOf(path);
    if (id && std::find(inputs.begin(), inputs.end(), id) != inputs.end()) return path;
  }
  return {};
}

// Why an output cannot be created, checked before anything is loaded; empty when every one can.
std::string OutputCreationProblem(const BatchOptions& o, const std::vector<std::string>* preview = nullptr) {
  if (std::string problem = DirectoryProblem(o.output); !problem.empty()) return problem;
  std::error_code ec;
  std::vector<fs::path> directories = {OutputDirectory(o.output)};
  for (const std::string& path : PlannedPaths(o, preview)) {
    if (std::find(directories.begin(), directories.end(), OutputDirectory(path)) == directories.end()) {
      directories.push_back(OutputDirectory(path));
      if (std::string problem = DirectoryProblem(path); !problem.empty()) return problem;
    }
    if (fs::is_directory(path, ec)) return path + ": " + std::strerror(EISDIR);
  }
  return OutputThatIsNotARegularFile(o, preview);
}

// The preview's files as the compressed program's delay and frames make them (`files`) get, where they go
// beyond the files checked before the run, the same checks: empty when every one can be written.
std::string UnplannedPreviewProblem(const BatchOptions& o, const std::vector<std::string>& files) {
  const std::vector<std::string> planned = PlannedPreviewFiles(o);
  const std::set<std::string> checked(planned.begin(), planned.end());
  if (std::all_of(files.begin(), files.end(), [&](const std::string& path) { return checked.count(path); })) return {};
  std::string problem = OutputThatIsAnInput(o, &files);
  if (!problem.empty()) problem += ": would overwrite an input of this run";
  if (problem.empty()) problem = OutputsThatCollide(o, &files);
  if (problem.empty()) problem = OutputCreationProblem(o, &files);
  if (problem.empty()) return {};
  return o.preview + ": not written: the compressed program plays at delay " +
         std::to_string(LastCompressedOutcome().delay) + ", so the preview has " + std::to_string(files.size()) +
         " files; " + problem;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The line is written from the thread that follows the training while the training runs, so it reads only
// atomics and the status fields.
void ProgressLine(std::ostream& out, const RunRange& range, int64_t iterations, double elapsed,
                  const BatchOptions& o) {
  int64_t error = CurrentError.load();
  out << "\rIterations " << iterations << "  Errorvalue " << error << "  Pixel Error "
      << PixelErrorText(error, range.count, range.colour) << "  "
      << int64_t(elapsed > 0 ? double(iterations) / elapsed : 0) << " it/s";
  if (o.seconds) out << "  " << int64_t(std::max(0.0, *o.seconds - elapsed)) << " s left";
  out << "   " << std::flush;
}

}  // namespace

std::string BatchOptimizedName(const BatchOptions& o) { return o.writeRaw ? o.output + ".optimized" : o.output; }

std::vector<std::string> PlannedBatchOutputs(const BatchOptions& o) { return PlannedPaths(o, nullptr); }

bool ReportGoesToStandardOutput(const BatchOptions& o) { return o.report == "-" || o.report == "/dev/stdout"; }

ConvPage BatchPage(BatchMode mode) {
  switch (mode) {
    case BatchMode::Mcol4: return ConvPage::Mcol4;
    case BatchMode::Mcol: return ConvPage::Mcol;
    case BatchMode::Hires: return ConvPage::Hires;
    case BatchMode::Bitmap: return ConvPage::Bitmap;
  }
  return ConvPage::Hires;
}

std::string LoadBatchInputs(const BatchOptions& o, BatchRecord* record) {
  ImportScale = o.scale;
  int startFrame = 0, startMilliseconds = -1;
  if (!o.clipStart.empty()) ParseClipStart(o.clipStart, startFrame, startMilliseconds);
  ClipStartFrame = startFrame;
  ClipStartMilliseconds = startMilliseconds;
  ClipFrames = o.clipFrames.value_or(0);
  SetColourModeControl(o.colour);
  SetFrameAmountControl(1);
  SetStartFrameControl(o.startFrame);
  int loaded = 0;
  if (IsClipRun(o)) {
    SetFrameAmountControl(o.frameAmount.value_or(257 - o.startFrame));
    SourceLoaded = 1;
    std::string problem;
    int clipFrames = 0;
    std::pair<int, int> size;
    loaded = LoadAviFile(o.inputs[0], &problem, &clipFrames, &size);
    if (loaded == 0) return ReadError(o.inputs[0], problem.empty() ? "no decodable video frame" : problem);
    // An import that stopped early would train and save a shorter animation than asked for.
    if (!problem.empty())
      return o.inputs[0] + ": the import stopped after " + std::to_string(loaded) + " frames: " + problem;
    if (record) {
      record->inputs.push_back({o.inputs[0], loaded});
      if (clipFrames > loaded)
        record->notes.push_back(o.inputs[0] + ": " + std::to_string(loaded) + " of the clip's " +
                                std::to_string(clipFrames) + " frames were loaded (frames " +
                                std::to_string(o.startFrame) + ".." + std::to_string(o.startFrame + loaded - 1) + ")" +
                                (o.clipStart.empty() ? "" : ", from --clip-start " + o.clipStart));
      if (o.scale == int(PictureScale::TopLeft) && size.first > 0 && size != std::pair<int, int>(FrameWidth, FrameHeight))
        record->notes.push_back(o.inputs[0] + ": " + std::to_string(size.first) + " x " + std::to_string(size.second) +
                                " frames, their top-left 320 x 200 used (--scale fit or fill scales them)");
    }
  } else {
    SourceLoaded = 1;
    for (const std::string& path : o.inputs) {
      SetStartFrameControl(o.startFrame + loaded);
      bool damaged = false;
      std::pair<int, int> size;
      std::string tooLarge;
      if (!LoadImageFile(path, &damaged, &size, &tooLarge))
        return ReadError(path, tooLarge.empty() ? "not a readable BMP, PNG or JPEG picture" : tooLarge);
      if (record) {
        record->inputs.push_back({path, 1});
        // The user may not know that the frame holds only a corner of the picture, or that it is on black.
        if (o.scale == int(PictureScale::TopLeft) && size != std::pair<int, int>(FrameWidth, FrameHeight))
          record->notes.push_back(path + ": " + std::to_string(size.first) + " x " + std::to_string(size.second) +
                                  " pixels, its top-left 320 x 200 used (--scale fit or fill scales it)");
        if (damaged)
          record->warnings.push_back(path + ": damaged: the file ends early or its decoder complained; frame " +
                                     std::to_string(o.startFrame + loaded) + " holds what could be read");
      }
      ++loaded;
    }
    SetStartFrameControl(o.startFrame);
  }
  SetFrameAmountControl(o.frameAmount ? std::min(*o.frameAmount, loaded) : loaded);
  SetFrameControl(o.startFrame);
  return {};
}

void ApplyTrainingSettings(const BatchOptions& o) { ApplySettingsToState(o); }

std::string ApplyWeightsAndSourceOperations(const BatchOptions& o, BatchRecord* record) {
  if (!o.mask.empty()) {
    SetUseWeightingControl(true);
    SetMultipleMasksControl(o.multipleMasks != 0);
    bool ok = o.multipleMasks ? LoadMultipleMaskFile(o.mask) : LoadSingleMaskFile(o.mask);
    if (!ok) return ReadError(o.mask, "not a readable mask");
  }
  if (o.motionFreeze) {
    SetMotionstatControl(*o.motionFreeze);
    PressGo();
  }
  if (o.convertFeedback) PressConvertFeedback();
  if (o.codebook.empty()) return {};
  std::pair<int, int> size;
  bool damaged = false;
  if (!LoadCodebookFile(o.codebook, &size, &damaged)) return ReadError(o.codebook, "not a readable codebook picture");
  if (record) {
    // Any picture loads as a codebook, so a clip frame or photo given by mistake would convert without a word.
    if (size != std::pair<int, int>(CodebookGridSide, CodebookGridSide))
      record->notes.push_back(o.codebook + ": " + std::to_string(size.first) + " x " + std::to_string(size.second) +
                              " pixels, not a codebook picture (" + std::to_string(CodebookGridSide) + " x " +
                              std::to_string(CodebookGridSide) + ", as --codebook-picture writes it); its entries " +
                              "were read from its top-left corner");
    if (damaged)
      record->warnings.push_back(o.codebook + ": damaged: the file ends early or its decoder complained; the " +
                                 "codebook holds what could be read");
  }
  return {};
}

void TrainBatch(const BatchOptions& o, std::ostream& progress, BatchRecord* record) {
  const unsigned long long seed = o.seed ? *o.seed : std::random_device{}();
  SeedRandom(seed);
  Running = 1;
  ContinueRun = 0;
  // The bounds hold inside every step, from the first codebook on; a search step's passes count as iterations.
  SetRunBounds(o.iterations ? *o.iterations : -1, o.seconds ? *o.seconds : -1);
  const auto start = std::chrono::steady_clock::now();
  const RunRange range = RangeFromSettings();  // the range BeginRun takes
  // The progress line goes on during the start-up steps and inside long steps, written from their progress.
  std::atomic<bool> training{true};
  std::thread line;
  if (!o.quiet)
    line = std::thread([&] {
      while (training.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!training.load()) break;
        ProgressLine(progress, range, IterationCount.load(), Seconds(start), o);
      }
    });
  BeginRun();
  auto lastStep = start;
  double elapsed = 0;
  bool converged = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    elapsed = std::chrono::duration<double>(now - start).count();
    if (RunBoundReached() || BatchSignal.load()) break;
    if (record && now - lastStep > std::chrono::milliseconds(250)) {
      record->steps.push_back({IterationCount.load(), elapsed, CurrentError.load()});
      lastStep = now;
    }
    if (RunIteration()) {
      converged = !BatchSignal.load();
      elapsed = Seconds(start);
      break;
    }
  }
  training.store(false);
  if (line.joinable()) line.join();
  const int64_t done = IterationCount.load();
  if (!o.quiet) {
    ProgressLine(progress, range, done, elapsed, o);
    progress << "\n";
  }
  if (record) {
    record->steps.push_back({done, elapsed, CurrentError.load()});
    record->seed = seed;
    record->trainingSeconds = elapsed;
    if (converged) record->notes.push_back(StatusField(StatusMessages));
  }
  EndRun();
  ClearRunBounds();
}

std::string ConvertBatch(const BatchOptions& o, std::vector<std::string>* notes) {
  if (!OpenConversion()) return "the conversion could not start: " + StatusField(StatusMessages);
  const ConvPage page = BatchPage(o.mode);
  ApplySettingsToPage(o, page);
  // After every other setting of the page: the player's timing depends on them.
  if (o.delay == AutoDelay) {
    const std::string note = SetDelayFromClip(page);
    if (notes && !note.empty()) notes->push_back(o.output + ": --delay auto: " + note);
  }
  ProcessConversionPage(page);
  return {};
}

int BestSchemeBySize(bool allowWrap, std::vector<int64_t>* sizes) {
  std::vector<int64_t> bytes(CompressionSchemeCount);
  const int64_t frames = std::clamp(FrameCount.load(), 1, MaxFrames);
  int best = 0;
  for (int method = 0; method < CompressionSchemeCount; ++method) {
    SelectCompressionMethod(method);
    // "No compression" writes the maps as they are, a byte per cell; a stream whose offsets wrap is refused
    // unless the user allows it, so it is not chosen then.
    bytes[method] = method == 0 ? frames * CellsPerFrame : int64_t(CompressedSize);
    const bool writable = method == 0 || allowWrap || !CompressedOffsetsWrap();
    if (writable && bytes[method] < bytes[best]) best = method;
  }
  if (sizes) *sizes = bytes;
  return best;
}

namespace {

// A longer numbered sequence written before under the same names keeps its later files (from `next` on), which a
// player of the numbered files would show after this run's: they are not removed (they may be the user's), but
// named in a note.
void NoteEarlierSequenceLeft(const std::function<std::string(int)>& nameAt, int next, const char* noun,
                             std::vector<std::string>& notes) {
  int left = next;
  std::error_code ec;
  while (left < next + 100000 && fs::is_regular_file(nameAt(left), ec)) ++left;
  if (left == next) return;
  const bool several = left > next + 1;
  notes.push_back(nameAt(next) + (several ? ".." + nameAt(left - 1) : "") + ": " + std::to_string(left - next) +
                  " " + noun + (several ? "s" : "") + " of an earlier, longer sequence left after this one's last, " +
                  nameAt(next - 1) + "; remove them before playing the sequence");
}

}  // namespace

std::string WriteBatchOutputs(const BatchOptions& o, std::vector<std::string>& written,
                              std::vector<std::string>* notes, std::vector<int64_t>* schemeSizes) {
  std::string problem = DirectoryProblem(o.output);
  if (!problem.empty()) return problem;
  const std::map<std::string, fs::file_time_type> before = OutputFiles(o.output);
  std::vector<std::string> failures;
  auto judge = [&](SaveReport report) {
    if (BatchSaveReportHook) BatchSaveReportHook(report);
    for (const std::string& text : FailureTexts(report, o.output)) failures.push_back(text);
    if (notes && !report.note.empty())
      notes->push_back((report.saved.empty() ? o.output : report.saved.front().path) + ": " + report.note);
  };
  const ConvPage page = BatchPage(o.mode);
  if (o.writeRaw) {
    judge(WriteConversionSave(page, ConvSaveCodebook, o.output));
    judge(WriteConversionSave(page, ConvSaveVqStream, o.output));
  }
  bool programWritten = false;
  auto judgeProgram = [&](SaveReport report) {
    programWritten = !report.Failed() && !report.saved.empty();
    judge(std::move(report));
  };
  if (o.writePrg) judgeProgram(WriteConversionSave(page, ConvSavePrg, o.output));
  if (o.writeCompressedPrg) judgeProgram(WriteConversionSave(page, ConvSaveCompressedPrg, o.output));
  bool diskWritten = false;
  if (!o.d64.empty()) {
    if (programWritten) {
      SaveReport disk = WriteD64File(o.d64, {o.output + ".prg"});
      diskWritten = !disk.Failed();
      judge(std::move(disk));
    } else {
      failures.push_back(o.d64 + ": not written: the program file it would hold was not written");
    }
  }
  if (o.writeOptimized) {
    OpenCompression();
    std::vector<int64_t> sizes;
    const int best = BestSchemeBySize(o.allowWrap != 0, &sizes);
    if (schemeSizes) *schemeSizes = sizes;
    const int scheme = o.scheme == BestScheme ? best : o.scheme;
    if (notes && o.scheme == BestScheme)
      notes->push_back(o.output + ": --scheme best chose " + BatchChoiceWord("scheme", scheme) + ", " +
                       std::to_string(sizes[scheme]) + " bytes");
    SelectCompressionMethod(scheme);
    if (scheme != 0 && CompressedOffsetsWrap() && !o.allowWrap) {
      // The player could not find the later frames: nothing of the optimized save is written.
      failures.push_back(BatchOptimizedName(o) + ".LUTCOMP.raw: not saved: the compressed maps take " +
                         std::to_string(CompressedSize) + " bytes, and offsets past 65,535 wrap, so later frames' " +
                         "offsets are ambiguous (--allow-wrap writes them anyway)");
    } else {
      judge(WriteOptimizedCodebook(BatchOptimizedName(o)));
      judge(WriteOptimizedFrames(BatchOptimizedName(o)));
    }
  }
  if (o.writeCodebookPicture && !SaveCodebookFile(o.output)) failures.push_back(StatusField(StatusMessages));
  if (o.writeVqStream) {
    const int first = FirstFrame.load(), written = SaveVqImageStreamFiles(o.output);
    if (written < FrameCount.load())
      failures.push_back(StatusField(StatusMessages));
    else if (notes && written > 0)
      NoteEarlierSequenceLeft([&](int i) { return VqStreamFileName(o.output, i); }, first + written, "frame", *notes);
  }
  // Files whose names need not start with OUT.: the preview's and the disk image.
  std::vector<std::string> named;
  if (!o.preview.empty()) {
    // With the compressed program written, the preview plays what it holds (ShownPlayer), at the delay written.
    if (std::string problem = UnplannedPreviewProblem(o, PreviewFiles(o.preview)); !problem.empty()) {
      failures.push_back(problem);
    } else {
      const std::string target = PreviewTarget(o.preview);
      PreviewOutcome outcome = WritePreview(target);
      if (!outcome.failure.empty()) failures.push_back(outcome.failure);
      named = outcome.written;
      if (notes && outcome.failure.empty() && !named.empty() && PreviewFormatOf(target) == PreviewFormat::PngSequence)
        NoteEarlierSequenceLeft([&](int i) { return PngSequenceName(target, i); }, int(named.size()), "picture",
                                *notes);
    }
  }

  for (const auto& [path, time] : OutputFiles(o.output)) {
    auto old = before.find(path);
    if (old == before.end() || old->second != time) written.push_back(path);
  }
  if (diskWritten) named.push_back(o.d64);
  for (const std::string& path : named) {
    std::error_code ec;
    auto same = [&](const std::string& listed) { return fs::equivalent(listed, path, ec); };
    if (std::none_of(written.begin(), written.end(), same)) written.push_back(path);
  }
  std::string text;
  for (size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
  return text;
}

namespace {

// Writes the report when one was asked for; a report that cannot be written fails the run.
int FinishBatch(const BatchOptions& o, BatchRecord& record, std::ostream& progress, std::ostream& summary,
                std::chrono::steady_clock::time_point start) {
  record.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ReportGoesToStandardOutput(o)) {
    summary << BatchReportJson(o, record) << std::flush;
    if (!summary && record.error.empty()) record.error = "the report could not be written to standard output";
  } else if (!o.report.empty()) {
    const std::string failure = WriteBatchReport(o.report, BatchReportJson(o, record));
    if (!failure.empty() && record.error.empty()) record.error = o.report + ": " + failure;
  }
  if (record.error.empty()) return 0;
  progress << "pelkora-batch: " << record.error << "\n";
  return record.signal ? 128 + record.signal : 1;
}

// True when a signal asked the run to end; the record's error then says so (before any other error).
bool Signalled(BatchRecord& record) {
  const int signal = BatchSignal.load();
  if (!signal) return false;
  if (!record.signal) {
    record.signal = signal;
    const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
    record.error = std::string("ended by ") + name + " (signal " + std::to_string(signal) + ")" +
                   (record.error.empty() ? "" : "; " + record.error);
  }
  return true;
}

// Keeps the files that are on disk now as regular files: the summary and the report list what is there.
void KeepFilesOnDisk(std::vector<std::string>& written) {
  std::erase_if(written, [](const std::string& path) {
    std::error_code ec;
    return !fs::is_regular_file(path, ec);
  });
}

}  // namespace

int RunBatch(const BatchOptions& o, std::ostream& progress, std::ostream& summary) {
  const auto start = std::chrono::steady_clock::now();
  if (std::string path = OutputThatIsAnInput(o); !path.empty()) {
    progress << "pelkora-batch: " << path << ": would overwrite an input of this run; choose another -o name\n";
    return 2;
  }
  if (std::string collision = OutputsThatCollide(o); !collision.empty()) {
    progress << "pelkora-batch: " << collision << "\n";
    return 2;
  }
  BatchRecord record;
  if (!o.writePrg && !o.writeCompressedPrg && !o.writeRaw && !o.writeOptimized && !o.writeCodebookPicture &&
      !o.writeVqStream && o.preview.empty() && o.report.empty()) {
    record.warnings.push_back(
        "no output option (--prg, --compressed-prg, --raw, --optimized, --codebook-picture, --vq-stream, "
        "--preview, --report) was given: this run trains and converts but writes nothing");
    if (!o.quiet) progress << "pelkora-batch: " << record.warnings.back() << "\n";
  }
  record.error = OutputCreationProblem(o);
  if (record.error.empty()) record.error = LoadBatchInputs(o, &record);
  if (record.error.empty()) {
    ApplyTrainingSettings(o);
    record.error = ApplyWeightsAndSourceOperations(o, &record);
  }
  if (!record.error.empty() || Signalled(record)) return FinishBatch(o, record, progress, summary, start);
  // A given codebook is converted as it is: no run starts, so nothing reseeds or trains it.
  if (o.codebook.empty()) TrainBatch(o, progress, &record);
  record.iterations = o.codebook.empty() ? LastRunIterations() : 0;
  record.trainingPool = TrainingPoolCount.load();
  if (Signalled(record)) return FinishBatch(o, record, progress, summary, start);
  record.error = ConvertBatch(o, &record.notes);
  if (record.error.empty()) record.rendition = ProcessedRenditionError();
  // The conversion re-matched the range, so CellError holds the final codebook's errors, unless "Hold cells"
  // kept some cells on the previous frame's code: then the error is that of the held maps.
  if (HeldMapsError() >= 0) {
    record.finalError = HeldMapsError();
  } else {
    for (int f = FirstFrame.load(); f < FirstFrame.load() + FrameCount.load(); ++f)
      for (int i = 0; i < CellsPerFrame; ++i) record.finalError += CellError[int64_t(f) * CellsPerFrame + i];
  }
  PreviewProgress = [&progress, &o](int done, int total) {
    if (!o.quiet) progress << "\rPreview " << done << "/" << total << (done == total ? "\n" : "") << std::flush;
    return BatchSignal.load() == 0;
  };
  if (record.error.empty() && !Signalled(record)) record.error = WriteBatchOutputs(o, record.written, &record.notes, &record.schemeSizes);
  PreviewProgress = nullptr;
  Signalled(record);
  if (o.writeCompressedPrg && LastCompressedOutcome().planned) {
    const CompressedOutcome& c = LastCompressedOutcome();
    record.compressed = BatchRecord::Compressed{c.frames, c.total, c.delay, c.leastDelay, c.note};
  }
  KeepFilesOnDisk(record.written);
  std::ostream& lines = ReportGoesToStandardOutput(o) ? progress : summary;
  lines << "frames " << FrameCount.load() << ", training pool " << record.trainingPool << " blocks, "
        << record.iterations << " iterations, final error " << record.finalError << "\n";
  for (const std::string& path : record.written) {
    std::error_code ec;
    lines << "  " << path << "  " << fs::file_size(path, ec) << " bytes\n";
  }
  if (!record.schemeSizes.empty()) {
    lines << "  optimized frames by scheme:";
    for (size_t m = 0; m < record.schemeSizes.size(); ++m)
      lines << (m ? ", " : " ") << BatchChoiceWord("scheme", int(m)) << " " << record.schemeSizes[m];
    lines << " bytes\n";
  }
  for (const std::string& note : record.notes) lines << "  note: " << note << "\n";
  for (const std::string& warning : record.warnings) lines << "  warning: " << warning << "\n";
  return FinishBatch(o, record, progress, summary, start);
}
