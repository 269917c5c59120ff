// Command-line options of pelkora-batch. Each option maps onto one setting of the windows, with the range of
// the control that sets it; ParseBatchOptions checks the ranges and reports the first bad option in one line.
// An option of a setting that the chosen --mode's page does not have (--mode bitmap --delay 7) is a usage error.
#pragma once
#include <optional>
#include <string>
#include <vector>

enum class BatchMode { Mcol4, Mcol, Hires, Bitmap };

struct BatchOptions {
  std::vector<std::string> inputs;
  std::string output;

  // main window: frames and training
  int startFrame = 1;
  std::optional<int> frameAmount;  // default: every frame loaded
  int colour = 0;
  int blockAmount = 256;
  int contrast = 100, brightness = 256;
  int lbg = 1, lbgIterations = 32, lbgPasses = 1;
  int hillClimb = 0;  // 0 standard, 1 late acceptance, 2 step counting
  int lahcMemory = 512, boundaryValue = 32;
  int mutation = 0;  // MutationMode: 0 off, 1 blind, 2 closest
  int extract = 1;   // ExtractMode 1..4
  int slideX = 1, slideY = 1;
  int pixelMutation = 0;
  int updateInterval = 25000;
  int seeding = 0;    // SeedingMode: 0 random pool blocks, 1 k-means++
  int lbgUpdate = 0;  // LbgUpdate: 0 mean, 1 median
  int keepBest = 0;
  int refitShare = 0, relocateShare = 0;  // percent of the iterations
  int swapSearch = 0;
  int shrinkSearch = 0;
  std::string mask;
  int multipleMasks = 0;
  int convertFeedback = 0;
  std::optional<int> motionFreeze;  // "Motionstat value" 0..99, applied once before training
  std::optional<long long> iterations;
  std::optional<double> seconds;
  std::optional<unsigned long long> seed;

  // conversion window: the mode and its page's settings
  BatchMode mode = BatchMode::Hires;
  int interlace = 0, xFlicker = 0, yFlicker = 0;
  int ditherOn = 1, ditherStrength = 2, ditherKind = 0;
  std::optional<int> delay;  // default 3; "Char Mcol" allows 2..50, the others 0..50
  int twoColour = 1, d021 = 15, d800 = 0;
  std::optional<int> forcedD021;
  std::optional<int> manualD022, manualD023, manualD021;
  int fullQuantize = 1, predither = 1, yuv = 1;
  int bitmapHires = 0;

  // compression window
  int scheme = 0;  // 0 "No compression" .. 5 "BRLE 8 Delta"

  // outputs
  int writePrg = 0, writeRaw = 0, writeOptimized = 0, writeCodebookPicture = 0, writeVqStream = 0;
  std::string preview;  // FILE.gif, FILE.mp4 or FILE.png: the animation as the player times it
  std::string report;   // JSON report of the run
  int quiet = 0;
  int verbose = 0;  // pass the picture decoders' warnings through to standard error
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
std::string BatchUsage();
