// The small dialog "Open Image" and "Open AVI" show after their requester (media/import_choice.h): how a picture
// or clip frame of another size goes in ("Fit", "Fill", "Top-left"), and for a clip "Start" (a frame or a time),
// "Frames" ("All" or a number) and "Delay" "From clip". "OK" is off while "Start" is neither a frame nor a time.
#pragma once
struct ImportChoice;
class QDialog;
class QWidget;

// Builds the dialog over `parent` for `choice`, which "OK" fills in (not yet shown).
QDialog* CreateImportDialog(QWidget* parent, ImportChoice& choice);
// Installs the dialog as the program's import choice, over `parent` (done once at start-up).
void InstallImportDialog(QWidget* parent);
