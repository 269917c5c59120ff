// The batch command against the windows: the same seed, settings and iteration count must give byte-identical
// files whether RunBatch writes them or the steps are driven through the windows' own procedures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/batch.h"
#include "app/main_controls.h"
#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "c64/conversion_state.h"
#include "c64/player_images.h"
#include "c64/player_timing.h"
#include "c64/preview_export.h"
#include "compression/codebook_optimization.h"
#include "compression/compression.h"
#include "compression/compression_state.h"
#include "compression/schemes.h"
#include "core/status.h"
#include "media/avi_import.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "platform/file_writes.h"
#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "platform/requesters.h"
#include "support/disk_reader.h"
#include "support/media_fixtures.h"
#include "support/state_fixture.h"

namespace fs = std::filesystem;

namespace {

// A picture with soft gradients, hard edges and a few flat areas, so every mode has something to fit.
std::string WriteFixturePicture(const fs::path& dir, const std::string& name, int variant) {
  Picture p{FrameWidth, FrameHeight, std::vector<uint32_t>(FramePixels)};
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) {
      // Red reaches 255 at x = 319 and green at y = 199. Blue is 200 or 40 in tiles of 40 by 25
      // pixels, and an odd variant swaps the two values, so pictures made with 0 and 1 differ in
      // blue outside their discs.
      int r = (x * 255) / 319, g = (y * 255) / 199, b = ((x / 40 + y / 25 + variant) % 2) ? 200 : 40;
      // A light grey disc of radius 50 (2500 is 50 squared) overrides the gradients. Its centre
      // moves 8 pixels per variant, from x = 160 for variant 0 to x = 168 for variant 1.
      if ((x - 160 - variant * 8) * (x - 160 - variant * 8) + (y - 100) * (y - 100) < 2500) r = g = b = 230;
      p.pixels[y * FrameWidth + x] = RgbWord(r, g, b);
    }
  std::string path = (dir / name).string();
  // The check is an EXPECT because ASSERT can only be used in functions returning void. The same
  // writer serves every name, including the one ending in .png further down.
  EXPECT_TRUE(SaveBmp24(path, p));
  return path;
}

// Maps each file name, without its directory, to the file's whole content. Two output directories
// can then be compared with ==, whatever order the directory iteration gives.
std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    // Streaming an empty file sets the fail bit of bytes, but str() still returns an empty string,
    // so empty files get an entry too.
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

// Gives each test its own tree: in for source pictures, batch for what RunBatch writes and windows
// for what the windows' procedures write. Both sides can use the same base name without
// overwriting each other.
class BatchRun : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // The process id keeps test programs running at the same time apart. The remove_all after it
    // clears a tree left by an earlier process that had the same id.
    root = fs::temp_directory_path() / ("pelkora-batch-test-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "in");
    fs::create_directories(root / "batch");
    fs::create_directories(root / "windows");
  }
  void TearDown() override {
    // The requesters installed by tests are globals that outlive the test body, so they are
    // dropped here, which also covers a test that ended early at a failed ASSERT.
    InstallRequester(nullptr);
    fs::remove_all(root);
  }
  fs::path root;
};

// Parses arguments that are expected to be valid. If they are refused, the parser's message is
// reported and default options are returned, so callers never dereference an empty optional.
BatchOptions Options(const std::vector<std::string>& extra) {
  BatchParse p = ParseBatchOptions(extra);
  EXPECT_TRUE(p.options) << p.error;
  return p.options.value_or(BatchOptions{});
}

// The windows' road for the same settings: main window controls, one run stopped after `iterations`, the
// conversion window's page, its save buttons, and the compression window.
void DriveWindows(const std::vector<std::string>& pictures, ConvPage page, const std::vector<std::pair<ConvField, int>>&
                  pageSettings, int iterations, int colour, const std::string& out) {
  SetColourModeControl(colour);
  for (size_t i = 0; i < pictures.size(); ++i) {
    SetStartFrameControl(int(i) + 1);
    ASSERT_TRUE(LoadImageFile(pictures[i]));
  }
  SetStartFrameControl(1);
  SetFrameAmountControl(int(pictures.size()));
  SetBlockAmountControl(32);
  SetUpdateIntervalControl(100);
  SeedRandom(7);
  Running = 1;
  ContinueRun = 0;
  BeginRun();
  RunIterations(iterations);
  EndRun();
  ASSERT_TRUE(OpenConversion());
  for (auto [field, value] : pageSettings) SetConversionSetting(page, field, value);
  ProcessConversionPage(page);
  InstallRequester([out](const RequesterCall&) { return std::optional<std::string>(out); });
  SaveConversionPage(page, ConvSaveCodebook);
  SaveConversionPage(page, ConvSaveVqStream);
  SaveConversionPage(page, ConvSavePrg);
}

struct ModeCase {
  const char* mode;
  ConvPage page;
  std::vector<std::string> flags;
  std::vector<std::pair<ConvField, int>> settings;
  int colour;
};

}  // namespace

TEST_F(BatchRun, EveryModeWritesWhatTheWindowsWrite) {
  const std::vector<ModeCase> cases = {
      {"mcol4", ConvPage::Mcol4, {"--interlace"}, {{ConvField::Interlace, 1}}, 0},
      {"mcol4", ConvPage::Mcol4, {"--dither-kind", "centred"}, {{ConvField::DitherKind, 3}}, 0},
      {"mcol", ConvPage::Mcol, {"--delay", "4"}, {{ConvField::FrameDelay, 4}}, 1},
      {"mcol", ConvPage::Mcol, {"--registers", "6,14,0", "--no-full-quantize"},
       {{ConvField::ManualRegisters, 1}, {ConvField::D022, 6}, {ConvField::D023, 14}, {ConvField::FullQuantize, 0}},
       1},
      {"hires", ConvPage::Hires, {"--no-two-colour", "--dither-kind", "diffusion"},
       {{ConvField::TwoColour, 0}, {ConvField::DitherKind, 2}}, 1},
      {"bitmap", ConvPage::Bitmap, {"--bitmap-hires", "--force-d021", "6"},
       {{ConvField::Hires, 1}, {ConvField::ForceD021, 1}, {ConvField::ForcedD021, 6}}, 1},
  };
  std::vector<std::string> pictures = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                       WriteFixturePicture(root / "in", "b.bmp", 1)};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(root / "batch");
    fs::remove_all(root / "windows");
    fs::create_directories(root / "batch");
    fs::create_directories(root / "windows");

    ResetState();
    std::vector<std::string> args = pictures;
    std::vector<std::string> rest = {"-o", (root / "batch" / "clip").string(), "--mode", c.mode, "--iterations",
                                     "300", "--seed", "7", "--block-amount", "32", "--update-interval", "100",
                                     "--prg", "--raw", "--quiet", c.colour ? "--color" : "--grayscale"};
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::ostringstream progress, summary;
    ASSERT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();

    ResetState();
    DriveWindows(pictures, c.page, c.settings, 300, c.colour, (root / "windows" / "clip").string());

    auto batchFiles = FilesIn(root / "batch"), windowFiles = FilesIn(root / "windows");
    ASSERT_FALSE(batchFiles.empty());
    EXPECT_TRUE(batchFiles.count("clip.prg"));
    ASSERT_EQ(batchFiles.size(), windowFiles.size());
    for (const auto& [name, bytes] : batchFiles) {
      ASSERT_TRUE(windowFiles.count(name)) << name;
      EXPECT_TRUE(windowFiles[name] == bytes) << name << " differs";
      EXPECT_NE(summary.str().find(name), std::string::npos) << "summary lists " << name;
    }
  }
}

