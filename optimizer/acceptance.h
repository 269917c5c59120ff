// Acceptance rules: late acceptance ("Late acceptance Hill Climb", Acceptance::LateAcceptance) and step counting
// (every other rule; "Standard Hill Climb" is boundary 1). Decide keeps a rescored mutation or undoes it completely
// (entry words from BlockBuffer, maps through the rescoring undo log).
//
// The late-acceptance history is addressed by absolute position as in a flat array of 100,000,001 records, but stored
// in the ring LahcHistory (optimizer/optimizer_state.h) of 2 x 8192 records tagged with their positions: every position
// the rule can compare (LahcIndex .. LahcIndex + LahcMemory - 1, LahcMemory <= 8192) is still held, and a position
// never written in this run reads 0. Caller holds StateLock.
#pragma once
#include <cstdint>

// Starts a run's history: LahcIndex = 0 and positions 0 .. memory - 1 hold `error`; nothing else is written.
void SeedLahcHistory(int64_t error, int memory);
int64_t LahcRecord(int64_t position);
// Writes `value` at position LahcMemory + LahcIndex and advances LahcIndex.
void AppendLahcRecord(int64_t value);

// The two rules on their own: true when `candidate` is kept. They renew CurrentError (and the history) as the
// rules say; neither undoes anything.
bool LateAcceptance(int64_t candidate);
bool StepCounting(int64_t candidate, int& steps);

// Applies the rule chosen by AcceptanceMode to RescoreTotal's candidate; on rejection restores the mutated
// entry and the maps. `steps` is the run's step counter. Returns true when the mutation stays.
bool Decide(int64_t candidate, int colour, int& steps);
