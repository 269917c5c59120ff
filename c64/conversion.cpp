/*
 * Turns the trained match of the video into the data of one C64 page and guards its saving.
 * OpenConversion copies the codebook and the matched frame maps into the C64 block and map arrays;
 * ProcessConversionPage then runs the page's own procedure on them, redraws the canvases and
 * measures the error against the source. Settings are reached through per-page field tables, so
 * reading, clamping and comparing them share one path. A save is allowed only for the page
 * processed last and only while its data settings equal those recorded then. Changing a setting,
 * opening or processing also stops playback and forgets the compressed program last written.
 */
#include "c64/conversion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "c64/best_pictures.h"
#include "c64/bitmap.h"
#include "c64/compressed_prg.h"
#include "c64/conversion_state.h"
#include "c64/hold_cells.h"
#include "c64/mode_blocks.h"
#include "c64/modes.h"
#include "c64/raw_export.h"
#include "c64/rendition_error.h"
#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/media_state.h"
#include "platform/platform_state.h"

Canvas ConvSourceFrameCanvas(FrameWidth, FrameHeight), ConvResultFrameCanvas(FrameWidth, FrameHeight);
Canvas ConvSourceCodebookCanvas(128, 128), ConvResultCodebookCanvas(128, 128);
Canvas ConvMcolProgressCanvas(270, 20), ConvBitmapProgressCanvas(270, 20);

const char* const CompressionStaleText =
    "The settings changed since the last Process: press \"Process\" again before compressing";
const char* const CompressionNeedsProcessText = "Press \"Process\" on a page before compressing";
const char* const ConversionRefusedText = "Stop the training before converting";

