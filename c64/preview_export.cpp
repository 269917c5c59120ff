/*
 * Turns the converted animation in memory into a GIF, an MP4 or a numbered PNG sequence that keeps
 * the pace of the C64 player. SavePreview asks for a name, PreviewTarget settles its suffix, and
 * WritePreview takes the playable page's variant, delay and frame count once and hands them to the
 * writer for the format. The MP4 and PNG writers step through single video frames with
 * ForEachVideoFrame, while the GIF writer adds one picture per converted frame with its hold as a
 * delay. Each writer keeps a cancel apart from a failure, because the two are reported
 * differently.
 */
#include "c64/preview_export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "core/state.h"
#include "core/status.h"
#include "platform/animation_files.h"
#include "platform/file_writes.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

// While this is empty, Continue returns true and an export runs without asking.
std::function<bool(int done, int total)> PreviewProgress;
const char* const PreviewFilePattern =
    "GIF (*.gif)|*.gif|MP4 (*.mp4)|*.mp4|PNG sequence (*.png)|*.png|all files (*.*)|*.*";
const char* const PreviewRequesterTitle = "Choose Location to save preview";

namespace {

// std::tolower is undefined for negative values, so each char passes through unsigned char first.
// A name without a suffix gives an empty string.
std::string LowerSuffix(const std::string& name) {
  std::string suffix = std::filesystem::path(name).extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return suffix;
}

// What an export works from: the playable page's player, its delay and the frames it plays.
struct PreviewSource {
  PlayerVariant variant;
  int delay, frames;
  const PlayerTiming& Timing() const { return PlayerTimings[variant]; }
};

PreviewSource SourceOf(ConvPage page) {
  const PreviewPlayer shown = ShownPlayer(page);
  return {shown.variant, shown.delay, shown.frames};
}

// Reports progress; false once the user cancelled.
bool Continue(int done, int total) { return !PreviewProgress || PreviewProgress(done, total); }

// The video frames until the player repeats (one loop, two where an interlaced loop is odd) in order, each
// rendered once per change of picture or field.
template <class Use>
bool ForEachVideoFrame(const PreviewSource& s, Use use) {
  const int64_t loop = PreviewVideoFrames(s.Timing(), s.delay, s.frames);
  std::vector<uint32_t> pixels(FramePixels);
  // No real picture equals {-1, -1}, so the first video frame is always rendered and the buffer is
  // filled before use sees it.
  PlayedFrame drawn = {-1, -1};
  for (int64_t k = 0; k < loop; ++k) {
    // Ten pictures at a hold of 4 without fields make 40 video frames but only 10 renderings. With
    // fields the due field changes on every video frame, so each one is rendered.
    const PlayedFrame due = PlayedFrameAt(s.Timing(), s.delay, s.frames, k);
    if (due != drawn)
      RenderPlayedPicture(s.variant, due.picture, due.field, pixels.data());
    drawn = due;
    // A false result can come from a failed write or from a cancel, so the callers keep their own
    // failed flag to tell the two apart.
    if (!use(pixels) || !Continue(int(k + 1), int(loop))) return false;
  }
  return true;
}

bool WriteGif(const PreviewSource& s, const std::string& path, bool& cancelled) {
  const int pictures = PlayedPictureCount(s.Timing(), s.frames);
  // GifWriter takes the palette when it opens the file, so a first pass indexes every picture and
  // a second one adds the stored indexes. If Index returns false for a picture, no GIF has been
  // opened yet.
  IndexedPalette palette;
  std::vector<std::vector<uint8_t>> indexed(static_cast<size_t>(pictures));
  std::vector<uint32_t> pixels(FramePixels);
  for (int p = 0; p < pictures; ++p) {
    RenderBothFields(s.variant, p, pixels.data());
    if (!palette.Index(pixels.data(), FramePixels, indexed[size_t(p)])) return false;
  }
  GifWriter gif;
  if (!gif.Open(path, FrameWidth, FrameHeight, palette)) return false;
  // A video frame lasts 1/50 second, or 2 hundredths: delay 3 on a player with a minimum hold of 1
  // gives a hold of 4 video frames and a GIF delay of 8.
  const int hundredths = 2 * PictureHold(s.Timing(), s.delay);
  for (int p = 0; p < pictures; ++p) {
    if (!gif.Add(indexed[size_t(p)], hundredths)) return false;
    // The assignment marks the cancel and the negation returns false, so the caller does not take
    // the unfinished GIF for a finished one.
    if (!Continue(p + 1, pictures)) return !(cancelled = true);
  }
  return gif.Close();
}

bool WriteMp4(const PreviewSource& s, const std::string& path, bool& cancelled) {
  Mp4Writer mp4;
  if (!mp4.Open(path, 2 * FrameWidth, 2 * FrameHeight, 50)) return false;
  std::vector<uint32_t> doubled(size_t(4) * FramePixels);
  bool failed = false;
  const bool done = ForEachVideoFrame(s, [&](const std::vector<uint32_t>& pixels) {
    // Each source pixel fills a 2 x 2 block: output row 5, column 7 reads source row 2, column 3.
    for (int y = 0; y < 2 * FrameHeight; ++y)
      for (int x = 0; x < 2 * FrameWidth; ++x)
        doubled[size_t(y) * 2 * FrameWidth + x] = pixels[(y / 2) * FrameWidth + x / 2];
    return !(failed = !mp4.Add(doubled.data()));
  });
  // When no Add failed, only the progress call can have stopped the loop.
  cancelled = !done && !failed;
  // Close stands first so that it also runs after a cancel or a failed Add; done must hold as well
  // for the file to count as written.
  return mp4.Close() && done;
}

// The pictures are encoded in memory first, so a cancel leaves every file alone; they are then staged beside
// the old ones and replace them only when every one is written, so a failure keeps the old sequence whole.
std::string WritePngSequence(const PreviewSource& s, const std::string& target, std::vector<std::string>& written,
                             bool& cancelled) {
  std::vector<std::vector<uint8_t>> pngs;
  IndexedPalette palette;
  std::vector<uint8_t> indexes;
  bool failed = false;
  const bool done = ForEachVideoFrame(s, [&](const std::vector<uint32_t>& pixels) {
    pngs.emplace_back();
    failed = !palette.Index(pixels.data(), FramePixels, indexes) ||
             !EncodeIndexedPng(indexes, FrameWidth, FrameHeight, palette, pngs.back());
    return !failed;
  });
  cancelled = !done && !failed;
  // A cancel returns an empty reason, just as success does; the cancelled flag tells them apart.
  if (!done) return failed ? "the pictures could not be encoded" : "";
  StagedFiles staged(PngSequenceName(target, 0));
  std::vector<std::string> names;
  for (size_t i = 0; i < pngs.size(); ++i) {
    names.push_back(PngSequenceName(target, int(i)));
    if (const std::string reason = staged.Add(names.back(), pngs[i].data(), pngs[i].size()); !reason.empty())
      return names.back() + ": " + reason;
  }
  // FailedTarget is used as an index into names, so names must be filled in the same order as the
  // Add calls. A negative value points at no single picture, and the message then names the
  // target.
  if (const std::string reason = staged.Commit(); !reason.empty())
    return (staged.FailedTarget() >= 0 ? names[size_t(staged.FailedTarget())] : target) + ": " + reason;
  // Set only after Commit succeeded, so a failed export reports no written files.
  written = names;
  return "";
}

}  // namespace

