/*
 * Polls the canvas version on a timer and paints from a private copy, so drawing threads wait only
 * while pixels are copied. Painting records the version that the timer compares. Mouse handlers
 * run without the canvas lock, so they may draw.
 */
#include "platform/canvas_widget.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int RefreshMilliseconds = 33;
}

CanvasWidget::CanvasWidget(Canvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
  setFixedSize(canvas.w, canvas.h);
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&timer_, &QTimer::timeout, this, &CanvasWidget::RefreshIfChanged);
  timer_.start(RefreshMilliseconds);
}

void CanvasWidget::RefreshIfChanged() {
  if (canvas_.version.load(std::memory_order_relaxed) != shownVersion_) update();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  QImage image(canvas_.w, canvas_.h, QImage::Format_RGB32);
  {
    std::lock_guard<std::mutex> guard(canvas_.mutex);
    // Read under the lock to match the copied pixels; a later draw raises the version and triggers
    // another repaint.
    shownVersion_ = canvas_.version.load(std::memory_order_relaxed);
    for (int y = 0; y < canvas_.h; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
      const uint32_t* source = canvas_.pixels.data() + size_t(y) * canvas_.w;
      // Format_RGB32 expects a high byte of 0xFF: 0x00102030 becomes 0xFF102030.
      for (int x = 0; x < canvas_.w; ++x) line[x] = 0xFF000000u | source[x];
    }
  }
  QPainter painter(this);
  painter.drawImage(0, 0, image);
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !handler_) return;
  QPoint p = event->position().toPoint();
  handler_(p.x(), p.y(), true, true);
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!handler_) return;
  QPoint p = event->position().toPoint();
  // For moves, button() is always NoButton, so the held state comes from buttons().
  handler_(p.x(), p.y(), false, (event->buttons() & Qt::LeftButton) != 0);
}
