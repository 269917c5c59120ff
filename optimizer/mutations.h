// Mutation operators and the minima shock. A mutation changes exactly one codebook entry: a random pixel
// ("Pixel mutation mode"), or a piece of a source block (a training-pool block, or an 8 x 8 window cut from a
// frame of the run for "Extract sliding 8x8") that replaces, or is averaged into, the same-shaped piece of an
// entry. It leaves the entry's index in MutatedEntry and its previous words in BlockBuffer, so UndoMutation can
// put it back. Two further kinds aim at the error, each on its share of the iterations: a refit sets the entry
// of a random cell to the median of the cells that use it (RefitShare); a move copies a badly served cell's
// block over a rarely used entry (RelocateShare). Both read IndexMap and CellError, which are up to date
// between iterations; when an aimed mutation finds nothing to change, the ordinary one runs instead.
// The settings (ExtractMode, MutationMode, PixelMutation, SlideX, SlideY, ShockCount, RefitShare,
// RelocateShare) are read afresh on every call. Caller holds StateLock; all random choices come from
// optimizer/random.h.
#pragma once
#include <cstdint>

#include "matching/rescore.h"

// The words of a block piece: word k of the source piece goes to word k of the destination piece.
// mode 1 whole block, 2 half (h), 3 quadrant (h rows, v columns); returns the number of words.
int PieceWords(int colour, int extractMode, int h, int v, int* words);

// Per byte (a + b + 1) div 2.
inline uint32_t AverageBytesUp(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// The 8 x 8 window of frame f whose top-left pixel is (x, y), x and y 0..312 and 0..192.
void CutColourWindow(int frame, int x, int y, uint32_t* block);
// The grayscale window starting at lane q (0..7) of word column u (0..76), that is at pixel x = 4u + q.
void CutGreyWindow(int frame, int u, int q, int y, uint32_t* block);

void Mutate(const RunRange& range, int codebookSize);
void UndoMutation(int colour);
// Minima shock: copies ShockCount random pool blocks over random entries (repeats allowed), then CurrentError
// = a full match of the run's range. The late-acceptance history is not touched.
void MinimaShock(const RunRange& range, int codebookSize, int weighted);
