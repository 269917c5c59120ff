// Pelkora's start-up and shut-down.
#include <QApplication>
#include <QScreen>
#include <csignal>

#include "app/import_dialog.h"
#include "app/main_controls.h"
#include "app/main_window.h"
#include "c64/conversion_window.h"
#include "compression/compression_window.h"
#include "core/state.h"
#include "core/status.h"
#include "media/avi_import.h"
#include "optimizer/optimizer.h"
#include "platform/file_writes.h"
#include "platform/fixed_dialog.h"
#include "platform/requester_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A save or clip import cut short by SIGTERM leaves none of its fresh files behind.
  RemoveScratchFilesOnSignals({SIGTERM});
  ApplyPelkoraLook(app);
  InstallRequesterDialogs();
  InstallQuestionDialog();
  SetCompressionWindowOpener(OpenCompressionWindow);
  // A long clip import lets the window repaint its status bar and progress strip between frames; input waits,
  // so no second command starts inside the import.
  SetImportEventPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

  Picture banner = BannerPicture();
  InitState();  // arrays, constant tables, settings, YUV palette, start weights
  ClearStatusFields();
  int code = 0;
  {
    MainWindow window(banner);
    InstallImportDialog(&window);
    DrawStartupPreview();
    window.FillStartupControls();
    window.show();
    if (QScreen* screen = window.screen())
      window.move(screen->availableGeometry().center() - window.frameGeometry().center() + window.pos());
    FitOnScreen(&window);
    code = app.exec();
  }
  // A training run still going ends at its next iteration boundary (extraction and LBG are cut short), so no
  // thread touches the state or the canvases while the program's objects are destroyed.
  ShutdownOptimizer();
  return code;
}
