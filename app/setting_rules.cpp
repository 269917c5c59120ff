/*
 * Keeps one table row for each setting and carries values between the batch options, the program's
 * state and a conversion page by walking those rows. A row names the option field it belongs to
 * and, where they apply, its range, start value, best value and the ways to read or write the
 * state or page. Options are first filled with the start values, may then take the best ones, and
 * are finally applied to the state and to a page. The window uses the same rows for its spins and
 * training menu. Rows are applied in table order, so where two rows write the same target the
 * later one wins.
 */
#include "app/setting_rules.h"

#include <algorithm>
#include <type_traits>

#include "app/main_controls.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "core/checks.h"
#include "matching/matching_state.h"
#include "media/media_state.h"
#include "optimizer/best_settings.h"
#include "optimizer/optimizer_state.h"
#include "platform/platform_state.h"

namespace {

using O = BatchOptions;
using G = SettingGroup;
using K = SettingKind;
using F = ConvField;
// Sets of conversion modes, one bit for each mode. A row's set is tested with ModeBit of the
// chosen mode, and sets are joined with |, as in HiresOnly | BitmapOnly for the forced background.
constexpr unsigned HiresOnly = ModeBit(BatchMode::Hires), McolOnly = ModeBit(BatchMode::Mcol);
constexpr unsigned BitmapOnly = ModeBit(BatchMode::Bitmap);

// The start value a state record's initializer gives a member: a row whose state starts where the window's
// control does takes its start value from there, so it is written once.
template <class Record, class T>
int Start(T Record::*member) {
  // A fresh record holds nothing but its initializers. It is separate from the live state, so the
  // start values do not depend on what has been changed by the time the table is built.
  static const Record start{};
  // Members that offer load(), such as atomics, are read through it, and the rest directly. Only
  // the branch that fits the member's type is compiled. A float member loses its fraction in the
  // conversion to int.
  if constexpr (requires { (start.*member).load(); })
    return int((start.*member).load());
  else
    return int(start.*member);
}

// The window's hill climb options take the spin of their rule with them, so the rule is set last, from all.
void SelectHillClimb(const O& o) {
  // Both numbers are passed on whichever rule is chosen, so the one not in use is stored as well.
  // With hillClimb 1 and lahcMemory 500, the last call is SelectLateAcceptanceHillClimb(500), and
  // the boundary value has still been set.
  SetLahcMemoryControl(o.lahcMemory);
  SetBoundaryValueControl(o.boundaryValue);
  // 1 and 2 match the "late" and "step" choices of the hill_climb row. Any other value selects the
  // standard rule.
  if (o.hillClimb == 1)
    SelectLateAcceptanceHillClimb(o.lahcMemory);
  else if (o.hillClimb == 2)
    SelectStepCountingHillClimb(o.boundaryValue);
  else
    SelectStandardHillClimb();
}

// A forced background switches the forcing on with it.
void ForceD021(const O& o, ConvPage page) {
  // The test asks whether a colour was given, not whether it is nonzero, so a forced colour 0 is
  // applied like the others. With none given the page keeps its own setting.
  if (!o.forcedD021) return;
  SetConversionSetting(page, F::ForceD021, 1);
  SetConversionSetting(page, F::ForcedD021, *o.forcedD021);
}

// --best and "Best Settings" switch the best picture settings on.
constexpr int kBestPicturesOn = 1;

// The Lab distance is the third value of the page's distance field, over YUV or RGB.
void LabDistance(const O& o, ConvPage page) {
  // The yuv row writes the same field and stands before the lab row, so this value replaces the 0
  // or 1 written there. If the two rows changed places, the Lab choice would be overwritten. With
  // lab at 0 nothing is written and the YUV or RGB choice stands.
  if (o.lab == 1) SetConversionSetting(page, F::YuvMode, int(ColourDistance::Lab));
}

// Manual registers switch the manual setting on with them.
void ManualRegisters(const O& o, ConvPage page) {
  // Only the first register is tested, yet all three are read below. Whoever fills the options
  // must therefore set the three together or leave all of them empty; reading an empty optional is
  // undefined.
  if (!o.manualD022) return;
  SetConversionSetting(page, F::ManualRegisters, 1);
  // The values are written in the order the option lists them: D022, D023, D021.
  SetConversionSetting(page, F::D022, *o.manualD022);
  SetConversionSetting(page, F::D023, *o.manualD023);
  SetConversionSetting(page, F::D021, *o.manualD021);
}

// Builds the table behind the option handling, the window's controls and the apply functions
// below. Members a row leaves out keep SettingRule's defaults, so a row without `toState` or
// `state` is not written to the state, and one without `toPage` or `pageField` does not touch a
// page. Several `toState` procedures are also the handlers of the window's spins, so both ways of
// changing a setting run the same code. A new row takes effect at its place in the order, which
// matters when it shares a target with another.
std::vector<SettingRule> Rows() {
  // Where the shown number and the stored one differ, the row converts. start_frame adds 1 to the
  // record's FirstFrame, so a stored 0 is shown as 1, the lowest value its range allows.
  // motion_freeze divides the stored threshold by MotionstatStep, both for its start value and
  // when reading the state; with a step of 5, for example, a threshold of 20 would read as 4.
  return {
      {.name = "output", .group = G::Outputs, .kind = K::Text, .field = &O::output, .option = "output",
       .help = "output name; file suffixes are appended", .defaultText = "required"},
      {.name = "start_frame", .group = G::Training, .kind = K::Number, .field = &O::startFrame,
       .option = "start-frame", .help = "first frame (\"Start Frame\")",
       .initial = Start(&FrameRangeSettings::FirstFrame) + 1, .min = 1, .max = 256,
       .caption = "Start Frame"},
      {.name = "frame_amount", .group = G::Training, .kind = K::Number, .field = &O::frameAmount,
       .option = "frame-amount", .help = "frames (\"Frame amount\")", .defaultText = "every frame loaded", .initial = Start(&FrameRangeSettings::FrameCount), .min = 1, .max = 256,
       .caption = "Frame amount"},
      {.name = "scale", .group = G::Training, .kind = K::Choice, .field = &O::scale, .option = "scale",
       .help = "a picture or clip frame not 320 x 200: fit (whole, black bars), fill (covers the frame, cut to "
               "its centre) or top-left (its corner)",
       .initial = Start(&MediaSettings::ImportScale), .choices = {{"fit", 1}, {"fill", 2}, {"top-left", 0}},
       .state = &ImportScale},
      {.name = "clip_start", .group = G::Training, .kind = K::ClipTime, .field = &O::clipStart,
       .option = "clip-start", .help = "the clip frame (0 is the first) or time the clip is read from",
       .defaultText = "0, the clip's first frame"},
      {.name = "clip_frames", .group = G::Training, .kind = K::Number, .field = &O::clipFrames,
       .option = "clip-frames", .help = "clip frames read from --clip-start on",
       .defaultText = "every frame from the start on", .min = 1, .max = 256},
      {.name = "color", .group = G::Training, .kind = K::Switch, .field = &O::colour, .option = "color",
       .help = "train in colour", .offOption = "grayscale", .offHelp = "train in grayscale",
       .initial = Start(&MatchingSettings::ColourMode),
       .fromState = [] { return ColourMode.load(); }},
      {.name = "block_amount", .group = G::Training, .kind = K::Number, .field = &O::blockAmount,
       .option = "block-amount", .help = "codebook entries", .initial = Start(&MatchingSettings::CodebookSize), .min = 2, .max = 256,
       .caption = "Block amount", .toState = SetBlockAmountControl, .fromState = [] { return CodebookSize.load(); }},
      {.name = "contrast", .group = G::Training, .kind = K::Number, .field = &O::contrast, .option = "contrast",
       .help = "contrast (100 unchanged)", .initial = Start(&MatchingSettings::Contrast), .min = 0, .max = 200, .caption = "Contrast",
       .toState = SetContrastControl, .fromState = [] { return int(Contrast.load()); }},
      {.name = "brightness", .group = G::Training, .kind = K::Number, .field = &O::brightness,
       .option = "brightness", .help = "brightness (256 unchanged)", .initial = Start(&MatchingSettings::Brightness), .min = 0, .max = 512,
       .caption = "Brightness", .toState = SetBrightnessControl, .fromState = [] { return int(Brightness.load()); }},
      {.name = "lbg", .group = G::Training, .kind = K::Switch, .field = &O::lbg, .option = "lbg",
       .help = "LBG clustering on", .offOption = "no-lbg", .offHelp = "LBG clustering off",
       .initial = Start(&TrainingRunSettings::LbgOption),
       .toState = [](int v) { SetLbgControl(v != 0); }, .fromState = [] { return LbgOption.load(); }},
      {.name = "lbg_iterations", .group = G::Training, .kind = K::Number, .field = &O::lbgIterations,
       .option = "lbg-iterations", .help = "iterations in each pass",
       .initial = Start(&TrainingRunSettings::LbgIterations), .min = 1, .max = 100,
       .caption = "Iterations in each pass", .toState = SetLbgIterationsControl,
       .fromState = [] { return LbgIterations.load(); }},
      {.name = "lbg_passes", .group = G::Training, .kind = K::Number, .field = &O::lbgPasses,
       .option = "lbg-passes", .help = "amount of LBG passes", .initial = Start(&TrainingRunSettings::LbgPasses), .min = 1, .max = 999,
       .caption = "Amount of passes", .toState = SetLbgPassesControl, .fromState = [] { return LbgPasses.load(); }},
      {.name = "hill_climb", .group = G::Training, .kind = K::Choice, .field = &O::hillClimb,
       .option = "hill-climb", .help = "acceptance rule", .choices = {{"standard", 0}, {"late", 1}, {"step", 2}},
       .toStateFrom = SelectHillClimb},
      {.name = "lahc_memory", .group = G::Training, .kind = K::Number, .field = &O::lahcMemory,
       .option = "lahc-memory", .help = "late acceptance memory",
       .initial = Start(&TrainingRunSettings::LahcMemory), .min = 1, .max = 8192,
       .caption = "LAHC Memory", .fromState = [] { return LahcMemory.load(); }},
      {.name = "boundary_value", .group = G::Training, .kind = K::Number, .field = &O::boundaryValue,
       .option = "boundary-value", .help = "step counting boundary", .initial = 32, .min = 1, .max = 8192,
       .caption = "Boundary value"},
      {.name = "mutation", .group = G::Training, .kind = K::Choice, .field = &O::mutation, .option = "mutation",
       .help = "block mutation mode", .initial = Start(&TrainingRunSettings::MutationMode), .choices = {{"off", 0}, {"blind", 1}, {"closest", 2}},
       .toState = SetMutationModeControl, .fromState = [] { return int(MutationMode.load()); }},
      {.name = "extract", .group = G::Training, .kind = K::Choice, .field = &O::extract, .option = "extract",
       .help = "mutation block kind", .initial = Start(&TrainingRunSettings::ExtractMode),
       .choices = {{"8x8", 1}, {"8x4", 2}, {"4x4", 3}, {"sliding", 4}}, .toState = SetExtractModeControl,
       .fromState = [] { return ExtractMode.load(); }},
      {.name = "slide_x", .group = G::Training, .kind = K::Switch, .field = &O::slideX,
       .offOption = "no-slide-x", .offHelp = "sliding cuts start at multiples of 8 in x",
       .initial = Start(&TrainingRunSettings::SlideX),
       .caption = "X", .toState = [](int v) { SetSlideXControl(v != 0); }, .fromState = [] { return SlideX.load(); }},
      {.name = "slide_y", .group = G::Training, .kind = K::Switch, .field = &O::slideY,
       .offOption = "no-slide-y", .offHelp = "sliding cuts start at multiples of 8 in y",
       .initial = Start(&TrainingRunSettings::SlideY),
       .caption = "Y", .toState = [](int v) { SetSlideYControl(v != 0); }, .fromState = [] { return SlideY.load(); }},
      {.name = "pixel_mutation", .group = G::Training, .kind = K::Switch, .field = &O::pixelMutation,
       .option = "pixel-mutation", .help = "single-pixel mutations", .initial = Start(&TrainingRunSettings::PixelMutation),
       .caption = "Pixel mutation mode",
       .toState = [](int v) { SetPixelMutationControl(v != 0); }, .fromState = [] { return PixelMutation.load(); }},
      {.name = "update_interval", .group = G::Training, .kind = K::Number, .field = &O::updateInterval,
       .option = "update-interval", .help = "iterations per update (and between LBG passes)",
       .initial = Start(&TrainingRunSettings::UpdateInterval),
       .min = 0, .max = 100000, .caption = "Iterations per update", .toState = SetUpdateIntervalControl,
       .fromState = [] { return UpdateInterval.load(); }},
      {.name = "seeding", .group = G::Training, .kind = K::Choice, .field = &O::seeding, .option = "seeding",
       .help = "start codebook: random pool blocks or k-means++ over the pool",
       .initial = Start(&TrainingRunSettings::SeedingMode),
       .choices = {{"random", 0}, {"kmeans++", 1}}, .caption = "k-means++ Seeding",
       .state = &SeedingMode,
       .best = &BestTrainingMethods.seeding, .trainingMenu = true},
      {.name = "lbg_update", .group = G::Training, .kind = K::Choice, .field = &O::lbgUpdate,
       .option = "lbg-update", .help = "LBG moves an entry to the mean or the median of its cells",
       .initial = Start(&TrainingRunSettings::LbgUpdate),
       .choices = {{"mean", 0}, {"median", 1}}, .caption = "Median LBG Update",
       .state = &LbgUpdate,
       .best = &BestTrainingMethods.lbgUpdate, .trainingMenu = true},
      {.name = "keep_best", .group = G::Training, .kind = K::Switch, .field = &O::keepBest, .option = "keep-best",
       .help = "end the training with the best codebook it saw",
       .offOption = "no-keep-best", .offHelp = "end the training with the codebook it has",
       .initial = Start(&TrainingRunSettings::KeepBest), .caption = "Keep Best Codebook",
       .state = &KeepBest,
       .best = &BestTrainingMethods.keepBest, .trainingMenu = true},
      {.name = "best", .group = G::Run, .kind = K::Best, .option = "best",
       .help = "the methods that train the best codebook for a given time (later options override)"},
      {.name = "refit_mutations", .group = G::Training, .kind = K::Number, .field = &O::refitShare,
       .option = "refit-mutations", .help = "percent of mutations that refit an entry to the median of its cells",
       .initial = Start(&TrainingRunSettings::RefitShare), .min = 0, .max = 100, .caption = "Median Refit Mutations", .toState = SetRefitShareControl,
       .fromState = [] { return RefitShare.load(); }, .best = &BestTrainingMethods.refitShare,
       .trainingMenu = true},
      {.name = "relocate_mutations", .group = G::Training, .kind = K::Number, .field = &O::relocateShare,
       .option = "relocate-mutations",
       .help = "percent of mutations that move a rarely used entry onto a badly served cell",
       .initial = Start(&TrainingRunSettings::RelocateShare), .min = 0, .max = 100,
       .caption = "Rare Entry Moves", .toState = SetRelocateShareControl,
       .fromState = [] { return RelocateShare.load(); }, .best = &BestTrainingMethods.relocateShare,
       .trainingMenu = true},
      {.name = "swap_search", .group = G::Training, .kind = K::Switch, .field = &O::swapSearch,
       .option = "swap-search", .help = "start with swaps of whole entries until they stop paying",
       .offOption = "no-swap-search", .offHelp = "no swap search",
       .initial = Start(&TrainingRunSettings::SwapSearch), .caption = "Swap Search",
       .state = &SwapSearch,
       .best = &BestTrainingMethods.swapSearch, .trainingMenu = true},
      {.name = "shrink_search", .group = G::Training, .kind = K::Switch, .field = &O::shrinkSearch,
       .option = "shrink-search",
       .help = "start with steps that grow the codebook and shrink it back until they stop paying",
       .offOption = "no-shrink-search", .offHelp = "no shrink search",
       .initial = Start(&TrainingRunSettings::ShrinkSearch), .caption = "Shrink Search",
       .state = &ShrinkSearch,
       .best = &BestTrainingMethods.shrinkSearch, .trainingMenu = true},
      {.name = "mask", .group = G::Training, .kind = K::Text, .field = &O::mask, .option = "mask",
       .help = "weight mask file (turns weighting on)"},
      {.name = "codebook", .group = G::Training, .kind = K::Text, .field = &O::codebook, .option = "codebook",
       .help = "convert with this codebook picture (FILE.codebook.bmp, as \"Open Codebook\" reads it) instead of "
               "training one"},
      {.name = "multiple_masks", .group = G::Training, .kind = K::Switch, .field = &O::multipleMasks,
       .option = "multiple-masks", .help = "the mask covers the whole frame range"},
      {.name = "convert_feedback", .group = G::Training, .kind = K::Switch, .field = &O::convertFeedback,
       .option = "convert-feedback", .help = "train on the C64 rendition of the frames"},
      {.name = "motion_freeze", .group = G::Training, .kind = K::Number, .field = &O::motionFreeze,
       .option = "motion-freeze", .help = "freeze still cells first (\"Motionstat value\")", .defaultText = "no freeze",
       .initial = Start(&TrainingRunSettings::MotionThreshold) / MotionstatStep, .min = 0, .max = 99,
       .caption = "Motionstat value", .fromState = [] { return MotionThreshold.load() / MotionstatStep; }},
      {.name = "iterations", .group = G::Training, .kind = K::Number, .field = &O::iterations,
       .option = "iterations", .help = "stop after this many iterations (each pass of a swap or shrink step counts as one)",
       .defaultText = "no limit", .min = 0, .max = 4000000000000LL},
      {.name = "seconds", .group = G::Training, .kind = K::Seconds, .field = &O::seconds, .option = "seconds",
       .help = "stop after this many seconds", .defaultText = "no limit"},
      {.name = "until_converged", .group = G::Training, .kind = K::OptionalSeconds, .field = &O::untilConverged,
       .option = "until-converged",
       .help = "stop once the total has fallen by at most 0.01 % for as long as the run went on before, or for "
               "the SECONDS given",
       .defaultText = "off", .caption = "Until Converged",
       .toState = [](int on) { UntilConverged.store(on > 0 ? 1 : 0); },
       .toStateFrom = [](const O& o) {
         // ApplySettingsToState calls `toState` before this function. The field is an optional
         // number of seconds, for which SettingValue gives -1, so that first call stores 0, and
         // this one then stores whether the option was given. The menu uses `toState` alone, with
         // 1 or 0.
         UntilConverged.store(o.untilConverged ? 1 : 0);
         // Seconds become whole milliseconds, with 0 when none were given. The cap of 2e9 keeps
         // the product inside an int, whose largest value is 2147483647: 2.5 seconds give 2500,
         // while 3,000,000 seconds would give 3e9 and are stored as 2e9.
         ConvergedMilliseconds.store(int(std::min(o.untilConverged.value_or(0) * 1000, 2e9)));
       },
       .fromState = [] { return UntilConverged.load(); }, .trainingMenu = true},
      {.name = "seed", .group = G::Training, .kind = K::Seed, .field = &O::seed, .option = "seed",
       .help = "random seed (a run repeats only when --iterations ends it)", .defaultText = "a new one each run"},
      {.name = "mode", .group = G::Conversion, .kind = K::Choice, .field = &O::mode, .option = "mode",
       .help = "C64 mode", .initial = int(BatchMode::Hires),
       .choices = {{"mcol4", 0}, {"mcol", 1}, {"hires", 2}, {"bitmap", 3}}},
      {.name = "best_pictures", .group = G::Conversion, .kind = K::Switch, .field = &O::bestPictures,
       .option = "best-pictures",
       .help = "the mode's conversion settings with the least rendition error (page options given after it count "
               "over them)",
       .offOption = "no-best-pictures", .offHelp = "the conversion page's defaults",
       .initial = Start(&ConversionStartSettings::BestPictures), .state = &BestPictures, .best = &kBestPicturesOn},
      {.name = "interlace", .group = G::Page, .kind = K::Switch, .field = &O::interlace, .option = "interlace",
       .help = "interlaced", .initial = Start(&HiresSettingsRecord::Interlace), .modes = CharModes, .pageField = F::Interlace},
      {.name = "xflicker", .group = G::Page, .kind = K::Switch, .field = &O::xFlicker, .option = "xflicker",
       .help = "XFlicker Reduction", .initial = Start(&HiresSettingsRecord::XFlicker), .modes = CharModes, .pageField = F::XFlicker},
      {.name = "yflicker", .group = G::Page, .kind = K::Switch, .field = &O::yFlicker, .option = "yflicker",
       .help = "YFlicker Reduction", .initial = Start(&HiresSettingsRecord::YFlicker), .modes = CharModes, .pageField = F::YFlicker},
      {.name = "dither", .group = G::Page, .kind = K::Switch, .field = &O::ditherOn, .offOption = "no-dither",
       .offHelp = "dither off", .initial = Start(&HiresSettingsRecord::DitherOn), .pageField = F::DitherOn},
      {.name = "dither_strength", .group = G::Page, .kind = K::Number, .field = &O::ditherStrength,
       .option = "dither-strength", .help = "dither strength", .initial = Start(&HiresSettingsRecord::DitherStrength), .min = 1, .max = 8,
       .pageField = F::DitherStrength},
      {.name = "dither_kind", .group = G::Page, .kind = K::Choice, .field = &O::ditherKind, .option = "dither-kind",
       .help = "dither kind", .initial = Start(&HiresSettingsRecord::DitherKind), .choices = {{"negative", 0}, {"positive", 1}, {"diffusion", 2}, {"centred", 3}},
       .pageField = F::DitherKind},
      {.name = "delay", .group = G::Page, .kind = K::Number, .field = &O::delay, .option = "delay",
       .help = "frame delay (auto: the delay nearest the clip's frame rate)", .initial = Start(&HiresSettingsRecord::FrameDelay), .min = 0, .max = 50,
       .choices = {{"auto", AutoDelay}}, .modes = CharModes, .pageField = F::FrameDelay},
      {.name = "two_colour", .group = G::Page, .kind = K::Switch, .field = &O::twoColour,
       .option = "two-colour", .help = "hires: two colours, D021 and D800 (after --best: instead of a colour per character)",
       .offOption = "no-two-colour", .offHelp = "hires: a colour per character",
       .initial = Start(&HiresSettingsRecord::TwoColour), .modes = HiresOnly,
       .pageField = F::TwoColour},
      {.name = "d021", .group = G::Page, .kind = K::Number, .field = &O::d021, .option = "d021",
       .help = "hires two-colour background", .initial = Start(&HiresSettingsRecord::D021), .min = 0, .max = 15, .modes = HiresOnly,
       .pageField = F::D021},
      {.name = "d800", .group = G::Page, .kind = K::Number, .field = &O::d800, .option = "d800",
       .help = "hires two-colour foreground", .initial = Start(&HiresSettingsRecord::D800), .min = 0, .max = 15, .modes = HiresOnly, .pageField = F::D800},
      {.name = "force_d021", .group = G::Page, .kind = K::Number, .field = &O::forcedD021, .option = "force-d021",
       .help = "force the background colour", .defaultText = "the conversion's choice", .min = 0, .max = 15, .modes = HiresOnly | BitmapOnly,
       .toPage = ForceD021},
      {.name = "registers", .group = G::Page, .kind = K::Registers, .option = "registers",
       .help = "mcol: manual D022,D023,D021", .defaultText = "the conversion's choice", .min = 0, .max = 15, .modes = McolOnly, .toPage = ManualRegisters},
      {.name = "full_quantize", .group = G::Page, .kind = K::Switch, .field = &O::fullQuantize,
       .offOption = "no-full-quantize", .offHelp = "mcol: Full Quantize off", .initial = Start(&McolSettingsRecord::FullQuantize), .modes = McolOnly,
       .pageField = F::FullQuantize},
      {.name = "predither", .group = G::Page, .kind = K::Switch, .field = &O::predither,
       .offOption = "no-predither", .offHelp = "hires: Predither off", .initial = Start(&HiresSettingsRecord::Predither), .modes = HiresOnly,
       .pageField = F::Predither},
      {.name = "yuv", .group = G::Page, .kind = K::Switch, .field = &O::yuv, .offOption = "rgb",
       .offHelp = "RGB colour distance instead of YUV", .initial = Start(&HiresSettingsRecord::YuvMode), .modes = AllModes & ~ModeBit(BatchMode::Mcol4),
       .pageField = F::YuvMode},
      {.name = "lab", .group = G::Page, .kind = K::Switch, .field = &O::lab, .option = "lab",
       .help = "CIE Lab colour distance (\"Lab Mode\"), which weighs brightness and hue as they look",
       .modes = AllModes & ~ModeBit(BatchMode::Mcol4), .toPage = LabDistance},
      {.name = "find_colours", .group = G::Page, .kind = K::Switch, .field = &O::findColours,
       .option = "find-colours",
       .help = "hires: search the colours by the rendition error (two-colour: D021 and D800; per character: the "
               "background)",
       .offOption = "no-find-colours", .offHelp = "hires: the colours as set (after --best: D021 and D800 kept)",
       .initial = Start(&HiresSettingsRecord::FindColours), .modes = HiresOnly, .pageField = F::FindColours},
      {.name = "bitmap_hires", .group = G::Page, .kind = K::Switch, .field = &O::bitmapHires,
       .option = "bitmap-hires", .help = "bitmap: hires cells instead of multicolour",
       .initial = Start(&BitmapSettingsRecord::Hires), .modes = BitmapOnly,
       .pageField = F::Hires},
      {.name = "hold_cells", .group = G::Page, .kind = K::Number, .field = &O::holdCells, .option = "hold-cells",
       .help = "a cell keeps the previous frame's code when its error with it is at most N % above its best entry's",
       .initial = Start(&HiresSettingsRecord::HoldCells), .min = 0, .max = 100, .modes = CharModes,
       .pageField = F::HoldCells},
      {.name = "scheme", .group = G::Outputs, .kind = K::Choice, .field = &O::scheme, .option = "scheme",
       .help = "compression scheme",
       .choices = {{"none", 0}, {"standard", 1}, {"4dual", 2}, {"8dual", 3}, {"4delta", 4}, {"8delta", 5}, {"best", BestScheme}}},
      {.name = "prg", .group = G::Outputs, .kind = K::Switch, .field = &O::writePrg, .option = "prg",
       .help = "write the C64 program file"},
      {.name = "compressed_prg", .group = G::Outputs, .kind = K::Switch, .field = &O::writeCompressedPrg,
       .option = "compressed-prg", .help = "write the C64 program file that plays the compressed frame stream",
       .modes = CharModes},
      {.name = "raw", .group = G::Outputs, .kind = K::Switch, .field = &O::writeRaw, .option = "raw",
       .help = "write the raw C64 codebook and VQ stream files"},
      {.name = "optimized", .group = G::Outputs, .kind = K::Switch, .field = &O::writeOptimized,
       .option = "optimized", .help = "write the optimized codebook and (compressed) maps (named OUT.optimized.* when --raw is given too)"},
      {.name = "allow_wrap", .group = G::Outputs, .kind = K::Switch, .field = &O::allowWrap, .option = "allow-wrap",
       .help = "write compressed maps past 65,535 bytes, whose offsets wrap"},
      {.name = "codebook_picture", .group = G::Outputs, .kind = K::Switch, .field = &O::writeCodebookPicture,
       .option = "codebook-picture", .help = "write the codebook picture"},
      {.name = "vq_stream", .group = G::Outputs, .kind = K::Switch, .field = &O::writeVqStream,
       .option = "vq-stream", .help = "write every frame rebuilt as BMP"},
      {.name = "preview", .group = G::Outputs, .kind = K::Text, .field = &O::preview, .option = "preview",
       .help = "write the animation as the player times it: FILE.gif, FILE.mp4 or FILE.png (numbered pictures)"},
      {.name = "d64", .group = G::Outputs, .kind = K::Text, .field = &O::d64, .option = "d64",
       .help = "also write the program file onto a C64 disk image FILE.d64 (LOAD\"*\",8,1 loads it)"},
      {.name = "banner", .group = G::Outputs, .kind = K::Switch, .field = &O::banner, .offOption = "no-banner",
       .offHelp = "the program file skips the player's start message (the screen still starts black)",
       .initial = Start(&ProgramFileSettingsRecord::StartMessage), .state = &PlayerStartMessage},
      {.name = "report", .group = G::Run, .kind = K::Text, .field = &O::report, .option = "report",
       .help = "write a JSON report: inputs, settings, training, errors, files with SHA-256"},
      {.name = "quiet", .group = G::Outputs, .kind = K::Switch, .field = &O::quiet, .option = "quiet",
       .help = "no progress line"},
      {.name = "verbose", .group = G::Run, .kind = K::Switch, .field = &O::verbose, .option = "verbose",
       .help = "also show the picture decoders' own warnings"},
  };
}

}  // namespace

