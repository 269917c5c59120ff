// "Hold cells": maps that change fewer cells from one frame to the next, so the frame stream is smaller and
// decodes faster. A cell of frame f > 0 keeps the code frame f - 1 wrote there when the cell's error with that
// code is at most `percent` % above its error with its own best entry (the training's match); frame 0 keeps every
// best entry. Errors are the training's cell scores (weighted when the run weights its cells). A frame whose best
// entries are those of an earlier frame (a stretch played again, forwards or backwards) takes the codes that
// frame was held to, cell by cell while they stay within the percentage: so it is the same picture again, which
// the play-list stream (c64/frame_stream.h) stores once.
//
//   int64_t error = HoldCells(maps, FirstFrame, FrameCount, 20);   // maps: the best entries on entry
//
// The training's data (WorkFrames, Codebook, IndexMap, CellError) is only read, under the state lock.
#pragma once
#include <cstdint>

// Rewrites maps[0 .. count*1000-1], which hold the best entries of frames first .. first+count-1, and returns
// the total error of the maps as they are written. At 0 % the maps stay as they are (the total is the sum of
// the best entries' errors).
int64_t HoldCells(int32_t* maps, int first, int count, int percent);
