/*
 * Builds the fixed-size main window and keeps it in step with the program's shared state. The
 * constructor lays down the group boxes, then the menu, status bar, canvases and controls, and
 * ends by starting a timer. User input runs from a widget's signal to a procedure declared
 * elsewhere, which changes the state. The way back is Poll, which compares a status version and
 * the run state with the ones last shown and redraws only on a difference. Values written back
 * into spins, bars and menu items go in under a signal blocker, so that showing a value is not
 * taken for a user's change. Settings with a row in the rule table take their range and start
 * value from it.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <cstddef>
#include <utility>
#include <vector>

#include "app/about_dialog.h"
#include "app/main_controls.h"
#include "app/setting_rules.h"
#include "c64/conversion_window.h"
#include "compression/byte_usage_window.h"
#include "core/state.h"
#include "core/status.h"
#include "matching/canvases.h"
#include "matching/matching_state.h"
#include "media/avi_import.h"
#include "media/codebook_files.h"
#include "media/image_import.h"
#include "media/media_state.h"
#include "optimizer/optimizer_state.h"
#include "platform/canvas_widget.h"
#include "platform/number_box_widget.h"
#include "platform/platform_state.h"
#include "platform/requesters.h"

// The array is declared without a bound, so sizeof cannot give its length here and BannerPngSize
// has to go along with it.
extern const unsigned char BannerPng[];
extern const std::size_t BannerPngSize;

namespace {

// Controls sit at absolute pixel positions inside this area and no layout moves them. The group
// boxes reach x = 1170 and y = 690, so a smaller area would cut controls off.
constexpr int ClientWidth = 1180, ClientHeight = 740;
constexpr int PollMilliseconds = 33;
// Pixel widths by field index. The nine values go with StatusFieldCount and with the nine labels
// of statusFields_: a larger count would leave the extra widths at zero and run past the label
// array.
constexpr int StatusWidths[StatusFieldCount] = {60, 70, 64, 50, 74, 50, 70, 50, 600};
// The indent is set on the labels and subtracted again when SetFittedText works out the room for a
// text. With an 11-pixel application font the sizes tried are 11, 10, 9 and 8.
constexpr int StatusIndent = 2, MinStatusPixels = 8;

// Borderless boxes that group the controls.
constexpr QRect GroupBoxes[] = {
    {10, 470, 650, 62},  {670, 450, 150, 50}, {830, 390, 160, 160}, {1000, 390, 170, 150},
    {390, 660, 210, 30}, {170, 560, 210, 40}, {670, 510, 150, 40},  {390, 560, 210, 90},
    {170, 604, 210, 86}, {610, 560, 180, 130}, {10, 560, 150, 110},  {670, 50, 150, 390},
    {1000, 550, 170, 140}, {830, 50, 340, 330}, {800, 560, 190, 70},  {800, 640, 190, 50},
};

// Ties a canvas to the id its mouse events are reported under, its widget's object name and its
// top left corner in client pixels.
struct CanvasPlace {
  Canvas* canvas;
  MainCanvas id;
  const char* name;
  QPoint at;
};

// As in the helpers below, the new widget is a child of `parent`, which deletes it, so callers may
// drop the returned pointer.
QLabel* AddLabel(QWidget* parent, const char* text, QRect r) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(text);
  label->setGeometry(r);
  return label;
}

QSpinBox* AddSpin(QWidget* parent, const QString& name, QRect r, int min, int max, int value) {
  auto* spin = new NumberBox(parent);
  spin->setObjectName(name);
  spin->setGeometry(r);
  // The range has to come before the value: a QSpinBox starts with 0 to 99, so a start value of
  // 256 set first would be cut to 99.
  spin->setRange(min, max);
  spin->setValue(value);
  return spin;
}

// A null handler leaves the click unconnected, for buttons whose action needs the window and is
// connected by the caller.
QPushButton* AddButton(QWidget* parent, const char* text, QRect r, void (*handler)()) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(text);
  button->setGeometry(r);
  if (handler) QObject::connect(button, &QPushButton::clicked, handler);
  return button;
}

QCheckBox* AddCheck(QWidget* parent, const char* text, QRect r, bool on, void (*handler)(bool)) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(text);
  box->setGeometry(r);
  // The start state is set before the connection, so building the window does not call the
  // handler. The widget must therefore start with the value the state already has.
  box->setChecked(on);
  if (handler) QObject::connect(box, &QCheckBox::toggled, handler);
  return box;
}

// A template because some handlers are lambdas with captures, which do not convert to the plain
// function pointers the other helpers take.
template <typename Handler>
QRadioButton* AddOption(QWidget* parent, QButtonGroup* group, const char* text, QRect r, bool on, Handler handler) {
  auto* option = new QRadioButton(text, parent);
  option->setObjectName(text);
  option->setGeometry(r);
  option->setChecked(on);
  // Radio buttons with the same parent exclude each other unless they are in a group. The options
  // of this window share one parent, so without groups choosing an LBG option would clear the hill
  // climb option.
  group->addButton(option);
  // Every click acts, also on the option already selected (it may restore a setting another control changed).
  QObject::connect(option, &QRadioButton::clicked, [handler] { handler(); });
  return option;
}

// A setting's caption and spin, with the range and start value of its row.
QSpinBox* AddSettingSpin(QWidget* parent, const char* name, QRect labelRect, QRect spinRect) {
  const SettingRule& rule = SettingRuleNamed(name);
  AddLabel(parent, rule.caption, labelRect);
  // The limits are narrowed to int, so a row can only be shown by a spin if they fit. That of
  // "iterations", which goes up to 4000000000000, would not.
  return AddSpin(parent, QString(rule.caption) + " spin", spinRect, int(rule.min), int(rule.max), rule.initial);
}

// A setting's option that is on at start when the setting's row starts at `value`.
bool StartsAt(const char* name, int value) { return SettingRuleNamed(name).initial == value; }

// A setting's spin with its track bar: each follows the other and both call `handler`.
SpinWithBar AddSpinWithBar(std::vector<QWidget*>& group, QWidget* parent, const char* name, QRect labelRect,
                           QRect spinRect, QRect barRect, void (*handler)(int)) {
  const SettingRule& rule = SettingRuleNamed(name);
  QLabel* label = AddLabel(parent, rule.caption, labelRect);
  QSpinBox* spin = AddSpin(parent, QString(rule.caption) + " spin", spinRect, int(rule.min), int(rule.max), rule.initial);
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(QString(rule.caption) + " bar");
  bar->setGeometry(barRect);
  bar->setRange(int(rule.min), int(rule.max));
  // Both widgets hold the start value before they are connected, so neither reports it as a
  // change.
  bar->setValue(rule.initial);
  QObject::connect(spin, &QSpinBox::valueChanged, [bar, handler](int v) {
    // Without the block the bar would answer with its own valueChanged and the handler would run
    // twice. A contrast of 120 typed into the spin moves the bar silently and calls handler(120)
    // once.
    QSignalBlocker block(bar);
    bar->setValue(v);
    handler(v);
  });
  QObject::connect(bar, &QSlider::valueChanged, [spin, handler](int v) {
    QSignalBlocker block(spin);
    spin->setValue(v);
    handler(v);
  });
  // The caption goes into the group too, so that the whole row is greyed out together.
  group.insert(group.end(), {label, spin, bar});
  return {spin, bar};
}

// A spin whose procedure may correct the value: the spin then shows the corrected one.
void ConnectClampedSpin(QSpinBox* spin, int (*handler)(int)) {
  QObject::connect(spin, &QSpinBox::valueChanged, [spin, handler](int v) {
    int shown = handler(v);
    if (shown != v) {
      // The corrected value came from the handler, so it must not be sent through it a second
      // time.
      QSignalBlocker block(spin);
      spin->setValue(shown);
    }
  });
}

void ConnectSpin(QSpinBox* spin, void (*handler)(int)) { QObject::connect(spin, &QSpinBox::valueChanged, handler); }

// A status value wider than its narrow field is drawn in a smaller font instead of being cut off: an error total
// of 52,590,679 cut to "5259067" reads as a number ten times too small. A text that fits at no size (the many
// decimals of the pixel error) keeps the normal font and loses only its last digits.
void SetFittedText(QLabel* field, const QString& text) {
  const QFont normal = QApplication::font();
  // The fixed width is read back as the maximum width, which holds even before the status bar has
  // been laid out. With a one-pixel frame, a 60-pixel field leaves 60 - 2 - 2 = 56 pixels for
  // text.
  const int room = field->maximumWidth() - 2 * field->frameWidth() - field->indent();
  QFont font = normal;
  // A size that fits leaves the loop with that size in `font`. Each size that fails puts the
  // normal font back, so running out of sizes ends with the normal font and not with the smallest
  // one.
  for (int pixels = QFontInfo(normal).pixelSize(); pixels >= MinStatusPixels; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
    font = normal;
  }
  if (field->font() != font) field->setFont(font);
  field->setText(text);
}

}  // namespace

// The captions were sized for a narrow desktop font; DejaVu Sans Condensed keeps them inside their boxes (the
// families after it stand in where it is missing).
void ApplyPelkoraLook(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QFont font = app.font();
  font.setFamilies({"DejaVu Sans Condensed", "Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans"});
  // A size in pixels, not points, keeps the text in proportion to the fixed pixel rectangles
  // whatever the screen's resolution setting.
  font.setPixelSize(11);
  app.setFont(font);
}

Picture BannerPicture() {
  Picture banner;
  DecodePng(BannerPng, BannerPngSize, banner);
  return banner;
}

MainWindow::MainWindow(const Picture& banner) {
  setWindowTitle("Pelkora");
  // The customize hint allows the title bar buttons to be chosen one by one. The maximize button
  // is left out because the window has a fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  client_ = new QWidget(this);
  client_->setFixedSize(ClientWidth, ClientHeight);
  setCentralWidget(client_);
  // Later children of a parent are drawn over earlier ones, so the boxes must be created before
  // the canvases and controls or they would cover them.
  for (const QRect& r : GroupBoxes) {
    auto* box = new QFrame(client_);
    box->setGeometry(r);
    // A plain QFrame paints no background of its own; with auto fill it paints the palette's
    // window colour, which is darkened below by a factor of 1.06, for example from grey 239 to
    // about 225.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Window).darker(106));
    box->setPalette(palette);
  }
  // The Open AVI action uses frameAmountSpin_, which stays null until BuildControls has run. That
  // works because actions fire only once the event loop is running.
  BuildMenu();
  BuildStatusBar();
  BuildCanvases(banner);
  BuildControls();
  // This has to follow BuildControls, since it goes through the widget groups and uses stopButton_
  // without a null check.
  SyncEnabledStates();
  // The layout now holds the window at its size hint: the fixed client area plus the menu and
  // status bars.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(&pollTimer_, &QTimer::timeout, this, &MainWindow::Poll);
  pollTimer_.start(PollMilliseconds);
  // The first poll fills the status fields at once instead of one timer period later.
  // shownRunning_ starts at -1, which no idle or running state equals, so the enabled states are
  // refreshed as well.
  Poll();
}

// The opens share O and the saves S; the pictures the user deals with most take the plain keys.
void MainWindow::BuildMenu() {
  QMenu* file = menuBar()->addMenu("&File");
  // "Open AVI" may set the amount to the frames of the clip it loaded; the spin shows it.
  file->addAction("Open AVI", this, [this] {
        OpenAvi();
        // FrameCount already holds the amount. Without the block the spin would send it back
        // through SetFrameAmountControl as if the user had typed it.
        QSignalBlocker block(frameAmountSpin_);
        frameAmountSpin_->setValue(FrameCount.load());
      })->setShortcut(QKeySequence("Ctrl+Shift+O"));
  file->addAction("Open Image", [] { OpenImage(); })->setShortcut(QKeySequence("Ctrl+O"));
  file->addAction("Open Codebook", [] { OpenCodebook(); })->setShortcut(QKeySequence("Ctrl+Alt+O"));
  file->addSeparator();
  file->addAction("Save VQ Image", [] { SaveVqImage(); })->setShortcut(QKeySequence("Ctrl+Shift+S"));
  file->addAction("Save VQ Image Stream", [] { SaveVqImageStream(); })->setShortcut(QKeySequence("Ctrl+Alt+S"));
  file->addSeparator();
  file->addAction("Save Codebook", [] { SaveCodebook(); })->setShortcut(QKeySequence("Ctrl+S"));
  file->addSeparator();
  // Leaving through close() brings the menu entry to closeEvent, so it asks the same question as
  // the close box.
  file->addAction("Exit", this, &QWidget::close)->setShortcut(QKeySequence("Ctrl+Q"));
  BuildTrainingMenu();
  QMenu* about = menuBar()->addMenu("&About");
  about->addAction("About", this, [this] { ShowAboutBox(this); })->setShortcut(QKeySequence("F1"));
}

void MainWindow::BuildTrainingMenu() {
  QMenu* training = menuBar()->addMenu("&Training");
  for (const SettingRule& rule : SettingRules()) {
    if (!rule.trainingMenu) continue;
    QAction* action = training->addAction(rule.caption);
    action->setCheckable(true);
    // Set before the connection, so that showing the present state does not write it back.
    action->setChecked(TrainingItemChecked(rule));
    // The rows live in a static vector that does not change after it is built, so this pointer
    // stays valid for the action and for trainingItems_.
    const SettingRule* item = &rule;
    connect(action, &QAction::toggled, this, [item](bool on) { SetTrainingItem(*item, on); });
    trainingItems_.push_back({action, item});
  }
  training->addSeparator();
  training->addAction("Best Settings", this, [this] {
    // The state is changed first and the menu then reads it back, so the marks show what was
    // stored.
    SelectBestSettingsInState();
    SyncTrainingMenu();
  });
}

void MainWindow::SyncTrainingMenu() {
  for (auto [action, rule] : trainingItems_) {
    // Unblocked, a newly set mark would call SetTrainingItem, which stores the row's best value or
    // 1 and so could replace the number just read.
    QSignalBlocker block(action);
    action->setChecked(TrainingItemChecked(*rule));
  }
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < StatusFieldCount; ++i) {
    statusFields_[i] = new QLabel(bar);
    statusFields_[i]->setObjectName(QString("status field %1").arg(i));
    statusFields_[i]->setFixedWidth(StatusWidths[i]);
    statusFields_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusFields_[i]->setIndent(StatusIndent);
    bar->addWidget(statusFields_[i]);
  }
}

void MainWindow::BuildCanvases(const Picture& banner) {
  auto* bannerLabel = new QLabel(client_);
  bannerLabel->setObjectName("banner");
  bannerLabel->setGeometry(6, 0, 1152, 48);
  bannerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A picture of zero width leaves the label without a pixmap, and the rest of the window is
  // unaffected.
  if (banner.width > 0) {
    // This format expects 0xFF in the top byte of each pixel, so it is or-ed onto the picture's
    // colour: 0x123456 becomes 0xFF123456.
    QImage image(banner.width, banner.height, QImage::Format_RGB32);
    for (int y = 0; y < banner.height; ++y)
      for (int x = 0; x < banner.width; ++x) image.setPixel(x, y, 0xFF000000u | banner.At(x, y));
    bannerLabel->setPixmap(QPixmap::fromImage(image));
  }
  const CanvasPlace places[] = {
      {&FrameCanvas, MainCanvas::Frame, "frame canvas", {10, 50}},
      {&VqFrameCanvas, MainCanvas::VqFrame, "VQ frame canvas", {342, 50}},
      {&FrameC64Canvas, MainCanvas::FrameC64, "frame C64 canvas", {10, 260}},
      {&VqFrameC64Canvas, MainCanvas::VqFrameC64, "VQ frame C64 canvas", {343, 260}},
      {&CodebookCanvas, MainCanvas::Codebook, "codebook canvas", {680, 60}},
      {&CodebookC64Canvas, MainCanvas::CodebookC64, "codebook C64 canvas", {680, 196}},
      {&WeightsCanvas, MainCanvas::Weights, "weights canvas", {840, 60}},
  };
  for (const CanvasPlace& place : places) {
    auto* widget = new CanvasWidget(*place.canvas, client_);
    widget->setObjectName(place.name);
    widget->move(place.at);
    // The lambda needs its own copy of the id, because `place` refers to a local table that is
    // gone when events arrive.
    MainCanvas id = place.id;
    widget->SetMouseHandler([id](int x, int y, bool pressed, bool held) { CanvasMouse(id, x, y, pressed, held); });
  }
  // The progress strip gets no mouse handler; it only displays.
  auto* progress = new CanvasWidget(ProgressCanvas, client_);
  progress->setObjectName("progress strip");
  progress->move(10, 540);
}

void MainWindow::BuildControls() {
  QWidget* c = client_;
  // Contrast and brightness, frame and the training buttons.
  contrast_ = AddSpinWithBar(preparationControls_, c, "contrast", {30, 474, 50, 20}, {100, 474, 64, 22},
                             {170, 484, 480, 20}, SetContrastControl);
  brightness_ = AddSpinWithBar(preparationControls_, c, "brightness", {30, 504, 60, 20}, {101, 506, 64, 22},
                               {170, 504, 480, 20}, SetBrightnessControl);
  AddLabel(c, "Frame", {30, 572, 38, 18});
  ConnectSpin(AddSpin(c, "Frame spin", {90, 570, 64, 22}, 1, 256, 1), SetFrameControl);
  // Slots run in the order they were connected. PressProcess and PressContinue, connected inside
  // AddButton, therefore run before the Poll connected below, which sees the run they started.
  startButtons_ = {AddButton(c, "PROCESS", {20, 600, 130, 20}, PressProcess),
                   AddButton(c, "CONTINUE", {20, 620, 130, 20}, PressContinue)};
  stopButton_ = AddButton(c, "STOP", {20, 640, 130, 20}, PressStop);
  // A press starts the run at once; the buttons follow without waiting for the next poll.
  for (QWidget* button : startButtons_)
    connect(static_cast<QPushButton*>(button), &QPushButton::clicked, this, [this] { Poll(); });

  // Mutations and extraction.
  ConnectSpin(AddSettingSpin(c, "update_interval", {180, 570, 110, 20}, {300, 568, 64, 22}), SetUpdateIntervalControl);
  // The options stand in the order off, closest, blind, while their stored values are 0, 2 and 1.
  // The numbers come from the setting's choices, not from the position.
  auto* mutation = new QButtonGroup(c);
  blockMutationControls_ = {
      AddOption(c, mutation, "Mutation mode off", {181, 608, 160, 16}, StartsAt("mutation", 0), [] { SetMutationModeControl(0); }),
      AddOption(c, mutation, "Mutation mode closest", {181, 624, 149, 25}, StartsAt("mutation", 2), [] { SetMutationModeControl(2); }),
      AddOption(c, mutation, "Mutation mode blind", {181, 644, 169, 26}, StartsAt("mutation", 1), [] { SetMutationModeControl(1); }),
  };
  // Kept out of blockMutationControls_: it is the switch that disables them, so it must stay
  // usable to bring them back.
  QCheckBox* pixelMutation = AddCheck(c, "Pixel mutation mode", {180, 670, 170, 14}, StartsAt("pixel_mutation", 1),
                                      [](bool on) { SetPixelMutationControl(on); });
  auto* extract = new QButtonGroup(c);
  blockMutationControls_.insert(
      blockMutationControls_.end(),
      {AddOption(c, extract, "Extract 8x8 blocks", {400, 564, 120, 20}, StartsAt("extract", 1), [] { SetExtractModeControl(1); }),
       AddOption(c, extract, "Extract 8x4 blocks", {400, 580, 124, 20}, StartsAt("extract", 2), [] { SetExtractModeControl(2); }),
       AddOption(c, extract, "Extract 4x4 blocks", {400, 596, 120, 20}, StartsAt("extract", 3), [] { SetExtractModeControl(3); }),
       AddOption(c, extract, "Extract sliding 8x8", {400, 613, 116, 18}, StartsAt("extract", 4), [] { SetExtractModeControl(4); }),
       AddCheck(c, "X", {520, 610, 30, 20}, StartsAt("slide_x", 1), SetSlideXControl),
       AddCheck(c, "Y", {550, 610, 30, 20}, StartsAt("slide_y", 1), SetSlideYControl)});
  ConnectSpin(AddSettingSpin(c, "motion_freeze", {400, 666, 90, 18}, {496, 664, 44, 22}), SetMotionstatControl);
  AddButton(c, "Go", {550, 666, 40, 20}, PressGo);

  // Preview dither.
  AddCheck(c, "Dither", {623, 562, 67, 24}, true, SetPreviewDitherControl);
  AddLabel(c, "Dither Strength", {620, 586, 80, 20});
  ConnectSpin(AddSpin(c, "Dither Strength spin", {713, 584, 64, 22}, 1, 8, 3), SetDitherStrengthControl);
  auto* ditherSign = new QButtonGroup(c);
  AddOption(c, ditherSign, "Positive Dither", {623, 608, 100, 25}, false, [] { SetDitherPositiveControl(true); });
  AddOption(c, ditherSign, "Negative Dither", {623, 630, 107, 15}, true, [] { SetDitherPositiveControl(false); });
  AddLabel(c, "Dither Type", {623, 650, 67, 20});
  ditherType_ = new QComboBox(c);
  ditherType_->setObjectName("Dither Type combo");
  ditherType_->setGeometry(700, 650, 80, 20);
  // A combo box without a current item reports index -1, which must not be passed on as a dither
  // type.
  connect(ditherType_, &QComboBox::currentIndexChanged, this, [](int i) {
    if (i >= 0) SetDitherTypeControl(i);
  });
  AddCheck(c, "Hires Preview", {620, 670, 100, 16}, true, SetHiresPreviewControl);

  // Codebook column.
  AddCheck(c, "Byte Occurance mode", {680, 340, 136, 20}, false, SetByteOccurrenceControl);
  AddCheck(c, "Manual Codebook", {681, 362, 129, 25}, false, SetManualCodebookControl);
  AddCheck(c, "Autoincrement", {681, 386, 126, 25}, true, SetAutoIncrementControl);
  AddButton(c, "CLEAR CODEBOOK", {684, 412, 126, 20}, PressClearCodebook);
  auto* colour = new QButtonGroup(c);
  // A run keeps the packing it started with, so the colour switch waits until the run has ended; a refused
  // click puts the options back to the mode in use.
  // The switch clears the codebook, so a trained one nobody saved is only dropped after a Yes.
  auto colourSwitch = [this](int mode) {
    // The mode is bound now and the question is asked at the click. An empty question means there
    // is nothing to confirm.
    return [this, mode] {
      const std::string question = ColourSwitchQuestion(mode);
      const bool go = question.empty() || AskYesNo("Pelkora", question);
      // The click has already moved the mark by the time the switch is declined or refused.
      // setChecked emits no clicked signal, so putting the mark back does not start the handler
      // again.
      if (!go || !SetColourModeControl(mode)) (ColourMode.load() ? colourOption_ : greyOption_)->setChecked(true);
    };
  };
  greyOption_ = AddOption(c, colour, "Grayscale", {680, 452, 100, 25}, StartsAt("color", 0), colourSwitch(0));
  colourOption_ = AddOption(c, colour, "Color", {680, 476, 90, 20}, StartsAt("color", 1), colourSwitch(1));
  preparationControls_.insert(preparationControls_.end(), {greyOption_, colourOption_});
  ConnectSpin(AddSettingSpin(c, "block_amount", {680, 522, 80, 18}, {760, 520, 50, 22}), SetBlockAmountControl);

  // LBG and the acceptance rules.
  auto* lbg = new QButtonGroup(c);
  AddOption(c, lbg, "LBG Clustering off", {846, 400, 130, 20}, StartsAt("lbg", 0), [] { SetLbgControl(false); });
  AddOption(c, lbg, "LBG Clustering on", {846, 420, 120, 20}, StartsAt("lbg", 1), [] { SetLbgControl(true); });
  ConnectSpin(AddSettingSpin(c, "lbg_iterations", {846, 450, 130, 20}, {876, 470, 64, 22}), SetLbgIterationsControl);
  ConnectSpin(AddSettingSpin(c, "lbg_passes", {854, 500, 100, 20}, {876, 519, 64, 22}), SetLbgPassesControl);
  // The pointer is kept for the climb option below, which reads the spin at the click and so
  // starts the rule with the number shown at that moment.
  QSpinBox* lahc = AddSettingSpin(c, "lahc_memory", {1008, 452, 80, 20}, {1096, 450, 64, 22});
  ConnectSpin(lahc, SetLahcMemoryControl);
  QSpinBox* boundary = AddSettingSpin(c, "boundary_value", {1008, 502, 82, 20}, {1097, 499, 64, 22});
  ConnectSpin(boundary, SetBoundaryValueControl);
  auto* climb = new QButtonGroup(c);
  AddOption(c, climb, "Standard Hill Climb", {1006, 400, 140, 20}, StartsAt("hill_climb", 0), [] { SelectStandardHillClimb(); });
  AddOption(c, climb, "Late acceptance Hill Climb", {1006, 430, 160, 20}, StartsAt("hill_climb", 1),
            [lahc] { SelectLateAcceptanceHillClimb(lahc->value()); });
  AddOption(c, climb, "Step Counting Hill Climb", {1006, 480, 160, 16}, StartsAt("hill_climb", 2),
            [boundary] { SelectStepCountingHillClimb(boundary->value()); });

  // Frame range, shock and the other windows.
  ConnectClampedSpin(AddSettingSpin(c, "start_frame", {806, 571, 68, 20}, {892, 568, 64, 20}), SetStartFrameControl);
  frameAmountSpin_ = AddSettingSpin(c, "frame_amount", {806, 596, 84, 14}, {892, 592, 64, 20});
  ConnectClampedSpin(frameAmountSpin_, SetFrameAmountControl);
  AddButton(c, "Minima shock", {810, 650, 80, 30}, PressMinimaShock);
  shockSpin_ = AddSpin(c, "Minima shock spin", {910, 654, 60, 20}, 1, 32, 8);
  ConnectSpin(shockSpin_, SetShockCountControl);
  connect(AddButton(c, "Byte Usage", {1020, 560, 130, 20}, nullptr), &QPushButton::clicked, this,
          [this] { OpenByteUsageWindow(this); });
  connect(AddButton(c, "C64 Convert Quillet", {1020, 590, 130, 20}, nullptr), &QPushButton::clicked, this,
          [this] { OpenConversionWindow(this); });
  // PressConvertFeedback is connected first, so the contrast and brightness are read after it has
  // changed them.
  connect(AddButton(c, "Convert Feedback", {1020, 630, 130, 20}, PressConvertFeedback), &QPushButton::clicked, this,
          [this] { ShowPreparationSettings(); });
  AddButton(c, "Undo Convert Feedback", {1020, 660, 130, 20}, PressUndoConvertFeedback);

  // Weights.
  const char* const levels[4] = {"Non priority", "Neutral", "Important", "Priority"};
  const int levelX[4] = {840, 923, 1006, 1090};
  for (int level = 0; level < 4; ++level) {
    QPushButton* button = AddButton(c, levels[level], {levelX[level], 270, 70, 20}, nullptr);
    weightControls_.push_back(button);
    // The label changes only when PressWeightLevel reports that the level was taken.
    connect(button, &QPushButton::clicked, this, [this, level] {
      if (PressWeightLevel(level)) weightLabel_->setText(QString::fromStdString(WeightLabelText()));
    });
  }
  QCheckBox* weighting = AddCheck(c, "Use Weighting mode", {840, 300, 170, 20}, false, nullptr);
  weightLabel_ = AddLabel(c, "Using Weighting Value Neutral", {840, 320, 220, 20});
  // The caption changes with the chosen level, so the label gets a fixed object name in place of
  // its first text.
  weightLabel_->setObjectName("weight label");
  AddButton(c, "Clear weighting", {1070, 300, 90, 20}, PressClearWeighting);
  weightControls_.push_back(AddButton(c, "Fill Weight", {1070, 324, 90, 20}, PressFillWeight));
  maskControls_ = {AddButton(c, "Load Mask", {840, 350, 80, 20}, PressLoadMask),
                  AddButton(c, "Save Mask", {930, 350, 70, 20}, PressSaveMask),
                  AddCheck(c, "Multiple load/save", {1010, 350, 150, 20}, false, SetMultipleMasksControl)};
  // The state has to be stored before the sync, which reads UseWeighting to enable the mask and
  // weight controls.
  connect(weighting, &QCheckBox::toggled, this, [this](bool on) {
    SetUseWeightingControl(on);
    SyncEnabledStates();
  });
  // SetPixelMutationControl was connected earlier, in AddCheck, so the sync sees the new mode.
  connect(pixelMutation, &QCheckBox::toggled, this, [this] { SyncEnabledStates(); });
}

void MainWindow::ShowPreparationSettings() {
  const std::pair<SpinWithBar, float> settings[] = {{contrast_, Contrast.load()}, {brightness_, Brightness.load()}};
  for (auto [controls, value] : settings) {
    // Spin and bar are both blocked, since either one would otherwise move the other and call the
    // setting's procedure. The settings are floats and lose their fraction here: 99.9 shows as 99.
    QSignalBlocker blockSpin(controls.spin), blockBar(controls.bar);
    controls.spin->setValue(int(value));
    controls.bar->setValue(int(value));
  }
}

void MainWindow::FillStartupControls() {
  {
    // The first item added to an empty combo box becomes the current one and would be reported as
    // a choice. The block keeps it from reaching SetDitherTypeControl.
    QSignalBlocker block(ditherType_);
    ditherType_->clear();
    ditherType_->addItems({"Dither 1", "Dither 2", "Dither 3"});
    ditherType_->setCurrentIndex(0);
  }
  // A spin that already shows 8 emits nothing, so this calls SetShockCountControl only if the
  // value has changed since the window was built.
  shockSpin_->setValue(8);
}

// Works out each group from the present state and not from the event that led here, so it can be
// called at any time and repeated without effect.
void MainWindow::SyncEnabledStates() {
  for (QWidget* w : blockMutationControls_) w->setEnabled(BlockMutationOptionsEnabled());
  for (QWidget* w : maskControls_) w->setEnabled(UseWeighting.load() == 1);
  for (QWidget* w : preparationControls_) w->setEnabled(Running.load() == 0);
  for (QWidget* w : weightControls_) w->setEnabled(WeightControlsEnabled());
  for (QWidget* w : startButtons_) w->setEnabled(StartButtonsEnabled());
  stopButton_->setEnabled(StopButtonEnabled());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // One question at a time: a second Ctrl+Q or close box while it is open waits for its answer.
  if (askingToQuit_) {
    event->ignore();
    return;
  }
  const std::string question = QuitQuestion();
  if (!question.empty()) {
    // The question box keeps handling events while it is open, so closeEvent can be entered again
    // before AskYesNo returns. The flag must be up before the question and down after either
    // answer.
    askingToQuit_ = true;
    const bool quit = AskYesNo("Pelkora", question);
    askingToQuit_ = false;
    if (!quit) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void MainWindow::Poll() {
  if (StatusVersion() != shownStatus_) {
    // The version is noted before the fields are read. A status change during the reading gives a
    // new version, so the next poll reads the fields again.
    shownStatus_ = StatusVersion();
    for (int i = 0; i < StatusFieldCount; ++i) SetFittedText(statusFields_[i], QString::fromStdString(StatusField(i)));
  }
  if (Running.load() != shownRunning_) {
    // Noted before the sync for the same reason: if Running changes in between, it differs from
    // the noted value at the next poll.
    shownRunning_ = Running.load();
    SyncEnabledStates();
  }
}
