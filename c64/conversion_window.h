// The conversion window "Pelkora - C64 Quillet" (800 x 490): four preview canvases, frame stepping, the tab
// panel with the pages "Char Mcol 4", "Char Mcol", "Char Hires" and "Bitmap mode", "Exit", the status line and
// "C64 Comp Quillet". A thin Qt shell over c64/conversion.h: each control calls one procedure there, and after
// every handler the window mirrors the settings records, enabled states and the frame number back into its
// controls.
//
// Object names for tests: buttons, check boxes and options on a page are "<page>/<caption>" (for example
// "Char Hires/Process", "Char Hires/Two color mode"); spins on a page are "<page>/<field> spin" with the field
// names "DitherStrength", "FrameDelay", "D021", "D022", "D023", "D800", "ForcedD021"; outside the panel:
// "Exit", "Previous frame", "Next frame", "C64 Comp Quillet", "frameSpin", "statusLine", "pages", "Play" (its
// caption becomes "Stop" while playing), "Save Preview".
#pragma once
class QDialog;
class QWidget;

// What "C64 Comp Quillet" opens once RequestCompression() allows it: the program sets the compression window's
// OpenCompressionWindow here at start-up. Until one is set the button only makes the request.
void SetCompressionWindowOpener(void (*open)(QWidget* parent));

// Runs the opening sequence and builds the window centred on parent, not yet shown (tests drive it offscreen).
// nullptr while a training run is active: status-bar field 8 then says "Stop the training before converting".
QDialog* CreateConversionWindow(QWidget* parent);
// Opens the window modally: parent stays disabled until "Exit" or the close box, then is activated again.
void OpenConversionWindow(QWidget* parent);