TEST_F(BatchRun, CompressedStreamEqualsTheCompressionWindows) {
  std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--iterations", "200", "--seed", "3",
                              "--block-amount", "32", "--optimized", "--scheme", "4delta", "--quiet"}),
                     progress, summary),
            0)
      << progress.str();

  ResetState();
  SetStartFrameControl(1);
  ASSERT_TRUE(LoadImageFile(picture));
  SetBlockAmountControl(32);
  SeedRandom(3);
  Running = 1;
  BeginRun();
  RunIterations(200);
  EndRun();
  ASSERT_TRUE(OpenConversion());
  ProcessConversionPage(ConvPage::Hires);
  OpenCompression();
  SelectCompressionMethod(4);
  std::string out = (root / "windows" / "c").string();
  InstallRequester([out](const RequesterCall&) { return std::optional<std::string>(out); });
  SaveOptimizedCodebook();
  SaveOptimizedFrames();

  auto batchFiles = FilesIn(root / "batch"), windowFiles = FilesIn(root / "windows");
  EXPECT_TRUE(batchFiles.count("c.LUTCOMP.raw"));
  EXPECT_EQ(batchFiles, windowFiles);
}

// A compressed save that refuses fails the run, whether the refusal comes from the save's own check (the maps
// changed after compressing, so the stream no longer decodes back) or is put into its report.
TEST_F(BatchRun, ARefusedCompressedSaveFailsWithStatusOne) {
  std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  // Tells the two compressed saves apart by the first path saved. A report that saved nothing
  // counts as not being the codebook save.
  auto isCodebookSave = [](const SaveReport& r) {
    return !r.saved.empty() && r.saved[0].path.find(".LUTCOMP.raw") == std::string::npos;
  };
  // The hook gets each save report by reference. The first case replaces the report of the frames
  // save with a refusal. The second waits for the codebook save and then flips the lowest bit of
  // one map entry, so the frames save that follows meets a changed map. This relies on the
  // codebook being saved first.
  const std::vector<std::pair<const char*, std::function<void(SaveReport&)>>> cases = {
      {"report",
       [&](SaveReport& r) {
         if (!isCodebookSave(r)) r = SaveReport{{}, {}, "the compressed frames do not decode back (injected)", ""};
       }},
      {"stream check",
       [&](SaveReport& r) {
         if (isCodebookSave(r)) OptimizedMap[5] ^= 1;
       }},
  };
  for (const auto& [name, hook] : cases) {
    SCOPED_TRACE(name);
    ResetState();
    // Emptied for each case, so the check after the loop sees only what the last case, the stream
    // check, left behind.
    fs::remove_all(root / "batch");
    fs::create_directories(root / "batch");
    BatchSaveReportHook = hook;
    std::ostringstream progress, summary;
    // The status is stored and not asserted in place, so that the global hook is cleared before
    // any check and cannot reach a later test.
    const int status = RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--iterations", "50",
                                         "--seed", "3", "--block-amount", "32", "--optimized", "--scheme", "4delta",
                                         "--quiet"}),
                                progress, summary);
    BatchSaveReportHook = nullptr;
    EXPECT_EQ(status, 1) << progress.str();
    // One text serves both cases, because the injected message starts with the same words as the
    // one from the save's own check.
    EXPECT_NE(progress.str().find("not saved: the compressed frames do not decode back"), std::string::npos)
        << progress.str();
  }
  EXPECT_FALSE(fs::exists(root / "batch" / "c.LUTCOMP.raw")) << "the stream check, run last, writes nothing";
}

TEST_F(BatchRun, UnreadableInputsAndUnwritableOutputsFailWithStatusOne) {
  std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  std::string garbage = (root / "in" / "garbage.png").string();
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // run tries to decode it. This input exists but is no picture, unlike the missing ones.
  std::ofstream(garbage) << "not a picture";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{(root / "in" / "missing.png").string(), "-o", (root / "batch" / "x").string()}, "missing.png"},
      {{garbage, "-o", (root / "batch" / "x").string()}, "garbage.png"},
      {{(root / "in" / "missing.avi").string(), "-o", (root / "batch" / "x").string()}, "missing.avi"},
      {{picture, "-o", (root / "nowhere" / "x").string(), "--prg"}, "nowhere"},
  };
  for (const Case& c : cases) {
    ResetState();
    std::vector<std::string> args = c.args;
    // Added to each case to complete the command line and to keep any training that does start
    // very short.
    for (const char* a : {"--iterations", "3", "--block-amount", "8", "--quiet"}) args.push_back(a);
    std::ostringstream progress, summary;
    EXPECT_EQ(RunBatch(Options(args), progress, summary), 1) << c.message;
    EXPECT_NE(progress.str().find(c.message), std::string::npos) << progress.str();
  }
  EXPECT_TRUE(fs::is_empty(root / "batch"));
}

namespace {

// A missing or malformed file gives an empty object, so the problem shows up as failed value
// checks in the test and not as a crash.
QJsonObject ReadJson(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return QJsonDocument::fromJson(QByteArray::fromStdString(bytes.str())).object();
}

// sha256sum's digest of a file, independent of the program's own hashing.
std::string Sha256Sum(const fs::path& path) {
  FILE* out = popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  // Room for the 64 hex digits of a SHA-256 digest and the terminating zero. The read takes at
  // most 64 characters and leaves the file name that sha256sum prints after them. If nothing can
  // be read, the result is empty and matches no digest.
  char digest[65] = {};
  if (!out) return {};
  if (fscanf(out, "%64s", digest) != 1) digest[0] = 0;
  pclose(out);
  return digest;
}

}  // namespace

// The report of a quiet run: both inputs with one frame each, the defaults among the settings, the error of every
// progress step ending at the iteration count, and exactly the files on disk (the preview once, though it is
// also named like the other outputs) with their sizes and digests. A run
// whose outputs fail still writes its report, naming the failure.
TEST_F(BatchRun, ReportListsInputsSettingsProgressAndFiles) {
  std::vector<std::string> args = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                   WriteFixturePicture(root / "in", "b.bmp", 1)};
  const std::string report = (root / "report.json").string();
  for (const char* a : {"-o", "", "--iterations", "150", "--block-amount", "16", "--mode", "mcol", "--prg", "--raw",
                        "--quiet", "--seed", "5", "--preview", "", "--report", ""})
    args.push_back(a);
  args[3] = (root / "batch" / "clip").string();
  args[args.size() - 3] = (root / "batch" / "clip.mp4").string();
  args.back() = report;
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();
  EXPECT_EQ(progress.str(), "");

  const QJsonObject json = ReadJson(report);
  const QJsonArray inputs = json["inputs"].toArray();
  ASSERT_EQ(inputs.size(), 2);
  EXPECT_EQ(inputs[1].toObject()["path"].toString().toStdString(), args[1]);
  EXPECT_EQ(inputs[1].toObject()["frames"].toInt(), 1);
  const QJsonObject settings = json["settings"].toObject();
  EXPECT_EQ(settings["training"].toObject()["block_amount"].toInt(), 16);
  EXPECT_EQ(settings["training"].toObject()["contrast"].toInt(), 100);
  EXPECT_EQ(settings["training"].toObject()["seed"].toString(), "5");
  EXPECT_EQ(settings["conversion"].toObject()["mode"].toString(), "mcol");
  EXPECT_EQ(settings["conversion"].toObject()["FrameDelay"].toInt(), 3);
  EXPECT_EQ(settings["conversion"].toObject()["FullQuantize"].toInt(), 1);
  EXPECT_FALSE(settings["conversion"].toObject().contains("TwoColour")) << "not a field of the mcol page";
  EXPECT_EQ(json["iterations"].toInteger(), 150);
  EXPECT_GT(json["training_pool"].toInt(), 0);
  const QJsonArray steps = json["progress"].toArray();
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_EQ(steps.last().toObject()["iterations"].toInteger(), 150);
  EXPECT_EQ(steps.last().toObject()["error"].toInteger(), json["final_error"].toInteger())
      << "the conversion's re-match of the final codebook gives the training's final error";
  const QJsonObject rendition = json["rendition_error"].toObject();
  EXPECT_EQ(rendition["frames"].toInt(), ProcessedRenditionError().frames);
  EXPECT_GT(rendition["frames"].toInt(), 0);
  EXPECT_DOUBLE_EQ(rendition["brightness"].toDouble(), ProcessedRenditionError().brightness);
  EXPECT_DOUBLE_EQ(rendition["colour"].toDouble(), ProcessedRenditionError().colour);
  EXPECT_GT(rendition["colour"].toDouble(), 0) << "a coarse clip is not shown exactly";
  EXPECT_TRUE(json["error"].isNull());

  EXPECT_TRUE(fs::exists(root / "batch" / "clip.mp4"));
  std::map<std::string, QJsonObject> listed;
  for (const QJsonValue& f : json["files"].toArray())
    listed[f.toObject()["path"].toString().toStdString()] = f.toObject();
  const auto onDisk = FilesIn(root / "batch");
  ASSERT_EQ(listed.size(), onDisk.size());
  for (const auto& [name, bytes] : onDisk) {
    const fs::path path = root / "batch" / name;
    ASSERT_TRUE(listed.count(path.string())) << name;
    EXPECT_EQ(listed[path.string()]["size"].toInteger(), qint64(bytes.size())) << name;
    EXPECT_EQ(listed[path.string()]["sha256"].toString().toStdString(), Sha256Sum(path)) << name;
  }

  ResetState();
  args[3] = (root / "nowhere" / "clip").string();
  EXPECT_EQ(RunBatch(Options(args), progress, summary), 1);
  const QJsonObject failed = ReadJson(report);
  EXPECT_NE(failed["error"].toString().toStdString().find("nowhere"), std::string::npos);
  EXPECT_TRUE(failed["files"].toArray().isEmpty());
}

