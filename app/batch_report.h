// The JSON report of pelkora-batch (--report FILE.json): what a pipeline needs to check and repeat a run.
//
//   BatchRecord record;                               // filled by the steps of RunBatch (app/batch.h)
//   std::string json = BatchReportJson(options, record);
//   WriteBatchReport(options.report, json);
//
// The report holds the inputs with the frames taken from each, every effective setting (defaults included; the
// conversion page's fields as the page holds them after its Process), the random seed, the training pool size,
// iterations and seconds, the error at each progress step and at the end, the colour registers the written data
// holds ("colours": the background the conversion chose, not a setting it did not use), every file on disk with its size and
// SHA-256 read back from the file, the notes of the saves and the import, and the warnings about the inputs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/batch_options.h"
#include "c64/rendition_error.h"

struct BatchProgressStep {
  int64_t iterations;
  double seconds;
  int64_t error;
};

struct BatchRecord {
  std::vector<std::pair<std::string, int>> inputs;  // path, frames loaded from it
  unsigned long long seed = 0;
  int trainingPool = 0;
  int64_t iterations = 0;
  double trainingSeconds = 0, elapsedSeconds = 0;
  std::vector<BatchProgressStep> steps;
  RenditionError rendition;  // of the processed page after the conversion
  int64_t finalError = 0;  // of the maps written: the held maps' error when "Hold cells" held any
  std::vector<std::string> written;
  // --compressed-prg: the frames the program file holds, of how many, its delay, the least that decodes every
  // picture in time, and the export's note.
  struct Compressed {
    int frames = 0, total = 0, delay = 0, leastDelay = 0;
    std::string note;
  };
  std::optional<Compressed> compressed;
  std::vector<int64_t> schemeSizes;  // --optimized: the optimized frames' bytes with each scheme, by number
  std::vector<std::string> notes;     // what a save or the import says beside its files ("44 of 50 frames ...")
  std::vector<std::string> warnings;  // inputs that loaded damaged or cut short
  std::string error;  // why the run failed; empty on success
  int signal = 0;     // the signal that ended the run, 0 for none
};

// Hex SHA-256 of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::string& path);
std::string BatchReportJson(const BatchOptions& options, const BatchRecord& record);
// Writes the report whole (replacing the file); the system's reason when it could not be written, else empty.
std::string WriteBatchReport(const std::string& path, const std::string& json);
