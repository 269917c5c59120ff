#include "platform/fixed_dialog.h"

#include <QDialog>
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

// A scroll area just large enough for `content` within `room` (the room a scroll bar takes counted in).
QScrollArea* ScrollAreaFor(QWidget* content, QSize room) {
  auto* area = new QScrollArea;
  area->setObjectName("fit on screen scroll area");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  content->show();
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize size = content->size();
  if (size.height() > room.height()) size.rwidth() += bar;
  if (size.width() > room.width()) size.rheight() += bar;
  area->setFixedSize(size.boundedTo(room));
  return area;
}

// Moves a dialog's children into one content widget of the dialog's size, scrolled inside the dialog.
void ScrollDialog(QDialog* dialog, QSize room) {
  auto* content = new QWidget;
  content->setFixedSize(dialog->size());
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
  QWidget* content = window->centralWidget();
  if (!content || qobject_cast<QScrollArea*>(content)) return;
  const QSize around = window->size() - content->size();
  window->takeCentralWidget();
  QScrollArea* area = ScrollAreaFor(content, room - around);
  window->setCentralWidget(area);
  area->show();
}

}  // namespace

void FitOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window manager's frame around the client area. Before its first show a window has none yet; the window
  // below it wears the same.
  const QWidget* framed = window;
  if (!window->isVisible() && window->parentWidget()) framed = window->parentWidget()->window();
  const QSize frame = framed->frameGeometry().size() - framed->size();
  const QSize room = available.size() - frame;
  if (window->width() > room.width() || window->height() > room.height()) {
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
      ScrollMainWindow(main, room);
      main->adjustSize();
    } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
      ScrollDialog(dialog, room);
    }
  }
  const QRect at = window->frameGeometry();
  const int x = std::max(available.left(), std::min(at.left(), available.right() + 1 - at.width()));
  const int y = std::max(available.top(), std::min(at.top(), available.bottom() + 1 - at.height()));
  window->move(x, y);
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