namespace {

// The page processed last (none before the first Process) and the settings that Process used, "Delay" left out.
struct SaveGate {
  std::optional<ConvPage> page;
  // The values DataSettings returned right after the Process; SaveButtonEnabled compares them with
  // the present ones.
  std::vector<int> settings;
} saveGate;
// The bool exists for the call that initialises it. The object itself is the template argument, so
// it must keep static storage.
[[maybe_unused]] const bool saveGateJoined = JoinWorkspace<saveGate>("conversion save gate");

// The total error of the maps when the last Process held cells; -1 while the maps are the training's match.
struct HeldMaps {
  int64_t error = -1;
} heldMaps;
[[maybe_unused]] const bool heldMapsJoined = JoinWorkspace<heldMaps>("conversion held maps");

// Whether "Play" animates the result canvas (c64/conversion_play.cpp advances it).
struct Playing {
  bool on = false;
} playing;
[[maybe_unused]] const bool playingJoined = JoinWorkspace<playing>("conversion playing");

// A field is an int or a named choice (stored as its enumerator, read and set through its integer value).
template <class Record>
struct FieldSlot {
  ConvField field;
  std::variant<int Record::*, Dither Record::*> member;
  // Both ends are inclusive; SetConversionSetting clamps to them.
  int minimum, maximum;
};

using F = ConvField;
// A field missing from a page's table does not exist on that page: ConversionSetting returns -1
// for it and setting it does nothing. No minimum in these tables is below 0, so -1 cannot be
// mistaken for a clamped value.
constexpr FieldSlot<Mcol4SettingsRecord> kMcol4Fields[] = {
    {F::Interlace, &Mcol4SettingsRecord::Interlace, 0, 1},   {F::XFlicker, &Mcol4SettingsRecord::XFlicker, 0, 1},
    {F::YFlicker, &Mcol4SettingsRecord::YFlicker, 0, 1},     {F::DitherOn, &Mcol4SettingsRecord::DitherOn, 0, 1},
    {F::DitherStrength, &Mcol4SettingsRecord::DitherStrength, 1, 8},
    {F::DitherKind, &Mcol4SettingsRecord::DitherKind, 0, 3}, {F::FrameDelay, &Mcol4SettingsRecord::FrameDelay, 0, 50},
    {F::HoldCells, &Mcol4SettingsRecord::HoldCells, 0, 100},
};
// The delay starts at 2 here, not at 0 as in the other tables that have it: asking for 0 stores 2.
constexpr FieldSlot<McolSettingsRecord> kMcolFields[] = {
    {F::Interlace, &McolSettingsRecord::Interlace, 0, 1},   {F::XFlicker, &McolSettingsRecord::XFlicker, 0, 1},
    {F::YFlicker, &McolSettingsRecord::YFlicker, 0, 1},     {F::DitherOn, &McolSettingsRecord::DitherOn, 0, 1},
    {F::DitherStrength, &McolSettingsRecord::DitherStrength, 1, 8},
    {F::DitherKind, &McolSettingsRecord::DitherKind, 0, 3}, {F::FrameDelay, &McolSettingsRecord::FrameDelay, 2, 50},
    {F::ManualRegisters, &McolSettingsRecord::ManualRegisters, 0, 1},
    {F::D022, &McolSettingsRecord::D022, 0, 15},            {F::D023, &McolSettingsRecord::D023, 0, 15},
    {F::D021, &McolSettingsRecord::D021, 0, 15},            {F::FullQuantize, &McolSettingsRecord::FullQuantize, 0, 1},
    {F::YuvMode, &McolSettingsRecord::YuvMode, 0, 2},       {F::HoldCells, &McolSettingsRecord::HoldCells, 0, 100},
};
constexpr FieldSlot<HiresSettingsRecord> kHiresFields[] = {
    {F::Interlace, &HiresSettingsRecord::Interlace, 0, 1},   {F::XFlicker, &HiresSettingsRecord::XFlicker, 0, 1},
    {F::YFlicker, &HiresSettingsRecord::YFlicker, 0, 1},     {F::DitherOn, &HiresSettingsRecord::DitherOn, 0, 1},
    {F::DitherStrength, &HiresSettingsRecord::DitherStrength, 1, 8},
    {F::DitherKind, &HiresSettingsRecord::DitherKind, 0, 3}, {F::FrameDelay, &HiresSettingsRecord::FrameDelay, 0, 50},
    {F::TwoColour, &HiresSettingsRecord::TwoColour, 0, 1},   {F::D021, &HiresSettingsRecord::D021, 0, 15},
    {F::D800, &HiresSettingsRecord::D800, 0, 15},            {F::ForceD021, &HiresSettingsRecord::ForceD021, 0, 1},
    {F::ForcedD021, &HiresSettingsRecord::ForcedD021, 0, 15}, {F::Predither, &HiresSettingsRecord::Predither, 0, 1},
    {F::YuvMode, &HiresSettingsRecord::YuvMode, 0, 2},      {F::HoldCells, &HiresSettingsRecord::HoldCells, 0, 100},
    {F::FindColours, &HiresSettingsRecord::FindColours, 0, 1},
};
// With no delay, interlace or "Hold cells" in this table, those read as -1 for the bitmap page,
// which callers must allow for.
constexpr FieldSlot<BitmapSettingsRecord> kBitmapFields[] = {
    {F::Hires, &BitmapSettingsRecord::Hires, 0, 1},          {F::DitherOn, &BitmapSettingsRecord::DitherOn, 0, 1},
    {F::DitherStrength, &BitmapSettingsRecord::DitherStrength, 1, 8},
    {F::DitherKind, &BitmapSettingsRecord::DitherKind, 0, 3}, {F::ForceD021, &BitmapSettingsRecord::ForceD021, 0, 1},
    {F::ForcedD021, &BitmapSettingsRecord::ForcedD021, 0, 15}, {F::YuvMode, &BitmapSettingsRecord::YuvMode, 0, 2},
};

// A field of a page: where it lives and its range.
struct FieldRef {
  // Points into the live settings record, so Set takes effect at once. For a field that exists
  // exactly one of the two pointers is set; for a missing one both are null.
  int* number = nullptr;
  Dither* choice = nullptr;
  int minimum = 0, maximum = 0;

