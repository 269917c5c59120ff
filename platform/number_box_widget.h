// The numeric spin of every window. A number typed into it takes effect once it is complete: on Return, when
// the focus leaves the box, or after a pause in typing (when the text is a number of the range); the arrows and
// the wheel act at once. Typing "2000" therefore sets 2000 once instead of 2, 20, 200 and 2000.
//
// Text that is no number of the range is read by the box's rule when it takes effect, and the box then shows the
// value the rule gives. Without a rule a number outside the range becomes the nearest end and any other text
// keeps the value shown.
#pragma once
#include <QSpinBox>
#include <QTimer>
#include <functional>
#include <string>

class NumberBox : public QSpinBox {
 public:
  using TextRule = std::function<int(const std::string&)>;
  explicit NumberBox(QWidget* parent, TextRule rule = nullptr);

  // The pause after the last key that completes a typed number.
  static constexpr int PauseMilliseconds = 1000;
  // Applies a typed number of the range now, as the pause does.
  void ApplyCompleteText();

 protected:
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  int valueFromText(const QString& text) const override;

 private:
  TextRule rule_;
  QTimer pause_;
};