// Every file the run would write is compared with its inputs before anything is loaded: the same file under
// its own name, through a linked directory or a hard link, and the mask.
TEST_F(BatchRun, AnOutputThatIsAnInputIsAUsageErrorAndTouchesNothing) {
  std::vector<std::string> photos = {WriteFixturePicture(root / "in", "show.1.bmp", 0),
                                     WriteFixturePicture(root / "in", "show.2.bmp", 1)};
  fs::create_directory_symlink(root / "in", root / "linked");
  // A hard link is a second name for the same file, which comparing resolved paths cannot reveal.
  // The symbolic link above covers the case that resolving does reveal.
  fs::create_hard_link(root / "in" / "show.2.bmp", root / "batch" / "copy.2.bmp");
  const std::string mask = (root / "in" / "w.codebook.bmp").string();
  std::ofstream(mask) << std::string(1000, '\1');
  // The second picture of a PNG sequence preview: one frame held 4 video frames writes shot.0001..0004.png.
  const std::string shot = WriteFixturePicture(root / "in", "shot.0002.png", 2);
  const std::map<std::string, std::string> before = FilesIn(root / "in");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  // With --vq-stream each frame goes to the output name plus its number and .bmp. The base
  // batch/copy therefore gives copy.1.bmp, which does not exist, and copy.2.bmp, which is the
  // second input under another name.
  const std::vector<Case> cases = {
      {{photos[0], photos[1], "-o", (root / "in" / "show").string(), "--vq-stream"}, "show.1.bmp"},
      {{photos[0], photos[1], "-o", (root / "linked" / "show").string(), "--vq-stream"}, "linked/show.1.bmp"},
      {{photos[0], photos[1], "-o", (root / "batch" / "copy").string(), "--vq-stream"}, "copy.2.bmp"},
      {{photos[0], "--mask", mask, "-o", (root / "in" / "w").string(), "--codebook-picture"}, "w.codebook.bmp"},
      {{shot, "-o", (root / "batch" / "x").string(), "--preview", (root / "in" / "shot.png").string()},
       "shot.0002.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    ResetState();
    std::vector<std::string> args = c.args;
    for (const char* a : {"--iterations", "3", "--block-amount", "8", "--quiet"}) args.push_back(a);
    std::ostringstream progress, summary;
    // Status 2 marks a usage error, unlike the 1 of a run that fails on its files.
    EXPECT_EQ(RunBatch(Options(args), progress, summary), 2);
    EXPECT_NE(progress.str().find(c.named), std::string::npos) << progress.str();
    const std::string text = progress.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(LoadedFrames[0], 0u) << "nothing was loaded";
  }
  // Names and contents must both be unchanged, so an input that was overwritten, removed or joined
  // by a new file is noticed.
  EXPECT_EQ(FilesIn(root / "in"), before);
}

// A missing output directory, a file where the directory should be, or a directory where a file should be:
// found before loading, so no training time is lost.
TEST_F(BatchRun, AnOutputThatCannotBeCreatedFailsBeforeLoadingAndTraining) {
  std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  std::ofstream(root / "file") << "x";
  fs::create_directory(root / "batch" / "x.prg");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(root / "missing" / "x").string(), "No such file or directory"},
      {(root / "file" / "x").string(), "Not a directory"},
      {(root / "batch" / "x").string(), "Is a directory"},
  };
  for (const auto& [output, reason] : cases) {
    SCOPED_TRACE(output);
    ResetState();
    const int64_t iterations = LastRunIterations();
    std::ostringstream progress, summary;
    EXPECT_EQ(RunBatch(Options({picture, "-o", output, "--prg", "--iterations", "50", "--quiet"}), progress, summary),
              1);
    EXPECT_NE(progress.str().find(reason), std::string::npos) << progress.str();
    // The message says which name is the directory that is missing or no directory.
    if (reason != "Is a directory") {
      EXPECT_NE(progress.str().find(": the output directory of " + output + ": "), std::string::npos)
          << progress.str();
    }
    EXPECT_EQ(LastRunIterations(), iterations) << "no training ran";
    EXPECT_EQ(LoadedFrames[0], 0u) << "nothing was loaded";
  }
}

namespace {

class NothingLost : public BatchRun {
 protected:
  // A quiet run of one picture with `extra` options; the status, and the progress and summary text.
  int Run(std::vector<std::string> extra, std::string* progressText = nullptr, std::string* summaryText = nullptr) {
    ResetState();
    std::vector<std::string> args = inputs;
    for (const char* a : {"--iterations", "3", "--block-amount", "8", "--quiet"}) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    std::ostringstream progress, summary;
    const int status = RunBatch(Options(args), progress, summary);
    if (progressText) *progressText = progress.str();
    if (summaryText) *summaryText = summary.str();
    return status;
  }
  void SetUp() override {
    BatchRun::SetUp();
    picture = WriteFixturePicture(root / "in", "a.bmp", 0);
    inputs = {picture};
  }
  std::string picture;
  std::vector<std::string> inputs;  // of Run
};

}  // namespace

