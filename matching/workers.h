// The worker pool: the rescoring passes, and the full matches, LBG assignments and pool work that are split
// the same way, run on every core the process may use.
//
// A pass is cut into PassPhases() phases, a fixed number well above the thread count and the same for any
// thread count; the rescoring passes and the full matches are cut finer still, into chunks of about a frame
// of cells each (RunChunksWith), which are claimed in the same way. RunPhases(job)
// runs job(0) .. job(PassPhases() - 1) on the pool's threads and on the calling thread, which takes phases
// like a worker instead of waiting idle, and returns once every phase has finished. Every thread claims the
// next phase from one shared counter as it finishes the last, so a thread that gets less of a core simply
// takes fewer phases, one that loses its core holds up at most the one phase it is in, and a pass completes
// even when no worker gets a core (the caller then runs them all). Each phase's job leaves its results under
// its own index (WorkerSum[p], its own tables); WorkerDone[p] is published with release semantics and the
// caller's wait acquires, so everything a job wrote is visible when RunPhases returns. What a pass computes
// depends only on the phase index, never on the thread that ran it, and every user combines the phases in
// phase order, so the results are the same for any thread count.
//
// Waiting: an idle worker watches the pass counter for up to 100 microseconds, yielding its core to any other
// thread that wants it (a training run's next pass usually comes within that, much sooner than a sleeping
// thread would wake), and then sleeps on it (a futex wait) until the next pass is posted; a pass wakes
// sleepers only when there are any. The caller, once no phase is left to claim, polls for a few tens of
// microseconds for the phases still running (they are short) and then sleeps too. Both poll only while the
// pool has a core of its own for every thread, so on a machine with fewer cores than threads nobody spins on a
// core another thread needs.
//
// Passes from different threads are serialised (a window command's full match waits for the optimizer's pass
// to end). A job must not start a pass itself.
#pragma once
#include <cstdint>

#include "core/state.h"

using PhaseJob = void (*)(int phase);

// Cores this process may run on (its affinity mask), at least 1.
int UsableCores();
// Threads a pass runs on, the calling one included: 1 .. MaxPhases. Every usable core unless set.
int WorkerThreads();
// Sets the thread count for the passes that follow (0: every usable core); tests and benchmarks compare counts.
// Not while a pass runs.
void SetWorkerThreads(int threads);
// Phases of a pass: always MaxPhases, whatever the thread count.
constexpr int PassPhases() { return MaxPhases; }

// A pass over fewer cells than this runs all its phases on the calling thread: waking the workers would cost
// more than they save.
constexpr int64_t SharedPassCells = 4000;

// Runs job(0) .. job(PassPhases() - 1) and waits for all of them; `cells` is about how many cells the pass
// handles.
void RunPhases(PhaseJob job, int64_t cells = INT64_MAX);
// The same for task(context, phase) on `phases` phases (1 .. MaxPassChunks), which RunPhasesWith and
// RunChunksWith build from a callable. WorkerDone and WorkerSum belong to passes of PassPhases() phases.
void RunPhaseTasks(void (*task)(void* context, int phase), void* context, int64_t cells, int phases = PassPhases());
// The same for any callable taking the phase index (its state may live on the caller's stack).
template <typename Job>
void RunPhasesWith(Job& job, int64_t cells = INT64_MAX) {
  RunPhaseTasks([](void* context, int phase) { (*static_cast<Job*>(context))(phase); }, &job, cells);
}
// The most chunks a pass of RunChunksWith may have.
constexpr int MaxPassChunks = 1024;
// job(0) .. job(chunks - 1) for a pass whose chunks need no per-phase tables (each keeps its own scratch): a
// pass cut finer than PassPhases() leaves less for the last thread to finish alone.
template <typename Job>
void RunChunksWith(int chunks, Job& job, int64_t cells = INT64_MAX) {
  RunPhaseTasks([](void* context, int chunk) { (*static_cast<Job*>(context))(chunk); }, &job, cells, chunks);
}
// body(phase, from, to) on PassPhases() consecutive slices of 0 .. count - 1, phase p on the p-th: a pass over
// the cells of a range whose per-phase results the caller combines in phase order.
template <typename Body>
void RunSlices(int count, Body body) {
  auto job = [&](int phase) {
    const int phases = PassPhases();
    body(phase, int(int64_t(count) * phase / phases), int(int64_t(count) * (phase + 1) / phases));
  };
  RunPhasesWith(job, count);
}
// Progress of a long pass: hook(done, phases) runs on the thread that started the pass, after each phase that
// thread ran itself, with how many of the pass's phases any thread has finished so far. Set per thread (null:
// none), so only the passes of the thread that set it report. The hook must not start a pass.
using PassProgressHook = void (*)(int done, int phases);
void SetPassProgressHook(PassProgressHook hook);
// Ends and joins the workers; a later pass starts them again. Also run at process exit.
void StopWorkers();
