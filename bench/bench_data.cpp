/*
 * Builds data file paths and marks missing-data skips with a message prefix that identifies them
 * later.
 */
#include "bench_data.h"

#include <cstdlib>

namespace {
constexpr char SkipPrefix[] = "skipped: not in the data folder: ";
}

std::string SharedDataFile(const std::string& name) {
  const char* folder = std::getenv("PELKORA_SHARED_DATA");
  // An empty variable counts as unset, leaving the compiled-in folder.
  return std::string(folder && *folder ? folder : PELKORA_SHARED_DATA) + "/" + name;
}

void SkipForMissingData(benchmark::State& state, const std::string& what) {
  state.SkipWithError((SkipPrefix + what).c_str());
}

// Position 0 limits rfind to a match at the start.
bool SkippedForMissingData(const std::string& errorMessage) { return errorMessage.rfind(SkipPrefix, 0) == 0; }