// Each kind of output named like another one of the same run: refused before anything is loaded, naming both
// options, and no file is written. The last rows reach one file through another spelling and a hard link.
TEST_F(NothingLost, TwoOutputsOfOneFileAreAUsageError) {
  const std::string out = (root / "batch" / "c").string();
  std::ofstream(root / "batch" / "old.prg") << "old program";
  fs::create_hard_link(root / "batch" / "old.prg", root / "batch" / "linked.json");
  struct Case {
    std::vector<std::string> args;
    std::string options;
  };
  const std::vector<Case> cases = {
      {{"-o", out, "--prg", "--report", out + ".prg"}, "--prg and --report"},
      {{"-o", out, "--raw", "--report", out + ".LUT.raw"}, "--raw and --report"},
      {{"-o", out, "--optimized", "--report", out + ".char.raw"}, "--optimized and --report"},
      {{"-o", out, "--codebook-picture", "--report", out + ".codebook.bmp"}, "--report and --codebook-picture"},
      {{"-o", out, "--vq-stream", "--report", out + ".1.bmp"}, "--report and --vq-stream"},
      {{"-o", out, "--preview", out + "d.gif", "--report", out + "d.gif"}, "--report and --preview"},
      {{"-o", out, "--preview", out + ".png", "--report", out + ".0002.png"}, "--report and --preview"},
      {{"-o", out, "--prg", "--report", (root / "batch" / "." / "c.prg").string()}, "--prg and --report"},
      {{"-o", out, "--prg", "--d64", out + ".prg"}, "--prg and --d64"},
      {{"-o", out, "--prg", "--d64", out + ".d64", "--report", out + ".d64"}, "--d64 and --report"},
      {{"-o", (root / "batch" / "old").string(), "--prg", "--report", (root / "batch" / "linked.json").string()},
       "--prg and --report"},
  };
  const auto before = FilesIn(root / "batch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string progress;
    EXPECT_EQ(Run(c.args, &progress), 2);
    EXPECT_NE(progress.find(c.options), std::string::npos) << progress;
    EXPECT_EQ(LoadedFrames[0], 0u) << "nothing was loaded";
    EXPECT_EQ(FilesIn(root / "batch"), before);
  }
}

// Outputs that exist and are not regular files (a named pipe, a device node, a link to a pipe) are refused
// before loading and stay what they were; a link to a regular file is an ordinary output. "--report -" puts
// the JSON alone on standard output and the summary lines on the progress stream.
TEST_F(NothingLost, SpecialFilesAreNeverReplacedAndTheReportCanGoToStandardOutput) {
  const fs::path dir = root / "batch";
  ASSERT_EQ(mkfifo((dir / "pipe.prg").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe.prg", dir / "to-pipe.json");
  const bool device = mknod((dir / "null.json").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<std::pair<std::vector<std::string>, fs::path>> refused = {
      {{"-o", (dir / "pipe").string(), "--prg"}, dir / "pipe.prg"},
      {{"-o", (dir / "x").string(), "--prg", "--report", (dir / "to-pipe.json").string()}, dir / "to-pipe.json"},
      {{"-o", (dir / "x").string(), "--prg", "--d64", (dir / "to-pipe.json").string()}, dir / "to-pipe.json"},
  };
  if (device) refused.push_back({{"-o", (dir / "x").string(), "--report", (dir / "null.json").string()}, dir / "null.json"});
  for (const auto& [args, special] : refused) {
    SCOPED_TRACE(special.string());
    std::string progress;
    EXPECT_EQ(Run(args, &progress), 1);
    EXPECT_NE(progress.find("not a regular file"), std::string::npos) << progress;
    EXPECT_EQ(LoadedFrames[0], 0u) << "nothing was loaded";
    EXPECT_FALSE(fs::is_regular_file(special));
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.prg"));
  EXPECT_TRUE(fs::is_symlink(dir / "to-pipe.json"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(dir / "null.json"));
  }
  EXPECT_EQ(SaveBytesReplacing((dir / "to-pipe.json").string(), reinterpret_cast<const uint8_t*>("x"), 1),
            "not a regular file");

  std::ofstream(dir / "real.json") << "old";
  fs::create_symlink(dir / "real.json", dir / "link.json");
  EXPECT_EQ(Run({"-o", (dir / "y").string(), "--prg", "--report", (dir / "link.json").string()}), 0);
  EXPECT_FALSE(ReadJson(dir / "link.json")["files"].toArray().isEmpty());

  std::string progress, summary;
  ASSERT_EQ(Run({"-o", (dir / "z").string(), "--prg", "--report", "-"}, &progress, &summary), 0) << progress;
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(summary), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << summary;
  EXPECT_EQ(json["files"].toArray().at(0).toObject()["path"].toString().toStdString(), (dir / "z.prg").string());
  EXPECT_NE(progress.find("z.prg"), std::string::npos) << "the summary lines: " << progress;
  EXPECT_FALSE(fs::exists("-"));
}

// A clip loaded from frame 222 fits 35 of its 36 frames, and the bitmap program file holds 33 of them: both
// are said on the summary and in the report, and the run still succeeds.
TEST_F(NothingLost, TheImportsAndTheSavesNotesReachTheSummaryAndTheReport) {
  ClipRecipe recipe;
  recipe.frames = 36;
  const std::string clip = (root / "in" / "clip.avi").string();
  ASSERT_TRUE(WriteClip(clip, recipe));
  const std::string report = (root / "batch" / "r.json").string();
  ResetState();
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options({clip, "-o", (root / "batch" / "b").string(), "--mode", "bitmap", "--prg", "--start-frame",
                              "222", "--iterations", "2", "--block-amount", "8", "--quiet", "--report", report}),
                     progress, summary),
            0)
      << progress.str();
  const std::vector<std::string> notes = {"35 of the clip's 36 frames were loaded", "33 of 35 frames went into the program file"};
  const QJsonArray listed = ReadJson(report)["notes"].toArray();
  ASSERT_EQ(listed.size(), 2) << summary.str();
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NE(summary.str().find("note: " + (i ? root / "batch" / "b.prg" : fs::path(clip)).string() + ": " + notes[i]),
              std::string::npos)
        << summary.str();
    EXPECT_NE(listed[qsizetype(i)].toString().toStdString().find(notes[i]), std::string::npos);
  }
}

// Compressed maps past 65,535 bytes (256 frames of scattered entries) wrap their offsets: the optimized save
// is refused, naming --allow-wrap, and nothing of it is written; with --allow-wrap it is written and its note
// says the offsets wrap.
TEST_F(NothingLost, WrappingCompressedMapsAreRefusedUnlessAllowed) {
  FrameCount = 256;
  ConvMode = ConvPage::Hires;
  Processed = 1;
  for (int e = 0; e < 256; ++e) C64ResultBlocks[e * 64] = uint32_t(e);
  for (int i = 0; i < 256000; ++i) C64FrameMaps[i] = (i * 2654435761u) >> 24;
  const std::string out = (root / "batch" / "w").string();
  std::vector<std::string> written, notes;
  const std::string refused =
      WriteBatchOutputs(Options({picture, "-o", out, "--optimized", "--scheme", "4dual", "--iterations", "1"}), written,
                        &notes);
  EXPECT_NE(refused.find("--allow-wrap"), std::string::npos) << refused;
  EXPECT_TRUE(FilesIn(root / "batch").empty());
  EXPECT_TRUE(written.empty());

  const std::string allowed = WriteBatchOutputs(
      Options({picture, "-o", out, "--optimized", "--scheme", "4dual", "--allow-wrap", "--iterations", "1"}), written,
      &notes);
  EXPECT_EQ(allowed, "");
  EXPECT_TRUE(fs::exists(out + ".LUTCOMP.raw"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("wrap"), std::string::npos) << notes[0];
}

// The clip import writes no files: a TMPDIR that is missing or a file does not stop it, and the run trains on
// the whole clip.
TEST_F(NothingLost, AnImportNeedsNoTemporaryDirectory) {
  const std::string clip = (root / "in" / "clip.avi").string();
  ASSERT_TRUE(WriteClip(clip, ClipRecipe{}));
  std::ofstream(root / "a-file") << "x";
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  for (const fs::path& tmpdir : {root / "missing", root / "a-file"}) {
    SCOPED_TRACE(tmpdir.string());
    setenv("TMPDIR", tmpdir.c_str(), 1);
    std::string progress;
    inputs = {clip};
    EXPECT_EQ(Run({"-o", (root / "batch" / "c").string(), "--prg"}, &progress), 0) << progress;
    EXPECT_EQ(progress.find("import stopped"), std::string::npos) << progress;
    EXPECT_TRUE(fs::remove(root / "batch" / "c.prg"));
  }
  if (before) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// The report's colours are the bytes the raw files carry after the entry colours: the background a colour-RAM
// hires or multicolour bitmap conversion chose, and Char Mcol's three registers.
TEST_F(NothingLost, TheReportsColoursAreTheWrittenBytes) {
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::pair<const char*, int>> registers;  // report key, byte of OUT.d800.raw
  };
  const std::vector<Case> cases = {
      {{"--mode", "hires", "--no-two-colour"}, {{"D021", 256}}},
      {{"--mode", "mcol"}, {{"D022", 256}, {"D023", 257}, {"D021", 258}}},
      {{"--mode", "bitmap"}, {{"D021", 256}}},
  };
  const std::string report = (root / "batch" / "r.json").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[1]);
    std::vector<std::string> args = {"-o", (root / "batch" / "c").string(), "--raw", "--report", report};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::string progress;
    ASSERT_EQ(Run(args, &progress), 0) << progress;
    const std::string d800 = FilesIn(root / "batch")["c.d800.raw"];
    const QJsonObject colours = ReadJson(report)["colours"].toObject();
    ASSERT_EQ(colours.size(), qsizetype(c.registers.size()));
    for (const auto& [key, at] : c.registers) {
      ASSERT_GT(d800.size(), size_t(at));
      EXPECT_EQ(colours[key].toInt(), uint8_t(d800[size_t(at)])) << key;
    }
  }
}

