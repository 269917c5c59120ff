// The main window, driven through its real controls on Qt's offscreen platform: layout, spin clamps, option
// groups, canvas clicks and drags, the colour switch, the status bar and the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include <QLineEdit>
extern "C" {
#include <libavutil/pixfmt.h>
}
#include "app/app_state.h"
#include "app/import_dialog.h"
#include "app/main_controls.h"
#include "app/main_window.h"
#include "c64/conversion_state.h"
#include "core/state.h"
#include "core/state_lock.h"
#include "core/status.h"
#include "matching/matching_state.h"
#include "matching/preview.h"
#include "media/import_choice.h"
#include "media/media_state.h"
#include "optimizer/optimizer.h"
#include "optimizer/optimizer_state.h"
#include "platform/fixed_dialog.h"
#include "platform/images.h"
#include "platform/picture_scaling.h"
#include "platform/platform_state.h"
#include "platform/requester_dialog.h"
#include "platform/requesters.h"
#include "support/media_fixtures.h"
#include "support/qt_app.h"
#include "support/state_fixture.h"
#include "support/waits.h"
#include "support/widgets.h"

namespace {

// Fixture that gives each test its own MainWindow on top of the state fixture. The tests act
// through widgets or shared globals and then read the other side. Changes made directly to the
// globals reach the widgets through Poll(), which the tests call themselves so that they need not
// wait for a timer.
class MainWindowTest : public StateTest {
 protected:
  // The order matters: Qt allows no widget before a QApplication exists, so TestApp() comes first.
  // The shared state and the status fields are put in order before the window is built, because
  // the window reads them while its controls are filled.
  void SetUp() override {
    TestApp();
    StateTest::SetUp();
    ClearStatusFields();
    window = std::make_unique<MainWindow>(BannerPicture());
    window->FillStartupControls();
    window->show();
  }
  // A test may already have destroyed the window itself, as the one that leaves during a run does;
  // resetting an empty pointer does nothing.
  void TearDown() override { window.reset(); }

  // Looks a widget up by its object name. For the buttons in the layout table that name is also
  // the caption, so renaming a control breaks the lookups in these tests.
  template <typename T>
  T* Find(const char* name) { return Named<T>(window.get(), name); }
  QWidget* Canvas(const char* name) { return Find<QWidget>(name); }

  // Builds a mouse event and hands it straight to the widget, returning once it has been handled.
  // No hit testing takes place, so a position may lie outside the widget, which is what a drag
  // past the edge looks like to a widget holding the mouse. Qt reports moves with no causing
  // button; the buttons still down travel separately in held.
  static void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  // Sends only the press, without a release, so what these tests check on a canvas must happen on
  // the press.
  static void Click(QWidget* target, QPoint at) { Mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton); }

  std::unique_ptr<MainWindow> window;
};

// Fills the source of frame 0 with cells that all differ, as a loaded picture, and prepares it.
void DistinctCells() {
  // The third component carries the cell position, since the first repeats after 256 pixels: in
  // the top row, cells 0 and 32 have the same x & 255 values, but their third components are 0 and
  // 32.
  for (int y = 0; y < FrameHeight; ++y)
    for (int x = 0; x < FrameWidth; ++x) SourceFrames[y * FrameWidth + x] = RgbWord(x & 255, y, (x / 8 + y / 8 * 3) & 255);
  SourceLoaded = 1;
  // The frame is prepared with the state lock held; the guard keeps it until the function returns.
  StateGuard guard(StateLock);
  PrepareCurrentFrame();
}

}  // namespace

