#include "optimizer/lbg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/block_pixels.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/match.h"
#include "matching/matching_state.h"
#include "matching/pass_state.h"
#include "matching/preview.h"
#include "matching/step_progress.h"
#include "matching/workers.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "optimizer/run_bounds.h"

namespace {

// Values per entry in the accumulators: 64 lumas, or R, G, B of 64 pixels.
constexpr int kMaxValues = 192;

int64_t phaseSums[MaxPhases][MaxEntries * kMaxValues];
int32_t phaseCounts[MaxPhases][MaxEntries];
uint32_t packedEntries[MaxEntries * ColourBlockWords];

// The median update: each cell's nearest entry.
int32_t cellEntries[MaxFrames * CellsPerFrame];
// MoveEntriesToMedians: the cells of each entry (in cell order), where an entry's cells start, one histogram
// scratch and a count of moved entries per phase.
int32_t memberCells[MaxFrames * CellsPerFrame];
int32_t memberStart[MaxMedianEntries + 1];
int32_t medianScratch[MaxPhases][MedianScratchWords];
int32_t medianMoved[MaxPhases];

struct LbgParameters {
  RunRange range;
  int codebookSize = 2;
  bool median = false;
  const std::atomic<bool>* abort = nullptr;
  int phases = 4;
} lbg;
// Set by the first phase that sees a request to end the pass.
std::atomic<bool> cutShort{false};

// A pending STOP (or the shutdown, or a batch run's deadline) ends the pass within one frame's worth of work of each phase: a whole
// iteration over 256 colour frames takes far longer than a STOP may.
bool PassCut(const LbgParameters& p) {
  if (cutShort.load(std::memory_order_relaxed)) return true;
  if (StopRequest.load(std::memory_order_relaxed) == 0 && !(p.abort && p.abort->load(std::memory_order_relaxed)) &&
      !RunDeadlinePassed())
    return false;
  cutShort.store(true, std::memory_order_relaxed);
  return true;
}

int ValuesPerEntry(int colour) { return colour ? 192 : 64; }
// Words per entry in UnpackedCodebook and LbgSums: one per luma, or four per pixel (0, R, G, B).
int UnpackedWords(int colour) { return colour ? 256 : 64; }
// The word of value v (a luma, or R, G, B of pixel v div 3) within an unpacked entry.
int UnpackedWordOf(int colour, int v) { return colour ? (v / 3) * 4 + 1 + v % 3 : v; }

void UnpackEntry(int colour, const uint32_t* entry, int32_t* out) {
  if (colour) {
    for (int px = 0; px < 64; ++px) {
      out[px * 4] = 0;
      out[px * 4 + 1] = RedOf(entry[px]);
      out[px * 4 + 2] = GreenOf(entry[px]);
      out[px * 4 + 3] = BlueOf(entry[px]);
    }
  } else {
    for (int px = 0; px < 64; ++px) out[px] = GreyByte(entry[px / 4], px % 4);
  }
}

void Unpack(int colour, int size) {
  for (int e = 0; e < size; ++e)
    UnpackEntry(colour, Codebook + e * BlockWordsFor(colour), UnpackedCodebook + e * UnpackedWords(colour));
}

void PackEntry(int colour, const int32_t* in, uint32_t* entry) {
  if (colour) {
    for (int px = 0; px < 64; ++px) entry[px] = RgbWord(in[px * 4 + 1], in[px * 4 + 2], in[px * 4 + 3]);
  } else {
    for (int w = 0; w < 16; ++w)
      entry[w] = GreyWord(in[w * 4], in[w * 4 + 1], in[w * 4 + 2], in[w * 4 + 3]);
  }
}

void Pack(int colour, int size, uint32_t* codebook) {
  for (int e = 0; e < size; ++e)
    PackEntry(colour, UnpackedCodebook + e * UnpackedWords(colour), codebook + e * BlockWordsFor(colour));
}

void AssignPhase(int phase) {
  const LbgParameters p = lbg;
  const int colour = p.range.colour, values = ValuesPerEntry(colour);
  int64_t* sums = phaseSums[phase];
  int32_t* counts = phaseCounts[phase];
  // An entry's sums are cleared when the phase's first cell takes it; AveragePhase reads only entries with a
  // count, so a phase touches the sums of the entries its own cells chose and no others.
  std::memset(counts, 0, sizeof(int32_t) * p.codebookSize);
  // The cells of a frame go to the search in batches; each result is taken in cell order, as one at a time.
  PreparedCodebook codebook;
  PrepareCodebook(packedEntries, colour, p.codebookSize, codebook);
  const int words = BlockWordsFor(colour);
  alignas(32) uint32_t blocks[MaxBatchBlocks * ColourBlockWords];
  uint8_t levels[MaxBatchBlocks];
  std::fill(levels, levels + MaxBatchBlocks, uint8_t(1));
  int batchCells[MaxBatchBlocks];
  Candidate found[MaxBatchBlocks];
  int batched = 0;
  auto take = [&](int cell, const uint32_t* block, int m) {
    if (counts[m]++ == 0 && !p.median) std::memset(sums + m * values, 0, sizeof(int64_t) * values);
    if (p.median) {
      cellEntries[cell] = m;
      return;
    }
    int64_t* into = sums + m * values;
    if (colour) {
      for (int px = 0; px < 64; ++px) {
        into[px * 3] += RedOf(block[px]);
        into[px * 3 + 1] += GreenOf(block[px]);
        into[px * 3 + 2] += BlueOf(block[px]);
      }
    } else {
      for (int px = 0; px < 64; ++px) into[px] += GreyByte(block[px / 4], px % 4);
    }
  };
  auto flush = [&] {
    NearestEntries(blocks, batched, levels, codebook, found);
    for (int k = 0; k < batched; ++k) take(batchCells[k], blocks + k * words, found[k].entry);
    batched = 0;
  };
  for (int f = p.range.first; f < p.range.first + p.range.count; ++f) {
    if (PassCut(p)) return;
    LbgFramesAssigned.fetch_add(1, std::memory_order_relaxed);
    for (int r = 0; r < CellRows; ++r) {
      for (int c = phase; c < CellColumns; c += p.phases) {
        GatherCell(colour, f, r, c, blocks + batched * words);
        batchCells[batched++] = f * CellsPerFrame + r * CellColumns + c;
        if (batched == MaxBatchBlocks) flush();
      }
    }
    if (batched) flush();
  }
}

void AveragePhase(int phase) {
  const LbgParameters p = lbg;
  const int colour = p.range.colour, values = ValuesPerEntry(colour), words = UnpackedWords(colour), phases = p.phases;
  for (int e = phase; e < p.codebookSize; e += phases) {
    LbgCounts[e] = 1;
    for (int p = 0; p < phases; ++p) LbgCounts[e] += phaseCounts[p][e];
    for (int k = 0; k < words; ++k) LbgSums[e * words + k] = UnpackedCodebook[e * words + k];
    for (int p = 0; p < phases; ++p) {
      if (phaseCounts[p][e] == 0) continue;
      const int64_t* member = phaseSums[p] + e * values;
      for (int v = 0; v < values; ++v) LbgSums[e * words + UnpackedWordOf(colour, v)] += member[v];
    }
    for (int k = 0; k < words; ++k) {
      LbgSums[e * words + k] /= LbgCounts[e];
      UnpackedCodebook[e * words + k] = int32_t(LbgSums[e * words + k]);
    }
  }
}

// Every entry that cells chose becomes the median of those cells. False when no entry moved: the cells then
// choose as before, so every further iteration would leave the codebook as it is.
bool MedianUpdate(int size) {
  const int colour = lbg.range.colour, words = BlockWordsFor(colour);
  if (MoveEntriesToMedians(lbg.range, cellEntries + lbg.range.first * CellsPerFrame, size, packedEntries) == 0)
    return false;
  for (int e = 0; e < size; ++e)
    UnpackEntry(colour, packedEntries + e * words, UnpackedCodebook + e * UnpackedWords(colour));
  return true;
}

int ValueOf(int colour, const uint32_t* block, int v) {
  if (!colour) return GreyByte(block[v / 4], v % 4);
  const uint32_t word = block[v / 3];
  return v % 3 == 0 ? RedOf(word) : v % 3 == 1 ? GreenOf(word) : BlueOf(word);
}

}  // namespace

