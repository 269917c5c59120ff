// Pelkora's start-up and shut-down.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_controls.h"
#include "app/main_window.h"
#include "app/state.h"
#include "app/status.h"
#include "platform/requester_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyPelkoraLook(app);
  InstallRequesterDialogs();

  Picture banner = BannerPicture();
  InitState();  // arrays, constant tables, settings, YUV palette, start weights
  ClearStatusFields();
  int code = 0;
  {
    MainWindow window(banner);
    DrawStartupPreview();
    window.FillStartupControls();
    window.show();
    code = app.exec();
    // A training run may still be using the state, the canvases and its thread object: ask it to stop and end
    // the process without running any destructor, so nothing it touches is freed under it.
    StopRequest = 1;
    std::fflush(nullptr);
    std::quick_exit(code);
  }
}
