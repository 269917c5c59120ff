// The procedures behind the main window's controls: one per control, each writing its setting and doing what
// the control does (prepare the current frame, redraw the preview or the weights...). The window calls them from
// its signal handlers and shows the returned value where a control corrects its own input; tests call them
// directly, without a display.
//
// Procedures that read or write the shared arrays take StateLock themselves, so during a training run they run
// between two optimizer iterations. None of them may be called with StateLock held.
#pragma once
#include <string>

// ---- preparation ----
void SetContrastControl(int value);    // 0..200
void SetBrightnessControl(int value);  // 0..512
// "Frame": value 1..256; CurrentFrame = value - 1.
void SetFrameControl(int value);

// ---- training ----
// Both start nothing while no picture or clip is loaded: status field 8 says NothingLoadedText.
void PressProcess();
void PressContinue();
extern const char* const NothingLoadedText;
// The enabled states of the training buttons: PROCESS and CONTINUE while no run goes, STOP while one does.
bool StartButtonsEnabled();
bool StopButtonEnabled();
void PressStop();
void SetUpdateIntervalControl(int value);
void SetMutationModeControl(int mode);  // 0 off, 1 blind, 2 closest
void SetPixelMutationControl(bool on);
// While pixel mutation is on, the mutation options, the extraction options and "X", "Y" are disabled.
bool BlockMutationOptionsEnabled();
void SetExtractModeControl(int mode);  // 1 8x8, 2 8x4, 3 4x4, 4 sliding 8x8
void SetSlideXControl(bool on);
void SetSlideYControl(bool on);
// "Motionstat value" 0..99 counts the motion threshold in steps: MotionThreshold = value x MotionstatStep.
constexpr int MotionstatStep = 64;
void SetMotionstatControl(int value);
void PressGo();
void SetBlockAmountControl(int value);
void SetLbgControl(bool on);
void SetLbgIterationsControl(int value);
void SetLbgPassesControl(int value);
void SelectStandardHillClimb();
void SelectLateAcceptanceHillClimb(int lahcMemorySpin);
void SelectStepCountingHillClimb(int boundarySpin);
void SetLahcMemoryControl(int value);
// The mutation shares of the "Training" menu: percent of the iterations (0..100 together). The menu's items are
// rows of app/setting_rules.h; the methods that are a plain switch are set there.
void SetRefitShareControl(int percent);
void SetRelocateShareControl(int percent);
void SetBoundaryValueControl(int value);
// "Start Frame" (1-based) and "Frame amount": both return the value after the range clamp, for the spin to show.
int SetStartFrameControl(int value);
int SetFrameAmountControl(int value);
void PressMinimaShock();
void SetShockCountControl(int value);
// Convert feedback resets Contrast and Brightness; the window shows the new values afterwards.
void PressConvertFeedback();
void PressUndoConvertFeedback();

// ---- preview ----
void SetPreviewDitherControl(bool on);
void SetDitherStrengthControl(int value);
void SetDitherPositiveControl(bool positive);
void SetDitherTypeControl(int type);  // 0..2
void SetHiresPreviewControl(bool on);
void SetByteOccurrenceControl(bool on);
void SetManualCodebookControl(bool on);
void SetAutoIncrementControl(bool on);
void PressClearCodebook();
// "Grayscale" (0) / "Color" (1): sets ColourMode and runs the colour switch; the mode already in use changes
// nothing. Refused during a training run (the window disables both options then): status field 8 says so and
// false is returned.
bool SetColourModeControl(int mode);
extern const char* const ColourSwitchRefusedText;
// The question to ask before switching to `mode`, empty when the switch loses nothing (the mode is in use, a
// run refuses the switch, or neither a trained codebook nor a conversion is unsaved: TrainedCodebookUnsaved,
// ConversionUnsaved). A switch clears both.
std::string ColourSwitchQuestion(int mode);

// ---- leaving ----
// The question to ask before the program quits, empty when nothing would be lost (no trained codebook and no
// conversion unsaved).
std::string QuitQuestion();

// ---- weights ----
void SetUseWeightingControl(bool on);
// "Non priority", "Neutral", "Important", "Priority": level 0..3. Does nothing and returns false while
// weighting is off; the weight label then keeps its text.
bool PressWeightLevel(int level);
// The weight buttons and "Fill Weight" act only while weighting is on.
bool WeightControlsEnabled();
// The text of the weight label for WeightLevel.
std::string WeightLabelText();
void PressClearWeighting();
void PressFillWeight();
void SetMultipleMasksControl(bool on);
void PressLoadMask();
void PressSaveMask();

// ---- canvases ----
enum class MainCanvas { Frame, VqFrame, FrameC64, VqFrameC64, Codebook, CodebookC64, Weights };
// A mouse event on a canvas: pressed for a left-button-down, else a move with the left button held or not.
void CanvasMouse(MainCanvas canvas, int x, int y, bool pressed, bool leftHeld);
// The manual codebook copy of the picked cell of the current frame. Caller holds StateLock.
void ManualCodebookCopy();

// ---- start-up ----
// Prepares the current frame, draws the preview and the weights and clears the progress strip.
void DrawStartupPreview();
