/*
 * Passes open and save requests to one installed function and works out which files a save would
 * replace. Both kinds of request become a RequesterCall and go through Ask, which shares the
 * function with InstallRequester under a mutex. The installed function can hand that call to
 * ExistingSaveTargets and the result to ReplaceQuestion before it returns a name.
 */
#include "platform/requesters.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex requesterMutex;
RequesterFunction installed;

std::optional<std::string> Ask(const RequesterCall& call) {
  RequesterFunction f;
  {
    // Copied under the lock but called after its release, so a requester that stays open for long
    // holds up no other thread and may itself call InstallRequester.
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
  return Ask({false, title, defaultName, filter, {}, nullptr});
}

std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter, const std::vector<std::string>& suffixes) {
  return Ask({true, title, defaultName, filter, suffixes, nullptr});
}

std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& filter,
                                             std::function<std::vector<std::string>(const std::string&)> targets) {
  return Ask({true, title, "", filter, {}, std::move(targets)});
}

std::vector<std::string> ExistingSaveTargets(const std::string& chosen, const RequesterCall& call) {
  if (!call.targets) return ExistingTargets(chosen, call.suffixes);
  std::vector<std::string> existing;
  for (const std::string& target : call.targets(chosen)) {
    // With an error code, exists does not throw: a path that cannot be checked counts as absent.
    std::error_code error;
    if (std::filesystem::exists(target, error)) existing.push_back(target);
  }
  return existing;
}

std::vector<std::string> ExistingTargets(const std::string& chosen, const std::vector<std::string>& suffixes) {
  std::vector<std::string> existing;
  for (const std::string& suffix : suffixes) {
    std::error_code error;
    if (std::filesystem::exists(chosen + suffix, error)) existing.push_back(chosen + suffix);
  }
  return existing;
}

std::string ReplaceQuestion(const std::vector<std::string>& existing) {
  constexpr size_t Shown = 3;
  std::string names;
  for (size_t i = 0; i < existing.size() && i < Shown; ++i) {
    // The last name gets " and " only when the whole list fits: three files give "a, b and c",
    // five give "a, b, c and 2 more files".
    if (i > 0) names += i + 1 == existing.size() ? " and " : ", ";
    names += std::filesystem::path(existing[i]).filename().string();
  }
  if (existing.size() > Shown) names += " and " + std::to_string(existing.size() - Shown) + " more files";
  return existing.size() == 1 ? names + " already exists.\nDo you want to replace it?"
                              : names + " already exist.\nDo you want to replace them?";
}
