/*
 * Defines the shared canvases at fixed sizes; being globals, they are constructed during static
 * initialization.
 */
#include "matching/canvases.h"

#include "matching/preview.h"

Canvas FrameCanvas(320, 200);
Canvas VqFrameCanvas(320, 200);
Canvas FrameC64Canvas(320, 200);
Canvas VqFrameC64Canvas(320, 200);
Canvas CodebookCanvas(128, 128);
Canvas CodebookC64Canvas(128, 128);
Canvas WeightsCanvas(320, 200);
Canvas ProgressCanvas(ProgressStripWidth, 10);
