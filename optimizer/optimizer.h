// The optimizer: one training run on a thread of its own. A run prepares its frames, extracts the training
// pool, seeds (or keeps) the codebook, runs the initial LBG pass, matches every cell, and then iterates:
// serve a pending minima shock, mutate one entry, rescore on the four workers, keep or undo, write the status
// bar; every UpdateInterval iterations it redraws the preview and, while passes remain, runs an LBG pass.
// It ends between two iterations once StopRequest is seen, or once its total has levelled off while
// UntilConverged is on (optimizer/run_bounds.h).
//
// A run keeps the frames (FirstFrame, FrameCount) and ColourMode it started with; every other setting is read afresh
// where it is used. Before each mutation the run checks whether its maps are stale (a codebook edit, frames or weights
// marked, another entry count or weighting, see matching/matching_state.h) and rebuilds them: the marked frames are
// prepared and matched again, or the whole range when the codebook, entry count or weighting changed. The preview is
// redrawn at least once a second besides every UpdateInterval iterations. The run holds StateLock across each iteration
// (and the start-up steps) and releases it between iterations, so window commands that touch the arrays run in between.
//
// Window commands: StartProcess ("PROCESS"), StartContinue ("CONTINUE"), RequestStop ("STOP"); "Minima shock"
// sets ShockRequest = 1. ShutdownOptimizer before leaving the program ends a run cleanly.
//
// BeginRun, RunIteration / RunIterations and EndRun are the pieces of the thread's procedure; tests and the
// batch command drive them synchronously on their own thread (not while a run thread is active).
#pragma once
#include <cstdint>
#include <string>

#include "matching/rescore.h"

// Each returns true when it started a run.
bool StartProcess();
bool StartContinue();
// Status field 8 shows StoppingText from the press until the run has ended; then the run's extraction count.
void RequestStop();
extern const char* const StoppingText;
// Stops a run at its next iteration boundary (cutting extraction or an LBG pass short), joins the thread and
// the workers. Safe to call at any time; nothing runs afterwards until the next start.
void ShutdownOptimizer();
// True while a run thread exists and has not finished.
bool OptimizerActive();

// Steps before the first iteration. Takes StateLock itself.
void BeginRun();
// One iteration under StateLock; true when StopRequest is set at its end, or the run has converged while "Until
// Converged" is on (optimizer/run_bounds.h; status field 8 then says so), or an LBG pass was cut by the deadline.
bool RunIteration();
// Up to n iterations, fewer when StopRequest is seen; returns the number run.
int64_t RunIterations(int64_t n);
// Writes the last status, resets the run counters, restores LbgEnabled from LbgOption, redraws, and clears
// Running, StopRequest and ContinueRun in one step that RequestStop cannot split: a STOP pressed meanwhile
// is either cleared with the run or refused.
void EndRun();
// The whole run: BeginRun, iterations until StopRequest, EndRun.
void OptimizerThreadBody();
// For tests only (null otherwise): EndRun calls it between clearing StopRequest and clearing Running, so that a
// test can press STOP at the last moment of a run.
extern void (*EndRunFlagsHook)();

// The range the current (or last) run works on.
RunRange CurrentRunRange();
// Iterations the last finished run completed (IterationCount itself is reset at the end of a run).
int64_t LastRunIterations();
// Status field 7: the mean error per pixel (grayscale) or per colour channel (colour), single precision, up to
// ten decimals without trailing zeros.
std::string PixelErrorText(int64_t error, int frames, int colour);
