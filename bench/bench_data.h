// The real pictures and clips the benchmarks measure on live in ../shared/data beside the source tree, outside
// the repository; PELKORA_SHARED_DATA in the environment names another folder (a checkout elsewhere, a
// worktree). A benchmark whose data is not there is reported as skipped, not as failed:
//
//   const std::string path = SharedDataFile("astronaut.png");
//   if (!std::filesystem::exists(path)) return SkipForMissingData(state, "astronaut.png");
#pragma once
#include <benchmark/benchmark.h>

#include <string>

// The path of `name` in the data folder.
std::string SharedDataFile(const std::string& name);
// Ends the benchmark as skipped for want of `what`; bench_main.cpp reports it so and leaves it out of the results.
void SkipForMissingData(benchmark::State& state, const std::string& what);
// True for a run that SkipForMissingData ended.
bool SkippedForMissingData(const std::string& errorMessage);