// A JPEG cut in half loads (its reader fills the rest of the frame) with a warning on the summary and in the
// report; the whole picture beside it gives none. Several inputs with a clip among them are a usage error.
TEST_F(NothingLost, DamagedPicturesAreWarnedAboutAndTwoClipsAreAUsageError) {
  QImage image(FrameWidth, FrameHeight, QImage::Format_RGB32);
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) image.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "jpg"));
  const std::string cut = (root / "in" / "cut.jpg").string();
  std::ofstream(cut, std::ios::binary).write(bytes.constData(), bytes.size() / 2);
  InstallDecoderMessageHandler(nullptr);  // as the program does at start-up
  inputs = {picture, cut};
  const std::string report = (root / "batch" / "r.json").string();
  std::string progress, summary;
  const int status = Run({"-o", (root / "batch" / "c").string(), "--prg", "--report", report}, &progress, &summary);
  qInstallMessageHandler(nullptr);
  ASSERT_EQ(status, 0) << progress;
  const QJsonArray warnings = ReadJson(report)["warnings"].toArray();
  ASSERT_EQ(warnings.size(), 1) << summary;
  EXPECT_EQ(warnings[0].toString().toStdString().rfind(cut + ": damaged", 0), 0u);
  EXPECT_NE(summary.find("warning: " + cut + ": damaged"), std::string::npos) << summary;

  for (const std::vector<std::string>& given :
       {std::vector<std::string>{"a.avi", "b.mp4"}, std::vector<std::string>{"a.png", "b.MKV"}}) {
    std::vector<std::string> args = given;
    for (const char* a : {"-o", "x", "--iterations", "1"}) args.push_back(a);
    const BatchParse parse = ParseBatchOptions(args);
    EXPECT_FALSE(parse.options);
    EXPECT_NE(parse.error.find("give one clip, or pictures"), std::string::npos) << parse.error;
  }
}

// --compressed-prg with --hold-cells writes the program file the window's save writes after the same Process;
// the report lists the frames written and the least delay, the summary the export's note, and the final error
// is that of the held maps (never below the training's).
TEST_F(BatchRun, CompressedPlayerSaveWithHoldCellsIsTheWindowsAndIsReported) {
  std::vector<std::string> pictures = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                       WriteFixturePicture(root / "in", "b.bmp", 1)};
  const std::string report = (root / "report.json").string();
  std::vector<std::string> args = pictures;
  for (const std::string& a : {std::string("-o"), (root / "batch" / "clip").string(), std::string("--iterations"),
                               std::string("300"), std::string("--seed"), std::string("7"),
                               std::string("--block-amount"), std::string("32"), std::string("--update-interval"),
                               std::string("100"), std::string("--compressed-prg"), std::string("--hold-cells"),
                               std::string("60"), std::string("--delay"), std::string("0"), std::string("--quiet"),
                               std::string("--color"), std::string("--report"), report})
    args.push_back(a);
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();
  const QJsonObject json = ReadJson(report);
  const QJsonObject compressed = json["compressed_prg"].toObject();
  EXPECT_EQ(compressed["frames"].toInt(), 2);
  EXPECT_EQ(compressed["of"].toInt(), 2);
  EXPECT_GE(compressed["least_delay"].toInt(), 0);
  EXPECT_EQ(compressed["delay"].toInt(), std::max(0, compressed["least_delay"].toInt()));
  EXPECT_EQ(json["settings"].toObject()["conversion"].toObject()["HoldCells"].toInt(), 60);
  EXPECT_NE(summary.str().find(compressed["note"].toString().toStdString()), std::string::npos) << summary.str();
  EXPECT_NE(summary.str().find("All 2 frames went into the program file"), std::string::npos) << summary.str();
  const QJsonArray steps = json["progress"].toArray();
  ASSERT_FALSE(steps.isEmpty());
  EXPECT_GE(json["final_error"].toInteger(), steps.last().toObject()["error"].toInteger());

  ResetState();
  DriveWindows(pictures, ConvPage::Hires, {{ConvField::HoldCells, 60}, {ConvField::FrameDelay, 0}}, 300, 1,
               (root / "windows" / "clip").string());
  EXPECT_EQ(HeldMapsError(), json["final_error"].toInteger());
  SaveConversionPage(ConvPage::Hires, ConvSaveCompressedPrg);
  const auto batchFiles = FilesIn(root / "batch");
  const auto windowFiles = FilesIn(root / "windows");
  ASSERT_TRUE(batchFiles.count("clip.prg"));
  ASSERT_TRUE(windowFiles.count("clip.prg"));
  EXPECT_TRUE(batchFiles.at("clip.prg") == windowFiles.at("clip.prg"));
}

// A short seeded run of `pictures` at --delay 0 that writes the preview and the report.
std::vector<std::string> PreviewRunArgs(const std::vector<std::string>& pictures, const fs::path& output,
                                        const std::string& preview, const std::string& report) {
  std::vector<std::string> args = pictures;
  for (const std::string& a : {std::string("-o"), output.string(), std::string("--iterations"), std::string("100"),
                               std::string("--seed"), std::string("3"), std::string("--block-amount"), std::string("16"),
                               std::string("--delay"), std::string("0"), std::string("--quiet"), std::string("--preview"),
                               preview, std::string("--report"), report})
    args.push_back(a);
  return args;
}