// The returned reference and the addresses of its rows stay valid until the program ends. The
// training menu relies on this by keeping pointers to rows.
const std::vector<SettingRule>& SettingRules() {
  // Built on the first call, which C++ makes thread-safe for a local static. Being const, the
  // vector cannot grow later and move its rows.
  static const std::vector<SettingRule> rows = Rows();
  return rows;
}

// Finds a row by its internal name, such as "lbg_passes", and not by the option's spelling
// "lbg-passes". The names are written in the code, so one that is missing is a programming error
// and not bad user input.
const SettingRule& SettingRuleNamed(const std::string& name) {
  for (const SettingRule& rule : SettingRules())
    if (name == rule.name) return rule;
  // A string literal converts to true, so its negation fails whenever this line is reached, and
  // the text says which condition was broken.
  PELKORA_ASSERT(!"a row of every name asked for");
  // If the assertion does not stop the program, the caller still gets a valid reference. The row
  // is static because a local one would be gone after the return.
  static const SettingRule none{.name = "", .group = G::Run, .kind = K::Text};
  return none;
}

// Gives a setting as an int whatever the type of its field. An optional int that was not given
// yields -1, and so does a field that holds no int, such as a text or a number of seconds. For
// example, a delay of 3 gives 3 and an empty forced background gives -1. The result alone cannot
// tell "not given" from "not a number"; callers that care look at the field's type.
int SettingValue(const BatchOptions& o, const SettingRule& rule) {
  // The field is a variant of member pointers. std::visit hands the lambda the one that is set,
  // and applying it to `o` reaches that member of these options.
  return std::visit(
      [&o](auto member) -> int {
        using T = decltype(member);
        // The branches must be chosen at compile time: the lambda is compiled once for each member
        // type, and returning a string member as an int would not compile.
        if constexpr (std::is_same_v<T, int BatchOptions::*>)
          return o.*member;
        else if constexpr (std::is_same_v<T, BatchMode BatchOptions::*>)
          return int(o.*member);
        else if constexpr (std::is_same_v<T, std::optional<int> BatchOptions::*>)
          return (o.*member).value_or(-1);
        else
          return -1;
      },
      rule.field);
}

