// "Save Preview" and the batch command's --preview: the processed page's animation as its player times it
// (c64/player_timing.h), from the converted data in memory, as one of three files chosen by the name's suffix:
//
// - ".gif": an animated GIF that loops forever, one picture per converted frame as the result canvas shows it
//   (interlaced pages: the picture both fields make together, since a GIF cannot show 50 fields a second; on the
//   multicolour pages each pixel column from its field as the player shows it: RenderBothFields), each
//   with its hold as the delay in hundredths of a second (a video frame is 2), in the 16 C64 colours plus the
//   mixed colours interlaced pictures have;
// - ".mp4": H.264 video at 50 frames a second, one frame per PAL video frame (interlaced pages alternate their
//   fields), every pixel doubled to 640 x 400 so players do not blur it;
// - ".png": numbered PNG pictures, one per video frame as in the MP4 at 320 x 200: "a.png" writes "a.0001.png",
//   "a.0002.png", ...
// Any other name gets ".gif" appended. One loop is written: the pictures the program file holds, each once; the
// MP4 and the PNG pictures start on the field the player starts picture 0 on and hold two loops where one loop
// of an interlaced page has an odd number of video frames (the next pass starts on the other field), so played
// on repeat they show what the C64 shows, frame for frame.
// An export that fails or is cancelled leaves no file of its own behind and the old files as they were.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "c64/player_timing.h"

enum class PreviewFormat { Gif, Mp4, PngSequence };

// The file written for a chosen name, and its format.
std::string PreviewTarget(const std::string& chosen);
PreviewFormat PreviewFormatOf(const std::string& target);
// Picture i (0-based) of the PNG sequence for the target "a.png": "a.0001.png".
std::string PngSequenceName(const std::string& target, int i);
// Every file an export writes for a chosen name: of the playable page (the requester's replace question), or
// of a variant at a delay with `frames` processed frames.
std::vector<std::string> PreviewFiles(const std::string& chosen);
std::vector<std::string> PreviewFilesOf(const std::string& chosen, PlayerVariant variant, int delay, int frames);

// Called after each picture or video frame written with how many of how many are done; returning false
// cancels the export. The conversion window installs one that shows a progress dialog.
extern std::function<bool(int done, int total)> PreviewProgress;

struct PreviewOutcome {
  std::vector<std::string> written;  // every file, in order
  bool cancelled = false;
  std::string failure;  // why nothing was written; empty on success or cancel
};
// Writes the playable page's animation (c64/conversion_play.h) to `target` in its format, as ShownPlayer(page)
// plays it.
PreviewOutcome WritePreview(const std::string& target);

extern const char* const PreviewFilePattern;
extern const char* const PreviewRequesterTitle;
// "Save Preview": the requester, the export and its report on the status line.
void SavePreview();
