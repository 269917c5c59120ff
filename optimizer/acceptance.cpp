/*
 * Decides whether a mutated codebook is kept, by late acceptance or by step counting, and rolls
 * back a rejected one. Late acceptance compares against errors in a ring addressed by ever-growing
 * positions, with LahcIndex counting the records added since seeding; step counting uses
 * CurrentError as its bound. SeedLahcHistory must run before late acceptance starts.
 */
#include "optimizer/acceptance.h"

#include <algorithm>

#include "core/state.h"
#include "core/state_lock.h"
#include "matching/rescore.h"
#include "optimizer/mutations.h"
#include "optimizer/optimizer_state.h"

namespace {

constexpr int kMaxMemory = 8192;
static_assert(LahcRingSize >= 2 * kMaxMemory, "the ring must hold every comparable position");

// Absolute position held by each ring slot of LahcHistory; -1 for a slot not written in this run.
struct RingSlots {
  int64_t position[LahcRingSize];
} slots;
[[maybe_unused]] const bool slotsJoined = JoinWorkspace<slots>("acceptance ring slots");

int Memory() { return std::clamp(LahcMemory.load(), 1, kMaxMemory); }

void WriteRecord(int64_t position, int64_t value) {
  int64_t slot = position % LahcRingSize;
  slots.position[slot] = position;
  LahcHistory[slot] = value;
}

}  // namespace

// Fills positions 0 to memory - 1 with the starting error, so the first comparisons find valid
// records.
void SeedLahcHistory(int64_t error, int memory) {
  StateLock.AssertHeld();
  std::fill(std::begin(slots.position), std::end(slots.position), int64_t(-1));
  std::fill(std::begin(LahcHistory), std::end(LahcHistory), int64_t(0));
  LahcIndex.store(0);
  memory = std::clamp(memory, 1, kMaxMemory);
  for (int64_t p = 0; p < memory; ++p) WriteRecord(p, error);
}

int64_t LahcRecord(int64_t position) {
  if (position < 0) return 0;
  int64_t slot = position % LahcRingSize;
  // A slot reused for another position, or not yet written, reads as 0, which no non-negative
  // candidate can beat.
  return slots.position[slot] == position ? LahcHistory[slot] : 0;
}

void AppendLahcRecord(int64_t value) {
  int64_t k = LahcIndex.load();
  WriteRecord(Memory() + k, value);
  LahcIndex.store(k + 1);
}

bool LateAcceptance(int64_t candidate) {
  const int64_t k = LahcIndex.load(), memory = Memory();
  // Compares with the newest record and the one memory - 1 positions older. With memory 3 and k =
  // 0 these are positions 2 and 0; acceptance writes position 3 and moves k to 1. A rejection
  // leaves k alone.
  if (candidate < LahcRecord(k + memory - 1) || candidate < LahcRecord(k)) {
    WriteRecord(memory + k, candidate);
    CurrentError.store(candidate);
    LahcIndex.store(k + 1);
    return true;
  }
  return false;
}

bool StepCounting(int64_t candidate, int& steps) {
  // The bound stays put between renewals: with a boundary of 3, two kept candidates leave it
  // unchanged and the third becomes the new bound. Rejected candidates do not count.
  if (candidate >= CurrentError.load()) return false;
  // A boundary lowered below the count renews the bound at once rather than after the counter wraps.
  if (++steps >= BoundaryValue.load()) {
    steps = 0;
    CurrentError.store(candidate);
  }
  return true;
}

// The caller holds StateLock from the mutation on, since a rejection must undo exactly that
// rescore pass and that mutation.
bool Decide(int64_t candidate, int colour, int& steps) {
  StateLock.AssertHeld();
  const bool late = AcceptanceMode.load() == Acceptance::LateAcceptance;
  bool kept = late ? LateAcceptance(candidate) : StepCounting(candidate, steps);
  if (!kept) {
    UndoRescorePass();
    UndoMutation(colour);
  }
  return kept;
}
