// StateLock: the one lock that guards the shared arrays. The optimizer holds it across each iteration (and across
// full matches and LBG passes) and releases it between two iterations; every window command that reads or writes
// the arrays takes it. It is a ticket lock, so a waiting command gets it at the next iteration boundary instead of
// starving behind an optimizer that re-locks at once.
//
// The lock knows the thread that holds it. A procedure whose callers must hold it says so with AssertHeld() at
// its entry, a contract check (core/checks.h) that names the procedure's file and line when it fails; taking the
// lock again on the thread that holds it, which would wait for ever, fails a check as well.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/checks.h"

class TicketLock {
 public:
  void lock() {
    PELKORA_ASSERT(!HeldByThisThread());
    std::unique_lock<std::mutex> guard(mutex_);
    uint64_t ticket = nextTicket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() {
    PELKORA_ASSERT(HeldByThisThread());
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
    turn_.notify_all();
  }
  // True when another thread is waiting for the lock (lets long holders yield early).
  bool contended() {
    std::lock_guard<std::mutex> guard(mutex_);
    return nextTicket_ - serving_ > 1;
  }
  // Only the holding thread ever stores its own id, so a thread reads its own id here exactly when it holds the
  // lock, whatever the other threads do meanwhile.
  bool HeldByThisThread() const { return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Checks that the calling thread holds the lock; a failure names the place AssertHeld() is called from (the
  // defaults are filled in there; std::source_location is not there yet in every compiler the build takes).
  void AssertHeld(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
    if (!HeldByThisThread()) [[unlikely]]
      ContractFailed("the calling thread holds StateLock", file, line);
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
  std::atomic<std::thread::id> holder_{};
};

extern TicketLock StateLock;

using StateGuard = std::lock_guard<TicketLock>;
