/*
 * Passes file requests and yes/no questions to whichever functions were installed, and works out
 * the names a save will write. The installed functions are shared state under one mutex. A save
 * requester is expected to turn the chosen name into the saved one with SaveNameFor, pass that to
 * ExistingSaveTargets, and put any files found into ReplaceQuestion. A save call describes its
 * files either by a list of suffixes or by a `targets` function, and both name helpers branch on
 * which one it has.
 */
#include "platform/requesters.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

namespace {
std::mutex requesterMutex;
RequesterFunction installed;
QuestionFunction installedQuestion;

// Without an installed requester the result is empty. The function is copied under the lock and
// called after its release, so an open dialog does not block the mutex and may itself call back
// into these functions.
std::optional<std::string> Ask(const RequesterCall& call) {
  RequesterFunction f;
  {
    std::lock_guard<std::mutex> guard(requesterMutex);
    f = installed;
  }
  if (!f) return std::nullopt;
  return f(call);
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  // A name that is nothing but the suffix does not match, so cutting the suffix never leaves an
  // empty name.
  if (suffix.empty() || suffix.size() >= name.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](unsigned char a, unsigned char b) {
    return std::tolower(a) == std::tolower(b);
  });
}

// The suffix of the filter at `index` of "GIF (*.gif)|*.gif|...": ".gif"; empty for "*.*", "*" or a missing one.
std::string FilterSuffix(const std::string& filter, int index) {
  if (index < 0) return {};
  size_t at = 0;
  // Descriptions and patterns alternate, so the pattern of entry 1 starts after the third bar.
  for (int field = 0; field < 2 * index + 1; ++field) {
    at = filter.find('|', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  // Only the first pattern of a list counts: "*.jpg;*.jpeg" gives ".jpg".
  std::string pattern = filter.substr(at, filter.find_first_of("|;", at) - at);
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0 || pattern.find('*', 1) != std::string::npos) return {};
  return pattern.substr(1);
}
}  // namespace

void InstallRequester(RequesterFunction function) {
  std::lock_guard<std::mutex> guard(requesterMutex);
  installed = std::move(function);
}

void InstallQuestion(QuestionFunction function) {
  std::lock_guard<std::mutex> guard(requesterMutex);
  installedQuestion = std::move(function);
}

bool AskYesNo(const std::string& title, const std::string& question) {
  QuestionFunction f;
  {
    std::lock_guard<std::mutex> guard(requesterMutex);
    f = installedQuestion;
  }
  // With no question function installed the answer is yes.
  return !f || f(title, question);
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

// With `targets` the name gets the filter's suffix if it has none. With a suffix list the suffix
// is removed instead, because ExistingTargets appends each one: "film.bmp" becomes "film".
std::string SaveNameFor(const RequesterCall& call, const std::string& chosen, int filterIndex) {
  if (call.targets) {
    const std::string file = std::filesystem::path(chosen).filename().string();
    // The search starts at the second character, so the leading dot of ".film" is not taken for a
    // suffix.
    const bool hasSuffix = file.find('.', 1) != std::string::npos;
    return hasSuffix || file.empty() ? chosen : chosen + FilterSuffix(call.filter, filterIndex);
  }
  // The longest match wins whatever the order of the list: with ".gz" and ".tar.gz", "a.tar.gz"
  // becomes "a".
  size_t cut = 0;
  for (const std::string& suffix : call.suffixes)
    if (EndsWithIgnoringCase(chosen, suffix)) cut = std::max(cut, suffix.size());
  return chosen.substr(0, chosen.size() - cut);
}

std::vector<std::string> ExistingSaveTargets(const std::string& chosen, const RequesterCall& call) {
  if (!call.targets) return ExistingTargets(chosen, call.suffixes);
  std::vector<std::string> existing;
  for (const std::string& target : call.targets(chosen)) {
    // With an error code the check does not throw; a path that cannot be examined counts as not
    // existing.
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
    // "and" comes before the last name only when all names are shown: three files give "a, b and
    // c", five give "a, b, c and 2 more files".
    if (i > 0) names += i + 1 == existing.size() ? " and " : ", ";
    names += std::filesystem::path(existing[i]).filename().string();
  }
  if (existing.size() > Shown) names += " and " + std::to_string(existing.size() - Shown) + " more files";
  return existing.size() == 1 ? names + " already exists.\nDo you want to replace it?"
                              : names + " already exist.\nDo you want to replace them?";
}
