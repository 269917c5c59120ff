// PELKORA_ASSERT(condition): a contract a procedure states about its caller or its own bookkeeping, checked.
//
// A condition that holds costs its evaluation only, so an assertion may stand at the entry of a pass, or where
// the code tests that condition anyway for its safe result (a bit stream's end), but not as a test of its own in
// a per-cell or per-pixel loop. What a failed condition does depends on ContractChecks: when it is on (every
// test binary, through its support library, and the sanitizer builds) the condition, file and line go to
// standard error and the process aborts; when it is off (the program) the failure is passed over and the code
// goes on to the safe result it defines for that case (a bit stream drops what lies past its end, ...).
//
//   PELKORA_ASSERT(w.byte < w.end);
//   ContractFailed("the calling thread holds StateLock", file, line);   // a check that names another place
#pragma once
#include <atomic>

extern std::atomic<bool> ContractChecks;

// Reports a failed contract: prints and aborts when ContractChecks is on, returns otherwise.
void ContractFailed(const char* condition, const char* file, int line);

#define PELKORA_ASSERT(condition)                                           \
  do {                                                                      \
    if (!(condition)) [[unlikely]]                                          \
      ContractFailed(#condition, __FILE__, __LINE__);                       \
  } while (0)
