#include "matching/workers.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "app/state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::thread workers[PhaseCount];
bool started = false;
// Bumped once per pass; a worker runs the job when it sees a generation it has not served yet.
std::atomic<unsigned> generation{0};
std::atomic<PhaseJob> currentJob{nullptr};
std::atomic<bool> quitting{false};

// How long a waiter polls before it blocks. With cores to spare a pass never sleeps; on a machine with fewer
// cores than the five threads of a pass a spinning waiter would take the core a worker needs, so it gives
// up quickly.
int UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return int(std::thread::hardware_concurrency());
}

int SpinBudget() {
  static const int budget = UsableCores() > PhaseCount ? 20000 : 200;
  return budget;
}

// One step of a spin: a pause, and now and then a yield so that a spinning thread gives its core to a
// runnable one when the machine is busier than the pool.
inline void SpinStep(int spin) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
  if ((spin & 255) == 255) std::this_thread::yield();
#else
  (void)spin;
  std::this_thread::yield();
#endif
}

void WorkerLoop(int phase, unsigned served) {
  for (;;) {
    unsigned now = generation.load(std::memory_order_acquire);
    for (int spin = 0; now == served && spin < SpinBudget(); ++spin) {
      SpinStep(spin);
      now = generation.load(std::memory_order_acquire);
    }
    while (now == served) {
      generation.wait(served, std::memory_order_acquire);
      now = generation.load(std::memory_order_acquire);
    }
    served = now;
    if (quitting.load(std::memory_order_acquire)) return;
    currentJob.load(std::memory_order_relaxed)(phase);
    WorkerDone[phase].store(1, std::memory_order_release);
    WorkerDone[phase].notify_one();
  }
}

void StartWorkers() {
  quitting.store(false, std::memory_order_relaxed);
  // The generation is taken here, not in the new thread, which may start only after the first pass is posted.
  const unsigned now = generation.load(std::memory_order_relaxed);
  for (int p = 0; p < PhaseCount; ++p) workers[p] = std::thread(WorkerLoop, p, now);
  started = true;
}

void WaitForPhase(int phase) {
  for (int spin = 0; spin < SpinBudget(); ++spin) {
    if (WorkerDone[phase].load(std::memory_order_acquire) == 1) return;
    SpinStep(spin);
  }
  while (WorkerDone[phase].load(std::memory_order_acquire) != 1) WorkerDone[phase].wait(0, std::memory_order_acquire);
}

// Joins the workers when the process ends, so no thread outlives the arrays it works on.
struct PoolOwner {
  ~PoolOwner() { StopWorkers(); }
} poolOwner;

}  // namespace

void RunPhases(PhaseJob job) {
  if (!started) StartWorkers();
  for (int p = 0; p < PhaseCount; ++p) {
    WorkerDone[p].store(0, std::memory_order_relaxed);
    WorkerSum[p].store(0, std::memory_order_relaxed);
  }
  currentJob.store(job, std::memory_order_relaxed);
  generation.fetch_add(1, std::memory_order_release);
  generation.notify_all();
  for (int p = 0; p < PhaseCount; ++p) WaitForPhase(p);
}

void StopWorkers() {
  if (!started) return;
  quitting.store(true, std::memory_order_release);
  generation.fetch_add(1, std::memory_order_release);
  generation.notify_all();
  for (std::thread& t : workers) t.join();
  started = false;
}
