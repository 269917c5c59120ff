// The four rescoring workers: one thread per column phase (phase p owns the cells of columns c with
// c mod 4 = p), kept in a pool and woken for every pass instead of being started anew.
//
// A pass: the caller writes the pass's parameters where its job reads them, then RunPhases(job) clears
// WorkerDone[0..3] and WorkerSum[0..3], wakes the workers, and returns once all four WorkerDone flags are 1.
// Each worker runs job(p), stores its partial sum in WorkerSum[p] and publishes WorkerDone[p] = 1 with release
// semantics; the caller reads the flags with acquire semantics, so everything a job wrote is visible afterwards.
// Waiting spins briefly and then blocks on both sides, so five threads on two cores do not starve each other.
//
// Only one thread at a time may run passes (the optimizer thread, or a test driving a run synchronously).
#pragma once

constexpr int PhaseCount = 4;

using PhaseJob = void (*)(int phase);

// Runs job(0) .. job(3) on the four workers (started on first use) and waits for their done flags.
void RunPhases(PhaseJob job);
// Ends and joins the workers; a later pass starts them again. Also run at process exit.
void StopWorkers();
