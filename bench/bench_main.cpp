// The benchmarks' main: Google Benchmark's, with the runs that SkipForMissingData ended reported as skipped
// (one line each on the console, left out of --benchmark_out) instead of as errors, and a closing line that
// says how many were skipped and where their data is looked for.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"

namespace {

using Reporter = benchmark::BenchmarkReporter;

// Hands every run but the skipped ones to `inner`; the display copy also lists the skipped ones.
class SkipsApart : public Reporter {
 public:
  SkipsApart(Reporter* inner, bool display) : inner_(inner), display_(display) {}
  bool ReportContext(const Context& context) override {
    // The streams are set on this reporter once the run starts; the inner one writes to the same.
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> measured;
    for (const Run& run : runs) {
      if (!run.error_occurred || !SkippedForMissingData(run.error_message)) {
        measured.push_back(run);
        continue;
      }
      ++skipped_;
      if (display_) GetOutputStream() << run.benchmark_name() << "  " << run.error_message << "\n";
    }
    if (!measured.empty()) inner_->ReportRuns(measured);
  }
  void Finalize() override {
    inner_->Finalize();
    if (display_ && skipped_ > 0)
      GetOutputStream() << skipped_ << " benchmarks skipped: their data is not in " << SharedDataFile("")
                        << " (PELKORA_SHARED_DATA names another folder)\n";
  }

 private:
  Reporter* inner_;
  bool display_;
  int skipped_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // A file reporter may be given only together with --benchmark_out; the skips are left out of a JSON file (the
  // format --benchmark_out writes unless told otherwise), other formats get the library's own reporter.
  bool toFile = false, json = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    toFile = toFile || arg.rfind("--benchmark_out=", 0) == 0;
    if (arg.rfind("--benchmark_out_format=", 0) == 0) json = arg == "--benchmark_out_format=json";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<Reporter> console(benchmark::CreateDefaultDisplayReporter());
  SkipsApart display(console.get(), true);
  benchmark::JSONReporter jsonReporter;
  SkipsApart file(&jsonReporter, false);
  benchmark::RunSpecifiedBenchmarks(&display, toFile && json ? &file : nullptr);
  benchmark::Shutdown();
  return 0;
}
