/*
 * Keeps the status texts behind one mutex, with a version counter that tells pollers when to read
 * them again. Writers change a text and raise the version under the lock; readers get copies. A
 * workspace reset empties the texts under the same lock, and ClearStatusFields() puts the captions
 * in.
 */
#include "core/status.h"

#include <atomic>
#include <mutex>

#include "core/state.h"

namespace {
std::mutex statusMutex;
// The version only grows, so a window never mistakes a reset for "nothing changed".
std::atomic<unsigned> version{0};
std::atomic<StatusFieldWatch> watchFields{nullptr};
struct StatusTexts {
  std::string fields[StatusFieldCount];
  std::string conversionStatusLine;
} texts;
// Joins directly instead of through JoinWorkspace, because the rebuild must hold statusMutex while
// the strings are destroyed and constructed again. The strings rule out a byte comparison, hence
// the null fresh.
[[maybe_unused]] const bool textsJoined = JoinWorkspaceRecord({"status texts", &texts, sizeof(texts),
                                                                   [] {
                                                                     std::lock_guard<std::mutex> guard(statusMutex);
                                                                     RestartRecord(texts);
                                                                     version.fetch_add(1, std::memory_order_relaxed);
                                                                   },
                                                                   nullptr});
constexpr const char* kCaptions[StatusFieldCount] = {"Iterations", "", "Errorvalue", "", "LBG Iteration", "",
                                                     "Pixel Error", "", ""};
}  // namespace

void SetStatusField(int field, const std::string& text) {
  if (field < 0 || field >= StatusFieldCount) return;
  std::lock_guard<std::mutex> guard(statusMutex);
  texts.fields[field] = text;
  version.fetch_add(1, std::memory_order_relaxed);
  // Called with statusMutex still held, so the watch sees texts in the order they were stored.
  // Clearing and resetting do not call it.
  if (const StatusFieldWatch watch = watchFields.load(std::memory_order_acquire)) watch(field, text);
}

std::string StatusField(int field) {
  if (field < 0 || field >= StatusFieldCount) return {};
  std::lock_guard<std::mutex> guard(statusMutex);
  return texts.fields[field];
}

void WatchStatusFields(StatusFieldWatch watch) { watchFields.store(watch, std::memory_order_release); }

// Relaxed order is enough: the version rises while the writer holds statusMutex, so a reader that
// sees the new number and then locks finds that text or a later one.
unsigned StatusVersion() { return version.load(std::memory_order_relaxed); }

void ClearStatusFields() {
  std::lock_guard<std::mutex> guard(statusMutex);
  // Even fields 0 to 6 get captions; the value fields beside them and the message field 8 become
  // empty.
  for (int i = 0; i < StatusFieldCount; ++i) texts.fields[i] = kCaptions[i];
  version.fetch_add(1, std::memory_order_relaxed);
}

void SetConversionStatusLine(const std::string& text) {
  std::lock_guard<std::mutex> guard(statusMutex);
  texts.conversionStatusLine = text;
  version.fetch_add(1, std::memory_order_relaxed);
}

std::string ConversionStatusLine() {
  std::lock_guard<std::mutex> guard(statusMutex);
  return texts.conversionStatusLine;
}
