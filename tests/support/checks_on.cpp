// Every test binary runs with the contract checks on (core/checks.h): a broken contract aborts the test that
// breaks it. The build names PelkoraTestChecks as needed, so the linker keeps this file in each binary although
// nothing calls into it.
#include "core/checks.h"

extern "C" {
extern const bool PelkoraTestChecks;
const bool PelkoraTestChecks = [] {
  ContractChecks.store(true);
  return true;
}();
}
