/*
 * Builds the small import dialog and hooks it into the importer. The installed callback receives
 * the importer's ImportChoice, builds the box around it, runs it modally and answers whether OK
 * closed it. Widgets start from the choice and are copied back in the OK handler alone, so Cancel
 * leaves the choice as it was. The box keeps a reference to the choice, which must therefore
 * outlive it.
 */
#include "app/import_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <string>

#include "media/import_choice.h"
#include "platform/fixed_dialog.h"

namespace {

// Drops trailing zeros, so 25000 gives "25", 12500 gives "12.5" and 23976 gives "23.976".
std::string RateText(int millihertz) {
  std::string s = std::to_string(millihertz / 1000);
  if (millihertz % 1000) {
    // Adding 1000 and cutting the first digit keeps leading zeros: a remainder of 50 becomes
    // "1050", then "050", then "05". The remainder is not zero here, so the loop stops at a digit.
    std::string fraction = std::to_string(1000 + millihertz % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    s += "." + fraction;
  }
  return s;
}

QString InfoText(const ImportChoice& c) {
  std::string text = c.width > 0 ? std::to_string(c.width) + " x " + std::to_string(c.height) : "size not stated";
  if (c.clip) {
    text += ", " + std::to_string(c.clipFrames) + " frames";
    if (c.rateMillihertz > 0) text += ", " + RateText(c.rateMillihertz) + " frames a second";
  } else {
    text += " pixels; a frame is 320 x 200";
  }
  return QString::fromStdString(text);
}

}  // namespace

QDialog* CreateImportDialog(QWidget* parent, ImportChoice& choice) {
  const int height = choice.clip ? 172 : 92;
  QDialog* box = NewFixedDialog(parent, choice.clip ? "Open AVI" : "Open Image", 300, height);
  (new QLabel(InfoText(choice), box))->setGeometry(10, 8, 280, 18);
  QRadioButton* scales[3];
  const char* captions[3] = {"Top-left", "Fit", "Fill"};
  // The index is the PictureScale value, not the order on screen: "Fit" (1) stands leftmost at 10,
  // "Top-left" (0) rightmost at 150.
  const int places[3] = {150, 10, 80};
  for (int i = 0; i < 3; ++i) {
    scales[i] = new QRadioButton(captions[i], box);
    scales[i]->setGeometry(places[i], 32, i == 0 ? 100 : 66, 20);
    scales[i]->setChecked(int(choice.scale) == i);
  }
  // These stay null for a still picture, and the handlers below test for that.
  QLineEdit* start = nullptr;
  QSpinBox* frames = nullptr;
  QCheckBox* fromClip = nullptr;
  if (choice.clip) {
    (new QLabel("Start", box))->setGeometry(10, 62, 50, 20);
    start = new QLineEdit(QString::fromStdString(choice.start), box);
    start->setObjectName("Start");
    start->setGeometry(60, 62, 90, 20);
    start->setToolTip("a clip frame (0 is the first) or a time: 12s, 12.5s, 1:02.5");
    (new QLabel("Frames", box))->setGeometry(10, 88, 50, 20);
    frames = new QSpinBox(box);
    frames->setObjectName("Frames");
    frames->setGeometry(60, 88, 60, 20);
    frames->setRange(0, 256);
    // Qt shows this text at the spin's minimum, so "All" is stored as 0.
    frames->setSpecialValueText("All");
    frames->setValue(choice.frames);
    (new QLabel("Delay", box))->setGeometry(10, 114, 50, 20);
    fromClip = new QCheckBox("From clip", box);
    fromClip->setGeometry(60, 114, 120, 20);
    fromClip->setChecked(choice.delayFromClip);
  }
  QPushButton* ok = NewFixedButton(box, "OK", 160, height - 28, 60, 20);
  QPushButton* cancel = NewFixedButton(box, "Cancel", 230, height - 28, 60, 20);
  // Only the verdict of the parse counts here; the frame and time it yields are dropped, and the
  // choice takes the text itself.
  if (start)
    QObject::connect(start, &QLineEdit::textChanged, ok, [ok](const QString& text) {
      int frame = 0, milliseconds = 0;
      ok->setEnabled(ParseClipStart(text.toStdString(), frame, milliseconds));
    });
  QObject::connect(cancel, &QPushButton::clicked, box, &QDialog::reject);
  // The widget pointers are captured by value because this function has returned by the time OK is
  // clicked. accept() comes last, so the choice is complete when the accepted signal goes out.
  QObject::connect(ok, &QPushButton::clicked, box, [&choice, box, scales, start, frames, fromClip] {
    for (int i = 0; i < 3; ++i)
      if (scales[i]->isChecked()) choice.scale = PictureScale(i);
    if (start) choice.start = start->text().toStdString();
    if (frames) choice.frames = frames->value();
    if (fromClip) choice.delayFromClip = fromClip->isChecked();
    box->accept();
  });
  CentreOnParent(box, parent);
  return box;
}

void InstallImportDialog(QWidget* parent) {
  InstallImportChoice([parent](ImportChoice& choice) {
    // The handler writes to this local by reference, so RunModal must not return while the box can
    // still be accepted.
    bool accepted = false;
    QDialog* box = CreateImportDialog(parent, choice);
    QObject::connect(box, &QDialog::accepted, [&accepted] { accepted = true; });
    RunModal(box, parent);
    return accepted;
  });
}
