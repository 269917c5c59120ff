/*
 * Each keystroke restarts a one-shot timer; when it runs out, text that validate accepts is
 * interpreted, while unfinished text stays as typed until the spin box itself asks fixup to turn
 * it into a number.
 */
#include "platform/number_box_widget.h"

#include <QLineEdit>
#include <algorithm>

NumberBox::NumberBox(QWidget* parent, TextRule rule) : QSpinBox(parent), rule_(std::move(rule)) {
  setKeyboardTracking(false);
  pause_.setSingleShot(true);
  pause_.setInterval(PauseMilliseconds);
  connect(lineEdit(), &QLineEdit::textEdited, &pause_, qOverload<>(&QTimer::start));
  connect(&pause_, &QTimer::timeout, this, &NumberBox::ApplyCompleteText);
}

void NumberBox::ApplyCompleteText() {
  QString shown = text();
  int pos = 0;
  if (validate(shown, pos) == QValidator::Acceptable) interpretText();
}

// Any text may be typed; only a number of the range is complete.
QValidator::State NumberBox::validate(QString& text, int&) const {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberBox::fixup(QString& text) const {
  if (rule_) {
    text = QString::number(std::clamp(rule_(text.toStdString()), minimum(), maximum()));
    return;
  }
  bool ok = false;
  // Parsed wider than int, so 3000000000 still counts as a number and clamps to the maximum; toInt
  // would fail on it and the old value would stay.
  const qlonglong v = text.trimmed().toLongLong(&ok);
  text = QString::number(ok ? int(std::clamp<qlonglong>(v, minimum(), maximum())) : value());
}

int NumberBox::valueFromText(const QString& text) const { return text.trimmed().toInt(); }
