#include "optimizer/mutations.h"

#include <algorithm>
#include <cstring>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "optimizer/lbg.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/random.h"
#include "optimizer/training_pool.h"

namespace {

void SaveEntry(int entry, int words) {
  MutatedEntry.store(entry);
  std::memcpy(BlockBuffer, Codebook + entry * words, words * sizeof(uint32_t));
}

void PixelMutate(int colour, int codebookSize) {
  if (colour) {
    uint32_t value = RandomUpTo(0xFFFFFF);
    int e = int(RandomUpTo(codebookSize - 1)), row = int(RandomUpTo(7)), column = int(RandomUpTo(7));
    SaveEntry(e, ColourBlockWords);
    Codebook[e * 64 + row * 8 + column] = value;
    return;
  }
  uint32_t value = RandomUpTo(255);
  int e = int(RandomUpTo(codebookSize - 1)), row = int(RandomUpTo(7)), pixel = int(RandomUpTo(7));
  SaveEntry(e, GreyBlockWords);
  uint32_t& word = Codebook[e * 16 + row * 2 + pixel / 4];
  word = WithGreyByte(word, pixel % 4, value);
}

// A random window of a random frame of the run, positions limited by "X" and "Y".
void CutSlidingWindow(const RunRange& range, uint32_t* block) {
  int frame = range.first + int(RandomUpTo(range.count - 1));
  if (range.colour) {
    int x = int(RandomUpTo(304)), y = int(RandomUpTo(192));
    if (!SlideX) x &= ~7;
    if (!SlideY) y &= ~7;
    CutColourWindow(frame, x, y, block);
    return;
  }
  int u = int(RandomUpTo(76)), y = int(RandomUpTo(192)), q = int(RandomUpTo(7));
  if (!SlideX) {
    u &= ~1;
    q = 0;
  }
  if (!SlideY) y &= ~7;
  CutGreyWindow(frame, u, q, y, block);
}

// The half of an 8x4 piece, or the half and column half of a 4x4 piece; a whole block draws nothing, so a
// seeded run draws only the choices its pieces use.
void DrawPiece(int extractMode, int& h, int& v) {
  if (extractMode >= 2) h = int(RandomUpTo(1));
  if (extractMode == 3) v = int(RandomUpTo(1));
}

// A move takes the least used of kEntryDraws random entries; a refit passes over up to kRefitDraws entries
// that already sit at their median. (Measured on real clips: the least used of all entries, or the worst of
// many cells instead of an error-weighted one, lowered the error less per second.)
constexpr int kEntryDraws = 16, kRefitDraws = 2;
int32_t refitCells[MaxFrames * CellsPerFrame];
int32_t refitScratch[MedianScratchWords];

int RandomCell(const RunRange& range) {
  return range.first * CellsPerFrame + int(RandomUpTo(uint32_t(range.count * CellsPerFrame - 1)));
}

// Entry e becomes the median of the cells that use it; false (and nothing changed) when it already is.
bool RefitToCells(const RunRange& range, int e) {
  const int words = BlockWordsFor(range.colour);
  const int from = range.first * CellsPerFrame, to = from + range.count * CellsPerFrame;
  int n = 0;
  for (int i = from; i < to; ++i)
    if (IndexMap[i] == e) refitCells[n++] = i;
  if (n == 0) return false;
  alignas(16) uint32_t median[ColourBlockWords];
  MedianOfCells(range.colour, refitCells, n, refitScratch, median);
  if (std::memcmp(median, Codebook + e * words, words * sizeof(uint32_t)) == 0) return false;
  SaveEntry(e, words);
  std::memcpy(Codebook + e * words, median, words * sizeof(uint32_t));
  return true;
}

// The entry of a random cell is refitted; entries already at their median are passed over, so that no
// iteration is spent on a change that is none. False when every entry drawn was.
bool RefitEntry(const RunRange& range, int size) {
  for (int attempt = 0; attempt < kRefitDraws; ++attempt) {
    const int e = IndexMap[RandomCell(range)];
    if (e < size && RefitToCells(range, e)) return true;
  }
  return false;
}

// The cells of the range that `block` would serve at least as well as their entries do now (the rule by which
// the rescoring moves a cell to a changed entry), into refitCells; returns their number.
int CellsWonBy(const RunRange& range, const uint32_t* block, int weighted) {
  const int colour = range.colour, stride = CellStride(colour);
  int n = 0;
  for (int f = range.first; f < range.first + range.count; ++f)
    for (int i = 0; i < CellsPerFrame; ++i) {
      const int cell = f * CellsPerFrame + i;
      const int weight = weighted ? BlockWeights[cell] : 1;
      const int64_t limit = UnweightedLimit(CellWeightLevel(weight), CellError[cell]);
      const int64_t d = CellDistanceWithin(WorkFrames + CellOffset(colour, f, i / CellColumns, i % CellColumns),
                                           stride, block, colour, limit);
      if (d <= limit && WeightFactor(weight, d) <= CellError[cell]) refitCells[n++] = cell;
    }
  return n;
}

// A rarely used entry moves onto the block of a badly served cell (drawn in proportion to the cells' errors),
// and from there to the median of the cells that block would win. False when every cell is served exactly.
bool RelocateRareEntry(const RunRange& range, int size, int weighted) {
  const int drawn = RandomWeightedIndex(CellError + range.first * CellsPerFrame, range.count * CellsPerFrame);
  if (drawn < 0) return false;
  const int cell = range.first * CellsPerFrame + drawn;
  int32_t uses[MaxEntries] = {};
  for (int i = range.first * CellsPerFrame; i < (range.first + range.count) * CellsPerFrame; ++i)
    if (IndexMap[i] < size) ++uses[IndexMap[i]];
  int rare = int(RandomUpTo(uint32_t(size - 1)));
  for (int k = 1; k < kEntryDraws; ++k) {
    const int e = int(RandomUpTo(uint32_t(size - 1)));
    if (uses[e] < uses[rare]) rare = e;
  }
  const int words = BlockWordsFor(range.colour), within = cell % CellsPerFrame;
  SaveEntry(rare, words);
  uint32_t* entry = Codebook + rare * words;
  GatherCell(range.colour, cell / CellsPerFrame, within / CellColumns, within % CellColumns, entry);
  const int won = CellsWonBy(range, entry, weighted);
  if (won > 0) MedianOfCells(range.colour, refitCells, won, refitScratch, entry);
  return true;
}

// RefitShare and RelocateShare percent of the iterations try an aimed mutation; with both 0 nothing is drawn,
// so a run draws exactly what it did before these existed. With refits on, an entry whose last mutation was
// kept (its words differ from those saved for the undo) has won or lost cells and is refitted to them first.
bool AimedMutation(const RunRange& range, int size, int weighted) {
  const int refit = std::clamp(RefitShare.load(), 0, 100), relocate = std::clamp(RelocateShare.load(), 0, 100);
  if (refit + relocate == 0) return false;
  const int last = MutatedEntry.load(), words = BlockWordsFor(range.colour);
  if (refit > 0 && last < size && std::memcmp(BlockBuffer, Codebook + last * words, words * sizeof(uint32_t)) != 0 &&
      RefitToCells(range, last))
    return true;
  const int k = int(RandomUpTo(99));
  if (k < refit) return RefitEntry(range, size);
  if (k < refit + relocate) return RelocateRareEntry(range, size, weighted);
  return false;
}

}  // namespace