  bool Exists() const { return number || choice; }
  // Needs Exists() first: with both pointers null this would dereference the null choice.
  int Get() const { return number ? *number : int(*choice); }
  void Set(int value) const {
    if (number) *number = value;
    else *choice = Dither(value);
  }
};

// Searches the page's table and binds the matching member to this record; an empty FieldRef means
// the page has no such field.
template <class Record, size_t N>
FieldRef Find(Record& record, const FieldSlot<Record> (&slots)[N], ConvField field) {
  for (const FieldSlot<Record>& slot : slots) {
    if (slot.field != field) continue;
    FieldRef ref{nullptr, nullptr, slot.minimum, slot.maximum};
    // get_if gives a pointer to the stored member pointer, hence two stars: one to reach the
    // member pointer, one to apply it to the record.
    if (auto* member = std::get_if<int Record::*>(&slot.member)) ref.number = &(record.**member);
    else ref.choice = &(record.*std::get<Dither Record::*>(slot.member));
    return ref;
  }
  return {};
}

FieldRef FieldOf(ConvPage page, ConvField field) {
  switch (page) {
    case ConvPage::Mcol4: return Find(Mcol4Settings, kMcol4Fields, field);
    case ConvPage::Mcol: return Find(McolSettings, kMcolFields, field);
    case ConvPage::Hires: return Find(HiresSettings, kHiresFields, field);
    case ConvPage::Bitmap: return Find(BitmapSettings, kBitmapFields, field);
  }
  return {};
}

using Procedure = void (*)();
// Indexed by the page's number, like kSaves and kModes, so the order of all three must follow
// ConvPage.
constexpr Procedure kProcess[ConvPageCount] = {ProcessMulticolour4, ProcessMulticolourChar, ProcessHires,
                                               ProcessBitmap};
// The columns are indexed by the ConvSave value. A null entry marks a save the page does not
// offer, which SaveExists turns into false.
constexpr const SaveProcedure* kSaves[ConvPageCount][4] = {
    {&Mcol4CodebookSave, &LutFileSave, &Mcol4PrgSave, &Mcol4CompressedPrgSave},
    {&McolCodebookSave, &LutFileSave, &McolPrgSave, &McolCompressedPrgSave},
    {&HiresCharsetsSave, &LutFileSave, &HiresPrgSave, &HiresCompressedPrgSave},
    {&BitmapCodebookSave, &LutFileSave, &BitmapPrgSave, nullptr},
};

bool SaveExists(ConvPage page, ConvSave save) {
  // The range is tested before the table is indexed, so an out-of-range save is refused rather
  // than read past the row.
  return save >= ConvSaveCodebook && save <= ConvSaveCompressedPrg && kSaves[int(page)][save];
}

void DrawGrid(Canvas& canvas, const uint32_t* blocks) {
  std::vector<uint32_t> pixels(CodebookGridSide * CodebookGridSide);
  DrawCodebookGrid(MaxEntries, BlockPixels(blocks), pixels.data());
  canvas.Assign(pixels.data());
}

void DrawFrame(Canvas& canvas, const uint32_t* blocks) {
  std::vector<uint32_t> pixels(FramePixels);
  RenderConvFrame(blocks, ConvFrame, pixels.data());
  canvas.Assign(pixels.data());
}

// The Codebook as RGB pixels, grey entries as grey pixels.
void FillSourceBlocks() {
  // Entries from CodebookSize up stay zero, and so do all result blocks until a Process fills
  // them.
  std::memset(C64SourceBlocks, 0, sizeof C64SourceBlocks);
  std::memset(C64ResultBlocks, 0, sizeof C64ResultBlocks);
  const int entries = CodebookSize, colourMode = ColourMode;
  // Each entry takes 64 consecutive pixels, row by row: entry 2, x 3, y 1 lands at 2 * 64 + 1 * 8
  // + 3 = 139.
  for (int e = 0; e < entries; ++e)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) C64SourceBlocks[e * 64 + y * 8 + x] = EntryPixel(colourMode, e, x, y);
}

// The page's settings that shape the converted data: every field but "Delay", which only the player reads.
std::vector<int> DataSettings(ConvPage page) {
  std::vector<int> values;
  // Fields the page lacks contribute -1, so each field keeps its position and two lists of one
  // page compare one to one. The loop ends at FindColours: a field added to the enumeration after
  // it would not be compared, and changing it would leave the saves enabled.
  for (int f = 0; f <= int(F::FindColours); ++f)
    if (ConvField(f) != F::FrameDelay) values.push_back(ConversionSetting(page, ConvField(f)));
  return values;
}