// Puts start values into the plain int fields and the mode. Optional, text and seconds fields are
// left as they are, so a caller who wants those empty has to begin with new options. It overwrites
// choices already made and therefore belongs before the options are read.
void ResetToSettingStarts(BatchOptions& o) {
  for (const SettingRule& rule : SettingRules()) {
    // get_if returns a pointer to the member pointer, or null if the field has another type. The
    // first star after the dot belongs to the .* operator and the second follows that pointer.
    if (auto member = std::get_if<int BatchOptions::*>(&rule.field)) o.**member = rule.initial;
    // The mode has its own enum type, so it needs a separate branch and a cast from the row's int.
    if (auto member = std::get_if<BatchMode BatchOptions::*>(&rule.field)) o.**member = BatchMode(rule.initial);
  }
}

// Writes the best values straight into the options, so the order of calls decides: a swap search
// switched off afterwards stays off, while one switched off before this call is overwritten. Rows
// without a best value keep what they have.
void SelectBestSettings(BatchOptions& o) {
  for (const SettingRule& rule : SettingRules())
    if (rule.best)
      if (auto member = std::get_if<int BatchOptions::*>(&rule.field)) o.**member = *rule.best;
}

namespace {

// Tells whether ToState can do anything for the row. Rows that only have `fromState`, such as
// color and motion_freeze, can be read but are not written through here. Neither is hill_climb,
// which is written through `toStateFrom` because its rule needs more than one option.
bool HasState(const SettingRule& rule) { return rule.state || rule.toState; }

void ToState(const SettingRule& rule, int value) {
  // A procedure goes before the bare variable, because it may do more than store the number. A row
  // with neither is left alone.
  if (rule.toState)
    rule.toState(value);
  else if (rule.state)
    rule.state->store(value);
}

}  // namespace

