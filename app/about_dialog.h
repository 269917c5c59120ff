// The About box "Pelkora - About": a fixed 190 x 80 box with the program's name, its build and "OK".
#pragma once
class QDialog;
class QWidget;

// Builds the box, centred on `parent` (not yet shown).
QDialog* CreateAboutBox(QWidget* parent);
// Shows the box modally: the parent stays disabled until "OK" (or the close box) ends it.
void ShowAboutBox(QWidget* parent);
