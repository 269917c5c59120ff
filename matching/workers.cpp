#include "matching/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "matching/pass_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using Task = void (*)(void*, int);

std::vector<std::thread> workers;
std::atomic<int> requestedThreads{0};
std::mutex passMutex;  // one pass at a time, whichever thread starts it

// The pass being served: its generation, its phase count and the next unclaimed phase, in one word, so that a
// worker that wakes late can never claim a phase of a later pass with the task of an earlier one.
std::atomic<uint64_t> ticket{0};
uint32_t passNumber = 0;              // under passMutex: the generation of the latest pass
std::atomic<uint32_t> generation{0};  // the latest generation the workers are called to (or to quit)
std::atomic<Task> currentTask{nullptr};
std::atomic<void*> currentContext{nullptr};
std::atomic<int> phasesDone{0};
std::atomic<bool> countEach{false};  // the pass counts every phase as it ends, for the caller's progress hook
std::atomic<bool> quitting{false};
std::atomic<int> sleepers{0};  // workers asleep on `generation`, or about to check it once more and sleep
// How long an idle worker watches for the next pass before it sleeps.
constexpr auto kWorkerWatch = std::chrono::microseconds(100);
bool spinning = false;  // the caller's polling before it sleeps pays off (a core per thread); fixed at start
thread_local PassProgressHook passProgress = nullptr;

uint64_t Ticket(uint32_t gen, int phases, int next) {
  return uint64_t(gen) << 32 | uint64_t(phases) << 16 | uint64_t(next);
}
uint32_t GenerationOf(uint64_t t) { return uint32_t(t >> 32); }
int PhasesOf(uint64_t t) { return int((t >> 16) & 0xFFFF); }
int NextOf(uint64_t t) { return int(t & 0xFFFF); }

// Polls `ready` for up to about 50 microseconds when spinning pays off; true once it holds.
template <typename Ready>
bool PollBriefly(Ready ready) {
  if (!spinning) return ready();
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  for (int spin = 0;; ++spin) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
    if ((spin & 63) == 63 && std::chrono::steady_clock::now() > until) return ready();
  }
}

// Adds `count` finished phases of a pass of `phases`; the sum, after waking the caller when that ends the pass.
int CountDone(int count, int phases) {
  const int done = phasesDone.fetch_add(count, std::memory_order_acq_rel) + count;
  if (done == phases) phasesDone.notify_all();
  return done;
}

// Claims and runs the phases of pass `gen` until none is left; the caller of the pass reports its progress.
// Unless the pass reports progress, a thread counts the phases it finished once, when it leaves the pass: the
// count is one cache line every thread writes, and adding to it after every short chunk made the threads
// queue for it.
void ServePass(uint32_t gen, bool caller = false) {
  uint64_t t = ticket.load(std::memory_order_acquire);
  int uncounted = 0, phases = PhasesOf(t);
  for (;;) {
    if (GenerationOf(t) != gen || NextOf(t) >= PhasesOf(t)) break;
    if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acquire, std::memory_order_acquire)) continue;
    const int phase = NextOf(t);
    phases = PhasesOf(t);
    currentTask.load(std::memory_order_relaxed)(currentContext.load(std::memory_order_relaxed), phase);
    if (phases == PassPhases()) WorkerDone[phase].store(1, std::memory_order_release);
    if (countEach.load(std::memory_order_relaxed)) {
      const int done = CountDone(1, phases);
      if (caller && passProgress) passProgress(done, phases);
    } else {
      ++uncounted;
    }
    t = ticket.load(std::memory_order_acquire);
  }
  if (uncounted > 0) CountDone(uncounted, phases);
}

