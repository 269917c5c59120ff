/*
 * Builds the conversion dialog and keeps its controls equal to the conversion state. A Builder
 * makes a control, connects it to a handler and, where the control mirrors state, adds a sync
 * function to one list shared by all pages. A user action goes through Run(): the handler changes
 * the state, then every sync copies it back into the widgets, so the state decides what is shown.
 * Two timers work outside that path: one drives the play animation, the other refreshes the status
 * line and the frame spin.
 */
#include "c64/conversion_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "c64/conversion.h"
#include "c64/conversion_play.h"
#include "c64/conversion_state.h"
#include "c64/mode_blocks.h"
#include "c64/player_timing.h"
#include "c64/preview_export.h"
#include "core/state.h"
#include "core/status.h"
#include "platform/canvas_widget.h"
#include "platform/fixed_dialog.h"
#include "platform/number_box_widget.h"

namespace {

// Null until SetCompressionWindowOpener() is called; while it is null, the compression button
// opens nothing.
void (*compressionWindowOpener)(QWidget* parent) = nullptr;

using F = ConvField;
// Indexed by ConvPage for both tab titles and object names, so the order must follow that enum.
constexpr const char* kPageNames[ConvPageCount] = {"Char Mcol 4", "Char Mcol", "Char Hires", "Bitmap mode"};

struct Rect {
  int x, y, w, h;
};

// Builds the controls of one parent and keeps, for each, how it shows the state after a handler ran.
class Builder {
 public:
  // A builder without a page places the controls outside the tabs.
  Builder(QWidget* parent, std::optional<ConvPage> page, std::vector<std::function<void()>>& syncs)
      : parent_(parent), page_(page), syncs_(syncs) {}

  QPushButton* Button(const char* caption, Rect r, std::function<void()> handler) {
    auto* button = new QPushButton(caption, parent_);
    Place(button, r, caption);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in a spin
    // box could click one of them.
    button->setAutoDefault(false);
    // The connection captures this builder, so the builder must stay at its address for as long as
    // the button can be clicked.
    QObject::connect(button, &QPushButton::clicked, button, [this, handler] { Run(handler); });
    return button;
  }
  void SaveButton(const char* caption, Rect r, ConvSave save) {
    // Needs a builder that has a page; the one for controls outside the tabs must not call this.
    // The same holds for Check, Option and Spin.
    const ConvPage page = *page_;
    QPushButton* button = Button(caption, r, [page, save] { SaveConversionPage(page, save); });
    syncs_.push_back([button, page] {
      button->setEnabled(SaveButtonEnabled(page));
      button->setToolTip(QString::fromStdString(SaveButtonTip(page)));
    });
  }
  void Check(const char* caption, Rect r, ConvField field) { Check(caption, r, field, 1, 0); }
  // A check box of one value of a field: checked while the field holds `on`; checking sets `on`, unchecking
  // `off`.
  void Check(const char* caption, Rect r, ConvField field, int on, int off) {
    auto* box = new QCheckBox(caption, parent_);
    Place(box, r, caption);
    const ConvPage page = *page_;
    // setChecked() does not emit clicked, so only an operation of the box itself reaches the
    // setting.
    QObject::connect(box, &QCheckBox::clicked, box, [this, page, field, on, off](bool checked) {
      Run([=] { SetConversionSetting(page, field, checked ? on : off); });
    });
    syncs_.push_back([box, page, field, on] {
      QSignalBlocker block(box);
      // Comparing with `on` lets two boxes share one field: checking "Lab Mode" stores its value
      // in YuvMode, and the "YUV Mode" box then clears itself at the next sync.
      box->setChecked(ConversionSetting(page, field) == on);
    });
  }
  // "Lab Mode" beside "YUV Mode": the third colour distance, unchecking it goes back to YUV.
  void LabMode(Rect r) { Check("Lab Mode", r, F::YuvMode, int(ColourDistance::Lab), int(ColourDistance::Yuv)); }
  // Options are not grouped by the toolkit: the state decides which one of a group is checked.
  void Option(const char* caption, Rect r, ConvField field, int value) {
    auto* option = new QRadioButton(caption, parent_);
    // Without auto-exclusion, clicking the option that is already checked unchecks it; the sync
    // after the handler checks it again, because the field still holds its value.
    option->setAutoExclusive(false);
    Place(option, r, caption);
    const ConvPage page = *page_;
    QObject::connect(option, &QRadioButton::clicked, option,
                     [this, page, field, value] { Run([=] { SetConversionSetting(page, field, value); }); });
    syncs_.push_back([option, page, field, value] {
      QSignalBlocker block(option);
      option->setChecked(ConversionSetting(page, field) == value);
    });
  }
  void Option(const char* caption, Rect r, Dither kind) { Option(caption, r, F::DitherKind, int(kind)); }
  void Spin(const char* name, Rect r, ConvField field) {
    auto* spin = new NumberBox(parent_);
    Place(spin, r, (std::string(name) + " spin").c_str());
    const ConvPage page = *page_;
    int minimum = 0, maximum = 0;
    ConversionFieldRange(page, field, &minimum, &maximum);
    // The range is set before the signal is connected: setRange() may move the value into the
    // range and emit valueChanged, which would otherwise store a setting nobody chose.
    spin->setRange(minimum, maximum);
    QObject::connect(spin, &QSpinBox::valueChanged, spin,
                     [this, page, field](int v) { Run([=] { SetConversionSetting(page, field, v); }); });
    syncs_.push_back([spin, page, field] {
      // setValue() emits valueChanged when the value differs. Unblocked, merely showing the
      // background search's winner in the forced-D021 spin would store it as the setting and run
      // all syncs again from inside this one.
      QSignalBlocker block(spin);
      spin->setValue(ConversionSpinValue(page, field));
      spin->setEnabled(ControlEnabled(page, field));
    });
  }
  QLabel* Text(const char* caption, Rect r) {
    auto* label = new QLabel(caption, parent_);
    label->setGeometry(r.x, r.y, r.w, r.h);
    return label;
  }
  void Box(Rect r) {
    auto* frame = new QFrame(parent_);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(r.x, r.y, r.w, r.h);
    // Puts the frame behind its sibling widgets, so a box added after the controls it surrounds
    // neither covers them nor takes their clicks.
    frame->lower();
  }
  void CanvasAt(Canvas& canvas, int x, int y) { (new CanvasWidget(canvas, parent_))->move(x, y); }

