/*
 * Builds the compression dialog and ties its controls to the compression logic. Opening runs
 * first, because the spin range, canvases and texts take their content from the state it leaves.
 * After that a frame step, scheme choice or save calls one procedure, which updates the shared
 * state, and a common closure then copies the frame number and texts back into the widgets. That
 * closure silences the spin box while it writes, so a refresh cannot start another frame change.
 */
#include "compression/compression_window.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <functional>

#include "compression/compression.h"
#include "compression/compression_state.h"
#include "core/state.h"
#include "platform/canvas_widget.h"
#include "platform/fixed_dialog.h"
#include "platform/number_box_widget.h"

namespace {

// Indexed by method number: the position of a caption becomes its button id and so the argument of
// SelectCompressionMethod, so the order must match the scheme numbers.
constexpr const char* kOptionCaptions[6] = {"No compression", "BRLE Standard", "BRLE 4 Dual",
                                            "BRLE 8 Dual",    "BRLE 4 Delta",  "BRLE 8 Delta"};
constexpr int kOptionWidths[6] = {110, 110, 100, 110, 110, 110};

QLabel* Text(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
  // The parent owns the label through Qt's object tree, so nothing here deletes it.
  auto* label = new QLabel(caption, parent);
  label->setGeometry(x, y, w, h);
  return label;
}

void Box(QWidget* parent, int x, int y, int w, int h) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::Box);
  frame->setGeometry(x, y, w, h);
}

void Swatch(QWidget* parent, int x, int y, const char* colour) {
  QLabel* swatch = Text(parent, "", x, y, 16, 16);
  swatch->setStyleSheet(QString("background-color: %1;").arg(colour));
}

// Warnings and failed saves in red, a save that wrote everything in the normal colour.
QString NoticeHtml() {
  auto paragraph = [](const std::string& text, bool error) {
    // The notice label shows rich text, so angle brackets or ampersands in a message must be
    // escaped to appear literally.
    QString html = QString::fromStdString(text).toHtmlEscaped();
    return error ? "<div style=\"color: rgb(176, 0, 0);\">" + html + "</div>" : "<div>" + html + "</div>";
  };
  QString html;
  if (!OffsetWarningText.empty()) html += paragraph(OffsetWarningText, true);
  if (!CompressionMessage.empty()) html += paragraph(CompressionMessage, CompressionMessageIsFailure());
  return html;
}

}  // namespace

QDialog* CreateCompressionWindow(QWidget* parent) {
  OpenCompression();

  QDialog* window = NewFixedDialog(parent, "C64 Compression Quillet - Pelkora", 810, 400);

  (new CanvasWidget(CompressionFrameCanvas, window))->move(10, 10);
  (new CanvasWidget(CompressionCodeCanvas, window))->move(340, 10);
  (new CanvasWidget(OptimizedCodebookCanvas, window))->move(672, 10);

  QPushButton* previous = NewFixedButton(window, "Previous Frame", 190, 220, 100, 20);
  auto* spin = new NumberBox(window, CompressionFrameFromText);
  spin->setGeometry(300, 220, 70, 20);
  spin->setObjectName("frameSpin");
  // Range and value are set before valueChanged is connected, so building the window causes no
  // redraw.
  spin->setRange(0, CompressionFrameMaximum());
  spin->setValue(0);
  QPushButton* next = NewFixedButton(window, "Next Frame", 380, 220, 100, 20);

  Box(window, 10, 250, 140, 140);
  auto* options = new QButtonGroup(window);
  for (int m = 0; m < 6; ++m) {
    auto* option = new QRadioButton(kOptionCaptions[m], window);
    option->setGeometry(20, 260 + 20 * m, kOptionWidths[m], 20);
    options->addButton(option, m);
  }
  // Matches the NoCompression that OpenCompression has just selected; idClicked reports user
  // clicks, so this starts no second compression.
  options->button(0)->setChecked(true);

  Box(window, 160, 250, 280, 80);
  Text(window, "Current Frame Size", 170, 260, 110, 20);
  QLabel* frameSize = Text(window, "0", 290, 260, 80, 20);
  frameSize->setObjectName("currentFrameSize");
  Text(window, "Total Size", 170, 280, 100, 20);
  QLabel* totalSize = Text(window, "0", 290, 280, 80, 20);
  totalSize->setObjectName("totalSize");
  Text(window, "Mode", 170, 300, 90, 20);
  QLabel* mode = Text(window, "insertmodehere", 290, 300, 140, 20);
  mode->setObjectName("mode");

  Box(window, 450, 250, 190, 80);
  Swatch(window, 460, 260, "rgb(255, 0, 0)");
  Text(window, "Tile compressed", 490, 260, 110, 20);
  Swatch(window, 460, 280, "rgb(0, 0, 255)");
  Text(window, "RLE/Common compressed", 490, 280, 150, 20);
  Swatch(window, 460, 300, "rgb(0, 255, 0)");
  Text(window, "Delta compressed", 490, 300, 120, 20);

  // Below the size texts: the offset warning and the outcome of the last save.
  QLabel* notice = Text(window, "", 160, 335, 480, 60);
  notice->setObjectName("notice");
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice->setTextFormat(Qt::RichText);

  QPushButton* saveCodebook = NewFixedButton(window, "Save optimized codebook", 650, 250, 150, 30);
  QPushButton* saveFrames = NewFixedButton(window, "Save Optimized VQ frames", 650, 290, 150, 30);
  QPushButton* exit = NewFixedButton(window, "Exit", 650, 330, 150, 30);

  // Captured by value because the closure outlives this function; the widget pointers stay usable
  // as long as the window that owns them.
  auto show = [=] {
    // Without the blocker, setValue after a Previous or Next click would emit valueChanged and run
    // SetCompressionFrame and this closure a second time.
    QSignalBlocker block(spin);
    spin->setValue(CompressionFrame);
    frameSize->setText(QString::fromStdString(CurrentFrameSizeText));
    totalSize->setText(QString::fromStdString(TotalSizeText));
    mode->setText(QString::fromStdString(CompressionModeText));
    notice->setText(NoticeHtml());
  };
  auto handle = [show](std::function<void()> handler) {
    // The handler runs first so that the texts read by show are already the new ones.
    return [show, handler] {
      handler();
      show();
    };
  };
  // With the window as context object, Qt drops these connections when the window is destroyed.
  QObject::connect(previous, &QPushButton::clicked, window, handle([] { PreviousCompressionFrame(); }));
  QObject::connect(next, &QPushButton::clicked, window, handle([] { NextCompressionFrame(); }));
  QObject::connect(spin, &QSpinBox::valueChanged, window, [show](int v) {
    SetCompressionFrame(v);
    show();
  });
  QObject::connect(options, &QButtonGroup::idClicked, window, [show](int m) {
    SelectCompressionMethod(m);
    show();
  });
  QObject::connect(saveCodebook, &QPushButton::clicked, window, handle(SaveOptimizedCodebookCommand));
  QObject::connect(saveFrames, &QPushButton::clicked, window, handle(SaveOptimizedFramesCommand));
  QObject::connect(exit, &QPushButton::clicked, window, &QDialog::accept);
  // Replaces the placeholder captions with the texts OpenCompression left, before the window is
  // first seen.
  show();

  CentreOnParent(window, parent);
  return window;
}

void OpenCompressionWindow(QWidget* parent) {
  RunModal(CreateCompressionWindow(parent), parent);
}