void MedianOfCells(int colour, const int32_t* cells, int count, int32_t* scratch, uint32_t* block) {
  const int values = ValuesPerEntry(colour);
  std::memset(scratch, 0, sizeof(int32_t) * values * 256);
  alignas(16) uint32_t cell[ColourBlockWords];
  for (int i = 0; i < count; ++i) {
    const int within = cells[i] % CellsPerFrame;
    GatherCell(colour, cells[i] / CellsPerFrame, within / CellColumns, within % CellColumns, cell);
    for (int v = 0; v < values; ++v) ++scratch[v * 256 + ValueOf(colour, cell, v)];
  }
  const int rank = (count - 1) / 2;
  int32_t median[256] = {};
  for (int v = 0; v < values; ++v) {
    const int32_t* counts = scratch + v * 256;
    int value = 0, seen = counts[0];
    while (seen <= rank) seen += counts[++value];
    median[UnpackedWordOf(colour, v)] = value;
  }
  PackEntry(colour, median, block);
}

int MoveEntriesToMedians(const RunRange& range, const int32_t* entryOfCell, int entries, uint32_t* packed) {
  StateLock.AssertHeld();
  const int cells = range.count * CellsPerFrame, from = range.first * CellsPerFrame;
  std::fill_n(memberStart, entries + 1, 0);
  for (int i = 0; i < cells; ++i) ++memberStart[entryOfCell[i] + 1];
  for (int e = 0; e < entries; ++e) memberStart[e + 1] += memberStart[e];
  int32_t next[MaxMedianEntries];
  std::copy_n(memberStart, entries, next);
  for (int i = 0; i < cells; ++i) memberCells[next[entryOfCell[i]]++] = from + i;
  auto job = [&](int phase) {
    const int words = BlockWordsFor(range.colour), phases = PassPhases();
    alignas(16) uint32_t median[ColourBlockWords];
    medianMoved[phase] = 0;
    for (int e = phase; e < entries; e += phases) {
      const int count = memberStart[e + 1] - memberStart[e];
      if (count == 0) continue;
      MedianOfCells(range.colour, memberCells + memberStart[e], count, medianScratch[phase], median);
      if (std::memcmp(median, packed + e * words, words * sizeof(uint32_t)) == 0) continue;
      std::memcpy(packed + e * words, median, words * sizeof(uint32_t));
      ++medianMoved[phase];
    }
  };
  RunPhasesWith(job, cells);
  int moved = 0;
  for (int p = 0; p < PassPhases(); ++p) moved += medianMoved[p];
  return moved;
}

