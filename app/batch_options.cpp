/*
 * Turns the command line of pelkora-batch into one checked BatchOptions, and builds the --help
 * text from the same table. Options() expands the rows of the settings table into command-line
 * names; ParseBatchOptions looks each argument up there, and Apply checks its value by the row's
 * kind and writes it through the row's member pointer. Checks that involve several options run
 * after the last argument, because options may come in any order. The first error ends the parse,
 * and the result holds options only when every check has passed.
 */
#include "app/batch_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <type_traits>

#include "app/setting_rules.h"
#include "core/state.h"
#include "media/import_choice.h"

namespace {

// Longest training time a run may ask for: a year.
constexpr double MaxSeconds = 31'536'000;

using O = BatchOptions;
using Kind = SettingKind;

// One command-line option: a row of the settings table, or a switch's "off" option of one.
struct OptionRule {
  const char* name;
  // Points into the table that SettingRules() returns and is not owned, so that table has to
  // outlive this one and its rows must not move.
  const SettingRule* rule;
  bool off;  // a switch's option that sets it to 0
  const char* help;
  Kind kind;
};

// Built once, on the first call. A row with both an option and an off option gives two entries
// that share one rule, and the order of the rows is the order --help prints.
const std::vector<OptionRule>& Options() {
  static const std::vector<OptionRule> table = [] {
    std::vector<OptionRule> options;
    for (const SettingRule& rule : SettingRules()) {
      if (rule.option) options.push_back({rule.option, &rule, false, rule.help, rule.kind});
      if (rule.offOption) options.push_back({rule.offOption, &rule, true, rule.offHelp, rule.kind});
    }
    return options;
  }();
  return table;
}

// The name comes without its dashes. The result points into the static table, which is not changed
// once built, so callers may keep it; null means there is no such option.
const OptionRule* Find(const std::string& name) {
  for (const OptionRule& option : Options())
    if (name == option.name) return &option;
  return nullptr;
}

// The parser refuses "--name=value" for these kinds, and the usage text prints no range beside
// them.
bool TakesNoValue(const OptionRule& option) { return option.kind == Kind::Switch || option.kind == Kind::Best; }

// GCC 12 reports a memcpy overlap of "literal" + std::string&& inside libstdc++, a known false positive; the
// insert it warns about never overlaps. The warning is turned off for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string Words(const SettingRule& rule) {
  std::string s;
  for (const SettingChoice& c : rule.choices) s += (s.empty() ? "" : "|") + std::string(c.word);
  return s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Used by both the error messages and --help, so a new kind needs its case here to be described as
// more than "a value".
std::string RangeText(const OptionRule& option) {
  switch (option.kind) {
    case Kind::Number:
      // "Char Mcol" takes two frames at least; the parser checks that once the mode is known.
      if (std::string(option.rule->name) == "delay") return "0..50 (mcol: 2..50) or auto";
      return std::to_string(option.rule->min) + ".." + std::to_string(option.rule->max);
    case Kind::Choice: return Words(*option.rule);
    // The cast keeps the text whole: std::to_string of the double itself would print
    // 31536000.000000.
    case Kind::Seconds: return "a number of seconds 0.." + std::to_string(int64_t(MaxSeconds));
    case Kind::OptionalSeconds: return "[SECONDS 0.." + std::to_string(int64_t(MaxSeconds)) + "]";
    case Kind::Seed: return "0..18446744073709551615";
    case Kind::Registers: return "three values 0..15 as D022,D023,D021";
    case Kind::Text: return std::string(option.rule->name) == "output" ? "OUT" : "FILE";
    case Kind::ClipTime: return "FRAME or TIME (300, 12s, 1:02.5)";
    default: return "a value";
  }
}

// The value an option's setting has when no option sets it, as --help shows it.
std::string DefaultText(const OptionRule& option) {
  const SettingRule& rule = *option.rule;
  // A row's own text wins over anything worked out from its initial value.
  if (rule.defaultText) return rule.defaultText;
  switch (option.kind) {
    // Whether the switch is in effect without it: "--lbg [default: yes]", "--no-lbg [default: no]".
    case Kind::Switch: return (rule.initial != 0) != option.off ? "yes" : "no";
    case Kind::Number: return std::to_string(rule.initial);
    case Kind::Choice:
      for (const SettingChoice& c : rule.choices)
        if (c.value == rule.initial) return c.word;
      return {};
    case Kind::Text: return "none";
    case Kind::Best: return "no";
    default: return {};
  }
}

// Writes a whole number into the row's field, whatever its type.
void SetNumber(BatchOptions& o, const SettingRule& rule, long long v) {
  // The field is a variant of member pointers, and the visit picks the branch for the type it
  // holds. Members of other types, such as strings, are left untouched without an error, so a
  // row's kind and field type must agree.
  std::visit(
      [&o, v](auto member) {
        using T = decltype(member);
        // Assigning to an optional member also marks it as given, which the later checks test; a
        // given 0 therefore differs from an option left out. Narrowing to int relies on the
        // caller's range check or on a value from the table.
        if constexpr (std::is_same_v<T, int O::*> || std::is_same_v<T, std::optional<int> O::*>)
          o.*member = int(v);
        else if constexpr (std::is_same_v<T, std::optional<long long> O::*>)
          o.*member = v;
        else if constexpr (std::is_same_v<T, BatchMode O::*>)
          o.*member = BatchMode(v);
      },
      rule.field);
}

// Plain decimal digits with an optional minus sign: no sign '+', no spaces, no hexadecimal, no exponent.
bool PlainDecimal(const std::string& text, bool fraction) {
  // With a fraction allowed, "1.5" splits into "1" and "5". Both parts need a digit, so "1.", ".5"
  // and "-" fail, and "1.2.3" fails because its second part is "2.3". Without a point the part
  // reads "1" just to pass the test.
  const size_t start = text.rfind('-', 0) == 0 ? 1 : 0;
  const size_t point = fraction ? text.find('.') : std::string::npos;
  const std::string whole = text.substr(start, point == std::string::npos ? std::string::npos : point - start);
  const std::string part = point == std::string::npos ? "1" : text.substr(point + 1);
  auto allDigits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  return allDigits(whole) && allDigits(part);
}

// PlainDecimal comes first because strtoll alone would skip leading spaces, accept '+' and stop
// quietly at trailing letters.
bool ParseInteger(const std::string& text, long long& out) {
  if (!PlainDecimal(text, false)) return false;
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  out = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Applies one option with its value; an error text names the option and what it accepts.
std::string Apply(const OptionRule& option, const std::string& value, BatchOptions& o) {
  // Built before the kind is known to need it, so RangeText is called for switches too, although
  // their text is not used.
  std::string bad = "--" + std::string(option.name) + ": '" + value + "' is not in " + RangeText(option);
  const SettingRule& rule = *option.rule;
  switch (option.kind) {
    case Kind::Switch: SetNumber(o, rule, option.off ? 0 : 1); return {};
    case Kind::Best:
      // Options given earlier no longer count as set over the best picture settings, so the list
      // of them starts again from empty.
      SelectBestSettings(o);
      o.pageGiven.clear();
      return {};
    case Kind::Number: {
      // Words are tried before digits, and their values are not held to min..max; this is how a
      // word like "auto" can stand for a value outside the range.
      for (const SettingChoice& c : rule.choices)
        if (value == c.word) {
          SetNumber(o, rule, c.value);
          return {};
        }
      long long v;
      // The order matters: v has no value until ParseInteger succeeds, and the range is compared
      // only after that.
      if (!ParseInteger(value, v) || v < rule.min || v > rule.max) return bad;
      SetNumber(o, rule, v);
      return {};
    }
    case Kind::Choice:
      for (const SettingChoice& c : rule.choices)
        if (value == c.word) {
          SetNumber(o, rule, c.value);
          return {};
        }
      return bad;
    case Kind::Text:
      if (value.empty()) return "--" + std::string(option.name) + ": needs a file name";
      o.*std::get<std::string O::*>(rule.field) = value;
      return {};
    case Kind::ClipTime: {
      int frame = 0, milliseconds = 0;
      // Only the form is checked here. The two parsed numbers are dropped and the text is stored
      // as it was given.
      if (!ParseClipStart(value, frame, milliseconds)) return bad;
      o.*std::get<std::string O::*>(rule.field) = value;
      return {};
    }
    case Kind::Seconds:
    case Kind::OptionalSeconds: {
      // An optional number of seconds that is not given reads 0.
      if (option.kind == Kind::OptionalSeconds && value.empty()) {
        o.*std::get<std::optional<double> O::*>(rule.field) = 0;
        return {};
      }
      if (!PlainDecimal(value, true)) return bad;
      double v = std::strtod(value.c_str(), nullptr);
      // A digit string too long for a double becomes infinity and fails the upper limit.
      if (!(v >= 0) || v > MaxSeconds) return bad;
      o.*std::get<std::optional<double> O::*>(rule.field) = std::atof(value.c_str());
      return {};
    }
    case Kind::Seed: {
      // strtoull accepts a minus sign and wraps, so "-1" would become 18446744073709551615; the
      // sign is refused first. The largest seed has 20 digits, and a 20-digit number above it is
      // caught by errno.
      if (value.rfind('-', 0) == 0 || !PlainDecimal(value, false) || value.size() > 20) return bad;
      errno = 0;
      const unsigned long long seed = std::strtoull(value.c_str(), nullptr, 10);
      if (errno) return bad;
      o.*std::get<std::optional<unsigned long long> O::*>(rule.field) = seed;
      return {};
    }
    case Kind::Registers: {
      long long r[3];
      std::stringstream in(value);
      std::string part;
      int n = 0;
      while (std::getline(in, part, ',')) {
        // The test for n == 3 must come first: it stops a fourth value before it is written past
        // the end of r. An empty part, as in "1,,3", fails in ParseInteger.
        if (n == 3 || !ParseInteger(part, r[n]) || r[n] < rule.min || r[n] > rule.max) return bad;
        ++n;
      }
      if (n != 3) return bad;
      // Stored only once all three have passed, in the order D022, D023, D021, so a bad list
      // leaves no register changed.
      o.manualD022 = int(r[0]);
      o.manualD023 = int(r[1]);
      o.manualD021 = int(r[2]);
      return {};
    }
  }
  return bad;
}

}  // namespace

// The plain int members have no initialisers of their own, so without this call those held by a
// row would start with indeterminate values.
BatchOptions::BatchOptions() { ResetToSettingStarts(*this); }

namespace {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

bool IsBatchPicturePath(const std::string& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool IsBatchVideoName(const std::string& path) {
  const std::string ext = LowerExtension(path);
  for (const char* video : {".avi", ".mov", ".mp4", ".m4v", ".mkv", ".webm", ".mpg", ".mpeg", ".flv", ".wmv", ".ts"})
    if (ext == video) return true;
  return false;
}

std::string BatchChoiceWord(const std::string& option, int value) {
  // Takes the option's name without dashes, not the row's name.
  if (const OptionRule* rule = Find(option))
    for (const SettingChoice& c : rule->rule->choices)
      if (c.value == value) return c.word;
  return {};
}

BatchParse ParseBatchOptions(const std::vector<std::string>& args) {
  BatchParse result;
  BatchOptions o;
  bool onlyInputs = false;
  std::vector<const OptionRule*> given;
  bool modeGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as inputs, as does everything after "--".
    if (onlyInputs || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    // Help wins over the later checks, but a bad option standing before it is reported first.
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
      // Splits at the first '=', so "--output=a=b" gives the value "a=b".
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
    if (TakesNoValue(*option)) {
      if (hasValue) {
        result.error = "--" + name + ": takes no value";
        return result;
      }
    } else if (option->kind == Kind::OptionalSeconds && !hasValue) {
      // The seconds are the next argument when it is a number; otherwise the option stands alone.
      if (i + 1 < args.size() && PlainDecimal(args[i + 1], true)) value = args[++i];
    } else if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.error = "--" + name + ": needs a value (" + RangeText(*option) + ")";
        return result;
      }
      // The next argument is taken whatever it looks like, so "-o --help" names the output
      // "--help".
      value = args[++i];
    }
    std::string error = Apply(*option, value, o);
    if (!error.empty()) {
      result.error = error;
      return result;
    }
    given.push_back(option);
    if (std::string(option->rule->name) == "mode") modeGiven = true;
    if (option->rule->pageField || option->rule->toPage) o.pageGiven.push_back(option->rule->name);
    if (std::string(option->rule->name) == "best_pictures" && o.bestPictures == 1) o.pageGiven.clear();
  }
  // Waits until all arguments are read, since --mode may follow the options it rules out.
  for (const OptionRule* option : given)
    if (!(option->rule->modes & ModeBit(o.mode))) {
      const std::string mode = BatchChoiceWord("mode", int(o.mode));
      result.error = "--" + std::string(option->name) + ": --mode " + mode +
                     (modeGiven ? "" : " (the default, as no --mode was given)") + " has no such setting";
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
  if (o.inputs.size() > 1)
    for (const std::string& input : o.inputs)
      if (IsBatchVideoName(input)) {
        result.error = "'" + input + "' is a clip among " + std::to_string(o.inputs.size()) +
                       " inputs: give one clip, or pictures (.bmp, .png, .jpg)";
        return result;
      }
  // A picture takes one frame, so the count is known already: 8 pictures from frame 250 would end
  // at 250 - 1 + 8 = 257. A single clip is not checked here, its length being unknown.
  if ((o.inputs.size() > 1 || IsBatchPicturePath(o.inputs[0])) &&
      o.startFrame - 1 + o.inputs.size() > size_t(MaxFrames)) {
    result.error = "too many pictures: frames " + std::to_string(o.startFrame) + ".." +
                   std::to_string(o.startFrame - 1 + o.inputs.size()) + " go beyond frame " +
                   std::to_string(MaxFrames);
    return result;
  }
  // 257 is one past the last frame. From start frame 250, 7 frames give 257 and fit; 8 give 258
  // and are refused with "leaves 1..7".
  if (o.frameAmount && o.startFrame + *o.frameAmount > 257) {
    result.error = "--frame-amount: start frame " + std::to_string(o.startFrame) + " leaves 1.." +
                   std::to_string(257 - o.startFrame) + " frames";
    return result;
  }
  if ((!o.clipStart.empty() || o.clipFrames) && !(o.inputs.size() == 1 && !IsBatchPicturePath(o.inputs[0]))) {
    result.error = std::string(o.clipStart.empty() ? "--clip-frames" : "--clip-start") +
                   ": the inputs are pictures; a segment is read from one clip";
    return result;
  }
  // AutoDelay is -2 and would fail the lower limit, hence its exception.
  if (o.mode == BatchMode::Mcol && o.delay && *o.delay != AutoDelay && *o.delay < 2) {
    result.error = "--delay: '" + std::to_string(*o.delay) + "' is not in 2..50 for --mode mcol";
    return result;
  }
  if (o.writePrg && o.writeCompressedPrg) {
    result.error = "--prg and --compressed-prg both write the .prg file: run them with different -o names";
    return result;
  }
  if (!o.writePrg && !o.writeCompressedPrg && (!o.d64.empty() || !o.banner)) {
    result.error = !o.d64.empty() ? "--d64: the disk image holds the program file: give --prg or --compressed-prg"
                                  : "--no-banner: changes the program file only: give --prg or --compressed-prg";
    return result;
  }
  if (o.refitShare + o.relocateShare > 100) {
    result.error = "--refit-mutations and --relocate-mutations: together at most 100 percent";
    return result;
  }
  if (!o.codebook.empty()) {
    // Zero iterations or seconds are accepted, as they train nothing; --until-converged is refused
    // even with 0, where 0 still means a run that trains.
    if ((o.iterations && *o.iterations > 0) || (o.seconds && *o.seconds > 0) || o.untilConverged) {
      result.error =
          "--codebook: the codebook is converted as it is; --iterations, --seconds and --until-converged would train it";
      return result;
    }
    // Must come before the stop condition check below, which a run with a codebook then passes
    // without --iterations.
    o.iterations = 0;
  }
  if (!o.iterations && !o.seconds && !o.untilConverged) {
    result.error = "a stop condition is required: --iterations N, --seconds S and/or --until-converged";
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
    if (!TakesNoValue(option)) left += " " + RangeText(option);
    // A long range takes the line of its own, the description starts on the next one.
    left = left.size() < 40 ? left + std::string(40 - left.size(), ' ') : left + "\n" + std::string(40, ' ');
    const std::string start = DefaultText(option);
    s += left + " " + option.help + (start.empty() ? "" : "  [default: " + start + "]") + "\n";
  }
  return s;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
