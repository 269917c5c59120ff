// File requesters. The logic asks through these calls; the program installs the Qt dialogs at start-up and
// tests install a scripted requester that returns chosen paths or a cancel.
#pragma once
#include <functional>
#include <optional>
#include <string>

// filter uses the pattern syntax "BMP (*.bmp)|*.bmp|PNG (*.png)|*.png".
struct RequesterCall {
  bool save;  // save requester, else open requester
  std::string title;
  std::string defaultName;
  std::string filter;
};
using RequesterFunction = std::function<std::optional<std::string>(const RequesterCall&)>;

// Installs the function that answers requesters (nullptr: every requester is cancelled).
void InstallRequester(RequesterFunction function);
// Empty result: the user cancelled.
std::optional<std::string> OpenFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter);
std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter);