  // Runs a handler, then shows the state it left in every control.
  void Run(const std::function<void()>& handler) {
    handler();
    // All syncs run, not just those of the control operated, because a handler can change other
    // controls too: a Process on one page disables the save buttons of another, and "Two color
    // mode" decides whether two spins are enabled.
    for (auto& sync : syncs_) sync();
  }

 private:
  void Place(QWidget* w, Rect r, const char* caption) {
    w->setGeometry(r.x, r.y, r.w, r.h);
    // The page name makes captures such as "Process" unique, since several pages have one: "Char
    // Hires/Process" and "Bitmap mode/Process". Controls outside the tabs use the bare caption.
    w->setObjectName(!page_ ? QString(caption) : QString("%1/%2").arg(kPageNames[int(*page_)], caption));
  }
  QWidget* parent_;
  std::optional<ConvPage> page_;
  // Refers to the list owned by the window setup, which must outlive every builder.
  std::vector<std::function<void()>>& syncs_;
};

// Controls every character page has at the same places: "Process", the saves, the interlace options, flicker
// and dither controls, "Delay", and below the page's own boxes "Hold cells" with the compressed program save.
void CommonCharacterControls(Builder& b, ConvPage page) {
  b.Box({10, 8, 120, 60});
  b.Box({530, 140, 110, 34});
  b.Box({290, 8, 170, 120});
  b.Box({140, 8, 140, 60});
  b.Button("Process", {530, 8, 110, 20}, [page] { ProcessConversionPage(page); });
  b.Option("Non interlaced", {20, 20, 100, 20}, F::Interlace, 0);
  b.Option("Interlaced", {20, 38, 100, 20}, F::Interlace, 1);
  b.Check("XFlicker Reduction", {150, 18, 120, 20}, F::XFlicker);
  b.Check("YFlicker Reduction", {150, 38, 120, 20}, F::YFlicker);
  b.Check("Dither", {300, 16, 100, 20}, F::DitherOn);
  b.Spin("DitherStrength", {400, 36, 50, 20}, F::DitherStrength);
  b.Text("Dither strength", {300, 36, 90, 20});
  b.Option("Positive Dither", {300, 58, 110, 20}, Dither::Positive);
  b.Option("Negative Dither", {300, 78, 110, 20}, Dither::Negative);
  b.SaveButton("Save C64 codebook", {530, 48, 110, 20}, ConvSaveCodebook);
  b.SaveButton("Save C64 VQStream", {530, 78, 110, 20}, ConvSaveVqStream);
  b.SaveButton("Save C64 Prg", {530, 108, 110, 20}, ConvSavePrg);
  b.Option("Block Diffusion", {300, 98, 110, 20}, Dither::BlockDiffusion);
  b.Option("Centred", {465, 98, 62, 20}, Dither::Centred);
  b.Text("Delay", {540, 148, 40, 20});
  b.Spin("FrameDelay", {590, 148, 40, 20}, F::FrameDelay);
  b.Text("Hold cells", {20, 139, 60, 20});
  b.Spin("HoldCells", {80, 139, 45, 20}, F::HoldCells);
  b.SaveButton("Save Compressed Prg", {140, 139, 130, 20}, ConvSaveCompressedPrg);
}

void McolPage(Builder& b) {
  CommonCharacterControls(b, ConvPage::Mcol);
  b.Check("YUV Mode", {300, 160, 90, 20}, F::YuvMode);
  b.LabMode({465, 140, 62, 20});
  b.Box({290, 134, 160, 48});
  b.CanvasAt(ConvMcolProgressCanvas, 10, 160);
  b.Check("Full Quantize", {300, 140, 100, 20}, F::FullQuantize);
  b.Spin("D021", {230, 110, 40, 20}, F::D021);
  b.Spin("D023", {140, 110, 40, 20}, F::D023);
  b.Spin("D022", {54, 110, 40, 20}, F::D022);
  b.Text("D021", {190, 110, 30, 18});
  b.Text("D023", {104, 110, 30, 18});
  b.Text("D022", {20, 110, 30, 18});
  b.Check("Manual Register setting", {20, 90, 150, 18}, F::ManualRegisters);
  b.Box({10, 80, 270, 58});
}

void HiresPage(Builder& b) {
  CommonCharacterControls(b, ConvPage::Hires);
  b.Check("YUV Mode", {410, 164, 90, 18}, F::YuvMode);
  b.LabMode({465, 140, 62, 20});
  b.Check("Predither", {290, 160, 110, 20}, F::Predither);
  b.Spin("ForcedD021", {410, 140, 50, 20}, F::ForcedD021);
  b.Check("Force D021 value", {290, 140, 120, 20}, F::ForceD021);
  b.Spin("D800", {140, 110, 40, 20}, F::D800);
  b.Text("D800", {104, 110, 30, 18});
  b.Spin("D021", {54, 110, 40, 20}, F::D021);
  b.Text("D021", {20, 110, 30, 18});
  b.Check("Two color mode", {20, 90, 150, 18}, F::TwoColour);
  b.Check("Find colours", {190, 110, 85, 18}, F::FindColours);
  b.Box({10, 80, 270, 58});
}

// Does not use CommonCharacterControls(): the bitmap settings record has no interlace, flicker,
// delay or hold-cells field, and the compressed program is for character pages only.
void BitmapPage(Builder& b) {
  b.Check("YUV Mode", {320, 40, 90, 18}, F::YuvMode);
  b.LabMode({320, 60, 90, 18});
  b.SaveButton("Save C64 Prg", {530, 108, 110, 20}, ConvSavePrg);
  b.SaveButton("Save C64 VQStream", {530, 78, 110, 20}, ConvSaveVqStream);
  b.SaveButton("Save C64 codebook", {530, 48, 110, 20}, ConvSaveCodebook);
  b.Button("Process", {530, 8, 110, 20}, [] { ProcessConversionPage(ConvPage::Bitmap); });
  b.Spin("ForcedD021", {440, 20, 50, 20}, F::ForcedD021);
  b.Check("Force D021 value", {320, 20, 120, 20}, F::ForceD021);
  b.CanvasAt(ConvBitmapProgressCanvas, 10, 160);
  b.Option("Block Diffusion", {150, 100, 110, 20}, Dither::BlockDiffusion);
  b.Option("Negative Dither", {150, 80, 110, 20}, Dither::Negative);
  b.Option("Positive Dither", {150, 60, 110, 20}, Dither::Positive);
  b.Option("Centred", {320, 100, 80, 20}, Dither::Centred);
  b.Spin("DitherStrength", {250, 40, 50, 20}, F::DitherStrength);
  b.Text("Dither strength", {150, 40, 90, 20});
  b.Check("Dither", {150, 20, 100, 20}, F::DitherOn);
  b.Box({140, 10, 170, 120});
  // Both options write the single field Hires, with 0 for multicolour and 1 for hires, so one of
  // them is shown checked after each sync.
  b.Option("Multicolor", {20, 38, 100, 20}, F::Hires, 0);
  b.Option("Hires", {20, 20, 100, 20}, F::Hires, 1);
  b.Box({10, 8, 120, 60});
}

// "Play"/"Stop" beside the frame stepping and "Save Preview" below "C64 Comp Quillet": both act on the page
// whose conversion matches its settings. Playing follows the clock, so a late timer skips video frames.
void PlayControls(Builder& outside, QDialog* window, std::vector<std::function<void()>>& syncs) {
  // QElapsedTimer is not a QObject and cannot have the window as parent, so the destroyed handler
  // deletes it. That handler also ends the play, whose state is global and would outlast the
  // window.
  auto* clock = new QElapsedTimer;
  auto* timer = new QTimer(window);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(window, &QObject::destroyed, [clock] {
    delete clock;
    StopConversionPlay();
  });
  QPushButton* play = outside.Button("Play", {560, 220, 100, 20}, [clock, timer] {
    // The same button starts and stops. Stopping here leaves the timer running for a moment; the
    // sync that follows the handler stops it.
    if (ConversionPlaying()) return StopConversionPlay();
    if (!StartConversionPlay()) return;
    // Started after StartConversionPlay(), which has already drawn the picture for time 0, so the
    // time that drawing took does not count as playing time.
    clock->start();
    // A video frame lasts 20 ms; asking every 5 ms shows it soon after it is due, and a tick that
    // finds the same frame still due returns without drawing.
    timer->start(5);
  });
  QObject::connect(timer, &QTimer::timeout, window, [clock] { ConversionPlayTick(clock->elapsed()); });
  // The progress dialog is made at the export's first step: made earlier, it would show over the requester.
  QPushButton* save = outside.Button("Save Preview", {670, 350, 120, 20}, [window] {
    std::unique_ptr<QProgressDialog> progress;
    PreviewProgress = [&progress, window](int done, int total) {
      if (!progress) {
        progress = std::make_unique<QProgressDialog>("Saving the preview", "Cancel", 0, total, window);
        progress->setWindowTitle(window->windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        // An export that finishes within about 300 ms shows no dialog.
        progress->setMinimumDuration(300);
      }
      // On a modal progress dialog setValue() also processes events, which is what lets a click on
      // "Cancel" arrive during the export. The callback returns false from then on.
      progress->setValue(done);
      return !progress->wasCanceled();
    };
    SavePreview();
    // The callback refers to the local `progress`, so it must not remain set after this handler
    // returns.
    PreviewProgress = nullptr;
  });
  syncs.push_back([play, save, timer] {
    // Changing a setting, "Process" and frame stepping stop the play without knowing this timer;
    // the sync after each of those handlers stops it here.
    if (!ConversionPlaying()) timer->stop();
    play->setText(ConversionPlaying() ? "Stop" : "Play");
    play->setEnabled(PlayablePage().has_value());
    save->setEnabled(PlayablePage().has_value());
  });
}

}  // namespace

QDialog* CreateConversionWindow(QWidget* parent) {
  // Comes before any widget is made, so a refused opening leaves nothing to clean up.
  if (!OpenConversion()) return nullptr;
  // Has to follow OpenConversion(), which resets every settings record, and precede the first
  // sync, which copies the settings into the controls.
  StartPagesFromClip();

  QDialog* window = NewFixedDialog(parent, "Pelkora - C64 Quillet", 800, 490);
  // The builders and the mirror functions live as long as the window.
  auto* syncs = new std::vector<std::function<void()>>;
  // Holds pointers rather than Builder objects: when the vector grows, the builders stay where
  // they are, and the references returned below and the `this` captured in the handlers remain
  // valid.
  auto* builders = new std::vector<std::unique_ptr<Builder>>;
  QObject::connect(window, &QObject::destroyed, [syncs, builders] {
    delete builders;
    delete syncs;
  });
  auto builder = [&](QWidget* parent, std::optional<ConvPage> page) -> Builder& {
    builders->push_back(std::make_unique<Builder>(parent, page, *syncs));
    return *builders->back();
  };

  Builder& outside = builder(window, std::nullopt);
  outside.CanvasAt(ConvSourceFrameCanvas, 10, 10);
  outside.CanvasAt(ConvResultFrameCanvas, 340, 10);
  outside.CanvasAt(ConvSourceCodebookCanvas, 670, 10);
  outside.CanvasAt(ConvResultCodebookCanvas, 670, 150);

  auto* pages = new QTabWidget(window);
  pages->setObjectName("pages");
  pages->setGeometry(10, 260, 650, 210);
  // In ConvPage order, because the loop passes entry p a builder for ConvPage(p) and titles its
  // tab kPageNames[p].
  void (*const fill[ConvPageCount])(Builder&) = {
      [](Builder& b) { CommonCharacterControls(b, ConvPage::Mcol4); }, McolPage, HiresPage, BitmapPage};
  for (int p = 0; p < ConvPageCount; ++p) {
    auto* page = new QWidget;
    fill[p](builder(page, ConvPage(p)));
    // The page widget is made without a parent; addTab() hands it to the tab widget, which then
    // owns it and its controls.
    pages->addTab(page, kPageNames[p]);
  }
  pages->setCurrentIndex(0);

  outside.Button("Exit", {670, 290, 120, 20}, [window] { window->accept(); });
  auto* frameSpin = new NumberBox(window);
  frameSpin->setObjectName("frameSpin");
  frameSpin->setGeometry(300, 220, 60, 20);
  frameSpin->setRange(0, ConvFrameMaximum());
  // Goes through Run() like the other controls, so stepping also updates the "Play" button and
  // stops its timer.
  QObject::connect(frameSpin, &QSpinBox::valueChanged, frameSpin,
                   [&outside](int v) { outside.Run([v] { SetConvFrame(v); }); });
  syncs->push_back([frameSpin] {
    QSignalBlocker block(frameSpin);
    frameSpin->setValue(ConvFrame);
  });
  outside.Button("Previous frame", {120, 220, 100, 20}, [] { PreviousConvFrame(); });
  outside.Button("Next frame", {440, 220, 100, 20}, [] { NextConvFrame(); });
  QLabel* status = outside.Text("", {10, 470, 780, 20});
  status->setObjectName("statusLine");
  outside.Button("C64 Comp Quillet", {670, 320, 120, 20}, [window] {
    // The order matters: RequestCompression() puts its reason on the status line when it refuses,
    // and the opener is called only after it agreed.
    if (RequestCompression() && compressionWindowOpener) compressionWindowOpener(window);
  });
  PlayControls(outside, window, *syncs);

  // Save reports arrive on the status line after the requester has closed; show them as they come.
  auto showStatus = [status] { status->setText(QString::fromStdString(ConversionStatusLine())); };
  syncs->push_back(showStatus);
  auto* poll = new QTimer(window);
  QObject::connect(poll, &QTimer::timeout, window, showStatus);
  poll->start(33);
  // While "Play" runs the frame spin shows the frame playing; ConvFrame stays the frame stepped to, which the
  // spin shows again when the play stops.
  QObject::connect(poll, &QTimer::timeout, frameSpin, [frameSpin] {
    const int played = ConversionPlayedPicture();
    // A negative picture means nothing is playing, and then the spin is left to its sync.
    if (played < 0 || frameSpin->value() == played) return;
    // Without the blocker the new value would reach SetConvFrame(), and frame stepping stops the
    // play that is being shown.
    QSignalBlocker block(frameSpin);
    frameSpin->setValue(played);
  });
  // The long searches of "Char Mcol" and "Bitmap mode" keep their progress strips drawn.
  ConversionProgressPump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  QObject::connect(window, &QObject::destroyed, [] { ConversionProgressPump = nullptr; });

  // An empty handler runs every sync once, giving the controls their first values before the
  // window is returned.
  outside.Run([] {});
  CentreOnParent(window, parent);
  return window;
}

void OpenConversionWindow(QWidget* parent) {
  // A null window means that opening was refused, and no dialog is run.
  if (QDialog* window = CreateConversionWindow(parent)) RunModal(window, parent);
}

void SetCompressionWindowOpener(void (*open)(QWidget* parent)) { compressionWindowOpener = open; }
