// pelkora-batch: trains, converts and exports without the windows. See app/batch.h and README.md.
#include <QString>
#include <QtGlobal>
#include <csignal>
#include <iostream>

#include "app/batch.h"
#include "core/state.h"
#include "platform/file_writes.h"
#include "platform/images.h"

namespace {

bool verbose = false;

// The picture readers' own warnings would surround the one line a failing run prints; they are shown only
// with --verbose.
void DecoderMessages(const std::string& message) {
  if (verbose) std::cerr << "pelkora-batch: decoder: " << message << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  BatchParse parse = ParseBatchOptions(args);
  if (parse.help) {
    std::cout << BatchUsage();
    return 0;
  }
  if (!parse.options) {
    std::cerr << "pelkora-batch: " << parse.error << "\n";
    return 2;
  }
  verbose = parse.options->verbose != 0;
  InstallDecoderMessageHandler(DecoderMessages);
  // Before any thread starts: every thread inherits the blocked signals, and only the signal thread sees them.
  HandleTerminationSignalsOnOneThread({SIGINT, SIGTERM, SIGHUP, SIGXFSZ}, [](int signal) { BatchSignal = signal; },
                                      5000);
  InitState();
  int status = RunBatch(*parse.options, std::cerr, std::cout);
  std::cout.flush();
  // The process-wide state is not torn down: nothing is left running and the files are closed.
  std::_Exit(status);
}
