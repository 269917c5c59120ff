#include "platform/fixed_dialog.h"

#include <QDialog>
#include <QPushButton>
#include <QWidget>

QDialog* NewFixedDialog(QWidget* parent, const QString& title, int width, int height) {
  auto* window = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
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
