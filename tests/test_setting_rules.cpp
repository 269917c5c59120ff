#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/main_controls.h"
#include "app/setting_rules.h"
#include "c64/best_pictures.h"
#include "c64/conversion.h"
#include "c64/conversion_state.h"
#include "optimizer/best_settings.h"
#include "optimizer/optimizer_state.h"
#include "support/state_fixture.h"

namespace {

class SettingRulesTest : public StateTest {};

BatchOptions Parsed(std::vector<std::string> more) {
  std::vector<std::string> args = {"a.png", "-o", "out", "--iterations", "1"};
  args.insert(args.end(), more.begin(), more.end());
  BatchParse p = ParseBatchOptions(args);
  EXPECT_TRUE(p.options) << p.error;
  return p.options.value_or(BatchOptions{});
}

constexpr BatchMode kModes[] = {BatchMode::Mcol4, BatchMode::Mcol, BatchMode::Hires, BatchMode::Bitmap};

}  // namespace

// A row's start value is what the window's control starts with and what a batch takes when the option is not
// given; the state the row sets starts there too, or a batch without options would not run as the window does.
TEST_F(SettingRulesTest, StartValuesAreTheStatesStartValues) {
  for (const SettingRule& rule : SettingRules()) {
    if (const std::optional<int> state = SettingState(rule)) {
      EXPECT_EQ(*state, rule.initial) << rule.name;
    }
    if (!rule.pageField) continue;
    for (BatchMode mode : kModes) {
      if (rule.modes & ModeBit(mode)) {
        EXPECT_EQ(ConversionSetting(BatchPage(mode), *rule.pageField), rule.initial) << rule.name << " " << int(mode);
      }
    }
  }
}

// A second row of the same option would never be reached; a start value outside its own range or words could not
// be given on the command line; a menu item or page option without its state would do nothing.
TEST_F(SettingRulesTest, RowsAreWhole) {
  std::set<std::string> names, options;
  for (const SettingRule& rule : SettingRules()) {
    EXPECT_TRUE(names.insert(rule.name).second) << rule.name;
    for (const char* option : {rule.option, rule.offOption}) {
      if (option) {
        EXPECT_TRUE(options.insert(option).second) << option;
      }
    }
    if (rule.kind == SettingKind::Number && std::holds_alternative<int BatchOptions::*>(rule.field)) {
      EXPECT_TRUE(rule.initial >= rule.min && rule.initial <= rule.max) << rule.name;
    }
    if (rule.kind == SettingKind::Choice) {
      bool found = false;
      for (const SettingChoice& c : rule.choices) found = found || c.value == rule.initial;
      EXPECT_TRUE(found) << rule.name;
    }
    if (rule.trainingMenu) {
      EXPECT_TRUE(rule.caption && (rule.state || (rule.toState && rule.fromState))) << rule.name;
    }
    if (rule.group == SettingGroup::Page) {
      EXPECT_TRUE(rule.pageField || rule.toPage) << rule.name;
    }
  }
}

// The hill climb options of the window take their spin's value with them: a batch's standard climb keeps a
// boundary of 1 whatever --boundary-value says, as the window's "Standard Hill Climb" does.
TEST_F(SettingRulesTest, BatchCopySetsTheStateTheWindowsControlsSet) {
  struct Case {
    const char* climb;
    void (*select)();
    int boundary;
  };
  const Case cases[] = {
      {"standard", [] { SelectStandardHillClimb(); }, 1},
      {"late", [] { SelectLateAcceptanceHillClimb(100); }, 50},
      {"step", [] { SelectStepCountingHillClimb(50); }, 50},
  };
  for (const Case& c : cases) {
    ResetState();
    c.select();
    const auto rule = AcceptanceMode.load();
    ResetState();
    ApplyTrainingSettings(Parsed({"--hill-climb", c.climb, "--lahc-memory", "100", "--boundary-value", "50"}));
    EXPECT_EQ(AcceptanceMode.load(), rule) << c.climb;
    EXPECT_EQ(BoundaryValue.load(), c.boundary) << c.climb;
    EXPECT_EQ(LahcMemory.load(), 100) << c.climb;
  }
  ResetState();
  ApplyTrainingSettings(Parsed({"--best"}));
  const int state[] = {SeedingMode, LbgUpdate, KeepBest, RefitShare, RelocateShare, SwapSearch, ShrinkSearch};
  const TrainingMethods& b = BestTrainingMethods;
  const int best[] = {b.seeding, b.lbgUpdate, b.keepBest, b.refitShare, b.relocateShare, b.swapSearch, b.shrinkSearch};
  EXPECT_TRUE(std::equal(std::begin(state), std::end(state), std::begin(best)));
}