// Compares geometry, captions and starting values with fixed tables. A moved or renamed control
// has to be changed here as well.
TEST_F(MainWindowTest, ControlsSitAtTheirPlacesWithTheirCaptions) {
  struct Place {
    const char* name;
    QRect rect;
  };
  const Place places[] = {
      {"Contrast", {30, 474, 50, 20}},           {"Contrast spin", {100, 474, 64, 22}},
      {"Contrast bar", {170, 484, 480, 20}},     {"Brightness bar", {170, 504, 480, 20}},
      {"Frame spin", {90, 570, 64, 22}},         {"PROCESS", {20, 600, 130, 20}},
      {"STOP", {20, 640, 130, 20}},              {"Mutation mode closest", {181, 624, 149, 25}},
      {"Pixel mutation mode", {180, 670, 170, 14}}, {"Extract sliding 8x8", {400, 613, 116, 18}},
      {"Y", {550, 610, 30, 20}},                 {"Motionstat value spin", {496, 664, 44, 22}},
      {"Go", {550, 666, 40, 20}},                {"Negative Dither", {623, 630, 107, 15}},
      {"Dither Type combo", {700, 650, 80, 20}}, {"Byte Occurance mode", {680, 340, 136, 20}},
      {"CLEAR CODEBOOK", {684, 412, 126, 20}},   {"Color", {680, 476, 90, 20}},
      {"Block amount spin", {760, 520, 50, 22}}, {"LBG Clustering off", {846, 400, 130, 20}},
      {"Amount of passes spin", {876, 519, 64, 22}}, {"Late acceptance Hill Climb", {1006, 430, 160, 20}},
      {"Boundary value spin", {1097, 499, 64, 22}}, {"Start Frame spin", {892, 568, 64, 20}},
      {"Frame amount", {806, 596, 84, 14}},      {"Minima shock", {810, 650, 80, 30}},
      {"Minima shock spin", {910, 654, 60, 20}}, {"C64 Convert Quillet", {1020, 590, 130, 20}},
      {"Undo Convert Feedback", {1020, 660, 130, 20}}, {"Priority", {1090, 270, 70, 20}},
      {"weight label", {840, 320, 220, 20}},     {"Multiple load/save", {1010, 350, 150, 20}},
      {"banner", {6, 0, 1152, 48}},              {"VQ frame C64 canvas", {343, 260, 320, 200}},
      {"codebook C64 canvas", {680, 196, 128, 128}}, {"weights canvas", {840, 60, 320, 200}},
      {"progress strip", {10, 540, 650, 10}},
  };
  // A missing widget ends the test, as the following lines would dereference null. Geometry is
  // relative to the parent widget, not the screen. The caption is compared only for buttons;
  // spins, labels and canvases fail the cast and have just their place checked.
  for (const Place& p : places) {
    QWidget* w = Find<QWidget>(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), p.rect) << p.name;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) { EXPECT_EQ(b->text(), p.name); }
  }
  EXPECT_EQ(window->windowTitle(), "Pelkora");
  EXPECT_EQ(window->centralWidget()->size(), QSize(1180, 740));
  EXPECT_EQ(Find<QLabel>("weight label")->text(), "Using Weighting Value Neutral");
  QComboBox* type = Find<QComboBox>("Dither Type combo");
  ASSERT_EQ(type->count(), 3);
  EXPECT_EQ(type->itemText(2), "Dither 3");
  EXPECT_EQ(Find<QSpinBox>("Minima shock spin")->text(), "8");

  struct SpinStart {
    const char* name;
    int min, max, value;
  };
  // Both limits are checked along with the value, because a QSpinBox silently clamps what it is
  // given: a wrong range could otherwise pass as a wrong starting value.
  for (SpinStart s : {SpinStart{"Contrast spin", 0, 200, 100}, SpinStart{"Brightness spin", 0, 512, 256},
                      SpinStart{"Iterations per update spin", 0, 100000, 25000}, SpinStart{"LAHC Memory spin", 1, 8192, 512},
                      SpinStart{"Boundary value spin", 1, 8192, 32}, SpinStart{"Iterations in each pass spin", 1, 100, 32},
                      SpinStart{"Dither Strength spin", 1, 8, 3}, SpinStart{"Block amount spin", 2, 256, 256}}) {
    QSpinBox* spin = Find<QSpinBox>(s.name);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), s.min) << s.name;
    EXPECT_EQ(spin->maximum(), s.max) << s.name;
    EXPECT_EQ(spin->value(), s.value) << s.name;
  }
  // One option from each exclusive group is listed beside the independent check boxes, so this
  // also fixes which mode a fresh window starts in.
  for (const char* on : {"Mutation mode off", "Extract 8x8 blocks", "X", "Y", "Dither", "Negative Dither",
                         "Hires Preview", "Autoincrement", "Grayscale", "LBG Clustering on", "Standard Hill Climb"})
    EXPECT_TRUE(Find<QAbstractButton>(on)->isChecked()) << on;
  for (const char* off : {"Load Mask", "Save Mask", "Multiple load/save"})
    EXPECT_FALSE(Find<QWidget>(off)->isEnabled()) << off;
}

TEST_F(MainWindowTest, MenuAndStatusBar) {
  // The whole menu bar is flattened into one string, with titles in brackets and separators as
  // dashes, so one comparison covers order, grouping and wording.
  QStringList items;
  for (QAction* menu : window->menuBar()->actions()) {
    items << "[" + menu->text() + "]";
    for (QAction* item : menu->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
  }
  // The menus carry mnemonics (Alt+F, Alt+T, Alt+A); the captions shown are the words without the ampersand.
  EXPECT_EQ(items.join(","), "[&File],Open AVI,Open Image,Open Codebook,-,Save VQ Image,Save VQ Image Stream,-,"
                             "Save Codebook,-,Exit,[&Training],k-means++ Seeding,Median LBG Update,Keep Best Codebook,"
                             "Median Refit Mutations,Rare Entry Moves,Swap Search,Shrink Search,Until Converged,-,"
                             "Best Settings,[&About],About");
  const int widths[9] = {60, 70, 64, 50, 74, 50, 70, 50, 600};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Find<QLabel>(qPrintable(QString("status field %1").arg(i)))->width(), widths[i]);
  // Setting a field changes only the stored text; the label is compared after Poll() has brought
  // it over. Field 4 was not written and must still show its caption.
  SetStatusField(8, "Blocks Extracted:12");
  window->Poll();
  EXPECT_EQ(Find<QLabel>("status field 8")->text(), "Blocks Extracted:12");
  EXPECT_EQ(Find<QLabel>("status field 4")->text(), "LBG Iteration");
}