// "clip.GIF" stays as it is, while "clip" becomes "clip.gif" and "clip.v2" becomes "clip.v2.gif".
std::string PreviewTarget(const std::string& chosen) {
  const std::string suffix = LowerSuffix(chosen);
  return suffix == ".gif" || suffix == ".mp4" || suffix == ".png" ? chosen : chosen + ".gif";
}

PreviewFormat PreviewFormatOf(const std::string& target) {
  const std::string suffix = LowerSuffix(target);
  return suffix == ".mp4" ? PreviewFormat::Mp4 : suffix == ".png" ? PreviewFormat::PngSequence : PreviewFormat::Gif;
}

// The suffix keeps its case: "a.PNG" with i = 0 gives "a.0001.PNG". Four digits are a minimum, so
// i = 9999 gives ".10000".
std::string PngSequenceName(const std::string& target, int i) {
  const std::string stem = target.substr(0, target.size() - std::filesystem::path(target).extension().string().size());
  char number[16];
  std::snprintf(number, sizeof number, ".%04d", i + 1);
  return stem + number + std::filesystem::path(target).extension().string();
}

PreviewOutcome WritePreview(const std::string& target) {
  PreviewOutcome outcome;
  const std::optional<ConvPage> page = PlayablePage();
  if (!page) {
    outcome.failure = "nothing converted to preview: press \"Process\" first";
    return outcome;
  }
  const PreviewSource source = SourceOf(*page);
  std::string reason;
  switch (PreviewFormatOf(target)) {
    case PreviewFormat::PngSequence:
      reason = WritePngSequence(source, target, outcome.written, outcome.cancelled);
      break;
    case PreviewFormat::Mp4:
      // Tested before SaveReplacing is called, so without an encoder no output is started.
      if (!H264EncoderAvailable()) reason = "this system's FFmpeg libraries have no H.264 encoder";
      if (reason.empty())
        reason = SaveReplacing(target, [&](const std::string& fresh) {
          return WriteMp4(source, fresh, outcome.cancelled);
        });
      break;
    default:
      reason = SaveReplacing(target, [&](const std::string& fresh) {
        return WriteGif(source, fresh, outcome.cancelled);
      });
  }
  // This must come before the test of reason: a cancelled GIF or MP4 writer returns false to
  // SaveReplacing, and a reason resulting from that must not be reported as a failure.
  if (outcome.cancelled) return outcome;
  // A sequence's reason names the picture that failed.
  if (!reason.empty()) outcome.failure = PreviewFormatOf(target) == PreviewFormat::PngSequence ? reason : target + ": " + reason;
  else if (outcome.written.empty()) outcome.written.push_back(target);
  return outcome;
}

