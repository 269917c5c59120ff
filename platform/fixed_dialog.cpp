#include "platform/fixed_dialog.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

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

}  // namespace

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
  window->exec();
  delete window;
  if (!parent) return;
  if (QWidget* below = parent->window()->parentWidget()) below->activateWindow();
  parent->activateWindow();
}