// A field's digits either all show (in a smaller font if need be) or, when they cannot fit at any size, only the
// trailing decimals are lost at the normal size.
TEST_F(MainWindowTest, StatusValuesShowAllTheirDigits) {
  struct Case {
    int field;
    const char* text;
    bool fits;
  };
  // The expected outcome depends on the field's width as well as the text: the widths checked in
  // the menu test give field 3 only 50 pixels, but field 1 has 70.
  for (Case c : {Case{3, "1122482", true}, Case{3, "52590679", true}, Case{3, "196608000", true},
                 Case{1, "2883479", true}, Case{7, "4.2798404694", false}}) {
    SetStatusField(c.field, c.text);
    window->Poll();
    QLabel* label = Find<QLabel>(qPrintable(QString("status field %1").arg(c.field)));
    // The room for text is the label's width less the frame on both sides and the indent. The text
    // is measured in the label's current font, so a font that was made smaller counts as fitting.
    const int room = label->width() - 2 * label->frameWidth() - label->indent();
    const int wide = QFontMetrics(label->font()).horizontalAdvance(label->text());
    EXPECT_EQ(label->text(), c.text);
    // Compares for equality with the flag, so the case marked as not fitting must really be too
    // wide. If it began to fit, the check would fail and the case would no longer test the
    // overflow path.
    EXPECT_EQ(wide <= room, c.fits) << c.text << ": " << wide << " px in " << room;
    if (!c.fits) {
      EXPECT_EQ(label->font().pixelSize(), QApplication::font().pixelSize()) << c.text;
    }
  }
  // No case wrote field 2, so its font must be untouched: shrinking applies to a single label, not
  // to the whole bar.
  EXPECT_EQ(Find<QLabel>("status field 2")->font().pixelSize(), QApplication::font().pixelSize());
}

// The range must end by frame 256, and the spin being changed is the one that gives way. With 10
// frames a start of 250 becomes 247, as 247 + 10 - 1 = 256. The spin counts from 1 and FirstFrame
// from 0, hence 246.
TEST_F(MainWindowTest, FrameRangeSpinsClampEachOther) {
  QSpinBox* start = Find<QSpinBox>("Start Frame spin");
  QSpinBox* amount = Find<QSpinBox>("Frame amount spin");
  amount->setValue(10);
  start->setValue(250);
  EXPECT_EQ(start->value(), 247);
  EXPECT_EQ(FirstFrame, 246);
  EXPECT_EQ(FrameCount, 10);

  amount->setValue(1);
  start->setValue(200);
  // The same limit from the other side: starting at 200, at most 57 frames remain, since 200 + 57
  // - 1 = 256. The start keeps its value and the amount is cut.
  amount->setValue(100);
  EXPECT_EQ(amount->value(), 57);
  EXPECT_EQ(FrameCount, 57);
  EXPECT_EQ(FirstFrame, 199);
}