int LbgProgressWidth(int iterations) {
  int width = ProgressStripWidth / std::max(iterations, 1) - 1;
  return width > 0 ? width : 2;
}

std::atomic<int64_t> LbgFramesAssigned{0};

bool LbgPass(const RunRange& range, int codebookSize, TicketLock* heldLock, const std::atomic<bool>* abort) {
  StateLock.AssertHeld();
  const int colour = range.colour;
  const int size = std::clamp(codebookSize, 1, MaxEntries);
  const int64_t edits = CodebookEdits.load();
  Unpack(colour, size);
  const int iterations = std::clamp(LbgIterations.load(), 1, 100);
  const int width = LbgProgressWidth(iterations);
  lbg = {range, size, LbgUpdate.load() == 1, abort, PassPhases()};
  cutShort.store(false);
  bool finished = true;
  BeginStepProgress("LBG pass " + std::to_string(LbgPassCount.load() + 1), iterations);
  for (int j = 0; j < iterations && finished; ++j) {
    DrawProgressStep(j, width);
    ShowStepProgress(j, iterations);
    SetStatusField(StatusLbgIteration, std::to_string(j));
    Pack(colour, size, packedEntries);
    RunPhases(AssignPhase);
    if (cutShort.load()) {
      finished = false;
      break;
    }
    if (lbg.median) {
      if (!MedianUpdate(size)) break;
    } else {
      RunPhases(AveragePhase);
    }
    if (heldLock && j + 1 < iterations && heldLock->contended()) {
      heldLock->unlock();
      heldLock->lock();
      // The command that ran in the gap rewrote the codebook: the user's edit wins over the working copy.
      finished = CodebookEdits.load() == edits;
    }
  }
  EndStepProgress();
  ClearProgressStrip();
  if (finished) Pack(colour, size, Codebook);
  return finished;
}
