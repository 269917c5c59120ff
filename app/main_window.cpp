#include "app/main_window.h"

#include <QApplication>
#include <QWidget>

int RunMainWindow(QApplication& app) {
  QWidget window;
  window.setWindowTitle("Pelkora");
  window.setFixedSize(1180, 740);
  window.show();
  return app.exec();
}