TEST_F(MainWindowTest, OptionGroupsStayExclusiveAndPixelMutationLocksTheBlockOptions) {
  Find<QRadioButton>("Extract 4x4 blocks")->click();
  EXPECT_EQ(ExtractMode, 3);
  Find<QRadioButton>("Extract sliding 8x8")->click();
  EXPECT_EQ(ExtractMode, 4);
  // Counting the checked buttons shows that exactly one is left, which testing the clicked button
  // alone would not.
  int checked = 0;
  for (const char* name : {"Extract 8x8 blocks", "Extract 8x4 blocks", "Extract 4x4 blocks", "Extract sliding 8x8"})
    checked += Find<QRadioButton>(name)->isChecked();
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(Find<QRadioButton>("Mutation mode off")->isChecked()) << "other groups are not touched";

  Find<QRadioButton>("Mutation mode closest")->click();
  EXPECT_EQ(MutationMode, Mutation::Closest);
  Find<QRadioButton>("Mutation mode blind")->click();
  EXPECT_EQ(MutationMode, Mutation::Blind);

  // Pixel mutation makes the block mutation, extraction and X/Y options unavailable; the second
  // click must give them back.
  Find<QCheckBox>("Pixel mutation mode")->click();
  EXPECT_EQ(PixelMutation, 1);
  for (const char* name : {"Mutation mode off", "Mutation mode closest", "Mutation mode blind", "Extract 8x8 blocks",
                           "Extract 8x4 blocks", "Extract 4x4 blocks", "Extract sliding 8x8", "X", "Y"})
    EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
  Find<QCheckBox>("Pixel mutation mode")->click();
  EXPECT_TRUE(Find<QWidget>("X")->isEnabled());

  // The spin is set before its mode is chosen, so the value has to survive until the option is
  // clicked.
  Find<QSpinBox>("LAHC Memory spin")->setValue(100);
  Find<QRadioButton>("Late acceptance Hill Climb")->click();
  EXPECT_EQ(AcceptanceMode, Acceptance::LateAcceptance);
  EXPECT_EQ(LahcMemory, 100);
  Find<QSpinBox>("Boundary value spin")->setValue(77);
  Find<QRadioButton>("Step Counting Hill Climb")->click();
  EXPECT_EQ(AcceptanceMode, Acceptance::StepCounting);
  EXPECT_EQ(BoundaryValue, 77);
  // The standard climb has no mode of its own: it is step counting with a boundary of 1, which is
  // why the 77 set above must be gone.
  Find<QRadioButton>("Standard Hill Climb")->click();
  EXPECT_EQ(BoundaryValue, 1);

  Find<QRadioButton>("LBG Clustering off")->click();
  EXPECT_EQ(LbgEnabled, 0);
  Find<QRadioButton>("Positive Dither")->click();
  EXPECT_EQ(PreviewDitherPositive, 1);
  EXPECT_FALSE(Find<QRadioButton>("Negative Dither")->isChecked());
  // The state does not hold the spin's own number: 3 arrives as 192, that is 3 x 64.
  Find<QSpinBox>("Motionstat value spin")->setValue(3);
  EXPECT_EQ(MotionThreshold, 192);
  Find<QPushButton>("Minima shock")->click();
  EXPECT_EQ(ShockRequest, 1);
}

// An option acts on every click, also when it is already selected: "Standard Hill Climb" brings the boundary
// back to 1 after the "Boundary value" spin changed it.
TEST_F(MainWindowTest, ClickingTheSelectedOptionRunsItsEffectAgain) {
  // A QRadioButton that is already checked emits clicked but not toggled when clicked again, so
  // the effect has to hang on the click.
  Find<QSpinBox>("Boundary value spin")->setValue(40);
  EXPECT_EQ(BoundaryValue, 40);
  Find<QRadioButton>("Standard Hill Climb")->click();
  EXPECT_EQ(AcceptanceMode, Acceptance::StepCounting);
  EXPECT_EQ(BoundaryValue, 1);
}

TEST_F(MainWindowTest, ManualCopiesFillTheCursorEntryAndStopAdvancingAtEntry255) {
  DistinctCells();
  Find<QCheckBox>("Manual Codebook")->click();
  ASSERT_EQ(ManualCodebook, 1);
  // Cells are 8 pixels wide and high: 125 / 8 = 15 and 121 / 8 = 15, so the cursor lands on entry
  // 15 * 16 + 15 = 255, the last one.
  Click(Canvas("codebook canvas"), {125, 121});
  EXPECT_EQ(CursorColumn, 15);
  EXPECT_EQ(CursorRow, 15);

  // An entry takes 16 words here, so entry 255 is the last 16 words of the 256-entry codebook.
  auto entry255 = [] { return std::vector<uint32_t>(Codebook + 255 * 16, Codebook + 256 * 16); };
  // Collects a cell of frame 0 in codebook order. In grayscale a frame row is 80 words, four
  // pixels to a word, so a cell is two words in each of eight rows, 16 in all, and can be compared
  // with an entry directly.
  auto cell = [](int c, int r) {
    std::vector<uint32_t> words;
    for (int row = 0; row < 8; ++row)
      for (int h = 0; h < 2; ++h) words.push_back(WorkFrames[(8 * r + row) * 80 + 2 * c + h]);
    return words;
  };
  // Pixel (26, 37) lies inside the cell, not on its corner: 26 / 8 = 3 and 37 / 8 = 4, so the pick
  // must round down.
  Click(Canvas("frame canvas"), {8 * 3 + 2, 8 * 4 + 5});
  EXPECT_EQ(PickColumn, 3);
  EXPECT_EQ(PickRow, 4);
  EXPECT_EQ(entry255(), cell(3, 4));
  EXPECT_EQ(CursorColumn, 15);
  EXPECT_EQ(CursorRow, 15);
  Click(Canvas("VQ frame C64 canvas"), {8 * 20, 8 * 10});
  EXPECT_EQ(entry255(), cell(20, 10)) << "further copies overwrite entry 255";

  // A cell that is already in the codebook changes nothing, not even the cursor.
  Click(Canvas("codebook canvas"), {8 * 2, 0});
  // Cell (20, 10) was just copied into entry 255, so it counts as a duplicate even though the
  // cursor now stands on entry 2, which must stay empty.
  Click(Canvas("frame canvas"), {8 * 20, 8 * 10});
  EXPECT_EQ(CursorColumn, 2);
  for (int w = 0; w < 16; ++w) EXPECT_EQ(Codebook[2 * 16 + w], 0u);

  // With "Autoincrement" on, the cursor moves on and wraps to the next row.
  Click(Canvas("codebook canvas"), {8 * 15, 8 * 3});
  // The cursor is on entry 3 * 16 + 15 = 63. The copy goes there first and only then does the
  // cursor step to 64, which is column 0 of row 4.
  Click(Canvas("frame C64 canvas"), {0, 0});
  EXPECT_EQ(CursorColumn, 0);
  EXPECT_EQ(CursorRow, 4);
  for (int w = 0; w < 16; ++w) EXPECT_EQ(Codebook[(3 * 16 + 15) * 16 + w], cell(0, 0)[w]);

  // In byte occurrence mode alone a codebook click moves the cursor and a frame click copies nothing.
  Find<QCheckBox>("Manual Codebook")->click();
  // The click before this one unticked manual mode, so byte occurrence mode is now on alone.
  Find<QCheckBox>("Byte Occurance mode")->click();
  Click(Canvas("codebook C64 canvas"), {8 * 9, 8 * 7});
  EXPECT_EQ(CursorColumn, 9);
  EXPECT_EQ(CursorRow, 7);
  // Cell (30, 20) has not been copied before, so an empty entry 7 * 16 + 9 = 121 comes from the
  // mode and not from the duplicate rule.
  Click(Canvas("frame canvas"), {8 * 30, 8 * 20});
  for (int w = 0; w < 16; ++w) EXPECT_EQ(Codebook[(7 * 16 + 9) * 16 + w], 0u);
}