// Reads a setting back in the units its row uses. The result is empty for rows with no tie to the
// state, such as the output name, which keeps them apart from a setting that is 0.
std::optional<int> SettingState(const SettingRule& rule) {
  // The row's own reader goes first because the stored number can need converting, as with the
  // motion threshold, or a cast from float, as with the contrast.
  if (rule.fromState) return rule.fromState();
  if (rule.state) return rule.state->load();
  return {};
}

// The counterpart of SelectBestSettings for the running program: it takes the same best values but
// sends them to the state. It covers every row that has a best value and a way to be written,
// including best_pictures, which is not in the training menu. The caller has to refresh the menu
// marks afterwards.
void SelectBestSettingsInState() {
  for (const SettingRule& rule : SettingRules())
    if (rule.best && HasState(rule)) ToState(rule, *rule.best);
}

// Any value but 0 counts as checked, so a percentage shows as on at 1 as well as at 100. The same
// test puts "kmeans++" and "median", both 1, against "random" and "mean", both 0.
bool TrainingItemChecked(const SettingRule& rule) { return SettingState(rule).value_or(0) != 0; }

// Checking stores the row's best value, or 1 where there is none, as for until_converged;
// unchecking stores 0. An earlier number is not remembered: a share of 7 percent that is unchecked
// and checked again comes back as the best value. The best value of a menu row has to differ from
// 0, or TrainingItemChecked would read the item as unchecked straight after it was checked.
void SetTrainingItem(const SettingRule& rule, bool on) { ToState(rule, on ? (rule.best ? *rule.best : 1) : 0); }

