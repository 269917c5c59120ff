#include <QApplication>

#include "app/main_window.h"
#include "app/state.h"

int main(int argc, char** argv) {
  InitState();
  QApplication app(argc, argv);
  return RunMainWindow(app);
}