TEST_F(MainWindowTest, WeightPaintingFollowsADragAndStopsAtTheCanvasEdge) {
  QWidget* weights = Canvas("weights canvas");
  Find<QPushButton>("Priority")->click();
  EXPECT_EQ(WeightLevel, 1) << "level buttons do nothing while weighting is off";
  Click(weights, {5, 5});
  EXPECT_EQ(BlockWeights[0], 1);

  Find<QCheckBox>("Use Weighting mode")->click();
  EXPECT_TRUE(Find<QWidget>("Load Mask")->isEnabled());
  Find<QPushButton>("Priority")->click();
  EXPECT_EQ(WeightLevel, 3);
  EXPECT_EQ(Find<QLabel>("weight label")->text(), "Using Weighting Value Very High   ");
  // The weights of all frames lie in one array, 40 x 25 = 1000 to a frame, so frame 2 starts at
  // 2000. Using a frame other than 0 shows that painting follows CurrentFrame.
  CurrentFrame = 2;
  // The press paints cell 300 / 8 = 37, 190 / 8 = 23. The move to (350, 230) would be cell (43,
  // 28) and is held to (39, 24); the negative position is held to (0, 0).
  Click(weights, {300, 190});
  Mouse(weights, QEvent::MouseMove, {350, 230}, Qt::LeftButton);
  Mouse(weights, QEvent::MouseMove, {-40, -9}, Qt::LeftButton);
  Mouse(weights, QEvent::MouseMove, {100, 100}, Qt::NoButton);  // button released: no paint
  const int32_t* frame = BlockWeights + 2 * 1000;
  EXPECT_EQ(frame[23 * 40 + 37], 3);
  EXPECT_EQ(frame[24 * 40 + 39], 3) << "the far corner cell, from beyond the edge";
  EXPECT_EQ(frame[0], 3) << "the near corner cell";
  EXPECT_EQ(frame[12 * 40 + 12], 1);
  // The move without a button must leave the weight cursor alone too: it stays at column 0 and
  // does not go to 100 / 8 = 12.
  EXPECT_EQ(WeightColumn, 0);

  Find<QPushButton>("Important")->click();
  // Filling uses the level chosen last, 2 here, while clearing returns to the neutral 1. Both
  // cover the whole current frame.
  Find<QPushButton>("Fill Weight")->click();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(frame[i], 2);
  Find<QPushButton>("Clear weighting")->click();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(frame[i], 1);
  EXPECT_EQ(BlockWeights[0], 1) << "other frames are not touched";
}

TEST_F(MainWindowTest, ColourSwitchAndClearCodebookEmptyTheCodebook) {
  for (int i = 0; i < FramePixels; ++i) SourceFrames[i] = RgbWord(i & 255, 40, 200);
  // Start from a non-empty codebook, otherwise the zeros checked below would prove nothing. It is
  // filled again before the button is tried, because the switch has already emptied it.
  for (uint32_t& w : Codebook) w = 0x01020304;
  Find<QRadioButton>("Color")->click();
  EXPECT_EQ(ColourMode, 1);
  for (uint32_t w : Codebook) ASSERT_EQ(w, 0u);
  // In colour a work word holds one pixel and equals the source word, unlike grayscale, where four
  // pixels share a word.
  for (int i = 0; i < FramePixels; ++i) ASSERT_EQ(WorkFrames[i], SourceFrames[i]) << "prepared in colour";

  for (uint32_t& w : Codebook) w = 7;
  Find<QPushButton>("CLEAR CODEBOOK")->click();
  for (uint32_t w : Codebook) ASSERT_EQ(w, 0u);
  Find<QRadioButton>("Grayscale")->click();
  EXPECT_EQ(ColourMode, 0);
  // Switching back packs the frame anew, with the first pixel's luma in the top byte of the first
  // word.
  EXPECT_EQ(WorkFrames[0] >> 24, uint32_t(LumaOf(SourceFrames[0])));
}

