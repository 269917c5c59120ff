// Command-line options of pelkora-batch. Each option is a row of the settings table (app/setting_rules.h) and
// maps onto one setting of the windows, with the range of the control that sets it; ParseBatchOptions checks the
// ranges and reports the first bad option in one line.
// An option of a setting that the chosen --mode's page does not have (--mode bitmap --delay 7) is a usage error.
#pragma once
#include <optional>
#include <string>
#include <vector>

enum class BatchMode { Mcol4, Mcol, Hires, Bitmap };

// --scheme best: the scheme whose optimized frames take the fewest bytes.
constexpr int BestScheme = 6;
// --delay auto: the delay nearest the clip's frame rate ("From clip").
constexpr int AutoDelay = -2;

// The members a row of the settings table (app/setting_rules.h) holds take their start values from it; the
// constructor sets them. The optional members are empty until their option is given.
struct BatchOptions {
  BatchOptions();

  std::vector<std::string> inputs;
  std::string output;

  // main window: frames and training
  int startFrame;
  std::optional<int> frameAmount;  // default: every frame loaded
  int scale;                       // PictureScale: how a picture or clip frame of another size becomes a frame
  std::string clipStart;           // the clip frame or time the import starts at, as given (ParseClipStart)
  std::optional<int> clipFrames;   // default: every clip frame from the start on
  int colour;
  int blockAmount;
  int contrast, brightness;
  int lbg, lbgIterations, lbgPasses;
  int hillClimb;  // 0 standard, 1 late acceptance, 2 step counting
  int lahcMemory, boundaryValue;
  int mutation;  // MutationMode: 0 off, 1 blind, 2 closest
  int extract;   // ExtractMode 1..4
  int slideX, slideY;
  int pixelMutation;
  int updateInterval;
  int seeding;    // SeedingMode: 0 random pool blocks, 1 k-means++
  int lbgUpdate;  // LbgUpdate: 0 mean, 1 median
  int keepBest;
  int refitShare, relocateShare;  // percent of the iterations
  int swapSearch;
  int shrinkSearch;
  std::string mask;
  std::string codebook;  // FILE.codebook.bmp: converts with this codebook ("Open Codebook"), without training
  int multipleMasks;
  int convertFeedback;
  std::optional<int> motionFreeze;  // "Motionstat value" 0..99, applied once before training
  std::optional<long long> iterations;
  std::optional<double> seconds;
  // --until-converged [SECONDS]: the run ends once its total has levelled off (0: over as long as it ran before).
  std::optional<double> untilConverged;
  std::optional<unsigned long long> seed;

  // conversion window: the mode and its page's settings
  BatchMode mode;
  int bestPictures;  // the pages start from their best picture settings (c64/best_pictures.h)
  // The page options given since the best picture settings were switched on, by row name: they count over them.
  std::vector<std::string> pageGiven;
  int interlace, xFlicker, yFlicker;
  int ditherOn, ditherStrength, ditherKind;
  std::optional<int> delay;  // default: the page's; "Char Mcol" allows 2..50, the others 0..50; or AutoDelay
  int twoColour, d021, d800;
  std::optional<int> forcedD021;
  std::optional<int> manualD022, manualD023, manualD021;
  int fullQuantize, predither, yuv;
  int lab;  // the CIE Lab colour distance ("Lab Mode") instead of YUV or RGB
  int findColours;  // hires: the colours searched by the rendition error ("Find colours")
  int bitmapHires;
  int holdCells;  // character pages: 0..100 % ("Hold cells")

  // compression window
  int scheme;  // 0 "No compression" .. 5 "BRLE 8 Delta", or BestScheme

  // outputs
  int writePrg, writeRaw, writeOptimized, writeCodebookPicture, writeVqStream;
  int writeCompressedPrg;  // character modes: the program file that plays the compressed frame stream
  int allowWrap;  // write a compressed stream whose 16-bit offsets wrap
  std::string preview;  // FILE.gif, FILE.mp4 or FILE.png: the animation as the player times it
  std::string d64;      // FILE.d64: a C64 disk image holding the run's program file
  int banner;           // 0: the program files skip the player's start message
  std::string report;   // JSON report of the run
  int quiet;
  int verbose;  // pass the picture decoders' warnings through to standard error
};

struct BatchParse {
  std::optional<BatchOptions> options;  // empty on a usage error
  std::string error;                    // one line naming the bad option and its range
  bool help = false;
};

BatchParse ParseBatchOptions(const std::vector<std::string>& args);
// The word an option of words gives for a value ("hill-climb", 1: "late"); empty for none.
std::string BatchChoiceWord(const std::string& option, int value);
// A picture by its name (.bmp, .png, .jpg, .jpeg); a single input that is not one is a clip.
bool IsBatchPicturePath(const std::string& path);
// A name of a video file (.avi, .mp4, .mkv, ...): among several inputs it is a usage error, since a run takes
// one clip or pictures.
bool IsBatchVideoName(const std::string& path);
std::string BatchUsage();
