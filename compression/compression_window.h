// The compression window "C64 Compression Quillet - Pelkora" (810 x 400), opened by the conversion window's
// "C64 Comp Quillet". A thin Qt shell over compression/compression.h: each control calls one procedure there and
// the window then shows the canvases and texts that procedure left.
#pragma once
class QDialog;
class QWidget;

// Runs the opening sequence and builds the window centred on parent, not yet shown (tests drive it offscreen).
QDialog* CreateCompressionWindow(QWidget* parent);
// Opens the window modally: parent stays disabled until "Exit" or the close box, then is activated again.
void OpenCompressionWindow(QWidget* parent);