TEST_F(MainWindowTest, ColourSwitchWaitsUntilTheRunHasEnded) {
  for (uint32_t& w : Codebook) w = 0x01020304;
  WorkFrames[0] = 0x11223344;
  // Only the flag is set and no run is started, so nothing else changes the marked words and they
  // show whether the refused switch touched them.
  Running = 1;
  window->Poll();
  EXPECT_FALSE(Find<QWidget>("Color")->isEnabled());
  // The refusal sits in the control function itself, so it holds even when the disabled button
  // does not stop the call.
  EXPECT_FALSE(SetColourModeControl(1));
  EXPECT_EQ(ColourMode, 0);
  EXPECT_EQ(Codebook[0], 0x01020304u) << "the run's codebook stays";
  EXPECT_EQ(WorkFrames[0], 0x11223344u) << "the run's frames stay in their packing";
  EXPECT_EQ(StatusField(8), ColourSwitchRefusedText);
  Find<QRadioButton>("Color")->setEnabled(true);  // a click that lands before the window's next poll
  // The click checks "Color" by itself before the refusal, so the window has to move the selection
  // back to "Grayscale".
  Find<QRadioButton>("Color")->click();
  EXPECT_EQ(ColourMode, 0);
  EXPECT_TRUE(Find<QRadioButton>("Grayscale")->isChecked()) << "the options show the mode in use";
  Running = 0;
  window->Poll();
  EXPECT_TRUE(Find<QWidget>("Color")->isEnabled());
  EXPECT_TRUE(SetColourModeControl(1));
  EXPECT_EQ(ColourMode, 1);
}

TEST_F(MainWindowTest, ContrastSpinAndBarFollowEachOtherAndLockDuringARun) {
  QSpinBox* spin = Find<QSpinBox>("Contrast spin");
  QSlider* bar = Find<QSlider>("Contrast bar");
  // Each pair is driven from a different side, contrast by its bar and brightness by its spin, so
  // both directions of the link are covered.
  bar->setValue(150);
  EXPECT_EQ(spin->value(), 150);
  EXPECT_FLOAT_EQ(Contrast, 150.0f);
  Find<QSpinBox>("Brightness spin")->setValue(300);
  EXPECT_EQ(Find<QSlider>("Brightness bar")->value(), 300);
  EXPECT_FLOAT_EQ(Brightness, 300.0f);

  Running = 1;
  // Controls are locked and freed when the window polls Running, not at the moment the flag
  // changes. The block amount stays open during a run.
  window->Poll();
  EXPECT_FALSE(spin->isEnabled());
  EXPECT_FALSE(Find<QWidget>("Brightness bar")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("Block amount spin")->isEnabled());
  Running = 0;
  window->Poll();
  EXPECT_TRUE(spin->isEnabled());
}

// The training methods start off (the classic run); each item switches its method, "Best Settings" all of the
// best settings at once, and the items show it.
TEST_F(MainWindowTest, TrainingMenuItemsSwitchTheMethods) {
  // Items are keyed by caption. Looking up a caption that is missing yields a null pointer, which
  // the assertion in the loop catches.
  std::map<QString, QAction*> items;
  for (QAction* menu : window->menuBar()->actions())
    if (menu->text() == "&Training")
      for (QAction* item : menu->menu()->actions()) items[item->text()] = item;
  const std::pair<const char*, AInt*> checkable[] = {{"k-means++ Seeding", &SeedingMode},
                                                     {"Median LBG Update", &LbgUpdate},
                                                     {"Keep Best Codebook", &KeepBest},
                                                     {"Median Refit Mutations", &RefitShare},
                                                     {"Rare Entry Moves", &RelocateShare},
                                                     {"Swap Search", &SwapSearch},
                                                     {"Shrink Search", &ShrinkSearch}};
  for (auto [text, setting] : checkable) {
    QAction* item = items[text];
    ASSERT_NE(item, nullptr) << text;
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    // Triggering twice leaves the method off again, so the items are tested one at a time and
    // "Best Settings" later starts with every listed method off. Some settings are shares and not
    // plain switches, so on means above zero.
    item->trigger();
    EXPECT_GT(setting->load(), 0) << text;
    item->trigger();
    EXPECT_EQ(setting->load(), 0) << text;
  }
  items["Best Settings"]->trigger();
  for (auto [text, setting] : checkable) {
    EXPECT_TRUE(items[text]->isChecked()) << text;
    EXPECT_GT(setting->load(), 0) << text;
  }
  EXPECT_EQ(BestPictures.load(), 1) << "the conversion window opens with the best picture settings";
}