// Waits until a generation after `served` is posted. A training run posts its next pass some tens of
// microseconds after the last one ended, sooner than a sleeping thread wakes (about 10 us to the first claim,
// measured, and later for the rest), so a worker first watches for it for up to kWorkerWatch, and only then
// sleeps, counted in `sleepers` so that a pass posted while every worker still watches makes no wake-up call.
// Between passes no worker spends more than kWorkerWatch of a core, and while it watches it yields the core
// every few pauses to any thread waiting for one (the caller's serial work, or other programs): measured with
// the machine loaded, watching without yielding made the iterations 1.3-2x slower, mostly chunks held by
// workers that had lost their cores to the watchers.
void AwaitGeneration(uint32_t served) {
  if (spinning) {
    const auto until = std::chrono::steady_clock::now() + kWorkerWatch;
    for (int spin = 0; generation.load(std::memory_order_acquire) == served; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
      if ((spin & 31) == 31) {
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::yield();  // the core goes to any other thread that wants it
      }
    }
  }
  // Sequentially consistent, as the poster's store of the generation and load of the count are: either this
  // thread sees the new generation or the poster sees it counted and wakes it.
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  while (generation.load(std::memory_order_seq_cst) == served) generation.wait(served, std::memory_order_seq_cst);
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void WorkerLoop(uint32_t served) {
  for (;;) {
    AwaitGeneration(served);
    served = generation.load(std::memory_order_acquire);
    if (quitting.load(std::memory_order_acquire)) return;
    ServePass(served);
  }
}

void StartWorkers(int threads) {
  quitting.store(false, std::memory_order_relaxed);
  spinning = UsableCores() >= threads;
  // The generation is taken here, not in the new thread, which may start only after the first pass is posted.
  const uint32_t now = generation.load(std::memory_order_relaxed);
  for (int k = 1; k < threads; ++k) workers.emplace_back(WorkerLoop, now);
}

void JoinWorkers() {
  if (workers.empty()) return;
  quitting.store(true, std::memory_order_release);
  generation.store(++passNumber, std::memory_order_release);
  generation.notify_all();
  for (std::thread& t : workers) t.join();
  workers.clear();
}

// Joins the workers when the process ends, so no thread outlives the arrays it works on.
struct PoolOwner {
  ~PoolOwner() { StopWorkers(); }
} poolOwner;

}  // namespace

int UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
  return std::max(int(std::thread::hardware_concurrency()), 1);
}

int WorkerThreads() {
  static const int usable = UsableCores();
  const int requested = requestedThreads.load(std::memory_order_relaxed);
  return std::clamp(requested > 0 ? requested : usable, 1, MaxPhases);
}

void SetWorkerThreads(int threads) { requestedThreads.store(std::max(threads, 0)); }

void RunPhaseTasks(Task task, void* context, int64_t cells, int count) {
  std::lock_guard<std::mutex> guard(passMutex);
  const int threads = WorkerThreads(), phases = std::clamp(count, 1, MaxPassChunks);
  if (int(workers.size()) != threads - 1) {
    JoinWorkers();
    StartWorkers(threads);
  }
  for (int p = 0; p < PassPhases() && phases == PassPhases(); ++p) {
    WorkerDone[p].store(0, std::memory_order_relaxed);
    WorkerSum[p].store(0, std::memory_order_relaxed);
  }
  currentTask.store(task, std::memory_order_relaxed);
  currentContext.store(context, std::memory_order_relaxed);
  phasesDone.store(0, std::memory_order_relaxed);
  countEach.store(passProgress != nullptr, std::memory_order_relaxed);
  const uint32_t gen = ++passNumber;
  ticket.store(Ticket(gen, phases, 0), std::memory_order_release);
  if (cells >= SharedPassCells && !workers.empty()) {
    generation.store(gen, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) generation.notify_all();
  }
  ServePass(gen, true);
  auto finished = [&] { return phasesDone.load(std::memory_order_acquire) == phases; };
  if (!PollBriefly(finished)) {
    for (int done = phasesDone.load(std::memory_order_acquire); done != phases;
         done = phasesDone.load(std::memory_order_acquire))
      phasesDone.wait(done, std::memory_order_acquire);
  }
}

void RunPhases(PhaseJob job, int64_t cells) {
  auto run = [job](int phase) { job(phase); };
  RunPhasesWith(run, cells);
}

void SetPassProgressHook(PassProgressHook hook) { passProgress = hook; }

void StopWorkers() {
  std::lock_guard<std::mutex> guard(passMutex);
  JoinWorkers();
}