// With --compressed-prg the preview plays what the compressed program file plays: its player's holds and field
// order at the delay the save wrote (raised above the asked 0 where a picture's decode needs longer), with the
// frames that went in. Asked for delay 0, the two-colour save writes delay 1, so a preview at the page's delay
// would hold each picture half as long; the colour-RAM interlaced save writes delay 2 (its colour-stream twin,
// the faster where every cell changes), the hold of its uncompressed twin at 0, but starts its fields one video
// frame later. With --prg the preview stays that of "Save C64 Prg".
TEST_F(BatchRun, CompressedPlayerPreviewShowsWhatTheCompressedProgramPlays) {
  const std::vector<std::string> pictures = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                             WriteFixturePicture(root / "in", "b.bmp", 1)};
  struct Case {
    std::vector<std::string> args;
    PlayerVariant variant;
    size_t videoFrames;
  };
  const std::vector<Case> cases = {
      {{"--compressed-prg"}, VariantCompressedTwoColour, 4},
      {{"--compressed-prg", "--no-two-colour", "--interlace"}, VariantCompressedColourRamInterlaced, 6},
      {{"--prg", "--no-two-colour", "--interlace"}, VariantColourRamInterlaced, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    ResetState();
    fs::remove_all(root / "batch");
    fs::create_directories(root / "batch");
    const std::string report = (root / "report.json").string();
    const std::string preview = (root / "batch" / "shot.png").string();
    std::vector<std::string> args = PreviewRunArgs(pictures, root / "batch" / "clip", preview, report);
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream progress, summary;
    ASSERT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();
    const QJsonObject json = ReadJson(report);
    int delay = 0, frames = 2;
    if (json.contains("compressed_prg")) {
      ASSERT_EQ(CompressedVariantOf(ConvPage::Hires), c.variant);
      delay = json["compressed_prg"].toObject()["delay"].toInt();
      frames = json["compressed_prg"].toObject()["frames"].toInt();
    }
    const PlayerTiming& timing = PlayerTimings[c.variant];
    ASSERT_EQ(PreviewVideoFrames(timing, delay, frames), int64_t(c.videoFrames));
    ASSERT_EQ(FilesIn(root / "batch").size(), c.videoFrames + 1) << "the pictures and the program file";
    std::vector<uint32_t> shown(FramePixels);
    for (int k = 0; k < int(c.videoFrames); ++k) {
      const PlayedFrame due = PlayedFrameAt(timing, delay, frames, k);
      RenderPlayedPicture(c.variant, due.picture, due.field, shown.data());
      Picture picture;
      ASSERT_TRUE(LoadPicture(PngSequenceName(preview, k), picture)) << k;
      EXPECT_TRUE(picture.pixels == shown) << "video frame " << k;
    }
  }
}

// A signal during training (the signal thread sets BatchSignal): the run stops at once, writes no output, and
// its report says which signal ended it; the status is 128 + the signal.
TEST_F(NothingLost, ASignalledRunStillWritesItsReport) {
  const std::string report = (root / "batch" / "r.json").string();
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    BatchSignal = SIGTERM;
  });
  ResetState();
  std::ostringstream progress, summary;
  const auto start = std::chrono::steady_clock::now();
  const int status = RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--prg", "--seconds", "60",
                                       "--quiet", "--report", report}),
                              progress, summary);
  signaller.join();
  BatchSignal = 0;
  EXPECT_EQ(status, 128 + SIGTERM) << progress.str();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "training stopped at the signal";
  EXPECT_NE(ReadJson(report)["error"].toString().toStdString().find("SIGTERM"), std::string::npos);
  auto files = FilesIn(root / "batch");
  EXPECT_EQ(files.size(), 1u) << "the report alone";
}

// Text files that make FFmpeg open other files (an ffconcat list named .mkv, an HLS playlist named .avi) are
// not clips: the run fails as for any undecodable input, and the clip they point at, which is also the
// preview's name, is left as it was.
TEST_F(NothingLost, PlaylistsAndConcatListsAreNotClips) {
  const std::string source = (root / "in" / "source.mp4").string();
  ASSERT_TRUE(WriteClip(source, {.container = "mp4", .codec = AV_CODEC_ID_MPEG4, .pixelFormat = AV_PIX_FMT_YUV420P,
                                 .frames = 3}));
  const auto before = FilesIn(root / "in");
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"list.mkv", "ffconcat version 1.0\nfile 'source.mp4'\n"},
      {"list.avi", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsource.mp4\n#EXT-X-ENDLIST\n"},
  };
  for (const auto& [name, text] : lists) {
    SCOPED_TRACE(name);
    std::ofstream(root / "in" / name) << text;
    inputs = {(root / "in" / name).string()};
    std::string progress;
    EXPECT_EQ(Run({"-o", (root / "batch" / "c").string(), "--preview", source}, &progress), 1) << progress;
    fs::remove(root / "in" / name);
    EXPECT_TRUE(FilesIn(root / "in") == before) << "the clip the list names is untouched";
  }
}

// A codebook picture converted by the batch gives the files the windows give after "Open Codebook" and the
// conversion window's saves, in each mode, with no training between.
TEST_F(BatchRun, CodebookInputConvertsAsTheWindowsDo) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  Picture book{128, 128, std::vector<uint32_t>(128 * 128)};
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      book.pixels[y * 128 + x] = RgbWord((x * 2 + y) % 256, (y * 2) % 256, ((x / 8 + y / 8) % 3) * 120);
  const std::string codebook = (root / "in" / "book.codebook.bmp").string();
  ASSERT_TRUE(SaveBmp24(codebook, book));
  const std::vector<std::pair<const char*, ConvPage>> modes = {{"hires", ConvPage::Hires}, {"mcol", ConvPage::Mcol},
                                                               {"bitmap", ConvPage::Bitmap}};
  for (const auto& [mode, page] : modes) {
    SCOPED_TRACE(mode);
    fs::remove_all(root / "batch");
    fs::remove_all(root / "windows");
    fs::create_directories(root / "batch");
    fs::create_directories(root / "windows");
    ResetState();
    const int64_t iterations = LastRunIterations();
    std::ostringstream progress, summary;
    ASSERT_EQ(RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--codebook", codebook, "--mode",
                                mode, "--color", "--prg", "--raw", "--quiet"}),
                       progress, summary),
              0)
        << progress.str();
    EXPECT_EQ(LastRunIterations(), iterations) << "no training ran";

    ResetState();
    SetColourModeControl(1);
    SetStartFrameControl(1);
    ASSERT_TRUE(LoadImageFile(picture));
    ASSERT_TRUE(LoadCodebookFile(codebook));
    ASSERT_TRUE(OpenConversion());
    ProcessConversionPage(page);
    const std::string out = (root / "windows" / "c").string();
    InstallRequester([out](const RequesterCall&) { return std::optional<std::string>(out); });
    SaveConversionPage(page, ConvSaveCodebook);
    SaveConversionPage(page, ConvSaveVqStream);
    SaveConversionPage(page, ConvSavePrg);

    const auto batchFiles = FilesIn(root / "batch");
    EXPECT_TRUE(batchFiles.count("c.prg"));
    EXPECT_EQ(batchFiles, FilesIn(root / "windows"));
  }
}

// Any picture loads as a codebook: one that is not a codebook picture's 128 x 128 (a photo given by mistake)
// converts, and the summary and the report say what it was; a real codebook picture gets no note.
TEST_F(BatchRun, ACodebookOfAnotherSizeIsNoted) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  const std::string codebook = (root / "in" / "book.codebook.bmp").string();
  ASSERT_TRUE(SaveBmp24(codebook, Picture{128, 128, std::vector<uint32_t>(128 * 128, RgbWord(200, 100, 50))}));
  const std::string report = (root / "batch" / "r.json").string();
  for (const std::string& given : {picture, codebook}) {
    SCOPED_TRACE(given);
    ResetState();
    std::ostringstream progress, summary;
    ASSERT_EQ(RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--codebook", given, "--prg",
                                "--quiet", "--report", report}),
                       progress, summary),
              0)
        << progress.str();
    const QJsonArray notes = ReadJson(report)["notes"].toArray();
    const std::string note = given + ": 320 x 200 pixels, not a codebook picture (128 x 128";
    if (given == picture) {
      ASSERT_EQ(notes.size(), 1) << summary.str();
      EXPECT_EQ(notes[0].toString().toStdString().rfind(note, 0), 0u) << notes[0].toString().toStdString();
      EXPECT_NE(summary.str().find("note: " + note), std::string::npos) << summary.str();
    } else {
      EXPECT_TRUE(notes.isEmpty()) << summary.str();
    }
  }
}

