#include "platform/fixed_dialog.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

// A plain dialog closes on Escape; one stray key would then throw away a whole set-up of settings and results.
// These windows close only through their own buttons and the close box.
class FixedDialog : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
};

constexpr const char* ScrollAreaName = "fit on screen scroll area";

// The size a window of fixed size is given. The size the window system last reported can lag behind it: the
// window manager's answer to an earlier request may arrive after the window was resized again.
QSize OwnSize(const QWidget* window) {
  return window->minimumSize() == window->maximumSize() ? window->minimumSize() : window->size();
}

// Gives `area` the size of its content within `room`, the room a scroll bar takes counted in.
void SizeScrollArea(QScrollArea* area, QSize room) {
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize size = area->widget()->size();
  if (size.height() > room.height()) size.rwidth() += bar;
  if (size.width() > room.width()) size.rheight() += bar;
  area->setFixedSize(size.boundedTo(room));
}

QScrollArea* ScrollAreaFor(QWidget* content, QSize room) {
  auto* area = new QScrollArea;
  area->setObjectName(ScrollAreaName);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  content->show();
  SizeScrollArea(area, room);
  return area;
}

// Moves a dialog's children into one content widget of the dialog's size, scrolled inside the dialog. A dialog
// already scrolled only has its scroll area sized again.
void ScrollDialog(QDialog* dialog, QSize room) {
  if (auto* area = dialog->findChild<QScrollArea*>(ScrollAreaName, Qt::FindDirectChildrenOnly)) {
    SizeScrollArea(area, room);
    dialog->setFixedSize(area->size());
    return;
  }
  auto* content = new QWidget;
  content->setFixedSize(OwnSize(dialog));
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    const bool hidden = child->isHidden();
    child->setParent(content);
    child->setVisible(!hidden);
  }
  QScrollArea* area = ScrollAreaFor(content, room);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  dialog->setFixedSize(area->size());
  if (dialog->isVisible()) area->show();
}

// The same for the main window's central widget; the menu and status bars stay outside the scroll area.
void ScrollMainWindow(QMainWindow* window, QSize room) {
  QWidget* central = window->centralWidget();
  if (!central) return;
  const QSize around = OwnSize(window) - central->size();
  if (auto* area = qobject_cast<QScrollArea*>(central); area && area->objectName() == ScrollAreaName) {
    SizeScrollArea(area, room - around);
  } else {
    window->takeCentralWidget();
    window->setCentralWidget(ScrollAreaFor(central, room - around));
  }
  window->centralWidget()->show();
  window->adjustSize();
}

// The content size a window shows unscrolled: a scrolled window's whole content plus what lies around its
// scroll area.
QSize WholeSize(QWidget* window) {
  QScrollArea* area = nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(window))
    area = qobject_cast<QScrollArea*>(main->centralWidget());
  else
    area = window->findChild<QScrollArea*>(ScrollAreaName, Qt::FindDirectChildrenOnly);
  if (!area || area->objectName() != ScrollAreaName) return OwnSize(window);
  return OwnSize(window) - area->size() + area->widget()->size();
}

QSize FrameMargins(const QWidget* window) { return window->frameGeometry().size() - window->size(); }

// Fits `window` for a window manager's frame of `frame` (the frame's width and height beyond the client area).
void Fit(QWidget* window, QSize frame) {
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize room = available.size() - frame;
  // A window not shown yet has its size from its layout only once that has run.
  if (!window->isVisible() && window->layout()) window->layout()->activate();
  const QSize whole = WholeSize(window);
  if (whole != OwnSize(window) || whole.width() > room.width() || whole.height() > room.height()) {
    if (auto* main = qobject_cast<QMainWindow*>(window))
      ScrollMainWindow(main, room);
    else if (auto* dialog = qobject_cast<QDialog*>(window))
      ScrollDialog(dialog, room);
  }
  const QSize outer = OwnSize(window) + frame;
  const QPoint at = window->frameGeometry().topLeft();
  const int x = std::max(available.left(), std::min(at.x(), available.right() + 1 - outer.width()));
  const int y = std::max(available.top(), std::min(at.y(), available.bottom() + 1 - outer.height()));
  window->move(x, y);
}

// A window manager reparents a window into its frame only after the window is first shown, so the frame a
// window was fitted for may be a guess (none for the main window, the one below for a sub-window). Once the
// real frame is known and differs, the window is fitted again; after that the user places it.
class RefitOnFrame : public QObject {
 public:
  static constexpr const char* Name = "refit on frame";
  RefitOnFrame(QWidget* window, QSize assumed) : QObject(window), window_(window), assumed_(assumed) {
    setObjectName(Name);
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || !window_->isVisible()) return false;
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::WindowActivate:
      case QEvent::Paint:
        break;
      default:
        return false;
    }
    const QSize frame = FrameMargins(window_);
    if (frame.isNull()) return false;  // not framed yet, or never
    window_->removeEventFilter(this);
    if (frame != assumed_) Fit(window_, frame);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
  QSize assumed_;
};

}  // namespace

void FitOnScreen(QWidget* window) {
  // The window manager's frame around the client area. Before its first show a window has none yet; the window
  // below it wears the same.
  const QWidget* framed = window;
  if (!window->isVisible() && window->parentWidget()) framed = window->parentWidget()->window();
  const QSize frame = FrameMargins(framed);
  Fit(window, frame);
  if (!window->findChild<QObject*>(RefitOnFrame::Name, Qt::FindDirectChildrenOnly)) new RefitOnFrame(window, frame);
}

QDialog* NewFixedDialog(QWidget* parent, const QString& title, int width, int height) {
  auto* window = new FixedDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowCloseButtonHint);
  window->setWindowTitle(title);
  window->setFixedSize(width, height);
  return window;
}

QPushButton* NewFixedButton(QWidget* parent, const QString& caption, int x, int y, int w, int h) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(x, y, w, h);
  button->setAutoDefault(false);
  return button;
}

void CentreOnParent(QWidget* window, const QWidget* parent) {
  if (!parent) return;
  const QPoint margins = parent->geometry().topLeft() - parent->frameGeometry().topLeft();
  window->move(parent->geometry().center() - window->rect().center() - margins);
}

void RunModal(QDialog* window, QWidget* parent) {
  FitOnScreen(window);
  window->exec();
  delete window;
  if (!parent) return;
  if (QWidget* below = parent->window()->parentWidget()) below->activateWindow();
  parent->activateWindow();
}
