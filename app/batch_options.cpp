#include "app/batch_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "core/state.h"
#include "optimizer/best_settings.h"

namespace {

// Longest training time a run may ask for: a year.
constexpr double MaxSeconds = 31'536'000;

enum class Kind { Flag, Int, Choice, Text, Real, Seed, Registers };

constexpr unsigned ModeBit(BatchMode mode) { return 1u << int(mode); }
constexpr unsigned AllModes = 15;
constexpr unsigned CharModes = ModeBit(BatchMode::Mcol4) | ModeBit(BatchMode::Mcol) | ModeBit(BatchMode::Hires);
constexpr unsigned HiresOnly = ModeBit(BatchMode::Hires), McolOnly = ModeBit(BatchMode::Mcol);
constexpr unsigned BitmapOnly = ModeBit(BatchMode::Bitmap);

struct Choice {
  const char* word;
  int value;
};

// One option: its name, what it takes, the range or words it accepts, and the field it writes.
struct OptionRule {
  const char* name;
  Kind kind;
  long long min = 0, max = 0;
  std::vector<Choice> choices;
  std::function<void(BatchOptions&, long long)> setInt;
  std::function<void(BatchOptions&, const std::string&)> setText;
  const char* help = "";
  unsigned modes = AllModes;  // the --mode values whose page has the setting
};

using O = BatchOptions;

OptionRule Flag(const char* name, std::function<void(O&)> set, const char* help) {
  return {name, Kind::Flag, 0, 0, {}, [set](O& o, long long) { set(o); }, nullptr, help};
}
OptionRule Int(const char* name, long long min, long long max, std::function<void(O&, long long)> set,
               const char* help) {
  return {name, Kind::Int, min, max, {}, set, nullptr, help};
}
OptionRule Pick(const char* name, std::vector<Choice> choices, std::function<void(O&, long long)> set,
                const char* help) {
  return {name, Kind::Choice, 0, 0, choices, set, nullptr, help};
}
OptionRule Text(const char* name, std::function<void(O&, const std::string&)> set, const char* help) {
  return {name, Kind::Text, 0, 0, {}, nullptr, set, help};
}
// An option of a setting that only the pages of `modes` have.
OptionRule Only(unsigned modes, OptionRule rule) {
  rule.modes = modes;
  return rule;
}

void SelectBest(O& o) {
  o.seeding = BestTrainingMethods.seeding;
  o.lbgUpdate = BestTrainingMethods.lbgUpdate;
  o.keepBest = BestTrainingMethods.keepBest;
  o.refitShare = BestTrainingMethods.refitShare;
  o.relocateShare = BestTrainingMethods.relocateShare;
  o.swapSearch = BestTrainingMethods.swapSearch;
  o.shrinkSearch = BestTrainingMethods.shrinkSearch;
}

const std::vector<OptionRule>& Options() {
  static const std::vector<OptionRule> table = {
      Text("output", [](O& o, const std::string& v) { o.output = v; }, "output name; file suffixes are appended"),
      Int("start-frame", 1, 256, [](O& o, long long v) { o.startFrame = int(v); }, "first frame (\"Start Frame\")"),
      Int("frame-amount", 1, 256, [](O& o, long long v) { o.frameAmount = int(v); }, "frames (\"Frame amount\")"),
      Flag("color", [](O& o) { o.colour = 1; }, "train in colour"),
      Flag("grayscale", [](O& o) { o.colour = 0; }, "train in grayscale (default)"),
      Int("block-amount", 2, 256, [](O& o, long long v) { o.blockAmount = int(v); }, "codebook entries"),
      Int("contrast", 0, 200, [](O& o, long long v) { o.contrast = int(v); }, "contrast (100 unchanged)"),
      Int("brightness", 0, 512, [](O& o, long long v) { o.brightness = int(v); }, "brightness (256 unchanged)"),
      Flag("lbg", [](O& o) { o.lbg = 1; }, "LBG clustering on (default)"),
      Flag("no-lbg", [](O& o) { o.lbg = 0; }, "LBG clustering off"),
      Int("lbg-iterations", 1, 100, [](O& o, long long v) { o.lbgIterations = int(v); }, "iterations in each pass"),
      Int("lbg-passes", 1, 999, [](O& o, long long v) { o.lbgPasses = int(v); }, "amount of LBG passes"),
      Pick("hill-climb", {{"standard", 0}, {"late", 1}, {"step", 2}},
           [](O& o, long long v) { o.hillClimb = int(v); }, "acceptance rule"),
      Int("lahc-memory", 1, 8192, [](O& o, long long v) { o.lahcMemory = int(v); }, "late acceptance memory"),
      Int("boundary-value", 1, 8192, [](O& o, long long v) { o.boundaryValue = int(v); },
          "step counting boundary"),
      Pick("mutation", {{"off", 0}, {"blind", 1}, {"closest", 2}}, [](O& o, long long v) { o.mutation = int(v); },
           "block mutation mode"),
      Pick("extract", {{"8x8", 1}, {"8x4", 2}, {"4x4", 3}, {"sliding", 4}},
           [](O& o, long long v) { o.extract = int(v); }, "mutation block kind"),
      Flag("no-slide-x", [](O& o) { o.slideX = 0; }, "sliding cuts start at multiples of 8 in x"),
      Flag("no-slide-y", [](O& o) { o.slideY = 0; }, "sliding cuts start at multiples of 8 in y"),
      Flag("pixel-mutation", [](O& o) { o.pixelMutation = 1; }, "single-pixel mutations"),
      Int("update-interval", 0, 100000, [](O& o, long long v) { o.updateInterval = int(v); },
          "iterations per update (and between LBG passes)"),
      Pick("seeding", {{"random", 0}, {"kmeans++", 1}}, [](O& o, long long v) { o.seeding = int(v); },
           "start codebook: random pool blocks or k-means++ over the pool"),
      Pick("lbg-update", {{"mean", 0}, {"median", 1}}, [](O& o, long long v) { o.lbgUpdate = int(v); },
           "LBG moves an entry to the mean or the median of its cells"),
      Flag("keep-best", [](O& o) { o.keepBest = 1; }, "end the training with the best codebook it saw"),
      Flag("best", SelectBest, "the methods that train the best codebook for a given time (later options override)"),
      Int("refit-mutations", 0, 100, [](O& o, long long v) { o.refitShare = int(v); },
          "percent of mutations that refit an entry to the median of its cells"),
      Int("relocate-mutations", 0, 100, [](O& o, long long v) { o.relocateShare = int(v); },
          "percent of mutations that move a rarely used entry onto a badly served cell"),
      Flag("swap-search", [](O& o) { o.swapSearch = 1; }, "start with swaps of whole entries until they stop paying"),
      Flag("no-swap-search", [](O& o) { o.swapSearch = 0; }, "no swap search"),
      Flag("shrink-search", [](O& o) { o.shrinkSearch = 1; },
           "start with steps that grow the codebook and shrink it back until they stop paying"),
      Flag("no-shrink-search", [](O& o) { o.shrinkSearch = 0; }, "no shrink search"),
      Text("mask", [](O& o, const std::string& v) { o.mask = v; }, "weight mask file (turns weighting on)"),
      Flag("multiple-masks", [](O& o) { o.multipleMasks = 1; }, "the mask covers the whole frame range"),
      Flag("convert-feedback", [](O& o) { o.convertFeedback = 1; }, "train on the C64 rendition of the frames"),
      Int("motion-freeze", 0, 99, [](O& o, long long v) { o.motionFreeze = int(v); },
          "freeze still cells first (\"Motionstat value\")"),
      {"iterations", Kind::Int, 0, 4000000000000LL, {}, [](O& o, long long v) { o.iterations = v; }, nullptr,
       "stop after this many iterations"},
      {"seconds", Kind::Real, 0, 0, {}, nullptr, [](O& o, const std::string& v) { o.seconds = std::atof(v.c_str()); },
       "stop after this many seconds"},
      {"seed", Kind::Seed, 0, 0, {}, nullptr,
       [](O& o, const std::string& v) { o.seed = std::strtoull(v.c_str(), nullptr, 10); }, "random seed"},
      Pick("mode", {{"mcol4", 0}, {"mcol", 1}, {"hires", 2}, {"bitmap", 3}},
           [](O& o, long long v) { o.mode = BatchMode(v); }, "C64 mode"),
      Only(CharModes, Flag("interlace", [](O& o) { o.interlace = 1; }, "interlaced")),
      Only(CharModes, Flag("xflicker", [](O& o) { o.xFlicker = 1; }, "XFlicker Reduction")),
      Only(CharModes, Flag("yflicker", [](O& o) { o.yFlicker = 1; }, "YFlicker Reduction")),
      Flag("no-dither", [](O& o) { o.ditherOn = 0; }, "dither off"),
      Int("dither-strength", 1, 8, [](O& o, long long v) { o.ditherStrength = int(v); }, "dither strength"),
      Pick("dither-kind", {{"negative", 0}, {"positive", 1}, {"diffusion", 2}},
           [](O& o, long long v) { o.ditherKind = int(v); }, "dither kind"),
      Only(CharModes,
           Int("delay", 0, 50, [](O& o, long long v) { o.delay = int(v); }, "frame delay (\"Char Mcol\": 2..50)")),
      Only(HiresOnly, Flag("no-two-colour", [](O& o) { o.twoColour = 0; }, "hires: a colour per character")),
      Only(HiresOnly, Int("d021", 0, 15, [](O& o, long long v) { o.d021 = int(v); }, "hires two-colour background")),
      Only(HiresOnly, Int("d800", 0, 15, [](O& o, long long v) { o.d800 = int(v); }, "hires two-colour foreground")),
      Only(HiresOnly | BitmapOnly,
           Int("force-d021", 0, 15, [](O& o, long long v) { o.forcedD021 = int(v); }, "force the background colour")),
      {"registers", Kind::Registers, 0, 15, {}, nullptr, nullptr, "mcol: manual D022,D023,D021", McolOnly},
      Only(McolOnly, Flag("no-full-quantize", [](O& o) { o.fullQuantize = 0; }, "mcol: Full Quantize off")),
      Only(HiresOnly, Flag("no-predither", [](O& o) { o.predither = 0; }, "hires: Predither off")),
      Only(AllModes & ~ModeBit(BatchMode::Mcol4),
           Flag("rgb", [](O& o) { o.yuv = 0; }, "RGB colour distance instead of YUV")),
      Only(BitmapOnly,
           Flag("bitmap-hires", [](O& o) { o.bitmapHires = 1; }, "bitmap: hires cells (default multicolour)")),
      Pick("scheme", {{"none", 0}, {"standard", 1}, {"4dual", 2}, {"8dual", 3}, {"4delta", 4}, {"8delta", 5}},
           [](O& o, long long v) { o.scheme = int(v); }, "compression scheme"),
      Flag("prg", [](O& o) { o.writePrg = 1; }, "write the C64 program file"),
      Flag("raw", [](O& o) { o.writeRaw = 1; }, "write the raw C64 codebook and VQ stream files"),
      Flag("optimized", [](O& o) { o.writeOptimized = 1; }, "write the optimized codebook and (compressed) maps"),
      Flag("codebook-picture", [](O& o) { o.writeCodebookPicture = 1; }, "write the codebook picture"),
      Flag("vq-stream", [](O& o) { o.writeVqStream = 1; }, "write every frame rebuilt as BMP"),
      Text("preview", [](O& o, const std::string& v) { o.preview = v; },
           "write the animation as the player times it: FILE.gif, FILE.mp4 or FILE.png (numbered pictures)"),
      Text("report", [](O& o, const std::string& v) { o.report = v; },
           "write a JSON report: inputs, settings, training, errors, files with SHA-256"),
      Flag("quiet", [](O& o) { o.quiet = 1; }, "no progress line"),
      Flag("verbose", [](O& o) { o.verbose = 1; }, "also show the picture decoders' own warnings"),
  };
  return table;
}

const OptionRule* Find(const std::string& name) {
  for (const OptionRule& option : Options())
    if (name == option.name) return &option;
  return nullptr;
}

// GCC 12 reports a memcpy overlap of "literal" + std::string&& inside libstdc++, a known false positive; the
// insert it warns about never overlaps. The warning is turned off for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string Words(const OptionRule& option) {
  std::string s;
  for (const Choice& c : option.choices) s += (s.empty() ? "" : "|") + std::string(c.word);
  return s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::string RangeText(const OptionRule& option) {
  switch (option.kind) {
    case Kind::Int: return std::to_string(option.min) + ".." + std::to_string(option.max);
    case Kind::Choice: return Words(option);
    case Kind::Real: return "a number of seconds 0.." + std::to_string(int64_t(MaxSeconds));
    case Kind::Seed: return "0..18446744073709551615";
    case Kind::Registers: return "three values 0..15 as D022,D023,D021";
    default: return "a value";
  }
}

// Plain decimal digits with an optional minus sign: no sign '+', no spaces, no hexadecimal, no exponent.
bool PlainDecimal(const std::string& text, bool fraction) {
  const size_t start = text.rfind('-', 0) == 0 ? 1 : 0;
  const size_t point = fraction ? text.find('.') : std::string::npos;
  const std::string whole = text.substr(start, point == std::string::npos ? std::string::npos : point - start);
  const std::string part = point == std::string::npos ? "1" : text.substr(point + 1);
  auto allDigits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return allDigits(whole) && allDigits(part);
}

bool ParseInteger(const std::string& text, long long& out) {
  if (!PlainDecimal(text, false)) return false;
  errno = 0;
  out = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Applies one option with its value; an error text names the option and what it accepts.
std::string Apply(const OptionRule& option, const std::string& value, BatchOptions& o) {
  std::string bad = "--" + std::string(option.name) + ": '" + value + "' is not in " + RangeText(option);
  switch (option.kind) {
    case Kind::Flag: option.setInt(o, 1); return {};
    case Kind::Int: {
      long long v;
      if (!ParseInteger(value, v) || v < option.min || v > option.max) return bad;
      option.setInt(o, v);
      return {};
    }
    case Kind::Choice:
      for (const Choice& c : option.choices)
        if (value == c.word) {
          option.setInt(o, c.value);
          return {};
        }
      return bad;
    case Kind::Text:
      if (value.empty()) return "--" + std::string(option.name) + ": needs a file name";
      option.setText(o, value);
      return {};
    case Kind::Real: {
      if (!PlainDecimal(value, true)) return bad;
      double v = std::strtod(value.c_str(), nullptr);
      if (!(v >= 0) || v > MaxSeconds) return bad;
      option.setText(o, value);
      return {};
    }
    case Kind::Seed: {
      if (value.rfind('-', 0) == 0 || !PlainDecimal(value, false) || value.size() > 20) return bad;
      errno = 0;
      std::strtoull(value.c_str(), nullptr, 10);
      if (errno) return bad;
      option.setText(o, value);
      return {};
    }
    case Kind::Registers: {
      long long r[3];
      std::stringstream in(value);
      std::string part;
      int n = 0;
      while (std::getline(in, part, ',')) {
        if (n == 3 || !ParseInteger(part, r[n]) || r[n] < 0 || r[n] > 15) return bad;
        ++n;
      }
      if (n != 3) return bad;
      o.manualD022 = int(r[0]);
      o.manualD023 = int(r[1]);
      o.manualD021 = int(r[2]);
      return {};
    }
  }
  return bad;
}

}  // namespace

bool IsBatchPicturePath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

std::string BatchChoiceWord(const std::string& option, int value) {
  if (const OptionRule* rule = Find(option))
    for (const Choice& c : rule->choices)
      if (c.value == value) return c.word;
  return {};
}

BatchParse ParseBatchOptions(const std::vector<std::string>& args) {
  BatchParse result;
  BatchOptions o;
  bool onlyInputs = false;
  std::vector<const OptionRule*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyInputs || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      result.help = true;
      return result;
    }
    std::string name, value;
    bool hasValue = false;
    if (arg == "-o") {
      name = "output";
    } else if (arg.rfind("--", 0) == 0) {
      name = arg.substr(2);
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        hasValue = true;
      }
    } else {
      result.error = "unknown option '" + arg + "' (see --help)";
      return result;
    }
    const OptionRule* option = Find(name);
    if (!option) {
      result.error = "unknown option '--" + name + "' (see --help)";
      return result;
    }
    if (option->kind == Kind::Flag) {
      if (hasValue) {
        result.error = "--" + name + ": takes no value";
        return result;
      }
    } else if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.error = "--" + name + ": needs a value (" + RangeText(*option) + ")";
        return result;
      }
      value = args[++i];
    }
    std::string error = Apply(*option, value, o);
    if (!error.empty()) {
      result.error = error;
      return result;
    }
    given.push_back(option);
  }
  for (const OptionRule* option : given)
    if (!(option->modes & ModeBit(o.mode))) {
      result.error = "--" + std::string(option->name) + ": --mode " + BatchChoiceWord("mode", int(o.mode)) + " has no such setting";
      return result;
    }
  if (o.inputs.empty()) {
    result.error = "no input: give a clip or one or more pictures";
    return result;
  }
  if (o.output.empty()) {
    result.error = "-o/--output: an output name is required";
    return result;
  }
  const std::string leaf = std::filesystem::path(o.output).filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") {
    result.error = "-o/--output: '" + o.output + "' names a directory; give a file name such as DIR/name";
    return result;
  }
  if ((o.inputs.size() > 1 || IsBatchPicturePath(o.inputs[0])) &&
      o.startFrame - 1 + o.inputs.size() > size_t(MaxFrames)) {
    result.error = "too many pictures: frames " + std::to_string(o.startFrame) + ".." +
                   std::to_string(o.startFrame - 1 + o.inputs.size()) + " go beyond frame " +
                   std::to_string(MaxFrames);
    return result;
  }
  if (o.frameAmount && o.startFrame + *o.frameAmount > 257) {
    result.error = "--frame-amount: start frame " + std::to_string(o.startFrame) + " leaves 1.." +
                   std::to_string(257 - o.startFrame) + " frames";
    return result;
  }
  if (o.mode == BatchMode::Mcol && o.delay && *o.delay < 2) {
    result.error = "--delay: '" + std::to_string(*o.delay) + "' is not in 2..50 for --mode mcol";
    return result;
  }
  if (o.writeRaw && o.writeOptimized) {
    result.error = "--raw and --optimized write files of the same names: run them with different -o names";
    return result;
  }
  if (o.refitShare + o.relocateShare > 100) {
    result.error = "--refit-mutations and --relocate-mutations: together at most 100 percent";
    return result;
  }
  if (!o.iterations && !o.seconds) {
    result.error = "a stop condition is required: --iterations N and/or --seconds S";
    return result;
  }
  result.options = o;
  return result;
}

// GCC 12 reports a memcpy overlap of "literal" + std::string&& inside libstdc++, a known false positive; the
// insert it warns about never overlaps. The warning is turned off for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string BatchUsage() {
  std::string s =
      "usage: pelkora-batch INPUT... -o OUT [options]\n"
      "INPUT is one clip or one or more pictures (loaded into consecutive frames).\n\noptions:\n";
  for (const OptionRule& option : Options()) {
    std::string left = "  --" + std::string(option.name);
    if (option.kind != Kind::Flag) left += " " + RangeText(option);
    if (left.size() < 40) left.resize(40, ' ');
    s += left + " " + option.help + "\n";
  }
  return s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
