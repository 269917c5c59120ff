// The logic of the compression window "C64 Compression Quillet - Pelkora": opening (codebook optimization for the
// mode last converted, the optimized-codebook canvas, a first compression), frame stepping, scheme selection,
// the frame and code views with their size texts, and the two saves.
//
// The window (compression/compression_window.h) is a thin shell: each control calls one procedure here and then
// shows the canvases and texts below. Everything here runs on the user-interface thread and touches only the
// conversion results and the compression arrays, which nothing else writes while the window is open.
#pragma once
#include <string>

#include "platform/canvas.h"

extern Canvas CompressionFrameCanvas;   // 320 x 200: the frame rebuilt from OptimizedBlocks and OptimizedMap
extern Canvas CompressionCodeCanvas;    // 320 x 200: the same, tinted by CellCodes
extern Canvas OptimizedCodebookCanvas;  // 128 x 128: OptimizedBlocks, 16 per row
struct CompressionTexts {
  std::string CurrentFrameSizeText = "0", TotalSizeText = "0", CompressionModeText = "insertmodehere";
  // Shown below the size texts: a warning that the stored offsets wrap, and the outcome of the last save.
  std::string OffsetWarningText, CompressionMessage;
};
extern CompressionTexts CompressionTextData;
inline constexpr auto& CurrentFrameSizeText = CompressionTextData.CurrentFrameSizeText;
inline constexpr auto& TotalSizeText = CompressionTextData.TotalSizeText;
inline constexpr auto& CompressionModeText = CompressionTextData.CompressionModeText;
inline constexpr auto& OffsetWarningText = CompressionTextData.OffsetWarningText;
inline constexpr auto& CompressionMessage = CompressionTextData.CompressionMessage;
// False when the last save wrote every file ("Saved: ..." and nothing that failed): that is not drawn as an error.
bool CompressionMessageIsFailure();

// Opening: CompressionFrame and CompressionMethod 0, optimized tables cleared, OptimizeCodebook(), codebook
// canvas, compression, views, "Mode" text.
void OpenCompression();
// Draws the two frame canvases for CompressionFrame and sets the size texts.
void RedrawCompressionViews();

// Frame stepping: each returns the new CompressionFrame (clamped to 0 .. FrameCount - 1).
int SetCompressionFrame(int frame);
int PreviousCompressionFrame();
int NextCompressionFrame();
int CompressionFrameMaximum();
// The frame a typed spin text names: out of range, or no number, gives the nearest frame of the range.
int CompressionFrameFromText(const std::string& text);

// One of the six options (0 "No compression" .. 5 "BRLE 8 Delta"): recompresses and redraws.
void SelectCompressionMethod(int method);

// "Save optimized codebook" and "Save Optimized VQ frames"; their outcome goes to CompressionMessage.
void SaveOptimizedCodebookCommand();
void SaveOptimizedFramesCommand();
