// pelkora-batch: the whole road of a clip without the windows. It sets the same process-wide settings and calls
// the same procedures as the windows' controls (main window, conversion window, compression window); the saves
// are the cores behind the windows' save buttons, called with the output name and judged by the reports they
// return, so the files equal what the windows write.
//
//   BatchParse p = ParseBatchOptions(args);          // app/batch_options.h
//   int status = RunBatch(*p.options, std::cerr, std::cout);
//
// Exit status: 0 success, 1 an input could not be read or an output could not be written (the message names the
// path and the reason), 2 a usage error: found by ParseBatchOptions, or by RunBatch when an output would replace
// one of the run's inputs or when two of its outputs name one file. Every output is checked before anything is loaded: a missing or unwritable output
// directory fails at once, not after training, and so does an output that exists and is not a regular file (a
// named pipe, a device, a link to one). `--report -` (or /dev/stdout) writes the report to `summary` and the
// summary lines to `progress`, so standard output holds the JSON alone.
#pragma once
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/batch_options.h"
#include "app/batch_report.h"
#include "c64/raw_export.h"
#include "core/choices.h"

// The signal that asked the run to end (SIGINT, SIGTERM, SIGHUP), 0 while none has. pelkora-batch sets it from
// its signal thread; RunBatch then stops training, cancels a preview, writes no further output, writes the
// report with the signal as its "error" and returns 128 + the signal.
extern std::atomic<int> BatchSignal;

// Runs a whole batch on the current process state (call InitState or ResetState first).
int RunBatch(const BatchOptions& options, std::ostream& progress, std::ostream& summary);

// The steps of RunBatch, in order; tests drive them one by one. Each returns an error text, empty on success.
// A record, when given, receives what the step did for the report.
std::string LoadBatchInputs(const BatchOptions& options, BatchRecord* record = nullptr);
void ApplyTrainingSettings(const BatchOptions& options);
std::string ApplyWeightsAndSourceOperations(const BatchOptions& options, BatchRecord* record = nullptr);
// Trains until the iteration count or the time is reached; writes a progress line unless quiet, and records
// the error at every progress step (quiet or not) and at the end.
void TrainBatch(const BatchOptions& options, std::ostream& progress, BatchRecord* record = nullptr);
// Opens the conversion, applies the page's settings and processes the page; --delay auto sets the delay from
// the clip's frame rate and says so in `notes`.
std::string ConvertBatch(const BatchOptions& options, std::vector<std::string>* notes = nullptr);
// Writes the requested outputs; every file written is appended to `written`, and what a save says beside its
// files to `notes`. Compressed maps whose offsets wrap are refused unless --allow-wrap.
// With --optimized, every scheme's size of the optimized frames goes to `schemeSizes` (by scheme number), and
// --scheme best writes the smallest one.
std::string WriteBatchOutputs(const BatchOptions& options, std::vector<std::string>& written,
                              std::vector<std::string>* notes = nullptr, std::vector<int64_t>* schemeSizes = nullptr);
// Compresses the optimized maps with every scheme; the smallest one that can be written (a stream whose offsets
// wrap only when allowed; "No compression" on a tie), each scheme's bytes in `sizes`.
int BestSchemeBySize(bool allowWrap, std::vector<int64_t>* sizes = nullptr);

// The name the optimized files take: OUT, or OUT.optimized when --raw writes its files of the same suffixes as
// OUT in the same run.
std::string BatchOptimizedName(const BatchOptions& options);
// Every file the run may write: OUT with the suffixes of the requested outputs (for a VQ stream, every frame
// number the inputs may fill).
std::vector<std::string> PlannedBatchOutputs(const BatchOptions& options);

// True when --report names standard output ("-" or /dev/stdout) rather than a file.
bool ReportGoesToStandardOutput(const BatchOptions& options);

// The conversion window's page for a mode.
ConvPage BatchPage(BatchMode mode);

// Sees (and may change) every report of the conversion and compression saves before the run judges it: a way
// for tests to make a save fail. Empty in the program.
extern std::function<void(SaveReport&)> BatchSaveReportHook;
