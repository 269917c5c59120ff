// The rules of every setting a user sets, one row each: its name, the batch option(s) that set it with their
// range or words, its start value, the part of the program it belongs to (the main window's training and
// preparation, or the pages of the conversion window that have it), where pelkora-batch keeps it and the state
// it sets. The batch option parser, the --help text, the report's settings, the batch's copy into the state and
// the main window's "Training" menu and the spins of its settings are all read from these rows, so a setting is
// added by adding its row (and the logic that uses it).
//
//   for (const SettingRule& rule : SettingRules()) ...        // in --help order
//   const SettingRule& rule = SettingRuleNamed("block_amount");
//   ApplySettingsToState(options);                               // the main window's settings of a batch
//   ApplySettingsToPage(options, page);                          // the conversion page's settings of a batch
//
// A row's start value is the one the batch takes when its option is not given and the one its window control
// starts with. Where the state the row sets starts there, the row reads it from the initializer of the state's
// record, so the value is written once; a test checks that the state of every row starts at the row's value.
#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/batch_options.h"
#include "c64/conversion.h"

// What a row takes on the command line. A switch has an option that sets it to 1, one that sets it to 0, or both.
// A Number row with choices takes their words too (--delay auto). ClipTime: a clip frame or a time, kept as given.
// OptionalSeconds: an option with or without a number of seconds after it ("--until-converged", "--until-converged 30").
enum class SettingKind { Switch, Number, Choice, Text, Seconds, OptionalSeconds, Seed, Registers, Best, ClipTime };

// Where the report lists a row: its training settings, its conversion settings (the mode; the page's fields are
// listed as the page holds them), its outputs; the page options and the options of the run itself are not
// listed by row.
enum class SettingGroup { Training, Conversion, Page, Outputs, Run };

struct SettingChoice {
  const char* word;
  int value;
};

// The --mode values whose conversion page has a setting.
constexpr unsigned ModeBit(BatchMode mode) { return 1u << int(mode); }
constexpr unsigned AllModes = 15;
constexpr unsigned CharModes = ModeBit(BatchMode::Mcol4) | ModeBit(BatchMode::Mcol) | ModeBit(BatchMode::Hires);

// The member of BatchOptions that holds a row's value.
using OptionField =
    std::variant<std::monostate, int BatchOptions::*, std::optional<int> BatchOptions::*,
                 std::optional<long long> BatchOptions::*, std::optional<double> BatchOptions::*,
                 std::optional<unsigned long long> BatchOptions::*, std::string BatchOptions::*,
                 BatchMode BatchOptions::*>;

struct SettingRule {
  const char* name;  // the report's key and the row's name in code ("shrink_search")
  SettingGroup group;
  SettingKind kind;
  OptionField field = {};
  const char* option = nullptr;  // sets the value (a switch: to 1)
  const char* help = "";
  const char* offOption = nullptr;  // a switch: sets it to 0
  const char* offHelp = "";
  // --help's default, for a row whose start value is not a plain number or word ("every frame loaded").
  const char* defaultText = nullptr;
  int initial = 0;  // start value of an int field
  long long min = 0, max = 0;
  std::vector<SettingChoice> choices = {};
  unsigned modes = AllModes;
  // The main window's setting: its control's caption and its state. A setting whose state is the value itself
  // names it; one that does more (a clamp, a redraw, a choice of an enum) gives the procedure that sets it and the
  // state read back as a value; one whose state follows other settings too sets it from all the options.
  const char* caption = nullptr;
  std::atomic<int>* state = nullptr;
  void (*toState)(int) = nullptr;
  void (*toStateFrom)(const BatchOptions&) = nullptr;
  int (*fromState)() = nullptr;
  // The value of the best settings ("Best Settings", --best), when the row is one of them.
  const int* best = nullptr;
  // An item of the "Training" menu (TrainingItemChecked, SetTrainingItem).
  bool trainingMenu = false;
  // The conversion page's field the value goes to; a row that sets several fields copies itself.
  std::optional<ConvField> pageField = {};
  void (*toPage)(const BatchOptions&, ConvPage page) = nullptr;
};

const std::vector<SettingRule>& SettingRules();
// The row of a name; every name asked for exists (a missing one is a fault of the caller, checked).
const SettingRule& SettingRuleNamed(const std::string& name);

// The row's state as a value; empty for a row without one.
std::optional<int> SettingState(const SettingRule& rule);

// The row's value in the options: an int field's value, an optional's value or -1 when not given.
int SettingValue(const BatchOptions& options, const SettingRule& rule);
// Sets every int field of the options to its row's start value (the optional fields stay empty).
void ResetToSettingStarts(BatchOptions& options);
// --best: the best settings' value into each of their rows.
void SelectBestSettings(BatchOptions& options);
// "Best Settings": the best settings' value into the state of each of their rows.
void SelectBestSettingsInState();

// A "Training" menu item of a row: checked while the state is not 0; checking it sets the best settings' value
// (1 for a row without one), unchecking sets 0.
bool TrainingItemChecked(const SettingRule& rule);
void SetTrainingItem(const SettingRule& rule, bool on);

// The main window's settings of the options into the state, in the rows' order.
void ApplySettingsToState(const BatchOptions& options);
// The settings of the options that the page of `page` has, into its settings record; with the best picture
// settings on (bestPictures), only the options given after them, so the page keeps the rest of what its
// opening set.
void ApplySettingsToPage(const BatchOptions& options, ConvPage page);