// The count has to match the one in ForEachVideoFrame, or the replace question would list other
// files than the export writes. Five pictures at a hold of 3 on an interlaced variant make an odd
// loop of 15 video frames, so 30 names are listed.
std::vector<std::string> PreviewFilesOf(const std::string& chosen, PlayerVariant variant, int delay, int frames) {
  const std::string target = PreviewTarget(chosen);
  if (PreviewFormatOf(target) != PreviewFormat::PngSequence) return {target};
  std::vector<std::string> files;
  for (int64_t k = 0; k < PreviewVideoFrames(PlayerTimings[variant], delay, frames); ++k)
    files.push_back(PngSequenceName(target, int(k)));
  return files;
}

std::vector<std::string> PreviewFiles(const std::string& chosen) {
  const std::optional<ConvPage> page = PlayablePage();
  if (!page) return {PreviewTarget(chosen)};
  const PreviewSource s = SourceOf(*page);
  return PreviewFilesOf(chosen, s.variant, s.delay, s.frames);
}

void SavePreview() {
  std::optional<std::string> chosen = SaveFileRequester(PreviewRequesterTitle, PreviewFilePattern, PreviewFiles);
  // Without a name nothing is exported and the status line keeps its text.
  if (!chosen || chosen->empty()) return;
  const std::string target = PreviewTarget(*chosen);
  const PreviewOutcome outcome = WritePreview(target);
  auto name = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
  std::string text;
  if (outcome.cancelled)
    text = "Preview not saved: cancelled.";
  else if (!outcome.failure.empty())
    text = "Could not write: " + name(target) + ".";
  else if (outcome.written.size() > 1)
    text = "Saved: " + name(outcome.written.front()) + " .. " + name(outcome.written.back()) + " (" +
           std::to_string(outcome.written.size()) + " pictures).";
  else
    text = "Saved: " + name(target) + ".";
  SetConversionStatusLine(text);
}
