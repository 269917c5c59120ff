/*
 * Loads a picture of up to 128 x 128 pixels as the codebook, and writes the codebook, the
 * previewed frame or a range of frames, rebuilt from codebook entries, as 24-bit BMP files. The
 * menu commands at the end ask for a name and pass it to the file functions, which also work
 * without a requester. Saving is refused unless ExportsAllowed, while loading is possible during a
 * run. Shared tables are read and written under StateLock, but pictures are decoded and files
 * written outside it, so slow disk work does not hold up other users of the lock.
 */
#include "media/codebook_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/preview.h"
#include "media/media_state.h"
#include "platform/file_writes.h"
#include "platform/images.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

const char* const CodebookOpenFilter = "BMP (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|All files (*.*)|*.*";
const char* const BmpSaveFilter = "BMP (*.bmp)|*.bmp|all files (*.*)|*.*";

namespace {

constexpr int CodebookSide = CodebookGridSide;

// The codebook image, 128 x 128 RGB words.
uint32_t CodebookImage[CodebookSide * CodebookSide];

// The pixels of the Codebook's entries as the pictures store them. Caller holds StateLock.
auto CodebookEntryPixels() {
  StateLock.AssertHeld();
  // The colour mode is captured once, so one picture is drawn in a single mode. EntryPixel runs
  // when the returned callable is called, so the lock must be held until drawing ends, not just
  // here. The masks keep the entry within 0 .. 255 and drop the word's top byte.
  return [colourMode = ColourMode.load()](int e, int x, int y) { return EntryPixel(colourMode, e & 255, x, y) & 0xFFFFFF; };
}

// The frame rebuilt from a map of 1000 entry indexes. Caller holds StateLock.
Picture VqPicture(const int32_t* map) {
  StateLock.AssertHeld();
  Picture picture{FrameWidth, FrameHeight, std::vector<uint32_t>(FramePixels)};
  FrameFromBlocks(map, CodebookEntryPixels(), picture.pixels.data());
  return picture;
}

bool RefuseUnlessAllowed() {
  if (ExportsAllowed()) return false;
  // A pending StopRequest also gets the "training is running" text, since it refuses the save just
  // as a run does.
  SetStatusField(StatusMessages, SourceLoaded.load() ? "Could not save: training is running"
                                                     : "Could not save: no picture or clip loaded yet");
  return true;
}

// Writes the picture and says so in the status field unless `quiet`; false when it could not be written.
bool Save(const std::string& path, const Picture& picture, bool quiet = false) {
  const std::vector<uint8_t> bytes = Bmp24Bytes(picture);
  const std::string failure = SaveExportReplacing(path, bytes.data(), bytes.size());
  // A failure is reported even when `quiet`, so a caller saving many files only has to stop.
  if (!failure.empty()) SetStatusField(StatusMessages, "Could not save:" + path + " (" + failure + ")");
  else if (!quiet) SetStatusField(StatusMessages, "Saved:" + path);
  return failure.empty();
}

// The naming functions applied to an empty name give the suffixes the save appends.
std::optional<std::string> AskSaveName(const char* title, const std::vector<std::string>& suffixes) {
  std::optional<std::string> name = SaveFileRequester(title, "", BmpSaveFilter, suffixes);
  // An empty name counts as a cancelled requester, so callers test one condition.
  if (name && name->empty()) name.reset();
  return name;
}

}  // namespace

bool ExportsAllowed() { return SourceLoaded.load() == 1 && Running.load() == 0 && StopRequest.load() == 0; }

std::string CodebookFileName(const std::string& chosenName) { return chosenName + ".codebook.bmp"; }
std::string VqImageFileName(const std::string& chosenName) { return chosenName + ".bmp"; }
std::string VqStreamFileName(const std::string& chosenName, int frame) {
  // File names count frames from 1: frame 0 of "clip" becomes "clip.1.bmp".
  return chosenName + "." + std::to_string(frame + 1) + ".bmp";
}

bool LoadCodebookFile(const std::string& path, std::pair<int, int>* size, bool* damaged) {
  Picture picture;
  const std::string problem = NonRegularFileProblem(path);
  if (!problem.empty() || !LoadPicture(path, picture)) {
    SetStatusField(StatusMessages, CouldNotLoadText(path, problem));
    return false;
  }
  // This is the picture's own size, before the cut to 128 x 128; on a failed load neither output
  // is touched.
  if (size) *size = {picture.width, picture.height};
  if (damaged) *damaged = picture.damaged;
  StateGuard guard(StateLock);
  int w = std::min(picture.width, CodebookSide), h = std::min(picture.height, CodebookSide);
  // A smaller picture replaces only its own area: 200 x 64 fills 128 columns of the top 64 rows,
  // and the rows below keep what the last load or save left there (zero at first).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) CodebookImage[y * CodebookSide + x] = picture.At(x, y) & 0xFFFFFF;
  bool colour = ColourMode.load() != 0;
  for (int e = 0; e < MaxEntries; ++e)
    for (int j = 0; j < 8; ++j) {
      auto luma = [&](int i) { return uint32_t(LumaOf(CodebookImage[GridPixel(e, i, j)])); };
      if (!colour) {
        // In grey mode four pixels share a word, two words a row: pixels 4 .. 7 of row 5 go to
        // word 5 * 2 + 1 = 11 of the entry.
        for (int w = 0, i = 0; w < 2; ++w, i += 4)
          Codebook[e * GreyBlockWords + j * 2 + w] = GreyWord(luma(i), luma(i + 1), luma(i + 2), luma(i + 3));
        continue;
      }
      // In colour mode each pixel has its own word: pixel 3 of row 5 is word 43 of the entry.
      for (int i = 0; i < 8; ++i) Codebook[e * ColourBlockWords + j * 8 + i] = CodebookImage[GridPixel(e, i, j)];
    }
  // Counted under the same lock as the writes above, so a holder of StateLock never sees the new
  // entries with the old count.
  CodebookEdits.fetch_add(1);
  // The codebook is the file's now, unless a run goes on training it.
  TrainedCodebookUnsaved = Running.load() != 0 ? 1 : 0;
  SetStatusField(StatusMessages, (picture.damaged ? "Loaded (damaged):" : "Loaded:") + path);
  PrepareCurrentFrame();
  RedrawPreview();
  return true;
}

