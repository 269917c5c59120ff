/*
 * Turns each user action into a change of the shared state and the redraw that goes with it.
 * Simple settings are stored directly, and those that show on screen then call Run with the
 * refresh steps they need. Code that touches the weights, the codebook or the frames holds
 * StateLock across the whole change and calls the drawing functions itself, since Run takes that
 * lock. Edits are also announced, through MarkFramesEdited for weights and the CodebookEdits
 * counter for the codebook.
 */
#include "app/main_controls.h"

#include <algorithm>
#include <cctype>

#include "app/app_state.h"
#include "c64/conversion_state.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/masks.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/source_frames.h"
#include "platform/platform_state.h"

const char* const ColourSwitchRefusedText = "Stop the training before switching between Grayscale and Color";
const char* const NothingLoadedText = "Load a picture or a clip first";

namespace {

// The actions a control asks for after writing its setting, run under StateLock.
enum Refresh : unsigned { Prepare = 1, Preview = 2, Weights = 4 };

// The steps run in this order whatever way the flags are combined, so a preview is drawn from the
// frame just prepared. A caller that already holds StateLock must not come here.
void Run(unsigned what) {
  StateGuard guard(StateLock);
  if (what & Prepare) PrepareCurrentFrame();
  if (what & Preview) RedrawPreview();
  if (what & Weights) DrawWeights();
}

// Indexed by WeightLevel; the trailing spaces pad the texts to one length.
constexpr const char* WeightLabels[4] = {
    "Using Weighting Value non priority",
    "Using Weighting Value Neutral     ",
    "Using Weighting Value High        ",
    "Using Weighting Value Very High   ",
};

bool IsFrameCanvas(MainCanvas canvas) {
  return canvas == MainCanvas::Frame || canvas == MainCanvas::VqFrame || canvas == MainCanvas::FrameC64 ||
         canvas == MainCanvas::VqFrameC64;
}

bool IsCodebookCanvas(MainCanvas canvas) {
  return canvas == MainCanvas::Codebook || canvas == MainCanvas::CodebookC64;
}

// The codebook is a 16 x 16 grid of 8-pixel cells. Points outside land on the border cell: (130,
// 20) gives column 15, row 2.
void SetCursorFrom(int x, int y) {
  CursorColumn = std::clamp(x / 8, 0, 15);
  CursorRow = std::clamp(y / 8, 0, 15);
}

// Covers the cells of the current frame alone and marks that one frame as edited; other frames
// keep their weights.
void FillCurrentWeights(int level) {
  StateGuard guard(StateLock);
  std::fill_n(BlockWeights + size_t(CurrentFrame.load()) * CellsPerFrame, CellsPerFrame, level);
  MarkFramesEdited(CurrentFrame.load(), 1);
  DrawWeights();
}

}  // namespace

void SetContrastControl(int value) {
  Contrast = float(value);
  Run(Prepare | Preview | Weights);
}

void SetBrightnessControl(int value) {
  Brightness = float(value);
  Run(Prepare | Preview | Weights);
}

// The control counts from 1 and the state from 0, so 1 selects index 0 and anything above
// MaxFrames selects the last frame.
void SetFrameControl(int value) {
  CurrentFrame = std::clamp(value, 1, MaxFrames) - 1;
  Run(Prepare | Preview | Weights);
}

namespace {
// Training on frames nobody loaded would fit a codebook to black.
bool SourceMissing() {
  if (SourceLoaded.load() != 0) return false;
  SetStatusField(StatusMessages, NothingLoadedText);
  return true;
}
}  // namespace

void PressProcess() {
  if (!SourceMissing()) StartProcess();
}
void PressContinue() {
  if (!SourceMissing()) StartContinue();
}
bool StartButtonsEnabled() { return Running.load() == 0; }
bool StopButtonEnabled() { return Running.load() != 0; }
void PressStop() { RequestStop(); }

