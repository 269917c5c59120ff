/*
 * A static initialiser builds and sets up the application once; later calls return the same
 * object.
 */
#include "support/qt_app.h"

#include <QApplication>

#include "app/main_window.h"
#include "c64/conversion_window.h"
#include "compression/compression_window.h"

QApplication& TestApp() {
  // QApplication keeps references to argc and argv, so both must outlive it.
  static int argc = 1;
  static char name[] = "pelkora_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    ApplyPelkoraLook(*a);
    SetCompressionWindowOpener(OpenCompressionWindow);
    return a;
  }();
  return *app;
}