int PieceWords(int colour, int extractMode, int h, int v, int* words) {
  int n = 0;
  if (extractMode == 2) {
    int half = colour ? 32 : 8;
    for (int k = 0; k < half; ++k) words[n++] = h * half + k;
  } else if (extractMode == 3) {
    for (int k = 0; k < 4; ++k) {
      if (colour) {
        for (int x = 0; x < 4; ++x) words[n++] = h * 32 + k * 8 + v * 4 + x;
      } else {
        words[n++] = h * 8 + k * 2 + v;
      }
    }
  } else {
    for (int k = 0; k < BlockWordsFor(colour); ++k) words[n++] = k;
  }
  return n;
}

void CutColourWindow(int frame, int x, int y, uint32_t* block) {
  const uint32_t* base = WorkFrames + int64_t(frame) * FramePixels + y * FrameWidth + x;
  for (int row = 0; row < 8; ++row) std::memcpy(block + row * 8, base + row * FrameWidth, 8 * sizeof(uint32_t));
}

void CutGreyWindow(int frame, int u, int q, int y, uint32_t* block) {
  for (int row = 0; row < 8; ++row) {
    const uint32_t* source = WorkFrames + int64_t(frame) * GreyFrameWords + (y + row) * 80 + u;
    for (int k = 0; k < 16; ++k) SlideBytes[k] = GreyByte(source[k / 4], k % 4);
    for (int half = 0; half < 2; ++half) {
      uint32_t word = 0;
      for (int k = 0; k < 4; ++k) word = (word << 8) | uint32_t(SlideBytes[q + half * 4 + k]);
      block[row * 2 + half] = word;
    }
  }
}