void SetUpdateIntervalControl(int value) { UpdateInterval = value; }
void SetMutationModeControl(int mode) { MutationMode = Mutation(mode); }
void SetPixelMutationControl(bool on) { PixelMutation = on ? 1 : 0; }
bool BlockMutationOptionsEnabled() { return PixelMutation.load() == 0; }
void SetExtractModeControl(int mode) { ExtractMode = mode; }
void SetSlideXControl(bool on) { SlideX = on ? 1 : 0; }
void SetSlideYControl(bool on) { SlideY = on ? 1 : 0; }
void SetMotionstatControl(int value) { MotionThreshold = value * MotionstatStep; }

void PressGo() { MotionFreeze(); }

void SetBlockAmountControl(int value) { CodebookSize = std::clamp(value, 2, MaxEntries); }

// Both flags are written together, so they agree after a click.
void SetLbgControl(bool on) {
  LbgEnabled = on ? 1 : 0;
  LbgOption = on ? 1 : 0;
}

void SetLbgIterationsControl(int value) { LbgIterations = value; }
void SetLbgPassesControl(int value) { LbgPasses = value; }

// This is no mode of its own but step counting with a boundary of 1, so it overwrites the boundary
// chosen earlier.
void SelectStandardHillClimb() {
  AcceptanceMode = Acceptance::StepCounting;
  BoundaryValue = 1;
}

void SelectLateAcceptanceHillClimb(int lahcMemorySpin) {
  AcceptanceMode = Acceptance::LateAcceptance;
  LahcMemory = lahcMemorySpin;
}

// Takes the spin's value because SelectStandardHillClimb may have left 1 in BoundaryValue.
void SelectStepCountingHillClimb(int boundarySpin) {
  AcceptanceMode = Acceptance::StepCounting;
  BoundaryValue = boundarySpin;
}

void SetLahcMemoryControl(int value) { LahcMemory = value; }
void SetRefitShareControl(int percent) { RefitShare = std::clamp(percent, 0, 100); }
void SetRelocateShareControl(int percent) { RelocateShare = std::clamp(percent, 0, 100); }
void SetBoundaryValueControl(int value) { BoundaryValue = value; }

// Keeps FirstFrame + FrameCount within MaxFrames by moving the start back, never by shortening the
// range. With 256 frames at most and an amount of 50, asking for 220 returns 207: FirstFrame
// becomes 206, and 206 + 50 is 256.
int SetStartFrameControl(int value) {
  int v = std::clamp(value, 1, MaxFrames);
  if (v + FrameCount.load() > MaxFrames + 1) v = MaxFrames + 1 - FrameCount.load();
  FirstFrame = v - 1;
  Run(Prepare | Preview);
  return v;
}

// Keeps the same limit from the other side: the start stays and the amount gives way. With
// FirstFrame at 206 and 256 frames at most, asking for 100 returns 50. As FirstFrame stays below
// MaxFrames, at least one frame is left.
int SetFrameAmountControl(int value) {
  int n = std::clamp(value, 1, MaxFrames);
  if (FirstFrame.load() + n > MaxFrames) n = MaxFrames - FirstFrame.load();
  FrameCount = n;
  return n;
}

// Only raises a request; the shock is not carried out here.
void PressMinimaShock() { ShockRequest = 1; }
void SetShockCountControl(int value) { ShockCount = value; }

void PressConvertFeedback() {
  ConvertFeedback();
  Run(Weights);
}

void PressUndoConvertFeedback() {
  UndoConvertFeedback();
  Run(Weights);
}

void SetPreviewDitherControl(bool on) {
  PreviewDitherOn = on ? 1 : 0;
  Run(Prepare | Preview);
}

// Asks for the redraw alone, while the other dither settings prepare the frame as well.
void SetDitherStrengthControl(int value) {
  PreviewDitherStrength = value;
  Run(Preview);
}

void SetDitherPositiveControl(bool positive) {
  PreviewDitherPositive = positive ? 1 : 0;
  Run(Prepare | Preview);
}

void SetDitherTypeControl(int type) {
  PreviewDitherType = std::clamp(type, 0, 2);
  Run(Prepare | Preview);
}

void SetHiresPreviewControl(bool on) {
  HiresPreview = on ? 1 : 0;
  Run(Prepare | Preview);
}

// Switching off redraws as well, so no stale outlines stay on the canvases.
void SetByteOccurrenceControl(bool on) {
  ByteOccurrenceMode = on ? 1 : 0;
  Run(Prepare | Preview);
}

