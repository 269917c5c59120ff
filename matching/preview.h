// Frame preparation (contrast, brightness, grey conversion) and the main window's preview drawing.
#pragma once

// Prepares SourceFrames[f] into WorkFrames[f] with the current contrast, brightness and ColorMode.
void PrepareFrame(int frame);
void PrepareCurrentFrame();
// Frames FirstFrame .. FirstFrame + FrameCount - 1.
void PrepareProcessedRange();
// Draws the six frame and codebook canvases and their overlays.
void RedrawPreview();
// Draws the weights canvas.
void DrawWeights();
void ClearProgressStrip();
// Progress step s of width w on the progress strip.
void DrawProgressStep(int step, int width);
// Zeroes all Codebook words and UnpackedCodebook.
void ClearCodebook();
