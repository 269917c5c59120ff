/*
 * Collects the records and large arrays that join from initializers, then builds and rebuilds them
 * as one workspace. Joining only appends a descriptor to TheWorkspace. The first InitState() or
 * ResetState() maps the arrays; each reset runs the rebuild functions and drops the array pages,
 * keeping the mappings.
 */
#include "core/state.h"
#include "core/state_lock.h"
#include "core/yuv.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

TicketLock StateLock;

Workspace TheWorkspace = {};

namespace {

// Anonymous private mappings: zero-filled, and only the pages that are written become resident.
void CreateLargeArrays() {
  for (int i = 0; i < TheWorkspace.arrayCount; ++i) {
    const WorkspaceArray& a = TheWorkspace.arrays[i];
    void* p = mmap(nullptr, a.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      std::fprintf(stderr, "Pelkora: not enough memory for its fixed arrays\n");
      std::exit(1);
    }
    *a.pointer = p;
  }
}

// Dropping the pages zero-fills an array again and releases its memory; untouched pages cost nothing.
void RestartLargeArrays() {
  for (int i = 0; i < TheWorkspace.arrayCount; ++i) {
    const WorkspaceArray& a = TheWorkspace.arrays[i];
    madvise(*a.pointer, a.bytes, MADV_DONTNEED);
  }
  // Filling follows the drop, which would discard it. Arrays with start value 0 are skipped: they
  // already read as zero, and writing would make their pages resident.
  for (int i = 0; i < TheWorkspace.arrayCount; ++i) {
    const WorkspaceArray& a = TheWorkspace.arrays[i];
    if (a.startValue != 0) std::fill_n(static_cast<int32_t*>(*a.pointer), a.startWords, a.startValue);
  }
}

[[noreturn]] void TooManyRecords() {
  std::fprintf(stderr, "Pelkora: more state records than the workspace holds\n");
  std::abort();
}

}  // namespace

bool JoinWorkspaceRecord(const WorkspaceRecord& record) {
  if (TheWorkspace.recordCount == Workspace::MaxRecords) TooManyRecords();
  TheWorkspace.records[TheWorkspace.recordCount++] = record;
  // The constant result lets the initializer of a namespace-scope variable make the call.
  return true;
}

bool JoinWorkspaceArray(const WorkspaceArray& array) {
  if (TheWorkspace.arrayCount == Workspace::MaxArrays) TooManyRecords();
  TheWorkspace.arrays[TheWorkspace.arrayCount++] = array;
  return true;
}

int LumaOf(uint32_t rgb) {
  // Pure red gives 0.257 * 255 = 65.535, so 66; white gives 219.045, so 219.
  return RoundHalfEven(YuvSum<double>(kLuma, RedOf(rgb), GreenOf(rgb), BlueOf(rgb))) & 255;
}

void InitState() {
  if (!TheWorkspace.built) {
    CreateLargeArrays();
    // Set before ResetState(), which would otherwise call back here without end.
    TheWorkspace.built = true;
  }
  ResetState();
}

void ResetState() {
  if (!TheWorkspace.built) {
    InitState();
    return;
  }
  for (int i = 0; i < TheWorkspace.recordCount; ++i) TheWorkspace.records[i].rebuild();
  RestartLargeArrays();
}
