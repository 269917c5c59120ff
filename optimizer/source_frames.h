// The source-frame operations of the main window: they change what training works on by rewriting
// SourceFrames, and prepare and redraw the current frame afterwards.
//
// ConvertFeedback ("Convert Feedback"): each frame of the processed range is prepared, drawn by the preview and
// its C64-coloured rendition (the source C64 canvas without its overlays) read back into SourceFrames;
// CurrentFrame is restored and Contrast and Brightness are reset to 100 and 256 (the window then sets its spins
// and bars to match).
// UndoConvertFeedback ("Undo Convert Feedback"): SourceFrames of the range = LoadedFrames.
// MotionFreeze ("Go"): SourceFrames = LoadedFrames for all frames, then every cell of frame l + 1 within
// MotionThreshold of the same cell of frame l (after l itself may have been frozen) is copied from frame l.
//
// Each takes StateLock itself (call it without holding the lock) and so runs between two training iterations;
// each marks the frames it rewrote, so a running training matches them again.
#pragma once

void ConvertFeedback();
void UndoConvertFeedback();
void MotionFreeze();