TEST_F(MainWindowTest, AboutBoxShowsItsTextsAndClosesOnOk) {
  QAction* about = nullptr;
  for (QAction* menu : window->menuBar()->actions())
    if (menu->text() == "&About") about = menu->menu()->actions().value(0);
  ASSERT_NE(about, nullptr);
  bool seen = false;
  // trigger() does not return while the box is open, so the checks are queued beforehand and run
  // inside the box's own event loop. An ASSERT there leaves only the lambda; the seen flag tells
  // the test body that the box really appeared.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle(), "Pelkora - About");
    EXPECT_EQ(box->size(), QSize(190, 80));
    QStringList labels;
    for (QLabel* l : box->findChildren<QLabel*>()) labels << l->text() + "@" + QString::number(l->x()) + "," + QString::number(l->y());
    // Sorted, so the comparison does not depend on the order in which the labels were created.
    labels.sort();
    EXPECT_EQ(labels.join(" "), "Build 12 - 21-01-14@10,33 Pelkora@10,10");
    QPushButton* ok = box->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(ok->geometry(), QRect(136, 11, 44, 19));
    // This click ends the modal loop and lets trigger() return.
    ok->click();
  });
  about->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// "Open AVI" asks after its requester how the clip goes in: the dialog shows the clip's size, frames and rate,
// "OK" is off while "Start" is neither a frame nor a time, and the choice reaches the import (frames 25..27 of
// the clip, fitted) and the state "From clip" reads.
TEST_F(MainWindowTest, OpenAviAsksForTheSizeTheSegmentAndTheDelay) {
  const std::string dir = MakeScratchDirectory("pelkora-import-dialog");
  const std::string clip = dir + "/clip.avi";
  // The wanted segment starts at frame 25, which is not a multiple of the gop length 6, so the
  // import has to reach a frame within a group.
  ASSERT_TRUE(WriteClip(clip, {.pixelFormat = AV_PIX_FMT_BGR0, .width = 160, .height = 100, .frames = 30, .gop = 6}));
  InstallImportDialog(window.get());
  // Stands in for the file requester and answers with the clip's path at once, so the next window
  // to appear is the import dialog.
  InstallRequester([clip](const RequesterCall&) { return std::optional<std::string>(clip); });
  QAction* open = nullptr;
  for (QAction* menu : window->menuBar()->actions())
    if (menu->text() == "&File") open = menu->menu()->actions().value(0);
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open->text(), "Open AVI");
  bool seen = false;
  // Queued before the menu item is triggered, because the dialog blocks until one of its buttons
  // closes it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle(), "Open AVI");
    QStringList labels;
    for (QLabel* l : box->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("160 x 100, 30 frames, 25 frames a second")) << labels.join("|").toStdString();
    std::map<QString, QAbstractButton*> buttons;
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) buttons[b->text()] = b;
    for (const char* caption : {"Fit", "Fill", "Top-left", "From clip", "OK", "Cancel"}) ASSERT_TRUE(buttons.count(caption)) << caption;
    EXPECT_TRUE(buttons["Top-left"]->isChecked());
    auto* start = Named<QLineEdit>(box, "Start");
    ASSERT_NE(start, nullptr);
    // First a text that is neither a frame nor a time, then a valid one, to see "OK" go off and
    // come back on.
    start->setText("1:2");
    EXPECT_FALSE(buttons["OK"]->isEnabled());
    // One second at 25 frames a second is frame 25, stored as 1000 milliseconds. With three frames
    // the segment is 25 to 27.
    start->setText("1s");
    EXPECT_TRUE(buttons["OK"]->isEnabled());
    Named<QSpinBox>(box, "Frames")->setValue(3);
    buttons["Fit"]->click();
    buttons["From clip"]->click();
    buttons["OK"]->click();
  });
  open->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(ImportScale, int(PictureScale::Fit));
  EXPECT_EQ(ClipStartMilliseconds, 1000);
  EXPECT_EQ(ClipFrames, 3);
  EXPECT_EQ(DelayFromClip, 1);
  EXPECT_EQ(FrameCount, 3);
  // The expected frames are computed from the clip's pixel formula and put through the same
  // scaler, then compared with the loaded frames, which lie FramePixels apart. This checks the
  // choice of frames and scale, not the scaler.
  for (int f = 0; f < 3; ++f) {
    Picture decoded, want;
    decoded.width = 160;
    decoded.height = 100;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) decoded.pixels.push_back(ClipPixel(25 + f, x, y));
    ASSERT_TRUE(ScalePicture(decoded, PictureScale::Fit, want));
    EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), LoadedFrames + size_t(f) * FramePixels)) << f;
  }
  // Cancelled, the dialog loads nothing.
  std::fill_n(LoadedFrames, FramePixels, 0u);
  // The first loaded frame was zeroed just before, so an import that still went ahead would leave
  // non-zero pixels in it.
  QTimer::singleShot(0, [&] {
    for (QAbstractButton* b : QApplication::activeModalWidget()->findChildren<QAbstractButton*>())
      if (b->text() == "Cancel") b->click();
  });
  open->trigger();
  EXPECT_EQ(std::count(LoadedFrames, LoadedFrames + FramePixels, 0u), FramePixels);
  // The hooks refer to this test's window and clip, so they are taken out before either goes away.
  InstallImportChoice(nullptr);
  InstallRequester(nullptr);
  RemoveTree(dir);
}

