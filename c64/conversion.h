// The logic of the conversion window "Pelkora - C64 Quillet": opening (preparing and re-matching the processed
// range, filling the C64 arrays, resetting every page's settings), the preview canvases, frame stepping, the
// page settings with their ranges and enabling rules, "Process" with its status line, and the save buttons.
//
// The window (c64/conversion_window.h) is a thin shell: every control calls one procedure here and then shows
// the state these procedures leave (settings records, ConvFrame, SaveButtonEnabled, ControlEnabled).
//
// Save buttons of a page are enabled by that page's Process and disabled by a Process of another page. While any
// setting of the processed page other than "Delay" differs from what that Process used they are disabled too
// (changing it back enables them again), so a save never writes data made with other settings than it names.
#pragma once
#include <cstdint>
#include <string>

#include "c64/raw_export.h"
#include "c64/rendition_error.h"
#include "core/choices.h"
#include "platform/canvas.h"

// ConvSaveCompressedPrg: the program file that plays the compressed frame stream (character pages only).
enum ConvSave { ConvSaveCodebook = 0, ConvSaveVqStream = 1, ConvSavePrg = 2, ConvSaveCompressedPrg = 3 };
// The fields of the settings records (c64/conversion_state.h); a page has only some of them.
enum class ConvField {
  Interlace, XFlicker, YFlicker, DitherOn, DitherStrength, DitherKind, FrameDelay, TwoColour, D021, D800, D022,
  D023, ForceD021, ForcedD021, Predither, YuvMode, ManualRegisters, FullQuantize, Hires, HoldCells, FindColours
};

// The window's canvases: the current frame from C64SourceBlocks and from C64ResultBlocks (320 x 200), both
// codebooks as 16 x 16 grids (128 x 128), and the progress strips of "Char Mcol" and "Bitmap mode" (270 x 20).
extern Canvas ConvSourceFrameCanvas, ConvResultFrameCanvas, ConvSourceCodebookCanvas, ConvResultCodebookCanvas;
extern Canvas ConvMcolProgressCanvas, ConvBitmapProgressCanvas;

// Text of status-bar field 8 when the window is asked for during a training run.
extern const char* const ConversionRefusedText;

// Opening: refuses (false, status-bar field 8 says why) while a training run is active; otherwise prepares and
// re-matches the processed range, fills C64SourceBlocks, C64FrameMaps, clears C64ResultBlocks, draws the
// canvases and resets every settings record, ConvMode, Processed, ConvFrame and the save buttons.
bool OpenConversion();
// Redraws the two frame canvases for ConvFrame and the result codebook.
void DrawConversionPreview();
// "Play" (c64/conversion_play.h) animates the result canvas from MarkConversionPlaying() until it is stopped.
// Every setting change, "Process", frame stepping and opening stop it; stopping redraws the canvases for ConvFrame.
void MarkConversionPlaying();
bool ConversionPlaying();
void StopConversionPlay();
// Processed frame `frame` built from the blocks (C64SourceBlocks or C64ResultBlocks), 320 x 200 pixels.
void RenderConvFrame(const uint32_t* blocks, int frame, uint32_t* pixels);

// Frame stepping; each returns the new ConvFrame.
int SetConvFrame(int frame);
int PreviousConvFrame();
int NextConvFrame();
// Largest frame of the spin: FrameCount - 1.
int ConvFrameMaximum();

// Settings: a field a page does not have reads -1 and cannot be set. Set clamps to the field's range and returns
// the value stored. An option field (interlace, dither kind, "Hires") holds the chosen option's value.
int ConversionSetting(ConvPage page, ConvField field);
int SetConversionSetting(ConvPage page, ConvField field, int value);
bool ConversionFieldRange(ConvPage page, ConvField field, int* minimum, int* maximum);
// What a spin shows: its setting, except the forced-D021 spin of "Bitmap mode", which shows the winner of the
// last background search until the user operates it or the page's next Process takes the shown colour over.
int ConversionSpinValue(ConvPage page, ConvField field);
// Spins that follow a check box: "D021"/"D800" of "Char Hires" ("Two color mode" on, "Find colours" off), the
// forced-D021 spins ("Force D021 value"), the register spins of "Char Mcol" ("Manual Register setting").
bool ControlEnabled(ConvPage page, ConvField field);

// "Process" of a page: status line summary, the mode procedure, save buttons moved to the page, preview. On
// "Bitmap mode" the forced-D021 setting first takes the colour its spin shows. It sets ConversionUnsaved, which
// a save of the page that writes every one of its files clears (quitting asks while it is set).
void ProcessConversionPage(ConvPage page);
// The status-line summary of a page's settings.
std::string ProcessSummary(ConvPage page);
bool SaveButtonEnabled(ConvPage page);
// The tooltip of a page's save buttons: SettingsChangedSaveTip while they are off because a setting differs from
// the one the page's Process used, else empty.
std::string SaveButtonTip(ConvPage page);
extern const char* const SettingsChangedSaveTip;
// "Hold cells" (character pages, 0..100 %): Process first rewrites the processed frames' maps with HoldCells
// (c64/hold_cells.h), so every save, "Play" and the compression window use the held maps. The total error of
// those maps, or -1 while the last Process held no cells (the maps are the training's match, CellError's).
int64_t HeldMapsError();
// The rendition error the last Process measured (c64/rendition_error.h); frames = 0 before any.
RenditionError ProcessedRenditionError();
// A save button: runs the page's save procedure (requester, files, status line) when the button is enabled.
void SaveConversionPage(ConvPage page, ConvSave save);
// The same save written to `path` with no requester, its report returned and not shown; refused while the
// button is disabled.
SaveReport WriteConversionSave(ConvPage page, ConvSave save, const std::string& path);
// "C64 Comp Quillet" opens the compression window only after a Process, and only while the processed page's
// settings are still those of that Process (the compression window copies the tables those settings name).
bool CompressionAvailable();
// The button: true when the window may open; otherwise the status line says why not (no Process yet, or the
// settings changed since).
bool RequestCompression();
extern const char* const CompressionStaleText;
extern const char* const CompressionNeedsProcessText;
