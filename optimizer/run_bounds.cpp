/*
 * Decides when a run should stop, from an iteration limit, a steady-clock deadline and a record of
 * how its total has fallen. The first two live in the shared training settings, where -1 and 0
 * mean unset. ConvergenceWatch keeps a bounded list of improving totals, which Note thins when it
 * fills and Converged searches for the total at an earlier moment.
 */
#include "optimizer/run_bounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "optimizer/optimizer_state.h"

namespace {

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SetRunBounds(int64_t iterations, double seconds) {
  IterationLimit.store(iterations < 0 ? -1 : iterations);
  // Zero seconds gives a deadline that has already passed; only a negative value means none.
  RunDeadline.store(seconds < 0 ? 0 : NowNanoseconds() + int64_t(seconds * 1e9));
}

void ClearRunBounds() { SetRunBounds(-1, -1); }

bool RunDeadlinePassed() {
  const int64_t deadline = RunDeadline.load(std::memory_order_relaxed);
  return deadline != 0 && NowNanoseconds() >= deadline;
}

bool RunBoundReached() {
  const int64_t limit = IterationLimit.load(std::memory_order_relaxed);
  return (limit >= 0 && IterationCount.load() >= limit) || RunDeadlinePassed();
}

// Counts one unit of step work as an iteration but leaves the last one unspent: with a limit of 10
// it raises 8 to 9, then refuses.
bool StepWorkDone() {
  const int64_t limit = IterationLimit.load(std::memory_order_relaxed);
  if ((limit >= 0 && IterationCount.load() + 2 > limit) || RunDeadlinePassed()) return false;
  IterationCount.fetch_add(1);
  return true;
}

void ConvergenceWatch::Start(double seconds, int64_t total) {
  count = 1;
  spacing = 0.01;
  best = total;
  samples[0] = {seconds, total};
}

void ConvergenceWatch::Note(double seconds, int64_t total) {
  if (count == 0) {
    Start(seconds, total);
    return;
  }
  if (total >= best) return;
  best = total;
  // The last sample moves on, time and all, while it is within the spacing of the one before it (the first, the
  // start, always stays).
  if (count > 1 && seconds - samples[count - 2].seconds < spacing) {
    samples[count - 1] = {seconds, total};
    return;
  }
  if (count == Capacity) {
    // Every other sample goes (the first and the last stay), and the spacing doubles.
    int kept = 0;
    for (int i = 0; i < count; i += 2) samples[kept++] = samples[i];
    // With an even count the loop skips the newest sample, the one that holds best.
    if (samples[kept - 1].seconds != samples[count - 1].seconds) samples[kept++] = samples[count - 1];
    count = kept;
    spacing *= 2;
  }
  samples[count++] = {seconds, total};
}

bool ConvergenceWatch::Converged(double seconds, double window) const {
  if (count == 0) return false;
  const double start = samples[0].seconds, ran = seconds - start;
  if (ran < MinimumConvergedSeconds) return false;
  const double stretch = window > 0 ? window : ran / 2;
  // A longer stretch would put from ahead of the first sample, and after - 1 would point before
  // the array.
  if (stretch > ran) return false;
  const double from = seconds - stretch;
  // The best total at `from`: the last sample at or before it.
  const Sample* after = std::upper_bound(samples, samples + count, from,
                                         [](double t, const Sample& s) { return t < s.seconds; });
  const int64_t then = (after - 1)->total;
  // The 0.01 % test in integers: from 1,000,000, a best of 999,900 passes and 999,899 does not.
  return (then - best) * 10000 <= then;
}

std::string ConvergedText(double seconds, double window) {
  char text[160];
  std::snprintf(text, sizeof text, "Converged after %.1f s: the total fell by at most 0.01 %% in the last %.1f s",
                seconds, window > 0 ? window : seconds / 2);
  return text;
}
