/*
 * Builds the statistics dialog and ties its controls to the byte usage functions. Each control
 * changes the frame through those functions, which redraw the canvases, and then the local show()
 * copies the resulting frame number and text back into the widgets.
 */
#include "compression/byte_usage_window.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "compression/byte_usage.h"
#include "core/state.h"
#include "platform/canvas_widget.h"
#include "platform/fixed_dialog.h"
#include "platform/number_box_widget.h"
#include "platform/platform_state.h"

QDialog* CreateByteUsageWindow(QWidget* parent) {
  // This comes before any widget is made: a refusal leaves nothing to clean up, and the number and
  // range text read below are already current.
  if (!OpenByteUsage()) return nullptr;

  QDialog* window = NewFixedDialog(parent, "Pelkora - Byte Usage Statistics", 530, 840);

  QPushButton* exit = NewFixedButton(window, "Exit Stat screen", 430, 10, 90, 30);
  (new CanvasWidget(ByteUsageFrameCanvas, window))->move(100, 10);
  QPushButton* previous = NewFixedButton(window, "Previous frame", 110, 218, 90, 20);
  auto* spin = new NumberBox(window, ByteUsageFrameFromText);
  spin->setObjectName("frameSpin");
  spin->setGeometry(220, 218, 60, 20);
  // The range is set before the value because a spin box clamps what it is given to its current
  // range, 0 to 99 by default; frame 150 would otherwise become 99.
  spin->setRange(FirstFrame + 1, FirstFrame + FrameCount);
  spin->setValue(ByteUsageFrame);
  QPushButton* next = NewFixedButton(window, "Next frame", 300, 218, 90, 20);
  auto* frameText = new QLabel(window);
  frameText->setObjectName("frameUsage");
  frameText->setGeometry(11, 254, 459, 20);
  (new CanvasWidget(FrameHistogramCanvas, window))->move(10, 276);
  auto* rangeText = new QLabel(QString::fromStdString(RangeUsageText), window);
  rangeText->setObjectName("rangeUsage");
  rangeText->setGeometry(11, 544, 459, 16);
  (new CanvasWidget(RangeHistogramCanvas, window))->move(10, 564);

  // The widget pointers are captured by value, as the button handlers keep copies of this lambda
  // after the function has returned.
  auto show = [=] {
    // Without the blocker, setValue would emit valueChanged and make the spin handler draw the
    // same frame a second time.
    QSignalBlocker block(spin);
    spin->setValue(ByteUsageFrame);
    frameText->setText(QString::fromStdString(FrameUsageText));
  };
  QObject::connect(previous, &QPushButton::clicked, window, [show] {
    PreviousByteUsageFrame();
    show();
  });
  QObject::connect(next, &QPushButton::clicked, window, [show] {
    NextByteUsageFrame();
    show();
  });
  QObject::connect(spin, &QSpinBox::valueChanged, window, [show](int g) {
    SetByteUsageFrame(g);
    show();
  });
  QObject::connect(exit, &QPushButton::clicked, window, &QDialog::accept);
  show();

  CentreOnParent(window, parent);
  return window;
}

void OpenByteUsageWindow(QWidget* parent) {
  if (QDialog* window = CreateByteUsageWindow(parent)) RunModal(window, parent);
}
