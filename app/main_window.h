// The main window "Pelkora".
#pragma once
class QApplication;

// Builds the main window, runs the event loop until "Exit" or the close box, returns the exit code.
int RunMainWindow(QApplication& app);
