// pelkora-batch: trains, converts and exports without the windows. See app/batch.h and README.md.
#include <iostream>

#include "app/batch.h"
#include "app/state.h"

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
  InitState();
  int status = RunBatch(*parse.options, std::cerr, std::cout);
  std::cout.flush();
  // The process-wide state is not torn down: nothing is left running and the files are closed.
  std::_Exit(status);
}