// The rendition error of the last Process (the main thread's, like every conversion window action).
RenditionError processedRendition;

// Copies the processed range to the start of C64FrameMaps, so map 0 is frame FirstFrame: with
// FirstFrame 10, ConvFrame 3 shows frame 13. Callers hold StateLock, since IndexMap is read here.
void FillFrameMaps() {
  const int first = FirstFrame, count = FrameCount;
  std::memcpy(C64FrameMaps, IndexMap + first * CellsPerFrame, sizeof(int32_t) * CellsPerFrame * count);
}

}  // namespace

// Draws one processed frame from the given blocks; `pixels` needs room for FramePixels values. The
// code is masked to 0..255, so a map value of 300 would draw entry 44.
void RenderConvFrame(const uint32_t* blocks, int frame, uint32_t* pixels) {
  const auto block = BlockPixels(blocks);
  FrameFromBlocks(C64FrameMaps + frame * CellsPerFrame, [&](int e, int x, int y) { return block(e & 255, x, y); },
                  pixels);
}

// Starts the conversion afresh from the training's present match, or returns false with a status
// message and nothing else changed while the training runs.
bool OpenConversion() {
  if (Running == 1) {
    SetStatusField(StatusMessages, ConversionRefusedText);
    return false;
  }
  StopConversionPlay();
  ForgetWrittenCompressedProgram();
  ConvFrame = 0;
  BitmapSearchedD021 = -1;
  {
    // Held only while the shared training state is matched and copied; the drawing below works
    // from the copies.
    StateGuard guard(StateLock);
    PrepareProcessedRange();
    MatchAllFrames();
    FillSourceBlocks();
    FillFrameMaps();
  }
  // The maps were just copied from the match, so no held cells remain in them.
  heldMaps.error = -1;
  processedRendition = {};
  DrawGrid(ConvSourceCodebookCanvas, C64SourceBlocks);
  DrawConversionPreview();
  ResetConversionSettings();
  // Comes after the reset, so that its choices are laid over the defaults.
  if (BestPictures) SelectBestPictureSettings();
  // No page counts as processed now, which disables every save until the next Process.
  saveGate = {};
  McolProgressStrip = &ConvMcolProgressCanvas;
  BitmapProgressStrip = &ConvBitmapProgressCanvas;
  ConvMcolProgressCanvas.Fill(0, 0, 270, 20, 0);
  ConvBitmapProgressCanvas.Fill(0, 0, 270, 20, 0);
  SetConversionStatusLine("");
  return true;
}

void MarkConversionPlaying() { playing.on = true; }

bool ConversionPlaying() { return playing.on; }

// Clears the flag and redraws, so the canvas returns to the still picture of ConvFrame. When
// nothing plays it returns without drawing, which makes it cheap to call before any change.
void StopConversionPlay() {
  if (!playing.on) return;
  playing.on = false;
  DrawConversionPreview();
}

// Leaves out the source codebook grid, which OpenConversion draws when it fills the source blocks.
void DrawConversionPreview() {
  DrawFrame(ConvSourceFrameCanvas, C64SourceBlocks);
  DrawFrame(ConvResultFrameCanvas, C64ResultBlocks);
  DrawGrid(ConvResultCodebookCanvas, C64ResultBlocks);
}

// Never below 0, so the clamp in SetConvFrame keeps valid bounds even with no frames.
int ConvFrameMaximum() { return std::max(FrameCount - 1, 0); }

// Returns the frame really shown: with 10 frames, asking for 25 gives 9.
int SetConvFrame(int frame) {
  StopConversionPlay();
  ConvFrame = std::clamp(frame, 0, ConvFrameMaximum());
  DrawConversionPreview();
  return ConvFrame;
}

int PreviousConvFrame() {
  if (ConvFrame > 0) SetConvFrame(ConvFrame - 1);
  return ConvFrame;
}

int NextConvFrame() {
  // On the last frame nothing happens and playback goes on: with 10 frames and ConvFrame 9, 10
  // equals FrameCount.
  if (ConvFrame + 1 != FrameCount) SetConvFrame(ConvFrame + 1);
  return ConvFrame;
}

