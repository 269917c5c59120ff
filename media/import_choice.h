// What the user chooses in the windows when a picture or clip is opened: how a picture of another size than
// 320 x 200 goes in ("Fit", "Fill", "Top-left"), and for a clip the segment read ("Start" as a frame or a time,
// "Frames") and whether the conversion pages take their delay from its rate ("From clip"). The program installs
// a small dialog at start-up; tests install a scripted answer; with none installed (the batch) nothing is asked
// and the settings stay as they are.
//
//   if (ChooseClipImport(path)) LoadClip...;     // false: the user cancelled
#pragma once
#include <functional>
#include <string>

#include "core/choices.h"

struct ImportChoice {
  bool clip = false;
  int width = 0, height = 0;             // the picture's or the clip's frame size
  int clipFrames = 0, rateMillihertz = 0;  // the clip's frames and rate (0: not stated)
  PictureScale scale = PictureScale::TopLeft;
  std::string start = "0";  // clip: a frame or a time (ParseClipStart)
  int frames = 0;           // clip: frames read from the start (0: every one that fits)
  bool delayFromClip = false;
};
// True to go on with the choice as changed; false for a cancel.
using ImportChoiceFunction = std::function<bool(ImportChoice&)>;
void InstallImportChoice(ImportChoiceFunction function);

// "Open Image": asks how the picture goes in when it is not 320 x 200 (a picture that does not decode is left to
// the load to report). True to load it, with ImportScale set as chosen.
bool ChoosePictureImport(const std::string& path);
// "Open AVI": asks for the scaling, the segment and "From clip" (the clip's size, frames and rate shown). True to
// load it, with ImportScale, ClipStartFrame, ClipStartMilliseconds, ClipFrames and DelayFromClip set as chosen.
bool ChooseClipImport(const std::string& path);
// A segment's start as the user writes it: a clip frame ("300"; 0 is the first) or a time ("12s", "12.5s",
// "1:02", "1:02.5", "0:01:02.5"). Sets `frame` and `milliseconds` as ClipStartFrame and ClipStartMilliseconds
// take them (a frame: milliseconds -1; a time: frame 0); false for anything else or beyond 24 hours.
bool ParseClipStart(const std::string& text, int& frame, int& milliseconds);
// A segment's start as the dialog shows it: the frame number, or the time as "12.5s".
std::string ClipStartText();