// --best starts the pages from their best picture settings: the page options given after it count over them,
// the ones before it do not, and --no-best-pictures gives the defaults back.
TEST_F(SettingRulesTest, BestPicturesStartThePageAndLaterOptionsOverride) {
  struct Case {
    std::vector<std::string> args;
    int bestPictures;
    std::vector<std::pair<ConvField, int>> fields;
  };
  using F = ConvField;
  const int diffusion = int(Dither::BlockDiffusion);
  const Case cases[] = {
      {{"--mode", "hires", "--best"},
       1,
       {{F::TwoColour, 0}, {F::DitherKind, diffusion}, {F::DitherStrength, 2}, {F::Predither, 0}, {F::FindColours, 1}}},
      {{"--mode", "hires", "--dither-strength", "4", "--no-two-colour", "--best", "--dither-strength", "3", "--rgb"},
       1,
       {{F::TwoColour, 0}, {F::DitherKind, diffusion}, {F::DitherStrength, 3}, {F::YuvMode, 0}}},
      {{"--dither-strength", "4", "--best", "--no-best-pictures"}, 0,
       {{F::TwoColour, 1}, {F::DitherKind, 0}, {F::DitherStrength, 4}}},
      {{"--mode", "mcol", "--best-pictures"}, 1, {{F::DitherKind, diffusion}, {F::FullQuantize, 0}}},
      // The two-colour page is still there after --best, with the colours given for it.
      {{"--best", "--two-colour", "--d021", "6", "--d800", "1"},
       1,
       {{F::TwoColour, 1}, {F::D021, 6}, {F::D800, 1}, {F::DitherKind, diffusion}}},
      // ... and with --no-find-colours that pair is the one shown, not searched.
      {{"--best", "--two-colour", "--no-find-colours", "--d021", "6", "--d800", "1"},
       1,
       {{F::TwoColour, 1}, {F::FindColours, 0}, {F::D021, 6}, {F::D800, 1}}},
  };
  for (const Case& c : cases) {
    ResetState();
    const BatchOptions o = Parsed(c.args);
    ApplyTrainingSettings(o);
    EXPECT_EQ(BestPictures.load(), c.bestPictures);
    // The window's opening: the defaults, then the best picture settings while they are on.
    ResetConversionSettings();
    if (BestPictures) SelectBestPictureSettings();
    const ConvPage page = ConvPage(int(o.mode));
    ApplySettingsToPage(o, page);
    for (auto [field, value] : c.fields)
      EXPECT_EQ(ConversionSetting(page, field), value) << c.args.back() << " field " << int(field);
  }
}

// A page option sets its page's field, with the switch that makes the field count; what is not given keeps the
// page's own value.
TEST_F(SettingRulesTest, PageCopySetsTheGivenFieldsAndTheirSwitches) {
  struct Case {
    std::vector<std::string> args;
    ConvPage page;
    std::vector<std::pair<ConvField, int>> fields;
  };
  using F = ConvField;
  const Case cases[] = {
      {{"--mode", "mcol", "--registers", "1,2,3"},
       ConvPage::Mcol,
       {{F::ManualRegisters, 1}, {F::D022, 1}, {F::D023, 2}, {F::D021, 3}, {F::FrameDelay, 3}}},
      {{"--mode", "bitmap", "--force-d021", "4", "--bitmap-hires"},
       ConvPage::Bitmap,
       {{F::ForceD021, 1}, {F::ForcedD021, 4}, {F::Hires, 1}, {F::YuvMode, 1}}},
      {{"--mode", "hires", "--no-two-colour", "--rgb", "--delay", "9"},
       ConvPage::Hires,
       {{F::TwoColour, 0}, {F::YuvMode, 0}, {F::FrameDelay, 9}, {F::ForceD021, 0}, {F::D021, 15}}},
      {{"--mode", "mcol", "--rgb", "--lab"}, ConvPage::Mcol, {{F::YuvMode, int(ColourDistance::Lab)}}},
      {{"--mode", "hires", "--find-colours"}, ConvPage::Hires, {{F::FindColours, 1}, {F::TwoColour, 1}}},
  };
  for (const Case& c : cases) {
    ResetState();
    ApplySettingsToPage(Parsed(c.args), c.page);
    for (auto [field, value] : c.fields)
      EXPECT_EQ(ConversionSetting(c.page, field), value) << c.args[1] << " field " << int(field);
  }
}