int ConversionSetting(ConvPage page, ConvField field) {
  FieldRef ref = FieldOf(page, field);
  return ref.Exists() ? ref.Get() : -1;
}

// Returns the value stored after clamping, or -1 when the page has no such field.
int SetConversionSetting(ConvPage page, ConvField field, int value) {
  FieldRef ref = FieldOf(page, field);
  if (!ref.Exists()) return -1;
  value = std::clamp(value, ref.minimum, ref.maximum);
  // Operating the spin takes over from the colour the background search showed in it.
  if (page == ConvPage::Bitmap && field == ConvField::ForcedD021) BitmapSearchedD021 = -1;
  // Setting the same value again disturbs nothing. A new "Delay" does count here, although it
  // leaves the saves enabled, because the written program no longer matches the settings.
  if (value != ref.Get()) {
    StopConversionPlay();
    ForgetWrittenCompressedProgram();
  }
  ref.Set(value);
  return value;
}

int ConversionSpinValue(ConvPage page, ConvField field) {
  // A searched colour is shown without being stored; ProcessConversionPage stores it. The test is
  // >= 0 because 0 is a colour and -1 means none.
  if (page == ConvPage::Bitmap && field == ConvField::ForcedD021 && BitmapSearchedD021 >= 0) return BitmapSearchedD021;
  return ConversionSetting(page, field);
}

// Returns false for a missing field and then leaves both outputs untouched.
bool ConversionFieldRange(ConvPage page, ConvField field, int* minimum, int* maximum) {
  FieldRef ref = FieldOf(page, field);
  if (!ref.Exists()) return false;
  *minimum = ref.minimum;
  *maximum = ref.maximum;
  return true;
}

// Tells only whether a control has an effect under the present choices: the two hires colours need
// two-colour mode with the colour search off. SetConversionSetting does not consult it, so a
// disabled field can still be set.
bool ControlEnabled(ConvPage page, ConvField field) {
  if (page == ConvPage::Hires && (field == ConvField::D021 || field == ConvField::D800))
    return HiresSettings.TwoColour == 1 && HiresSettings.FindColours == 0;
  if (page == ConvPage::Mcol && (field == ConvField::D021 || field == ConvField::D022 || field == ConvField::D023))
    return McolSettings.ManualRegisters == 1;
  // On a page without ForceD021 the setting reads -1, so this gives false there.
  if (field == ConvField::ForcedD021) return ConversionSetting(page, ConvField::ForceD021) == 1;
  return true;
}

std::string ProcessSummary(ConvPage page) {
  auto n = [](int v) { return std::to_string(v); };
  // Handled first because kModes below has only three entries and the bitmap page's number would
  // index past them.
  if (page == ConvPage::Bitmap) {
    const BitmapSettingsRecord& s = BitmapSettings;
    return "Mode:Bitmap.  Hires:" + n(s.Hires) + ".  Dither:" + n(s.DitherOn) + ".  Strength:" + n(s.DitherStrength) +
           ".  Dithertype:" + n(int(s.DitherKind));
  }
  static constexpr const char* kModes[3] = {"Mode:Multicolor 4.  Interlace:", "Mode:Multicolor Char.  Interlace:",
                                            "Mode:Hires Char.  Interlace:"};
  auto field = [&](ConvField f) { return n(ConversionSetting(page, f)); };
  return kModes[int(page)] + field(F::Interlace) + ".  YFlicker:" + field(F::YFlicker) + ".  XFlicker:" +
         field(F::XFlicker) + ".  Dither:" + field(F::DitherOn) + ".  Strength:" + field(F::DitherStrength) +
         ".  Dithertype:" + field(F::DitherKind) + ".  Frame Delay:" + field(F::FrameDelay) +
         (ConversionSetting(page, F::HoldCells) > 0 ? ".  Hold cells:" + field(F::HoldCells) : "");
}