// Sends the options to the state row by row in table order. Rows with neither a writer nor a state
// variable are passed over, so settings such as color and the frame range are not set by this
// call.
void ApplySettingsToState(const BatchOptions& o) {
  for (const SettingRule& rule : SettingRules()) {
    // SettingValue can return -1 here for a field that is not an int, so a `toState` on such a row
    // has to cope with it, as the one of until_converged does by testing for more than 0.
    if (HasState(rule)) ToState(rule, SettingValue(o, rule));
    // Runs after the plain write, so a row that has both ends with what this function stores. It
    // receives all the options because some settings combine several of them.
    if (rule.toStateFrom) rule.toStateFrom(o);
  }
}

// Copies the page settings of one conversion into `page`. A row passes three tests on the way: it
// must apply to the chosen mode, it must have been given by the user if the best picture settings
// are on, and an optional value must be present. The page has to be open already, since the values
// that are skipped are the ones it opened with.
void ApplySettingsToPage(const BatchOptions& o, ConvPage page) {
  for (const SettingRule& rule : SettingRules()) {
    // The sets hold one bit for each mode, so a nonzero result means the row applies. In a mcol
    // run, for instance, two_colour is skipped because its set holds only hires.
    if (!(rule.modes & ModeBit(o.mode))) continue;
    // With the best picture settings the page keeps what its opening gave it, but for the options given after
    // them.
    if (o.bestPictures == 1 && std::find(o.pageGiven.begin(), o.pageGiven.end(), rule.name) == o.pageGiven.end())
      continue;
    // Used by rows that write several fields or write only under a condition, such as the manual
    // registers. These functions make their own check for options that were not given.
    if (rule.toPage) rule.toPage(o, page);
    // Training and output rows end here, as they have no page field.
    if (!rule.pageField) continue;
    // An optional setting that was not given leaves the page's own value.
    if (std::holds_alternative<std::optional<int> BatchOptions::*>(rule.field) && SettingValue(o, rule) < 0) continue;
    // By now the value is one to be stored: an optional that was not given has been dropped above,
    // so its -1 does not reach the page.
    SetConversionSetting(page, *rule.pageField, SettingValue(o, rule));
  }
}
