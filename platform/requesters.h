// File requesters. The logic asks through these calls; the program installs the Qt dialogs at start-up and
// tests install a scripted requester that returns chosen paths or a cancel.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

// filter uses the pattern syntax "BMP (*.bmp)|*.bmp|PNG (*.png)|*.png".
struct RequesterCall {
  bool save;  // save requester, else open requester
  std::string title;
  std::string defaultName;
  std::string filter;
  // Save requesters: what the save appends to the chosen name, one suffix per file it writes. The question
  // whether to replace files is asked about these files, never about the name as typed.
  std::vector<std::string> suffixes;
  // Instead of suffixes, for a save whose files depend on the chosen name: those files.
  std::function<std::vector<std::string>(const std::string& chosen)> targets;
};
using RequesterFunction = std::function<std::optional<std::string>(const RequesterCall&)>;

// Installs the function that answers requesters (nullptr: every requester is cancelled).
void InstallRequester(RequesterFunction function);
// Empty result: the user cancelled.
std::optional<std::string> OpenFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter);
std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& defaultName,
                                             const std::string& filter, const std::vector<std::string>& suffixes);

// A save requester whose files `targets` names for the chosen name.
std::optional<std::string> SaveFileRequester(const std::string& title, const std::string& filter,
                                             std::function<std::vector<std::string>(const std::string&)> targets);

// Yes / No questions asked before something the user may not want to lose is dropped. The program installs a
// message box at start-up; tests install a scripted answer. With none installed (no window to ask in) the answer
// is Yes, so the command goes ahead as it always did.
using QuestionFunction = std::function<bool(const std::string& title, const std::string& question)>;
void InstallQuestion(QuestionFunction function);
// True for Yes.
bool AskYesNo(const std::string& title, const std::string& question);

// The name a save requester hands on for the name the user typed or picked and the filter chosen (its position in
// the filter list). A name that already ends in a suffix the save appends is taken without it, so "vq.bmp" does
// not become vq.bmp.bmp (the longest such suffix, letters in either case). A save whose files follow the chosen
// name (`targets`) gets the chosen filter's suffix when the name has none ("clip" with MP4 chosen: clip.mp4).
// Every other name is handed on as it is.
std::string SaveNameFor(const RequesterCall& call, const std::string& chosen, int filterIndex);

// The files of a save that exist already: chosen + suffix, for each suffix.
std::vector<std::string> ExistingTargets(const std::string& chosen, const std::vector<std::string>& suffixes);
// The same for a requester call: the files its targets name, else chosen + each of its suffixes.
std::vector<std::string> ExistingSaveTargets(const std::string& chosen, const RequesterCall& call);
// The one question asked about them: "a.bmp already exists.\nDo you want to replace it?" (file names only; a long
// list is cut after three names).
std::string ReplaceQuestion(const std::vector<std::string>& existing);
