/*
 * Asks the user how a picture or clip is to be imported and stores the answer in the shared media
 * settings that the load reads afterwards. Both choosers first probe the file for its dimensions,
 * then hand an ImportChoice filled with the current settings to the installed function. Settings
 * are written only after the function has agreed and, for clips, the start text has parsed, so a
 * cancel changes none of them.
 */
#include "media/import_choice.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/status.h"
#include "media/media_state.h"
#include "platform/avifile.h"
#include "platform/file_writes.h"
#include "platform/images.h"

namespace {

std::mutex choiceMutex;
ImportChoiceFunction chooser;

// Returns a copy, so the mutex is not held while the dialog runs.
ImportChoiceFunction Chooser() {
  std::lock_guard<std::mutex> guard(choiceMutex);
  return chooser;
}

}  // namespace

// Digits alone are a frame; anything else must be a time. "1:02.5" splits into "1" and "02" with
// fraction "5": 1 * 60 + 2 = 62 seconds, then 62000 + 500 = 62500 ms. The outputs are assigned
// only on success.
bool ParseClipStart(const std::string& text, int& frame, int& milliseconds) {
  constexpr long long Day = 86'400'000;
  auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  if (digits(text)) {
    // Nine digits always fit an int, so stoi cannot throw.
    if (text.size() > 9) return false;
    frame = std::stoi(text);
    milliseconds = -1;
    return true;
  }
  // A time: [[h:]m:]s[.fraction], or seconds with an "s".
  std::string rest = text;
  const bool unit = !rest.empty() && rest.back() == 's';
  if (unit) rest.pop_back();
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t colon = rest.find(':', at);
    // At least one part is pushed, even for empty text, so parts.back() below is valid; empty
    // parts fail the digit check later.
    parts.push_back(rest.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  // The "s" goes with a single number and colons go without it: "12.5" and "1:02s" are both
  // refused.
  if ((unit && parts.size() != 1) || (!unit && (parts.size() < 2 || parts.size() > 3))) return false;
  std::string seconds = parts.back(), fraction;
  if (const size_t point = seconds.find('.'); point != std::string::npos) {
    fraction = seconds.substr(point + 1);
    seconds.resize(point);
    if (!digits(fraction) || fraction.size() > 3) return false;
  }
  parts.back() = seconds;
  long long total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The length limit keeps stoll and the multiplications below within range.
    if (!digits(parts[i]) || parts[i].size() > 8) return false;
    // Minutes and seconds after a colon stay below 60.
    const long long v = std::stoll(parts[i]);
    // The first part may exceed 59, so "90:00" is 5400 seconds, while "1:2" fails for lack of a
    // second digit.
    if (i > 0 && (parts[i].size() != 2 || v >= 60)) return false;
    total = total * 60 + v;
  }
  total *= 1000;
  // Pads the fraction to three digits: "5" becomes 500 ms and "05" becomes 50 ms.
  if (!fraction.empty()) total += std::stoll(fraction + std::string(3 - fraction.size(), '0'));
  // Exactly 24 hours still passes, and the limit makes the cast to int below lossless.
  if (total > Day) return false;
  frame = 0;
  milliseconds = int(total);
  return true;
}

void InstallImportChoice(ImportChoiceFunction function) {
  std::lock_guard<std::mutex> guard(choiceMutex);
  chooser = std::move(function);
}

std::string ClipStartText() {
  const int milliseconds = ClipStartMilliseconds.load();
  if (milliseconds < 0) return std::to_string(ClipStartFrame.load());
  // Adding 1000 keeps leading zeros: 12050 ms gives "1050", then "050", and trimmed "05", so the
  // text is "12.05s".
  std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return std::to_string(milliseconds / 1000) + (fraction.empty() ? "" : "." + fraction) + "s";
}

bool ChoosePictureImport(const std::string& path) {
  const ImportChoiceFunction ask = Chooser();
  Picture probe;
  // True here means "go on without asking"; the load that follows meets the same problem and
  // reports it.
  if (!ask || !NonRegularFileProblem(path).empty() || !LoadPicture(path, probe)) return true;
  if (probe.fileWidth == PictureCutWidth && probe.fileHeight == PictureCutHeight) return true;
  ImportChoice choice{.width = probe.fileWidth, .height = probe.fileHeight,
                      .scale = PictureScale(ImportScale.load())};
  if (!ask(choice)) return false;
  ImportScale = int(choice.scale);
  return true;
}

bool ChooseClipImport(const std::string& path) {
  const ImportChoiceFunction ask = Chooser();
  if (!ask) return true;
  ImportChoice choice{.clip = true, .scale = PictureScale(ImportScale.load()), .start = ClipStartText(),
                      .frames = ClipFrames.load(), .delayFromClip = DelayFromClip.load() != 0};
  // What the clip states, for the dialog to show; a clip that does not open is left to the load to report.
  AVIFileInit();
  AviFile* file = nullptr;
  AviStream* stream = nullptr;
  // If any step fails, the size, frame count and rate keep their zeros, which stand for "not
  // stated".
  if (NonRegularFileProblem(path).empty() && AVIFileOpen(&file, path.c_str(), AviShareDenyWrite, nullptr) == AviOk &&
      AVIFileGetStream(file, &stream, AviStreamTypeVideo, 0) == AviOk) {
    AVIStreamFrameSize(stream, &choice.width, &choice.height);
    choice.clipFrames = int(AVIStreamLength(stream));
    choice.rateMillihertz = int(AVIStreamRate(stream));
  }
  AVIFileRelease(file);
  AVIFileExit();
  int frame = 0, milliseconds = -1;
  if (!ask(choice)) return false;
  // Parsed before the first setting is stored, so a bad start leaves them all as they were and,
  // like a cancel, stops the load.
  if (!ParseClipStart(choice.start, frame, milliseconds)) {
    SetStatusField(StatusMessages, "Not loaded: '" + choice.start + "' is no clip frame or time (300, 12s, 1:02.5)");
    return false;
  }
  ImportScale = int(choice.scale);
  ClipStartFrame = frame;
  ClipStartMilliseconds = milliseconds;
  ClipFrames = std::max(choice.frames, 0);
  DelayFromClip = choice.delayFromClip ? 1 : 0;
  return true;
}
