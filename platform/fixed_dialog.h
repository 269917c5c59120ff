// The program's sub-windows: a dialog of fixed size whose title bar has the system menu, minimise and close but
// no maximise, and the push buttons placed on them. The conversion, compression and byte usage windows are
// built on these, so they look and behave alike.
#pragma once
#include <QString>

class QDialog;
class QPushButton;
class QWidget;

// A new dialog over `parent` with `title`, fixed at width x height; the caller shows it. Escape does not close it.
QDialog* NewFixedDialog(QWidget* parent, const QString& title, int width, int height);
// A push button at a fixed place that never becomes the dialog's default, so Return presses none of them.
QPushButton* NewFixedButton(QWidget* parent, const QString& caption, int x, int y, int w, int h);
// Moves `window` so that its client area is centred on `parent`'s. move() places the window frame, so the
// parent's own frame margins (the same window manager decorates both) are taken off.
void CentreOnParent(QWidget* window, const QWidget* parent);
// Places `window` fully inside the available area of the screen it opens on (its top left corner first when it
// cannot fit). When its fixed-size content is larger than that area, the content goes into a scroll area of the
// area's size: every control keeps its place inside the content. The main window's content is its central
// widget, a dialog's its children. A window fitted before the window manager framed it is fitted again once
// its frame is known.
void FitOnScreen(QWidget* window);
// Runs `window` modally (fitted on its screen), deletes it, then activates the windows below again: the window under `parent` first (a
// sub-window opened from a sub-window), then `parent` itself.
void RunModal(QDialog* window, QWidget* parent);
