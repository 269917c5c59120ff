// CanvasWidget: a QWidget that shows a Canvas (platform/canvas.h) pixel for pixel and forwards the mouse to a
// plain handler. It looks at the canvas's version about 30 times a second and repaints only when it changed, so
// a thread that draws into the canvas never posts events of its own.
#pragma once
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/canvas.h"

// x, y relative to the canvas (may lie outside it while a drag leaves the widget); pressed is true for a
// left-button-down, false for a mouse move; leftHeld tells whether the left button is down.
using CanvasMouseHandler = std::function<void(int x, int y, bool pressed, bool leftHeld)>;

class CanvasWidget : public QWidget {
  Q_OBJECT
 public:
  CanvasWidget(Canvas& canvas, QWidget* parent);
  void SetMouseHandler(CanvasMouseHandler handler) { handler_ = std::move(handler); }
  Canvas& canvas() { return canvas_; }
  // Repaints now if the canvas changed since the last paint (the timer calls this).
  void RefreshIfChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  Canvas& canvas_;
  CanvasMouseHandler handler_;
  QTimer timer_;
  unsigned shownVersion_ = ~0u;
};
