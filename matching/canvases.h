// The main window's canvases. The preview procedures draw into them; the main window shows them.
#pragma once
#include "platform/canvas.h"

extern Canvas FrameCanvas;        // 320 x 200 the prepared current frame
extern Canvas VqFrameCanvas;      // 320 x 200 the current frame rebuilt from the codebook
extern Canvas FrameC64Canvas;     // 320 x 200 the prepared frame in C64 colours
extern Canvas VqFrameC64Canvas;   // 320 x 200 the rebuilt frame in C64 colours
extern Canvas CodebookCanvas;     // 128 x 128 the codebook as a 16 x 16 grid
extern Canvas CodebookC64Canvas;  // 128 x 128 the codebook in C64 colours
extern Canvas WeightsCanvas;      // 320 x 200 the current frame tinted by its cell weights
extern Canvas ProgressCanvas;     // ProgressStripWidth x 10: extraction, LBG and import progress
