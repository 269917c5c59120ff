/*
 * Builds a fixed-size dialog from hand-placed child widgets and hands it to RunModal; the widgets
 * are created with the box as parent, so Qt destroys them together with it.
 */
#include "app/about_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/fixed_dialog.h"

QDialog* CreateAboutBox(QWidget* parent) {
  auto* box = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  box->setWindowTitle("Pelkora - About");
  box->setFixedSize(190, 80);
  auto* ok = new QPushButton("OK", box);
  ok->setGeometry(136, 11, 44, 19);
  ok->setDefault(true);
  // accept() hides the box and sets its result to Accepted.
  QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
  (new QLabel("Pelkora", box))->setGeometry(10, 10, 70, 20);
  (new QLabel("Build 12 - 21-01-14", box))->setGeometry(10, 33, 100, 17);
  CentreOnParent(box, parent);
  return box;
}

void ShowAboutBox(QWidget* parent) {
  RunModal(CreateAboutBox(parent), parent);
}