// --scheme best writes the smallest of the schemes' optimized frames, and the summary and the report list every
// scheme's size.
TEST_F(BatchRun, SchemeBestWritesTheSmallestAndListsEverySize) {
  const std::vector<std::string> pictures = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                             WriteFixturePicture(root / "in", "b.bmp", 0),
                                             WriteFixturePicture(root / "in", "c.bmp", 1)};
  const std::string report = (root / "r.json").string();
  std::vector<std::string> args = pictures;
  for (const char* a : {"-o", "", "--iterations", "200", "--seed", "3", "--block-amount", "16", "--optimized",
                        "--scheme", "best", "--quiet", "--report", ""})
    args.push_back(a);
  args[pictures.size() + 1] = (root / "batch" / "c").string();
  args.back() = report;
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();

  const QJsonObject sizes = ReadJson(report)["scheme_sizes"].toObject();
  ASSERT_EQ(sizes.size(), CompressionSchemeCount);
  std::string smallest;
  int64_t least = -1;
  for (const char* word : {"none", "standard", "4dual", "8dual", "4delta", "8delta"}) {
    ASSERT_TRUE(sizes.contains(word)) << word;
    const int64_t bytes = sizes[word].toInteger();
    EXPECT_NE(summary.str().find(std::string(word) + " " + std::to_string(bytes)), std::string::npos) << summary.str();
    if (least < 0 || bytes < least) least = bytes, smallest = word;
  }
  const std::string written = smallest == "none" ? "c.LUT.raw" : "c.LUTCOMP.raw";
  const auto files = FilesIn(root / "batch");
  ASSERT_TRUE(files.count(written)) << smallest;
  EXPECT_EQ(int64_t(files.at(written).size()), least);
  EXPECT_EQ(files.count(smallest == "none" ? "c.LUTCOMP.raw" : "c.LUT.raw"), 0u);
}

// A run given no output option says, before training and in its summary, that it writes nothing.
TEST_F(BatchRun, ARunWithoutOutputsSaysItWritesNothing) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--iterations", "10"}), progress,
                     summary),
            0);
  EXPECT_EQ(progress.str().rfind("pelkora-batch: no output option", 0), 0u) << progress.str();
  EXPECT_NE(summary.str().find("writes nothing"), std::string::npos) << summary.str();
  EXPECT_TRUE(FilesIn(root / "batch").empty());
}

// --iterations bounds a --best run through its search steps, which count their passes as iterations: the run
// stops at the bound, and a seeded run repeats.
TEST_F(BatchRun, IterationsBoundHoldsWithBest) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  for (const char* search : {"--shrink-search", "--no-shrink-search"}) {
    std::vector<std::vector<uint8_t>> codebooks;
    for (int run = 0; run < 2; ++run) {
      ResetState();
      const std::string out = (root / "batch" / ("c" + std::to_string(run))).string();
      std::ostringstream progress, summary;
      ASSERT_EQ(RunBatch(Options({picture, "-o", out, "--best", search, "--iterations", "40", "--seed", "6",
                                  "--block-amount", "32", "--codebook-picture", "--quiet"}),
                         progress, summary),
                0)
          << progress.str();
      EXPECT_EQ(LastRunIterations(), 40) << search;
      codebooks.push_back(ReadBytes(out + ".codebook.bmp"));
    }
    EXPECT_FALSE(codebooks[0].empty());
    EXPECT_EQ(codebooks[0], codebooks[1]) << search << ": the seeded run repeats";
  }
}

// --raw and --optimized in one run write what two runs write, the optimized files named OUT.optimized.
TEST_F(BatchRun, RawAndOptimizedInOneRunWriteWhatTwoRunsWrite) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  auto run = [&](const std::string& out, std::vector<std::string> outputs) {
    ResetState();
    std::vector<std::string> args = {picture, "-o", out, "--iterations", "100", "--seed", "4", "--block-amount", "16",
                                     "--scheme", "4delta", "--quiet"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    std::ostringstream progress, summary;
    EXPECT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();
  };
  run((root / "batch" / "c").string(), {"--raw", "--optimized"});
  run((root / "windows" / "c").string(), {"--raw"});
  run((root / "windows" / "c.optimized").string(), {"--optimized"});
  const auto both = FilesIn(root / "batch");
  EXPECT_TRUE(both.count("c.LUT.raw") && both.count("c.optimized.LUTCOMP.raw"));
  EXPECT_EQ(both, FilesIn(root / "windows"));
}

// A PNG sequence shorter than one written before under its name leaves the old later pictures (they may be the
// user's); the note names them, so the numbered files on disk are not taken for this run's animation.
TEST_F(BatchRun, AnEarlierLongerPngSequenceLeftBehindIsNoted) {
  const std::string picture = WriteFixturePicture(root / "in", "a.bmp", 0);
  const std::string preview = (root / "batch" / "shot.png").string();
  const std::string report = (root / "batch" / "r.json").string();
  auto run = [&](const char* delay) {
    ResetState();
    std::ostringstream progress, summary;
    EXPECT_EQ(RunBatch(Options({picture, "-o", (root / "batch" / "c").string(), "--iterations", "3", "--block-amount",
                                "8", "--quiet", "--delay", delay, "--preview", preview, "--report", report}),
                       progress, summary),
              0)
        << progress.str();
    return ReadJson(report)["notes"].toArray();
  };
  EXPECT_TRUE(run("7").isEmpty()) << "8 pictures, nothing before them";
  const QJsonArray notes = run("3");
  ASSERT_EQ(notes.size(), 1);
  const std::string dir = (root / "batch").string() + "/";
  EXPECT_EQ(notes[0].toString().toStdString(),
            dir + "shot.0005.png.." + dir + "shot.0008.png: 4 pictures of an earlier, longer sequence left after " +
                "this one's last, " + dir + "shot.0004.png; remove them before playing the sequence");
  EXPECT_TRUE(fs::exists(dir + "shot.0008.png")) << "nothing of the user's is removed";
  EXPECT_TRUE(run("7").isEmpty()) << "the longer sequence covers every old picture";
}

// The same for the VQ stream's numbered pictures: three frames, then one.
TEST_F(BatchRun, AnEarlierLongerVqStreamLeftBehindIsNoted) {
  std::vector<std::string> pictures;
  for (int k = 0; k < 3; ++k)
    pictures.push_back(WriteFixturePicture(root / "in", std::string(1, char('a' + k)) + ".bmp", k));
  const std::string out = (root / "batch" / "v").string(), report = (root / "batch" / "r.json").string();
  auto run = [&](int count) {
    ResetState();
    std::vector<std::string> args(pictures.begin(), pictures.begin() + count);
    for (const char* a : {"-o", out.c_str(), "--iterations", "3", "--block-amount", "8", "--quiet", "--vq-stream",
                          "--report", report.c_str()})
      args.push_back(a);
    std::ostringstream progress, summary;
    EXPECT_EQ(RunBatch(Options(args), progress, summary), 0) << progress.str();
    return ReadJson(report)["notes"].toArray();
  };
  EXPECT_TRUE(run(3).isEmpty());
  const QJsonArray notes = run(1);
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes[0].toString().toStdString(),
            out + ".2.bmp.." + out + ".3.bmp: 2 frames of an earlier, longer sequence left after this one's last, " +
                out + ".1.bmp; remove them before playing the sequence");
  EXPECT_TRUE(fs::exists(out + ".3.bmp")) << "nothing of the user's is removed";
}