// The order matters: the settings and maps must be final before the page's procedure runs, and the
// error is measured on what it produced.
void ProcessConversionPage(ConvPage page) {
  StopConversionPlay();
  ForgetWrittenCompressedProgram();
  ConvMode = page;
  // The background the spin shows is the one a forced Process uses, also when a search put it there.
  if (page == ConvPage::Bitmap && BitmapSearchedD021 >= 0) {
    BitmapSettings.ForcedD021 = BitmapSearchedD021;
    BitmapSearchedD021 = -1;
  }
  SetConversionStatusLine(ProcessSummary(page));
  // "Hold cells" starts from the training's match each time, so a lower value (or 0) undoes a higher one.
  const int hold = std::max(ConversionSetting(page, F::HoldCells), 0);
  // The second test restores the maps after an earlier hold: going from 20 to 0 copies the match
  // again and sets the error back to -1. With 0 and nothing held the maps are already the match,
  // so the copy is skipped.
  if (hold > 0 || heldMaps.error >= 0) {
    {
      StateGuard guard(StateLock);
      FillFrameMaps();
    }
    heldMaps.error = hold > 0 ? HoldCells(C64FrameMaps, FirstFrame, FrameCount, hold) : -1;
  }
  kProcess[int(page)]();
  // Recorded after the procedure, so a setting it changed itself would belong to the record
  // instead of disabling the saves.
  saveGate = {page, DataSettings(page)};
  DrawConversionPreview();
  Processed = 1;
  ConversionUnsaved = 1;
  // How close the player's picture comes to the source, shown after the summary of the settings.
  processedRendition = MeasureRenditionError(page);
  // Appends to the line as it stands now, keeping whatever the procedure left there.
  SetConversionStatusLine(ConversionStatusLine() + ".  " + RenditionErrorText(processedRendition));
}

int64_t HeldMapsError() { return heldMaps.error; }

RenditionError ProcessedRenditionError() { return processedRendition; }

bool SaveButtonEnabled(ConvPage page) {
  // Compares values, not events: changing a setting and putting it back enables the saves again.
  // An empty page never equals a real one, so nothing can be saved before the first Process.
  return saveGate.page == page && DataSettings(page) == saveGate.settings;
}

const char* const SettingsChangedSaveTip = "Press Process: the settings changed since the last Process";

// Only the page processed last gets the tip, and only while its settings differ; other pages get
// an empty one.
std::string SaveButtonTip(ConvPage page) {
  return saveGate.page == page && !SaveButtonEnabled(page) ? SettingsChangedSaveTip : "";
}

namespace {

// A program file written is what "Play" and the preview exports show from then on; a save that wrote all its
// files keeps the conversion, so quitting loses nothing.
void NoteSave(ConvPage page, ConvSave save, const SaveReport& report) {
  // A save that failed in part, or wrote nothing, leaves the conversion marked as unsaved.
  if (!report.Failed() && !report.saved.empty()) ConversionUnsaved = 0;
  // Passed on whatever the outcome, so NoteProgramSave must judge the report itself.
  if (save == ConvSavePrg || save == ConvSaveCompressedPrg) NoteProgramSave(page, save == ConvSaveCompressedPrg, report);
}

}  // namespace

void SaveConversionPage(ConvPage page, ConvSave save) {
  if (!SaveButtonEnabled(page) || !SaveExists(page, save)) return;
  // Without a report nothing is noted or shown, and the unsaved mark stays.
  if (std::optional<SaveReport> report = AskAndSave(*kSaves[int(page)][save])) {
    NoteSave(page, save, *report);
    ShowSaveReport(*report);
  }
}

// The same gate and bookkeeping as SaveConversionPage, but with a given path and no dialog; a
// refusal comes back in the report and is not noted.
SaveReport WriteConversionSave(ConvPage page, ConvSave save, const std::string& path) {
  if (SaveButtonEnabled(page) && SaveExists(page, save)) {
    SaveReport report = kSaves[int(page)][save]->write(path);
    NoteSave(page, save, report);
    return report;
  }
  SaveReport report;
  report.refused = "the page was not processed with its current settings";
  return report;
}

// Asks about ConvMode, the page processed last, whichever page the caller has in view.
bool CompressionAvailable() { return Processed == 1 && SaveButtonEnabled(ConvMode); }

bool RequestCompression() {
  if (CompressionAvailable()) return true;
  // Processed separates the two reasons: something was processed but its settings changed, or
  // nothing was processed yet.
  SetConversionStatusLine(Processed == 1 ? CompressionStaleText : CompressionNeedsProcessText);
  return false;
}