bool SaveCodebookFile(const std::string& chosenName) {
  if (RefuseUnlessAllowed()) return false;
  Picture picture{CodebookSide, CodebookSide, std::vector<uint32_t>(CodebookSide * CodebookSide)};
  {
    StateGuard guard(StateLock);
    DrawCodebookGrid(MaxEntries, CodebookEntryPixels(), picture.pixels.data());
    std::copy(picture.pixels.begin(), picture.pixels.end(), CodebookImage);
  }
  if (!Save(CodebookFileName(chosenName), picture)) return false;
  // Cleared only once the file is written; after a failed save the codebook still counts as
  // unsaved.
  TrainedCodebookUnsaved = 0;
  return true;
}

bool SaveVqImageFile(const std::string& chosenName) {
  if (RefuseUnlessAllowed()) return false;
  Picture picture;
  {
    StateGuard guard(StateLock);
    // Matching and reading PreviewIndexMap share one hold of the lock, so no other holder can
    // change the map in between.
    MatchPreviewFrame();
    picture = VqPicture(PreviewIndexMap);
  }
  return Save(VqImageFileName(chosenName), picture);
}

int SaveVqImageStreamFiles(const std::string& chosenName) {
  if (RefuseUnlessAllowed()) return 0;
  // The range is cut at the last frame: with 256 frames, first 250 and FrameCount 20 give 6 files,
  // for frames 250 .. 255.
  int first = FirstFrame.load(), count = std::min(FrameCount.load(), MaxFrames - first);
  {
    StateGuard guard(StateLock);
    PrepareProcessedRange();
    MatchAllFrames();
  }
  ClearProgressStrip();
  // The inner max avoids a division by zero for an empty range, the outer one keeps the step
  // visible when there are more frames than strip pixels.
  int stepWidth = std::max(1, ProgressStripWidth / std::max(1, count));
  int written = 0;
  for (int f = first; f < first + count; ++f) {
    Picture picture;
    {
      StateGuard guard(StateLock);
      // The lock is taken anew for each frame and released before the file is written. VqPicture
      // returns a picture with its own pixels, so Save needs no lock.
      picture = VqPicture(IndexMap + size_t(f) * CellsPerFrame);
    }
    // The first failure ends the series; files already written stay, and Save's message remains
    // because the final "Saved:" needs the full count.
    if (!Save(VqStreamFileName(chosenName, f), picture, true)) break;
    DrawProgressStep(written++, stepWidth);
  }
  ClearProgressStrip();
  if (written == count)
    SetStatusField(StatusMessages, "Saved:" + VqStreamFileName(chosenName, first) +
                                       (count > 1 ? " .. " + VqStreamFileName(chosenName, first + count - 1) : ""));
  return written;
}

void OpenCodebook() {
  std::optional<std::string> path = OpenFileRequester("Choose a codebook", "", CodebookOpenFilter);
  if (path && !path->empty()) LoadCodebookFile(*path);
}

void SaveCodebook() {
  // Checked before asking, so nobody picks a name in vain, and again in SaveCodebookFile, because
  // the state may change while the requester is open.
  if (RefuseUnlessAllowed()) return;
  if (auto name = AskSaveName("Choose Location to save codebook", {CodebookFileName("")})) SaveCodebookFile(*name);
}

void SaveVqImage() {
  if (RefuseUnlessAllowed()) return;
  if (auto name = AskSaveName("Choose Location to save semi-processed bitmap preview", {VqImageFileName("")}))
    SaveVqImageFile(*name);
}

void SaveVqImageStream() {
  if (RefuseUnlessAllowed()) return;
  std::vector<std::string> suffixes;
  // One suffix per frame: FirstFrame 4 and FrameCount 3 give ".5.bmp", ".6.bmp" and ".7.bmp".
  for (int f = FirstFrame.load(); f < FirstFrame.load() + FrameCount.load(); ++f) suffixes.push_back(VqStreamFileName("", f));
  if (auto name = AskSaveName("Choose Location to save semi-processed bitmap preview stream", suffixes))
    SaveVqImageStreamFiles(*name);
}