// Two pictures at --delay 0 were planned as two PNG files, but the compressed program plays them at a raised
// delay, so the preview has more: the files beyond the plan get the checks every output had before the run. One
// taken by the report, or by a directory, fails the run with the delay and the name, and no picture is written.
TEST_F(BatchRun, PreviewFilesBeyondThePlanAreCheckedAtTheDelayWritten) {
  const std::vector<std::string> pictures = {WriteFixturePicture(root / "in", "a.bmp", 0),
                                             WriteFixturePicture(root / "in", "b.bmp", 1)};
  struct Case {
    const char* name;
    bool reportThere, directoryThere;
    const char* reason;
  };
  const Case cases[] = {
      {"the report's name", true, false, "--report and --preview would both write this file"},
      {"a directory", false, true, "Is a directory"},
      {"free", false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetState();
    fs::remove_all(root / "batch");
    fs::create_directories(root / "batch");
    const std::string preview = (root / "batch" / "shot.png").string();
    const std::string beyond = (root / "batch" / "shot.0004.png").string();
    if (c.directoryThere) fs::create_directories(beyond);
    const std::string report = c.reportThere ? beyond : (root / "report.json").string();
    std::vector<std::string> args = PreviewRunArgs(pictures, root / "batch" / "clip", preview, report);
    args.push_back("--compressed-prg");
    std::ostringstream progress, summary;
    const int status = RunBatch(Options(args), progress, summary);
    const QJsonObject json = ReadJson(report);
    ASSERT_EQ(json["compressed_prg"].toObject()["delay"].toInt(), 1) << "two pictures' changes need a hold of 2";
    if (!c.reason) {
      EXPECT_EQ(status, 0) << progress.str();
      EXPECT_TRUE(fs::is_regular_file(beyond));
      continue;
    }
    EXPECT_EQ(status, 1);
    const std::string error = json["error"].toString().toStdString();
    EXPECT_NE(error.find("plays at delay 1, so the preview has 4 files"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("shot.0004.png"), std::string::npos) << error;
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(fs::exists(PngSequenceName(preview, k))) << k;
    EXPECT_TRUE(fs::exists(root / "batch" / "clip.prg")) << "the other outputs are written";
  }
}

// A segment of a clip of another size, scaled, played at the clip's rate: --clip-start 1s --clip-frames 4 loads
// clip frames 25..28 (25 a second), each the Fill scaling of the decoded frame; --delay auto picks delay 1 for
// the two-colour player (25 pictures a second) and says so; the report keeps the options as given. A clip or
// picture of another size taken by its corner says so.
TEST_F(BatchRun, ClipSegmentScaledAndPlayedAtTheClipsRate) {
  const std::string clip = (root / "in" / "wide.avi").string();
  ASSERT_TRUE(WriteClip(clip, {.pixelFormat = AV_PIX_FMT_BGR0, .width = 200, .height = 100, .frames = 40, .gop = 8}));
  const std::string report = (root / "batch" / "r.json").string();
  std::ostringstream progress, summary;
  ASSERT_EQ(RunBatch(Options({clip, "-o", (root / "batch" / "b").string(), "--clip-start", "1s", "--clip-frames", "4",
                              "--scale", "fill", "--delay", "auto", "--mode", "hires", "--prg", "--iterations", "2",
                              "--block-amount", "8", "--quiet", "--report", report}),
                     progress, summary),
            0)
      << progress.str();
  const QJsonObject json = ReadJson(report);
  EXPECT_EQ(json["inputs"].toArray()[0].toObject()["frames"].toInt(), 4);
  const QJsonObject training = json["settings"].toObject()["training"].toObject();
  EXPECT_EQ(training["scale"].toString(), "fill");
  EXPECT_EQ(training["clip_start"].toString(), "1s");
  EXPECT_EQ(training["clip_frames"].toInt(), 4);
  EXPECT_EQ(json["settings"].toObject()["conversion"].toObject()["FrameDelay"].toInt(), 1);
  const std::string note = "--delay auto: delay 1 from the clip's 25 frames a second: 25 pictures a second";
  EXPECT_NE(summary.str().find(note), std::string::npos) << summary.str();
  for (int f = 0; f < 4; ++f) {
    Picture decoded, want;
    decoded.width = 200;
    decoded.height = 100;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) decoded.pixels.push_back(ClipPixel(25 + f, x, y));
    ASSERT_TRUE(ScalePicture(decoded, PictureScale::Fill, want));
    ASSERT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), LoadedFrames + size_t(f) * FramePixels)) << f;
  }

  // The same clip by its corner says so.
  ResetState();
  std::ostringstream progress1, summary1;
  ASSERT_EQ(RunBatch(Options({clip, "-o", (root / "batch" / "c").string(), "--clip-frames", "2", "--iterations", "1",
                              "--block-amount", "8", "--quiet", "--prg"}),
                     progress1, summary1),
            0)
      << progress1.str();
  EXPECT_NE(summary1.str().find("note: " + clip + ": 200 x 100 frames, their top-left 320 x 200 used (--scale fit or fill scales them)"),
            std::string::npos)
      << summary1.str();

  ResetState();
  const std::string small = (root / "in" / "small.png").string();
  ASSERT_TRUE(WritePictureFile(small, 100, 80, std::vector<uint32_t>(100 * 80, 0x808080), "PNG"));
  std::ostringstream progress2, summary2;
  ASSERT_EQ(RunBatch(Options({small, "-o", (root / "batch" / "p").string(), "--iterations", "1", "--block-amount", "8",
                              "--quiet", "--prg"}),
                     progress2, summary2),
            0)
      << progress2.str();
  EXPECT_NE(summary2.str().find("note: " + small + ": 100 x 80 pixels, its top-left 320 x 200 used (--scale fit or fill scales it)"),
            std::string::npos)
      << summary2.str();
}

// --d64 puts the run's program file on a disk image, byte for byte as the .prg on disk and as the first entry
// (the one LOAD"*",8,1 loads); the summary and the report list the image. --no-banner changes the program file
// in the start message's 40 bytes (spaces) and the wait after it (one frame) and nowhere else.
TEST_F(NothingLost, TheDiskImageHoldsTheProgramFileAndTheBannerCanBeLeftOut) {
  const fs::path dir = root / "batch";
  for (const char* program : {"--prg", "--compressed-prg"}) {
    SCOPED_TRACE(program);
    const std::string d64 = (dir / "disk.d64").string();
    std::string progress, summary;
    ASSERT_EQ(Run({"-o", (dir / "Show").string(), program, "--d64", d64, "--seed", "5", "--report",
                   (dir / "r.json").string()},
                  &progress, &summary),
              0)
        << progress;
    const ReadBackDisk disk = ReadBackD64(ReadBytes(d64));
    ASSERT_EQ(disk.problem, "");
    ASSERT_EQ(disk.files.size(), 1u);
    EXPECT_EQ(disk.files[0].name, "SHOW");
    EXPECT_EQ(disk.files[0].type, 0x82);
    EXPECT_TRUE(disk.files[0].bytes == ReadBytes((dir / "Show.prg").string()));
    EXPECT_NE(summary.find(d64 + "  174848 bytes"), std::string::npos) << summary;
    bool listed = false;
    for (const QJsonValue& file : ReadJson(dir / "r.json")["files"].toArray())
      listed = listed || file.toObject()["path"].toString().toStdString() == d64;
    EXPECT_TRUE(listed);
  }

  ASSERT_EQ(Run({"-o", (dir / "banner").string(), "--prg", "--seed", "5"}), 0);
  ASSERT_EQ(Run({"-o", (dir / "quiet").string(), "--prg", "--seed", "5", "--no-banner"}), 0);
  const std::vector<uint8_t> with = ReadBytes((dir / "banner.prg").string());
  const std::vector<uint8_t> without = ReadBytes((dir / "quiet.prg").string());
  ASSERT_EQ(with.size(), without.size());
  const PlayerImage* player = FindPlayer("TwoColourPlayer");
  const int message = int(PlayerLabelValue(player, "StartMessage")) - 0x07FF;
  const int wait = int(PlayerLabelValue(player, "StartMessageWait")) - 0x07FF;
  EXPECT_EQ(with[size_t(wait)], 0xA0);
  EXPECT_EQ(with[size_t(wait) + 1], 150);
  for (size_t i = 0; i < with.size(); ++i) {
    if (int(i) >= message && int(i) < message + 40)
      ASSERT_EQ(without[i], 0x20) << i;
    else if (int(i) == wait + 1)
      ASSERT_EQ(without[i], 1);
    else
      ASSERT_EQ(without[i], with[i]) << i;
  }
}