// Not a check: leaves a picture of the window in the build directory for a person to look at.
TEST_F(MainWindowTest, ScreenshotForReview) {
  DistinctCells();
  {
    // The block ends the guard before the window polls and paints, so the lock is held only while
    // the preview and the weights are drawn.
    StateGuard guard(StateLock);
    RedrawPreview();
    DrawWeights();
  }
  window->Poll();
  // update() only schedules a repaint; processEvents() then delivers it before the window is
  // grabbed.
  for (QWidget* w : window->findChildren<QWidget*>()) w->update();
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(PELKORA_BINARY_DIR "/main_window.png"));
}

TEST_F(MainWindowTest, LeavingDuringATrainingRunEndsItCleanly) {
  DistinctCells();
  // A small number of iterations per update, against the default of 25000, makes the run report
  // progress early.
  Find<QSpinBox>("Iterations per update spin")->setValue(50);
  Find<QPushButton>("PROCESS")->click();
  EXPECT_EQ(Running, 1);
  Find<QPushButton>("PROCESS")->click();  // a second press starts nothing
  // Waits for real progress, so the window is closed in the middle of a run. Events are processed
  // in between because the test holds the GUI thread.
  WaitUntil(
      [] {
        QApplication::processEvents();
        return IterationCount.load() >= 20;
      },
      "20 iterations of the run", std::chrono::milliseconds(5));
  window->Poll();
  EXPECT_FALSE(Find<QWidget>("Contrast spin")->isEnabled());
  // The window goes first and the optimizer is shut down after it, so the run has to get by
  // without its window for a while. Shutdown must have ended it by the time it returns.
  window.reset();  // the close box: the window goes while the run is still going
  ShutdownOptimizer();
  EXPECT_EQ(Running, 0);
  EXPECT_FALSE(OptimizerActive());
}

TEST_F(MainWindowTest, ButtonsOpenTheConversionAndByteUsageWindowsModally) {
  DistinctCells();
  for (auto [button, title] : {std::pair{"C64 Convert Quillet", "Pelkora - C64 Quillet"},
                               std::pair{"Byte Usage", "Pelkora - Byte Usage Statistics"}}) {
    QString seen;
    // As with the About box, the check is queued first because click() blocks while the window is
    // open. The lambda takes its own copy of button, since it is a structured binding, which C++17
    // does not let a lambda capture directly.
    QTimer::singleShot(0, [&, button = button] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr) << button;
      seen = modal->windowTitle();
      // Closing the window is what lets click() return.
      modal->close();
    });
    Find<QPushButton>(button)->click();
    EXPECT_EQ(seen, title);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(RequesterDialog, FilterListsBecomeQtFilters) {
  struct Case {
    const char* ours;
    const char* qt;
  };
  // The input alternates captions and patterns, split by bars; Qt wants "caption (patterns)"
  // joined by two semicolons. Patterns are separated by spaces instead of semicolons, *.* becomes
  // *, and a caption without a pattern list, like "Video", gets one added.
  for (Case c : {Case{"BMP (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|All files (*.*)|*.*",
                      "BMP (*.bmp);;JPEG (*.jpg);;All files (*)"},
                 Case{"Video|*.avi|Pictures (*.png;*.bmp)|*.png;*.bmp", "Video (*.avi);;Pictures (*.png *.bmp)"}})
    EXPECT_EQ(QtFilterFrom(c.ours).toStdString(), c.qt) << c.ours;
}

TEST(SubWindows, OpenCentredOnTheWindowBelow) {
  TestApp();
  QWidget parent;
  parent.setGeometry(100, 80, 1180, 740);
  QWidget child;
  child.resize(800, 490);
  CentreOnParent(&child, &parent);
  // The parent's centre is (689, 449) in whole pixels, and a child placed at (290, 205) has the
  // same centre. One pixel is allowed for rounding when the sizes do not halve evenly.
  EXPECT_LE((child.geometry().center() - parent.geometry().center()).manhattanLength(), 1);
}