void Mutate(const RunRange& range, int codebookSize) {
  StateLock.AssertHeld();
  const int colour = range.colour, blockWords = BlockWordsFor(colour);
  if (AimedMutation(range, codebookSize, UseWeighting.load() ? 1 : 0)) return;
  if (PixelMutation) {
    PixelMutate(colour, codebookSize);
    return;
  }
  int mode = ExtractMode;
  if (mode < 1 || mode > 4) mode = 1;
  int sourceWords[64], destWords[64];
  const uint32_t* source;
  int pieceLength;
  if (mode == 4) {
    CutSlidingWindow(range, SlideBlock);
    source = SlideBlock;
    pieceLength = PieceWords(colour, 1, 0, 0, sourceWords);
    PieceWords(colour, 1, 0, 0, destWords);
  } else {
    int b = RandomPoolBlock();
    source = TrainingPool + int64_t(b) * blockWords;
    int sh = 0, sv = 0;
    DrawPiece(mode, sh, sv);
    pieceLength = PieceWords(colour, mode, sh, sv, sourceWords);
  }
  int e = int(RandomUpTo(codebookSize - 1));
  if (mode != 4) {
    int dh = 0, dv = 0;
    DrawPiece(mode, dh, dv);
    PieceWords(colour, mode, dh, dv, destWords);
  }

  const Mutation mutation = MutationMode;
  if (mutation == Mutation::Closest) {
    // The nearest entry to the source piece, compared on the destination piece only.
    alignas(16) uint32_t sourcePiece[64], entryPiece[64];
    for (int k = 0; k < pieceLength; ++k) sourcePiece[k] = source[sourceWords[k]];
    for (int i = 0; i < codebookSize; ++i) {
      for (int k = 0; k < pieceLength; ++k) entryPiece[k] = Codebook[i * blockWords + destWords[k]];
      ClosestTable[i] = {i, int32_t(BlockDistanceWords(entryPiece, sourcePiece, pieceLength))};
    }
    Candidate best = ClosestTable[0];
    for (int i = 1; i < codebookSize; ++i)
      if (ClosestTable[i].score < best.score) best = ClosestTable[i];
    e = best.entry;
  }
  const bool averaging = mutation == Mutation::Blind || mutation == Mutation::Closest;
  SaveEntry(e, blockWords);
  uint32_t* entry = Codebook + e * blockWords;
  for (int k = 0; k < pieceLength; ++k) {
    uint32_t s = source[sourceWords[k]];
    uint32_t& d = entry[destWords[k]];
    d = averaging ? AverageBytesUp(d, s) : s;
  }
}

void UndoMutation(int colour) {
  StateLock.AssertHeld();
  const int words = BlockWordsFor(colour);
  std::memcpy(Codebook + MutatedEntry.load() * words, BlockBuffer, words * sizeof(uint32_t));
}

void MinimaShock(const RunRange& range, int codebookSize, int weighted) {
  StateLock.AssertHeld();
  const int words = BlockWordsFor(range.colour);
  const int shocks = ShockCount;
  for (int k = 0; k < shocks; ++k) {
    int e = int(RandomUpTo(codebookSize - 1));
    int b = RandomPoolBlock();
    std::memcpy(Codebook + e * words, TrainingPool + int64_t(b) * words, words * sizeof(uint32_t));
  }
  CurrentError.store(FullMatch(range, codebookSize, weighted));
}
