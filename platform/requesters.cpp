#include "platform/requesters.h"

#include <mutex>

namespace {
std::mutex requesterMutex;
RequesterFunction installed;

std::optional<std::string> Ask(const RequesterCall& call) {
  RequesterFunction f;
  {
    std::lock_guard<std::mutex> guard(requesterMutex);
    f = installed;
  }
  if (!f) return std::nullopt;
  return f(call);
}
}  // namespace

void InstallRequester(RequesterFunction function) {
  std::lock_guard<std::mutex> guard(requesterMutex);
  installed = std::move(function);
}

std::optional<std::string> OpenFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter) {
  return Ask({false, title, defaultName, filter});
}

std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter) {
  return Ask({true, title, defaultName, filter});
}
