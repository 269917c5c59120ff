// How long a training run goes on: the bounds a batch run sets (an iteration budget, a deadline) and the
// "Until Converged" rule.
//
// Bounds: SetRunBounds before BeginRun, ClearRunBounds after EndRun. The long steps inside an iteration (shrink
// and swap steps, LBG passes) check them between their passes and stop there instead of running to their end,
// so a run ends at its bound within about one pass. A search step's passes count as iterations of their own
// (StepWorkDone), so the iteration budget bounds the searches as it bounds the hill climb.
//
// Convergence: the run's best total is noted as the run goes (ConvergenceWatch); the run has converged once the
// total has fallen by at most 0.01 % over the last stretch of time as long as everything before it (at 40 s:
// since 20 s), or over the last `window` seconds when given, and it has run for MinimumConvergedSeconds.
#pragma once
#include <cstdint>
#include <string>

// iterations: the most IterationCount may reach (-1: no bound); seconds: from now (< 0: no bound).
void SetRunBounds(int64_t iterations, double seconds);
void ClearRunBounds();
// The iteration budget is spent or the deadline has passed.
bool RunBoundReached();
// The deadline alone (steps that count no iterations).
bool RunDeadlinePassed();
// A search step has done one more pass: counts it as an iteration and returns true, or returns false (counting
// nothing) when the budget leaves no room for it and the iteration that ends the step, or the deadline has
// passed; the step then stops.
bool StepWorkDone();

// Samples of the best total over the run's time, thinned to fit a fixed capacity (never allocated while a run
// goes); a lookup between two samples takes the earlier, higher one, so the rule never ends a run early.
struct ConvergenceWatch {
  static constexpr int Capacity = 2048;
  struct Sample {
    double seconds;
    int64_t total;
  };
  Sample samples[Capacity];
  int count = 0;
  double spacing = 0.01;  // seconds between two kept samples; doubles as the samples are thinned
  int64_t best = 0;

  // A fresh watch: the run's total `total` at `seconds`.
  void Start(double seconds, int64_t total);
  // The run's total at `seconds` (not before the last noted time).
  void Note(double seconds, int64_t total);
  // At `seconds`: the best total has fallen by at most 0.01 % over the last `window` seconds (0: as long as the
  // run went on before that stretch).
  bool Converged(double seconds, double window) const;
};
constexpr double MinimumConvergedSeconds = 1.0;
// Status field 8 and the batch's note when a run ended converged.
std::string ConvergedText(double seconds, double window);
