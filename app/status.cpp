/*
 * Holds the status texts in process memory behind one mutex, so that a reader on another thread
 * gets a whole string and not a half-written one. Readers receive copies, which stay valid after
 * later writes. Each write also bumps a counter that can be polled without the lock to learn
 * whether the texts need fetching again.
 */
#include "app/status.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex statusMutex;
std::string fields[StatusFieldCount];
// Counts writes, not changes, and wraps around, so compare it for inequality. Relaxed order is
// enough because the bump happens under statusMutex.
std::atomic<unsigned> version{0};
std::string conversionStatusLine;
const char* const kCaptions[StatusFieldCount] = {"Iterations", "", "Errorvalue", "", "LBG Iteration", "",
                                                 "Pixel Error", "", ""};
}  // namespace

void SetStatusField(int field, const std::string& text) {
  if (field < 0 || field >= StatusFieldCount) return;
  std::lock_guard<std::mutex> guard(statusMutex);
  fields[field] = text;
  version.fetch_add(1, std::memory_order_relaxed);
}

std::string StatusField(int field) {
  if (field < 0 || field >= StatusFieldCount) return {};
  std::lock_guard<std::mutex> guard(statusMutex);
  return fields[field];
}

unsigned StatusVersion() { return version.load(std::memory_order_relaxed); }

void ClearStatusFields() {
  std::lock_guard<std::mutex> guard(statusMutex);
  for (int i = 0; i < StatusFieldCount; ++i) fields[i] = kCaptions[i];
  version.fetch_add(1, std::memory_order_relaxed);
}

void SetConversionStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> guard(statusMutex);
  conversionStatusLine = text;
  version.fetch_add(1, std::memory_order_relaxed);
}

std::string ConversionStatusLine() {
  std::lock_guard<std::mutex> guard(statusMutex);
  return conversionStatusLine;
}
