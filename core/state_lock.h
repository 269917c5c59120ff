// StateLock: the one lock that guards the shared arrays. The optimizer holds it across each iteration (and across
// full matches and LBG passes) and releases it between two iterations; every window command that reads or writes
// the arrays takes it. It is a ticket lock, so a waiting command gets it at the next iteration boundary instead of
// starving behind an optimizer that re-locks at once.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TicketLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    uint64_t ticket = nextTicket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
    turn_.notify_all();
  }
  // True when another thread is waiting for the lock (lets long holders yield early).
  bool contended() {
    std::lock_guard<std::mutex> guard(mutex_);
    return nextTicket_ - serving_ > 1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

extern TicketLock StateLock;

using StateGuard = std::lock_guard<TicketLock>;