void SetManualCodebookControl(bool on) {
  ManualCodebook = on ? 1 : 0;
  Run(Prepare | Preview);
}

void SetAutoIncrementControl(bool on) { AutoIncrement = on ? 1 : 0; }

void PressClearCodebook() {
  StateGuard guard(StateLock);
  ClearCodebook();
  CodebookEdits.fetch_add(1);
  // During a run the training goes on from the cleared codebook, so there is still work to lose;
  // with no run an empty codebook is not worth a question.
  TrainedCodebookUnsaved = Running.load() != 0 ? 1 : 0;
  PrepareCurrentFrame();
  RedrawPreview();
}

namespace {

// What quitting or the colour switch would lose: "the trained codebook", "the conversion" or both; empty for
// nothing.
std::string UnsavedWork() {
  const bool codebook = TrainedCodebookUnsaved.load() != 0, conversion = ConversionUnsaved != 0;
  // The verb belongs to the text because it changes with the number of things lost; callers add "
  // not saved".
  if (codebook && conversion) return "the trained codebook and the conversion are";
  if (codebook) return "the trained codebook is";
  if (conversion) return "the conversion is";
  return {};
}

// The text must not be empty, since its first character is overwritten; callers return early when
// nothing is lost. The cast keeps toupper defined for characters that are negative as char.
std::string Sentence(std::string text) {
  text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// The codebook's word format follows ColourMode, so it is cleared. The current frame is prepared too, so the
// preview shows it in the new format even when it lies outside the processed range.
std::string ColourSwitchQuestion(int mode) {
  const std::string lost = UnsavedWork();
  if ((mode ? 1 : 0) == ColourMode.load() || Running.load() != 0 || lost.empty()) return {};
  const bool both = TrainedCodebookUnsaved.load() != 0 && ConversionUnsaved != 0;
  // With only a codebook unsaved, mode 1 reads "Switch to Color? The trained codebook is not
  // saved; the switch clears it."
  return std::string("Switch to ") + (mode ? "Color" : "Grayscale") + "? " + Sentence(lost) +
         " not saved; the switch clears " + (both ? "them." : "it.");
}

std::string QuitQuestion() {
  const std::string lost = UnsavedWork();
  if (lost.empty()) return {};
  // During a run the loss stands in mid-sentence and keeps its small letter; otherwise it opens a
  // sentence of its own.
  return Running.load() != 0 ? "Quit Pelkora? The training is still running and " + lost + " not saved."
                             : "Quit Pelkora? " + Sentence(lost) + " not saved.";
}

bool SetColourModeControl(int mode) {
  // A click on the option already selected changes no format, so it must not throw a trained codebook away.
  if ((mode ? 1 : 0) == ColourMode.load()) return true;
  StateGuard guard(StateLock);  // a redraw on the optimizer thread never sees the new mode with old frames
  // A run trains in the packing it started with; rewriting its frames in the other packing would spoil it.
  if (Running.load() != 0) {
    SetStatusField(StatusMessages, ColourSwitchRefusedText);
    return false;
  }
  // The mode changes first, so that clearing and preparing work in the new format, and drawing
  // comes last because it shows their result. All of it happens under the one guard taken above.
  ColourMode = mode ? 1 : 0;
  ClearCodebook();
  CodebookEdits.fetch_add(1);
  TrainedCodebookUnsaved = 0;
  ConversionUnsaved = 0;  // it was made from the codebook the switch clears, which the window rebuilds on opening
  PrepareProcessedRange();
  PrepareCurrentFrame();
  RedrawPreview();
  DrawWeights();
  return true;
}

void SetUseWeightingControl(bool on) {
  UseWeighting = on ? 1 : 0;
  Run(Weights);
}

bool PressWeightLevel(int level) {
  if (UseWeighting.load() != 1) return false;
  WeightLevel = std::clamp(level, 0, 3);
  return true;
}

bool WeightControlsEnabled() { return UseWeighting.load() == 1; }

// The clamp keeps the index inside the table whatever WeightLevel holds.
std::string WeightLabelText() { return WeightLabels[std::clamp(WeightLevel.load(), 0, 3)]; }

// Clearing sets level 1, "Neutral", not 0, which would mean "non priority".
void PressClearWeighting() {
  if (UseWeighting.load() == 1) FillCurrentWeights(1);
}

void PressFillWeight() {
  if (UseWeighting.load() == 1) FillCurrentWeights(WeightLevel.load());
}

void SetMultipleMasksControl(bool on) { MultipleMasks = on ? 1 : 0; }

void PressLoadMask() { LoadMask(); }
void PressSaveMask() { SaveMask(); }

// Puts the picked cell into the entry under the cursor, in the current colour packing. If an entry
// in use already holds the same words, nothing changes: no copy, no edit count, no cursor step.
void ManualCodebookCopy() {
  StateLock.AssertHeld();
  const int words = BlockWordsFor(ColourMode.load());
  uint32_t block[ColourBlockWords];
  GatherCell(ColourMode.load(), CurrentFrame.load(), PickRow.load(), PickColumn.load(), block);
  const int size = std::clamp(CodebookSize.load(), 0, MaxEntries);
  for (int e = 0; e < size; ++e)
    if (std::equal(block, block + words, Codebook + size_t(e) * words)) return;
  // Entries run row by row, so row 2, column 5 is entry 37, and its words start at 37 * words.
  const int entry = CursorRow.load() * 16 + CursorColumn.load();
  std::copy(block, block + words, Codebook + size_t(entry) * words);
  CodebookEdits.fetch_add(1);
  // The cursor steps right and then to the start of the next row. At row 15, column 15 it stays,
  // so the next new block replaces the one just copied.
  if (AutoIncrement.load() != 1) return;
  if (CursorColumn.load() < 15) {
    CursorColumn = CursorColumn.load() + 1;
  } else if (CursorRow.load() < 15) {
    CursorColumn = 0;
    CursorRow = CursorRow.load() + 1;
  }
}

// The mode switches decide what a click means: on a frame canvas it copies a cell, on a codebook
// canvas it moves the cursor, on the weights it paints. Only painting also reacts to moves with
// the button held.
void CanvasMouse(MainCanvas canvas, int x, int y, bool pressed, bool leftHeld) {
  if (pressed && ManualCodebook.load() == 1 && IsFrameCanvas(canvas)) {
    PickColumn = std::clamp(x / 8, 0, CellColumns - 1);
    PickRow = std::clamp(y / 8, 0, CellRows - 1);
    // ManualCodebookCopy needs the lock held, so the refresh is called directly; Run would take
    // StateLock a second time.
    StateGuard guard(StateLock);
    ManualCodebookCopy();
    PrepareCurrentFrame();
    RedrawPreview();
    return;
  }
  if (pressed && IsCodebookCanvas(canvas) && (ManualCodebook.load() == 1 || ByteOccurrenceMode.load() == 1)) {
    SetCursorFrom(x, y);
    Run(Prepare | Preview);
    return;
  }
  if (canvas == MainCanvas::Weights && UseWeighting.load() == 1 && (pressed || leftHeld)) {
    // Clamped in pixels before dividing, so a drag past the edge paints the border cell: on a
    // 320-pixel frame x = 400 becomes 319, column 39, and x = -5 becomes column 0.
    WeightColumn = std::clamp(x, 0, FrameWidth - 1) / 8;
    WeightRow = std::clamp(y, 0, FrameHeight - 1) / 8;
    StateGuard guard(StateLock);
    const int cell = WeightRow.load() * CellColumns + WeightColumn.load();
    int32_t& weight = BlockWeights[size_t(CurrentFrame.load()) * CellsPerFrame + cell];
    // Dragging repaints the same cell many times; only a change makes a running training rematch the frame.
    if (weight == WeightLevel.load()) return;
    weight = WeightLevel.load();
    MarkFramesEdited(CurrentFrame.load(), 1);
    DrawWeights();
  }
}

// Needs the arrays and settings in place, so main calls InitState before it.
void DrawStartupPreview() {
  StateGuard guard(StateLock);
  PrepareCurrentFrame();
  RedrawPreview();
  DrawWeights();
  ClearProgressStrip();
}
