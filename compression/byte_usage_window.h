// The byte usage statistics window "Pelkora - Byte Usage Statistics" (530 x 840), opened by the main window's
// "Byte Usage". A thin Qt shell over compression/byte_usage.h.
#pragma once
class QDialog;
class QWidget;

// Re-matches the range and builds the window centred on parent, not yet shown; nullptr while training runs
// (status field 8 then says why).
QDialog* CreateByteUsageWindow(QWidget* parent);
// Opens the window modally; the parent is disabled until "Exit Stat screen" or the close box.
void OpenByteUsageWindow(QWidget* parent);
